#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/lasterror.h"
#include "platform/sys/utf.h"
#include "tests/support/bigtext.h"
#include "tests/support/encodings.h"
#include "tests/support/kernels.h"
#include "tests/support/locale.h"

namespace vellum::test {

namespace {

using vellum::utf::Kernel;

// Random UTF-16: `asciiShare` of the units ASCII, the rest spread over 2-byte, 3-byte and, when
// `surrogates`, pairs and lone surrogates of both kinds.
std::u16string RandomUtf16(std::mt19937& rng, std::size_t n, double asciiShare,
                           bool surrogates = true) {
  std::u16string s;
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::uniform_int_distribution<int> kind(0, surrogates ? 4 : 1);
  while (s.size() < n) {
    if (share(rng) < asciiShare) {
      s += static_cast<char16_t>(std::uniform_int_distribution<int>(0, 0x7F)(rng));
      continue;
    }
    switch (kind(rng)) {
      case 0:
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0x7FF)(rng));
        break;
      case 1:
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0x800, 0xD7FF)(rng));
        break;
      case 2:
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDBFF)(rng));
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0xDC00, 0xDFFF)(rng));
        break;
      case 3:
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(rng));
        break;
      default:
        s += static_cast<char16_t>(std::uniform_int_distribution<int>(0xE000, 0xFFFF)(rng));
        break;
    }
  }
  s.resize(n);  // may cut a pair in two: a lone high surrogate at the end
  return s;
}

std::vector<std::size_t> InterestingLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (std::size_t n : {95, 96, 97, 127, 128, 129, 255, 256, 257, 1000, 4097}) lengths.push_back(n);
  return lengths;
}

class UtfKernelTest : public testing::TestWithParam<const Variant*> {};

TEST_P(UtfKernelTest, Utf16ToUtf8MatchesPlainEncoder) {
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  std::mt19937 rng(1234);
  for (bool surrogates : {true, false}) {
    for (double asciiShare : {1.0, 0.97, 0.5, 0.0}) {
      for (std::size_t n : InterestingLengths()) {
        const std::u16string s = RandomUtf16(rng, n, asciiShare, surrogates);
        const std::string expected = PlainUtf8(s);
        ASSERT_EQ(k.utf8LengthOfUtf16(s.data(), s.size()), expected.size()) << n;
        std::string out(expected.size() + 8, '\x55');
        const vellum::utf::Progress p = k.utf16ToUtf8(s.data(), s.size(), out.data(), out.size());
        ASSERT_EQ(p.read, s.size()) << n;
        ASSERT_EQ(p.written, expected.size()) << n;
        out.resize(p.written);
        ASSERT_EQ(out, expected) << "length " << n << " ascii share " << asciiShare;
      }
    }
  }
}

TEST_P(UtfKernelTest, Utf8LengthOfLongTextWithPairsAcrossEveryPowerOfTwo) {
  // Long enough that a kernel counting in 16-bit lanes must sum them up and start again more than
  // once: a pair straddles every power of two from 64 to 2^18 units and a lone high surrogate ends
  // the text; then a text of nothing but pairs, whole and cut at both ends.
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  std::mt19937 rng(77);
  for (double asciiShare : {0.0, 0.5, 0.99}) {
    std::u16string s = RandomUtf16(rng, (std::size_t{1} << 18) + 70, asciiShare);
    for (std::size_t at = 64; at <= (std::size_t{1} << 18); at *= 2) {
      s[at - 1] = u'\xD83D';
      s[at] = u'\xDE00';
    }
    s.back() = u'\xD800';
    EXPECT_EQ(k.utf8LengthOfUtf16(s.data(), s.size()), PlainUtf8(s).size()) << asciiShare;
  }
  std::u16string pairs;
  while (pairs.size() < (std::size_t{5} << 16) + 10) pairs += u"\U0001F600";
  EXPECT_EQ(k.utf8LengthOfUtf16(pairs.data(), pairs.size()), 2 * pairs.size());
  EXPECT_EQ(k.utf8LengthOfUtf16(pairs.data() + 1, pairs.size() - 2), 2 * pairs.size() - 2);
}

