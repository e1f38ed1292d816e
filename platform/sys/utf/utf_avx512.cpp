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
// lead byte (or at its end when its last byte is ASCII), so that no character is cut; a block
// with anything ill-formed before that point is left to the scalar steps, which know the
// replacement rules.
#include <immintrin.h>

#include "platform/sys/utf/utf_generic.h"
#include "platform/sys/utf/utf_inline.h"
#include "platform/sys/utf/utf_kernel.h"

// No standard-library templates here: an out-of-line copy built for AVX-512 could be the one the
// linker keeps for the whole program.
namespace vellum::utf::avx512 {
namespace {

inline unsigned Count32(__mmask32 m) { return static_cast<unsigned>(__builtin_popcount(m)); }
inline unsigned Count64(__mmask64 m) { return static_cast<unsigned>(__builtin_popcountll(m)); }

// ---- UTF-16 -> UTF-8 --------------------------------------------------------------------------

// UTF-8 length steps of 64 units, counted in a 64-bit total: each unit counts 1, 2 or 3 bytes;
// a high surrogate followed by a low one 2 less (the pair makes 4 bytes, not 6).
struct LengthSteps {
  static constexpr std::size_t kUnits = 64;
  static constexpr std::size_t kMaxSteps = SIZE_MAX;

  std::uint64_t total = 0;

  void Add(const char16_t* p) {
    const __m512i m80 = _mm512_set1_epi16(static_cast<short>(0xFF80));
    const __m512i m800 = _mm512_set1_epi16(static_cast<short>(0xF800));
    const __m512i mfc = _mm512_set1_epi16(static_cast<short>(0xFC00));
    const __m512i hs = _mm512_set1_epi16(static_cast<short>(0xD800));
    const __m512i ls = _mm512_set1_epi16(static_cast<short>(0xDC00));
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 32);
    const __m512i an = _mm512_loadu_si512(p + 1);
    const __m512i bn = _mm512_loadu_si512(p + 33);
    const std::uint64_t two =
        _mm512_test_epi16_mask(a, m80) | (std::uint64_t{_mm512_test_epi16_mask(b, m80)} << 32);
    const std::uint64_t three =
        _mm512_test_epi16_mask(a, m800) | (std::uint64_t{_mm512_test_epi16_mask(b, m800)} << 32);
    const __mmask32 pa = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, mfc), hs) &
                         _mm512_cmpeq_epi16_mask(_mm512_and_si512(an, mfc), ls);
    const __mmask32 pb = _mm512_cmpeq_epi16_mask(_mm512_and_si512(b, mfc), hs) &
                         _mm512_cmpeq_epi16_mask(_mm512_and_si512(bn, mfc), ls);
    total += 64 + Count64(two) + Count64(three) - 2 * (Count32(pa) + Count32(pb));
  }

  std::uint64_t Bytes(std::size_t) const { return total; }
};

// The UTF-8 bytes of 16 code points, one in each 32-bit lane, and per lane one 0x01 byte for
// each byte in use. `two`, `three` and `four` mark the code points of at least 2, 3 and 4 bytes;
// `none` the lanes that give no byte. A multishift takes each byte's 6 (or, for the first byte,
// up to 8) bits from the code point at the offset its length asks for; the marker bits follow.
struct Lanes {
  __m512i bytes;
  __m512i length;
};

inline Lanes Encode(__m512i cp, __mmask16 two, __mmask16 three, __mmask16 four, __mmask16 none) {
  // Bit offsets of the four bytes for 1 to 4 bytes; in an odd lane 32 more.
  const __m512i shift = _mm512_mask_mov_epi32(
      _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(_mm512_set1_epi64(0x2020202000000000), two,
                                                  _mm512_set1_epi64(0x2020202600000006)),
                            three, _mm512_set1_epi64(0x2020262C0000060C)),
      four, _mm512_set1_epi64(0x20262C3200060C12));
  const __m512i marker = _mm512_mask_mov_epi32(
      _mm512_mask_mov_epi32(
          _mm512_mask_mov_epi32(_mm512_set1_epi32(static_cast<int>(0x80808000u)), two,
                                _mm512_set1_epi32(static_cast<int>(0x808080C0u))),
          three, _mm512_set1_epi32(static_cast<int>(0x808080E0u))),
      four, _mm512_set1_epi32(static_cast<int>(0x808080F0u)));
  // (bits & 0x3F3F3FFF) | marker
  const __m512i bytes = _mm512_ternarylogic_epi32(_mm512_multishift_epi64_epi8(shift, cp),
                                                  _mm512_set1_epi32(0x3F3F3FFF), marker, 0xEA);
  const __m512i length = _mm512_maskz_mov_epi32(
      static_cast<__mmask16>(~none),
      _mm512_mask_mov_epi32(
          _mm512_mask_mov_epi32(
              _mm512_mask_mov_epi32(_mm512_set1_epi32(0x01), two, _mm512_set1_epi32(0x0101)), three,
              _mm512_set1_epi32(0x010101)),
          four, _mm512_set1_epi32(0x01010101)));
  return {bytes, length};
}

