#include "platform/sys/textunicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/utf.h"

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
constexpr bool IsLetterHighByte(int v) { return (v >= 0x01 && v <= 0x1F) || v == 0x30 || v == 0x31; }

struct UnitCounts {
  std::uint64_t whitespace = 0;  // CR, LF, tab, space, U+3000
  std::uint64_t zero = 0;
  std::uint64_t control = 0;     // C0 other than tab, LF, FF, CR and zero; C1; 0x0A0D
  std::uint64_t nonchar = 0;     // U+FFFE, U+FFFF
  std::uint64_t high = 0;        // high surrogates
  std::uint64_t low = 0;         // low surrogates
  std::uint64_t pairs = 0;       // a high surrogate followed by a low one
  std::uint64_t notAscii16 = 0;  // units other than printable ASCII, tab, LF, CR

  UnitCounts& operator+=(const UnitCounts& o) {
    whitespace += o.whitespace;
    zero += o.zero;
    control += o.control;
    nonchar += o.nonchar;
    high += o.high;
    low += o.low;
    pairs += o.pairs;
    notAscii16 += o.notAscii16;
    return *this;
  }
  // Exact over the whole buffer. Over a prefix ending inside a pair, the pair's high unit has
  // been counted and its low unit not yet.
  std::uint64_t Unpaired() const { return (high - pairs) + (low > pairs ? low - pairs : 0); }
};

template <bool Swap>
inline std::uint32_t UnitAt(const std::uint8_t* p, std::size_t i) {
  std::uint16_t u;
  std::memcpy(&u, p + 2 * i, 2);
  if constexpr (Swap) u = __builtin_bswap16(u);
  return u;
}

// Counts over units [begin, end); unit end must exist (it is read as the partner of unit
// end - 1). Written branch-free so that it vectorises; counters are 32-bit per call, so a call
// covers fewer than 2^32 units.
template <bool Swap>
[[gnu::always_inline]] inline UnitCounts CountUnitsBody(const std::uint8_t* p, std::size_t begin,
                                                        std::size_t end) {
  std::uint32_t ws = 0, zero = 0, control = 0, nonchar = 0, high = 0, low = 0, pairs = 0,
                notAscii = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint32_t u = UnitAt<Swap>(p, i);
    const std::uint32_t next = UnitAt<Swap>(p, i + 1);
    const std::uint32_t isWs = (u == 0x09) | (u == 0x0A) | (u == 0x0D);
    ws += isWs | (u == 0x20) | (u == 0x3000);
    zero += u == 0;
    control += ((u < 0x20) & (isWs == 0) & (u != 0x0C) & (u != 0)) |
               ((u - 0x7Fu) <= (0x9Fu - 0x7Fu)) | (u == 0x0A0D);
    nonchar += u >= 0xFFFE;
    const std::uint32_t isHigh = (u & 0xFC00u) == 0xD800u;
    high += isHigh;
    low += (u & 0xFC00u) == 0xDC00u;
    pairs += isHigh & ((next & 0xFC00u) == 0xDC00u);
    notAscii += ((u - 0x20u) > (0x7Eu - 0x20u)) & (isWs == 0);
  }
  UnitCounts c;
  c.whitespace = ws;
  c.zero = zero;
  c.control = control;
  c.nonchar = nonchar;
  c.high = high;
  c.low = low;
  c.pairs = pairs;
  c.notAscii16 = notAscii;
  return c;
}

[[gnu::target_clones("avx2", "default")]] UnitCounts CountUnitsLe(const std::uint8_t* p,
                                                                    std::size_t begin,
                                                                    std::size_t end) {
  return CountUnitsBody<false>(p, begin, end);
}

[[gnu::target_clones("avx2", "default")]] UnitCounts CountUnitsBe(const std::uint8_t* p,
                                                                    std::size_t begin,
                                                                    std::size_t end) {
  return CountUnitsBody<true>(p, begin, end);
}

