#include "platform/sys/textreading.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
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
constexpr std::uint16_t kClassCount = USCRIPT_CODE_LIMIT << 5;
constexpr std::uint16_t kBad = 0xFFFF;
static_assert(kClassCount < kBad);

constexpr std::uint16_t MakeClass(int script, bool rare, Group group, bool accent = false) {
  return static_cast<std::uint16_t>((script << 5) | (accent ? kAccentBit : 0) |
                                    (rare ? kRareBit : 0) | group);
}
constexpr std::uint8_t ScriptOf(std::uint16_t cls) { return static_cast<std::uint8_t>(cls >> 5); }
constexpr Group GroupOf(std::uint16_t cls) { return static_cast<Group>(cls & 7); }

// Escape starts the terminal control sequences that messages carry now and then.
constexpr std::uint16_t kEscapeClass = MakeClass(USCRIPT_COMMON, true, kFormat);

// Evidence, in bits, that a character of the class adds beyond the size of its class: how much
// rarer than a letter running text holds it. Text is mostly letters and their marks, with a
// space every few words, some punctuation and digits, few symbols.
double Prior(std::uint16_t cls) {
  static constexpr double kGroupBits[] = {
      0,   // letter
      0,   // mark
      -3,  // number
      -3,  // punctuation
      -5,  // symbol
      -2,  // space
      -4,  // line break, tab
      -3,  // format
  };
  return kGroupBits[GroupOf(cls)] + ((cls & kRareBit) ? -4 : 0) + ((cls & kAccentBit) ? -2 : 0);
}

// A change of script between two letters with nothing between them costs this much.
constexpr double kBreakBits = -6;

// Evidence is summed in fixed point, 1/1024 bit, so that the sum is no chain of float additions.
using Fixed = std::int32_t;
constexpr double kFixedOne = 1024;
constexpr Fixed ToFixed(double bits) { return static_cast<Fixed>(bits * kFixedOne); }

// Han characters and Hangul syllables in everyday use: the first levels of the national standards
// (GB 2312, JIS X 0208, Big5) and the syllables of KS X 1001, as ICU's converters map them.
class CommonIdeographs {
 public:
  CommonIdeographs() : m_common(0x10000, false) {
    struct Level {
      const char* converter;
      int leadFirst, leadLast;
      int trailFirst, trailLast;
    };
    static const Level kLevels[] = {
        {"GBK", 0xB0, 0xD7, 0xA1, 0xFE},     // GB 2312 level 1
        {"EUC-JP", 0xB0, 0xCF, 0xA1, 0xFE},  // JIS X 0208 level 1
        {"Big5", 0xA4, 0xC6, 0x40, 0xFE},    // Big5 level 1
        {"EUC-KR", 0xB0, 0xC8, 0xA1, 0xFE},  // KS X 1001 Hangul
    };
    for (const Level& level : kLevels) {
      UErrorCode status = U_ZERO_ERROR;
      UConverter* cnv = ucnv_open(level.converter, &status);
      if (U_FAILURE(status)) continue;
      for (int lead = level.leadFirst; lead <= level.leadLast; ++lead) {
        for (int trail = level.trailFirst; trail <= level.trailLast; ++trail) {
          const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          UChar out[2];
          status = U_ZERO_ERROR;
          if (ucnv_toUChars(cnv, out, 2, bytes, 2, &status) == 1 && U_SUCCESS(status)) {
            m_common[out[0]] = true;
          }
        }
      }
      ucnv_close(cnv);
    }
  }
  bool Has(UChar32 c) const { return c < 0x10000 && m_common[static_cast<std::size_t>(c)]; }

 private:
  std::vector<bool> m_common;
};

bool RarelyInText(UChar32 c, UScriptCode script) {
  static const CommonIdeographs common;
  if ((script == USCRIPT_HAN && u_hasBinaryProperty(c, UCHAR_UNIFIED_IDEOGRAPH)) ||
      (script == USCRIPT_HANGUL &&
       u_getIntPropertyValue(c, UCHAR_BLOCK) == UBLOCK_HANGUL_SYLLABLES)) {
    return !common.Has(c);
  }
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
    case U_DT_SUB:
    case U_DT_SUPER:
    case U_DT_VERTICAL:
      return true;
    default:
      break;
  }
  if (u_hasBinaryProperty(c, UCHAR_RADICAL)) return true;
  const int block = u_getIntPropertyValue(c, UCHAR_BLOCK);
  if (block == UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_A ||
      block == UBLOCK_CJK_COMPATIBILITY_IDEOGRAPHS) {
    return true;
  }
  if (script > USCRIPT_INHERITED) {
    const UScriptUsage usage = uscript_getUsage(script);
    return usage != USCRIPT_USAGE_RECOMMENDED && usage != USCRIPT_USAGE_ASPIRATIONAL;
  }
  return false;
}

