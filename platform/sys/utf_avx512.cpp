// The AVX-512 kernel (BW, VL, VBMI, VBMI2): every character of 1 to 4 UTF-8 bytes converted in
// vector code, with the shared scalar steps only for the last few units of the input or the
// output and for blocks that hold ill-formed text. Compiled with the AVX-512 flags; reached only
// after the CPU check.
//
// UTF-16 -> UTF-8 takes 32 units per step. Text below U+0800 packs each unit into a 16-bit lane of
// one or two bytes; other text widens each unit to a 32-bit lane holding its 1 to 4 bytes (a
// surrogate pair's four bytes in the lane of its high surrogate, none in the low one's, U+FFFD's
// three in the lane of an unpaired surrogate). A byte compress then keeps the bytes in use.
//
// UTF-8 -> UTF-16 takes up to 64 bytes per step: masks of lead and continuation bytes give the
// well-formedness of the block by mask arithmetic, a compress of the lead positions and byte
// permutations gather each character's bytes into a 16-bit lane, and the lane's value follows
// from its lead byte. A 4-byte sequence yields two lanes: its lead gives the high surrogate and
// its third byte, standing in as a second lead, the low one. A step ends before the block's last
// lead byte, so that no character is cut; a block with anything ill-formed before that point is
// left to the scalar steps, which know the replacement rules.
#include <immintrin.h>

#include "platform/sys/utf.h"
#include "platform/sys/utf_inline.h"

// No standard-library templates here: an out-of-line copy built for AVX-512 could be the one the
// linker keeps for the whole program.
namespace vellum::utf {
namespace {

inline unsigned Count32(__mmask32 m) { return static_cast<unsigned>(__builtin_popcount(m)); }
inline unsigned Count64(__mmask64 m) { return static_cast<unsigned>(__builtin_popcountll(m)); }

// ---- UTF-16 -> UTF-8 --------------------------------------------------------------------------

std::uint64_t Avx512Utf8Length(const char16_t* src, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  const __m512i m80 = _mm512_set1_epi16(static_cast<short>(0xFF80));
  const __m512i m800 = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i mfc = _mm512_set1_epi16(static_cast<short>(0xFC00));
  const __m512i hs = _mm512_set1_epi16(static_cast<short>(0xD800));
  const __m512i ls = _mm512_set1_epi16(static_cast<short>(0xDC00));
  // Each unit counts 1, 2 or 3 bytes; a high surrogate followed by a low one 2 less (the pair
  // makes 4 bytes, not 6). The next unit is read one position on, so one unit is kept in hand.
  while (i + 65 <= n) {
    const __m512i a = _mm512_loadu_si512(src + i);
    const __m512i b = _mm512_loadu_si512(src + i + 32);
    const __m512i an = _mm512_loadu_si512(src + i + 1);
    const __m512i bn = _mm512_loadu_si512(src + i + 33);
    const std::uint64_t two = _mm512_test_epi16_mask(a, m80) |
                              (std::uint64_t{_mm512_test_epi16_mask(b, m80)} << 32);
    const std::uint64_t three = _mm512_test_epi16_mask(a, m800) |
                                (std::uint64_t{_mm512_test_epi16_mask(b, m800)} << 32);
    const __mmask32 pa = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, mfc), hs) &
                         _mm512_cmpeq_epi16_mask(_mm512_and_si512(an, mfc), ls);
    const __mmask32 pb = _mm512_cmpeq_epi16_mask(_mm512_and_si512(b, mfc), hs) &
                         _mm512_cmpeq_epi16_mask(_mm512_and_si512(bn, mfc), ls);
    total += 64 + Count64(two) + Count64(three) - 2 * (Count32(pa) + Count32(pb));
    i += 64;
  }
  for (; i < n; ++i) {
    const std::uint32_t u = src[i];
    total += 1 + (u >= 0x80) + (u >= 0x800);
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) total -= 2;
  }
  return total;
}

// The bytes of 16 units widened to 32-bit lanes, and the mask of the bytes in use. `two` and
// `three` mark the units of at least 2 and 3 bytes.
struct Lanes {
  __m512i bytes;
  __m512i length;  // per lane, one 0x01 byte for each byte in use
};

