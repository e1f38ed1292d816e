// The UTF-16 text test on real text: translated messages, names of languages, countries, days and
// months, and dictionary words in every language the machine has (text_corpus.py gathers them).
// Each string is judged as the program's From Base64 would judge it, with the program's request:
//   - as UTF-16LE, in a UTF-8 locale and in a locale of each legacy code set: it must be Unicode;
//   - as UTF-8 in a UTF-8 locale: it must not be Unicode;
//   - in a legacy code set, in a locale of that code set, for the languages written in it: it
//     must not be Unicode;
//   - file heads found on the machine (ELF, PNG, gzip, ZIP, PDF, JPEG) and random bytes: never
//     Unicode, and a dump whenever they hold a zero byte.
// The test prints the figures per script, per code set and per length band, and beside them what
// ICU's charset detector makes of the same bytes (VELLUM_CORPUS_EXAMPLES=1 adds a few misjudged
// strings to each line).
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/textunicode.h"
#include "tests/support/encodings.h"
#include "tests/support/locale.h"

namespace vellum::test {

namespace {

// Ansi is what Judge gives when the call returns FALSE, whatever flags come back. Binary needs
// TRUE with no bit of the Unicode mask left, which leaves the zero-byte test as the one that
// passed; the printed figures call it "dump".
enum class Verdict { Unicode, Ansi, Binary };

// The program's request and its reading of the answer.
Verdict Judge(const std::string& bytes) {
  // The flags go in as the tests to run and come back as the tests that passed.
  // IS_TEXT_UNICODE_NULL_BYTES lies outside IS_TEXT_UNICODE_UNICODE_MASK, and that is what lets
  // the last line tell text from binary data.
  INT flags = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;
  const BOOL yes = IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), &flags);
  if (!yes) return Verdict::Ansi;
  return (flags & IS_TEXT_UNICODE_UNICODE_MASK) != 0 ? Verdict::Unicode : Verdict::Binary;
}

// One text of the corpus in both encodings, filled in by LoadCorpus. `chars` counts code points,
// not UTF-16 units or bytes, and `band` is derived from it, so the two must change together.
struct Entry {
  std::string source, language, utf8;
  std::u16string utf16;
  std::size_t chars = 0;
  std::string script;
  std::string band;
};

// Undoes the escapes of the corpus file, where tabs separate fields and line ends separate
// entries, so neither can stand raw in a text. Backslash and t give a tab; a character without a
// meaning of its own stands for itself, so two backslashes give one. A lone backslash at the very
// end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    // Stepping over the escaped character here keeps the second backslash of a pair from starting
    // another escape.
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

// The upper bounds are inclusive: 5 characters give "3-5" and 6 give "6-10". The labels serve as
// keys of the tallies, and the first one is also compared as text by the tests.
std::string Band(std::size_t chars) {
  if (chars <= 2) return "1-2";
  if (chars <= 5) return "3-5";
  if (chars <= 10) return "6-10";
  if (chars <= 20) return "11-20";
  if (chars <= 50) return "21-50";
  return "51+";
}

// The script most of the string's letters are written in; Han with kana counts as Japanese.
std::string MainScript(const std::u16string& s) {
  // Counts code points per script. On a tie max_element keeps the first of the equals, which in
  // this map is the script with the lower ICU code.
  std::map<UScriptCode, int> counts;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    // U16_NEXT reads a whole surrogate pair where there is one and moves i past it, which is why
    // the loop header has no increment.
    U16_NEXT(s.data(), i, s.size(), c);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    // ICU numbers Common 0 and Inherited 1, so this passes over punctuation, digits, spaces and
    // combining marks, and negative error codes too. A string of nothing else ends up as "Common".
    if (script > USCRIPT_INHERITED) ++counts[script];
  }
  if (counts.empty()) return "Common";
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  // Kana anywhere turns a Han majority into Japanese: three Han characters and one hiragana give
  // "Japanese". The leading script must still be Han or kana, so a mostly Latin string with one
  // kana stays Latin, and a string of Han alone stays Han.
  if (counts.count(USCRIPT_HIRAGANA) + counts.count(USCRIPT_KATAKANA) != 0 &&
      (top->first == USCRIPT_HAN || top->first == USCRIPT_HIRAGANA ||
       top->first == USCRIPT_KATAKANA)) {
    return "Japanese";
  }
  return uscript_getName(top->first);
}

// Runs the Python script, which writes one entry per line as source, tab, language, tab, escaped
// text, and then parses its output. A failing script gives an empty corpus, and the fixture turns
// that into skipped tests.
std::vector<Entry> LoadCorpus() {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vellum-corpus-" + std::to_string(getpid())))
          .string();
  // VELLUM_CORPUS_SCRIPT has to be a string literal, because it is joined to its neighbours at
  // compile time.
  const std::string command = "python3 " VELLUM_CORPUS_SCRIPT " " + path;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path);
  std::vector<Entry> corpus;
  std::string line;
  while (std::getline(in, line)) {
    // Just the first two tabs separate fields. With no tab at all, a + 1 wraps round to 0 and the
    // second search fails as well, so the next line drops the entry.
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Entry e;
    e.source = line.substr(0, a);
    e.language = line.substr(a + 1, b - a - 1);
    e.utf8 = Unescape(line.substr(b + 1));
    UErrorCode status = U_ZERO_ERROR;
    // The first call has no buffer and only measures the length. It reports a buffer overflow
    // while doing so, and ICU functions do nothing when handed a failed status, so the status must
    // be reset before the second call writes the text.
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, e.utf8.data(), static_cast<int32_t>(e.utf8.size()), &status);
    e.utf16.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    u_strFromUTF8(e.utf16.data(), length, &length, e.utf8.data(),
                  static_cast<int32_t>(e.utf8.size()), &status);
    // Malformed UTF-8 fails the conversion and is dropped, as is a text that holds U+0000. Filling
    // the buffer exactly gives only a warning about the missing terminator, which U_FAILURE does
    // not count.
    if (U_FAILURE(status) || e.utf16.find(u'\0') != std::u16string::npos) continue;
    // A character outside the BMP counts once here though it takes two units: one emoji is 1
    // character and falls in the band "1-2".
    e.chars = static_cast<std::size_t>(u_countChar32(e.utf16.data(), length));
    e.script = MainScript(e.utf16);
    e.band = Band(e.chars);
    corpus.push_back(std::move(e));
  }
  std::remove(path.c_str());
  return corpus;
}