std::uint16_t ClassOf(UChar32 c) {
  if (c == 0x1B) return kEscapeClass;
  if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) {
    return MakeClass(USCRIPT_COMMON, false, kLineBreak);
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
  return MakeClass(script, RarelyInText(c, script), group, accent);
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
std::vector<Fixed> EvidenceOf(const ClassSizes& sizes, double spaceBits) {
  std::vector<Fixed> evidence(kClassCount, 0);
  for (std::uint16_t cls = 0; cls < kClassCount; ++cls) {
    if (sizes[cls] != 0) {
      evidence[cls] = ToFixed(spaceBits - std::log2(static_cast<double>(sizes[cls])) + Prior(cls));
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
      utf8[length - 1] = EvidenceOf(utf8Sizes[length - 1], 8.0 * length);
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

class Scorer {
 public:
  // `elementBits`: what one byte (8-bit text) or one unit (UTF-16) can tell.
  explicit Scorer(double elementBits) : m_elementBits(ToFixed(elementBits)) {}
  // A character text does not hold, of `elements` bytes or units, costs all they could have told.
  void Bad(std::size_t elements = 1) {
    ++m_r.chars;
    ++m_r.bad;
    m_sum -= m_elementBits * static_cast<std::int64_t>(elements);
    m_base = kNone;
  }
  void Add(std::uint16_t cls, Fixed evidence, std::size_t elements = 1) {
    if (cls == kBad) {
      Bad(elements);
      return;
    }
    if (elements > 1) ++m_r.wide;
    const std::uint8_t script = ScriptOf(cls);
    const Group group = GroupOf(cls);
    // A combining mark follows a letter (or mark) of its own script. One anywhere else tells
    // nothing for the reading and costs what its bytes could have told; it is not counted bad,
    // since a slip of the typist leaves one now and then in real text.
    if (group == kMark) {
      if (m_base == kNone || (script > USCRIPT_INHERITED && script != m_base &&
                              !SameWritingSystem(static_cast<std::uint8_t>(m_base), script))) {
        ++m_r.chars;
        m_sum -= m_elementBits * static_cast<std::int64_t>(elements);
        return;
      }
    } else {
      m_base = group == kLetter ? script : kNone;
    }
    ++m_r.chars;
    m_sum += evidence;
    if (script == USCRIPT_COMMON) {
      m_run = kNone;
    } else if (script != USCRIPT_INHERITED) {
      if (m_run != kNone && !SameWritingSystem(static_cast<std::uint8_t>(m_run), script)) {
        m_sum += ToFixed(kBreakBits);
      }
      m_run = script;
    }
  }
  // A new block of the sample: nothing goes on across the gap.
  void Gap() { m_run = m_base = kNone; }
  Reading& Result() {
    m_r.evidence = static_cast<double>(m_sum) / kFixedOne;
    return m_r;
  }

 private:
  static constexpr int kNone = -1;
  Fixed m_elementBits;
  std::int64_t m_sum = 0;
  Reading m_r;
  int m_run = kNone;   // the script of the letters since the last separator
  int m_base = kNone;  // the script of the letter a mark may follow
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

// ---- legacy code sets, through ICU's converter ----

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

// Decodes bytes as one character: its code point, or why not.
CodeSet::Entry DecodeOne(UConverter* cnv, const char* bytes, std::size_t n) {
  ucnv_resetToUnicode(cnv);
  UChar out[4];
  UChar* target = out;
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, out + 4, &source, bytes + n, nullptr, true, &status);
  if (status == U_TRUNCATED_CHAR_FOUND) return {CodeSet::kLead, 0};
  if (U_FAILURE(status) || source != bytes + n || target == out) return {};
  UChar32 c;
  std::size_t i = 0;
  U16_NEXT(out, i, static_cast<std::size_t>(target - out), c);
  if (static_cast<std::ptrdiff_t>(i) != target - out) return {};
  return {CodeSet::kChar, c};
}

std::uint16_t EightBitClass(const Tables& t, UChar32 c) {
  return c < 0x10000 ? t.bmp[static_cast<std::size_t>(c)] : ClassOf(c);
}

std::unique_ptr<CodeSet> BuildCodeSet(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const Tables& t = GetTables();
  auto set = std::make_unique<CodeSet>();
  set->name = name;
  ClassSizes sizes[2] = {ClassSizes(kClassCount), ClassSizes(kClassCount)};
  bool multiByte = false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    set->single[static_cast<std::size_t>(b)] = DecodeOne(cnv, &byte, 1);
    multiByte |= set->single[static_cast<std::size_t>(b)].kind == CodeSet::kLead;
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
      const char bytes[2] = {static_cast<char>(b), static_cast<char>(trail)};
      CodeSet::Entry& p = set->pairs[static_cast<std::size_t>(b << 8 | trail)];
      p = DecodeOne(cnv, bytes, 2);
      if (p.kind == CodeSet::kLead) p.kind = CodeSet::kLonger;
      if (p.kind == CodeSet::kChar) {
        const std::uint16_t cls = EightBitClass(t, p.c);
        if (cls != kBad) ++sizes[1][cls];
      }
    }
  }
  ucnv_close(cnv);
  set->evidence[0] = EvidenceOf(sizes[0], 8);
  set->evidence[1] = EvidenceOf(sizes[1], 16);
  return set;
}

// The code set's model, built once per process; null when ICU has no converter for it.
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
      s.Add(cls, cls == kBad ? 0 : ToFixed(kSupplementaryBits + Prior(cls)), length);
    } else {
      const std::uint16_t cls = EightBitClass(t, c);
      s.Add(cls, cls == kBad ? 0 : t.utf8[length - 1][cls], length);
    }
  }
}

