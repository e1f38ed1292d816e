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
#include <unicode/ucsdet.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/textunicode.h"
#include "tests/support/encodings.h"
#include "tests/support/locale.h"

namespace vellum::test {

namespace {

// The three ways the program can show the bytes. Binary is the dump: the test said yes, but only
// because of zero bytes.
enum class Verdict { Unicode, Ansi, Binary };

// The program's request and its reading of the answer.
Verdict Judge(const std::string& bytes) {
  // The flags go in as the request and come back as the results that hold. Zero bytes are asked
  // for as well, so a yes without a bit of the Unicode mask can only mean that zeros were found:
  // "AB" followed by two zero bytes ends up as Binary, plain "AB" as Ansi.
  INT flags = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;
  const BOOL yes = IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), &flags);
  if (!yes) return Verdict::Ansi;
  return (flags & IS_TEXT_UNICODE_UNICODE_MASK) != 0 ? Verdict::Unicode : Verdict::Binary;
}

// One line of the corpus. The source, language and UTF-8 text are read from the file and the rest
// is derived from the text. The length is in code points, so a surrogate pair counts as one
// character although it is two units of utf16.
struct Entry {
  std::string source, language, utf8;
  std::u16string utf16;
  std::size_t chars = 0;
  std::string script;
  std::string band;
};

// Undoes the escapes that keep a string on one line of a tab-separated file. A backslash before t,
// r or n gives the control character, before anything else it gives that character itself, so a
// doubled backslash becomes one. A single backslash at the very end is kept as it is.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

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
  std::map<UScriptCode, int> counts;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    // U16_NEXT moves i past one unit, or past two for a surrogate pair, which is why the loop
    // header has no increment.
    U16_NEXT(s.data(), i, s.size(), c);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    // ICU numbers Common and Inherited before the real scripts, so this comparison leaves out
    // digits, spaces, punctuation and shared combining marks. A string made of nothing else has no
    // counts and is filed under Common.
    if (script > USCRIPT_INHERITED) ++counts[script];
  }
  if (counts.empty()) return "Common";
  // On a tie the script with the lower ICU code wins: the map is ordered by code and max_element
  // returns the first of equal maxima.
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  // One kana is enough to turn a Han majority into Japanese: a string of six kanji and one
  // hiragana has Han on top with 6 to 1, yet is not counted as Chinese. If a third script leads,
  // such as Latin in a product name with some kana, that script is kept.
  if (counts.count(USCRIPT_HIRAGANA) + counts.count(USCRIPT_KATAKANA) != 0 &&
      (top->first == USCRIPT_HAN || top->first == USCRIPT_HIRAGANA ||
       top->first == USCRIPT_KATAKANA)) {
    return "Japanese";
  }
  return uscript_getName(top->first);
}

// Runs the gathering script with the path of a temporary file and reads the result back, one
// string a line: source, tab, language, tab, escaped text. The process id in the path keeps test
// processes that run side by side apart. A script that fails gives an empty corpus, which makes
// the fixture skip its tests.
std::vector<Entry> LoadCorpus() {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vellum-corpus-" + std::to_string(getpid())))
          .string();
  const std::string command = "python3 " VELLUM_CORPUS_SCRIPT " " + path;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path);
  std::vector<Entry> corpus;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Entry e;
    e.source = line.substr(0, a);
    e.language = line.substr(a + 1, b - a - 1);
    e.utf8 = Unescape(line.substr(b + 1));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Measures only: without a buffer ICU stores the needed length and reports an overflow. The
    // status must be reset before the second call, because ICU functions return at once when they
    // are entered with a failure. The second buffer has no room for a terminator, which is a
    // warning and passes U_FAILURE.
    u_strFromUTF8(nullptr, 0, &length, e.utf8.data(), static_cast<int32_t>(e.utf8.size()), &status);
    e.utf16.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    u_strFromUTF8(e.utf16.data(), length, &length, e.utf8.data(),
                  static_cast<int32_t>(e.utf8.size()), &status);
    // Ill-formed UTF-8 is dropped, and so is a string with U+0000, since even its UTF-8 form would
    // then hold a zero byte and set the zero-byte result.
    if (U_FAILURE(status) || e.utf16.find(u'\0') != std::u16string::npos) continue;
    e.chars = static_cast<std::size_t>(u_countChar32(e.utf16.data(), length));
    e.script = MainScript(e.utf16);
    e.band = Band(e.chars);
    corpus.push_back(std::move(e));
  }
  std::remove(path.c_str());
  return corpus;
}

