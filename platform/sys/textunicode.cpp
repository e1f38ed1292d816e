#include "platform/sys/textunicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/utf.h"

// The counting loops are built twice on x86-64, for AVX2 and for the baseline, and the loader
// picks one by the CPU.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELLUM_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VELLUM_CLONES
#endif

namespace {

// Scripts by the high byte of a unit. Text in one language keeps to one script besides the
// common group (ASCII, Latin-1, punctuation and symbols, paired surrogates).
// kRare: private use, and blocks that running text hardly ever uses (CJK extension A, radicals,
// enclosed and compatibility forms, Yi and its neighbours); units there count as faults.
enum : std::uint16_t { kCommon, kLatin, kGreek, kArabic, kCjk, kHangul, kRare, kOwn };

constexpr std::array<std::uint16_t, 256> MakeScriptTable() {
  std::array<std::uint16_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint16_t>(kOwn + v);
  auto set = [&](int first, int last, std::uint16_t group) {
    for (int v = first; v <= last; ++v) t[v] = group;
  };
  set(0x00, 0x00, kCommon);
  set(0x20, 0x2B, kCommon);
  set(0xD8, 0xDF, kCommon);
  set(0xFE, 0xFE, kCommon);
  set(0x01, 0x02, kLatin);
  set(0x1D, 0x1E, kLatin);
  set(0x2C, 0x2C, kLatin);
  set(0xA7, 0xA7, kLatin);
  set(0x03, 0x03, kGreek);
  set(0x1F, 0x1F, kGreek);
  set(0x06, 0x08, kArabic);
  set(0xFB, 0xFD, kArabic);
  set(0x30, 0x31, kCjk);
  set(0x4E, 0x9F, kCjk);
  set(0xF9, 0xFA, kCjk);
  set(0xFF, 0xFF, kCjk);
  set(0x11, 0x11, kHangul);
  set(0xAC, 0xD7, kHangul);
  set(0x2E, 0x2F, kRare);
  set(0x32, 0x4D, kRare);
  set(0xA0, 0xA6, kRare);
  set(0xA8, 0xAB, kRare);
  set(0xE0, 0xF8, kRare);
  return t;
}
constexpr std::array<std::uint16_t, 256> kScript = MakeScriptTable();

// High bytes of alphabets and syllabaries whose letters share one high byte. Such a byte on
// every other position of the buffer is a sign of UTF-16 that 8-bit text does not give.
constexpr bool IsLetterHighByte(int v) {
  return (v >= 0x01 && v <= 0x1F) || v == 0x30 || v == 0x31;
}

struct UnitCounts {
  std::uint64_t whitespace = 0;  // CR, LF, tab, space, U+3000
  std::uint64_t zero = 0;
  std::uint64_t control = 0;     // C0 other than tab, LF, FF, CR and zero; C1; 0x0A0D
  std::uint64_t nonchar = 0;     // U+FFFE, U+FFFF
  std::uint64_t high = 0;        // high surrogates
  std::uint64_t low = 0;         // low surrogates
  std::uint64_t pairs = 0;       // a high surrogate followed by a low one
  std::uint64_t notAscii16 = 0;  // units other than printable ASCII, tab, LF, CR
  // The range of high bytes met since the caller last reset it.
  std::uint16_t highByteMin = 0xFF;
  std::uint16_t highByteMax = 0;