// The static is built on the first call, so the script runs once per process however many tests
// ask. The vector never changes afterwards, and pointers to its entries stay valid.
const std::vector<Entry>& Corpus() {
  static const std::vector<Entry> corpus = LoadCorpus();
  return corpus;
}

// Exact conversion from UTF-8 into a code set: empty when a character has no form there or does
// not come back as itself.
class Encoder {
 public:
  // iconv converts one way per descriptor, so two are opened, there and back. An unknown code set
  // leaves them at the error value, so IsOpen has to be asked before Encode is used.
  explicit Encoder(const std::string& codeSet)
      : m_to(iconv_open(codeSet.c_str(), "UTF-8")), m_from(iconv_open("UTF-8", codeSet.c_str())) {}
  ~Encoder() {
    iconv_close(m_to);
    iconv_close(m_from);
  }
  bool IsOpen() const { return m_to != Bad() && m_from != Bad(); }
  // The way back catches a character that was replaced by a similar one: the bytes convert without
  // an error but do not return as the same UTF-8. An empty result therefore means "not exactly
  // representable", and callers leave the text out.
  std::string Encode(const std::string& utf8) {
    std::string out = Run(m_to, utf8);
    return !out.empty() && Run(m_from, out) == utf8 ? out : std::string();
  }

 private:
  static iconv_t Bad() { return reinterpret_cast<iconv_t>(-1); }
  static std::string Run(iconv_t cd, const std::string& in) {
    // Puts the descriptor back into its initial state. It is used for thousands of strings, and
    // one that failed midway could otherwise affect how the next is converted.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for four bytes per input byte and eight more for closing sequences: 3 bytes of input
    // get 20. If that were too little, iconv would fail and the text would count as not
    // representable.
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // The second call, without input, flushes what the converter still holds, such as a character
    // kept back in case a combining mark follows or the sequence that returns to the initial
    // state. Without it the end of some texts could be lost.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      return {};
    }
    // dstLeft is what remained unused at the end of the buffer, so this cuts the result to the
    // bytes written.
    out.resize(out.size() - dstLeft);
    return out;
  }
  iconv_t m_to, m_from;
};

struct LegacyLocale {
  const char* charmap;    // localedef's name, which is also the converter's
  const char* languages;  // the languages written in it, by the start of their locale name
};

// Each row adds a locale to the tests that go through AllLocales and a code set to the test of
// legacy text. A language may stand in several rows; its texts are then encoded and judged once
// for each. A code set that cannot be converted or made into a locale is reported as a failure,
// not passed over.
const LegacyLocale kLegacy[] = {
    {"KOI8-R", "ru"},
    {"CP1251", "ru uk bg be sr mk"},
    {"ISO-8859-7", "el"},
    {"EUC-JP", "ja"},
    {"SHIFT_JIS", "ja"},
    {"EUC-KR", "ko"},
    {"GBK", "zh_CN zh_SG zh_Hans"},
    {"GB18030", "zh_CN zh_SG zh_Hans"},
    {"BIG5", "zh_TW zh_HK zh_Hant"},
    {"TIS-620", "th"},
    {"CP1252",
     "en de fr es it pt nl sv da nb nn no fi is ca gl eu ga af id ms sw oc br fo lb "
     "rm wa fy ast an sq et"},
    {"CP1256", "ar fa ur"},
    // Code sets of the C library that ICU's converter does not know, or knows under another
    // name, and the other legacy sets of the languages the corpus holds.
    {"ARMSCII-8", "hy"},
    {"GEORGIAN-PS", "ka"},
    {"GEORGIAN-ACADEMY", "ka"},
    {"ISO-8859-16", "ro sq hu pl sl hr"},
    {"JOHAB", "ko"},
    {"CP949", "ko"},
    {"KOI8-T", "tg"},
    {"PT154", "kk"},
    {"RK1048", "kk"},
    {"TCVN5712-1", "vi"},
    {"VISCII", "vi"},
    {"CP1258", "vi"},
    {"KOI8-U", "uk"},
    {"CP1125", "uk"},
    {"IBM866", "ru be"},
    {"ISO-8859-5", "ru bg mk sr be"},
    {"MAC-CYRILLIC", "ru bg"},
    {"ISO-8859-2", "pl cs sk hu sl hr bs"},
    {"CP1250", "pl cs sk hu sl hr bs ro"},
    {"ISO-8859-3", "mt eo"},
    {"ISO-8859-4", "lt lv et"},
    {"ISO-8859-13", "lt lv"},
    {"CP1257", "lt lv et"},
    {"ISO-8859-9", "tr"},
    {"CP1254", "tr"},
    {"ISO-8859-14", "cy gd"},
    {"ISO-8859-15", "fr fi et de"},
    {"ISO-8859-8", "he"},
    {"CP1255", "he yi"},
    {"ISO-8859-6", "ar"},
    {"CP1253", "el"},
    {"ISO-8859-11", "th"},
    {"EUC-TW", "zh_TW zh_Hant"},
    {"BIG5-HKSCS", "zh_TW zh_HK zh_Hant"},
    {"GB2312", "zh_CN zh_SG zh_Hans"},
    {"EUC-JISX0213", "ja"},
    {"SHIFT_JISX0213", "ja"},
};

// The locales the judgements are made in: C.UTF-8 and one of each legacy code set, as (code set,
// locale name); made once.
const std::vector<std::pair<std::string, std::string>>& AllLocales() {
  // The lambda runs on the first call only, so the failures it adds belong to whichever test asks
  // first. ADD_FAILURE does not stop it: a locale that cannot be made is left out of the list and
  // the rest are still used.
  static const std::vector<std::pair<std::string, std::string>> locales = [] {
    std::vector<std::pair<std::string, std::string>> v = {{"UTF-8", "C.UTF-8"}};
    for (const LegacyLocale& l : kLegacy) {
      if (EnsureGeneratedLocale("POSIX", l.charmap)) {
        v.push_back({l.charmap, std::string("POSIX.") + l.charmap});
      } else {
        ADD_FAILURE() << "cannot make a locale of " << l.charmap;
      }
    }
    return v;
  }();
  return locales;
}

// A listed name must match the start of the language and end where a part of the locale name ends.
// "fi" matches "fi", "fi_FI" and "fi@x" but not "fil", whose next character is a letter. "zh_CN"
// does not match a bare "zh", which is too short.
bool WrittenIn(const std::string& language, const LegacyLocale& l) {
  std::istringstream names(l.languages);
  std::string name;
  while (names >> name) {
    if (language.compare(0, name.size(), name) == 0 &&
        (language.size() == name.size() || language[name.size()] == '_' ||
         language[name.size()] == '@')) {
      return true;
    }
  }
  return false;
}

