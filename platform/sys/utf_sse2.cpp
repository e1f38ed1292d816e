// The SSE2 kernel (part of every x86-64 CPU): 16 code units per step while the text is ASCII,
// the shared scalar steps from the first character that is not. Text outside ASCII mostly comes
// in runs, spaces and punctuation mixed in: once a block is not ASCII, the scalar steps go on 16
// units at a time until a whole block of them was ASCII, and only then does the vector test
// return. Testing each block again would cost a test and a mispredicted branch per run of
// letters.
#include <emmintrin.h>

#include "platform/sys/utf_inline.h"
#include "platform/sys/utf_kernel.h"

namespace vellum::utf::sse2 {
namespace {

inline std::size_t Min(std::size_t a, std::size_t b) { return a < b ? a : b; }

std::uint64_t Sse2Utf8Length(const char16_t* src, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i m80 = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i m800 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i mfc = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i hs = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i ls = _mm_set1_epi16(static_cast<short>(0xDC00));
  const __m128i ones = _mm_set1_epi16(1);
  // Each step adds between -4 and 0 to a 16-bit lane: 4096 steps stay inside int16.
  while (i + 9 <= n) {
    const std::size_t steps = Min((n - 1 - i) / 8, 4096);
    __m128i acc = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 1));
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, m80), zero);
      const __m128i twoByte = _mm_cmpeq_epi16(_mm_and_si128(v, m800), zero);
      const __m128i pair = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(v, mfc), hs),
                                         _mm_cmpeq_epi16(_mm_and_si128(next, mfc), ls));
      acc = _mm_add_epi16(acc,
                          _mm_add_epi16(_mm_add_epi16(ascii, twoByte), _mm_add_epi16(pair, pair)));
    }
    const __m128i s4 = _mm_madd_epi16(acc, ones);
    const __m128i s2 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
    const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, 0xB1));
    const std::int64_t adjust = _mm_cvtsi128_si32(s1);
    total += static_cast<std::uint64_t>(static_cast<std::int64_t>(24 * steps) + adjust);
  }
  for (; i < n; ++i) {
    const std::uint32_t u = src[i];
    total += 1 + (u >= 0x80) + (u >= 0x800);
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) total -= 2;
  }
  return total;
}

Progress Sse2ToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m128i mask = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  // 16 units pack into 16 bytes whatever they hold; only the ASCII prefix of the block is kept
  // (the scalar steps overwrite the rest). The store needs 16 bytes of room.
  while (i + 16 <= n && cap - w >= 20) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm_packus_epi16(a, b));
    const std::uint32_t ascii =
        static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, mask), zero))) |
        (static_cast<std::uint32_t>(
             _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, mask), zero)))
         << 16);
    if (ascii == 0xFFFFFFFFu) {
      i += 16;
      w += 16;
      continue;
    }
    const std::size_t prefix = static_cast<std::size_t>(__builtin_ctz(~ascii)) / 2;
    i += prefix;
    w += prefix;
    // One byte per unit written for a block read: it was ASCII.
    for (;;) {
      const std::size_t i0 = i, w0 = w, stop = Min(i + 16, n);
      Utf16ToUtf8Steps(src, n, stop, dst, cap, i, w);
      if (i < stop) return {i, w};  // the output is full
      if (w - w0 == i - i0 || i + 16 > n) break;
    }
  }
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

std::uint64_t Sse2Utf16Length(const char* src, std::size_t n) {
  std::uint64_t units = 0;
  std::size_t i = 0;
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(v) == 0) {
      units += 16;
      i += 16;
      continue;
    }
    // As many units as bytes read: the block was ASCII.
    for (;;) {
      const std::size_t i0 = i;
      const std::uint64_t counted = Utf8CountSteps(src, n, Min(i + 16, n), i);
      units += counted;
      if (counted == i - i0 || i + 16 > n) break;
    }
  }
  return units + Utf8CountSteps(src, n, n, i);
}

Progress Sse2ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n && cap - w >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(v) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w + 8), _mm_unpackhi_epi8(v, zero));
      i += 16;
      w += 16;
      continue;
    }
    // As many units written as bytes read: the block was ASCII.
    for (;;) {
      const std::size_t i0 = i, w0 = w, stop = Min(i + 16, n);
      Utf8ToUtf16Steps(src, n, stop, dst, cap, i, w);
      if (i < stop) return {i, w};  // the output is full
      if (w - w0 == i - i0 || i + 16 > n) break;
    }
  }
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

}  // namespace

constexpr Kernel kKernel{Sse2Utf8Length, Sse2ToUtf8, Sse2Utf16Length, Sse2ToUtf16};

}  // namespace vellum::utf::sse2
