#include "platform/sys/textreading.h"

#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"

namespace vellum::text {
namespace {

// ---- classes of characters ----

enum Group : std::uint16_t {
  kLetter,
  kMark,
  kNumber,
  kPunct,
  kSymbol,
  kSpace,
  kLineBreak,
  kFormat
};

// A class: the script (USCRIPT_COMMON for the shared characters), whether running text rarely
// holds it, whether it is a letter with a diacritic (a canonical decomposition), and the group of
// general categories.
constexpr std::uint16_t kRareBit = 8;
constexpr std::uint16_t kAccentBit = 16;
constexpr std::uint16_t kUnusualBit = 32;
constexpr std::uint16_t kClassCount = USCRIPT_CODE_LIMIT << 6;
constexpr std::uint16_t kBad = 0xFFFF;
static_assert(kClassCount < kBad);

// How often running text holds a character: in everyday use, rarely (weak evidence), or seldom
// outside special texts (unusual: it speaks against a short reading).
enum Use : std::uint8_t { kEveryday, kRare, kUnusual };

constexpr std::uint16_t MakeClass(int script, Use use, Group group, bool accent = false) {
  return static_cast<std::uint16_t>((script << 6) | (use == kUnusual ? kUnusualBit : 0) |
                                    (accent ? kAccentBit : 0) | (use != kEveryday ? kRareBit : 0) |
                                    group);
}
constexpr std::uint8_t ScriptOf(std::uint16_t cls) { return static_cast<std::uint8_t>(cls >> 6); }
constexpr Group GroupOf(std::uint16_t cls) { return static_cast<Group>(cls & 7); }

// Escape starts the terminal control sequences that messages carry now and then.
constexpr std::uint16_t kEscapeClass = MakeClass(USCRIPT_COMMON, kRare, kFormat);

// Evidence, in bits, that a character of the class adds beyond the size of its class: how much
// rarer than a letter running text holds it. Text is mostly letters and their marks, with a
// space every few words, some punctuation and digits, few symbols. Symbols are text of their
// own in Unicode (lines of box drawing, arrows, emoji); a legacy code set's symbols (the ® and
// the box drawing of its upper half) are seldom what its text holds, and cost more there.
constexpr double kLegacySymbolBits = -4;
// A letter with a diacritic is rarer than a plain one.
constexpr double kAccentBits = -2;

double Prior(std::uint16_t cls) {
  static constexpr double kGroupBits[] = {
      0,   // letter
      0,   // mark
      -3,  // number
      -3,  // punctuation
      -1,  // symbol: arrows, mathematics, box drawing, currency signs, emoji
      -2,  // space
      -4,  // line break, tab
      -3,  // format
  };
  // Ideographs and syllables beyond the everyday sets are many, and weak evidence by their number
  // already.
  const double rare = (cls & kRareBit) ? (ScriptOf(cls) == USCRIPT_HAN ? -1.5 : -4) : 0;
  return kGroupBits[GroupOf(cls)] + rare + ((cls & kAccentBit) ? kAccentBits : 0) +
         ((cls & kUnusualBit) ? -2 : 0);
}

// What a letter alone must tell to be a word: about one unit in 600, a script of a hundred
// letters or fewer.
constexpr double kFewLettersBits = 9.25;

// A symbol that repeats the one before adds this much.
constexpr double kSymbolRunBits = 2;

// A change of script between two letters with nothing between them costs this much.
constexpr double kBreakBits = -6;

// Evidence is summed in fixed point, 1/1024 bit, so that the sum is no chain of float additions.
using Fixed = std::int32_t;
constexpr double kFixedOne = 1024;
constexpr Fixed ToFixed(double bits) { return static_cast<Fixed>(bits * kFixedOne); }

// A converter from a legacy code set to UTF-32 in the machine's byte order, through iconv, the
// converter the program displays text with.
class Decoder {
 public:
  explicit Decoder(const char* codeSet)
      : m_cd(iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE",
                        codeSet)) {}
  ~Decoder() {
    if (IsOpen()) iconv_close(m_cd);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  enum Outcome { kChar, kShort, kInvalid };
  // Decodes the first character of bytes[0, n): how many bytes it took and what it is.
  Outcome Next(const std::uint8_t* bytes, std::size_t n, UChar32& c, std::size_t& used) {
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char32_t out[4];
    for (std::size_t take = 1; take <= n && take <= 4; ++take) {
      char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
      std::size_t inLeft = take;
      char* o = reinterpret_cast<char*>(out);
      std::size_t outLeft = sizeof out;
      const std::size_t r = iconv(m_cd, &in, &inLeft, &o, &outLeft);
      const std::size_t produced = (sizeof out - outLeft) / sizeof(char32_t);
      if (r != static_cast<std::size_t>(-1) && inLeft == 0) {
        if (iconv(m_cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) {
          return kInvalid;
        }
        const std::size_t all = (sizeof out - outLeft) / sizeof(char32_t);
        if (all == 0) {
          // A shift or a combining prefix that gives nothing on its own.
          iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
          continue;
        }
        if (all != 1) return kInvalid;
        c = static_cast<UChar32>(out[0]);
        used = take;
        return kChar;
      }
      (void)produced;
      iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
      if (errno != EINVAL) return kInvalid;
    }
    return kShort;
  }

 private:
  iconv_t m_cd;
};

// Han characters and Hangul syllables in everyday use: the first levels of the national standards
// (GB 2312, JIS X 0208, Big5) and the syllables of KS X 1001, as the C library's converters map
// them, and the characters ICU's locale data gives as those the languages written in Han use.
class CommonIdeographs {
 public:
  CommonIdeographs()
      : m_common(0x10000, false), m_core(0x10000, false), m_modernJamo(0x10000, false) {
    struct Level {
      const char* codeSet;
      int leadFirst, leadLast;
      int trailFirst, trailLast;
    };
    static const Level kLevels[] = {
        {"GB2312", 0xB0, 0xD7, 0xA1, 0xFE},  // GB 2312 level 1
        {"EUC-JP", 0xB0, 0xCF, 0xA1, 0xFE},  // JIS X 0208 level 1
        {"BIG5", 0xA4, 0xC6, 0x40, 0xFE},    // Big5 level 1
        {"EUC-KR", 0xB0, 0xC8, 0xA1, 0xFE},  // KS X 1001 Hangul
    };
    for (const Level& level : kLevels) {
      Decoder decoder(level.codeSet);
      if (!decoder.IsOpen()) continue;
      for (int lead = level.leadFirst; lead <= level.leadLast; ++lead) {
        for (int trail = level.trailFirst; trail <= level.trailLast; ++trail) {
          const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(lead),
                                         static_cast<std::uint8_t>(trail)};
          UChar32 c;
          std::size_t used;
          if (decoder.Next(bytes, 2, c, used) == Decoder::kChar && used == 2 && c < 0x10000) {
            m_common[static_cast<std::size_t>(c)] = true;
          }
        }
      }
    }
    for (const char* locale : {"zh", "zh_Hant", "zh_Hant_HK", "yue", "ja"}) {
      UErrorCode status = U_ZERO_ERROR;
      ULocaleData* data = ulocdata_open(locale, &status);
      if (U_FAILURE(status)) continue;
      USet* set = ulocdata_getExemplarSet(data, nullptr, 0, ULOCDATA_ES_STANDARD, &status);
      if (U_SUCCESS(status) && set != nullptr) {
        for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
          UChar32 first, last;
          status = U_ZERO_ERROR;
          if (uset_getItem(set, i, &first, &last, nullptr, 0, &status) != 0) continue;
          for (UChar32 c = first; c <= last && c < 0x10000; ++c) {
            m_common[static_cast<std::size_t>(c)] = true;
            m_core[static_cast<std::size_t>(c)] = true;
          }
        }
      }
      if (set != nullptr) uset_close(set);
      ulocdata_close(data);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    for (UChar32 c = 0xAC00; nfd != nullptr && c <= 0xD7A3; ++c) {
      if (!m_common[static_cast<std::size_t>(c)]) continue;
      UChar jamo[4];
      status = U_ZERO_ERROR;
      const int32_t n = unorm2_getDecomposition(nfd, c, jamo, 4, &status);
      for (int32_t i = 0; U_SUCCESS(status) && i < n; ++i) m_modernJamo[jamo[i]] = true;
    }
  }
  bool Has(UChar32 c) const { return c < 0x10000 && m_common[static_cast<std::size_t>(c)]; }
  // The conjoining letters the everyday syllables are made of; the others (U+A960..., U+D7B0...)
  // write Old Korean.
  bool IsModernJamo(UChar32 c) const {
    return c < 0x10000 && m_modernJamo[static_cast<std::size_t>(c)];
  }
  // The characters of the locale data alone: those a word of one character is most often.
  bool IsCore(UChar32 c) const { return c < 0x10000 && m_core[static_cast<std::size_t>(c)]; }

 private:
  std::vector<bool> m_common;
  std::vector<bool> m_core;
  std::vector<bool> m_modernJamo;
};

const CommonIdeographs& Ideographs() {
  static const CommonIdeographs common;
  return common;
}

// The letters of everyday use: those ICU's locale data gives as the characters of some language,
// in either case, and the scripts that data covers.
class EverydayLetters {
 public:
  EverydayLetters() : m_letters(0x10000, false), m_covered(USCRIPT_CODE_LIMIT, false) {
    USet* all = uset_openEmpty();
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
      // A language, or a language in a script ("sr_Latn"): the regional variants of a language
      // write its letters too.
      const std::string name = uloc_getAvailable(i);
      const std::size_t sep = name.find('_');
      if (sep != std::string::npos &&
          (name.size() - sep - 1 != 4 || name.find('_', sep + 1) != std::string::npos)) {
        continue;
      }
      UErrorCode status = U_ZERO_ERROR;
      ULocaleData* data = ulocdata_open(name.c_str(), &status);
      if (U_FAILURE(status)) continue;
      USet* set = ulocdata_getExemplarSet(data, nullptr, 0, ULOCDATA_ES_STANDARD, &status);
      if (U_SUCCESS(status) && set != nullptr) uset_addAll(all, set);
      if (set != nullptr) uset_close(set);
      ulocdata_close(data);
    }
    uset_closeOver(all, USET_CASE_INSENSITIVE);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (!u_isalpha(c)) continue;
      bool everyday = uset_contains(all, c) != 0;
      // Letters written precomposed that the data gives decomposed (ज़, a consonant with its
      // nukta).
      UChar decomposed[8];
      status = U_ZERO_ERROR;
      const int32_t n =
          nfd != nullptr ? unorm2_getRawDecomposition(nfd, c, decomposed, 8, &status) : 0;
      if (!everyday && U_SUCCESS(status) && n > 0) {
        everyday = uset_containsString(all, decomposed, n) != 0;
      }
      if (!everyday) continue;
      m_letters[static_cast<std::size_t>(c)] = true;
      status = U_ZERO_ERROR;
      const UScriptCode script = uscript_getScript(c, &status);
      if (U_SUCCESS(status) && script >= 0 && script < USCRIPT_CODE_LIMIT) {
        m_covered[static_cast<std::size_t>(script)] = true;
      }
    }
    uset_close(all);
  }
  // Whether the letter c of `script` is seldom used: the data covers its script and not it.
  // Hangul's conjoining letters, which the data gives as syllables, are everyday letters.
  bool Unusual(UChar32 c, UScriptCode script) const {
    if (script == USCRIPT_HANGUL) return false;
    return c < 0x10000 && script >= 0 && script < USCRIPT_CODE_LIMIT &&
           m_covered[static_cast<std::size_t>(script)] && !m_letters[static_cast<std::size_t>(c)];
  }