// Where char is signed, bytes from 0x80 up are negative and would never compare as at least 0x80,
// hence the cast.
bool HasNonAscii(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Counts of wrong verdicts out of a total, kept per key.
struct Tally {
  struct Cell {
    std::size_t total = 0, wrong = 0;
    std::vector<std::string> examples;  // of the wrong ones
  };
  std::map<std::string, Cell> cells;
  // The cell comes into being with its first count, so a key that never occurs is neither printed
  // nor checked. Examples are kept for wrong verdicts only and stop at eight, which bounds the
  // memory used over many locales.
  void Add(const std::string& key, bool wrong, const std::string& example = {}) {
    Cell& c = cells[key];
    ++c.total;
    c.wrong += wrong ? 1 : 0;
    if (wrong && !example.empty() && c.examples.size() < 8) c.examples.push_back(example);
  }
  // Adds up the cells whose key `keep` accepts, or all of them when it is null. The examples are
  // not carried over.
  Cell Sum(bool (*keep)(const std::string&) = nullptr) const {
    Cell sum;
    for (const auto& [key, c] : cells) {
      if (keep != nullptr && !keep(key)) continue;
      sum.total += c.total;
      sum.wrong += c.wrong;
    }
    return sum;
  }
};

// An empty cell counts as 0 percent instead of dividing by zero. The leading 100.0 makes the
// arithmetic floating point: 3 wrong of 1500 give 0.2.
double Percent(const Tally::Cell& c) { return c.total == 0 ? 0.0 : 100.0 * c.wrong / c.total; }

// Writes one line per key, in the map's order: wrong, total, percentage. It checks nothing; the
// tests call it before they apply their limits, so the figures are there when a limit fails.
void Print(const std::string& title, const Tally& tally) {
  std::cout << title << "\n";
  for (const auto& [key, c] : tally.cells) {
    std::cout << "  " << std::left << std::setw(28) << key << std::right << std::setw(8) << c.wrong
              << " / " << std::setw(7) << c.total << "  " << std::fixed << std::setprecision(2)
              << std::setw(6) << Percent(c) << " %\n";
    // VELLUM_CORPUS_EXAMPLES=1 shows a few of the misjudged strings.
    if (std::getenv("VELLUM_CORPUS_EXAMPLES") != nullptr) {
      for (const std::string& e : c.examples) std::cout << "      " << e << "\n";
    }
  }
}

// ICU's charset detector's first guess for the bytes.
class Detector {
 public:
  Detector() {
    UErrorCode status = U_ZERO_ERROR;
    m_d = ucsdet_open(&status);
  }
  ~Detector() { ucsdet_close(m_d); }
  // Gives an empty string when ICU fails or finds no match, and callers count that as not UTF-16.
  // The detector refers to the caller's bytes without copying them and owns the match and its
  // name, so the name is copied into a string before the function returns.
  std::string Guess(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ucsdet_setText(m_d, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(m_d, &status);
    if (U_FAILURE(status) || match == nullptr) return "";
    const char* name = ucsdet_getName(match, &status);
    return U_SUCCESS(status) && name != nullptr ? name : "";
  }

 private:
  UCharsetDetector* m_d = nullptr;
};

// Asks for a prefix, so both byte orders, "UTF-16LE" and "UTF-16BE", count. An empty guess does
// not.
bool IsUtf16Name(const std::string& name) { return name.rfind("UTF-16", 0) == 0; }

bool ThreeOrMore(const std::string& key) { return key.find("1-2") == std::string::npos; }

class TextCorpus : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. A machine without Python or without
  // translations therefore reports these tests as skipped and not as failed.
  void SetUp() override {
    if (Corpus().size() < 1000) GTEST_SKIP() << "no corpus: text_corpus.py found too little text";
  }
};

// Judges every entry as UTF-16LE in every locale. The breakdown by script, length and source is
// kept for the UTF-8 locale alone, while the limit at the end applies to each locale by itself, so
// a bad one cannot hide in the average.
TEST_F(TextCorpus, Utf16IsUnicodeInEveryLocale) {
  const auto& locales = AllLocales();
  Tally byLocale, byScript, byBand, bySource;
  for (const auto& [codeSet, name] : locales) {
    // Judge takes no locale argument, so this object must live for as long as texts are judged in
    // its locale. It is made anew in each round of the loop.
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const Entry& e : Corpus()) {
      const bool missed = Judge(Utf16LeBytes(e.utf16)) != Verdict::Unicode;
      // Strings of one or two characters get a key of their own, so that their errors do not blur
      // the figure of their script or source.
      const std::string band = e.band == "1-2" ? " 1-2" : "";
      byLocale.Add(codeSet + (e.chars <= 2 ? " 1-2" : " 3+"), missed, e.language + ": " + e.utf8);
      if (codeSet == "UTF-8") {
        byScript.Add(e.script + band, missed, e.language + ": " + e.utf8);
        byBand.Add(e.band, missed);
        bySource.Add(e.source + band, missed);
      }
    }
  }
  Detector detector;
  // The detector's figures are for comparison and no expectation rests on them. They are gathered
  // once, outside the loop over the locales.
  Tally icu;
  for (const Entry& e : Corpus()) {
    icu.Add(e.chars <= 2 ? "1-2" : "3+", !IsUtf16Name(detector.Guess(Utf16LeBytes(e.utf16))));
  }
  Print("UTF-16LE judged not Unicode, by locale (strings of 1-2 and of 3+ characters):", byLocale);
  Print("For comparison, ICU's charset detector: UTF-16LE not detected as UTF-16:", icu);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by script:", byScript);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by length in characters:", byBand);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by source:", bySource);
  for (const auto& [key, c] : byLocale.cells) {
    if (ThreeOrMore(key)) {
      // At most 2 strings in 1000 may be missed per locale. The cells of one and two characters
      // are printed but have no limit.
      EXPECT_LE(Percent(c), 0.2) << key;
    }
  }
}