inline Lanes WideLanes(__m512i u, __mmask16 two, __mmask16 three) {
  const __m512i x3F = _mm512_set1_epi32(0x3F);
  // 0xC0 | u >> 6, 0x80 | u & 0x3F
  const __m512i w2 = _mm512_or_si512(
      _mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_slli_epi32(_mm512_and_si512(u, x3F), 8)),
      _mm512_set1_epi32(0x80C0));
  // 0xE0 | u >> 12, 0x80 | (u >> 6) & 0x3F, 0x80 | u & 0x3F
  const __m512i w3 = _mm512_or_si512(
      _mm512_or_si512(_mm512_srli_epi32(u, 12),
                      _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(u, 6), x3F), 8)),
      _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(u, x3F), 16),
                      _mm512_set1_epi32(0x8080E0)));
  const __m512i bytes = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(u, two, w2), three, w3);
  const __m512i length = _mm512_mask_mov_epi32(
      _mm512_mask_mov_epi32(_mm512_set1_epi32(0x01), two, _mm512_set1_epi32(0x0101)), three,
      _mm512_set1_epi32(0x010101));
  return {bytes, length};
}

// The same where `pairs` marks the high surrogates of pairs, whose code point takes `next`, the
// following unit, and `none` the lanes that give no byte (the low surrogates of pairs).
inline Lanes WideLanesWithPairs(__m512i u, __m512i next, __mmask16 two, __mmask16 three,
                                __mmask16 pairs, __mmask16 none) {
  Lanes l = WideLanes(u, two, three);
  // cp = 0x10000 + (hi - 0xD800) * 0x400 + (lo - 0xDC00)
  const __m512i cp = _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(u, 10), next),
                                      _mm512_set1_epi32(0x35FDC00));
  const __m512i x3F = _mm512_set1_epi32(0x3F);
  const __m512i w4 = _mm512_or_si512(
      _mm512_or_si512(
          _mm512_or_si512(_mm512_srli_epi32(cp, 18),
                          _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(cp, 12), x3F), 8)),
          _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(cp, 6), x3F), 16),
                          _mm512_slli_epi32(_mm512_and_si512(cp, x3F), 24))),
      _mm512_set1_epi32(static_cast<int>(0x808080F0u)));
  l.bytes = _mm512_mask_mov_epi32(l.bytes, pairs, w4);
  l.length = _mm512_maskz_mov_epi32(
      static_cast<__mmask16>(~none),
      _mm512_mask_mov_epi32(l.length, pairs, _mm512_set1_epi32(0x01010101)));
  return l;
}

// Stores the used bytes of `l` at dst (a full 64-byte store) and returns how many they are.
inline std::size_t Emit(const Lanes& l, char* dst) {
  const __mmask64 used = _mm512_test_epi8_mask(l.length, l.length);
  _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(used, l.bytes));
  return Count64(used);
}

Progress Avx512ToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m512i m80 = _mm512_set1_epi16(static_cast<short>(0xFF80));
  const __m512i m800 = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i mfc = _mm512_set1_epi16(static_cast<short>(0xFC00));
  const __m512i m3F = _mm512_set1_epi16(0x3F);
  // 32 units make at most 96 bytes; the two 64-byte stores reach at most 113 bytes on.
  while (i + 32 <= n && cap - w >= 128) {
    const __m512i v = _mm512_loadu_si512(src + i);
    const __mmask32 two = _mm512_test_epi16_mask(v, m80);
    if (two == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), _mm512_cvtepi16_epi8(v));
      i += 32;
      w += 32;
      continue;
    }
    const __mmask32 three = _mm512_test_epi16_mask(v, m800);
    if (three == 0) {
      // One or two bytes per unit, in a 16-bit lane: 0xC0 | u >> 6, 0x80 | u & 0x3F.
      const __m512i w2 = _mm512_or_si512(
          _mm512_or_si512(_mm512_srli_epi16(v, 6), _mm512_slli_epi16(_mm512_and_si512(v, m3F), 8)),
          _mm512_set1_epi16(static_cast<short>(0x80C0)));
      const __m512i bytes = _mm512_mask_mov_epi16(v, two, w2);
      const __m512i len =
          _mm512_mask_mov_epi16(_mm512_set1_epi16(0x01), two, _mm512_set1_epi16(0x0101));
      const __mmask64 used = _mm512_test_epi8_mask(len, len);
      _mm512_storeu_si512(dst + w, _mm512_maskz_compress_epi8(used, bytes));
      i += 32;
      w += Count64(used);
      continue;
    }
    const __m512i lo16 = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(v));
    const __m512i hi16 = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1));
    const __m512i top = _mm512_and_si512(v, mfc);
    const __mmask32 high = _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const __mmask32 low = _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    if ((high | low) == 0) {
      w += Emit(WideLanes(lo16, static_cast<__mmask16>(two), static_cast<__mmask16>(three)),
                dst + w);
      w += Emit(WideLanes(hi16, static_cast<__mmask16>(two >> 16),
                          static_cast<__mmask16>(three >> 16)),
                dst + w);
      i += 32;
      continue;
    }
    // A high surrogate in the last lane may pair with the next block's first unit: it starts the
    // next step instead. So a low surrogate in the first lane never ends a pair.
    const __mmask32 last = high & 0x80000000u;
    const __mmask32 pairs = high & (low >> 1);
    const __mmask32 ends = pairs << 1;
    const __mmask32 lone = (high | low) & ~(pairs | ends | last);
    const __mmask32 none = ends | last;
    // Unpaired surrogates become U+FFFD (3 bytes, already in `three`).
    const __m512i fixed = _mm512_mask_mov_epi16(v, lone, _mm512_set1_epi16(static_cast<short>(0xFFFD)));
    const __m512i shiftIdx = _mm512_set_epi16(31, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                              18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                              3, 2, 1);
    const __m512i next = _mm512_permutexvar_epi16(shiftIdx, v);
    w += Emit(WideLanesWithPairs(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(fixed)),
                                 _mm512_cvtepu16_epi32(_mm512_castsi512_si256(next)),
                                 static_cast<__mmask16>(two), static_cast<__mmask16>(three),
                                 static_cast<__mmask16>(pairs), static_cast<__mmask16>(none)),
              dst + w);
    w += Emit(WideLanesWithPairs(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(fixed, 1)),
                                 _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(next, 1)),
                                 static_cast<__mmask16>(two >> 16),
                                 static_cast<__mmask16>(three >> 16),
                                 static_cast<__mmask16>(pairs >> 16),
                                 static_cast<__mmask16>(none >> 16)),
              dst + w);
    i += last != 0 ? 31 : 32;
  }
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

