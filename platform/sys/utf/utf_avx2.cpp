// The AVX2 kernel: UTF-16 -> UTF-8 16 units per step (32 while the text is ASCII), surrogates
// included; UTF-8 -> UTF-16 and its size query 32 bytes of 1- to 4-byte sequences per step. The
// shared scalar steps take ill-formed text and the last units. Compiled with -mavx2 -mpopcnt;
// reached only after the CPU check.
#include <immintrin.h>

#include "platform/sys/utf/utf_generic.h"
#include "platform/sys/utf/utf_inline.h"
#include "platform/sys/utf/utf_kernel.h"

// No standard-library templates here: an out-of-line copy built for AVX2 could be the one the
// linker keeps for the whole program.
namespace vellum::utf::avx2 {
namespace {

// 32 bytes of one value, read from memory where they are needed: the loops have more constants
// than there are registers, and a load from the cache costs less than building one again.
template <class T, T kValue>
struct Splat {
  struct Lanes {
    alignas(32) T lane[32 / sizeof(T)];
  };
  static constexpr Lanes kLanes = [] {
    Lanes lanes{};
    for (T& x : lanes.lane) x = kValue;
    return lanes;
  }();
  static __m256i Get() {
    // The compiler would otherwise see through the table and build the constant again from an
    // immediate, three instructions where a load is one.
    const Lanes* lanes = &kLanes;
    asm("" : "+r"(lanes));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes->lane));
  }
};
template <std::uint8_t kValue>
inline __m256i Bytes() {
  return Splat<std::uint8_t, kValue>::Get();
}
template <std::uint16_t kValue>
inline __m256i Lanes16() {
  return Splat<std::uint16_t, kValue>::Get();
}
template <std::uint32_t kValue>
inline __m256i Lanes32() {
  return Splat<std::uint32_t, kValue>::Get();
}

// UTF-8 length steps of 16 units, in 16-bit lanes: each step adds between -4 and 0 to a lane
// (-1 for a unit below U+0080, -1 below U+0800, -2 for a high surrogate with its low one, against
// 3 bytes a unit), so 4096 steps stay inside int16.
struct LengthSteps {
  static constexpr std::size_t kUnits = 16;
  static constexpr std::size_t kMaxSteps = 4096;

  __m256i acc = _mm256_setzero_si256();

  void Add(const char16_t* p) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i mfc = _mm256_set1_epi16(static_cast<short>(0xFC00));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i ascii = _mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i twoByte = _mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
    const __m256i pair = _mm256_and_si256(
        _mm256_cmpeq_epi16(_mm256_and_si256(v, mfc), _mm256_set1_epi16(static_cast<short>(0xD800))),
        _mm256_cmpeq_epi16(_mm256_and_si256(next, mfc),
                           _mm256_set1_epi16(static_cast<short>(0xDC00))));
    acc = _mm256_add_epi16(
        acc, _mm256_add_epi16(_mm256_add_epi16(ascii, twoByte), _mm256_add_epi16(pair, pair)));
  }

  std::uint64_t Bytes(std::size_t steps) const {
    const __m256i sum32 = _mm256_madd_epi16(acc, _mm256_set1_epi16(1));
    const __m128i s4 =
        _mm_add_epi32(_mm256_castsi256_si128(sum32), _mm256_extracti128_si256(sum32, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
    const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, 0xB1));
    const std::int64_t adjust = _mm_cvtsi128_si32(s1);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(48 * steps) + adjust);
  }
};

// Packing units of 1 to 3 UTF-8 bytes: each unit is widened to a 32-bit lane holding its bytes,
// and a shuffle per four lanes keeps the bytes in use. The table is indexed by the four 2-bit
// byte counts minus one (three of them never occur).
struct Compress {
  std::uint8_t shuffle[16];
  std::uint8_t length;
};

constexpr Compress MakeCompress(int index) {
  Compress c{};
  int pos = 0;
  for (int lane = 0; lane < 4; ++lane) {
    const int extra = (index >> (2 * lane)) & 3;
    for (int k = 0; k <= extra && extra < 3; ++k)
      c.shuffle[pos++] = static_cast<std::uint8_t>(4 * lane + k);
  }
  c.length = static_cast<std::uint8_t>(pos);
  for (; pos < 16; ++pos) c.shuffle[pos] = 0x80;
  return c;
}