TEST_F(TextCorpus, Utf8IsNeverUnicodeInAUtf8Locale) {
  ScopedThreadLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.IsValid());
  Tally byScript, byBand, icu;
  Detector detector;
  std::size_t shown = 0;
  for (const Entry& e : Corpus()) {
    // Only the verdict Unicode is wrong here; Ansi and Binary both pass.
    const bool wrong = Judge(e.utf8) == Verdict::Unicode;
    icu.Add(e.chars <= 2 ? "1-2" : "3+", IsUtf16Name(detector.Guess(e.utf8)));
    byScript.Add(e.script + (e.chars <= 2 ? " 1-2" : ""), wrong);
    byBand.Add(e.band, wrong);
    // Each of the first ten wrong strings of three or more characters fails the test and is named.
    // `shown` grows only when both conditions before it hold, so short strings do not use up the
    // ten.
    if (wrong && e.chars >= 3 && shown++ < 10) {
      ADD_FAILURE() << "UTF-8 judged Unicode: " << e.utf8;
    }
  }
  Print("UTF-8 judged Unicode in a UTF-8 locale, by script:", byScript);
  Print("UTF-8 judged Unicode in a UTF-8 locale, by length in characters:", byBand);
  Print("For comparison, ICU's charset detector: UTF-8 detected as UTF-16:", icu);
  EXPECT_EQ(byBand.Sum(ThreeOrMore).wrong, 0u);
}

// For each code set this encodes the texts of its languages once and judges the same bytes twice,
// first in a locale of that code set and then in a UTF-8 one. The limit applies to the first
// judgement; the second is only reported.
TEST_F(TextCorpus, LegacyTextIsNotUnicodeInItsOwnLocale) {
  Tally byCodeSet, byBand, inUtf8, icu;
  std::map<std::string, std::size_t> utf8Verdicts;
  Detector detector;
  for (const LegacyLocale& l : kLegacy) {
    Encoder encoder(l.charmap);
    ASSERT_TRUE(encoder.IsOpen()) << l.charmap;
    // The pointers refer to entries of Corpus(), which is never changed once built, so they stay
    // valid while the bytes beside them are owned here.
    std::vector<std::pair<const Entry*, std::string>> texts;
    for (const Entry& e : Corpus()) {
      // Pure ASCII would tell nothing about the code set; AsciiTextIsNeverUnicode judges such
      // strings in every locale.
      if (!WrittenIn(e.language, l) || !HasNonAscii(e.utf8)) continue;
      std::string bytes = encoder.Encode(e.utf8);
      if (!bytes.empty()) texts.push_back({&e, std::move(bytes)});
    }
    ASSERT_TRUE(EnsureGeneratedLocale("POSIX", l.charmap)) << l.charmap;
    {
      // The inner block ends this locale before the UTF-8 one is set up below, so the two never
      // overlap.
      ScopedThreadLocale locale((std::string("POSIX.") + l.charmap).c_str());
      ASSERT_TRUE(locale.IsValid());
      for (const auto& [e, bytes] : texts) {
        const bool wrong = Judge(bytes) == Verdict::Unicode;
        icu.Add(std::string(l.charmap) + (e->chars <= 2 ? " 1-2" : " 3+"),
                IsUtf16Name(detector.Guess(bytes)));
        byCodeSet.Add(std::string(l.charmap) + (e->chars <= 2 ? " 1-2" : " 3+"), wrong,
                      e->language + ": " + e->utf8);
        byBand.Add(e->band, wrong);
      }
    }
    // The same bytes where the locale's code set is UTF-8: neither reading is text.
    ScopedThreadLocale utf8("C.UTF-8");
    for (const auto& [e, bytes] : texts) {
      const Verdict v = Judge(bytes);
      if (e->chars >= 3) {
        // Counts all three verdicts, since in this locale it matters whether such bytes end up as
        // ANSI text or as a dump, not only whether they pass for Unicode.
        ++utf8Verdicts[v == Verdict::Unicode ? "Unicode" : v == Verdict::Ansi ? "ANSI" : "dump"];
      }
      inUtf8.Add(std::string(l.charmap) + (e->chars <= 2 ? " 1-2" : " 3+"), v == Verdict::Unicode,
                 e->language + ": " + e->utf8);
    }
  }
  Print("Legacy text judged Unicode in a locale of its code set:", byCodeSet);
  Print("Legacy text judged Unicode in a locale of its code set, by length in characters:", byBand);
  Print("Legacy text judged Unicode in a UTF-8 locale (neither reading is text):", inUtf8);
  Print("For comparison, ICU's charset detector: legacy text detected as UTF-16:", icu);
  std::cout << "Legacy text of 3+ characters in a UTF-8 locale is shown as:";
  for (const auto& [what, count] : utf8Verdicts) std::cout << " " << what << " " << count;
  std::cout << "\n";
  for (const auto& [key, c] : byCodeSet.cells) {
    if (ThreeOrMore(key)) {
      EXPECT_LE(Percent(c), 0.3) << key;
    }
  }
}