inline Lanes WideLanes(__m512i u, __mmask16 two, __mmask16 three) {
  return Encode(u, two, three, 0, 0);
}

// The same where `pairs` marks the high surrogates of pairs, whose code point takes `next`, the
// following unit, and `none` the lanes that give no byte (the low surrogates of pairs).
inline Lanes WideLanesWithPairs(__m512i u, __m512i next, __mmask16 two, __mmask16 three,
                                __mmask16 pairs, __mmask16 none) {
  // cp = 0x10000 + (hi - 0xD800) * 0x400 + (lo - 0xDC00)
  const __m512i cp = _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(u, 10), next),
                                      _mm512_set1_epi32(0x35FDC00));
  return Encode(_mm512_mask_mov_epi32(u, pairs, cp), two, three, pairs, none);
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
    const __mmask32 high =
        _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const __mmask32 low =
        _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    if ((high | low) == 0) {
      w += Emit(WideLanes(lo16, static_cast<__mmask16>(two), static_cast<__mmask16>(three)),
                dst + w);
      w += Emit(
          WideLanes(hi16, static_cast<__mmask16>(two >> 16), static_cast<__mmask16>(three >> 16)),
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
    const __m512i fixed =
        _mm512_mask_mov_epi16(v, lone, _mm512_set1_epi16(static_cast<short>(0xFFFD)));
    const __m512i shiftIdx =
        _mm512_set_epi16(31, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m512i next = _mm512_permutexvar_epi16(shiftIdx, v);
    w += Emit(WideLanesWithPairs(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(fixed)),
                                 _mm512_cvtepu16_epi32(_mm512_castsi512_si256(next)),
                                 static_cast<__mmask16>(two), static_cast<__mmask16>(three),
                                 static_cast<__mmask16>(pairs), static_cast<__mmask16>(none)),
              dst + w);
    w += Emit(
        WideLanesWithPairs(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(fixed, 1)),
                           _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(next, 1)),
                           static_cast<__mmask16>(two >> 16), static_cast<__mmask16>(three >> 16),
                           static_cast<__mmask16>(pairs >> 16), static_cast<__mmask16>(none >> 16)),
        dst + w);
    i += last != 0 ? 31 : 32;
  }
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

// ---- UTF-8 -> UTF-16 --------------------------------------------------------------------------

// What a 64-byte block holds up to (not including) its last lead byte, or in all when its last
// byte is ASCII.
struct Block {
  std::uint64_t leads;   // lead bytes of the characters that end before `end`
  std::uint64_t fours;   // of those, the leads of 4-byte sequences
  std::uint64_t threes;  // of those, the leads of 3- and 4-byte sequences
  unsigned end;          // bytes the step takes; 0: the scalar steps must take the block
};

// The range of the byte after each lead byte C0..FF, indexed by the lead's low 6 bits: 80..BF
// but for the narrower ranges after E0 (A0..BF), ED (80..9F), F0 (90..BF) and F4 (80..8F); none
// after C0, C1 and F5..FF, which never start a well-formed sequence.
struct SecondRange {
  char low[64], high[64];
};

constexpr SecondRange MakeSecondRange() {
  SecondRange r{};
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    int low = 0x80, high = 0xBF;
    if (lead < 0xC2 || lead > 0xF4) low = 0xFF, high = 0x00;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    r.low[lead - 0xC0] = static_cast<char>(low);
    r.high[lead - 0xC0] = static_cast<char>(high);
  }
  return r;
}
alignas(64) constexpr SecondRange kSecondRange = MakeSecondRange();