struct CompressTable {
  Compress entries[256];
};

constexpr CompressTable MakeCompressTable() {
  CompressTable t{};
  for (int index = 0; index < 256; ++index) t.entries[index] = MakeCompress(index);
  return t;
}
constexpr CompressTable kCompress = MakeCompressTable();

// Converts 8 units of three bytes each (U+0800 and up, no surrogate): writes 24 bytes, in two
// 16-byte stores of which the second reaches 28 bytes on.
inline std::size_t ThreeByteUnits(__m128i units, char* dst) {
  const __m256i u = _mm256_cvtepu16_epi32(units);
  const __m256i x3F = Lanes32<0x3F>();
  const __m256i bytes = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi32(u, 12),
                      _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(u, 6), x3F), 8)),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(u, x3F), 16), Lanes32<0x8080E0>()));
  const __m256i packed = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1,
                              2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm256_extracti128_si256(packed, 1));
  return 24;
}

// Writes the bytes of 16 units worked out in 16-bit lanes: `firstTwo` holds each unit's first
// two bytes, `third` its third; `ascii` and `narrow` mark the units of one byte and of at most two
// (both bits of a lane, as from movemask). Unpacked into a 32-bit lane per unit, a shuffle per
// four lanes keeps the bytes in use. Writes up to 52 bytes at dst, in four 16-byte stores;
// returns the bytes produced.
inline std::size_t PutUnits(__m256i firstTwo, __m256i third, std::uint32_t ascii,
                            std::uint32_t narrow, char* dst) {
  // Units 0-3 | 8-11 and 4-7 | 12-15, each in a 32-bit lane: first, second, third byte.
  const __m256i lanesLo = _mm256_unpacklo_epi16(firstTwo, third);
  const __m256i lanesHi = _mm256_unpackhi_epi16(firstTwo, third);
  // Two bits a unit: 0, 1 or 2 bytes past the first.
  const std::uint32_t index = ((~ascii & narrow) & 0x55555555u) | (~narrow & 0xAAAAAAAAu);
  std::size_t w = 0;
  auto put = [&](__m128i lanes, std::uint32_t four) {
    const Compress& c = kCompress.entries[four];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(dst + w),
        _mm_shuffle_epi8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.shuffle))));
    w += c.length;
  };
  put(_mm256_castsi256_si128(lanesLo), index & 0xFF);
  put(_mm256_castsi256_si128(lanesHi), (index >> 8) & 0xFF);
  put(_mm256_extracti128_si256(lanesLo, 1), (index >> 16) & 0xFF);
  put(_mm256_extracti128_si256(lanesHi, 1), index >> 24);
  return w;
}

// The top bit of each byte of v.
inline std::uint32_t Mask(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

// The bytes of 16 units of one to three bytes each, no surrogate among them, in 16-bit lanes:
// each unit's first two bytes, its third byte, and the masks of the units of one byte and of at
// most two.
struct Widths {
  __m256i firstTwo, third;
  std::uint32_t ascii, narrow;
};

inline Widths WorkOut(__m256i u) {
  const __m256i x3F = Lanes16<0x3F>();
  const __m256i x80 = Lanes16<0x80>();
  const __m256i high6 = _mm256_srli_epi16(u, 6);
  const __m256i last = _mm256_or_si256(_mm256_and_si256(u, x3F), x80);
  const __m256i middle = _mm256_or_si256(_mm256_and_si256(high6, x3F), x80);
  const __m256i two =
      _mm256_or_si256(_mm256_or_si256(high6, Lanes16<0xC0>()), _mm256_slli_epi16(last, 8));
  const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(u, 12), Lanes16<0xE0>()),
                                        _mm256_slli_epi16(middle, 8));
  const __m256i ascii =
      _mm256_cmpeq_epi16(_mm256_and_si256(u, Lanes16<0xFF80>()), _mm256_setzero_si256());
  const __m256i narrow =
      _mm256_cmpeq_epi16(_mm256_and_si256(u, Lanes16<0xF800>()), _mm256_setzero_si256());
  return {_mm256_blendv_epi8(_mm256_blendv_epi8(three, two, narrow), u, ascii), last, Mask(ascii),
          Mask(narrow)};
}

