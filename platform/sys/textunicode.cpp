#include "platform/sys/textunicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/kernels.h"
#include "platform/sys/textcount.h"
#include "platform/sys/textreading.h"

namespace {

using vellum::textcount::CountingKernel;
using vellum::textcount::kChunkUnits;
using vellum::textcount::UnitCounts;

// Exact over the whole buffer. Over a prefix ending inside a pair, the pair's high unit has been
// counted and its low unit not yet.
std::uint64_t Unpaired(const UnitCounts& c) {
  return (c.high - c.pairs) + (c.low > c.pairs ? c.low - c.pairs : 0);
}

struct Order {
  bool wanted = false;
  bool alive = false;  // some requested result still depends on the rest of the buffer
  bool wantIllegal = false;
  UnitCounts c;
};

class Analysis {
 public:
  // `zeroByte`: whether any of the n bytes is zero.
  Analysis(const std::uint8_t* p, std::size_t n, bool zeroByte)
      : m_p(p),
        m_units(n % 2 == 0 ? n / 2 : 0),
        m_count(vellum::kernels::ActiveTable<CountingKernel>(vellum::textcount::Kernels())) {
    while (m_trailingZero < m_units && p[2 * (m_units - 1 - m_trailingZero)] == 0 &&
           p[2 * (m_units - 1 - m_trailingZero) + 1] == 0) {
      ++m_trailingZero;
    }
    // Zero units after the text are padding when there are fewer of them than units of text;
    // more are part of the data (the zero fields of a file header), and count as faults.
    if (m_trailingZero >= m_units - m_trailingZero) m_trailingZero = 0;
    m_content = m_units - m_trailingZero;
    m_tolerance = m_content / 100;
    m_eightBitLength = n;
    while (m_eightBitLength > 0 && p[m_eightBitLength - 1] == 0) --m_eightBitLength;
    m_innerZeroByte = zeroByte && std::memchr(p, 0, m_eightBitLength) != nullptr;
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

  // Whitespace alone (a tab, a line feed: 09 00) is no text of ASCII characters.
  bool Ascii16(const Order& o) const {
    return m_units > 0 && o.c.notAscii16 == 0 && o.c.whitespace < m_units;
  }

  bool Illegal(const Order& o) const { return o.c.nonchar + Unpaired(o.c) > 0; }

  // The bytes read as UTF-16 text of this byte order better than as 8-bit text in the locale's
  // code set. The hard faults are counted over the whole buffer; the readings weigh a sample.
  template <bool Swap>
  bool Statistics(const Order& o) const {
    if (m_units == 0 || m_content == 0) return false;
    if (Faults(o) > m_tolerance) return false;
    const vellum::text::Reading& utf16 = Utf16(Swap);
    if (utf16.evidence <= 0 || !vellum::text::PlausibleUtf16(utf16)) return false;
    // Zero bytes on the units' low side, where this byte order puts few, are the other order's.
    const std::uint64_t zeroLow = o.c.zeroLow - std::min(o.c.zeroLow, m_trailingZero);
    const std::uint64_t zeroHigh = o.c.zeroHigh - std::min(o.c.zeroHigh, m_trailingZero);
    // A line of symbols is the exception: "────" is 00 25 00 25.
    if (zeroLow >= 2 && 2 * zeroLow > m_content && zeroLow > zeroHigh &&
        !(utf16.letters == 0 && utf16.symbols != 0)) {
      return false;
    }
    // 8-bit text holds no zero byte before its end: a zero inside leaves only the UTF-16 reading.
    if (m_innerZeroByte) return true;
    const vellum::text::Reading& eightBit = EightBit();
    // Well-formed UTF-8 with characters beyond ASCII is the locale's text, when it reads as
    // words: "LN" + U+A3C5 + "Q" (the bytes of 乌迪内) is none.
    if (eightBit.utf8 && eightBit.bad == 0 && eightBit.wide != 0 &&
        vellum::text::PlausibleUtf8(eightBit)) {
      return false;
    }
    // Plain ASCII is the locale's text unless the UTF-16 reading, with no unusual character,
    // outweighs the ASCII reading, whose words are weighed by their shape too: "'Y)s)s" is
    // poor ASCII and 大猩猩 a good word, "text" good ASCII and 整瑸 no word.
    // Two bytes of ASCII against one ideograph is a tie.
    if (m_count.plainAscii(m_p, m_eightBitLength)) {
      // A row of one sign is a rule or an emphasis ("!!!!!!" is no ℡℡℡).
      const bool row = std::all_of(m_p, m_p + m_eightBitLength,
                                   [first = m_p[0]](std::uint8_t b) { return b == first; });
      return !row && utf16.chars >= 2 && utf16.unusual == 0 && utf16.evidence > eightBit.evidence;
    }
    // A tie goes to the locale's own text.
    return utf16.evidence > eightBit.evidence;
  }

 private:
  template <bool Swap>
  void CountChunk(Order& o, std::size_t begin, std::size_t end) {
    const auto count = Swap ? m_count.countBe : m_count.countLe;
    const std::size_t paired = std::min(end, m_units - 1);
    if (begin < paired) count(m_p, begin, paired, o.c);
    if (end == m_units) {
      // The last unit has no partner; it is counted alone.
      const std::size_t last = m_units - 1;
      const std::uint8_t alone[4] = {m_p[2 * last], m_p[2 * last + 1], 0, 0};
      count(alone, 0, 1, o.c);
      o.alive = false;
      return;
    }
    // Early out: every requested result for this byte order is settled negative.
    const bool statisticsSettled = Faults(o) > m_tolerance;
    const bool asciiSettled = o.c.notAscii16 != 0;
    const bool illegalSettled = !o.wantIllegal || Illegal(o);
    if (statisticsSettled && asciiSettled && illegalSettled) o.alive = false;
  }

  // Units that text does not hold, over the part counted so far. Zero units other than the
  // trailing padding count here.
  std::uint64_t Faults(const Order& o) const {
    const std::uint64_t innerZero = o.c.zero > m_trailingZero ? o.c.zero - m_trailingZero : 0;
    return o.c.control + o.c.nonchar + o.c.privateUse + Unpaired(o.c) + innerZero;
  }

  // The readings, each read once, when first asked.
  const vellum::text::Reading& Utf16(bool swap) const {
    if (!m_utf16Read[swap]) {
      m_utf16[swap] = vellum::text::ReadUtf16(m_p, m_content, swap);
      m_utf16Read[swap] = true;
    }
    return m_utf16[swap];
  }
  const vellum::text::Reading& EightBit() const {
    if (!m_eightBitRead) {
      m_eightBit = vellum::text::ReadEightBit(m_p, m_eightBitLength);
      m_eightBitRead = true;
    }
    return m_eightBit;
  }

  const std::uint8_t* m_p;
  std::size_t m_units;
  const CountingKernel& m_count;
  std::uint64_t m_trailingZero = 0;
  std::uint64_t m_content = 0;
  std::uint64_t m_tolerance = 0;
  std::size_t m_eightBitLength = 0;  // the bytes before the trailing zero bytes
  bool m_innerZeroByte = false;
  mutable vellum::text::Reading m_utf16[2];
  mutable bool m_utf16Read[2] = {false, false};
  mutable vellum::text::Reading m_eightBit;
  mutable bool m_eightBitRead = false;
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
  const bool zeroByte = n > 0 && std::memchr(p, 0, n) != nullptr;
  if (zeroByte) result |= IS_TEXT_UNICODE_NULL_BYTES;
  if (n > 0 && n % 2 == 0 && (le.wanted || be.wanted)) {
    Analysis analysis(p, n, zeroByte);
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
