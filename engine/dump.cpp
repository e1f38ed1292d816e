#include <array>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"

namespace {

constexpr std::u16string_view kHeader = u"Binary data:\r\n";
constexpr int kBytesPerLine = 16;
constexpr int kCharColumn = 48;

// "xy " for every byte, padded to four units so that one 8-byte store writes it; the fourth
// unit lands where the next byte's pair (or the fill, or the character column) goes next.
struct HexTable {
  std::array<std::uint64_t, 256> cells{};
  constexpr HexTable() {
    constexpr char16_t digits[] = u"0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      cells[b] = std::uint64_t{digits[b >> 4]} | (std::uint64_t{digits[b & 15]} << 16) |
                 (std::uint64_t{u' '} << 32);
    }
  }
};
constexpr HexTable kHex;

// 00, 09, 0A, 0D show as "."; 80..FF widen with their sign, 0xFF00 + byte.
constexpr char16_t CharFor(std::uint8_t b) {
  if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) return u'.';
  return static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b)));
}

inline void PutHex(char16_t* out, std::uint8_t b) {
  std::memcpy(out, &kHex.cells[b], sizeof(std::uint64_t));
}

inline void PutFullLine(char16_t* out, const std::uint8_t* bytes) {
  for (int j = 0; j < kBytesPerLine; ++j) PutHex(out + 3 * j, bytes[j]);
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i zero = _mm_setzero_si128();
  const __m128i sign = _mm_cmpgt_epi8(zero, v);
  const __m128i lo = _mm_unpacklo_epi8(v, sign);
  const __m128i hi = _mm_unpackhi_epi8(v, sign);
  const __m128i dot = _mm_set1_epi16(u'.');
  auto shown = [&](__m128i w) {
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(w, zero), _mm_cmpeq_epi16(w, _mm_set1_epi16(0x09))),
        _mm_or_si128(_mm_cmpeq_epi16(w, _mm_set1_epi16(0x0A)),
                     _mm_cmpeq_epi16(w, _mm_set1_epi16(0x0D))));
    return _mm_or_si128(_mm_and_si128(blank, dot), _mm_andnot_si128(blank, w));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kCharColumn), shown(lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kCharColumn + 8), shown(hi));
#else
  for (int j = 0; j < kBytesPerLine; ++j) out[kCharColumn + j] = CharFor(bytes[j]);
#endif
  out[kCharColumn + kBytesPerLine] = u'\r';
  out[kCharColumn + kBytesPerLine + 1] = u'\n';
}

// A line of 1..15 bytes; the hex cells' spare units fall inside the fill.
inline void PutPartialLine(char16_t* out, const std::uint8_t* bytes, int count) {
  for (int j = 0; j < count; ++j) PutHex(out + 3 * j, bytes[j]);
  for (int k = 3 * count; k < kCharColumn; ++k) out[k] = u' ';
  for (int j = 0; j < count; ++j) out[kCharColumn + j] = CharFor(bytes[j]);
  out[kCharColumn + count] = u'\r';
  out[kCharColumn + count + 1] = u'\n';
}

}  // namespace

std::u16string RenderBinaryDump(const std::uint8_t* bytes, std::int32_t n) {
  if (bytes == nullptr || n < 0) n = 0;
  const std::int64_t lines = (static_cast<std::int64_t>(n) + kBytesPerLine - 1) / kBytesPerLine;
  const std::int64_t length =
      static_cast<std::int64_t>(kHeader.size()) + (kCharColumn + 2) * lines + n;
  if (length > std::numeric_limits<std::int32_t>::max()) AfxThrowMemoryException();

  std::u16string text;
  try {
    text.reserve(static_cast<std::size_t>(length));
    AdviseLargeBuffer(text.data(), static_cast<std::size_t>(length) * sizeof(char16_t));
    text.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  char16_t* out = text.data();
  std::memcpy(out, kHeader.data(), kHeader.size() * sizeof(char16_t));
  out += kHeader.size();
  const std::int32_t full = n / kBytesPerLine;
  for (std::int32_t line = 0; line < full; ++line) {
    PutFullLine(out, bytes + static_cast<std::size_t>(line) * kBytesPerLine);
    out += kCharColumn + kBytesPerLine + 2;
  }
  if (const int rest = n % kBytesPerLine; rest != 0) {
    PutPartialLine(out, bytes + static_cast<std::size_t>(full) * kBytesPerLine, rest);
  }
  return text;
}
