#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "platform/sys/exception.h"
#include "tests/support/kernels.h"

namespace vellum::test {

namespace {

std::u16string Dump(const std::vector<std::uint8_t>& bytes) {
  return RenderBinaryDump(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Widens each char by itself, which is right for ASCII; a char above 7F could be sign-extended.
std::u16string Ascii(const std::string& s) { return {s.begin(), s.end()}; }

const std::u16string kHeader = u"Binary data:\r\n";

// The layout read plainly: snprintf per byte, one line at a time.
std::u16string PlainDump(const std::vector<std::uint8_t>& bytes) {
  std::u16string text = kHeader;
  for (std::size_t start = 0; start < bytes.size(); start += 16) {
    const std::size_t count = std::min<std::size_t>(16, bytes.size() - start);
    std::u16string line;
    for (std::size_t j = 0; j < count; ++j) {
      // Two hex digits, a space and the terminator fill the four chars exactly.
      char cell[4];
      std::snprintf(cell, sizeof cell, "%02x ", bytes[start + j]);
      line += Ascii(cell);
    }
    // Blanks stand in for missing cells so that the characters start at column 48: 5 bytes leave
    // 11 cells, or 33 spaces.
    line += std::u16string(3 * (16 - count), u' ');
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint8_t b = bytes[start + j];
      // Zero, tab, line feed and carriage return show as dots; other control characters go into
      // the text as they are.
      if (b == 0 || b == 9 || b == 10 || b == 13) {
        line += u'.';
      } else {
        // Bytes from 80 up are sign-extended to 16 bits: E9 becomes -23 and is written as U+FFE9.
        line += static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b)));
      }
    }
    text += line + u"\r\n";
  }
  return text;
}

// Every case runs on each variant of the dump's kernels.
class RenderBinaryDumpTest : public VariantTest<dump::Kernels> {};

INSTANTIATE_TEST_SUITE_P(Kernels, RenderBinaryDumpTest, VariantsOf(dump::Kernels()), VariantLabel);

TEST_P(RenderBinaryDumpTest, NoBytesGiveTheHeaderAlone) {
  EXPECT_EQ(Dump({}), kHeader);
  // A null pointer is accepted as long as the count is zero.
  EXPECT_EQ(RenderBinaryDump(nullptr, 0), kHeader);
}

TEST_P(RenderBinaryDumpTest, WorkedExampleOfFiveBytes) {
  const std::u16string text = Dump({0x41, 0x42, 0x00, 0x0A, 0xFF});
  // 14 for the header, 48 for the hex column, 5 characters and 2 for the line end.
  ASSERT_EQ(text.size(), 69u);
  EXPECT_EQ(text, kHeader + u"41 42 00 0a ff " + std::u16string(33, u' ') + u"AB..\uFFFF\r\n");
}

TEST_P(RenderBinaryDumpTest, FullLineHasNoFill) {
  std::vector<std::uint8_t> bytes;
  for (int b = 0x41; b < 0x51; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(Dump(bytes), kHeader +
                             u"41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 "
                             u"ABCDEFGHIJKLMNOP\r\n");
}

TEST_P(RenderBinaryDumpTest, SeventeenBytesStartASecondLine) {
  std::vector<std::uint8_t> bytes;
  for (int b = 0x30; b <= 0x40; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  const std::u16string text = Dump(bytes);
  const std::u16string first =
      u"30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 0123456789:;<=>?\r\n";
  const std::u16string second = u"40 " + std::u16string(45, u' ') + u"@\r\n";
  ASSERT_EQ(first.size(), 66u);
  ASSERT_EQ(second.size(), 51u);
  EXPECT_EQ(text, kHeader + first + second);
}

TEST_P(RenderBinaryDumpTest, CharacterColumnTable) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::u16string hex;
    std::u16string chars;
  };
  const std::vector<Case> cases = {
      {{0x09, 0x0A, 0x0D, 0x00}, u"09 0a 0d 00 ", u"...."},
      {{0x1B, 0x7F}, u"1b 7f ", u"\u001B\u007F"},
      {{0x80, 0xE9, 0xFF}, u"80 e9 ff ", u"\uFF80\uFFE9\uFFFF"},
      {{0xAB}, u"ab ", u"\uFFAB"},
      {{0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0x20, 0x7E},
       u"01 08 0b 0c 0e 1f 20 7e ",
       u"\u0001\u0008\u000B\u000C\u000E\u001F ~"},
  };
  for (const Case& c : cases) {
    // The hex column is 16 cells of 3 characters, so the fill is whatever is left of 48.
    const std::u16string fill(48 - c.hex.size(), u' ');
    EXPECT_EQ(Dump(c.bytes), kHeader + c.hex + fill + c.chars + u"\r\n");
  }
  // The same bytes on a full line go through the whole-line path.
  std::vector<std::uint8_t> full(16);
  for (int i = 0; i < 16; ++i) full[i] = static_cast<std::uint8_t>(i * 17);  // 00 11 22 .. ff
  EXPECT_EQ(Dump(full), PlainDump(full));
}

TEST_P(RenderBinaryDumpTest, MatchesThePlainLayoutAndLengthForManyCounts) {
  std::mt19937 rng(3);
  std::vector<std::size_t> counts;
  // Counts up to 100 cover each possible length of the last line, with zero to six full lines
  // before it.
  for (std::size_t n = 0; n <= 100; ++n) counts.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 4096u, 4099u, 100000u}) counts.push_back(n);
  for (std::size_t n : counts) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::u16string text = Dump(bytes);
    // The header has 14 characters, each line adds 48 for hex and 2 for its end, and each byte
    // adds one. For 17 bytes that is 14 + 100 + 17 = 131.
    ASSERT_EQ(text.size(), 14 + 50 * ((n + 15) / 16) + n) << n;
    ASSERT_EQ(text, PlainDump(bytes)) << n;
    ASSERT_EQ(text.substr(text.size() - 2), u"\r\n") << n;
  }
}

TEST_P(RenderBinaryDumpTest, TextPastInt32MaxRaisesMemoryFailureWithoutReading) {
  // Nothing may be read or allocated before the check: the buffer is one byte.
  const std::uint8_t one = 0;
  // 520,602,083 bytes give exactly 2^31 - 1 characters; one more does not fit.
  for (std::int32_t n : {520'602'084, 1'000'000'000, 2'000'000'000, 2'147'483'647}) {
    // The largest count needs 8,858,370,061 characters. A sum wrapped at 32 bits would be
    // 268,435,469 and seem to fit, so the large counts also test the arithmetic.
    EXPECT_THROW(RenderBinaryDump(&one, n), CMemoryException) << n;
  }
}

}  // namespace

}  // namespace vellum::test