// Heads of files of binary formats that the machine holds, found by their signature.
std::vector<std::pair<std::string, std::string>> BinaryHeads() {
  struct Format {
    const char* name;
    std::string magic;
    std::vector<const char*> places;
  };
  // The ELF signature is written as two literals because a hex escape takes in every hex digit
  // that follows: in one literal, the E would become part of the number after \x.
  const std::vector<Format> formats = {
      {"ELF",
       "\x7F"
       "ELF",
       {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}},
      {"PNG", "\x89PNG", {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc"}},
      {"gzip", "\x1F\x8B", {"/usr/share/doc", "/usr/share/man"}},
      {"ZIP", "PK\x03\x04", {"/usr/share", "/usr/lib"}},
      {"PDF", "%PDF", {"/usr/share/doc"}},
      {"JPEG", "\xFF\xD8\xFF", {"/usr/share"}},
  };
  std::vector<std::pair<std::string, std::string>> heads;
  for (const Format& f : formats) {
    // The limit of 40 files is for a format over all its places together, so a rich first
    // directory can leave nothing to take from the later ones.
    int found = 0;
    for (const char* place : f.places) {
      // With an error code the walk does not throw. A directory that does not exist sets it and
      // the loop never starts; an error on the way ends the walk of that place and the next one is
      // tried.
      std::error_code ec;
      auto it = std::filesystem::recursive_directory_iterator(
          place, std::filesystem::directory_options::skip_permission_denied, ec);
      for (; !ec && it != std::filesystem::recursive_directory_iterator() && found < 40;
           it.increment(ec)) {
        // Files of at least 4096 bytes fill the 1024-byte head completely, so no padding zeros get
        // into the samples.
        if (!it->is_regular_file(ec) || it->file_size(ec) < 4096) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string head(1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (head.compare(0, f.magic.size(), f.magic) != 0) continue;
        ++found;
        // One file gives four samples, the prefixes of these lengths, so a format adds at most 40
        // times 4, or 160.
        for (std::size_t n : {16u, 64u, 256u, 1024u}) {
          heads.push_back({f.name, head.substr(0, n)});
        }
      }
    }
  }
  // The seed is fixed and the standard prescribes the sequence of mt19937, so the random samples
  // are the same in every run. There are 50 for each of the four lengths.
  std::mt19937 rng(7);
  for (std::size_t n : {64u, 256u, 1024u, 65536u}) {
    for (int i = 0; i < 50; ++i) {
      std::string bytes(n, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      heads.push_back({"random", bytes});
    }
  }
  return heads;
}

TEST_F(TextCorpus, BinaryHeadsAreNeverUnicode) {
  const auto heads = BinaryHeads();
  std::map<std::string, std::map<std::string, int>> seen;
  for (const char* name : {"C.UTF-8", "POSIX.GBK", "POSIX.KOI8-R", "POSIX.SHIFT_JIS"}) {
    const std::string n = name;
    // substr(6) takes off "POSIX." and leaves the code set. Unlike in AllLocales, a locale that
    // cannot be made is passed over here without a failure.
    if (n != "C.UTF-8" && !EnsureGeneratedLocale("POSIX", n.substr(6))) continue;
    ScopedThreadLocale locale(name);
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const auto& [format, bytes] : heads) {
      const Verdict v = Judge(bytes);
      ++seen[format][v == Verdict::Unicode ? "Unicode" : v == Verdict::Ansi ? "ANSI" : "dump"];
      EXPECT_NE(v, Verdict::Unicode)
          << format << " head of " << bytes.size() << " bytes in " << name;
      // With a zero byte among them the bytes must come back as Binary, which is stricter than not
      // being Unicode. Without one, Ansi is accepted too.
      if (bytes.find('\0') != std::string::npos) {
        EXPECT_EQ(v, Verdict::Binary) << format;
      }
    }
  }
  std::cout << "Binary heads (each judged in four locales):\n";
  for (const auto& [format, verdicts] : seen) {
    std::cout << "  " << format << ":";
    for (const auto& [what, count] : verdicts) std::cout << " " << what << " " << count;
    std::cout << "\n";
  }
}

// ---- short binary data ----

std::string LengthBand(std::size_t n) { return n <= 8 ? "1-8" : n <= 16 ? "9-16" : "17-64"; }

// Binary files of many kinds found on the machine: a file is taken when its first kilobyte holds a
// zero byte or starts with the signature of a compressed format; its kind is named by its
// signature where the table knows it, by its name's ending otherwise. Each kind gives at most
// `perKind` files with different heads.
std::vector<std::pair<std::string, std::string>> BinaryFiles(std::size_t perKind) {
  struct Signature {
    const char* name;
    std::string magic;
  };
  // Signatures that hold a zero byte are given with their length. A plain literal would end at its
  // first zero, and the TrueType one would be empty and so match every file. The order matters,
  // since the search below takes the first signature that fits.
  const std::vector<Signature> signatures = {
      {"ELF",
       "\x7F"
       "ELF"},
      {"PNG", "\x89PNG"},
      {"gzip", "\x1F\x8B"},
      {"ZIP", "PK\x03\x04"},
      {"JPEG", "\xFF\xD8\xFF"},
      {"GIF", "GIF8"},
      {"xz",
       "\xFD"
       "7zXZ"},
      {"bzip2", "BZh"},
      {"zstd", "\x28\xB5\x2F\xFD"},
      {"mo", "\xDE\x12\x04\x95"},
      {"mo", "\x95\x04\x12\xDE"},
      {"TrueType", std::string("\x00\x01\x00\x00", 4)},
      {"OpenType", "OTTO"},
      {"ar", "!<arch>"},
      {"Java class", "\xCA\xFE\xBA\xBE"},
      {"TZif", "TZif"},
      {"terminfo", std::string("\x1A\x01", 2)},
      {"terminfo", std::string("\x1E\x02", 2)},
      {"ICO", std::string("\x00\x00\x01\x00", 4)},
      {"RIFF", "RIFF"},
      {"Ogg", "OggS"},
      {"Qt catalog", "\x3C\xB8\x64\x18"},
      {"SQLite", "SQLite format 3"},
      {"pcf", std::string("\x01"
                          "fcp",
                          4)},
      {"gconv cache", std::string("\x20\x16\x02\x00", 4)},
      {"magic", std::string("\x1C\x04\x1E\xF1", 4)},
      {"locale", std::string("\x17\x11\x02\x20", 4)},
  };
  std::map<std::string, std::vector<std::string>> byKind;
  // Holds the first 64 bytes of every file taken, across all kinds, so copies of one file or files
  // with the same header give one sample.
  std::set<std::string> seen;
  // Counts every directory entry met, taken or not, over all the places together. It bounds the
  // time spent on a machine with many files; once it is reached, the remaining places are not
  // walked.
  std::size_t visited = 0;
  for (const char* place :
       {"/usr/lib", "/usr/share", "/usr/bin", "/etc", "/var/lib", "/var/cache"}) {
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(
        place, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator() && visited < 200000;
         it.increment(ec)) {
      ++visited;
      // Links are left out because is_regular_file follows them, and a file would be met again
      // under each of its names.
      if (it->is_symlink(ec) || !it->is_regular_file(ec) || it->file_size(ec) < 64) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::string head(1024, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      // A file may be shorter than the buffer. Without this cut, the zeros left behind the bytes
      // read would make a short text file look binary.
      head.resize(static_cast<std::size_t>(in.gcount()));
      if (head.size() < 64) continue;
      // UTF-16 text files, which start with a byte-order mark, are text.
      if (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0) continue;
      // Nor are those without one whose every other byte is zero (UTF-16 HTML, for one).
      std::size_t zeroEven = 0, zeroOdd = 0;
      // Counts the zeros at even and at odd places among the first 64 bytes, 32 places each. ASCII
      // in UTF-16LE has its zeros at all the odd places and in UTF-16BE at all the even ones, and
      // a count of 32 drops the file.
      for (std::size_t i = 0; i < 64; ++i) (i % 2 == 0 ? zeroEven : zeroOdd) += head[i] == '\0';
      if (zeroEven == 32 || zeroOdd == 32) continue;
      std::string kind;
      for (const Signature& s : signatures) {
        if (head.compare(0, s.magic.size(), s.magic) == 0) {
          kind = s.name;
          break;
        }
      }
      // No known signature, so a zero byte in the head is required. Files without one, such as
      // scripts and plain text, are passed over.
      if (kind.empty()) {
        if (head.find('\0') == std::string::npos) continue;
        kind = it->path().extension().string();
        if (kind.empty()) kind = "(no ending)";
      }
      std::vector<std::string>& files = byKind[kind];
      // The size is tested first, so a file refused because its kind is full does not enter its
      // head into `seen`.
      if (files.size() >= perKind || !seen.insert(head.substr(0, 64)).second) continue;
      files.push_back(head.substr(0, 64));
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [kind, heads] : byKind) {
    if (heads.size() < 3) continue;  // too few to be a kind of its own
    for (const std::string& h : heads) out.push_back({kind, h});
  }
  return out;
}

TEST_F(TextCorpus, ShortBinaryIsNotUnicode) {
  struct Sample {
    std::string source;
    std::string bytes;
  };
  std::vector<Sample> samples;
  const auto files = BinaryFiles(20);
  std::set<std::string> kinds;
  for (const auto& [kind, head] : files) {
    kinds.insert(kind);
    // Every prefix from 1 to 64 bytes is a sample of its own, so each file counts 64 times and all
    // lengths are equally represented.
    for (std::size_t n = 1; n <= 64; ++n) samples.push_back({"file heads", head.substr(0, n)});
  }
  std::mt19937 rng(23);
  for (std::size_t n = 1; n <= 64; ++n) {
    for (int i = 0; i < 200; ++i) {
      std::string random(n, '\0'), small(n, '\0');
      for (char& c : random) c = static_cast<char>(rng());
      // Values from 0 to 15 resemble arrays of small numbers: about one byte in 16 is zero and
      // none is a printable character.
      for (char& c : small) c = static_cast<char>(rng() % 16);
      samples.push_back({"random", random});
      samples.push_back({"small values", small});
    }
  }
  std::cout << files.size() << " file heads of " << kinds.size() << " kinds:";
  for (const std::string& k : kinds) std::cout << " " << k;
  std::cout << "\n";
  Tally byBand, byLocale, byLength;
  for (const auto& [codeSet, name] : AllLocales()) {
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const Sample& s : samples) {
      const bool wrong = Judge(s.bytes) == Verdict::Unicode;
      const std::string band = LengthBand(s.bytes.size());
      std::ostringstream hex;
      // The unary plus turns the byte into an int, so that it is printed as a number and not as a
      // character. The width has to be set for each byte because it applies to one output only.
      for (unsigned char c : s.bytes) hex << std::hex << std::setw(2) << std::setfill('0') << +c;
      byBand.Add(s.source + " " + band, wrong, hex.str());
      byLocale.Add(codeSet + " " + band, wrong, hex.str());
      if (codeSet == "UTF-8") {
        std::ostringstream key;
        // Padded to two digits so that the map, which sorts its keys as text, prints the lengths
        // in numerical order: "02" comes before "10", where "2" would come after it.
        key << std::setw(2) << std::setfill('0') << s.bytes.size();
        byLength.Add(key.str() + " bytes", wrong);
      }
    }
  }
  Print("Binary data judged Unicode, by source and length in bytes (every locale):", byBand);
  Print("Binary data judged Unicode, by locale and length in bytes:", byLocale);
  Print("Binary data judged Unicode in a UTF-8 locale, by length:", byLength);
  for (const auto& [key, c] : byLocale.cells) {
    // The limit tightens with the length: 2 percent up to 8 bytes, 0.5 percent up to 16, and not a
    // single wrong verdict from 17 to 64.
    if (key.ends_with(" 1-8")) {
      EXPECT_LE(Percent(c), 2.0) << key;
    } else if (key.ends_with(" 9-16")) {
      EXPECT_LE(Percent(c), 0.5) << key;
    } else {
      EXPECT_EQ(c.wrong, 0u) << key;
    }
  }
}

// ---- symbols and emoji ----

std::u16string FromCodePoints(const std::vector<UChar32>& cps) {
  // Characters beyond U+FFFF become a surrogate pair: U+1F600 gives D83D DE00. The others are one
  // unit each.
  std::u16string s;
  for (UChar32 c : cps) {
    if (c < 0x10000) {
      s += static_cast<char16_t>(c);
    } else {
      s += static_cast<char16_t>(U16_LEAD(c));
      s += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return s;
}

// The assigned symbols of a block, by ICU's properties.
std::vector<UChar32> SymbolsOf(UChar32 first, UChar32 last) {
  // Punctuation, numbers and unassigned code points within the range are left out; of the Latin-1
  // signs, for instance, the guillemets and the fractions go. What remains depends on the Unicode
  // data of the ICU in use.
  std::vector<UChar32> out;
  for (UChar32 c = first; c <= last; ++c) {
    const int8_t t = u_charType(c);
    if (t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL || t == U_OTHER_SYMBOL ||
        t == U_MODIFIER_SYMBOL) {
      out.push_back(c);
    }
  }
  return out;
}

// Strings of symbols of one kind (arrows, mathematics, box drawing, currency signs...), and of
// emoji: single ones, with variation selectors and skin tones, joined by zero-width joiners,
// flags of the countries ICU knows and keycaps. Lengths 1 to 12 characters, some with spaces.
std::vector<std::pair<std::string, std::u16string>> SymbolStrings() {
  struct Block {
    const char* name;
    UChar32 first, last;
  };
  const Block blocks[] = {
      {"arrows", 0x2190, 0x21FF},        {"maths", 0x2200, 0x22FF},
      {"technical", 0x2300, 0x23FF},     {"box drawing", 0x2500, 0x257F},
      {"blocks", 0x2580, 0x259F},        {"shapes", 0x25A0, 0x25FF},
      {"misc symbols", 0x2600, 0x26FF},  {"dingbats", 0x2700, 0x27BF},
      {"letterlike", 0x2100, 0x214F},    {"currency", 0x20A0, 0x20C0},
      {"Latin-1 signs", 0x00A2, 0x00BF},
  };
  std::mt19937 rng(2);
  std::vector<std::pair<std::string, std::u16string>> out;
  for (const Block& b : blocks) {
    std::vector<UChar32> symbols = SymbolsOf(b.first, b.last);
    // The dollar, cent, pound and yen signs lie outside the currency block and are added by hand.
    if (std::string(b.name) == "currency") {
      for (UChar32 c : {0x24, 0xA2, 0xA3, 0xA5}) symbols.push_back(c);
    }
    for (int i = 0; i < 300; ++i) {
      // n counts the symbols. The spaces put between them below come on top, and since none is
      // placed before the first symbol, no string starts with one.
      const std::size_t n = 1 + rng() % 12;
      std::vector<UChar32> cps;
      const bool line = rng() % 4 == 0;  // a run of one character, as a rule or a frame is
      const UChar32 one = symbols[rng() % symbols.size()];
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && !line && rng() % 5 == 0) cps.push_back(' ');
        cps.push_back(line ? one : symbols[rng() % symbols.size()]);
      }
      out.push_back({b.name, FromCodePoints(cps)});
    }
  }
  std::vector<UChar32> emoji, modifierBases;
  // Starting at 0x2000 leaves out the digits and other signs of Latin-1 that have emoji
  // properties. Components, such as skin tones and the letters of flags, are left out too, since
  // they are used only as parts of the sequences built below.
  for (UChar32 c = 0x2000; c < 0x20000; ++c) {
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) &&
        !u_hasBinaryProperty(c, UCHAR_EMOJI_COMPONENT)) {
      emoji.push_back(c);
    }
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER_BASE)) modifierBases.push_back(c);
  }
  std::vector<UChar32> textDefault;  // emoji shown as text unless a variation selector asks
  for (UChar32 c = 0x2000; c < 0x20000; ++c) {
    if (u_hasBinaryProperty(c, UCHAR_EMOJI) && !u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) &&
        !u_hasBinaryProperty(c, UCHAR_EMOJI_COMPONENT)) {
      textDefault.push_back(c);
    }
  }
  std::vector<std::string> countries;
  for (const char* const* c = uloc_getISOCountries(); *c != nullptr; ++c) countries.push_back(*c);
  for (int i = 0; i < 1500; ++i) {
    const std::size_t n = 1 + rng() % 6;
    std::vector<UChar32> cps;
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0 && rng() % 6 == 0) cps.push_back(' ');
      // Two of the six cases are a plain emoji, so it comes up a third of the time and each of the
      // other forms a sixth.
      switch (rng() % 6) {
        case 0:
        case 1:
          cps.push_back(emoji[rng() % emoji.size()]);
          break;
        case 2:  // a text-default emoji asking for emoji presentation
          cps.push_back(textDefault[rng() % textDefault.size()]);
          cps.push_back(0xFE0F);
          break;
        case 3:  // a skin tone
          cps.push_back(modifierBases[rng() % modifierBases.size()]);
          cps.push_back(0x1F3FB + static_cast<UChar32>(rng() % 5));
          break;
        case 4: {  // a flag
          const std::string& cc = countries[rng() % countries.size()];
          // The regional indicators run from U+1F1E6 for A in alphabetical order, and two of them
          // make a flag: "DE" gives U+1F1E9 U+1F1EA. This relies on ICU's country codes being two
          // capital letters.
          cps.push_back(0x1F1E6 + (cc[0] - 'A'));
          cps.push_back(0x1F1E6 + (cc[1] - 'A'));
          break;
        }
        default:  // a family of joined people, or a keycap
          if (rng() % 2 == 0) {
            // Woman, woman and girl with zero-width joiners between them: one picture on the
            // screen, but 5 code points and 8 UTF-16 units.
            cps.insert(cps.end(), {0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467});
          } else {
            cps.insert(cps.end(), {static_cast<UChar32>('0' + rng() % 10), 0xFE0F, 0x20E3});
          }
          break;
      }
    }
    out.push_back({"emoji", FromCodePoints(cps)});
  }
  return out;
}