// Converts 16 units of one to three bytes each (no surrogate).
inline std::size_t SixteenUnits(__m256i u, char* dst) {
  const Widths b = WorkOut(u);
  return PutUnits(b.firstTwo, b.third, b.ascii, b.narrow, dst);
}

// v moved up by one unit across the whole register, a zero unit shifted in.
inline __m256i PreviousUnits(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
}

// Converts 16 units with surrogates among them, `following` the units one position on (the 16th
// of which must exist). A pair's four bytes are split two and two: the high surrogate's lane takes
// F0 | cp >> 18 and the bits cp >> 12, the low one's the bits cp >> 6 (two of which come from the
// high surrogate) and cp. An unpaired surrogate becomes U+FFFD. A pair that the 16th unit opens is
// left to the next step: `read` is then 15.
inline std::size_t SurrogateUnits(__m256i u, __m256i following, char* dst, std::size_t& read) {
  const __m256i mfc = Lanes16<0xFC00>();
  const __m256i isHigh = _mm256_cmpeq_epi16(_mm256_and_si256(u, mfc), Lanes16<0xD800>());
  const __m256i isLow = _mm256_cmpeq_epi16(_mm256_and_si256(u, mfc), Lanes16<0xDC00>());
  const __m256i pairHigh = _mm256_and_si256(
      isHigh, _mm256_cmpeq_epi16(_mm256_and_si256(following, mfc), Lanes16<0xDC00>()));
  const __m256i pairLow = _mm256_and_si256(isLow, PreviousUnits(pairHigh));
  const __m256i paired = _mm256_or_si256(pairHigh, pairLow);
  const __m256i unpaired = _mm256_andnot_si256(paired, _mm256_or_si256(isHigh, isLow));
  Widths b = WorkOut(_mm256_blendv_epi8(u, Lanes16<0xFFFD>(), unpaired));
  const __m256i x3F = Lanes16<0x3F>();
  const __m256i x80 = Lanes16<0x80>();
  // High: t = cp >> 10 = u - 0xD7C0; F0 | t >> 8, then 80 | (t >> 2) & 3F.
  const __m256i t = _mm256_sub_epi16(u, Lanes16<0xD7C0>());
  const __m256i highBytes = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(t, 8), Lanes16<0xF0>()),
      _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(t, 2), x3F), x80), 8));
  // Low: 80 | (t & 3) << 4 | (u >> 6) & 0F, then 80 | u & 3F.
  const __m256i lowBytes = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(PreviousUnits(u), Lanes16<3>()), 4),
                          _mm256_and_si256(_mm256_srli_epi16(u, 6), Lanes16<0x0F>())),
          x80),
      _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(u, x3F), x80), 8));
  b.firstTwo =
      _mm256_blendv_epi8(_mm256_blendv_epi8(b.firstTwo, highBytes, pairHigh), lowBytes, pairLow);
  const std::uint32_t cut = Mask(pairHigh) >> 31;
  read = 16 - cut;
  return PutUnits(b.firstTwo, b.third, b.ascii, b.narrow | Mask(paired), dst) - 2 * cut;
}

// A byte shuffle per mask of 8 lanes.
struct Pack {
  std::uint8_t shuffle[16];
  std::uint8_t count;
};

struct PackTable {
  Pack entries[256];
};

// Keeping the 16-bit words of 8 lanes that a mask selects, in order: a byte shuffle per mask,
// each on a 16-byte boundary of its own so that no load of one spans two cache lines; the count
// is the mask's.
struct WordShuffles {
  struct alignas(16) Entry {
    std::uint8_t index[16];
  };
  Entry entries[256];
};

constexpr WordShuffles MakeWordShuffles() {
  WordShuffles t{};
  for (int mask = 0; mask < 256; ++mask) {
    int pos = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1) {
        t.entries[mask].index[pos++] = static_cast<std::uint8_t>(2 * lane);
        t.entries[mask].index[pos++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
    }
    for (; pos < 16; ++pos) t.entries[mask].index[pos] = 0x80;
  }
  return t;
}
constexpr WordShuffles kKeepWords = MakeWordShuffles();

