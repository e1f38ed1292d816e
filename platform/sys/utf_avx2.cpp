// The AVX2 kernel: 32 code units per step while the text is ASCII, the shared scalar steps for
// the rest of a block that is not. Compiled with -mavx2; reached only after the CPU check.
#include <immintrin.h>

#include "platform/sys/utf.h"
#include "platform/sys/utf_inline.h"

// No standard-library templates here: an out-of-line copy built for AVX2 could be the one the
// linker keeps for the whole program.
namespace vellum::utf {
namespace {

inline std::size_t Min(std::size_t a, std::size_t b) { return a < b ? a : b; }

std::uint64_t Avx2Utf8Length(const char16_t* src, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m80 = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i m800 = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i mfc = _mm256_set1_epi16(static_cast<short>(0xFC00));
  const __m256i hs = _mm256_set1_epi16(static_cast<short>(0xD800));
  const __m256i ls = _mm256_set1_epi16(static_cast<short>(0xDC00));
  const __m256i ones = _mm256_set1_epi16(1);
  // Each step adds between -4 and 0 to a 16-bit lane: 4096 steps stay inside int16.
  while (i + 17 <= n) {
    const std::size_t steps = Min((n - 1 - i) / 16, 4096);
    __m256i acc = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
      const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(v, m80), zero);
      const __m256i twoByte = _mm256_cmpeq_epi16(_mm256_and_si256(v, m800), zero);
      const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(v, mfc), hs),
                                            _mm256_cmpeq_epi16(_mm256_and_si256(next, mfc), ls));
      acc = _mm256_add_epi16(
          acc, _mm256_add_epi16(_mm256_add_epi16(ascii, twoByte), _mm256_add_epi16(pair, pair)));
    }
    const __m256i sum32 = _mm256_madd_epi16(acc, ones);
    const __m128i s4 =
        _mm_add_epi32(_mm256_castsi256_si128(sum32), _mm256_extracti128_si256(sum32, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
    const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, 0xB1));
    const std::int64_t adjust = _mm_cvtsi128_si32(s1);
    total += static_cast<std::uint64_t>(static_cast<std::int64_t>(48 * steps) + adjust);
  }
  for (; i < n; ++i) {
    const std::uint32_t u = src[i];
    total += 1 + (u >= 0x80) + (u >= 0x800);
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) total -= 2;
  }
  return total;
}

Progress Avx2ToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i zero = _mm256_setzero_si256();
  // 32 units pack into 32 bytes whatever they hold; only the ASCII prefix of the block is kept
  // (the rest is overwritten next), so a lone character outside ASCII costs one scalar step.
  // The margin keeps that step inside the buffer.
  while (i + 32 <= n && cap - w >= 36) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
    // packus works per 128-bit lane: a0-7 b0-7 | a8-15 b8-15; the permute restores order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), packed);
    const std::uint64_t ascii =
        static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(a, mask), zero))) |
        (std::uint64_t{static_cast<std::uint32_t>(
             _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(b, mask), zero)))}
         << 32);
    if (ascii == ~std::uint64_t{0}) {
      i += 32;
      w += 32;
      continue;
    }
    const std::size_t prefix = static_cast<std::size_t>(__builtin_ctzll(~ascii)) / 2;
    i += prefix;
    w += prefix;
    // Text outside ASCII mostly comes in runs: take a run's start the scalar way for a while.
    const std::size_t stop = prefix == 0 ? i + 16 : i + 1;
    Utf16ToUtf8Steps(src, n, stop, dst, cap, i, w);
  }
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

std::uint64_t Avx2Utf16Length(const char* src, std::size_t n) {
  std::uint64_t units = 0;
  std::size_t i = 0;
  while (i + 32 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_movemask_epi8(v) == 0) {
      units += 32;
      i += 32;
      continue;
    }
    units += Utf8CountSteps(src, n, i + 32, i);
  }
  return units + Utf8CountSteps(src, n, n, i);
}

Progress Avx2ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  while (i + 32 <= n && cap - w >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_movemask_epi8(v) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
      i += 32;
      w += 32;
      continue;
    }
    const std::size_t stop = i + 32;
    Utf8ToUtf16Steps(src, n, stop, dst, cap, i, w);
    if (i < stop) return {i, w};
  }
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

constexpr Kernel kAvx2{"avx2", Avx2Utf8Length, Avx2ToUtf8, Avx2Utf16Length, Avx2ToUtf16};

}  // namespace

const Kernel& Avx2KernelTable() { return kAvx2; }

}  // namespace vellum::utf