TEST_P(UtfKernelTest, Utf16ToUtf8FillsAnExactBuffer) {
  // Runs of ASCII broken by single characters and by runs of others, at every length up to a
  // few blocks, into a buffer of exactly the size needed: the fast paths must hand over to the
  // careful ones before the end of the input and of the output.
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  std::mt19937 rng(4242);
  for (std::size_t n = 0; n <= 300; ++n) {
    for (double asciiShare : {0.99, 0.9, 0.6}) {
      for (bool surrogates : {false, true}) {
        const std::u16string s = RandomUtf16(rng, n, asciiShare, surrogates);
        const std::string expected = PlainUtf8(s);
        std::string out(expected.size(), '\0');
        const vellum::utf::Progress p = k.utf16ToUtf8(s.data(), n, out.data(), out.size());
        ASSERT_EQ(p.read, n) << n;
        ASSERT_EQ(p.written, expected.size()) << n;
        ASSERT_EQ(out, expected) << n;
      }
    }
  }
}

TEST_P(UtfKernelTest, BoundedUtf16ToUtf8StopsAtAWholeCharacter) {
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  std::mt19937 rng(99);
  for (const std::u16string& s : {RandomUtf16(rng, 90, 0.6), RandomUtf16(rng, 150, 0.3, false)}) {
    const std::string full = PlainUtf8(s);
    for (std::size_t cap = 0; cap <= full.size(); ++cap) {
      std::string out(cap + 4, '\x55');
      const vellum::utf::Progress p = k.utf16ToUtf8(s.data(), s.size(), out.data(), cap);
      ASSERT_LE(p.written, cap);
      EXPECT_EQ(out.substr(cap), std::string(4, '\x55')) << "wrote past the capacity " << cap;
      // What was written is the conversion of the units read, and nothing more fitted.
      EXPECT_EQ(out.substr(0, p.written), PlainUtf8(s.substr(0, p.read)));
      if (p.read < s.size()) {
        const bool pair = p.read + 1 < s.size() && (s[p.read] & 0xFC00) == 0xD800 &&
                          (s[p.read + 1] & 0xFC00) == 0xDC00;
        EXPECT_GT(PlainUtf8(s.substr(0, p.read + (pair ? 2 : 1))).size(), cap) << cap;
      }
    }
  }
}

TEST_P(UtfKernelTest, Utf8ToUtf16MatchesScalarOnRandomBytes) {
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  const Kernel& oracle = vellum::utf::scalar::kKernel;
  std::mt19937 rng(77);
  for (int percentHigh : {0, 3, 50, 100}) {
    for (std::size_t n : InterestingLengths()) {
      std::string bytes(n, '\0');
      for (char& c : bytes) {
        const int b = std::uniform_int_distribution<int>(0, 99)(rng) < percentHigh
                          ? std::uniform_int_distribution<int>(0x80, 0xFF)(rng)
                          : std::uniform_int_distribution<int>(0, 0x7F)(rng);
        c = static_cast<char>(b);
      }
      const std::uint64_t units = oracle.utf16LengthOfUtf8(bytes.data(), n);
      ASSERT_EQ(k.utf16LengthOfUtf8(bytes.data(), n), units);
      std::u16string a(units, u'\0'), b(units, u'\0');
      ASSERT_EQ(oracle.utf8ToUtf16(bytes.data(), n, a.data(), units).read, n);
      const vellum::utf::Progress p = k.utf8ToUtf16(bytes.data(), n, b.data(), units);
      ASSERT_EQ(p.read, n);
      ASSERT_EQ(p.written, units);
      ASSERT_EQ(a, b) << "length " << n << " high bytes " << percentHigh << "%";
    }
  }
}

TEST_P(UtfKernelTest, RoundTripOfWellFormedText) {
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  std::mt19937 rng(5);
  for (std::size_t n : InterestingLengths()) {
    std::u16string s = RandomUtf16(rng, n, 0.8);
    for (std::size_t i = 0; i < s.size(); ++i) {  // replace lone surrogates
      const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF;
      const bool low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
      if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        s[i] = u'x';
      }
    }
    const std::string utf8 = PlainUtf8(s);
    std::u16string back(s.size(), u'\0');
    const vellum::utf::Progress p =
        k.utf8ToUtf16(utf8.data(), utf8.size(), back.data(), back.size());
    ASSERT_EQ(p.read, utf8.size());
    ASSERT_EQ(p.written, s.size());
    ASSERT_EQ(back, s);
  }
}