// Keeping the bytes of 8 16-bit lanes: the low byte of each, the high byte of those a mask
// selects.
constexpr PackTable MakePackBytesTable() {
  PackTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    int pos = 0;
    for (int lane = 0; lane < 8; ++lane) {
      t.entries[mask].shuffle[pos++] = static_cast<std::uint8_t>(2 * lane);
      if ((mask >> lane) & 1)
        t.entries[mask].shuffle[pos++] = static_cast<std::uint8_t>(2 * lane + 1);
    }
    t.entries[mask].count = static_cast<std::uint8_t>(pos);
    for (; pos < 16; ++pos) t.entries[mask].shuffle[pos] = 0x80;
  }
  return t;
}
constexpr PackTable kPackBytes = MakePackBytesTable();

Progress Avx2ToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  const __m256i mask = Lanes16<0xFF80>();
  const __m256i surrogateMask = Lanes16<0xF800>();
  const __m256i surrogate = Lanes16<0xD800>();
  // 16 units per step, by what the largest of them needs: ASCII packs into 16 bytes (and 32 units
  // at once when the next 16 are ASCII too); units below U+0800 into one or two bytes in a 16-bit
  // lane, a shuffle per 8 lanes keeping the bytes in use; other units worked out in 16-bit lanes
  // and unpacked to a 32-bit lane each (up to 52 bytes written), surrogates too, a pair's four
  // bytes split two and two.
  //
  // Text that mixes scripts of two and three bytes changes between blocks below U+0800 and others
  // at random, a choice the processor cannot predict. So after a block with units of three bytes
  // the loop keeps to the step for mixed widths, which serves every block without surrogates
  // that is not all ASCII, until four blocks in a row have been below U+0800; the count takes no
  // branch.
  unsigned narrowRun = 4;  // blocks in a row below U+0800 since the last wider one, up to 4
  while (i + 16 <= n && cap - w >= 52) {
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_testz_si256(next, mask)) {
      if (i + 32 <= n) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
        if (_mm256_testz_si256(b, mask)) {
          // packus works per 128-bit lane: a0-7 b0-7 | a8-15 b8-15; the permute restores order.
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w),
                              _mm256_permute4x64_epi64(_mm256_packus_epi16(next, b), 0xD8));
          i += 32;
          w += 32;
          continue;
        }
      }
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(next, next), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm256_castsi256_si128(packed));
      i += 16;
      w += 16;
      continue;
    }
    if (narrowRun < 4) {
      const __m256i isSurrogate =
          _mm256_cmpeq_epi16(_mm256_and_si256(next, surrogateMask), surrogate);
      if (_mm256_testz_si256(isSurrogate, isSurrogate)) {
        w += SixteenUnits(next, dst + w);
        i += 16;
        const unsigned narrow = static_cast<unsigned>(_mm256_testz_si256(next, surrogateMask));
        narrowRun = (narrowRun + 1) * narrow;
        continue;
      }
      narrowRun = 4;
    }
    if (_mm256_testz_si256(next, surrogateMask)) {
      const __m256i two = _mm256_cmpgt_epi16(next, Lanes16<0x7F>());
      const __m256i pair = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(next, 6),
                          _mm256_slli_epi16(_mm256_and_si256(next, Lanes16<0x3F>()), 8)),
          Lanes16<0x80C0>());
      const __m256i bytes = _mm256_blendv_epi8(next, pair, two);
      const auto lanes =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(two, two)));
      const Pack& lo = kPackBytes.entries[lanes & 0xFF];
      const Pack& hi = kPackBytes.entries[(lanes >> 16) & 0xFF];
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(dst + w),
          _mm_shuffle_epi8(_mm256_castsi256_si128(bytes),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo.shuffle))));
      w += lo.count;
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(dst + w),
          _mm_shuffle_epi8(_mm256_extracti128_si256(bytes, 1),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi.shuffle))));
      w += hi.count;
      i += 16;
      continue;
    }
    const __m256i isSurrogate =
        _mm256_cmpeq_epi16(_mm256_and_si256(next, surrogateMask), surrogate);
    const __m256i small =
        _mm256_cmpeq_epi16(_mm256_and_si256(next, surrogateMask), _mm256_setzero_si256());
    const __m256i notThree = _mm256_or_si256(isSurrogate, small);
    if (_mm256_testz_si256(notThree, notThree)) {
      // 16 units of three bytes each: no choice to make, 12 bytes per 4 units.
      w += ThreeByteUnits(_mm256_castsi256_si128(next), dst + w);
      w += ThreeByteUnits(_mm256_extracti128_si256(next, 1), dst + w);
      i += 16;
      continue;
    }
    if (_mm256_testz_si256(isSurrogate, isSurrogate)) {
      w += SixteenUnits(next, dst + w);
      i += 16;
      narrowRun = 0;
      continue;
    }
    if (i + 17 <= n) {
      std::size_t read;
      w += SurrogateUnits(next, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1)),
                          dst + w, read);
      i += read;
      continue;
    }
    Utf16ToUtf8Steps(src, n, i + 16, dst, cap, i, w);
  }
  // The tail: 16 units at a time while they are ASCII.
  while (i + 16 <= n && cap - w >= 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (!_mm256_testz_si256(a, mask)) break;
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm256_castsi256_si128(packed));
    i += 16;
    w += 16;
  }
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