// The last unit has no partner; it is counted alone.
template <bool Swap>
UnitCounts CountLastUnit(const std::uint8_t* p, std::size_t i) {
  std::uint8_t pair[4] = {p[2 * i], p[2 * i + 1], 0, 0};
  return CountUnitsBody<Swap>(pair, 0, 1);
}

// Byte histograms by position parity. Eight tables break the store-to-load chains of repeated
// bytes; 32-bit counters are enough for one chunk.
struct ChunkHistogram {
  std::uint32_t t[8][256];

  void Add(const std::uint8_t* p, std::size_t begin, std::size_t end) {
    std::memset(t, 0, sizeof t);
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      ++t[0][x & 0xFF];
      ++t[1][(x >> 8) & 0xFF];
      ++t[2][(x >> 16) & 0xFF];
      ++t[3][(x >> 24) & 0xFF];
      ++t[4][(x >> 32) & 0xFF];
      ++t[5][(x >> 40) & 0xFF];
      ++t[6][(x >> 48) & 0xFF];
      ++t[7][x >> 56];
    }
    for (; i < end; ++i) ++t[(i - begin) & 1][p[i]];
  }
};

struct Histograms {
  std::uint64_t even[256] = {};
  std::uint64_t odd[256] = {};
};

constexpr std::size_t kChunkBytes = 64 * 1024;  // even: chunks keep the parity of positions