TEST_P(UtfKernelTest, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"\x80", u"\xFFFD"},
      {"\xC0\xAF", u"\xFFFD\xFFFD"},            // overlong lead byte
      {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},  // E0 needs A0..BF next
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xE2\x82", u"\xFFFD"},  // truncated at the end: one subpart
      {"\xE2\x82"
       "A",
       u"\xFFFD"
       "A"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"a\xFF"
       "b",
       u"a\xFFFD"
       "b"},
      // The same inside and after a run of ASCII long enough for the SIMD paths.
      {std::string(40, 'a') + "\xE2\x82" + std::string(40, 'b'),
       std::u16string(40, u'a') + u"\xFFFD" + std::u16string(40, u'b')},
  };
  for (const Case& c : cases) {
    std::u16string out(c.bytes.size() * 2, u'\0');
    const vellum::utf::Progress p =
        k.utf8ToUtf16(c.bytes.data(), c.bytes.size(), out.data(), out.size());
    out.resize(p.written);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(k.utf16LengthOfUtf8(c.bytes.data(), c.bytes.size()), c.expected.size());
  }
}

// Text of one script each (plus one of them all), long enough for several vector blocks.
std::vector<std::u16string> ScriptTexts() {
  const std::u16string pieces[] = {
      u"plain ASCII words, digits 0123456789 and punctuation; ",
      u"\u00E9t\u00E9 \u00E0 \u00DCber ",                           // Latin with diacritics
      u"\u0411\u044B\u0441\u0442\u0440\u043E \u0438 ",              // Cyrillic
      u"\u03B1\u03B2\u03B3 \u03A9\u03BC\u03AD\u03B3\u03B1 ",        // Greek
      u"\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD ",  // Arabic, Hebrew
      u"\u65E5\u672C\u8A9E\u6587\u5B57\u3002\uAC00\uD7A3\uFFFD",    // CJK, Hangul, U+FFFD
      u"\U0001F600\U00010000\U0010FFFF\U0001D11E",                  // 4-byte sequences
      u"\u0800\u07FF\u0080\u007F\uE000\uFFFF",                      // the edges of each length
  };
  std::vector<std::u16string> texts;
  std::u16string all;
  for (const std::u16string& piece : pieces) {
    std::u16string text;
    while (text.size() < 200) text += piece;
    texts.push_back(text);
    all += piece;
  }
  texts.push_back(all + all + all);
  // ASCII up to a pair at the very end: a short buffer then ends between the pair's units right
  // where the vector steps end.
  for (std::size_t ascii : {127, 128, 129, 130, 150, 200})
    texts.push_back(std::u16string(ascii, u'a') + u"\U0001F600");
  return texts;
}