// Bytes of v at or above kFloor (unsigned).
template <std::uint8_t kFloor>
inline std::uint32_t AtLeast(__m256i v) {
  return Mask(_mm256_cmpeq_epi8(_mm256_max_epu8(v, Bytes<kFloor>()), v));
}

// v moved up by one and two byte positions across the whole register (zeros shifted in).
inline __m256i Prev1(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
}
inline __m256i Prev2(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
}
inline __m256i Prev3(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 13);
}

// Checks a 32-byte block of 1- to 4-byte sequences up to (not including) its last lead byte by
// mask arithmetic. Returns that lead's position, the leads before it in `leadsBefore` and those of
// 4-byte sequences among them in `foursBefore`; 0 when the block holds anything ill-formed there,
// or has no such lead byte.
//
// `within` marks the positions the step may end at; the others' leads do not count.
inline unsigned Check(__m256i b, __m256i contBytes, std::uint32_t& leadsBefore,
                      std::uint32_t& foursBefore, std::uint32_t within = ~std::uint32_t{0}) {
  const std::uint32_t cont = Mask(contBytes);
  const std::uint32_t leads = ~cont & within;
  if (leads == 0) return 0;
  const unsigned end = 31 - static_cast<unsigned>(__builtin_clz(leads));
  const std::uint32_t before = (std::uint32_t{1} << end) - 1;
  const std::uint32_t upTo = before | (std::uint32_t{1} << end);
  // Leads of two bytes or more: bytes with the top bit that are not continuation bytes.
  const std::uint32_t g2 = Mask(b) & ~cont;
  const std::uint32_t g3 = AtLeast<0xE0>(b);
  const std::uint32_t g4 = AtLeast<0xF0>(b);
  // Each lead wants exactly its continuation bytes after it, and nothing else is one; C0, C1 and
  // F5..FF are never leads.
  std::uint32_t bad = ((g2 << 1 | g3 << 2 | g4 << 3) ^ cont) & upTo;
  // C2..F4 move to 00..32, C0, C1 and F5..FF to 33 and up.
  bad |= g2 & AtLeast<0x33>(_mm256_add_epi8(b, Bytes<0x3E>())) & before;
  if ((g3 & before) != 0) {
    // The second byte's narrower range after E0 (A0..BF) and ED (80..9F).
    const std::uint32_t fromA0 = AtLeast<0xA0>(b) & cont;
    const std::uint32_t e0 = Mask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xE0))));
    const std::uint32_t ed = Mask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xED))));
    bad |= ((e0 & ((cont & ~fromA0) >> 1)) | (ed & (fromA0 >> 1))) & before;
  }
  if ((g4 & before) != 0) {
    // The second byte's narrower range after F0 (90..BF) and F4 (80..8F).
    const std::uint32_t from90 = AtLeast<0x90>(b) & cont;
    const std::uint32_t f0 = Mask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xF0))));
    const std::uint32_t f4 = Mask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xF4))));
    bad |= ((f0 & ((cont & ~from90) >> 1)) | (f4 & (from90 >> 1))) & before;
  }
  if (bad != 0) return 0;
  leadsBefore = leads & before;
  foursBefore = g4 & before;
  return end;
}

// Stores the words of `words` selected by the 8-bit `mask` at dst (a full 16-byte store).
inline std::size_t PackStore(__m128i words, std::uint32_t mask, char16_t* dst) {
  const __m128i index =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepWords.entries[mask].index));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(words, index));
  return static_cast<std::size_t>(__builtin_popcount(mask));
}