  // Exact over the whole buffer. Over a prefix ending inside a pair, the pair's high unit has
  // been counted and its low unit not yet.
  std::uint64_t Unpaired() const { return (high - pairs) + (low > pairs ? low - pairs : 0); }
};

template <bool Swap>
inline std::uint16_t UnitAt(const std::uint8_t* p, std::size_t i) {
  std::uint16_t u;
  std::memcpy(&u, p + 2 * i, 2);
  if constexpr (Swap) u = __builtin_bswap16(u);
  return u;
}

// Units per counting call: 16-bit counters, so that the loop vectorises on 16-bit lanes.
constexpr std::size_t kChunkUnits = 32 * 1024;

// Adds the counts over units [begin, end), end - begin <= kChunkUnits; unit end must exist (it
// is read as the partner of unit end - 1). Branch-free so that it vectorises.
template <bool Swap>
[[gnu::always_inline]] inline void CountUnitsBody(const std::uint8_t* p, std::size_t begin,
                                                  std::size_t end, UnitCounts& c) {
  std::uint16_t ws = 0, zero = 0, control = 0, nonchar = 0, high = 0, low = 0, pairs = 0,
                notAscii = 0, highMin = 0xFF, highMax = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint16_t u = UnitAt<Swap>(p, i);
    const std::uint16_t next = UnitAt<Swap>(p, i + 1);
    const bool isWs = (u == 0x09) | (u == 0x0A) | (u == 0x0D);
    ws += isWs | (u == 0x20) | (u == 0x3000);
    zero += u == 0;
    control += ((u < 0x20) & !isWs & (u != 0x0C) & (u != 0)) |
               (static_cast<std::uint16_t>(u - 0x7F) <= 0x9F - 0x7F) | (u == 0x0A0D);
    nonchar += u >= 0xFFFE;
    const bool isHigh = (u & 0xFC00) == 0xD800;
    high += isHigh;
    low += (u & 0xFC00) == 0xDC00;
    pairs += isHigh & ((next & 0xFC00) == 0xDC00);
    notAscii += (static_cast<std::uint16_t>(u - 0x20) > 0x7E - 0x20) & !isWs;
    const std::uint16_t highByte = u >> 8;
    highMin = highByte < highMin ? highByte : highMin;
    highMax = highByte > highMax ? highByte : highMax;
  }
  c.whitespace += ws;
  c.zero += zero;
  c.control += control;
  c.nonchar += nonchar;
  c.high += high;
  c.low += low;
  c.pairs += pairs;
  c.notAscii16 += notAscii;
  c.highByteMin = highMin < c.highByteMin ? highMin : c.highByteMin;
  c.highByteMax = highMax > c.highByteMax ? highMax : c.highByteMax;
}

VELLUM_CLONES void CountUnitsLe(const std::uint8_t* p, std::size_t begin, std::size_t end,
                                UnitCounts& c) {
  CountUnitsBody<false>(p, begin, end, c);
}

VELLUM_CLONES void CountUnitsBe(const std::uint8_t* p, std::size_t begin, std::size_t end,
                                UnitCounts& c) {
  CountUnitsBody<true>(p, begin, end, c);
}

// The last unit has no partner; it is counted alone.
template <bool Swap>
void CountLastUnit(const std::uint8_t* p, std::size_t i, UnitCounts& c) {
  const std::uint8_t pair[4] = {p[2 * i], p[2 * i + 1], 0, 0};
  CountUnitsBody<Swap>(pair, 0, 1, c);
}

// Histogram of the bytes at positions begin + 1, begin + 3, ... (odd = 1) or begin, begin + 2,
// ... (odd = 0) below end: the high bytes of the units. Four tables break the store-to-load
// chains of repeated values.
void AddHighBytes(const std::uint8_t* p, std::size_t begin, std::size_t end, bool odd,
                  std::uint64_t (&hist)[256]) {
  static thread_local std::uint32_t t[4][256];
  std::memset(t, 0, sizeof t);
  const unsigned shift = odd ? 8 : 0;
  std::size_t i = begin;
  for (; i + 8 <= end; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    x >>= shift;
    ++t[0][x & 0xFF];
    ++t[1][(x >> 16) & 0xFF];
    ++t[2][(x >> 32) & 0xFF];
    ++t[3][(x >> 48) & 0xFF];
  }
  for (i += odd ? 1 : 0; i < end; i += 2) ++t[0][p[i]];
  for (int v = 0; v < 256; ++v) hist[v] += t[0][v] + t[1][v] + t[2][v] + t[3][v];
}

// What the bytes say read one at a time, for the 8-bit judgement.
struct ByteCounts {
  std::uint64_t zeroLow = 0, zeroHigh = 0;  // zero bytes by their place in a unit
  std::uint64_t control = 0;                // 01-08, 0B, 0E-1F, 7F
  std::uint64_t upper = 0;                  // 80-FF
  std::uint64_t space = 0;                  // 20
};

VELLUM_CLONES ByteCounts CountBytes(const std::uint8_t* p, std::size_t units, bool swap) {
  ByteCounts c;
  for (std::size_t begin = 0; begin < units; begin += kChunkUnits / 2) {
    const std::size_t end = std::min(units, begin + kChunkUnits / 2);
    std::uint16_t zeroEven = 0, zeroOdd = 0, control = 0, upper = 0, space = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t a = p[2 * i], b = p[2 * i + 1];
      zeroEven += a == 0;
      zeroOdd += b == 0;
      const auto isControl = [](std::uint8_t x) {
        return ((x != 0) & (x < 0x20) & (x != 0x09) & (x != 0x0A) & (x != 0x0C) & (x != 0x0D)) |
               (x == 0x7F);
      };
      control += isControl(a) + isControl(b);
      upper += (a >= 0x80) + (b >= 0x80);
      space += (a == 0x20) + (b == 0x20);
    }
    c.zeroLow += swap ? zeroOdd : zeroEven;
    c.zeroHigh += swap ? zeroEven : zeroOdd;
    c.control += control;
    c.upper += upper;
    c.space += space;
  }
  return c;
}