TEST_P(UtfKernelTest, Utf8ToUtf16MatchesScalarWithIllFormedBytesAtEveryOffset) {
  // Every script, with an ill-formed piece put in at every byte offset across two 64-byte blocks
  // (cutting a character where it falls inside one): units, size query and read count as the
  // scalar kernel has them.
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  const Kernel& oracle = vellum::utf::scalar::kKernel;
  const std::string faults[] = {"",
                                "\x80",
                                "\xBF\xBF",
                                "\xC0\xAF",
                                "\xC1\xBF",
                                "\xC2",
                                "\xE0\x80\xAF",
                                "\xE0\x9F\xBF",
                                "\xED\xA0\x80",
                                "\xED\xBF\xBF",
                                "\xE2\x82",
                                "\xF0\x8F\xBF\xBF",
                                "\xF0\x9F\x98",
                                "\xF4\x90\x80\x80",
                                "\xF5\x80\x80\x80",
                                "\xFE",
                                "\xFF",
                                "\xF0\x9F\x98\x80\x80"};
  for (const std::u16string& text : ScriptTexts()) {
    const std::string utf8 = PlainUtf8(text);
    for (const std::string& fault : faults) {
      for (std::size_t at = 0; at <= 130 && at <= utf8.size(); ++at) {
        const std::string bytes = utf8.substr(0, at) + fault + utf8.substr(at);
        const std::uint64_t units = oracle.utf16LengthOfUtf8(bytes.data(), bytes.size());
        ASSERT_EQ(k.utf16LengthOfUtf8(bytes.data(), bytes.size()), units) << at;
        std::u16string a(units, u'\0'), b(units, u'\0');
        oracle.utf8ToUtf16(bytes.data(), bytes.size(), a.data(), units);
        const vellum::utf::Progress p = k.utf8ToUtf16(bytes.data(), bytes.size(), b.data(), units);
        ASSERT_EQ(p.read, bytes.size()) << at;
        ASSERT_EQ(p.written, units) << at;
        ASSERT_EQ(a, b) << "fault " << testing::PrintToString(fault) << " at " << at;
        // And into a buffer that ends just short: the same whole characters as the scalar kernel,
        // and a pair that does not fit leaves its first unit's place as it was.
        if (units > 1) {
          std::u16string c(units - 1, u'\xFFFE');
          const vellum::utf::Progress q =
              oracle.utf8ToUtf16(bytes.data(), bytes.size(), a.data(), units - 1);
          const vellum::utf::Progress r =
              k.utf8ToUtf16(bytes.data(), bytes.size(), c.data(), units - 1);
          ASSERT_EQ(r.read, q.read) << at;
          ASSERT_EQ(r.written, q.written) << at;
          ASSERT_EQ(c.substr(0, r.written), a.substr(0, q.written)) << at;
          if (r.written == units - 2) {
            ASSERT_EQ(c[units - 2], u'\xFFFE') << at;
          }
        }
      }
    }
  }
}

TEST_P(UtfKernelTest, BoundedUtf8ToUtf16WritesNothingPastItsCharacters) {
  // Every script into every room from none to the whole: the scalar kernel's whole characters,
  // and not a unit written past them, where the vector steps hand over near the end of the
  // output and of the input. Last, bytes a fuzzer found: CJK, emoji and ill-formed bytes before
  // a run of ASCII and two emoji.
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  const Kernel& oracle = vellum::utf::scalar::kKernel;
  std::vector<std::string> texts;
  for (const std::u16string& text : ScriptTexts()) texts.push_back(PlainUtf8(text.substr(0, 90)));
  texts.push_back(
      "\xe6\x8c\x01\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
      "\xe6\x97"
      "\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c\xac\xe6\x9c"
      "\xac"
      "\xe6\x9c\xac\xe6\x9c\xac\xf0\x9f\x98\x80\xf0\x9f\xff\xff\x5f\x40\x00\x01\x47\x7c\x98\x80"
      "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80" +
      std::string(40, '\x14') + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80");
  for (const std::string& utf8 : texts) {
    const std::size_t units = oracle.utf16LengthOfUtf8(utf8.data(), utf8.size());
    for (std::size_t room = 0; room <= units; ++room) {
      std::u16string a(room, u'\0'), b(room + 48, u'\xFFFE');
      const vellum::utf::Progress q = oracle.utf8ToUtf16(utf8.data(), utf8.size(), a.data(), room);
      const vellum::utf::Progress p = k.utf8ToUtf16(utf8.data(), utf8.size(), b.data(), room);
      ASSERT_EQ(p.read, q.read) << room;
      ASSERT_EQ(p.written, q.written) << room;
      ASSERT_EQ(b.substr(0, p.written), a.substr(0, q.written)) << room;
      ASSERT_EQ(b.substr(p.written), std::u16string(room + 48 - p.written, u'\xFFFE'))
          << "wrote past the characters, room " << room;
    }
  }
}

TEST_P(UtfKernelTest, Utf16ToUtf8MatchesPlainEncoderWithSurrogatesAtEveryOffset) {
  // Every script, with a lone or paired surrogate put in at every unit offset across two 32-unit
  // blocks (splitting a pair where it falls inside one).
  const Kernel& k = kernels::TableOf<Kernel>(*GetParam());
  const std::u16string pieces[] = {
      u"",       u"\xD800",       u"\xDBFF",       u"\xDC00",
      u"\xDFFF", u"\xD83D\xDE00", u"\xDC00\xD800", u"\xD800\xD800\xDC00"};
  for (const std::u16string& text : ScriptTexts()) {
    for (const std::u16string& piece : pieces) {
      for (std::size_t at = 0; at <= 70 && at <= text.size(); ++at) {
        const std::u16string s = text.substr(0, at) + piece + text.substr(at);
        const std::string expected = PlainUtf8(s);
        ASSERT_EQ(k.utf8LengthOfUtf16(s.data(), s.size()), expected.size()) << at;
        std::string out(expected.size(), '\0');
        const vellum::utf::Progress p = k.utf16ToUtf8(s.data(), s.size(), out.data(), out.size());
        ASSERT_EQ(p.read, s.size()) << at;
        ASSERT_EQ(p.written, expected.size()) << at;
        ASSERT_EQ(out, expected) << "piece of " << piece.size() << " at " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, UtfKernelTest, VariantsOf(vellum::utf::Kernels()),
                         VariantLabel);

// ---- WideCharToMultiByte / MultiByteToWideChar contract, on UTF-8 ----

TEST(WideCharToMultiByte, MinusOneCountsAndWritesTheTerminator) {
  const char16_t text[] = u"A\u00E9\u20AC";
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 7);
  char out[16];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr), 7);
  EXPECT_EQ(std::string(out, 7), std::string("A\xC3\xA9\xE2\x82\xAC\0", 7));
  EXPECT_EQ(out[7], 'x');
}

TEST(WideCharToMultiByte, ExplicitLengthStopsNowhereElse) {
  const char16_t text[] = {u'A', 0, u'B'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 3, nullptr, 0, nullptr, nullptr), 3);
  char out[3];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 3, out, 3, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(out, 3), std::string("A\0B", 3));
}