// The positions of a checked block whose units ConvertUpTo keeps: the last byte of each character
// before position `end`, and the third byte of each 4-byte one too. Their count is the number of
// units it writes.
inline std::uint32_t EndsUpTo(std::uint32_t leads, std::uint32_t fours, unsigned end) {
  return (leads | (std::uint32_t{1} << end)) >> 1 | fours << 2;
}

// Converts the characters of a checked block that end before position `end` (Check's result,
// with the leads and 4-byte leads before it), and writes their units at dst in four 16-byte stores
// (up to 40 units' room). Each position gets the unit of a character that would end there (its
// last byte, the second-last where the last is a continuation byte, the lead where it is a 3-byte
// one, each shifted into place), and a shuffle per 8 positions keeps the units at the characters'
// ends. A 4-byte sequence gives two: at its third byte the formula of a 3-byte one yields the code
// point's bits 6 and up, whence the high surrogate, and at its fourth byte the low 12 bits, whence
// the low one. Returns the units written.
template <bool kFours>
inline std::size_t ConvertUpTo(__m256i b, __m256i contBytes, std::uint32_t leads,
                               std::uint32_t fours, unsigned end, char16_t* dst) {
  std::size_t w = 0;
  // Marker bits cleared: ASCII as it is, continuation bytes' 6 bits, a 2-byte lead's 5, a
  // 3-byte lead's 4 (and a bit the shifts below drop).
  const __m256i signs = _mm256_cmpgt_epi8(_mm256_setzero_si256(), b);
  const __m256i last =
      _mm256_andnot_si256(_mm256_and_si256(signs, _mm256_set1_epi8(static_cast<char>(0xC0))), b);
  const __m256i second = _mm256_and_si256(Prev1(last), contBytes);
  const __m256i third = _mm256_and_si256(
      Prev2(last),
      _mm256_cmpeq_epi8(_mm256_max_epu8(Prev2(b), _mm256_set1_epi8(static_cast<char>(0xE0))),
                        Prev2(b)));
  // Unit = last | second << 6 | third << 12, as a low and a high byte.
  const __m256i lo = _mm256_or_si256(
      last,
      _mm256_and_si256(_mm256_slli_epi16(second, 6), _mm256_set1_epi8(static_cast<char>(0xC0))));
  const __m256i hi = _mm256_or_si256(
      _mm256_srli_epi16(_mm256_and_si256(second, _mm256_set1_epi8(0x3C)), 2),
      _mm256_and_si256(_mm256_slli_epi16(third, 4), _mm256_set1_epi8(static_cast<char>(0xF0))));
  __m256i wordsLo = _mm256_unpacklo_epi8(lo, hi);  // positions 0-7 | 16-23
  __m256i wordsHi = _mm256_unpackhi_epi8(lo, hi);  // positions 8-15 | 24-31
  if constexpr (kFours) {
    const __m256i isFour =
        _mm256_cmpeq_epi8(_mm256_max_epu8(b, _mm256_set1_epi8(static_cast<char>(0xF0))), b);
    const __m256i third = Prev2(isFour), fourth = Prev3(isFour);
    auto surrogates = [&](__m256i words, __m256i atThird, __m256i atFourth) {
      // high = D800 + (cp - 0x10000) >> 10 = D7C0 + (cp >> 6) >> 4; low = DC00 + cp & 3FF.
      const __m256i high = _mm256_add_epi16(_mm256_srli_epi16(words, 4),
                                            _mm256_set1_epi16(static_cast<short>(0xD7C0)));
      const __m256i low = _mm256_or_si256(_mm256_and_si256(words, _mm256_set1_epi16(0x3FF)),
                                          _mm256_set1_epi16(static_cast<short>(0xDC00)));
      return _mm256_blendv_epi8(_mm256_blendv_epi8(words, high, atThird), low, atFourth);
    };
    wordsLo = surrogates(wordsLo, _mm256_unpacklo_epi8(third, third),
                         _mm256_unpacklo_epi8(fourth, fourth));
    wordsHi = surrogates(wordsHi, _mm256_unpackhi_epi8(third, third),
                         _mm256_unpackhi_epi8(fourth, fourth));
  }
  const std::uint32_t ends = EndsUpTo(leads, kFours ? fours : 0, end);
  w += PackStore(_mm256_castsi256_si128(wordsLo), ends & 0xFF, dst + w);
  w += PackStore(_mm256_castsi256_si128(wordsHi), (ends >> 8) & 0xFF, dst + w);
  w += PackStore(_mm256_extracti128_si256(wordsLo, 1), (ends >> 16) & 0xFF, dst + w);
  w += PackStore(_mm256_extracti128_si256(wordsHi, 1), ends >> 24, dst + w);
  return w;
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
    std::uint32_t leads, fours;
    const unsigned end = Check(v, _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v), leads, fours);
    if (end == 0) {
      units += Utf8CountSteps(src, n, i + 32, i);
      continue;
    }
    units += static_cast<unsigned>(__builtin_popcount(leads) + __builtin_popcount(fours));
    i += end;
  }
  return units + Utf8CountSteps(src, n, n, i);
}

