/*
 * Checks the conversions TextToBytes and BytesToText in both text forms, and the ByteBuffer that
 * holds the bytes. The Unicode form is the text's 16-bit units in little-endian order, while
 * AnsiMbcs depends on the calling thread's locale, so those tests hold a ScopedThreadLocale while
 * they convert. Results too long for a 32-bit count must raise COleException with E_FAIL, and a
 * negative buffer size must raise CMemoryException.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/sys/exception.h"
#include "tests/support/bigtext.h"
#include "tests/support/locale.h"

namespace vellum::test {

namespace {

// Copies the counted range into a vector, which GoogleTest can compare and print.
std::vector<std::uint8_t> Bytes(const ByteBuffer& b) {
  return {b.GetData(), b.GetData() + b.GetCount()};
}

struct ToBytesCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::u16string text;
  TextForm form;
  std::vector<std::uint8_t> expected;
};

// The calling thread converts in its own locale's code set; these cases run in UTF-8.
class TextToBytesUtf8 : public testing::TestWithParam<ToBytesCase> {
 protected:
  // A member is built before the test body and destroyed after it, so the locale is in force on
  // this thread for the whole conversion.
  ScopedThreadLocale m_locale{"C.UTF-8"};
};

TEST_P(TextToBytesUtf8, GivesTheBytesOfTheForm) {
  ASSERT_TRUE(m_locale.IsValid());
  const ToBytesCase& c = GetParam();
  EXPECT_EQ(Bytes(TextToBytes(c.text, c.form)), c.expected);
}

// U+1F600 is the pair D83D DE00, hence 3D D8 00 DE as Unicode and four bytes as UTF-8. A lone D800
// has no UTF-8 form: the narrow conversion gives EF BF BD, which is U+FFFD, while the Unicode form
// passes the unit through as 00 D8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToBytesUtf8,
    testing::Values(
        ToBytesCase{"AB_Unicode", u"AB", TextForm::Unicode, {0x41, 0x00, 0x42, 0x00}},
        ToBytesCase{"AB_Ansi", u"AB", TextForm::AnsiMbcs, {0x41, 0x42}},
        ToBytesCase{"CRLF_Unicode", u"\r\n", TextForm::Unicode, {0x0D, 0x00, 0x0A, 0x00}},
        ToBytesCase{"CRLF_Ansi", u"\r\n", TextForm::AnsiMbcs, {0x0D, 0x0A}},
        ToBytesCase{"Empty_Unicode", u"", TextForm::Unicode, {}},
        ToBytesCase{"Empty_Ansi", u"", TextForm::AnsiMbcs, {}},
        ToBytesCase{"Accent_Unicode", u"\u00E9", TextForm::Unicode, {0xE9, 0x00}},
        ToBytesCase{"Accent_Ansi", u"\u00E9", TextForm::AnsiMbcs, {0xC3, 0xA9}},
        ToBytesCase{"Pair_Unicode", u"\U0001F600", TextForm::Unicode, {0x3D, 0xD8, 0x00, 0xDE}},
        ToBytesCase{"Pair_Ansi", u"\U0001F600", TextForm::AnsiMbcs, {0xF0, 0x9F, 0x98, 0x80}},
        ToBytesCase{"LoneSurrogate_Unicode",
                    std::u16string{u'a', char16_t(0xD800)},
                    TextForm::Unicode,
                    {0x61, 0x00, 0x00, 0xD8}},
        ToBytesCase{"LoneSurrogate_Ansi",
                    std::u16string{u'a', char16_t(0xD800)},
                    TextForm::AnsiMbcs,
                    {0x61, 0xEF, 0xBF, 0xBD}},
        // Unicode keeps every unit; the narrow conversion takes the text up to its first zero.
        ToBytesCase{"ZeroUnit_Unicode",
                    std::u16string(u"A\0B", 3),
                    TextForm::Unicode,
                    {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}},
        ToBytesCase{"ZeroUnit_Ansi", std::u16string(u"A\0B", 3), TextForm::AnsiMbcs, {0x41}},
        ToBytesCase{"LeadingZero_Ansi", std::u16string(u"\0B", 2), TextForm::AnsiMbcs, {}}),
    [](const testing::TestParamInfo<ToBytesCase>& info) { return std::string(info.param.name); });

// Each locale lives in its own block, so one ends before the next begins. A character the code set
// lacks becomes a question mark: the accented e in the C locale, the euro sign in ISO-8859-1. The
// last two blocks are passed over when their locale cannot be had.
TEST(TextToBytes, AnsiUsesTheCallingThreadsCodeSet) {
  {
    ScopedThreadLocale c("C");
    ASSERT_TRUE(c.IsValid());
    EXPECT_EQ(Bytes(TextToBytes(u"caf\u00E9", TextForm::AnsiMbcs)),
              (std::vector<std::uint8_t>{'c', 'a', 'f', '?'}));
  }
  if (EnsureGeneratedLocale("en_US", "ISO-8859-1")) {
    ScopedThreadLocale latin1("en_US.ISO-8859-1");
    ASSERT_TRUE(latin1.IsValid());
    EXPECT_EQ(Bytes(TextToBytes(u"caf\u00E9\u20AC", TextForm::AnsiMbcs)),
              (std::vector<std::uint8_t>{'c', 'a', 'f', 0xE9, '?'}));
  }
  if (EnsureGeneratedLocale("ja_JP", "EUC-JP")) {
    // Two characters, four bytes: the Text counter's two does not follow the code page.
    ScopedThreadLocale eucjp("ja_JP.EUC-JP");
    ASSERT_TRUE(eucjp.IsValid());
    EXPECT_EQ(Bytes(TextToBytes(u"\u65E5\u672C", TextForm::AnsiMbcs)),
              (std::vector<std::uint8_t>{0xC6, 0xFC, 0xCB, 0xDC}));
  }
}

TEST(TextToBytes, UnicodeTextWithoutA32BitByteCountIsTooLongToEncode) {
  // This is one byte more than a signed 32-bit count can hold, and one unit less would fit.
  RepeatedText text(u'x', std::size_t{1} << 30);  // 2^31 bytes
  if (!text.IsValid()) GTEST_SKIP() << "cannot map the long text here";
  // The exception is caught by hand because its m_sc value has to be checked as well as its type.
  try {
    TextToBytes(text.View(), TextForm::Unicode);
    FAIL() << "no failure raised";
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, E_FAIL);
  }
}

TEST(TextToBytes, AnsiTextPastInt32MaxBytesIsTooLongToEncodeNotEmpty) {
  // 715,827,883 units of U+0800 are 3 bytes each in UTF-8: 2^31 + 1 bytes.
  ScopedThreadLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.IsValid());
  // The unit count fits easily in 32 bits; only the encoded length does not. One unit fewer would
  // give 2,147,483,646 bytes and fit.
  RepeatedText text(u'\u0800', 715'827'883);
  if (!text.IsValid()) GTEST_SKIP() << "cannot map the long text here";
  try {
    TextToBytes(text.View(), TextForm::AnsiMbcs);
    FAIL() << "no failure raised";
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, E_FAIL);
  }
}

TEST(BytesToText, UnicodeTakesWholeLittleEndianUnits) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {{0x41, 0x00, 0x42}, u"A"},  // odd last byte dropped
      {{0x41}, u""},
      {{}, u""},
      {{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, std::u16string(u"A\0B", 3)},  // zero unit kept
      {{0xFF, 0xFE, 0x41, 0x00}, u"\uFEFFA"},                              // the mark stays
      {{0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600"},
  };
  for (const Case& c : cases) {
    const DisplayString s =
        BytesToText(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), TextForm::Unicode);
    // The result names its form and fills the matching string alone; the other one stays empty.
    EXPECT_EQ(s.form, TextForm::Unicode);
    EXPECT_EQ(s.wide, c.expected);
    EXPECT_TRUE(s.narrow.empty());
  }
}

TEST(BytesToText, AnsiKeepsEveryByte) {
  const std::vector<std::uint8_t> bytes = {0x41, 0x00, 0x42, 0x00, 0xE9};
  const DisplayString s = BytesToText(bytes.data(), 5, TextForm::AnsiMbcs);
  EXPECT_EQ(s.form, TextForm::AnsiMbcs);
  // E9 by itself is no complete UTF-8 character, yet it is kept: the bytes are carried over, not
  // decoded. The explicit length keeps the zeros in the expected value.
  EXPECT_EQ(s.narrow, std::string("A\0B\0\xE9", 5));
  EXPECT_TRUE(s.wide.empty());
  EXPECT_TRUE(BytesToText(bytes.data(), 0, TextForm::AnsiMbcs).narrow.empty());
  EXPECT_TRUE(BytesToText(nullptr, 0, TextForm::Unicode).wide.empty());
}

TEST(ByteBuffer, CountedZeroFilledAndNeverNull) {
  const ByteBuffer zeroed(100);
  EXPECT_EQ(zeroed.GetCount(), 100);
  EXPECT_EQ(Bytes(zeroed), std::vector<std::uint8_t>(100, 0));
  const ByteBuffer none(0);
  EXPECT_TRUE(none.IsEmpty());
  // An empty buffer still gives a usable pointer, so callers can form a range from it without a
  // null check.
  EXPECT_NE(none.GetData(), nullptr);
  // The contents are unspecified here, so just the count is looked at.
  EXPECT_EQ(ByteBuffer::Uninitialised(7).GetCount(), 7);
}

TEST(ByteBuffer, NegativeCountRaisesMemoryFailure) {
  // The sign has to be checked before the count becomes an unsigned size, where -1 would turn into
  // a huge number.
  EXPECT_THROW(ByteBuffer(-1), CMemoryException);
  EXPECT_THROW(ByteBuffer::Uninitialised(-5), CMemoryException);
}

}  // namespace

}  // namespace vellum::test