TEST(WideCharToMultiByte, ShortBufferIsFilledWithWhatFitsAndFails) {
  // The caller that reserves the size query minus the terminator gets every byte of the text.
  const char16_t text[] = u"Hello \u00E9";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(size, 9);
  std::string out(size - 1, '\0');
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size - 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out, "Hello \xC3\xA9");
  // A character that does not fit whole is not started.
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, small, 7, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(small, 8), "Hello xx");
}

TEST(WideCharToMultiByte, UnpairedSurrogatesBecomeReplacementCharacters) {
  const char16_t text[] = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
  std::string out(32, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, 7, out.data(), 32, nullptr, nullptr);
  out.resize(n);
  EXPECT_EQ(out,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
  SetLastError(0);
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, 7, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(WideCharToMultiByte, RejectsBadArguments) {
  const char16_t text[] = u"abc";
  char out[8];
  BOOL used = FALSE;
  struct Case {
    const char16_t* src;
    int count;
    char* dst;
    int size;
    DWORD flags;
    LPBOOL usedDefault;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, 3, out, 8, 0, nullptr, ERROR_INVALID_PARAMETER},
      {text, 0, out, 8, 0, nullptr, ERROR_INVALID_PARAMETER},
      {text, -2, out, 8, 0, nullptr, ERROR_INVALID_PARAMETER},
      {text, 3, nullptr, 8, 0, nullptr, ERROR_INVALID_PARAMETER},
      {text, 3, out, -1, 0, nullptr, ERROR_INVALID_PARAMETER},
      {text, 3, out, 8, 0x400, nullptr, ERROR_INVALID_FLAGS},
      {text, 3, out, 8, 0, &used, ERROR_INVALID_PARAMETER},  // no default character in UTF-8
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, c.flags, c.src, c.count, c.dst, c.size, nullptr,
                                  c.usedDefault),
              0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(WideCharToMultiByte, ResultPastInt32MaxFailsInsteadOfWrapping) {
  // 715,827,883 units of U+0800 need 3 bytes each: 2^31 + 1 bytes.
  const std::size_t units = 715'827'883;
  RepeatedText text(u'\u0800', units);
  if (!text.IsValid()) GTEST_SKIP() << "cannot map the long text here";
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.View().data(), static_cast<int>(units), nullptr, 0,
                                nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_ARITHMETIC_OVERFLOW);
  // One unit fewer is 2^31 - 2 bytes: still a count.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.View().data(), static_cast<int>(units - 1),
                                nullptr, 0, nullptr, nullptr),
            2'147'483'646);
}

