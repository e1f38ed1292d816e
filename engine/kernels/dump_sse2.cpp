// The dump's full lines with the character column made 8 units per SSE2 step.
#include <emmintrin.h>

#include "engine/kernels/dump_kernel.h"

namespace vellum::dump::sse2 {
namespace {

// The comparisons cover whole 16-bit units, so a widened byte such as 0xFF8D does not match 0x0D.
// Matching lanes become all ones and select the dot; the others keep their unit.
inline __m128i Shown(__m128i units) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i blank = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi16(units, zero), _mm_cmpeq_epi16(units, _mm_set1_epi16(0x09))),
      _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x0A)),
                   _mm_cmpeq_epi16(units, _mm_set1_epi16(0x0D))));
  return _mm_or_si128(_mm_and_si128(blank, _mm_set1_epi16(u'.')), _mm_andnot_si128(blank, units));
}

void FullLines(char16_t* out, const std::uint8_t* bytes, std::int32_t lines) {
  for (std::int32_t line = 0; line < lines; ++line, out += kFullLineUnits, bytes += kBytesPerLine) {
    // Must run in ascending order and before the character stores: each cell's fourth unit is
    // overwritten by the next cell, and the last one, at unit 48, by the first character.
    for (int j = 0; j < kBytesPerLine; ++j) PutHex(out + 3 * j, bytes[j]);
    // Each byte widened with its sign, as CharFor does.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // Bytes from 0x80 up give 0xFF here, which the unpacking places as the high byte: E9 becomes
    // 0xFFE9.
    const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kCharColumn),
                     Shown(_mm_unpacklo_epi8(v, sign)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kCharColumn + 8),
                     Shown(_mm_unpackhi_epi8(v, sign)));
    PutLineEnd(out, kBytesPerLine);
  }
}

}  // namespace

constexpr LineKernel kLines{FullLines};

}  // namespace vellum::dump::sse2