struct Order {
  bool wanted = false;
  bool alive = false;  // some requested result still depends on the rest of the buffer
  bool wantIllegal = false;
  UnitCounts c;
  std::uint64_t high[256] = {};  // histogram of the units' high bytes
};

class Analysis {
 public:
  Analysis(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n), m_units(n % 2 == 0 ? n / 2 : 0) {
    while (m_trailingZero < m_units && p[2 * (m_units - 1 - m_trailingZero)] == 0 &&
           p[2 * (m_units - 1 - m_trailingZero) + 1] == 0) {
      ++m_trailingZero;
    }
    m_content = m_units - m_trailingZero;
    m_tolerance = m_content / 100;
  }

  void Run(Order& le, Order& be) {
    le.alive = le.wanted && m_units > 0;
    be.alive = be.wanted && m_units > 0;
    for (std::size_t begin = 0; begin < m_units && (le.alive || be.alive); begin += kChunkUnits) {
      const std::size_t end = std::min(m_units, begin + kChunkUnits);
      if (le.alive) CountChunk<false>(le, begin, end);
      if (be.alive) CountChunk<true>(be, begin, end);
    }
  }

  bool Ascii16(const Order& o) const { return m_units > 0 && o.c.notAscii16 == 0; }

  bool Illegal(const Order& o) const { return o.c.nonchar + o.c.Unpaired() > 0; }

  template <bool Swap>
  bool Statistics(const Order& o) const {
    if (m_units == 0 || m_content == 0) return false;
    if (Faults(o) > m_tolerance) return false;

    std::uint64_t groups[kOwn + 256] = {};
    for (int v = 0; v < 256; ++v) groups[kScript[v]] += o.high[v];
    std::uint64_t scriptUnits = 0, top = 0;
    for (std::size_t g = kCommon + 1; g < std::size(groups); ++g) {
      if (g == kRare) continue;
      scriptUnits += groups[g];
      top = std::max(top, groups[g]);
    }
    if (4 * top < 3 * scriptUnits) return false;

    return !ReadsAsEightBit<Swap>(o);
  }

 private:
  template <bool Swap>
  void CountChunk(Order& o, std::size_t begin, std::size_t end) {
    const std::size_t paired = std::min(end, m_units - 1);
    if (begin < paired) {
      if constexpr (Swap) {
        CountUnitsBe(m_p, begin, paired, o.c);
      } else {
        CountUnitsLe(m_p, begin, paired, o.c);
      }
    }
    if (end == m_units) CountLastUnit<Swap>(m_p, m_units - 1, o.c);
    // Text in one alphabet often has a single high byte throughout (0 for Latin-1): then the
    // histogram is one count.
    if (o.c.highByteMin == o.c.highByteMax) {
      o.high[o.c.highByteMin] += end - begin;
    } else {
      AddHighBytes(m_p, 2 * begin, 2 * end, !Swap, o.high);
    }
    o.c.highByteMin = 0xFF;
    o.c.highByteMax = 0;
    if (end == m_units) {
      o.alive = false;
      return;
    }
    // Early out: every requested result for this byte order is settled negative.
    const bool statisticsSettled = Faults(o) > m_tolerance;
    const bool asciiSettled = o.c.notAscii16 != 0;
    const bool illegalSettled = !o.wantIllegal || Illegal(o);
    if (statisticsSettled && asciiSettled && illegalSettled) o.alive = false;
  }

  // Units that text does not hold or hardly ever holds, over the part counted so far. Zero
  // units other than the trailing padding count here.
  std::uint64_t Faults(const Order& o) const {
    std::uint64_t rare = 0;
    for (int v = 0; v < 256; ++v) rare += kScript[v] == kRare ? o.high[v] : 0;
    const std::uint64_t innerZero = o.c.zero > m_trailingZero ? o.c.zero - m_trailingZero : 0;
    return o.c.control + o.c.nonchar + o.c.Unpaired() + innerZero + rare;
  }