TEST(MultiByteToWideChar, Utf8ContractMirrorsTheWideDirection) {
  const char text[] = "A\xC3\xA9\xE2\x82\xAC";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 4);
  char16_t out[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 8), 4);
  EXPECT_EQ(std::u16string(out, 4), std::u16string(u"A\u00E9\u20AC\0", 4));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(out, 2), u"A\u00E9");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// ---- Which code set a code page stands for ----

TEST(CodePages, ThreadCodePageFollowsTheThreadLocale) {
  {
    ScopedThreadLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.IsValid());
    EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), "UTF-8");
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"\u00E9", 1, out, 4, nullptr, nullptr), 2);
    // The global locale, still "C" in this test program, is CP_ACP's.
    EXPECT_EQ(CodePageCodeSet(CP_ACP), "ANSI_X3.4-1968");
  }
  EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), "ANSI_X3.4-1968");
}

TEST(CodePages, SystemCodePageFollowsTheGlobalLocale) {
  const std::string saved = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(CodePageCodeSet(CP_ACP), "UTF-8");
  EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), "UTF-8");
  {
    ScopedThreadLocale c("C");
    EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), "ANSI_X3.4-1968");
    EXPECT_EQ(CodePageCodeSet(CP_ACP), "UTF-8");
  }
  setlocale(LC_ALL, saved.c_str());
}

TEST(CodePages, AsciiLocaleSubstitutesAndReplaces) {
  ScopedThreadLocale c("C");
  ASSERT_TRUE(c.IsValid());
  const char16_t text[] = u"caf\u00E9 \U0001F600!";
  const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(size, 8);  // one '?' for the whole pair
  std::string out(size, '\0');
  BOOL used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out.data(), size, nullptr, &used),
            size);
  EXPECT_EQ(out, std::string("caf? ?!\0", 8));
  EXPECT_TRUE(used);
  // Lone surrogates are invalid input: the default character too.
  const char16_t lone[] = {u'a', 0xDC00, u'b'};
  char three[3];
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, lone, 3, three, 3, "#", nullptr), 3);
  EXPECT_EQ(std::string(three, 3), "a#b");

  // Tag characters, which the C library's converters would drop, are not in the code set
  // either: the default character, each in its place, also at either end and side by side.
  const char16_t tags[] = u"\U000E0041a\U000E0051\U000E007Fb\U000E0020";
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, tags, -1, nullptr, 0, nullptr, nullptr), 7);
  char seven[7];
  used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, tags, -1, seven, 7, nullptr, &used), 7);
  EXPECT_EQ(std::string(seven, 7), std::string("?a??b?\0", 7));
  EXPECT_TRUE(used);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, tags, -1, seven, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char16_t wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, "a\xE9z", 3, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"a\uFFFDz");
}

TEST(CodePages, SingleByteLocaleConvertsThroughItsCodeSet) {
  if (!EnsureGeneratedLocale("en_US", "ISO-8859-1")) GTEST_SKIP() << "no ISO-8859-1 locale";
  ScopedThreadLocale latin1("en_US.ISO-8859-1");
  ASSERT_TRUE(latin1.IsValid());
  EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), "ISO-8859-1");
  const char16_t text[] = u"\u00C4\u00E9\u20AC";  // the euro sign is not in Latin-1
  char out[3];
  BOOL used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 3, out, 3, nullptr, &used), 3);
  EXPECT_EQ(std::string(out, 3), "\xC4\xE9?");
  EXPECT_TRUE(used);
  // Short buffer: the whole characters that fit, then failure.
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(out, 3), "\xC4\xE9?");
  char16_t wide[3];
  ASSERT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, "\xC4\xE9\xFF", 3, wide, 3), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"\u00C4\u00E9\u00FF");
}

TEST(CodePages, DoubleByteLocaleSpendsTwoBytesPerCharacter) {
  if (!EnsureGeneratedLocale("ja_JP", "EUC-JP")) GTEST_SKIP() << "no EUC-JP locale";
  ScopedThreadLocale eucjp("ja_JP.EUC-JP");
  ASSERT_TRUE(eucjp.IsValid());
  const char16_t text[] = u"\u65E5\u672C";  // two ideographs
  EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 2, nullptr, 0, nullptr, nullptr), 4);
  char out[4];
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 2, out, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(out, 4), "\xC6\xFC\xCB\xDC");
  // A lead byte with nothing after it is an invalid sequence.
  char16_t wide[4];
  const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, "\xC6\xFC\xCB", 3, wide, 4);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::u16string(wide, 2), u"\u65E5\uFFFD");
}