// Whether the 32 bytes at src open with 8 sequences of three bytes each, as in CJK text, by
// their continuation bytes `contBytes`; if so and they are well formed, converts them: 24 bytes
// read, 8 units written in one 16-byte store.
inline bool EightThreeByteSequences(const char* src, __m256i contBytes, char16_t* dst) {
  if ((Mask(contBytes) & 0xFFFFFF) != 0xDB6DB6) return false;
  // Continuation bytes where 8 sequences of three bytes want them, as in CJK text: each
  // sequence's bytes go into a 32-bit lane, b0 << 16 | b1 << 8 | b2, with no choice to make.
  const __m256i x = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12)), 1);
  const __m256i d = _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4,
                          3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
  // (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | b2 & 0x3F
  const __m256i u =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(d, 4), Lanes32<0xF000>()),
                                      _mm256_and_si256(_mm256_srli_epi32(d, 2), Lanes32<0x0FC0>())),
                      _mm256_and_si256(d, Lanes32<0x3F>()));
  // Leads E0..EF, and no overlong form or surrogate among the results.
  const __m256i leadOk =
      _mm256_cmpeq_epi32(_mm256_and_si256(d, Lanes32<0xF00000>()), Lanes32<0xE00000>());
  const __m256i bigEnough = _mm256_cmpgt_epi32(u, Lanes32<0x7FF>());
  const __m256i surrogate =
      _mm256_cmpeq_epi32(_mm256_and_si256(u, Lanes32<0xF800>()), Lanes32<0xD800>());
  if (Mask(_mm256_andnot_si256(surrogate, _mm256_and_si256(leadOk, bigEnough))) == 0xFFFFFFFFu) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(u, u), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    return true;
  }
  return false;
}

// Byte shuffles that move the bytes of a register down by k (1 to 31) positions, zeros shifted in:
// 16 bytes from k on, in both lanes, of the first table take each lane's own bytes, and of the
// second the high lane's bytes into the low lane.
struct ShiftTables {
  std::uint8_t own[48], fromHigh[48];
};
constexpr ShiftTables kShift = [] {
  ShiftTables t{};
  for (int i = 0; i < 48; ++i) {
    t.own[i] = i < 16 ? static_cast<std::uint8_t>(i) : 0x80;
    t.fromHigh[i] = i >= 16 && i < 32 ? static_cast<std::uint8_t>(i - 16) : 0x80;
  }
  return t;
}();

// The last `left` bytes before end (1 to 31 of them, with at least 32 bytes before end in all) at
// the front of a register, zeros after them; reads only the 32 bytes before end.
inline __m256i LastBytes(const char* end, std::size_t left) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
  const std::size_t k = 32 - left;
  const __m256i own = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift.own + k)));
  const __m256i fromHigh = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift.fromHigh + k)));
  const __m256i high = _mm256_permute2x128_si256(v, v, 0x81);  // high lane low, zeros high
  return _mm256_or_si256(_mm256_shuffle_epi8(v, own), _mm256_shuffle_epi8(high, fromHigh));
}

// The first and the last sizeof(Word) of `bytes` bytes (at least that many), both loaded before
// either is stored.
template <class Word>
inline void CopyEnds(char* d, const char* f, std::size_t bytes) {
  Word a, z;
  __builtin_memcpy(&a, f, sizeof(Word));
  __builtin_memcpy(&z, f + bytes - sizeof(Word), sizeof(Word));
  __builtin_memcpy(d, &a, sizeof(Word));
  __builtin_memcpy(d + bytes - sizeof(Word), &z, sizeof(Word));
}