// Loaded at the first call and kept for the life of the process, so the script runs once however
// many tests use it. An empty result is kept too. The vector does not change afterwards, so
// pointers to its entries stay valid.
const std::vector<Entry>& Corpus() {
  static const std::vector<Entry> corpus = LoadCorpus();
  return corpus;
}

// Exact conversion from UTF-8 into a code set: empty when a character has no form there or does
// not come back as itself.
class Encoder {
 public:
  explicit Encoder(const std::string& codeSet)
      : m_to(iconv_open(codeSet.c_str(), "UTF-8")), m_from(iconv_open("UTF-8", codeSet.c_str())) {}
  ~Encoder() {
    iconv_close(m_to);
    iconv_close(m_from);
  }
  bool IsOpen() const { return m_to != Bad() && m_from != Bad(); }
  // The empty string is also the sign of failure, so empty input cannot be told from text that
  // does not convert; the caller drops both.
  std::string Encode(const std::string& utf8) {
    std::string out = Run(m_to, utf8);
    return !out.empty() && Run(m_from, out) == utf8 ? out : std::string();
  }

 private:
  static iconv_t Bad() { return reinterpret_cast<iconv_t>(-1); }
  static std::string Run(iconv_t cd, const std::string& in) {
    // Null buffers put the descriptor back into its initial shift state. The descriptors are
    // reused from string to string, and a conversion that broke off midway must not colour the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The size is fixed before the conversion. If the output did not fit, iconv would return an
    // error and the string would count as not convertible; it is not cut short.
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // The second call has no input: it lets a stateful code set write the bytes that lead back to
    // its initial state. What is left in dstLeft after it is the unused tail of the buffer,
    // trimmed below.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      return {};
    }
    out.resize(out.size() - dstLeft);
    return out;
  }
  iconv_t m_to, m_from;
};

struct LegacyLocale {
  const char* charmap;    // localedef's name, which is also the converter's
  const char* languages;  // the languages written in it, by the start of their locale name
};

// A charmap name serves as the converter's name for iconv, as the code set handed to
// EnsureGeneratedLocale and as the part after "POSIX." in the locale's name, so a new row needs a
// name that works in all three places. Languages may appear in several rows: Japanese text is
// tried in EUC-JP and again in SHIFT_JIS.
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
};

// A listed name must be followed by the end of the language, '_' or '@', not merely be a prefix:
// "fi" takes fi_FI but not fil, and "zh_Hant" takes zh_Hant_TW. A plain "zh" matches none of the
// Chinese entries, as they are longer than it.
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

// Without the cast a byte such as 0xD0 would be negative where char is signed, and the comparison
// would fail.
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
  // The cell is created by its first verdict, right or wrong, so a key without mistakes still
  // appears in the printout with its total. At most 8 examples are kept for a key, while the
  // counts go on.
  void Add(const std::string& key, bool wrong, const std::string& example = {}) {
    Cell& c = cells[key];
    ++c.total;
    c.wrong += wrong ? 1 : 0;
    if (wrong && !example.empty() && c.examples.size() < 8) c.examples.push_back(example);
  }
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

// An empty cell gives 0 and not a division by zero. Starting with 100.0 makes the whole expression
// floating point: 1 wrong of 8 gives 12.5.
double Percent(const Tally::Cell& c) { return c.total == 0 ? 0.0 : 100.0 * c.wrong / c.total; }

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
  std::string Guess(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the bytes and does not copy them, so they have to live until the
    // match has been read; the caller's string does.
    ucsdet_setText(m_d, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(m_d, &status);
    // One check is enough for both calls above, since ucsdet_detect does nothing if ucsdet_setText
    // has failed. The match belongs to the detector, so its name is returned as a copy.
    if (U_FAILURE(status) || match == nullptr) return "";
    const char* name = ucsdet_getName(match, &status);
    return U_SUCCESS(status) && name != nullptr ? name : "";
  }

 private:
  UCharsetDetector* m_d = nullptr;
};