void ReadCodeSetBlock(const CodeSet& set, const std::uint8_t* p, std::size_t begin, std::size_t end,
                      Scorer& s, UConverter*& longer) {
  const Tables& t = GetTables();
  std::size_t i = begin;
  while (i < end) {
    const CodeSet::Entry& e = set.single[p[i]];
    if (e.kind == CodeSet::kChar) {
      const std::uint16_t cls = EightBitClass(t, e.c);
      s.Add(cls, cls == kBad ? 0 : set.evidence[0][cls]);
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
      s.Add(cls, cls == kBad ? 0 : set.evidence[1][cls], 2);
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
    UErrorCode status = U_ZERO_ERROR;
    if (longer == nullptr) {
      longer = ucnv_open(set.name.c_str(), &status);
      ucnv_setToUCallBack(longer, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    ucnv_resetToUnicode(longer);
    const char* source = reinterpret_cast<const char*>(p + i);
    const UChar32 c =
        ucnv_getNextUChar(longer, &source, reinterpret_cast<const char*>(p + end), &status);
    const std::size_t used =
        static_cast<std::size_t>(source - reinterpret_cast<const char*>(p + i));
    if (U_FAILURE(status) || used < 3) {
      s.Bad();
      ++i;
      continue;
    }
    const std::uint16_t cls = EightBitClass(t, c);
    s.Add(cls, cls == kBad ? 0 : ToFixed(8.0 * static_cast<double>(used) - 16) + t.unit[cls], used);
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
        s.Add(cls, cls == kBad ? 0 : t.unit[cls]);
        continue;
      }
      if (U16_IS_LEAD(u) && i < units && U16_IS_TRAIL(unitAt(i))) {
        const UChar32 c = U16_GET_SUPPLEMENTARY(u, unitAt(i));
        ++i;
        const std::uint16_t cls = ClassOf(c);
        s.Add(cls, cls == kBad ? 0 : ToFixed(kSupplementaryBits + Prior(cls)), 2);
        continue;
      }
      s.Bad();
    }
  });
  return s.Result();
}

Reading ReadEightBit(const std::uint8_t* p, std::size_t n) {
  const std::string codeSet = CodePageCodeSet(CP_THREAD_ACP);
  Scorer s(8);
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
  if (set == nullptr) set = CodeSetNamed("US-ASCII");
  UConverter* longer = nullptr;
  ForEachBlock(n, 1, [&](std::size_t begin, std::size_t end, bool first) {
    s.Gap();
    ReadCodeSetBlock(*set, p, first ? begin : Resync(p, begin, end), end, s, longer);
  });
  if (longer != nullptr) ucnv_close(longer);
  return s.Result();
}

}  // namespace vellum::text