// Copies up to 32 units, in two stores of the same width that overlap where the count is not a
// power of two.
inline void CopyUnits(char16_t* dst, const char16_t* from, std::size_t units) {
  char* const d = reinterpret_cast<char*>(dst);
  const char* const f = reinterpret_cast<const char*>(from);
  const std::size_t bytes = 2 * units;
  if (bytes >= 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + bytes - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + bytes - 32), z);
  } else if (bytes >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + bytes - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), z);
  } else if (bytes >= 8) {
    CopyEnds<std::uint64_t>(d, f, bytes);
  } else if (bytes >= 4) {
    CopyEnds<std::uint32_t>(d, f, bytes);
  } else if (bytes == 2) {
    dst[0] = from[0];
  }
}

// 32 bytes of 1- to 4-byte sequences per step, up to (not including) the block's last lead byte,
// so that no character is cut: the block is checked by mask arithmetic and converted by
// ConvertUpTo. Blocks with anything ill-formed take the scalar steps.
Progress Avx2ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  while (i + 32 <= n && cap - w >= 40) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const std::uint32_t high = Mask(b);
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
      i += 32;
      w += 32;
      continue;
    }
    const __m256i contBytes = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), b);  // 80..BF
    if (EightThreeByteSequences(src + i, contBytes, dst + w)) {
      i += 24;
      w += 8;
      continue;
    }
    std::uint32_t leads, fours;
    const unsigned end = Check(b, contBytes, leads, fours);
    if (end == 0) {
      Utf8ToUtf16Steps(src, n, i + 32, dst, cap, i, w);
      continue;
    }
    w += fours == 0 ? ConvertUpTo<false>(b, contBytes, leads, 0, end, dst + w)
                    : ConvertUpTo<true>(b, contBytes, leads, fours, end, dst + w);
    i += end;
  }
  // Three-byte text, which needs room for only 8 units a step, up to the end of the room.
  while (i + 32 <= n && cap - w >= 8) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (!EightThreeByteSequences(src + i, _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), b), dst + w))
      break;
    i += 24;
    w += 8;
  }
  // The last bytes of the input, or of the room for the output: the same steps, on the input's
  // last bytes moved to the front of a register with zeros after them where fewer than 32 are
  // left (ASCII, so that a step ends at the input's end at the latest), and into a buffer of
  // their own where the room is short of the stores' reach, whose units are copied where they fit
  // whole.
  while (i < n) {
    const std::size_t left = n - i;
    __m256i b;
    if (left >= 32) {
      b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    } else if (n >= 32) {
      b = LastBytes(src + n, left);
    } else {
      alignas(32) char in[32] = {};
      __builtin_memcpy(in, src + i, left);
      b = _mm256_load_si256(reinterpret_cast<const __m256i*>(in));
    }
    const std::size_t room = cap - w;
    alignas(32) char16_t out[40];
    std::size_t units, end;
    if (Mask(b) == 0) {
      units = end = left < 32 ? left : 32;
      char16_t* const to = room >= 32 ? dst + w : out;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
      if (to == out) {
        if (units > room) break;
        CopyUnits(dst + w, out, units);
      }
    } else {
      const __m256i contBytes = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), b);
      std::uint32_t leads, fours;
      end = Check(b, contBytes, leads, fours,
                  left < 32 ? (std::uint32_t{2} << left) - 1 : ~std::uint32_t{0});
      if (end == 0) break;
      units = static_cast<std::size_t>(
          __builtin_popcount(EndsUpTo(leads, fours, static_cast<unsigned>(end))));
      // The last of the four stores starts at most `units` on and writes 8.
      if (room >= units + 8) {
        ConvertUpTo<true>(b, contBytes, leads, fours, static_cast<unsigned>(end), dst + w);
      } else {
        if (units > room) break;
        ConvertUpTo<true>(b, contBytes, leads, fours, static_cast<unsigned>(end), out);
        CopyUnits(dst + w, out, units);
      }
    }
    w += units;
    i += end;
  }
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

}  // namespace

constexpr Kernel kKernel{Utf8LengthInSteps<LengthSteps>, Avx2ToUtf8, Avx2Utf16Length, Avx2ToUtf16};

}  // namespace vellum::utf::avx2