 private:
  std::vector<bool> m_letters;
  std::vector<bool> m_covered;
};

// The letters of each script in the BMP: a script of limited use with many of them (Yi, the
// Canadian syllabics) is weak evidence, as ideographs beyond the everyday sets are.
std::uint32_t LettersOfScript(UScriptCode script) {
  static const std::vector<std::uint32_t> counts = [] {
    std::vector<std::uint32_t> v(USCRIPT_CODE_LIMIT, 0);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (!u_isalpha(c)) continue;
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode s = uscript_getScript(c, &status);
      if (U_SUCCESS(status) && s >= 0 && s < USCRIPT_CODE_LIMIT) ++v[static_cast<std::size_t>(s)];
    }
    return v;
  }();
  return script >= 0 && script < USCRIPT_CODE_LIMIT ? counts[static_cast<std::size_t>(script)] : 0;
}

Use UseOf(UChar32 c, UScriptCode script, bool letter) {
  const CommonIdeographs& common = Ideographs();
  if (script == USCRIPT_HAN && u_hasBinaryProperty(c, UCHAR_UNIFIED_IDEOGRAPH)) {
    const int block = u_getIntPropertyValue(c, UCHAR_BLOCK);
    if (block == UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_A) return kUnusual;
    // Names of places and people hold ideographs beyond the everyday sets now and then.
    return common.Has(c) ? kEveryday : kRare;
  }
  if (script == USCRIPT_HANGUL &&
      u_getIntPropertyValue(c, UCHAR_BLOCK) == UBLOCK_HANGUL_SYLLABLES) {
    return common.Has(c) ? kEveryday : kUnusual;
  }
  // Conjoining letters of Old Korean are unusual (the compatibility letters, ㅋ, decompose to
  // modern ones).
  if (script == USCRIPT_HANGUL && letter) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    UChar jamo[4];
    const int32_t n = nfkd != nullptr ? unorm2_getDecomposition(nfkd, c, jamo, 4, &status) : 0;
    const UChar32 base = U_SUCCESS(status) && n == 1 ? jamo[0] : c;
    if (!common.IsModernJamo(base)) return kUnusual;
  }
  // Emoji are everyday characters whatever their form (㊙ is a circled ideograph).
  if (u_hasBinaryProperty(c, UCHAR_EMOJI)) return kEveryday;
  switch (u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE)) {
    case U_DT_CIRCLE:
    case U_DT_FINAL:
    case U_DT_FONT:
    case U_DT_FRACTION:
    case U_DT_INITIAL:
    case U_DT_ISOLATED:
    case U_DT_MEDIAL:
    case U_DT_NARROW:
    case U_DT_SMALL:
    case U_DT_SQUARE:
    case U_DT_VERTICAL:
      return kUnusual;
    case U_DT_SUB:
    case U_DT_SUPER:
      return kRare;  // formulas and ordinals (H₂O, xixᵉ)
    default:
      break;
  }
  if (u_hasBinaryProperty(c, UCHAR_RADICAL)) return kUnusual;
  if (u_getIntPropertyValue(c, UCHAR_BLOCK) == UBLOCK_CJK_COMPATIBILITY_IDEOGRAPHS) {
    return kUnusual;
  }
  if (script > USCRIPT_INHERITED) {
    const UScriptUsage usage = uscript_getUsage(script);
    if (usage == USCRIPT_USAGE_LIMITED_USE) {
      if (LettersOfScript(script) > 256) return kRare;
    } else if (usage != USCRIPT_USAGE_RECOMMENDED && usage != USCRIPT_USAGE_ASPIRATIONAL) {
      return kUnusual;
    }
  }
  static const EverydayLetters everyday;
  // Letters beyond the data are weak evidence; the data misses some of the smaller languages'
  // (Abkhaz, Yiddish), so they are not unusual.
  if (letter && everyday.Unusual(c, script)) return kRare;
  return kEveryday;
}

