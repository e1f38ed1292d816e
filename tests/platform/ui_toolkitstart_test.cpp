// The toolkit settings the start-up hands on: what counts as sane, and that the others leave the
// environment with a line naming them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/ui/toolkitstart.h"

namespace vellum::test {
namespace {

// Tables pair a setting's text with the verdict expected of it, and each of the first three tests
// runs one checker over its table, printing the text on a mismatch. The last test works on the
// process environment itself, comparing what remains set with the lines written to a stream.
struct SValueCase {
  const char* value;
  bool sane;
};

TEST(ToolkitStart, ScaleFactorsAreFiniteNumbersInRange) {
  // Both ends of the range count as sane: 0.1 and 10 pass, 0.09 and 10.01 fail. Hexadecimal and
  // "nan" fail although strtod would read them.
  const SValueCase cases[] = {
      {"1", true},      {"1.5", true},  {" 2 ", true},  {"+2", true},     {"0.1", true},
      {"10", true},     {"1e0", true},  {"-1", false},  {"0", false},     {"0.09", false},
      {"10.01", false}, {"nan", false}, {"inf", false}, {"1e308", false}, {"", false},
      {"1,5", false},   {"2x", false},  {"0x2", false}, {"--1", false},   {"1 2", false},
  };
  for (const SValueCase& c : cases) EXPECT_EQ(AfxIsSaneScaleFactor(c.value), c.sane) << c.value;
}

TEST(ToolkitStart, ScreenScaleFactorsNeedEveryFactorSane) {
  // An empty factor passes here ("1;", "HDMI-1="), unlike in the single-factor check. "x=y=2"
  // passes and "x=y" fails, as the factor follows the last equals sign.
  const SValueCase cases[] = {
      {"2", true},           {"1;2", true},          {"HDMI-1=2;DP-1=1.25", true},
      {"1;", true},          {"-1", false},          {"1;0", false},
      {"HDMI-1=nan", false}, {"a=2;b=1e308", false}, {"HDMI-1=", true},
      {"x=y=2", true},       {"x=y", false},
  };
  for (const SValueCase& c : cases)
    EXPECT_EQ(AfxIsSaneScreenScaleFactors(c.value), c.sane) << c.value;
}

TEST(ToolkitStart, FontDpiIsAWholeNumberInRange) {
  // The limits 24 and 960 are themselves accepted.
  const SValueCase cases[] = {
      {"96", true},    {" 144", true},     {"24", true}, {"960", true},
      {"23", false},   {"961", false},     {"0", false}, {"-96", false},
      {"96.5", false}, {"1000000", false}, {"", false},  {"nan", false},
  };
  for (const SValueCase& c : cases) EXPECT_EQ(AfxIsSaneFontDpi(c.value), c.sane) << c.value;
}

TEST(ToolkitStart, DropsOddSettingsWithALineAndKeepsSaneOnes) {
  setenv("QT_SCALE_FACTOR", "nan", 1);
  setenv("QT_SCREEN_SCALE_FACTORS", "1.25", 1);
  setenv("QT_FONT_DPI", "0", 1);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  ASSERT_NE(err, nullptr);
  AfxSanitizeToolkitEnvironment(err);
  // Closing the stream flushes it and settles `text` and `size`; the buffer then belongs to the
  // caller, hence the free below.
  std::fclose(err);
  const std::string lines(text, size);
  free(text);
  EXPECT_EQ(getenv("QT_SCALE_FACTOR"), nullptr);
  EXPECT_EQ(getenv("QT_FONT_DPI"), nullptr);
  ASSERT_NE(getenv("QT_SCREEN_SCALE_FACTORS"), nullptr);
  EXPECT_STREQ(getenv("QT_SCREEN_SCALE_FACTORS"), "1.25");
  EXPECT_NE(lines.find("QT_SCALE_FACTOR=nan ignored"), std::string::npos) << lines;
  EXPECT_NE(lines.find("QT_FONT_DPI=0 ignored"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("QT_SCREEN_SCALE_FACTORS"), std::string::npos) << lines;
  // The other two variables are already gone by now.
  unsetenv("QT_SCREEN_SCALE_FACTORS");
}

}  // namespace
}  // namespace vellum::test