// ---- UTF-8 -> UTF-16 --------------------------------------------------------------------------

// What a 64-byte block holds up to (not including) its last lead byte.
struct Block {
  std::uint64_t leads;  // lead bytes of the characters that end before `end`
  std::uint64_t fours;  // of those, the leads of 4-byte sequences
  unsigned end;         // bytes the step takes; 0: the scalar steps must take the block
};

inline Block Classify(__m512i b) {
  const __mmask64 cont = _mm512_cmplt_epi8_mask(b, _mm512_set1_epi8(-64));  // 80..BF
  const std::uint64_t leads = ~cont;
  if (leads == 0) return {0, 0, 0};
  const unsigned end = 63 - static_cast<unsigned>(__builtin_clzll(leads));
  if (end == 0) return {0, 0, 0};
  const std::uint64_t before = (std::uint64_t{1} << end) - 1;  // positions < end
  const std::uint64_t upTo = before | (std::uint64_t{1} << end);
  const __mmask64 g2 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xC0)));
  if ((g2 & before) == 0) {
    // Only ASCII and continuation bytes: well-formed only without continuation bytes.
    if ((cont & before) != 0) return {0, 0, 0};
    return {leads & before, 0, end};
  }
  const __mmask64 g3 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xE0)));
  const __mmask64 g4 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xF0)));
  // Each lead wants exactly its continuation bytes after it, and nothing else is one.
  const std::uint64_t expected = (g2 << 1) | (g3 << 2) | (g4 << 3);
  std::uint64_t bad = (expected ^ cont) & upTo;
  // C0, C1 and F5..FF never start a well-formed sequence.
  bad |= (_mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xC2))) & g2) & before;
  bad |= _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xF5))) & before;
  if ((g3 & before) != 0) {
    // The second byte's narrower range after E0 (A0..BF), ED (80..9F), F0 (90..BF), F4 (80..8F).
    const std::uint64_t below90 = _mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0x90))) & cont;
    const std::uint64_t belowA0 = _mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xA0))) & cont;
    const std::uint64_t e0 = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xE0)));
    const std::uint64_t ed = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xED)));
    const std::uint64_t f0 = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xF0)));
    const std::uint64_t f4 = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xF4)));
    bad |= ((e0 & (belowA0 >> 1)) | (ed & ((cont & ~belowA0) >> 1)) | (f0 & (below90 >> 1)) |
            (f4 & ((cont & ~below90) >> 1))) &
           before;
  }
  if (bad != 0) return {0, 0, 0};
  return {leads & before, g4 & before, end};
}