// Searching backwards from position 0 can match only at the start, so this is a prefix test; it
// takes UTF-16LE and UTF-16BE alike.
bool IsUtf16Name(const std::string& name) { return name.rfind("UTF-16", 0) == 0; }

bool ThreeOrMore(const std::string& key) { return key.find("1-2") == std::string::npos; }

class TextCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without Python or with little text skips these tests instead of failing them:
    // percentages over a few strings would say nothing.
    if (Corpus().size() < 1000) GTEST_SKIP() << "no corpus: text_corpus.py found too little text";
  }
};

TEST_F(TextCorpus, Utf16IsUnicodeInEveryLocale) {
  std::vector<std::pair<std::string, std::string>> locales = {{"UTF-8", "C.UTF-8"}};
  for (const LegacyLocale& l : kLegacy) {
    if (EnsureGeneratedLocale("POSIX", l.charmap)) {
      locales.push_back({l.charmap, std::string("POSIX.") + l.charmap});
    } else {
      ADD_FAILURE() << "cannot make a locale of " << l.charmap;
    }
  }
  Tally byLocale, byScript, byBand, bySource;
  for (const auto& [codeSet, name] : locales) {
    ScopedThreadLocale locale(name.c_str());
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const Entry& e : Corpus()) {
      const bool missed = Judge(Utf16LeBytes(e.utf16)) != Verdict::Unicode;
      const std::string band = e.band == "1-2" ? " 1-2" : "";
      byLocale.Add(codeSet + (e.chars <= 2 ? " 1-2" : " 3+"), missed, e.language + ": " + e.utf8);
      // The finer tallies are filled in one locale only, so that each string counts once in them
      // and not once for every locale.
      if (codeSet == "UTF-8") {
        byScript.Add(e.script + band, missed, e.language + ": " + e.utf8);
        byBand.Add(e.band, missed);
        bySource.Add(e.source + band, missed);
      }
    }
  }
  Detector detector;
  Tally icu;
  for (const Entry& e : Corpus()) {
    icu.Add(e.chars <= 2 ? "1-2" : "3+", !IsUtf16Name(detector.Guess(Utf16LeBytes(e.utf16))));
  }
  Print("UTF-16LE judged not Unicode, by locale (strings of 1-2 and of 3+ characters):", byLocale);
  Print("For comparison, ICU's charset detector: UTF-16LE not detected as UTF-16:", icu);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by script:", byScript);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by length in characters:", byBand);
  Print("UTF-16LE judged not Unicode in a UTF-8 locale, by source:", bySource);
  // Strings of one or two characters are printed but held to no limit. For the longer ones 2
  // misses in 1000 still pass and 3 fail, separately in each locale.
  for (const auto& [key, c] : byLocale.cells) {
    if (ThreeOrMore(key)) {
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
    // Ansi and Binary both pass here; only a reading as UTF-16 is wrong.
    const bool wrong = Judge(e.utf8) == Verdict::Unicode;
    icu.Add(e.chars <= 2 ? "1-2" : "3+", IsUtf16Name(detector.Guess(e.utf8)));
    byScript.Add(e.script + (e.chars <= 2 ? " 1-2" : ""), wrong);
    byBand.Add(e.band, wrong);
    // The counter moves only for wrong strings of three or more characters, because the tests
    // before it cut the condition short. The first ten are reported in full and later ones just
    // add to the tallies.
    if (wrong && e.chars >= 3 && shown++ < 10) {
      ADD_FAILURE() << "UTF-8 judged Unicode: " << e.utf8;
    }
  }
  Print("UTF-8 judged Unicode in a UTF-8 locale, by script:", byScript);
  Print("UTF-8 judged Unicode in a UTF-8 locale, by length in characters:", byBand);
  Print("For comparison, ICU's charset detector: UTF-8 detected as UTF-16:", icu);
  EXPECT_EQ(byBand.Sum(ThreeOrMore).wrong, 0u);
}