  // Occurrences of byte v as the low byte of a unit.
  template <bool Swap>
  std::uint64_t LowBytesEqual(int v) const {
    std::uint64_t count = 0;
    for (std::size_t i = Swap ? 1 : 0; i < m_n; i += 2) count += m_p[i] == v;
    return count;
  }

  // Whether the bytes read better as 8-bit text: they hold no control bytes besides tab, LF,
  // FF, CR (zero bytes aside), nothing lines up on every other byte as UTF-16 makes it, and the
  // text is mostly ASCII, has spaces, or is well-formed UTF-8.
  template <bool Swap>
  bool ReadsAsEightBit(const Order& o) const {
    const ByteCounts b = CountBytes(m_p, m_units, Swap);
    if (b.control != 0) return false;
    for (int v = 0; v < 256; ++v) {
      if (IsLetterHighByte(v) && o.high[v] >= 2 && 2 * o.high[v] >= m_content &&
          o.high[v] > 2 * LowBytesEqual<Swap>(v)) {
        return false;
      }
    }
    const std::uint64_t zeroHi = b.zeroHigh - std::min(b.zeroHigh, m_trailingZero);
    const std::uint64_t zeroLo = b.zeroLow - std::min(b.zeroLow, m_trailingZero);
    if (zeroHi >= 2 && zeroHi >= 3 * zeroLo && 8 * zeroHi >= m_content) return false;

    const std::uint64_t nonZero = m_n - b.zeroLow - b.zeroHigh;
    const std::uint64_t ascii = nonZero - b.upper;  // no control bytes here
    if (3 * ascii >= 2 * nonZero) return true;
    if (b.space >= std::max<std::uint64_t>(1, nonZero / 32)) return true;
    return vellum::utf::CountIllFormedUtf8(reinterpret_cast<const char*>(m_p), m_n) == 0;
  }

  const std::uint8_t* m_p;
  std::size_t m_n;
  std::size_t m_units;
  std::uint64_t m_trailingZero = 0;
  std::uint64_t m_content = 0;
  std::uint64_t m_tolerance = 0;
};

}  // namespace

BOOL IsTextUnicode(const void* lpv, int iSize, LPINT lpiResult) {
  const INT request = lpiResult != nullptr ? *lpiResult : IS_TEXT_UNICODE_UNICODE_MASK;
  const auto* p = static_cast<const std::uint8_t*>(lpv);
  const std::size_t n = p != nullptr && iSize > 0 ? static_cast<std::size_t>(iSize) : 0;
  INT result = 0;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) result |= IS_TEXT_UNICODE_SIGNATURE;
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) result |= IS_TEXT_UNICODE_REVERSE_SIGNATURE;
  if (n % 2 != 0) result |= IS_TEXT_UNICODE_ODD_LENGTH;

  Order le, be;
  le.wanted = (request & (IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS |
                          IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_ILLEGAL_CHARS)) != 0;
  le.wantIllegal = (request & IS_TEXT_UNICODE_ILLEGAL_CHARS) != 0;
  be.wanted = (request & (IS_TEXT_UNICODE_REVERSE_ASCII16 | IS_TEXT_UNICODE_REVERSE_STATISTICS |
                          IS_TEXT_UNICODE_REVERSE_CONTROLS)) != 0;
  if (n > 0 && std::memchr(p, 0, n) != nullptr) result |= IS_TEXT_UNICODE_NULL_BYTES;
  if (n > 0 && n % 2 == 0 && (le.wanted || be.wanted)) {
    Analysis analysis(p, n);
    analysis.Run(le, be);
    if (le.wanted) {
      if (analysis.Ascii16(le)) result |= IS_TEXT_UNICODE_ASCII16;
      if (analysis.Statistics<false>(le)) {
        result |= IS_TEXT_UNICODE_STATISTICS;
        if (le.c.whitespace != 0) result |= IS_TEXT_UNICODE_CONTROLS;
      }
      if (analysis.Illegal(le)) result |= IS_TEXT_UNICODE_ILLEGAL_CHARS;
    }
    if (be.wanted) {
      if (analysis.Ascii16(be)) result |= IS_TEXT_UNICODE_REVERSE_ASCII16;
      if (analysis.Statistics<true>(be)) {
        result |= IS_TEXT_UNICODE_REVERSE_STATISTICS;
        if (be.c.whitespace != 0) result |= IS_TEXT_UNICODE_REVERSE_CONTROLS;
      }
    }
  }
  result &= request;
  if (lpiResult != nullptr) *lpiResult = result;
  return result != 0 ? TRUE : FALSE;
}