// Counts code points, not what a reader sees as one character: a flag counts 2, and the joined
// family counts 5 and so falls among the strings of 3 and more.
std::size_t CharCount(const std::u16string& s) {
  return static_cast<std::size_t>(u_countChar32(s.data(), static_cast<int32_t>(s.size())));
}

TEST_F(TextCorpus, SymbolsAndEmojiAreUnicode) {
  const auto strings = SymbolStrings();
  Tally byKind, byLocale;
  for (const auto& [codeSet, name] : AllLocales()) {
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const auto& [kind, s] : strings) {
      const bool missed = Judge(Utf16LeBytes(s)) != Verdict::Unicode;
      const std::string band = CharCount(s) <= 2 ? " 1-2" : " 3+";
      // The limit below applies to all the symbol kinds taken together and to emoji apart; the
      // single kinds are only shown, for the UTF-8 locale.
      const std::string group = std::string(kind) == "emoji" ? "emoji" : "symbols";
      byLocale.Add(codeSet + " " + group + band, missed, PlainUtf8(s));
      if (codeSet == "UTF-8") byKind.Add(kind + band, missed, PlainUtf8(s));
    }
  }
  Print("UTF-16LE of symbols and emoji judged not Unicode in a UTF-8 locale, by kind:", byKind);
  Print("UTF-16LE of symbols and emoji judged not Unicode, by locale:", byLocale);
  for (const auto& [key, c] : byLocale.cells) {
    if (ThreeOrMore(key)) {
      EXPECT_LE(Percent(c), 3.0) << key;
    }
  }
}