TEST_F(TextCorpus, LegacyTextIsNotUnicodeInItsOwnLocale) {
  Tally byCodeSet, byBand, inUtf8, icu;
  std::map<std::string, std::size_t> utf8Verdicts;
  Detector detector;
  for (const LegacyLocale& l : kLegacy) {
    Encoder encoder(l.charmap);
    ASSERT_TRUE(encoder.IsOpen()) << l.charmap;
    std::vector<std::pair<const Entry*, std::string>> texts;
    for (const Entry& e : Corpus()) {
      // Text in ASCII alone is left out, as it would not use the upper half of the code set. Text
      // that the code set cannot hold exactly drops out below, through the empty result of Encode.
      if (!WrittenIn(e.language, l) || !HasNonAscii(e.utf8)) continue;
      std::string bytes = encoder.Encode(e.utf8);
      if (!bytes.empty()) texts.push_back({&e, std::move(bytes)});
    }
    ASSERT_TRUE(EnsureGeneratedLocale("POSIX", l.charmap)) << l.charmap;
    {
      // The block ends this locale before the UTF-8 one is set further down, so the two do not
      // nest.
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
      // These verdicts are counted and printed only; no expectation depends on them.
      const Verdict v = Judge(bytes);
      if (e->chars >= 3) {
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
  // At most 5 wrong in 1000 for each code set. A code set for which the corpus held no usable text
  // has no cell and is not checked.
  for (const auto& [key, c] : byCodeSet.cells) {
    if (ThreeOrMore(key)) {
      EXPECT_LE(Percent(c), 0.5) << key;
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
  // The ELF signature is split in two because a hex escape swallows every hex digit after it: the
  // E would become part of the number. A signature added here must not hold a zero byte either,
  // since the string is built up to the first one.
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
    int found = 0;
    for (const char* place : f.places) {
      std::error_code ec;
      // With an error code a place that does not exist gives the end iterator and is passed over;
      // the form without it would throw.
      auto it = std::filesystem::recursive_directory_iterator(
          place, std::filesystem::directory_options::skip_permission_denied, ec);
      // The limit of 40 files is for the format as a whole, so places listed early may use it up.
      for (; !ec && it != std::filesystem::recursive_directory_iterator() && found < 40;
           it.increment(ec)) {
        // The minimum size ensures that the longest head, 1024 bytes, can be filled from the file
        // and is not padded with the zeros the buffer starts with.
        if (!it->is_regular_file(ec) || it->file_size(ec) < 4096) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string head(1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (head.compare(0, f.magic.size(), f.magic) != 0) continue;
        ++found;
        // Each file gives four inputs, the shorter ones being the start of the longer, so up to
        // 160 for a format.
        for (std::size_t n : {16u, 64u, 256u, 1024u}) {
          heads.push_back({f.name, head.substr(0, n)});
        }
      }
    }
  }
  // The fixed seed gives the same 200 random inputs in each run.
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
    // Dropping the 6 characters of "POSIX." leaves the charmap. A legacy locale that cannot be
    // made is passed over here without a failure.
    if (n != "C.UTF-8" && !EnsureGeneratedLocale("POSIX", n.substr(6))) continue;
    ScopedThreadLocale locale(name);
    ASSERT_TRUE(locale.IsValid()) << name;
    for (const auto& [format, bytes] : heads) {
      const Verdict v = Judge(bytes);
      ++seen[format][v == Verdict::Unicode ? "Unicode" : v == Verdict::Ansi ? "ANSI" : "dump"];
      EXPECT_NE(v, Verdict::Unicode)
          << format << " head of " << bytes.size() << " bytes in " << name;
      // A zero byte alone makes the test say yes, so once Unicode is ruled out the answer has to
      // be Binary. Heads without one may be either of the other two.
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

}  // namespace

}  // namespace vellum::test