// The UTF-16 units of the characters whose lead positions (bytes, in order) are in `pos`, 32 of
// them, from the block `b`.
inline __m512i Units(__m512i b, __m256i pos, bool fours) {
  const __m512i p = _mm512_cvtepu8_epi16(pos);
  // Byte indexes p, p + 1 in each 16-bit lane, and p + 2.
  const __m512i idx01 = _mm512_add_epi16(_mm512_or_si512(p, _mm512_slli_epi16(p, 8)),
                                         _mm512_set1_epi16(0x0100));
  const __m512i t = _mm512_permutexvar_epi8(idx01, b);  // b0 | b1 << 8
  const __m512i b2 = _mm512_permutexvar_epi8(_mm512_add_epi16(p, _mm512_set1_epi16(2)), b);
  const __m512i x3F = _mm512_set1_epi16(0x3F);
  const __m512i c1 = _mm512_and_si512(_mm512_srli_epi16(t, 8), x3F);  // b1 & 0x3F
  const __m512i c2 = _mm512_and_si512(b2, x3F);                       // b2 & 0x3F
  const __m512i ascii = _mm512_and_si512(t, _mm512_set1_epi16(0x7F));
  // (b0 & 0x1F) << 6 | c1
  const __m512i u2 =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(t, _mm512_set1_epi16(0x1F)), 6), c1);
  // b0 << 12 | c1 << 6 | c2 (the shift keeps b0's low 4 bits)
  const __m512i u3 = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(t, 12), _mm512_slli_epi16(c1, 6)), c2);
  const __mmask32 isTwo = _mm512_test_epi16_mask(t, _mm512_set1_epi16(0x80));
  const __mmask32 isThree =
      _mm512_cmpge_epu16_mask(_mm512_and_si512(t, _mm512_set1_epi16(0xFF)), _mm512_set1_epi16(0xE0));
  __m512i u = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(ascii, isTwo, u2), isThree, u3);
  if (fours) {
    const __m512i lowByte = _mm512_and_si512(t, _mm512_set1_epi16(0xFF));
    // A lead F0..F4: the high surrogate 0xD7C0 + ((b0 & 7) << 8 | c1 << 2 | (b2 >> 4) & 3).
    const __mmask32 isHigh = _mm512_cmpge_epu16_mask(lowByte, _mm512_set1_epi16(0xF0));
    const __m512i hs = _mm512_add_epi16(
        _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(t, _mm512_set1_epi16(7)), 8),
                            _mm512_slli_epi16(c1, 2)),
            _mm512_and_si512(_mm512_srli_epi16(b2, 4), _mm512_set1_epi16(3))),
        _mm512_set1_epi16(static_cast<short>(0xD7C0)));
    // A sequence's third byte standing in as a lead: 0xDC00 | (b0 & 0xF) << 6 | c1.
    const __mmask32 isLow = _mm512_cmplt_epu16_mask(lowByte, _mm512_set1_epi16(0xC0)) & isTwo;
    const __m512i ls = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(t, _mm512_set1_epi16(0xF)), 6), c1),
        _mm512_set1_epi16(static_cast<short>(0xDC00)));
    u = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(u, isHigh, hs), isLow, ls);
  }
  return u;
}

Progress Avx512ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m512i iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49,
                                       48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34,
                                       33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                       18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                       1, 0);
  // A step writes two 32-unit stores.
  while (i + 64 <= n && cap - w >= 64) {
    const __m512i b = _mm512_loadu_si512(src + i);
    const __mmask64 high = _mm512_movepi8_mask(b);
    if (high == 0) {
      _mm512_storeu_si512(dst + w, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b)));
      _mm512_storeu_si512(dst + w + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b, 1)));
      i += 64;
      w += 64;
      continue;
    }
    const Block k = Classify(b);
    if (k.end == 0) {
      Utf8ToUtf16Steps(src, n, i + 64, dst, cap, i, w);
      continue;
    }
    // Each character's first byte, and the third byte of each 4-byte sequence, gives a unit.
    const std::uint64_t starts = k.leads | (k.fours << 2);
    const __m512i pos = _mm512_maskz_compress_epi8(starts, iota);
    const unsigned units = Count64(starts);
    const bool fours = k.fours != 0;
    _mm512_storeu_si512(dst + w, Units(b, _mm512_castsi512_si256(pos), fours));
    if (units > 32) {
      _mm512_storeu_si512(dst + w + 32, Units(b, _mm512_extracti64x4_epi64(pos, 1), fours));
    }
    i += k.end;
    w += units;
  }
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

std::uint64_t Avx512Utf16Length(const char* src, std::size_t n) {
  std::uint64_t units = 0;
  std::size_t i = 0;
  while (i + 64 <= n) {
    const __m512i b = _mm512_loadu_si512(src + i);
    const __mmask64 high = _mm512_movepi8_mask(b);
    if (high == 0) {
      units += 64;
      i += 64;
      continue;
    }
    const Block k = Classify(b);
    if (k.end == 0) {
      units += Utf8CountSteps(src, n, i + 64, i);
      continue;
    }
    units += Count64(k.leads) + Count64(k.fours);
    i += k.end;
  }
  return units + Utf8CountSteps(src, n, n, i);
}

constexpr Kernel kAvx512{"avx512", Avx512Utf8Length, Avx512ToUtf8, Avx512Utf16Length,
                         Avx512ToUtf16};

}  // namespace

const Kernel& Avx512KernelTable() { return kAvx512; }

}  // namespace vellum::utf