std::uint16_t ClassOf(UChar32 c) {
  if (c == 0x1B) return kEscapeClass;
  if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) {
    return MakeClass(USCRIPT_COMMON, kEveryday, kLineBreak);
  }
  if (u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) return kBad;
  Group group;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      group = kLetter;
      break;
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
      group = kMark;
      break;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      group = kNumber;
      break;
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
      group = kPunct;
      break;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      group = kSymbol;
      break;
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      group = kSpace;
      break;
    case U_FORMAT_CHAR:
      group = kFormat;
      break;
    default:  // unassigned, private use, surrogates, controls
      return kBad;
  }
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status) || script < 0 || script >= USCRIPT_CODE_LIMIT) script = USCRIPT_COMMON;
  const bool accent = group == kLetter && script != USCRIPT_HANGUL &&
                      u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_CANONICAL;
  return MakeClass(script, UseOf(c, script, group == kLetter), group, accent);
}

bool SameWritingSystem(std::uint8_t a, std::uint8_t b) {
  if (a == b) return true;
  auto japanese = [](std::uint8_t s) {
    return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA;
  };
  if (japanese(a) && japanese(b)) return true;
  return (a == USCRIPT_HAN && b == USCRIPT_BOPOMOFO) || (b == USCRIPT_HAN && a == USCRIPT_BOPOMOFO);
}