inline Block Classify(__m512i b, std::uint64_t high) {
  const __mmask64 cont = _mm512_cmplt_epi8_mask(b, _mm512_set1_epi8(-64));  // 80..BF
  const std::uint64_t leads = ~cont;
  unsigned end;
  std::uint64_t before, upTo;  // positions < end, <= end
  if ((high >> 63) == 0) {
    // The last byte is ASCII: no character is cut, the step takes the whole block.
    end = 64;
    before = upTo = ~std::uint64_t{0};
  } else {
    if (leads == 0) return {0, 0, 0, 0};
    end = 63 - static_cast<unsigned>(__builtin_clzll(leads));
    if (end == 0) return {0, 0, 0, 0};
    before = (std::uint64_t{1} << end) - 1;
    upTo = before | (std::uint64_t{1} << end);
  }
  const __mmask64 g2 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xC0)));
  const std::uint64_t multi = g2 & before;
  if (multi == 0) {
    // Only ASCII and continuation bytes: well-formed only without continuation bytes.
    if ((cont & before) != 0) return {0, 0, 0, 0};
    return {leads & before, 0, 0, end};
  }
  const __mmask64 g3 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xE0)));
  if ((g3 & before) == 0) {
    // 1- and 2-byte sequences: each lead C2..DF wants one continuation byte after it, and
    // nothing else is one.
    const std::uint64_t bad =
        ((g2 << 1 ^ cont) & upTo) |
        _mm512_mask_cmplt_epu8_mask(multi, b, _mm512_set1_epi8(static_cast<char>(0xC2)));
    if (bad != 0) return {0, 0, 0, 0};
    return {leads & before, 0, 0, end};
  }
  const __mmask64 g4 = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0xF0)));
  // Each lead wants exactly its continuation bytes after it, and nothing else is one; the byte
  // after it is in the lead's range.
  const std::uint64_t expected = (g2 << 1) | (g3 << 2) | (g4 << 3);
  const __m512i next = _mm512_permutexvar_epi8(
      _mm512_add_epi8(
          _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                          45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                          27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                          8, 7, 6, 5, 4, 3, 2, 1, 0),
          _mm512_set1_epi8(1)),
      b);
  const __m512i lowest = _mm512_permutexvar_epi8(b, _mm512_load_si512(kSecondRange.low));
  const __m512i highest = _mm512_permutexvar_epi8(b, _mm512_load_si512(kSecondRange.high));
  const std::uint64_t bad = ((expected ^ cont) & upTo) |
                            _mm512_mask_cmplt_epu8_mask(multi, next, lowest) |
                            _mm512_mask_cmpgt_epu8_mask(multi, next, highest);
  if (bad != 0) return {0, 0, 0, 0};
  return {leads & before, g4 & before, g3 & before, end};
}

// The bytes of a block arranged for gathering: every character is read at its last byte, and
// the bytes before it are found at fixed distances, so that a unit is the OR of three gathered
// bytes, each shifted by a constant. `last` holds every byte with its marker bits cleared;
// `second` only the bytes followed by a continuation byte (the second-last byte of a sequence of
// two or more); `third` only the leads of 3- and 4-byte sequences.
struct Sources {
  __m512i last, second, third;
};

inline Sources SourcesOf(__m512i b, std::uint64_t high, std::uint64_t threes) {
  const __m512i cleared =
      _mm512_mask_mov_epi8(b, high, _mm512_and_si512(b, _mm512_set1_epi8(0x3F)));
  return {cleared, _mm512_maskz_mov_epi8(high >> 1, cleared),
          _mm512_maskz_mov_epi8(threes, cleared)};
}