// EUC-JP's converter wants room for its longest character before it finds that the next one
// has no bytes there: a buffer of exactly the size counted still takes the default character.
TEST(CodePages, BufferOfTheCountedSizeTakesAnUnrepresentableLastCharacter) {
  if (!EnsureGeneratedLocale("ja_JP", "EUC-JP")) GTEST_SKIP() << "no EUC-JP locale";
  ScopedThreadLocale eucjp("ja_JP.EUC-JP");
  ASSERT_TRUE(eucjp.IsValid());
  const char16_t text[] = u"\u65E5\u20AC";  // an ideograph, then the euro sign EUC-JP lacks
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 2, nullptr, 0, nullptr, nullptr), 3);
  char out[3];
  BOOL used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 2, out, 3, nullptr, &used), 3);
  EXPECT_EQ(std::string(out, 3), "\xC6\xFC?");
  EXPECT_TRUE(used);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 2, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(out, 2), "\xC6\xFC");
}

// Locales whose code set the converter does not know, or that does not write ASCII as ASCII:
// the code page is one the program does not know, standing for ISO-8859-1, byte for byte. A
// 7-bit national set that keeps the Base64 alphabet is used as it is.
TEST(CodePages, CodeSetsTheConverterCannotServeStandForLatin1) {
  struct Case {
    const char* charmap;
    const char* converter;  // what the code page stands for
    bool keepsAscii;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"NEXTSTEP", "ISO-8859-1", true, u"a\u00E9\u20AC", "a\xE9?"},        // unknown to iconv
      {"ISO_646.IRV", "ISO-8859-1", true, u"a$\u00FF", "a$\xFF"},          // unknown to iconv
      {"IBM037", "ISO-8859-1", true, u"abc\u00E9", "abc\xE9"},             // EBCDIC
      {"DIN_66003", "DIN_66003", false, u"a\u00C4\u00E9", "a[?"},          // German 7-bit set
      {"SHIFT_JIS", "SHIFT_JIS", false, u"a\u00A5\u65E5", "a\\\x93\xFA"},  // yen at 5C
      {"KOI8-R", "KOI8-R", true, u"a\u0416", "a\xF6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charmap);
    if (!EnsureGeneratedLocale("C", c.charmap)) GTEST_SKIP() << "no " << c.charmap << " locale";
    ScopedThreadLocale locale(("C." + std::string(c.charmap)).c_str());
    ASSERT_TRUE(locale.IsValid());
    EXPECT_EQ(CodePageCodeSet(CP_THREAD_ACP), c.converter);
    EXPECT_EQ(CodePageKeepsAscii(CP_THREAD_ACP), c.keepsAscii);
    const int n = static_cast<int>(c.text.size());
    const int size =
        WideCharToMultiByte(CP_THREAD_ACP, 0, c.text.data(), n, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(size, static_cast<int>(c.bytes.size()));
    std::string out(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(
        WideCharToMultiByte(CP_THREAD_ACP, 0, c.text.data(), n, out.data(), size, nullptr, nullptr),
        size);
    EXPECT_EQ(out, c.bytes);
  }
  // Every byte comes back as the character of the same number.
  ScopedThreadLocale nextstep("C.NEXTSTEP");
  ASSERT_TRUE(nextstep.IsValid());
  std::string all(255, '\0');
  for (int b = 1; b < 256; ++b) all[static_cast<std::size_t>(b - 1)] = static_cast<char>(b);
  std::u16string wide(255, u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, all.data(), 255, wide.data(), 255), 255);
  for (int b = 1; b < 256; ++b) EXPECT_EQ(wide[static_cast<std::size_t>(b - 1)], b);
}

TEST(CodePages, CodePageTheConverterCannotOpenFailsAsAnInvalidParameter) {
  EXPECT_FALSE(CodePageKeepsAscii(54321));
  EXPECT_TRUE(CodePageKeepsAscii(CP_UTF8));
  char out[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(54321, 0, u"abc", 3, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char16_t wide[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(54321, 0, "abc", 3, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

}  // namespace vellum::test
