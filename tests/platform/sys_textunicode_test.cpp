/*
 * Checks how IsTextUnicode tells UTF-16 text from eight-bit text and binary data, through
 * hand-made byte strings, seeded random bytes and several locales. The cases send bytes and a
 * request mask through Ask, which returns both the call's verdict and the flags it wrote back. The
 * parameterised fixture repeats each case for every counting-loop variant, so a result that
 * differs between variants fails under that variant's label. Cases that depend on the code set
 * build an InLocale first and ask only while it is alive. Many expectations come in pairs, one
 * input on each side of a decision, so loosening a rule for one tends to break the other.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/sys/textcount.h"
#include "platform/sys/textunicode.h"
#include "tests/support/encodings.h"
#include "tests/support/kernels.h"
#include "tests/support/locale.h"

namespace vellum::test {

namespace {

// The four little-endian tests plus the zero-byte test. Odd length, illegal characters and the
// reversed tests are left out, so a result of 0 under this mask says nothing about them.
constexpr INT kProgramRequest = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;

// Keeps the return value beside the rewritten flags, because the tests check that the two agree.
struct Answer {
  BOOL yes;
  INT result;
};

// The flags argument works both ways: it carries the request in and the results out, so the
// request is copied to a local first. The length is passed explicitly, which lets bytes with
// embedded zeros arrive whole; it must fit in an int.
Answer Ask(const std::string& bytes, INT request) {
  INT flags = request;
  const BOOL yes = IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), &flags);
  return {yes, flags};
}

// Every case runs on each variant of the test's counting loops.
class IsTextUnicodeTest : public VariantTest<vellum::textcount::Kernels> {};

// The TEST_P bodies run only through this instantiation. Its last argument names each run after
// its variant, which shows in a failure which loop was in use.
INSTANTIATE_TEST_SUITE_P(Kernels, IsTextUnicodeTest, VariantsOf(vellum::textcount::Kernels()),
                         VariantLabel);

// Asks about the same bytes first with the full mask and then with narrower ones, to show that a
// result appears only if its bit was requested.
TEST_P(IsTextUnicodeTest, ReportsOnlyRequestedResults) {
  const std::string ascii16 =
      Utf16LeBytes(u"Hello, world");  // ASCII16, STATISTICS, CONTROLS, zeros
  const Answer all = Ask(ascii16, kProgramRequest);
  EXPECT_TRUE(all.yes);
  EXPECT_EQ(all.result, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS |
                            IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_NULL_BYTES);
  struct Case {
    INT request;
    INT expected;
  };
  // The text has no byte order mark and is 24 bytes long, so the signature and odd-length requests
  // come back as 0. An empty request must also give 0 and FALSE, although the text itself is
  // plainly UTF-16.
  const Case cases[] = {
      {IS_TEXT_UNICODE_ASCII16, IS_TEXT_UNICODE_ASCII16},
      {IS_TEXT_UNICODE_NULL_BYTES, IS_TEXT_UNICODE_NULL_BYTES},
      {IS_TEXT_UNICODE_SIGNATURE, 0},
      {IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_CONTROLS, IS_TEXT_UNICODE_CONTROLS},
      {IS_TEXT_UNICODE_ODD_LENGTH, 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    const Answer a = Ask(ascii16, c.request);
    EXPECT_EQ(a.result, c.expected) << std::hex << c.request;
    // The verdict follows the requested results alone: TRUE exactly when a bit is left set.
    EXPECT_EQ(a.yes != FALSE, c.expected != 0) << std::hex << c.request;
  }
}

TEST_P(IsTextUnicodeTest, SignatureAloneIsEnough) {
  // FF FE is U+FEFF in little-endian order, the only unit here, and it needs no text after it.
  const Answer bom = Ask("\xFF\xFE", IS_TEXT_UNICODE_SIGNATURE);
  EXPECT_TRUE(bom.yes);
  EXPECT_EQ(bom.result, IS_TEXT_UNICODE_SIGNATURE);
  // At the start only, and not the reversed mark.
  EXPECT_FALSE(Ask(std::string("A\0\xFF\xFE", 4), IS_TEXT_UNICODE_SIGNATURE).yes);
  // Both marks are requested, so this also shows that FE FF does not set the forward signature.
  EXPECT_EQ(Ask("\xFE\xFF", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_REVERSE_SIGNATURE).result,
            IS_TEXT_UNICODE_REVERSE_SIGNATURE);
}

// Covers inputs too short to hold one 16-bit unit. Tests on units must stay quiet there, while the
// zero-byte and odd-length tests still work on single bytes.
TEST_P(IsTextUnicodeTest, EmptyAndSingleBytes) {
  EXPECT_FALSE(Ask("", kProgramRequest).yes);
  EXPECT_EQ(Ask("", kProgramRequest).result, 0);
  EXPECT_FALSE(Ask("A", kProgramRequest).yes);
  // Built by count, because the literal "\0" converted to std::string would be empty. One zero
  // byte makes the verdict TRUE even though no whole unit exists.
  const Answer zero = Ask(std::string(1, '\0'), kProgramRequest);
  EXPECT_TRUE(zero.yes);
  EXPECT_EQ(zero.result, IS_TEXT_UNICODE_NULL_BYTES);
  EXPECT_EQ(Ask("A", IS_TEXT_UNICODE_ODD_LENGTH).result, IS_TEXT_UNICODE_ODD_LENGTH);
  INT flags = kProgramRequest;
  // A null pointer is accepted with length 0, and the request bits must be cleared rather than
  // left behind as if they were results.
  EXPECT_FALSE(IsTextUnicode(nullptr, 0, &flags));
  EXPECT_EQ(flags, 0);
}

TEST_P(IsTextUnicodeTest, Ascii16NeedsEveryUnitPrintableAscii) {
  struct Case {
    std::string bytes;
    bool ascii16;
  };
  // Tab, CR and LF count as printable here. One unit outside the set is enough to fail the whole
  // input: U+00E9 lies above 0x7F, and "AB" reads as the single unit 0x4241. The strings with
  // zeros carry explicit sizes, since a plain literal would stop at the first zero.
  const std::vector<Case> cases = {
      {Utf16LeBytes(u"Plain text.\r\n\tIndented"), true},
      {Utf16LeBytes(u"A"), true},
      {Utf16LeBytes(u"caf\u00E9"), false},
      {Utf16LeBytes(u"bell\u0007"), false},
      {std::string("A\0B\0\0\0", 6), false},  // a zero unit
      {std::string("A\0B", 3), false},        // odd size
      {"AB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(c.bytes, IS_TEXT_UNICODE_ASCII16).result == IS_TEXT_UNICODE_ASCII16, c.ascii16)
        << testing::PrintToString(c.bytes);
  }
}

TEST_P(IsTextUnicodeTest, ControlsNeedAWhitespaceUnitInPlausibleText) {
  // U+3000 lies outside ASCII, so the whitespace test cannot be limited to space, tab and line
  // ends.
  EXPECT_EQ(Ask(Utf16LeBytes(u"\u4F60\u597D\u3000\u4E16\u754C"), IS_TEXT_UNICODE_CONTROLS).result,
            IS_TEXT_UNICODE_CONTROLS);  // ideographic space
  EXPECT_EQ(
      Ask(Utf16LeBytes(u"\u041F\u0440\u0438\u0432\u0435\u0442"), IS_TEXT_UNICODE_CONTROLS).result,
      0);  // no whitespace at all
  // A little-endian 0x0020 inside binary data is not text.
  const std::string binary("\x20\x00\x01\x00\x00\x00\x07\x00\xFF\xFF\x13\x00", 12);
  // The units are 0020, 0001, 0000, 0007, FFFF and 0013. The leading space alone must not set the
  // flag when the rest is implausible.
  EXPECT_EQ(Ask(binary, IS_TEXT_UNICODE_CONTROLS).result, 0);
}

TEST_P(IsTextUnicodeTest, EvenLengthAsciiIsNotUtf16) {
  // Pairs of ASCII letters often land on ideographs: "Bu" is 42 75, which reads as U+7542.
  // Likewise "\t\t" becomes U+0909, a Devanagari letter. Plausible units are therefore not enough
  // to call such bytes UTF-16.
  for (const char* text : {"Bush hid the facts", "this app can break", "aa aa aa", "Hello world!",
                           "0123456789", "a b c d e f", "\r\n\r\n", "\t\t", "AB", "Zz"}) {
    const Answer a = Ask(text, kProgramRequest);
    EXPECT_FALSE(a.yes) << text;
    EXPECT_EQ(a.result, 0) << text;
  }
}

TEST_P(IsTextUnicodeTest, ReverseTestsReadBigEndianUnits) {
  const std::string be("\0H\0e\0l\0l\0o\0 \0t\0h\0e\0r\0e", 22);
  // The forward tests are requested too, to prove that none of them fires. The zero bytes go
  // unreported because that bit is not in the request.
  const Answer a = Ask(be, IS_TEXT_UNICODE_REVERSE_MASK | IS_TEXT_UNICODE_UNICODE_MASK);
  EXPECT_EQ(a.result, IS_TEXT_UNICODE_REVERSE_ASCII16 | IS_TEXT_UNICODE_REVERSE_STATISTICS |
                          IS_TEXT_UNICODE_REVERSE_CONTROLS);
}

TEST_P(IsTextUnicodeTest, IllegalCharacters) {
  struct Case {
    std::u16string units;
    bool illegal;
  };
  const std::vector<Case> cases = {
      {u"ab", false},
      {u"\U0001F600", false},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, true},
      {std::u16string{char16_t(0xDC00), u'a'}, true},
      {std::u16string{u'a', char16_t(0xFFFF)}, true},
      {std::u16string{u'a', char16_t(0xFFFE)}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(Utf16LeBytes(c.units), IS_TEXT_UNICODE_ILLEGAL_CHARS).yes != FALSE, c.illegal);
  }
}

TEST_P(IsTextUnicodeTest, StrayControlsAreToleratedInLongTextOnly) {
  std::u16string text;
  while (text.size() < 100'000) text += u"\u0422\u0435\u043A\u0441\u0442 ";  // "Текст "
  std::u16string few = text;
  // Puts five controls at units 1000 to 32676 of about 100,000, or 0.005 percent, which the
  // statistics must forgive. The 2.5 percent below must not be, so the limit lies between the two.
  for (int i = 0; i < 5; ++i) few[1000 + i * 7919] = 0x0001;
  EXPECT_NE(Ask(Utf16LeBytes(few), IS_TEXT_UNICODE_STATISTICS).result, 0);
  std::u16string many = text;
  for (std::size_t i = 0; i < many.size(); i += 40) many[i] = 0x0001;  // 2.5%
  EXPECT_EQ(Ask(Utf16LeBytes(many), IS_TEXT_UNICODE_STATISTICS).result, 0);
}

TEST_P(IsTextUnicodeTest, PairsAcrossTheInternalChunksStayPairs) {
  // Surrogate pairs at every position near the 64 KiB chunk edges (unit 32767/32768).
  for (std::size_t at : {32766u, 32767u, 32768u, 65535u}) {
    // The text is longer than 65,537 units, so at + 1 stays in range for the last position. A pair
    // at 32767 or 65535 has its halves on either side of an edge, while those at 32766 and 32768
    // lie wholly on one side.
    std::u16string text;
    while (text.size() < 70'000) text += u"\u0645\u0631\u062D\u0628\u0627 ";  // Arabic
    text[at] = 0xD83D;
    text[at + 1] = 0xDE00;
    // Illegal characters are requested as well: if a chunk judged its half of a pair alone, that
    // bit would appear.
    EXPECT_EQ(
        Ask(Utf16LeBytes(text), IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ILLEGAL_CHARS).result,
        IS_TEXT_UNICODE_STATISTICS)
        << at;
  }
}

TEST_P(IsTextUnicodeTest, ZeroPaddingAfterTextIsNotAFault) {
  std::string padded = Utf16LeBytes(u"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5");  // Greek
  padded += std::string(6, '\0');
  // Three zero units follow eight units of text, and count as padding.
  EXPECT_NE(Ask(padded, IS_TEXT_UNICODE_STATISTICS).result, 0);
  // Zero units inside are.
  std::string holed = Utf16LeBytes(u"\u0393\u03B5\u03B9\u03AC");
  // Byte 4 is the boundary after the second unit, so the later letters stay aligned and the zero
  // unit in the middle is the only change.
  holed.insert(4, std::string(2, '\0'));
  EXPECT_EQ(Ask(holed, IS_TEXT_UNICODE_STATISTICS).result, 0);
  // All zeros is nothing but zero bytes.
  EXPECT_EQ(Ask(std::string(64, '\0'), kProgramRequest).result, IS_TEXT_UNICODE_NULL_BYTES);
}

TEST_P(IsTextUnicodeTest, EightBitTextWithATerminatorIsOnlyZeroBytes) {
  // "Hello\0" reads as 6548, 6C6C and 006F, two ideographs and an "o", yet it is a C string with
  // its terminator. The third literal is split after \xDF, because the following "e" would
  // otherwise be taken as part of the hex escape.
  for (const std::string& s : {std::string("Hello\0", 6), std::string("AB\0\0", 4),
                               std::string("Gr\xFC\xDF"
                                           "e aus K\xF6ln\0",
                                           15)}) {
    EXPECT_EQ(Ask(s, kProgramRequest).result, IS_TEXT_UNICODE_NULL_BYTES)
        << testing::PrintToString(s);
  }
}

// Compares one call that requests everything with one call per flag. A shortcut that skips work
// for tests nobody asked for must not change the answer of another test.
TEST_P(IsTextUnicodeTest, EachResultIsIndependentOfTheOtherRequests) {
  constexpr INT kAll = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_REVERSE_MASK |
                       IS_TEXT_UNICODE_ILLEGAL_CHARS | IS_TEXT_UNICODE_ODD_LENGTH |
                       IS_TEXT_UNICODE_NULL_BYTES;
  // The seed is fixed, so a failing input comes back on the next run.
  std::mt19937 rng(11);
  std::vector<std::string> inputs = {Utf16LeBytes(u"Hello world"), "Hello world!", "\xFF\xFE",
                                     Utf16LeBytes(u"\u3053\u3093\u306B\u3061\u306F"),
                                     std::string("\0A\0B\0C", 6)};
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 1 to 64, odd ones included.
    std::string bytes(1 + rng() % 64, '\0');
    // About a third of the bytes are drawn from below 0x80 and the rest from the full range, which
    // makes ASCII and zero bytes more common than in uniform data.
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? rng() % 0x80 : rng());
    inputs.push_back(bytes);
  }
  for (const std::string& bytes : inputs) {
    const Answer all = Ask(bytes, kAll);
    EXPECT_EQ(all.yes != FALSE, all.result != 0);
    // The zero-byte result is exact, not a guess: it is set if and only if the input holds a zero
    // byte.
    EXPECT_EQ((all.result & IS_TEXT_UNICODE_NULL_BYTES) != 0,
              bytes.find('\0') != std::string::npos);
    // Whitespace counts only in text that the statistics accept, so this flag cannot stand without
    // the other.
    if (all.result & IS_TEXT_UNICODE_CONTROLS) {
      EXPECT_TRUE(all.result & IS_TEXT_UNICODE_STATISTICS);
    }
    // Walks the single bits up to the highest one requested. Bits that kAll lacks are skipped.
    for (INT flag = 1; flag <= IS_TEXT_UNICODE_NULL_BYTES; flag <<= 1) {
      if ((kAll & flag) == 0) continue;
      const Answer one = Ask(bytes, flag);
      EXPECT_EQ(one.result, all.result & flag) << testing::PrintToString(bytes) << " " << flag;
      EXPECT_EQ(one.yes != FALSE, one.result != 0);
    }
  }
}

// In 8 MiB of uniform bytes about one unit in 32 is a surrogate, mostly unpaired, so neither byte
// order may pass as text. Zero bytes are practically certain to occur in so many.
TEST_P(IsTextUnicodeTest, LargeRandomBinaryIsNotText) {
  std::mt19937 rng(2024);
  std::string bytes(8 << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const Answer a = Ask(bytes, kProgramRequest | IS_TEXT_UNICODE_REVERSE_MASK);
  EXPECT_EQ(a.result, IS_TEXT_UNICODE_NULL_BYTES);
}

// The statistics result in a locale of the given code set ("UTF-8" for C.UTF-8).
class InLocale {
 public:
  // The member order matters: m_ok is declared first, so the locale is generated before m_locale
  // opens it by name, such as "POSIX.KOI8-R". UTF-8 skips that step and uses C.UTF-8.
  explicit InLocale(const std::string& charmap)
      : m_ok(charmap == "UTF-8" || EnsureGeneratedLocale("POSIX", charmap)),
        m_locale(charmap == "UTF-8" ? "C.UTF-8" : ("POSIX." + charmap).c_str()) {}
  // Both steps must have succeeded; otherwise a test would run in some other code set and prove
  // nothing.
  bool IsValid() const { return m_ok && m_locale.IsValid(); }

 private:
  bool m_ok;
  ScopedThreadLocale m_locale;
};

TEST_P(IsTextUnicodeTest, Utf16OfEveryScriptIsTextInEveryLocale) {
  // Some scripts have a high byte that is itself an ASCII control: U+0928 is stored as 28 09, and
  // 09 is a tab. Such bytes must not count as whitespace or line ends of eight-bit text.
  const std::u16string texts[] = {
      u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8",                          // Korean, a space
      u"\u041F\u0440\u0438\u0432\u0435\u0442 \u039A\u03B1\u03BB\u03B7",  // two alphabets
      u"\u5909\u66F4\u6642\u523B\u306E\u8A2D\u5B9A",                     // kanji and kana
      u"\u4F60\u597D, \u4E2D\u6587",                                     // Chinese, punctuation
      u"A\u0300w\u1ECDn \u00CCp\u00EDnl\u1EB9\u0300",                    // combining marks
      u"\u1303\u1353\u1295\u129B",                                       // Ethiopic
      u"\u1403\u1549\u1483",                                             // Canadian syllabics
      u"\u0928\u092E\u0938\u094D\u0924\u0947",                           // Devanagari, tab bytes
      u"\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02",                           // Malayalam, CR bytes
  };
  for (const char* charmap : {"UTF-8", "KOI8-R", "EUC-KR", "SHIFT_JIS", "CP1252"}) {
    // Built inside the loop, so one locale object is destroyed before the next is made.
    InLocale locale(charmap);
    if (!locale.IsValid()) {
      // A locale that cannot be set up fails the test instead of skipping quietly, and the
      // remaining code sets still run.
      ADD_FAILURE() << "no locale of " << charmap;
      continue;
    }
    for (const std::u16string& text : texts) {
      EXPECT_NE(Ask(Utf16LeBytes(text), IS_TEXT_UNICODE_STATISTICS).result, 0)
          << charmap << ": " << PlainUtf8(text);
    }
  }
}

TEST_P(IsTextUnicodeTest, EightBitTextOfTheLocalesCodeSetIsNotUtf16) {
  struct Case {
    const char* charmap;
    std::string bytes;
  };
  // Many of these look like good UTF-16. The EUC-JP bytes A5 C6 A5 B9 A5 C8 read as C6A5, B9A5 and
  // C8A5, three Hangul syllables. Only the locale's code set shows that they are eight-bit text.
  const Case cases[] = {
      {"KOI8-R", "\xD0\xD2\xC9\xD7\xC5\xD4"},                         // привет
      {"CP1251", "\xEF\xF0\xE8\xE2\xE5\xF2"},                         // привет
      {"EUC-JP", "\xA5\xC6\xA5\xB9\xA5\xC8"},                         // テスト
      {"SHIFT_JIS", "\x83\x5A\x83\x4E\x83\x56\x83\x87\x83\x93"},      // セクション
      {"EUC-KR", "\xC7\xD1\xB1\xB9\xBE\xEE"},                         // 한국어
      {"GBK", "\xCE\xC4\xBC\xFE"},                                    // 文件
      {"CP1256", "\xE3\xC7\xD1\xD3"},                                 // مارس
      {"CP1252", "\x1B[1mFehler:\x1B[0m Datei gel\xF6scht!"},         // escape sequences
      {"UTF-8", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // привет
      {"UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x81"},              // 你好！
      // Code sets ICU's converter does not know, read as the program displays them.
      {"KOI8-T", "\xE4\xCF\xC2\xD2\xD9\xCA \xC4\xC5\xCE\xD8"},      // Добрый день
      {"GEORGIAN-PS", "\xD3\xC0\xD8\xC0\xD2\xC8\xC5\xC4\xCB\xCF"},  // საქართველო
      {"CP949", "\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF"},                // 똠방각하, UHC
      // Палаув: as UTF-16 two Hangul syllables and a letter of Old Korean.
      {"KOI8-T", "\xF0\xC1\xCC\xC1\xD5\xD7"},
  };
  for (const Case& c : cases) {
    InLocale locale(c.charmap);
    if (!locale.IsValid()) {
      ADD_FAILURE() << "no locale of " << c.charmap;
      continue;
    }
    // No case holds a zero byte, so the whole result must be 0.
    EXPECT_EQ(Ask(c.bytes, kProgramRequest).result, 0) << c.charmap;
  }
}

TEST_P(IsTextUnicodeTest, ShortBinaryIsNotUtf16) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"small values", std::string("\0\x01\x02\x03\x04\x41", 6)},  // Ā, a second accent, 䄄
      {"bytes 0 to 15",
       std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16)},
      {"font", std::string("\0\x01", 2)},
      {"catalog", "\xDE\x12"},  // U+12DE alone
      {"jar", std::string("PK\x03\x04\x0A\0\0\x08", 8)},
      {"tab", std::string("\x09\0", 2)},  // whitespace alone
      // Random bytes that read as ideographs, most of them beyond the everyday sets, and a Yi
      // radical.
      {"random", std::string("\x65\x7F\xFB\x30\xB3\x96\xC2\x32\x81\x87\x00\x90\x4A\x71"
                             "\x11\x44\x92\xA4",
                             18)},
  };
  for (const Case& c : cases) {
    // Masked because several cases contain zero bytes and may report them; only the four UTF-16
    // results must be absent.
    EXPECT_EQ(Ask(c.bytes, kProgramRequest).result & IS_TEXT_UNICODE_UNICODE_MASK, 0) << c.what;
  }
}

TEST_P(IsTextUnicodeTest, ALoneLetterOfAnAlphabetOfFewLettersIsUtf16) {
  // The abbreviations of days and months: one letter of Arabic, Tibetan, Kannada.
  for (const std::u16string text : {u"\u0646", u"\u0F46", u"\u0C85"}) {
    // These are single units, such as 46 06 for U+0646, with no neighbour to support them. They
    // pass where U+12DE alone, in the test above, does not.
    EXPECT_NE(Ask(Utf16LeBytes(text), kProgramRequest).result & IS_TEXT_UNICODE_UNICODE_MASK, 0)
        << PlainUtf8(text);
  }
  // Not a letter of Cyrillic's many (a magic file's 1C 04 is М), nor two small numbers (05 09
  // is अ).
  for (const std::string bytes : {"\x1C\x04", "\x05\x09"}) {
    EXPECT_EQ(Ask(bytes, kProgramRequest).result & IS_TEXT_UNICODE_UNICODE_MASK, 0);
  }
}

TEST_P(IsTextUnicodeTest, SymbolsEmojiAndAsciiLookingWordsAreUtf16) {
  const std::u16string texts[] = {
      u"\u2500\u2500\u2500\u2500\u2500\u2500",              // a line of box drawing: 00 25...
      u"\u2192 \u2191 \u2190 \u2193",                       // arrows
      u"\U0001F44D\U0001F3FD \u2764\uFE0F",                 // a skin tone, a heart
      u"\U0001F469\u200D\U0001F469\u200D\U0001F467",        // a family, joined
      u"\u2D5C\u2D30\u2D4E\u2D30\u2D63\u2D49\u2D56\u2D5C",  // ⵜⴰⵎⴰⵣⵉⵖⵜ: \-0-N-0-c-I-V-\-
      u"\u5927\u7329\u7329",                                // 大猩猩: 'Y)s)s
      u"\u592A\u5E73",                                      // 太平: *Ys^, with a symbol
      u"H\u2082O",                                          // a formula
      u"\u20AC\u20AC\u20AC\u20AC",  // €€€€: in ISO-8859-5 "Ќ Ќ Ќ Ќ "
      u"\u20BD\u20B4\u20A8\u20AA",  // ₽₴₨₪: "Н Д Ј Њ "
  };
  for (const char* charmap : {"UTF-8", "CP1252", "KOI8-R", "ISO-8859-5"}) {
    InLocale locale(charmap);
    if (!locale.IsValid()) {
      ADD_FAILURE() << "no locale of " << charmap;
      continue;
    }
    for (const std::u16string& text : texts) {
      // Masked because some texts hold zero bytes of their own: U+2500 is stored as 00 25.
      EXPECT_NE(Ask(Utf16LeBytes(text), kProgramRequest).result & IS_TEXT_UNICODE_UNICODE_MASK, 0)
          << charmap << ": " << PlainUtf8(text);
    }
    // Good ASCII words and rows of one sign stay ASCII, whatever their UTF-16 reading (text:
    // 整瑸, !!!!!!: ℡℡℡).
    for (const char* ascii : {"text", "words", "La_g", "Thg 10", "!!!!!!", "****"}) {
      EXPECT_EQ(Ask(ascii, kProgramRequest).result, 0) << charmap << ": " << ascii;
    }
  }
}

TEST_P(IsTextUnicodeTest, ZeroUnitsAsLongAsTheTextAreDataNotPadding) {
  // An ELF header's first 16 bytes: four units that could pass for text, then four zero units.
  const std::string elf(
      "\x7F"
      "ELF\x02\x01\x01\x03\0\0\0\0\0\0\0\0",
      16);
  // The units are 457F, 464C, 0102 and 0301, then four zeros. Four against four is already too
  // many for padding.
  EXPECT_EQ(Ask(elf, kProgramRequest).result, IS_TEXT_UNICODE_NULL_BYTES);
  // Fewer zero units than units of text are padding.
  std::string padded = Utf16LeBytes(u"\u0393\u03B5\u03B9\u03AC");
  // Six bytes are three zero units against four letters, just under the limit.
  padded += std::string(6, '\0');
  EXPECT_NE(Ask(padded, IS_TEXT_UNICODE_STATISTICS).result, 0);
}

TEST_P(IsTextUnicodeTest, BigEndianAsciiIsNotLittleEndianText) {
  // Read in the wrong order, "H" becomes U+4800 and "e" becomes U+6500, both ideographs, so the
  // forward statistics could be fooled by units that look plausible one by one.
  const std::string be = std::string("\0H\0e\0l\0l\0o\0 \0t\0h\0e\0r\0e", 22);
  EXPECT_EQ(Ask(be, IS_TEXT_UNICODE_STATISTICS).result, 0);
}

}  // namespace

}  // namespace vellum::test