// ---- UTF-16 whose bytes are all printable ASCII, and ASCII text ----

bool AllBytesPrintableAscii(const std::u16string& s) {
  // Both bytes of every unit must lie between 0x20 and 0x7E. U+4E2D passes, being the bytes 2D 4E,
  // which read "-N"; U+4E00 does not, because its low byte is zero.
  return std::all_of(s.begin(), s.end(), [](char16_t u) {
    return (u & 0xFF) >= 0x20 && (u & 0xFF) <= 0x7E && (u >> 8) >= 0x20 && (u >> 8) <= 0x7E;
  });
}

// The words (runs of letters and marks) of a string.
std::vector<std::u16string> WordsOf(const std::u16string& s) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    // Marks count as part of the word, so a letter with a combining accent or vowel sign does not
    // split it.
    if (u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) {
      // Copies from where the character started, so both units of a surrogate pair are taken.
      word.append(s, start, i - start);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // A word that reaches the end of the string has no separator after it to store it.
  if (!word.empty()) words.push_back(word);
  return words;
}

// Names of countries and languages in a language, from ICU's locale data.
std::vector<std::u16string> DisplayNames(const char* in) {
  std::vector<std::u16string> out;
  UChar buffer[256];
  for (const char* const* c = uloc_getISOCountries(); *c != nullptr; ++c) {
    UErrorCode status = U_ZERO_ERROR;
    // The function expects a locale name, not a bare country code, so the code is given an
    // undetermined language: "und_DE".
    const int32_t n =
        uloc_getDisplayCountry((std::string("und_") + *c).c_str(), in, buffer, 256, &status);
    // The warning means that ICU has no name in this language and fell back on something else,
    // often the code itself, which would not be a word of the language. A name too long for the
    // buffer is a failure and is dropped too.
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING && n > 0) {
      out.emplace_back(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
    }
  }
  for (const char* const* l = uloc_getISOLanguages(); *l != nullptr; ++l) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uloc_getDisplayLanguage(*l, in, buffer, 256, &status);
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING && n > 0) {
      out.emplace_back(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
    }
  }
  return out;
}