struct Order {
  bool wanted = false;
  bool alive = false;  // some requested result still depends on the rest of the buffer
  bool wantIllegal = false;
  UnitCounts c;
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
    std::size_t done = 0;
    static thread_local ChunkHistogram chunk;
    while (done < m_n && (le.alive || be.alive)) {
      const std::size_t end = std::min(m_n, done + kChunkBytes);
      chunk.Add(m_p, done, end);
      for (int v = 0; v < 256; ++v) {
        m_hist.even[v] += chunk.t[0][v] + chunk.t[2][v] + chunk.t[4][v] + chunk.t[6][v];
        m_hist.odd[v] += chunk.t[1][v] + chunk.t[3][v] + chunk.t[5][v] + chunk.t[7][v];
      }
      const std::size_t unitBegin = done / 2;
      const std::size_t unitEnd = std::min(end / 2, m_units - 1);
      if (le.alive) CountChunk<false>(le, unitBegin, unitEnd, end / 2);
      if (be.alive) CountChunk<true>(be, unitBegin, unitEnd, end / 2);
      done = end;
    }
    m_histComplete = done >= m_n;
    m_zeroBytes = m_hist.even[0] + m_hist.odd[0];
    if (!m_histComplete && m_zeroBytes == 0) {
      m_zeroBytes = std::memchr(m_p + done, 0, m_n - done) != nullptr ? 1 : 0;
    }
  }

  bool HasZeroBytes() const { return m_zeroBytes != 0; }

  bool Ascii16(const Order& o) const { return m_units > 0 && o.c.notAscii16 == 0; }

  bool Illegal(const Order& o) const { return o.c.nonchar + o.c.Unpaired() > 0; }

  template <bool Swap>
  bool Statistics(const Order& o) const {
    if (m_units == 0 || m_content == 0 || !m_histComplete) return false;
    const std::uint64_t* hi = Swap ? m_hist.even : m_hist.odd;
    const std::uint64_t* lo = Swap ? m_hist.odd : m_hist.even;
    if (Faults<Swap>(o) > m_tolerance) return false;

    std::uint64_t groups[kOwn + 256] = {};
    for (int v = 0; v < 256; ++v) groups[kScript[v]] += hi[v];
    std::uint64_t scriptUnits = 0, top = 0;
    for (std::size_t g = kCommon + 1; g < std::size(groups); ++g) {
      if (g == kRare) continue;
      scriptUnits += groups[g];
      top = std::max(top, groups[g]);
    }
    if (4 * top < 3 * scriptUnits) return false;

    return !ReadsAsEightBit(hi, lo);
  }

 private:
  template <bool Swap>
  void CountChunk(Order& o, std::size_t begin, std::size_t end, std::size_t chunkUnitEnd) {
    if (begin < end) o.c += Swap ? CountUnitsBe(m_p, begin, end) : CountUnitsLe(m_p, begin, end);
    if (chunkUnitEnd == m_units) o.c += CountLastUnit<Swap>(m_p, m_units - 1);
    // Early out: every requested result for this byte order is settled negative.
    const bool statisticsSettled = Faults<Swap>(o) > m_tolerance;
    const bool asciiSettled = o.c.notAscii16 != 0;
    const bool illegalSettled = !o.wantIllegal || Illegal(o);
    if (statisticsSettled && asciiSettled && illegalSettled) o.alive = false;
    if (chunkUnitEnd == m_units) o.alive = false;
  }

  // Units that text does not hold or hardly ever holds, over the part counted so far. Zero units other than the
  // trailing padding count here.
  template <bool Swap>
  std::uint64_t Faults(const Order& o) const {
    const std::uint64_t* hi = Swap ? m_hist.even : m_hist.odd;
    std::uint64_t rare = 0;
    for (int v = 0; v < 256; ++v) rare += kScript[v] == kRare ? hi[v] : 0;
    const std::uint64_t innerZero = o.c.zero > m_trailingZero ? o.c.zero - m_trailingZero : 0;
    return o.c.control + o.c.nonchar + o.c.Unpaired() + innerZero + rare;
  }

  // Whether the bytes read better as 8-bit text: they hold no control bytes besides tab, LF,
  // FF, CR (zero bytes aside), nothing lines up on every other byte as UTF-16 makes it, and the
  // text is mostly ASCII, has spaces, or is well-formed UTF-8.
  bool ReadsAsEightBit(const std::uint64_t* hi, const std::uint64_t* lo) const {
    std::uint64_t controls = 0, ascii = 0;
    for (int v = 1; v < 0x80; ++v) {
      const std::uint64_t count = hi[v] + lo[v];
      const bool whitespace = v == 0x09 || v == 0x0A || v == 0x0C || v == 0x0D;
      if ((v < 0x20 && !whitespace) || v == 0x7F) {
        controls += count;
      } else {
        ascii += count;
      }
    }
    if (controls != 0) return false;
    for (int v = 0; v < 256; ++v) {
      if (IsLetterHighByte(v) && hi[v] >= 2 && 2 * hi[v] >= m_content && hi[v] > 2 * lo[v]) {
        return false;
      }
    }
    const std::uint64_t zeroHi = hi[0] - std::min(hi[0], m_trailingZero);
    const std::uint64_t zeroLo = lo[0] - std::min(lo[0], m_trailingZero);
    if (zeroHi >= 2 && zeroHi >= 3 * zeroLo && 8 * zeroHi >= m_content) return false;

    const std::uint64_t nonZero = m_n - hi[0] - lo[0];
    const std::uint64_t spaces = hi[0x20] + lo[0x20];
    if (3 * ascii >= 2 * nonZero) return true;
    if (spaces >= std::max<std::uint64_t>(1, nonZero / 32)) return true;
    return vellum::utf::CountIllFormedUtf8(reinterpret_cast<const char*>(m_p), m_n) == 0;
  }

  const std::uint8_t* m_p;
  std::size_t m_n;
  std::size_t m_units;
  std::uint64_t m_trailingZero = 0;
  std::uint64_t m_content = 0;
  std::uint64_t m_tolerance = 0;
  Histograms m_hist;
  bool m_histComplete = false;
  std::uint64_t m_zeroBytes = 0;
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
  if (n > 0) {
    Analysis analysis(p, n);
    analysis.Run(le, be);
    if (analysis.HasZeroBytes()) result |= IS_TEXT_UNICODE_NULL_BYTES;
    if (le.wanted) {
      if (analysis.Ascii16(le)) result |= IS_TEXT_UNICODE_ASCII16;
      if (analysis.Statistics<false>(le)) {
        result |= IS_TEXT_UNICODE_STATISTICS;
        if (le.c.whitespace != 0) result |= IS_TEXT_UNICODE_CONTROLS;
      }
      if (n % 2 == 0 && analysis.Illegal(le)) result |= IS_TEXT_UNICODE_ILLEGAL_CHARS;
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