using ClassSizes = std::vector<std::uint32_t>;

// log2(space / size) + prior, per class; classes the sequences never give stay at zero evidence.
std::vector<Fixed> EvidenceOf(const ClassSizes& sizes, double spaceBits, bool legacy = false) {
  std::vector<Fixed> evidence(kClassCount, 0);
  for (std::uint16_t cls = 0; cls < kClassCount; ++cls) {
    if (sizes[cls] != 0) {
      // A legacy code set's upper half is its language's letters: accented ones cost half.
      const double legacyBits = !legacy                   ? 0
                                : GroupOf(cls) == kSymbol ? kLegacySymbolBits
                                : (cls & kAccentBit)      ? -kAccentBits / 2
                                                          : 0;
      evidence[cls] =
          ToFixed(spaceBits - std::log2(static_cast<double>(sizes[cls])) + Prior(cls) + legacyBits);
    }
  }
  return evidence;
}

// The class of every BMP code point, and the evidence of each class for a UTF-16 unit and for
// each length of a UTF-8 sequence.
struct Tables {
  std::array<std::uint16_t, 0x10000> bmp;
  std::vector<Fixed> unit;
  std::vector<Fixed> utf8[3];  // sequences of 1, 2, 3 bytes

  Tables() {
    ClassSizes units(kClassCount);
    ClassSizes utf8Sizes[3] = {ClassSizes(kClassCount), ClassSizes(kClassCount),
                               ClassSizes(kClassCount)};
    for (UChar32 c = 0; c < 0x10000; ++c) {
      const std::uint16_t cls = ClassOf(c);
      bmp[static_cast<std::size_t>(c)] = cls;
      if (cls == kBad) continue;
      ++units[cls];
      ++utf8Sizes[c < 0x80 ? 0 : c < 0x800 ? 1 : 2][cls];
    }
    unit = EvidenceOf(units, 16);
    for (int length = 1; length <= 3; ++length) {
      // ASCII's symbols ($ + < = > ^ ` | ~) are operators more often than text, as a legacy
      // set's symbols are seldom its text.
      utf8[length - 1] = EvidenceOf(utf8Sizes[length - 1], 8.0 * length, length == 1);
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// The evidence of a code point beyond the BMP for its whole sequence (a surrogate pair, a 4-byte
// sequence), besides its class's prior: about 2^20 characters in a space of 2^32 sequences.
constexpr double kSupplementaryBits = 12;

// ---- scoring a sequence of characters ----

// Marks that follow a symbol, a digit or an emoji rather than a letter: variation selectors and
// the combining marks for symbols (the keycap among them).
bool MarksAnySymbol(UChar32 c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// What running text in a code set that writes ASCII as ASCII looks like, byte by byte: letters
// make words, a word holds no punctuation between its letters but an apostrophe, a hyphen, an
// underscore, a full stop, a slash, a backslash (escapes) or an at sign, and no capital after a
// small letter. Bytes that break this cost evidence, so that UTF-16 whose bytes are printable
// ASCII ('Y)s)s for 大猩猩) can outweigh poor ASCII text. A word of one character beyond ASCII
// seldom follows another: "Ќ Ќ Ќ " (ISO-8859-5) or "½ ´ ¨ " (CP1252) is the bytes of currency
// signs (€€€, ₽₴₨) more often than text.
class AsciiShape {
 public:
  // The cost, in bits, of the next character. A character beyond ASCII costs only as a word of
  // its own.
  Fixed Next(UChar32 c) {
    Kind k = c >= 0x80                                                        ? kOther
             : (c >= 'a' && c <= 'z')                                         ? kLower
             : (c >= 'A' && c <= 'Z')                                         ? kUpper
             : (c >= '0' && c <= '9')                                         ? kDigit
             : (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') ? kSpace
                                                                              : kPunct;
    Fixed cost = 0;
    const bool letter = k == kLower || k == kUpper;
    if (letter && m_prev == kPunct && (m_prev2 == kLower || m_prev2 == kUpper) && m_prevChar != 0 &&
        std::strchr("'-._/\\@", static_cast<int>(m_prevChar)) == nullptr) {
      cost += ToFixed(-6);
    }
    if (k == kUpper && m_prev == kLower) cost += ToFixed(-3);
    if ((letter && m_prev == kDigit) || (k == kDigit && (m_prev == kLower || m_prev == kUpper))) {
      cost += ToFixed(-1);
    }
    // The words, between spaces: one of a single character beyond ASCII after another.
    if (k != kSpace) {
      ++m_wordChars;
      m_wordBeyondAscii |= k == kOther;
    } else if (m_wordChars != 0) {
      const bool single = m_wordChars == 1 && m_wordBeyondAscii;
      if (single && m_singleBefore) cost += ToFixed(-6);
      m_singleBefore = single;
      m_wordChars = 0;
      m_wordBeyondAscii = false;
    }
    m_prev2 = m_prev;
    m_prev = k;
    m_prevChar = c;
    return cost;
  }
  void Reset() {
    m_prev = m_prev2 = kSpace;
    m_wordChars = 0;
    m_wordBeyondAscii = m_singleBefore = false;
  }

 private:
  enum Kind : std::uint8_t { kLower, kUpper, kDigit, kSpace, kPunct, kOther };
  Kind m_prev = kSpace, m_prev2 = kSpace;
  UChar32 m_prevChar = ' ';
  std::size_t m_wordChars = 0;     // characters of the word so far
  bool m_wordBeyondAscii = false;  // one of them is beyond ASCII
  bool m_singleBefore = false;  // the word before, with only spaces since, was one such character
};

class Scorer {
 public:
  // `elementBits`: what one byte (8-bit text) or one unit (UTF-16) can tell. `asciiShape`: the
  // reading is 8-bit text, whose ASCII bytes are weighed as words too.
  explicit Scorer(double elementBits, bool asciiShape = false)
      : m_elementBits(ToFixed(elementBits)), m_asciiShape(asciiShape) {}
  // A character text does not hold, of `elements` bytes or units, costs all they could have told.
  void Bad(std::size_t elements = 1) {
    ++m_r.chars;
    ++m_r.bad;
    m_sum -= m_elementBits * static_cast<std::int64_t>(elements);
    m_base = kNone;
    EndWord();
  }
  void Add(UChar32 c, std::uint16_t cls, Fixed evidence, std::size_t elements = 1) {
    if (cls == kBad) {
      Bad(elements);
      return;
    }
    if (elements > 1) ++m_r.wide;
    if (m_asciiShape) m_sum += m_shape.Next(c);
    const std::uint8_t script = ScriptOf(cls);
    const Group group = GroupOf(cls);
    // Beyond the BMP a character takes a surrogate pair, which binary data seldom forms: no
    // character there is unusual for UTF-16 (Shavian, emoji).
    if ((cls & kUnusualBit) && !(elements == 2 && c >= 0x10000)) ++m_r.unusual;
    if (script == USCRIPT_HAN && group == kLetter) {
      ++m_r.ideographs;
      if ((cls & kRareBit) && !(cls & kUnusualBit)) ++m_r.rareIdeographs;
    }
    if (m_r.chars == 0) m_first = c;
    if (group == kMark) {
      // A variation selector or a keycap follows a symbol, a digit, an emoji or an ideograph;
      // the marks for symbols (the keycap, the enclosing circle) follow no letter.
      const bool selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
      if (MarksAnySymbol(c) && (m_prevBase || (selector && m_prevIdeograph))) {
        ++m_r.chars;
        m_sum += evidence;
        return;
      }
      if (!selector && MarksAnySymbol(c)) m_base = kNone;
      // A combining mark follows a letter (or mark) of its own script. One anywhere else tells
      // nothing for the reading and costs what its bytes could have told; it is not counted bad,
      // since a slip of the typist leaves one now and then in real text.
      if (m_base == kNone || (script > USCRIPT_INHERITED && script != m_base &&
                              !SameWritingSystem(static_cast<std::uint8_t>(m_base), script))) {
        ++m_r.chars;
        ++m_r.unusual;
        m_sum -= m_elementBits * static_cast<std::int64_t>(elements);
        return;
      }
    } else {
      m_base = group == kLetter ? script : kNone;
      m_prevBase = group == kSymbol || group == kNumber || group == kPunct;
      m_prevIdeograph = group == kLetter && c >= 0x2E80;
      // Numbers and punctuation of the shared repertoire beyond Latin-1, save the quotation
      // marks and dashes, the super- and subscripts and the CJK and fullwidth forms: enclosed
      // and Roman numerals, the brackets of mathematics, the signs of old texts.
      const bool textPunct = c < 0x100 || (c >= 0x2010 && c <= 0x205E) ||
                             (c >= 0x2070 && c <= 0x209F) || (c >= 0x3000 && c <= 0x303F) ||
                             (c >= 0xFF00 && c <= 0xFFEF);
      if (script == USCRIPT_COMMON && c >= 0x80 && !textPunct &&
          (group == kNumber || group == kPunct)) {
        ++m_r.signs;
      }
      // Symbols of Latin-1 (×, °, ©) stand among letters; their UTF-16 holds a zero byte.
      // A run of one symbol is a rule, a frame or a rating (────, ★★★).
      if (group == kSymbol && c == m_prev && c >= 0x100) m_sum += ToFixed(kSymbolRunBits);
      if (group == kSymbol && c >= 0x100) {
        ++m_r.symbols;
        // Symbols come in kinds: the arrows, the box drawing, the mathematics... The block of a
        // pictograph beyond the BMP tells less (emoji of one message span many blocks).
        if (c < 0x10000) {
          const int block = u_getIntPropertyValue(c, UCHAR_BLOCK);
          if (m_symbolBlock == kNone) {
            m_symbolBlock = block;
          } else if (block != m_symbolBlock) {
            m_r.symbolKinds = 2;
          }
          if (m_r.symbolKinds == 0) m_r.symbolKinds = 1;
        }
      }
      if (group == kLetter) {
        ++m_r.letters;
        if (cls & kAccentBit) ++m_r.accented;
      }
      // Format characters are unusual but for the joiners, the soft hyphen, the zero-width
      // space that separates Khmer, Thai and Lao words, the word joiner, the direction marks,
      // Syriac's abbreviation mark and escape.
      const bool everydayFormat = (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0x00AD ||
                                  c == 0x061C || c == 0x070F || c == 0x1B;
      if (group == kFormat && !everydayFormat) ++m_r.unusual;
    }
    ++m_r.chars;
    m_sum += evidence;
    m_prev = c;
    if (script == USCRIPT_COMMON) {
      // Joiners hold an emoji sequence or a word together.
      if (c != 0x200D && c != 0x200C) EndWord();
    } else if (script != USCRIPT_INHERITED && group != kLetter && group != kMark) {
      // A script's own digits and signs stand between words as the shared ones do (A4x၆).
      CountSystem(script);
      EndWord();
    } else if (script != USCRIPT_INHERITED) {
      CountSystem(script);
      if (m_run != kNone && !SameWritingSystem(static_cast<std::uint8_t>(m_run), script)) {
        m_sum += ToFixed(kBreakBits);
        ++m_r.scriptChanges;
        // The writing systems of the word: a third one makes it no word.
        if (m_second == kNone || SameWritingSystem(static_cast<std::uint8_t>(m_second), script)) {
          if (m_second == kNone) m_second = script;
        } else if (!SameWritingSystem(static_cast<std::uint8_t>(m_wordFirst), script)) {
          ++m_r.mixedWords;
        }
      }
      if (m_run == kNone) m_wordFirst = script;
      m_run = script;
    }
  }
  // A new block of the sample: nothing goes on across the gap.
  void Gap() {
    m_base = kNone;
    m_prevBase = m_prevIdeograph = false;
    EndWord();
    m_shape.Reset();
  }
  Reading& Result() {
    m_r.evidence = static_cast<double>(m_sum) / kFixedOne;
    if (m_r.chars == 1) {
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode script = uscript_getScript(m_first, &status);
      // A character beyond the BMP (an emoji) takes a surrogate pair, which data seldom forms.
      // So is a letter of an alphabet of few letters (ن, ཆ, ಅ: the abbreviations of days and
      // months), which one unit of data seldom gives; not one of the many letters of Latin,
      // Cyrillic or Ethiopic, nor an accented one, nor one whose low byte is a control, as a
      // small number in data is (05 09 is अ).
      const bool fewLetters = m_r.letters == 1 && m_r.accented == 0 && m_r.unusual == 0 &&
                              m_r.evidence >= kFewLettersBits && (m_first & 0xFF) >= 0x20;
      m_r.loneWord = Ideographs().IsCore(m_first) || script == USCRIPT_HIRAGANA ||
                     script == USCRIPT_KATAKANA || m_first >= 0x10000 || fewLetters;
    }
    return m_r;
  }

 private:
  void EndWord() { m_run = m_wordFirst = m_second = kNone; }
  // The writing systems of the whole reading, up to three.
  void CountSystem(int script) {
    for (std::size_t i = 0; i < m_systemCount; ++i) {
      if (SameWritingSystem(static_cast<std::uint8_t>(m_systems[i]),
                            static_cast<std::uint8_t>(script)))
        return;
    }
    if (m_systemCount < m_systems.size()) m_systems[m_systemCount++] = script;
    m_r.systems = m_systemCount;
  }
  std::array<int, 3> m_systems{};
  std::size_t m_systemCount = 0;
  static constexpr int kNone = -1;
  Fixed m_elementBits;
  bool m_asciiShape;
  AsciiShape m_shape;
  std::int64_t m_sum = 0;
  Reading m_r;
  int m_run = kNone;             // the script of the letters since the last separator
  int m_wordFirst = kNone;       // the word's first script
  int m_second = kNone;          // a second one, of another writing system
  int m_base = kNone;            // the script of the letter a mark may follow
  bool m_prevBase = false;       // the last character is a sign that marks for symbols may follow
  bool m_prevIdeograph = false;  // the last character is an ideograph, or a letter after them
  UChar32 m_first = 0;           // the first character
  UChar32 m_prev = 0;            // the character before
  int m_symbolBlock = kNone;     // the block of the first symbol of the BMP
};

// The sample: the whole of a short text; of a long one, its start and three more blocks spread
// evenly to its end. Offsets are multiples of `align`.
constexpr std::size_t kBlock = 4 * 1024;

template <typename ReadBlock>
void ForEachBlock(std::size_t n, std::size_t align, ReadBlock read) {
  if (n <= 4 * kBlock) {
    read(std::size_t{0}, n, true);
    return;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t begin = (k * (n - kBlock) / 3) / align * align;
    read(begin, begin + kBlock, k == 0);
  }
}

// ---- legacy code sets, through iconv ----

// What a code set makes of every byte and of every pair of bytes, and the evidence of each class
// for one-byte and two-byte characters.
struct CodeSet {
  enum Kind : std::uint8_t { kInvalid, kChar, kLead, kLonger };
  struct Entry {
    Kind kind = kInvalid;
    UChar32 c = 0;
  };
  std::string name;
  std::array<Entry, 256> single;
  std::vector<Entry> pairs;  // [lead << 8 | trail], for lead bytes only
  std::vector<Fixed> evidence[2];
};

// Decodes exactly the n bytes as one character: its code point, or why not.
CodeSet::Entry DecodeOne(Decoder& decoder, const std::uint8_t* bytes, std::size_t n) {
  UChar32 c;
  std::size_t used;
  switch (decoder.Next(bytes, n, c, used)) {
    case Decoder::kShort:
      return {CodeSet::kLead, 0};
    case Decoder::kChar:
      if (used == n) return {CodeSet::kChar, c};
      return {};
    default:
      return {};
  }
}

std::uint16_t EightBitClass(const Tables& t, UChar32 c) {
  if (c < 0 || c > 0x10FFFF) return kBad;
  return c < 0x10000 ? t.bmp[static_cast<std::size_t>(c)] : ClassOf(c);
}

std::unique_ptr<CodeSet> BuildCodeSet(const std::string& name) {
  Decoder decoder(name.c_str());
  if (!decoder.IsOpen()) return nullptr;
  const Tables& t = GetTables();
  auto set = std::make_unique<CodeSet>();
  set->name = name;
  ClassSizes sizes[2] = {ClassSizes(kClassCount), ClassSizes(kClassCount)};
  bool multiByte = false;
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    set->single[byte] = DecodeOne(decoder, &byte, 1);
    multiByte |= set->single[byte].kind == CodeSet::kLead;
  }
  if (multiByte) set->pairs.resize(0x10000);
  for (int b = 0; b < 256; ++b) {
    CodeSet::Entry& e = set->single[static_cast<std::size_t>(b)];
    if (e.kind == CodeSet::kChar) {
      const std::uint16_t cls = EightBitClass(t, e.c);
      if (cls != kBad) ++sizes[0][cls];
    }
    if (e.kind != CodeSet::kLead) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(b),
                                     static_cast<std::uint8_t>(trail)};
      CodeSet::Entry& p = set->pairs[static_cast<std::size_t>(b << 8 | trail)];
      p = DecodeOne(decoder, bytes, 2);
      if (p.kind == CodeSet::kLead) p.kind = CodeSet::kLonger;
      if (p.kind == CodeSet::kChar) {
        const std::uint16_t cls = EightBitClass(t, p.c);
        if (cls != kBad) ++sizes[1][cls];
      }
    }
  }
  set->evidence[0] = EvidenceOf(sizes[0], 8, true);
  set->evidence[1] = EvidenceOf(sizes[1], 16, true);
  return set;
}

// The code set's model, built once per process; null when iconv has no converter for it.
const CodeSet* CodeSetNamed(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<CodeSet>> sets;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = sets.find(name);
  if (it == sets.end()) it = sets.emplace(name, BuildCodeSet(name)).first;
  return it->second.get();
}

bool IsUtf8Name(const std::string& name) {
  return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// A block of 8-bit text after the first may begin inside a character: reading starts after the
// first byte that is no part of a longer one in any code set (ASCII below the trail bytes).
std::size_t Resync(const std::uint8_t* p, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end && i < begin + 64; ++i) {
    if (p[i] < 0x40) return i + 1;
  }
  return begin;
}

void ReadUtf8Block(const std::uint8_t* p, std::size_t begin, std::size_t end, Scorer& s) {
  const Tables& t = GetTables();
  std::size_t i = begin;
  while (i < end) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(p, i, end, c);
    const std::size_t length = i - start;
    if (c < 0) {
      s.Bad(length);
      continue;
    }
    if (length == 4) {
      const std::uint16_t cls = ClassOf(c);
      s.Add(c, cls, cls == kBad ? 0 : ToFixed(kSupplementaryBits + Prior(cls)), length);
    } else {
      const std::uint16_t cls = EightBitClass(t, c);
      s.Add(c, cls, cls == kBad ? 0 : t.utf8[length - 1][cls], length);
    }
  }
}

void ReadCodeSetBlock(const CodeSet& set, const std::uint8_t* p, std::size_t begin, std::size_t end,
                      Scorer& s, std::unique_ptr<Decoder>& longer) {
  const Tables& t = GetTables();
  std::size_t i = begin;
  while (i < end) {
    const CodeSet::Entry& e = set.single[p[i]];
    if (e.kind == CodeSet::kChar) {
      const std::uint16_t cls = EightBitClass(t, e.c);
      // ASCII's letters, digits and punctuation weigh the same in every code set that writes
      // them as themselves, whatever the upper half holds; its symbols stay a legacy set's.
      const bool ascii = p[i] < 0x80 && e.c == p[i] && cls != kBad && GroupOf(cls) != kSymbol;
      const std::vector<Fixed>& evidence = ascii ? t.utf8[0] : set.evidence[0];
      s.Add(e.c, cls, cls == kBad ? 0 : evidence[cls]);
      ++i;
      continue;
    }
    if (e.kind != CodeSet::kLead || i + 1 == end) {
      s.Bad();
      ++i;
      continue;
    }
    const CodeSet::Entry& pair = set.pairs[static_cast<std::size_t>(p[i]) << 8 | p[i + 1]];
    if (pair.kind == CodeSet::kChar) {
      const std::uint16_t cls = EightBitClass(t, pair.c);
      s.Add(pair.c, cls, cls == kBad ? 0 : set.evidence[1][cls], 2);
      i += 2;
      continue;
    }
    if (pair.kind != CodeSet::kLonger) {
      s.Bad();
      ++i;
      continue;
    }
    // Three or four bytes (EUC-JP's third plane, GB18030's four-byte form): rare enough to ask
    // the converter one character at a time.
    if (longer == nullptr) longer = std::make_unique<Decoder>(set.name.c_str());
    UChar32 c;
    std::size_t used = 0;
    if (longer->Next(p + i, end - i, c, used) != Decoder::kChar || used < 3) {
      s.Bad();
      ++i;
      continue;
    }
    const std::uint16_t cls = EightBitClass(t, c);
    s.Add(c, cls, cls == kBad ? 0 : ToFixed(8.0 * static_cast<double>(used) - 16) + t.unit[cls],
          used);
    i += used;
  }
}

}  // namespace

Reading ReadUtf16(const std::uint8_t* p, std::size_t units, bool swap) {
  const Tables& t = GetTables();
  Scorer s(16);
  auto unitAt = [&](std::size_t i) {
    const std::uint16_t lo = p[2 * i], hi = p[2 * i + 1];
    return static_cast<std::uint16_t>(swap ? (lo << 8 | hi) : (hi << 8 | lo));
  };
  ForEachBlock(units, 1, [&](std::size_t begin, std::size_t end, bool first) {
    s.Gap();
    std::size_t i = begin;
    if (!first && U16_IS_TRAIL(unitAt(i))) ++i;
    while (i < end) {
      const std::uint16_t u = unitAt(i++);
      if (!U16_IS_SURROGATE(u)) {
        const std::uint16_t cls = t.bmp[u];
        s.Add(u, cls, cls == kBad ? 0 : t.unit[cls]);
        continue;
      }
      if (U16_IS_LEAD(u) && i < units && U16_IS_TRAIL(unitAt(i))) {
        const UChar32 c = U16_GET_SUPPLEMENTARY(u, unitAt(i));
        ++i;
        const std::uint16_t cls = ClassOf(c);
        s.Add(c, cls, cls == kBad ? 0 : ToFixed(kSupplementaryBits + Prior(cls)), 2);
        continue;
      }
      s.Bad();
    }
  });
  return s.Result();
}

Reading ReadEightBit(const std::uint8_t* p, std::size_t n) {
  const std::string codeSet = CodePageCodeSet(CP_THREAD_ACP);
  Scorer s(8, true);
  if (IsUtf8Name(codeSet)) {
    ForEachBlock(n, 1, [&](std::size_t begin, std::size_t end, bool first) {
      s.Gap();
      if (!first) {
        while (begin < end && U8_IS_TRAIL(p[begin])) ++begin;
      }
      ReadUtf8Block(p, begin, end, s);
    });
    s.Result().utf8 = true;
    return s.Result();
  }
  const CodeSet* set = CodeSetNamed(codeSet);
  if (set == nullptr) set = CodeSetNamed("ISO-8859-1");
  std::unique_ptr<Decoder> longer;
  ForEachBlock(n, 1, [&](std::size_t begin, std::size_t end, bool first) {
    s.Gap();
    ReadCodeSetBlock(*set, p, first ? begin : Resync(p, begin, end), end, s, longer);
  });
  return s.Result();
}

bool PlausibleUtf8(const Reading& r) {
  if (r.mixedWords != 0 && r.chars < 64) return false;
  if (r.chars <= 4 && r.scriptChanges != 0) return false;
  if (r.chars < 32 && r.systems > 2) return false;
  // A short text hardly holds an unusual character (a stray mark first: CD 91 5A 50, 重做).
  return r.chars < 16 ? 8 * r.unusual <= r.chars : 3 * r.unusual <= r.chars;
}

bool PlausibleUtf16(const Reading& r) {
  if (r.chars == 0 || r.bad > r.chars / 100) return false;
  // A long text may hold a word or two of three writing systems.
  if (r.mixedWords != 0 && r.chars < 64) return false;
  // A few characters are one word, of one writing system; a short text holds two at most, and
  // hardly an unusual character.
  if (r.chars <= 4 && r.systems > 1) return false;
  // A few characters are letters or symbols, and symbols of one kind.
  if (r.chars <= 4 && r.symbols != 0 && (r.letters != 0 || r.symbolKinds > 1)) return false;
  if (r.chars <= 4 && r.letters != 0 && r.signs != 0) return false;
  if (r.chars < 32 && r.systems > 2) return false;
  if (r.chars < 16 ? 8 * r.unusual > r.chars : 3 * r.unusual > r.chars) return false;
  // Nor do most of a short text's ideographs lie beyond the everyday sets.
  if (r.chars < 16 && 2 * r.rareIdeographs > r.ideographs) return false;
  // Words all of whose letters carry diacritics are not words (ĀāĂă).
  if (r.letters >= 2 && r.accented == r.letters) return false;
  // One character alone is a word only as an everyday ideograph, a kana or a character beyond
  // the BMP: one code unit of any other script is as likely to be two bytes of data. More need a
  // bit and a half each, and six bits in all (two everyday ideographs).
  if (r.chars == 1) return r.loneWord;
  return r.evidence >= 6 && r.evidence >= 1.5 * static_cast<double>(r.chars);
}

}  // namespace vellum::text