// The units of the (up to 32) characters whose last bytes are at the positions `pos`; `high`
// and `low` mark the units that are the two halves of a surrogate pair.
inline __m512i Units(const Sources& src, __m256i pos, bool threes, bool fours, __mmask32 high,
                     __mmask32 low) {
  const __mmask64 even = 0x5555555555555555u;
  const __m512i p = _mm512_cvtepu8_epi16(pos);
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i p1 = _mm512_sub_epi16(p, one);
  const __m512i a = _mm512_maskz_permutexvar_epi8(even, p, src.last);
  const __m512i b = _mm512_slli_epi16(_mm512_maskz_permutexvar_epi8(even, p1, src.second), 6);
  if (!threes) return _mm512_or_si512(a, b);
  const __m512i p2 = _mm512_sub_epi16(p1, one);
  const __m512i c = _mm512_slli_epi16(_mm512_maskz_permutexvar_epi8(even, p2, src.third), 12);
  __m512i u = _mm512_ternarylogic_epi32(a, b, c, 0xFE);
  if (fours) {
    // Read at a 4-byte sequence's third byte: its first three bytes, w = cp >> 6 (bits 0-14);
    // the high surrogate is 0xD800 + (cp >> 10) - 0x40. Read at its fourth byte: the last two,
    // whose low 10 bits are the low surrogate's.
    u = _mm512_mask_add_epi16(u, high, _mm512_srli_epi16(u, 4),
                              _mm512_set1_epi16(static_cast<short>(0xD7C0)));
    // (u & 0x3FF) | 0xDC00
    u = _mm512_mask_mov_epi16(
        u, low,
        _mm512_ternarylogic_epi32(u, _mm512_set1_epi16(0x3FF),
                                  _mm512_set1_epi16(static_cast<short>(0xDC00)), 0xEA));
  }
  return u;
}

Progress Avx512ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m512i iota = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // A step writes two 32-unit stores, never into the last unit of the output: when a surrogate
  // pair does not fit at the end, that unit keeps what it held.
  while (i + 64 <= n && cap - w > 64) {
    const __m512i b = _mm512_loadu_si512(src + i);
    const __mmask64 high = _mm512_movepi8_mask(b);
    if (high == 0) {
      _mm512_storeu_si512(dst + w, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b)));
      _mm512_storeu_si512(dst + w + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b, 1)));
      i += 64;
      w += 64;
      continue;
    }
    const Block k = Classify(b, high);
    if (k.end == 0) {
      Utf8ToUtf16Steps(src, n, i + 64, dst, cap, i, w);
      continue;
    }
    // Each character's last byte gives a unit, and so does the third byte of a 4-byte sequence.
    const std::uint64_t ends = (k.leads >> 1) | (std::uint64_t{1} << (k.end - 1)) | (k.fours << 2);
    const __m512i pos = _mm512_maskz_compress_epi8(ends, iota);
    const unsigned units = Count64(ends);
    const Sources sources = SourcesOf(b, high, k.threes);
    if (k.threes == 0) {
      _mm512_storeu_si512(dst + w, Units(sources, _mm512_castsi512_si256(pos), false, false, 0, 0));
      if (units > 32) {
        _mm512_storeu_si512(dst + w + 32,
                            Units(sources, _mm512_extracti64x4_epi64(pos, 1), false, false, 0, 0));
      }
    } else if (k.fours == 0) {
      _mm512_storeu_si512(dst + w, Units(sources, _mm512_castsi512_si256(pos), true, false, 0, 0));
      if (units > 32) {
        _mm512_storeu_si512(dst + w + 32,
                            Units(sources, _mm512_extracti64x4_epi64(pos, 1), true, false, 0, 0));
      }
    } else {
      const std::uint64_t highs = _pext_u64(k.fours << 2, ends);
      const std::uint64_t lows = _pext_u64(k.fours << 3, ends);
      _mm512_storeu_si512(dst + w,
                          Units(sources, _mm512_castsi512_si256(pos), true, true,
                                static_cast<__mmask32>(highs), static_cast<__mmask32>(lows)));
      if (units > 32) {
        _mm512_storeu_si512(dst + w + 32, Units(sources, _mm512_extracti64x4_epi64(pos, 1), true,
                                                true, static_cast<__mmask32>(highs >> 32),
                                                static_cast<__mmask32>(lows >> 32)));
      }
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
    const Block k = Classify(b, high);
    if (k.end == 0) {
      units += Utf8CountSteps(src, n, i + 64, i);
      continue;
    }
    units += Count64(k.leads) + Count64(k.fours);
    i += k.end;
  }
  return units + Utf8CountSteps(src, n, n, i);
}

}  // namespace

constexpr Kernel kKernel{Utf8LengthInSteps<LengthSteps>, Avx512ToUtf8, Avx512Utf16Length,
                         Avx512ToUtf16};

}  // namespace vellum::utf::avx512
