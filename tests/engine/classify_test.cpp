/*
 * Feeds byte strings to ClassifyDecoded and checks which DecodedKind comes back: UnicodeText,
 * AnsiText or Binary. A global environment sets the process locale before the first test runs, and
 * the 8-bit verdicts depend on it. The parameterised tests take one sentence per language, turn it
 * into UTF-16LE or a legacy code set through iconv, and classify whole and shortened copies. The
 * plain tests pin edge cases, file headers and seeded random bytes.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace vellum::test {

namespace {

// The text test weighs 8-bit text in the code set of the thread's locale; these cases are judged
// where the program most often runs, in a UTF-8 locale.
class Utf8Locale : public testing::Environment {
 public:
  // setlocale returns null when the system lacks the locale. The assertion then fails the run at
  // setup instead of letting the cases be judged in another code set.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};
// The initialiser registers the environment before main starts the tests. GoogleTest owns the
// object from then on, so nothing here deletes it.
testing::Environment* const kUtf8Locale = testing::AddGlobalTestEnvironment(new Utf8Locale);

// The string is just a byte container: its size goes along explicitly, so zero bytes inside it are
// counted and do not end the input.
DecodedKind Classify(const std::string& bytes) {
  return ClassifyDecoded(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::int32_t>(bytes.size()));
}

// An unknown code set and a failed conversion both give an empty string, so callers check for
// emptiness before they classify. Naming the byte order, as in UTF-16LE, keeps iconv from writing
// a signature, which would decide the verdict by itself.
std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four output bytes per input byte is more than these targets need. ASCII, for instance, grows
  // from one byte to two in UTF-16LE, so the single iconv call does not run out of room.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  // iconv moves both pointers and lowers both counters as it goes. Its result is -1 on failure and
  // otherwise a count of inexact conversions, so a nonzero value alone is no error.
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  // The bytes written are the room at the start less the room left. "AB" to UTF-16LE starts with
  // 12 bytes and leaves 8, so 4 are kept.
  out.resize(out.size() - outLeft);
  return out;
}

struct Sentence {
  const char* language;
  std::string utf8;
  const char* legacyCodeSet;  // an 8-bit code set of the language, or null
};

// GoogleTest finds this overload through the namespace of Sentence and prints the language name in
// place of the object's raw bytes.
void PrintTo(const Sentence& s, std::ostream* os) { *os << s.language; }

const std::vector<Sentence>& Sentences() {
  // Some literals are split in mid-word because a hex escape takes in all the hex digits that
  // follow: \x9C directly before "ben" would swallow the b and the e.
  static const std::vector<Sentence> sentences = {
      {"English", "The quick brown fox jumps over the lazy dog. It was a bright cold day in April.",
       "CP1252"},
      {"German",
       "Falsches \xC3\x9C"
       "ben von Xylophonmusik qu\xC3\xA4lt jeden gr\xC3\xB6\xC3\x9F"
       "eren Zwerg. Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\xB6ln!",
       "CP1252"},
      {"Russian",
       "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
       "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 "
       "\xD1\x84\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8"
       "\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA, \xD0\xB4\xD0\xB0 \xD0\xB2\xD1\x8B"
       "\xD0\xBF\xD0\xB5\xD0\xB9 \xD1\x87\xD0\xB0\xD1\x8E.",
       "CP1251"},
      {"Greek",
       "\xCE\x9E\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 \xCF\x84"
       "\xCE\xB7\xCE\xBD \xCF\x88\xCF\x85\xCF\x87\xCE\xBF\xCF\x86\xCE\xB8\xCF\x8C\xCF\x81"
       "\xCE\xB1 \xCE\xB2\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x85\xCE\xB3\xCE\xBC\xCE\xAF\xCE\xB1.",
       "CP1253"},
      {"Chinese",
       "\xE6\x88\x91\xE8\x83\xBD\xE5\x90\x9E\xE4\xB8\x8B\xE7\x8E\xBB\xE7\x92\x83\xE8\x80"
       "\x8C\xE4\xB8\x8D\xE4\xBC\xA4\xE8\xBA\xAB\xE4\xBD\x93\xE3\x80\x82\xE4\xBB\x8A\xE5"
       "\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94\xE5\xBE\x88\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x88\x91"
       "\xE4\xBB\xAC\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE6\x95\xA3\xE6\xAD\xA5\xE5\x90"
       "\xA7\xE3\x80\x82",
       "GBK"},
      {"Japanese",
       "\xE7\xA7\x81\xE3\x81\xAF\xE3\x82\xAC\xE3\x83\xA9\xE3\x82\xB9\xE3\x82\x92\xE9\xA3"
       "\x9F\xE3\x81\xB9\xE3\x82\x89\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE3"
       "\x81\x9D\xE3\x82\x8C\xE3\x81\xAF\xE7\xA7\x81\xE3\x82\x92\xE5\x82\xB7\xE3\x81\xA4"
       "\xE3\x81\x91\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82",
       "SHIFT_JIS"},
      {"Arabic",
       "\xD8\xA3\xD9\x86\xD8\xA7 \xD9\x82\xD8\xA7\xD8\xAF\xD8\xB1 \xD8\xB9\xD9\x84\xD9\x89 "
       "\xD8\xA3\xD9\x83\xD9\x84 \xD8\xA7\xD9\x84\xD8\xB2\xD8\xAC\xD8\xA7\xD8\xAC \xD9\x88 "
       "\xD9\x87\xD8\xB0\xD8\xA7 \xD9\x84\xD8\xA7 \xD9\x8A\xD8\xA4\xD9\x84\xD9\x85\xD9\x86"
       "\xD9\x8A.",
       "CP1256"},
      {"Hindi",
       "\xE0\xA4\xAE\xE0\xA5\x88\xE0\xA4\x82 \xE0\xA4\x95\xE0\xA4\xBE\xE0\xA4\x81\xE0\xA4"
       "\x9A \xE0\xA4\x96\xE0\xA4\xBE \xE0\xA4\xB8\xE0\xA4\x95\xE0\xA4\xA4\xE0\xA4\xBE \xE0"
       "\xA4\xB9\xE0\xA5\x82\xE0\xA4\x81 \xE0\xA4\x94\xE0\xA4\xB0 \xE0\xA4\xAE\xE0\xA5\x81"
       "\xE0\xA4\x9D\xE0\xA5\x87 \xE0\xA4\x89\xE0\xA4\xB8\xE0\xA4\xB8\xE0\xA5\x87 \xE0\xA4"
       "\x95\xE0\xA5\x8B\xE0\xA4\x88 \xE0\xA4\x9A\xE0\xA5\x8B\xE0\xA4\x9F \xE0\xA4\xA8\xE0"
       "\xA4\xB9\xE0\xA5\x80\xE0\xA4\x82 \xE0\xA4\xAA\xE0\xA4\xB9\xE0\xA5\x81\xE0\xA4\x82"
       "\xE0\xA4\x9A\xE0\xA4\xA4\xE0\xA5\x80\xE0\xA5\xA4",
       nullptr},
      {"Korean",
       "\xEB\x82\x98\xEB\x8A\x94 \xEC\x9C\xA0\xEB\xA6\xAC\xEB\xA5\xBC \xEB\xA8\xB9\xEC\x9D"
       "\x84 \xEC\x88\x98 \xEC\x9E\x88\xEC\x96\xB4\xEC\x9A\x94. \xEA\xB7\xB8\xEB\x9E\x98"
       "\xEB\x8F\x84 \xEC\x95\x84\xED\x94\x84\xEC\xA7\x80 \xEC\x95\x8A\xEC\x95\x84\xEC\x9A"
       "\x94.",
       "EUC-KR"},
  };
  return sentences;
}

// The sentence and its first half (whole characters), at even and odd byte lengths.
std::vector<std::string> Variants(const std::string& bytes) {
  // The cuts count bytes: 5 bytes give lengths 5, 4, 2 and 3. In multi-byte text a cut can fall
  // inside a character, and the verdict has to hold with that broken tail.
  return {bytes, bytes.substr(0, bytes.size() - 1), bytes.substr(0, bytes.size() / 2),
          bytes.substr(0, bytes.size() / 2 + 1)};
}

class ClassifySentence : public testing::TestWithParam<Sentence> {};

TEST_P(ClassifySentence, Utf16LittleEndianIsUnicodeText) {
  const std::string utf16 = Convert(GetParam().utf8, "UTF-16LE");
  // An empty string classifies as AnsiText, so without this check a failed conversion would look
  // like a wrong verdict.
  ASSERT_FALSE(utf16.empty());
  // In the second check, dividing by 4 before doubling keeps the length even: 10 bytes give 4,
  // which is two whole units.
  EXPECT_EQ(Classify(utf16), DecodedKind::UnicodeText);
  // The first half, cut at a whole unit.
  EXPECT_EQ(Classify(utf16.substr(0, utf16.size() / 4 * 2)), DecodedKind::UnicodeText);
}

TEST_P(ClassifySentence, Utf8IsAnsiText) {
  for (const std::string& v : Variants(GetParam().utf8)) {
    EXPECT_EQ(Classify(v), DecodedKind::AnsiText) << v.size() << " bytes";
  }
}

// These bytes are often no valid text in the UTF-8 locale: the German u umlaut in CP1252 is the
// single byte FC, which UTF-8 does not use. The verdict must be AnsiText all the same.
TEST_P(ClassifySentence, EightBitCodePageIsAnsiText) {
  if (GetParam().legacyCodeSet == nullptr) GTEST_SKIP() << "no 8-bit code page for the script";
  const std::string legacy = Convert(GetParam().utf8, GetParam().legacyCodeSet);
  ASSERT_FALSE(legacy.empty());
  for (const std::string& v : Variants(legacy)) {
    EXPECT_EQ(Classify(v), DecodedKind::AnsiText) << v.size() << " bytes";
  }
}

// The language becomes the last part of the test name, so each one must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Languages, ClassifySentence, testing::ValuesIn(Sentences()),
                         [](const testing::TestParamInfo<Sentence>& info) {
                           return std::string(info.param.language);
                         });

TEST(ClassifyDecoded, VerdictTable) {
  struct Case {
    const char* what;
    std::string bytes;
    DecodedKind expected;
  };
  // Entries with zero bytes give their length, since a string built from a bare literal stops at
  // the first zero. The table shows that a leading FF FE decides for UnicodeText even before
  // binary data, and that zero bytes lead to UnicodeText only together with text in 16-bit units.
  const std::vector<Case> cases = {
      {"no result: 8-bit text", "Bush hid the facts", DecodedKind::AnsiText},
      {"no result: empty", "", DecodedKind::AnsiText},
      {"no result: 8-bit quotes and dashes", "\x93Hello\x94\x97world\x85", DecodedKind::AnsiText},
      {"signature alone", "\xFF\xFE", DecodedKind::UnicodeText},
      {"signature before binary", std::string("\xFF\xFE\x00\x01\x02\x03\x00\x00", 8),
       DecodedKind::UnicodeText},
      {"zero bytes and ASCII16", std::string("A\0B\0", 4), DecodedKind::UnicodeText},
      {"zero bytes alone", std::string("\0\0\0\0", 4), DecodedKind::Binary},
      {"8-bit text and a terminator", std::string("Hello\0", 6), DecodedKind::Binary},
      {"one zero byte", std::string(1, '\0'), DecodedKind::Binary},
      {"one byte", "A", DecodedKind::AnsiText},
  };
  for (const Case& c : cases) EXPECT_EQ(Classify(c.bytes), c.expected) << c.what;
}

TEST(ClassifyDecoded, JudgesTheDecodedCountNotTheBuffer) {
  // With a count of 3 the zeros lie outside the input and the letters are plain text. With 8 the
  // same buffer holds five zeros and turns Binary.
  const std::uint8_t buffer[8] = {'A', 'B', 'C', 0, 0, 0, 0, 0};
  EXPECT_EQ(ClassifyDecoded(buffer, 3), DecodedKind::AnsiText);
  EXPECT_EQ(ClassifyDecoded(buffer, 8), DecodedKind::Binary);
}

// The bytes of a literal, zero bytes included, without the terminator.
template <std::size_t N>
std::string Literal(const char (&s)[N]) {
  // N includes the terminator the compiler adds: "A\0" has N = 3 and gives two bytes, the letter
  // and the written zero.
  return std::string(s, N - 1);
}

TEST(ClassifyDecoded, FileHeadersAreBinary) {
  // The ELF literal is split after \x7F because E and F are hex digits and would be read as part
  // of the escape.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"PNG", Literal("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0\0\0\0\xC8\x08\x06\0\0\0\x9A"
                      "\x9C\x18\0\0\0\x04gAMA\0\0\xB1\x8F\x0B\xFC\x61\x05\0\0\0\x09pHYs")},
      {"ZIP", Literal("PK\x03\x04\x14\0\0\0\x08\0\x9C\x6B\x8F\x58\x1D\x2A\x3B\x11\x52\x01\0"
                      "\0\xA0\x02\0\0\x08\0\x1C\0readme.txtUT\x09\0\x03\x12\x34\x56\x65")},
      {"ELF", Literal("\x7F"
                      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0\x40"
                      "\x10\0\0\0\0\0\0\x40\0\0\0\0\0\0\0\xE8\x3A\0\0\0\0\0\0\0\0\0\0\x40\0"
                      "\x38\0\x0D\0\x40\0\x1F\0\x1E\0")},
  };
  for (const auto& [name, header] : files) EXPECT_EQ(Classify(header), DecodedKind::Binary) << name;
}

TEST(ClassifyDecoded, RandomBytesAreNeverUnicodeText) {
  // The generator's output is fixed by the C++ standard, so the seed and size in a failure message
  // are enough to repeat it. Other seeds may draw a string that starts with FF FE, which counts as
  // UnicodeText.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    for (std::size_t n : {64u, 256u, 1024u, 4096u}) {
      std::string bytes(n, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      // A random string of 64 bytes holds a zero only about 22% of the time, so one is planted to
      // make Binary the required verdict.
      bytes[n / 2] = '\0';  // at least one zero byte
      ASSERT_EQ(Classify(bytes), DecodedKind::Binary) << "seed " << seed << ", " << n << " bytes";
      // Without zeros the bytes may pass as 8-bit text or as Binary, so this half rules out
      // UnicodeText and nothing more.
      for (char& c : bytes) {
        if (c == '\0') c = '\x01';
      }
      ASSERT_NE(Classify(bytes), DecodedKind::UnicodeText) << "seed " << seed << ", " << n;
    }
  }
}

}  // namespace

}  // namespace vellum::test