// These are the hard cases, since both readings look like text: the Tifinagh letter U+2D30 lies in
// memory as 30 2D, which is also the ASCII "0-". The words are sets, so one found in several
// sources is judged once per locale.
TEST_F(TextCorpus, WordsWhoseUtf16LooksLikeAsciiAreUnicode) {
  // Tifinagh words, from ICU's names in Standard Moroccan Tamazight and the corpus; CJK words
  // whose every byte is printable ASCII, from ICU's names in Chinese, Japanese and Korean and the
  // corpus.
  std::set<std::u16string> tifinagh, cjk;
  auto scriptOf = [](UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status);
  };
  // Sorts one text into the two sets by script, so it does not matter that some of the languages
  // asked for are also written in Latin letters.
  auto take = [&](const std::u16string& text) {
    for (const std::u16string& w : WordsOf(text)) {
      UChar32 first;
      U16_GET(w.data(), 0, 0, w.size(), first);
      // The first character decides for the whole word. WordsOf gives no empty words, so there
      // always is one.
      if (scriptOf(first) == USCRIPT_TIFINAGH) tifinagh.insert(w);
    }
    // CJK text has no spaces between its words: every run of Han and kana whose bytes are all
    // printable ASCII, of two characters or more.
    std::u16string run;
    // Ends a run: one of a single character is thrown away, and the run is cleared in either case
    // so that the next starts empty.
    auto flush = [&] {
      if (CharCount(run) >= 2) cjk.insert(run);
      run.clear();
    };
    // Goes by units, not code points. A surrogate belongs to none of these scripts and ends the
    // run, so the words hold BMP characters only.
    for (char16_t u : text) {
      const UScriptCode script = scriptOf(u);
      const bool cjkLetter = script == USCRIPT_HAN || script == USCRIPT_HIRAGANA ||
                             script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL;
      if (cjkLetter && AllBytesPrintableAscii(std::u16string(1, u))) {
        run += u;
      } else {
        flush();
      }
    }
    // Stores a run that reaches the end of the text.
    flush();
  };
  for (const char* in : {"zgh", "tzm", "shi", "zh", "zh_Hant", "ja", "ko", "yue"}) {
    for (const std::u16string& name : DisplayNames(in)) take(name);
  }
  for (const Entry& e : Corpus()) take(e.utf16);
  std::cout << tifinagh.size() << " Tifinagh words, " << cjk.size()
            << " CJK words whose bytes are printable ASCII\n";
  // With fewer words a handful of errors would swing the percentages, so the test stops here
  // instead of judging too small a sample.
  ASSERT_GE(tifinagh.size(), 100u);
  ASSERT_GE(cjk.size(), 100u);
  Tally byLocale;
  for (const auto& [codeSet, name] : AllLocales()) {
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const std::u16string& w : tifinagh) {
      byLocale.Add(codeSet + " Tifinagh" + (CharCount(w) <= 2 ? " 1-2" : " 3+"),
                   Judge(Utf16LeBytes(w)) != Verdict::Unicode, PlainUtf8(w));
    }
    for (const std::u16string& w : cjk) {
      // The short key is " 2" and not " 1-2", because flush never keeps a single character.
      byLocale.Add(codeSet + " CJK" + (CharCount(w) <= 2 ? " 2" : " 3+"),
                   Judge(Utf16LeBytes(w)) != Verdict::Unicode, PlainUtf8(w));
    }
  }
  Print("Words whose UTF-16 is printable ASCII, judged not Unicode, by locale:", byLocale);
  for (const auto& [key, c] : byLocale.cells) {
    if (key.find("Tifinagh 3+") != std::string::npos) {
      EXPECT_LE(Percent(c), 10.0) << key;
    } else if (key.find("CJK") != std::string::npos) {
      // Two characters give little to go by, so up to 30 percent of such words may be missed, and
      // 20 percent of the longer ones. Tifinagh words of one or two characters are printed without
      // a limit.
      EXPECT_LE(Percent(c), key.ends_with(" 2") ? 30.0 : 20.0) << key;
    }
  }
}

TEST_F(TextCorpus, AsciiTextIsNeverUnicode) {
  // Every word of the machine's English word list, and the corpus's ASCII strings.
  std::vector<std::pair<std::string, std::string>> texts;
  // If the file is missing, the first getline fails and the list gets nothing from it. The count
  // further down then decides whether the corpus alone gives enough text.
  std::ifstream words("/usr/share/dict/words");
  std::string line;
  while (std::getline(words, line)) {
    if (line.size() >= 3 && !HasNonAscii(line)) texts.push_back({"word list", line});
  }
  for (const Entry& e : Corpus()) {
    if (e.utf8.size() >= 3 && !HasNonAscii(e.utf8)) texts.push_back({"corpus", e.utf8});
  }
  if (texts.size() < 10000) GTEST_SKIP() << "no English word list (/usr/share/dict/words)";
  Tally byLocale, bySource;
  for (const auto& [codeSet, name] : AllLocales()) {
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const auto& [source, text] : texts) {
      const bool wrong = Judge(text) == Verdict::Unicode;
      byLocale.Add(codeSet, wrong, text);
      // Split by even and odd length because an odd number of bytes cannot be a whole number of
      // UTF-16 units, so the two may behave differently.
      if (codeSet == "UTF-8")
        bySource.Add(source + (text.size() % 2 == 0 ? " even" : " odd"), wrong, text);
    }
  }
  Print("ASCII text of 3+ characters judged Unicode in a UTF-8 locale, by source:", bySource);
  Print("ASCII text of 3+ characters judged Unicode, by locale:", byLocale);
  // With the least number of texts allowed, 10000, one wrong verdict is exactly 0.01 percent and
  // still passes; a second one fails.
  for (const auto& [key, c] : byLocale.cells) EXPECT_LE(Percent(c), 0.01) << key;
}

}  // namespace

}  // namespace vellum::test
