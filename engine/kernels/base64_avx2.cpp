// Base64 kernel for AVX2: 24 bytes to 32 characters and back per step, with the nibble-table
// validation of the decoder, a table of shuffles for 64 bytes whose bytes to skip are one line
// break, and a shuffle-table compress for blocks with any other bytes to skip. Compiled with
// -mavx2 -mpopcnt; run only where the processor reports both.
#include <immintrin.h>

#include "engine/kernels/base64_generic.h"
#include "engine/kernels/base64_kernel.h"

namespace vellum::base64::avx2 {
namespace {

// For each 8-bit mask, the pshufb indices that gather the bytes whose bits are set to the front.
struct CompressTable {
  std::uint8_t idx[256][8];
  constexpr CompressTable() : idx() {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int b = 0; b < 8; ++b)
        if (m >> b & 1) idx[m][k++] = static_cast<std::uint8_t>(b);
      for (; k < 8; ++k) idx[m][k] = 0x80;
    }
  }
};
constexpr CompressTable kCompress;

// For a pair of blocks (64 bytes) whose bytes without a value are one run of k bytes from position
// p, k at most 2 (a line break, or none with k = 0), at row 3p + k: the pshufb indices that close
// the gap in each 16-byte half, where the halves after the first go in the staging area (`at`,
// from the first one's place), and how many of the two blocks are clean.
struct PairRun {
  std::uint8_t idx[64] = {};
  std::uint8_t at[3] = {};
  std::uint8_t clean = 0;
  std::uint8_t unused[12] = {};
};
struct PairRunTable {
  PairRun rows[64 * 3];
  constexpr PairRunTable() : rows() {
    for (int p = 0; p < 64; ++p)
      for (int k = 0; k <= 2 && p + k <= 64; ++k) {
        PairRun& row = rows[3 * p + k];
        for (int h = 0; h < 4; ++h) {
          // The run's bytes in this half, and those before it.
          const int from = p > 16 * h ? p : 16 * h, to = p + k < 16 * h + 16 ? p + k : 16 * h + 16;
          const int inHalf = to > from ? to - from : 0;
          const int before = p + k <= 16 * h ? k : p >= 16 * h ? 0 : 16 * h - p;
          if (h > 0) row.at[h - 1] = static_cast<std::uint8_t>(16 * h - before);
          const int start = p - 16 * h;
          for (int j = 0; j < 16; ++j) {
            const int source = inHalf == 0 || j < start ? j : j + inHalf;
            row.idx[16 * h + j] = static_cast<std::uint8_t>(source < 16 ? source : 0x80);
          }
        }
        row.clean = static_cast<std::uint8_t>(k == 0 ? 2 : p + k <= 32 || p >= 32 ? 1 : 0);
      }
  }
};
constexpr PairRunTable kPairRuns;

// Blocks of 32 text bytes gathered before their values are written, when bytes are skipped. The
// loads that write them wait for the small stores that filled the staging area, the last of them
// still in flight: 32 blocks a batch make that wait cost half what 16 did in wrapped text.
constexpr std::size_t kGatherBlocks = 32;

// 6-bit indices to characters: saturating index - 51 gives 0 for 0..51 and 1..12 for 52..63, and
// one more for every index above 25, so that 0..25 fall in slot 0, 26..51 in slot 1, 52..61 in
// 2..11, 62 in 12 and 63 in 13. Each slot holds what to add to the index.
inline __m256i IndicesToAscii(__m256i indices) {
  const __m256i offsets =
      _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0, 'A',
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
  const __m256i aboveZ = _mm256_cmpgt_epi8(indices, _mm256_set1_epi8(25));
  const __m256i slot = _mm256_sub_epi8(_mm256_subs_epu8(indices, _mm256_set1_epi8(51)), aboveZ);
  return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, slot), indices);
}

// A byte is outside the alphabet when the bit sets of its low and high nibble meet. High nibbles
// 0, 1 and 8..F share bit 0x10, set for every low nibble; 2 has 0x01 (only B "+" and F "/" are
// valid), 3 has 0x02 (digits 0..9), 4 and 6 have 0x04 (all but 0), 5 and 7 have 0x08 (0..A).
// Sets `values` to each byte's value (where it has one) and returns a vector that is nonzero
// where a byte is outside the alphabet.
inline __m256i Translate(__m256i bytes, __m256i& values) {
  const __m256i lowSets =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highSets =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a valid byte, by its high nibble; "/" (0x2F) is moved to slot 1.
  const __m256i deltas =
      _mm256_setr_epi8(0, 63 - '/', 62 - '+', 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       63 - '/', 62 - '+', 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(bytes, 4), nibble);
  const __m256i lowSet = _mm256_shuffle_epi8(lowSets, _mm256_and_si256(bytes, nibble));
  const __m256i highSet = _mm256_shuffle_epi8(highSets, high);
  const __m256i isSlash = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('/'));
  values = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(deltas, _mm256_add_epi8(high, isSlash)));
  return _mm256_and_si256(lowSet, highSet);
}

// 32 six-bit values to 24 bytes, each lane's 12 at its bytes 0..11.
inline __m256i PackLanes(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i lanes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(
      lanes, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                              4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// 32 six-bit values (one per byte) to 24 bytes at out.
inline void PackStore(__m256i values, std::uint8_t* out) {
  const __m256i packed =
      _mm256_permutevar8x32_epi32(PackLanes(values), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// 32 six-bit values to 24 bytes at out, in two 16-byte stores, one per lane, that also write 4
// bytes past them: only where the next block's bytes follow and overwrite those.
inline void PackStoreFollowed(__m256i values, std::uint8_t* out) {
  const __m256i packed = PackLanes(values);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(packed, 1));
}

// From this many blocks on, the clean run loads one step ahead; in a short text the loop's extra
// start costs more than it saves.
constexpr std::size_t kLoadAheadFrom = 64;

// Decodes blocks of 32 alphabet characters, up to `blocks` of them, and stops before the first
// block that holds any other byte; returns the number decoded. The steady state takes four blocks
// at a time with one test for all four; each block but the last of the four goes out in two
// halves, which costs less than merging the four into three full stores. Kept out of line: its
// registers then stay its own, and the block loop around it keeps its own constants in registers.
[[gnu::noinline]] std::size_t CleanBlocks(const std::uint8_t* src, std::uint8_t* dst,
                                          std::size_t blocks) {
  std::size_t i = 0;
  if (blocks >= kLoadAheadFrom) {
    // The next four blocks are loaded while the four before them are tested and written: from
    // beyond the first-level cache that keeps more loads in flight.
    const auto* s = reinterpret_cast<const __m256i*>(src);
    __m256i n0 = _mm256_loadu_si256(s), n1 = _mm256_loadu_si256(s + 1),
            n2 = _mm256_loadu_si256(s + 2), n3 = _mm256_loadu_si256(s + 3);
    for (; blocks - i >= 8; i += 4) {
      s = reinterpret_cast<const __m256i*>(src + 32 * i);
      __m256i v0, v1, v2, v3;
      __m256i bad = Translate(n0, v0);
      asm("" : "+x"(bad));
      bad = _mm256_or_si256(bad, Translate(n1, v1));
      asm("" : "+x"(bad));
      bad = _mm256_or_si256(bad, Translate(n2, v2));
      asm("" : "+x"(bad));
      bad = _mm256_or_si256(bad, Translate(n3, v3));
      if (!_mm256_testz_si256(bad, bad)) return i;
      n0 = _mm256_loadu_si256(s + 4);
      n1 = _mm256_loadu_si256(s + 5);
      n2 = _mm256_loadu_si256(s + 6);
      n3 = _mm256_loadu_si256(s + 7);
      std::uint8_t* const d = dst + 24 * i;
      PackStoreFollowed(v0, d);
      PackStoreFollowed(v1, d + 24);
      PackStoreFollowed(v2, d + 48);
      PackStore(v3, d + 72);
    }
  }
  for (; blocks - i >= 4; i += 4) {
    const auto* s = reinterpret_cast<const __m256i*>(src + 32 * i);
    __m256i v0, v1, v2, v3;
    // Each block's test folded in before the next block starts: left to itself, the compiler
    // keeps the two nibble sets of every block alive to the end and spills them.
    __m256i bad = Translate(_mm256_loadu_si256(s), v0);
    asm("" : "+x"(bad));
    bad = _mm256_or_si256(bad, Translate(_mm256_loadu_si256(s + 1), v1));
    asm("" : "+x"(bad));
    bad = _mm256_or_si256(bad, Translate(_mm256_loadu_si256(s + 2), v2));
    asm("" : "+x"(bad));
    bad = _mm256_or_si256(bad, Translate(_mm256_loadu_si256(s + 3), v3));
    if (!_mm256_testz_si256(bad, bad)) break;
    std::uint8_t* const d = dst + 24 * i;
    PackStoreFollowed(v0, d);
    PackStoreFollowed(v1, d + 24);
    PackStoreFollowed(v2, d + 48);
    PackStore(v3, d + 72);
  }
  for (; i < blocks; ++i) {
    __m256i values;
    const __m256i bad =
        Translate(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * i)), values);
    if (!_mm256_testz_si256(bad, bad)) break;
    PackStore(values, dst + 24 * i);
  }
  return i;
}

// From this many input bytes on, the encoder streams its output past the caches: far larger than
// they are, it would only push out the input there; stores that skip them save the reads of the
// lines they fill. Below it the output stays in the caches for whoever reads it next.
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

// Lane j of 32 bits takes the bytes 3j+1, 3j, 3j+2, 3j+1 of its 12-byte half: b0:b1 in the low
// half-word and b1:b2 in the high one, each 6-bit field whole inside a half-word.
inline __m256i SplitGroups(__m256i bytes) {
  return _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                              5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
}

// The same for a 32-byte load that starts 4 bytes before its step: its low half holds the first
// 12 bytes at 4..15, its high half the next 12 at 0..11.
inline __m256i SplitGroupsBehind(__m256i bytes) {
  return _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 1, 0, 2, 1, 4,
                              3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
}

// 8 groups split as above to their 32 characters.
inline __m256i GroupsToAscii(__m256i groups) {
  // Fields 0 and 2 sit at bits 10..15 and 6..11 of their half-words: a high multiply moves them to
  // bits 0..5; fields 1 and 3 sit at bits 4..9 and 0..5: a low multiply moves them to 8..13.
  const __m256i f02 = _mm256_mulhi_epu16(_mm256_and_si256(groups, _mm256_set1_epi32(0x0fc0fc00)),
                                         _mm256_set1_epi32(0x04000040));
  const __m256i f13 = _mm256_mullo_epi16(_mm256_and_si256(groups, _mm256_set1_epi32(0x003f03f0)),
                                         _mm256_set1_epi32(0x01000010));
  return IndicesToAscii(_mm256_or_si256(f02, f13));
}

// The 24 bytes at p, read 4 bytes back: p - 4 and p + 28 must lie inside the input.
inline __m256i LoadBehind(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
}

inline void Store(char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline void Stream(char* p, __m256i v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }

// Steps of 4 × 24 bytes from in + i while 196 are left, each step's loads issued before the
// previous step's work and stores, so that the next input is on its way while the last is
// encoded. Leaves i and out after the bytes taken.
template <bool kStream>
[[gnu::always_inline]] inline void FourSteps(const std::uint8_t* in, std::size_t n, std::size_t& i,
                                             char*& out) {
  constexpr std::size_t kStep = 4 * 24;
  if (n - i < 2 * kStep + 4) return;
  __m256i a0 = LoadBehind(in + i), a1 = LoadBehind(in + i + 24), a2 = LoadBehind(in + i + 48),
          a3 = LoadBehind(in + i + 72);
  auto put = [](char* p, __m256i bytes) {
    const __m256i chars = GroupsToAscii(SplitGroupsBehind(bytes));
    if constexpr (kStream) {
      Stream(p, chars);
    } else {
      Store(p, chars);
    }
  };
  while (n - i >= 2 * kStep + 4) {
    const std::uint8_t* const next = in + i + kStep;
    const __m256i b0 = LoadBehind(next);
    put(out, a0);
    const __m256i b1 = LoadBehind(next + 24);
    put(out + 32, a1);
    const __m256i b2 = LoadBehind(next + 48);
    put(out + 64, a2);
    const __m256i b3 = LoadBehind(next + 72);
    put(out + 96, a3);
    a0 = b0;
    a1 = b1;
    a2 = b2;
    a3 = b3;
    i += kStep;
    out += 4 * 32;
  }
  put(out, a0);
  put(out + 32, a1);
  put(out + 64, a2);
  put(out + 96, a3);
  i += kStep;
  out += 4 * 32;
}

// Inputs of 32 bytes or more, with plain stores or with streaming ones (from a 4-byte aligned
// out).
template <bool kStream>
[[gnu::always_inline]] inline void EncodeLong(const std::uint8_t* in, std::size_t n, char* out) {
  // The first step, with nothing before it: one load at the start, its words moved up by one so
  // that it looks like a load 4 bytes back.
  const __m256i first =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)),
                                  _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  Store(out, GroupsToAscii(SplitGroupsBehind(first)));
  std::size_t i = 24;
  out += 32;
  if constexpr (kStream) {
    // Streaming stores want 32-byte aligned addresses: up to 7 groups in the scalar code first.
    const std::size_t groups = (32 - reinterpret_cast<std::uintptr_t>(out) % 32) % 32 / 4;
    EncodeScalar(in + i, 3 * groups, out);
    i += 3 * groups;
    out += 4 * groups;
    FourSteps<true>(in, n, i, out);
    _mm_sfence();
  } else {
    FourSteps<false>(in, n, i, out);
  }
  for (; n - i >= 28; i += 24, out += 32)
    Store(out, GroupsToAscii(SplitGroupsBehind(LoadBehind(in + i))));
  // Fewer than 28 bytes left: their whole groups in steps that end at the last of them and read
  // the 32 bytes before that end (where the input has them; the scalar code takes the groups
  // otherwise). The second step overlaps the bytes before it and writes their characters again.
  auto ending = [&](std::size_t end) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + end - 32)),
        _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7));
    return GroupsToAscii(SplitGroups(bytes));
  };
  if (n - i >= 27) {
    Store(out, ending(i + 24));
    i += 24;
    out += 32;
  }
  const std::size_t groups = (n - i) / 3;
  if (groups != 0) {
    if (i + 3 * groups < 32) {
      EncodeScalar(in + i, n - i, out);
      return;
    }
    Store(out + 4 * groups - 32, ending(i + 3 * groups));
    i += 3 * groups;
    out += 4 * groups;
  }
  // One or two bytes left, as the scalar code does them, without the call.
  if (n - i != 0) {
    const bool two = n - i == 2;
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[v >> 12 & 63];
    out[2] = two ? kAlphabet[v >> 6 & 63] : '=';
    out[3] = '=';
  }
}

// Kept out of line: its call to the scalar code in the middle would cost every other input the
// saving of registers around it.
[[gnu::noinline]] void EncodeStreamed(const std::uint8_t* in, std::size_t n, char* out) {
  EncodeLong<true>(in, n, out);
}

void Encode(const std::uint8_t* in, std::size_t n, char* out) {
  if (n >= 32) {
    if (n >= kStreamFrom && reinterpret_cast<std::uintptr_t>(out) % 4 == 0) {
      EncodeStreamed(in, n, out);
    } else {
      EncodeLong<false>(in, n, out);
    }
    return;
  }
  // Steps of 12 bytes in the low lane alone: the first from a 16-byte load at the start, the
  // others from one 4 bytes back that ends inside the input; the scalar code takes the rest.
  std::size_t i = 0;
  if (n >= 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm256_castsi256_si128(GroupsToAscii(SplitGroups(_mm256_zextsi128_si256(first)))));
    i = 12;
    out += 16;
    for (; n - i >= 12; i += 12, out += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 4));
      const __m256i chars = GroupsToAscii(SplitGroupsBehind(_mm256_zextsi128_si256(bytes)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(chars));
    }
  }
  EncodeScalar(in + i, n - i, out);
}

// A decode between two steps. Alphabet values gathered but not yet written wait in
// staging[0..pending), fewer than 32 between steps; a step appends at most 32 per block (plus up
// to 7 bytes of slack from 8-byte stores). Every write takes 32 values, 8 whole groups, so
// pending % 4 is the number of characters of the open group.
struct DecodeState {
  const std::uint8_t* src;  // everything before it has been consumed
  const std::uint8_t* end;
  std::uint8_t* dst;
  std::uint8_t* const limit;
  std::uint8_t* const staging;  // 32 * (kGatherBlocks + 1) + 8 bytes, 32-byte aligned
  std::size_t pending = 0;
  // Whether the last byte consumed was an alphabet character (true before the first).
  bool afterAlphabetByte = true;
};

// Appends the values of a 16-byte half whose bytes with a value are the set bits of `m16` to the
// pending ones: a clean half whole, any other eight bytes at a time through the shuffle table.
[[gnu::always_inline]] inline void AppendHalf(DecodeState& s, __m128i half, unsigned m16) {
  if (m16 == 0xffff) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.staging + s.pending), half);
    s.pending += 16;
    return;
  }
  for (int q = 0; q < 2; ++q) {
    const unsigned m = m16 >> 8 * q & 0xff;
    __m128i idx = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.idx[m]));
    idx = _mm_add_epi8(idx, _mm_set1_epi8(static_cast<char>(8 * q)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.staging + s.pending),
                     _mm_shuffle_epi8(half, idx));
    s.pending += static_cast<std::size_t>(_mm_popcnt_u32(m));
  }
}

// Appends the values of the first `taken` bytes of a block to the pending ones; the block holds a
// byte without a value at every later position. False when a zero byte at the start of a group
// ends the text inside the block; src then points at that byte.
//
// kCompressAll: every block goes through the shuffle-table compress, a clean one too. Where most
// blocks have bytes to skip, as in noisy text, that costs less than the branch between the two
// paths, which such text mispredicts often; where most are clean, as in wrapped text, the branch
// wins.
template <bool kCompressAll = false>
[[gnu::always_inline]] inline bool Gather(DecodeState& s, __m256i bytes, std::size_t taken) {
  __m256i values;
  const __m256i bad = Translate(bytes, values);
  std::uint32_t valid = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
  const std::uint32_t zeros = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
  bool ends = false;
  if (zeros != 0) {
    const int stop = FindTerminatingZero(zeros, valid, s.pending, s.afterAlphabetByte);
    if (stop >= 0) {
      valid &= stop == 0 ? 0u : ~std::uint32_t{0} >> (32 - stop);
      taken = static_cast<std::size_t>(stop);
      ends = true;
    }
  }
  if (!kCompressAll) {
    // Half by half: in wrapped text a half holds a line break about one time in five, a branch
    // that the processor predicts far better than one per block, where it is about one in two.
    const __m128i halves[2] = {_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1)};
    for (int h = 0; h < 2; ++h) {
      AppendHalf(s, halves[h], valid >> 16 * h & 0xffff);
    }
  } else {
    const __m128i halves[2] = {_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1)};
    for (int h = 0; h < 2; ++h) {
      for (int q = 0; q < 2; ++q) {
        const unsigned m = valid >> (16 * h + 8 * q) & 0xff;
        __m128i idx = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.idx[m]));
        idx = _mm_add_epi8(idx, _mm_set1_epi8(static_cast<char>(8 * q)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s.staging + s.pending),
                         _mm_shuffle_epi8(halves[h], idx));
        s.pending += static_cast<std::size_t>(_mm_popcnt_u32(m));
      }
    }
  }
  if (taken != 0) s.afterAlphabetByte = (valid >> (taken - 1) & 1) != 0;
  s.src += taken;
  return !ends;
}

// Gather for two whole blocks at once: one test for 64 bytes, which in wrapped text nearly always
// have a line break, and half the loop's own work. Where the bytes without a value are one short
// run and none is a zero byte, as in MIME text, where 64 bytes hold a line break or none, the four
// halves close the gap with the shuffles and places of one row of the pair table, without a branch
// of their own; any other pair goes half by half as in Gather. `clean` counts the blocks without a
// byte to skip.
[[gnu::always_inline]] inline bool GatherPair(DecodeState& s, std::size_t& clean) {
  __m256i values[2];
  const __m256i bytes0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.src));
  const __m256i bytes1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.src + 32));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i valid0 = _mm256_cmpeq_epi8(Translate(bytes0, values[0]), zero);
  const __m256i valid1 = _mm256_cmpeq_epi8(Translate(bytes1, values[1]), zero);
  const __m256i zeros = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes0, bytes1), zero);
  auto mask = [](__m256i v) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
  };
  std::uint64_t valid = mask(valid0) | mask(valid1) << 32;
  const std::uint64_t skip = ~valid;
  // With none to skip, the sentinel gives p = 63 and the identity row of k = 0. From its first
  // byte, a run of at most 2 reads 0, 1 or 3.
  const unsigned p = static_cast<unsigned>(__builtin_ctzll(skip | std::uint64_t{1} << 63));
  const std::uint64_t run = skip >> p;
  if (__builtin_expect(run <= 3 && _mm256_testz_si256(zeros, zeros), 1)) {
    const unsigned k = static_cast<unsigned>(run + 1) >> 1;
    const PairRun& row = kPairRuns.rows[3 * p + k];
    const auto* idx = reinterpret_cast<const __m256i*>(row.idx);
    const __m256i closed0 = _mm256_shuffle_epi8(values[0], _mm256_loadu_si256(idx));
    const __m256i closed1 = _mm256_shuffle_epi8(values[1], _mm256_loadu_si256(idx + 1));
    std::uint8_t* const at = s.staging + s.pending;
    auto put = [](std::uint8_t* to, __m128i v) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    };
    put(at, _mm256_castsi256_si128(closed0));
    put(at + row.at[0], _mm256_extracti128_si256(closed0, 1));
    put(at + row.at[1], _mm256_castsi256_si128(closed1));
    put(at + row.at[2], _mm256_extracti128_si256(closed1, 1));
    s.pending += 64 - k;
    clean += row.clean;
    s.afterAlphabetByte = (skip >> 63) == 0;
    s.src += 64;
    return true;
  }
  std::size_t taken = 64;
  bool ends = false;
  if (!_mm256_testz_si256(zeros, zeros)) {
    const std::uint64_t zeroMask =
        mask(_mm256_cmpeq_epi8(bytes0, zero)) | mask(_mm256_cmpeq_epi8(bytes1, zero)) << 32;
    const int stop = FindTerminatingZero(zeroMask, valid, s.pending, s.afterAlphabetByte);
    if (stop >= 0) {
      valid &= stop == 0 ? 0 : ~std::uint64_t{0} >> (64 - stop);
      taken = static_cast<std::size_t>(stop);
      ends = true;
    }
  }
  clean += (static_cast<std::uint32_t>(valid) == ~std::uint32_t{0}) +
           (static_cast<std::uint32_t>(valid >> 32) == ~std::uint32_t{0});
  if (valid == ~std::uint64_t{0}) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.staging + s.pending), values[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.staging + s.pending + 32), values[1]);
    s.pending += 64;
  } else {
    for (int h = 0; h < 4; ++h) {
      const __m128i half = h % 2 == 0 ? _mm256_castsi256_si128(values[h / 2])
                                      : _mm256_extracti128_si256(values[h / 2], 1);
      AppendHalf(s, half, static_cast<unsigned>(valid >> 16 * h) & 0xffff);
    }
  }
  if (taken != 0) s.afterAlphabetByte = (valid >> (taken - 1) & 1) != 0;
  s.src += taken;
  return !ends;
}

// Writes every whole 32 of the pending values and moves the rest to the front.
[[gnu::always_inline]] inline void FlushWhole(DecodeState& s) {
  const std::size_t whole = s.pending / 32;
  auto values = [&](std::size_t i) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.staging + 32 * i));
  };
  if (whole != 0) {
    for (std::size_t i = 0; i + 1 < whole; ++i, s.dst += 24) PackStoreFollowed(values(i), s.dst);
    PackStore(values(whole - 1), s.dst);
    s.dst += 24;
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.staging),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(s.staging + 32 * whole)));
    s.pending -= 32 * whole;
  }
}

// The AVX2 steps of the block loop. Clean runs start only when nothing is pending. How many
// blocks of the last batch were clean (two in five or more: wrapped text has about three in five,
// noisy text one in four) chooses how the next batch compresses.
struct BlockSteps {
  static constexpr std::size_t kChars = 32;
  static constexpr std::size_t kBytes = 24;
  static constexpr std::size_t kGatherBlocks = avx2::kGatherBlocks;

  std::size_t clean = 0, lastGathered = 0;  // blocks of the last batch gathered

  [[gnu::always_inline]] static bool CleanRunFits(const DecodeState& s) { return s.pending == 0; }
  [[gnu::always_inline]] static std::size_t CleanRun(DecodeState& s, std::size_t blocks) {
    return CleanBlocks(s.src, s.dst, blocks);
  }

  [[gnu::always_inline]] bool GatherBatch(DecodeState& s, std::size_t gathered) {
    bool ended = false;
    auto next = [&] { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.src)); };
    std::size_t skipped = 0;  // blocks with bytes to skip
    if (5 * clean >= 2 * lastGathered) {
      std::size_t cleanNow = 0;
      const std::uint8_t* const pairsEnd = s.src + 64 * (gathered / 2);
      while (s.src != pairsEnd && !ended) ended = !GatherPair(s, cleanNow);
      if (gathered % 2 != 0 && !ended) {
        const std::size_t before = s.pending;
        ended = !Gather(s, next(), 32);
        cleanNow += s.pending - before == 32;
      }
      skipped = gathered - cleanNow;
    } else {
      for (std::size_t b = 0; b < gathered && !ended; ++b) {
        const std::size_t before = s.pending;
        ended = !Gather<true>(s, next(), 32);
        skipped += s.pending - before != 32;
      }
    }
    clean = gathered - skipped;
    lastGathered = gathered;
    return !ended;
  }

  [[gnu::always_inline]] static void Flush(DecodeState& s) { FlushWhole(s); }
};

// The block loop, on a copy of the state that lives in registers: every store into the staging
// area could otherwise change the state's fields for all the compiler knows, and the loop would
// read them back from memory after each one. False when a zero byte ended the text.
inline bool DecodeBlocks(DecodeState& s) {
  DecodeState t = s;
  BlockSteps steps;
  const bool goesOn = DecodeWholeBlocks(steps, t);
  s.src = t.src;
  s.dst = t.dst;
  s.pending = t.pending;
  s.afterAlphabetByte = t.afterAlphabetByte;
  return goesOn;
}

// The last bytes of the text, fewer than 32. In a text of 32 bytes or more, the 32 that end it,
// the ones already consumed turned into a byte to skip: they come before every byte left, so they
// change nothing but where a zero byte would start a group, and a tail with a zero byte takes the
// other way. Otherwise copied out and filled up with a byte to skip. False when a zero byte ended
// the text.
inline bool DecodeLastBytes(DecodeState& s, const std::uint8_t* text) {
  const std::size_t taken = static_cast<std::size_t>(s.end - s.src);
  if (s.end - text >= 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.end - 32));
    const std::uint32_t zeros = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
    if (zeros >> (32 - taken) == 0) {
      const __m256i consumed = _mm256_cmpgt_epi8(
          _mm256_set1_epi8(static_cast<char>(32 - taken)),
          _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
      Gather(s, _mm256_blendv_epi8(bytes, _mm256_set1_epi8(static_cast<char>(0x80)), consumed), 32);
      s.src = s.end;
      if (s.pending >= 32) FlushWhole(s);
      return true;
    }
  }
  alignas(32) std::uint8_t last[32];
  for (std::size_t i = 0; i < 32; ++i) last[i] = i < taken ? s.src[i] : 0x80;
  const bool goesOn = Gather(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)), taken);
  if (s.pending >= 32) FlushWhole(s);
  return goesOn;
}

// Writes the last pending values, fewer than 32, once the whole text is consumed: their groups and
// the open one, whose missing characters count as zero bits, as `bytes` bytes and not one more.
inline void WriteLastValues(const DecodeState& s, std::size_t bytes) {
  const __m256i live = _mm256_cmpgt_epi8(
      _mm256_set1_epi8(static_cast<char>(s.pending)),
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
  const __m256i values =
      _mm256_and_si256(live, _mm256_load_si256(reinterpret_cast<const __m256i*>(s.staging)));
  const __m256i packed =
      _mm256_permutevar8x32_epi32(PackLanes(values), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  std::uint8_t* d = s.dst;
  __m128i rest = _mm256_castsi256_si128(packed);
  if (bytes >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), rest);
    rest = _mm256_extracti128_si256(packed, 1);
    d += 16;
    bytes -= 16;
  }
  if (bytes >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), rest);
    rest = _mm_srli_si128(rest, 8);
    d += 8;
    bytes -= 8;
  }
  std::uint64_t tail = static_cast<std::uint64_t>(_mm_cvtsi128_si64(rest));
  for (; bytes != 0; --bytes, tail >>= 8) *d++ = static_cast<std::uint8_t>(tail);
}

DecodeOutcome Decode(const char* text, std::size_t length, std::uint8_t* out,
                     std::size_t capacity) {
  alignas(32) std::uint8_t staging[32 * (kGatherBlocks + 1) + 8];
  const auto* src = reinterpret_cast<const std::uint8_t*>(text);
  DecodeState s{src, src + length, out, out + capacity, staging};

  bool ended = !DecodeBlocks(s);
  if (!ended && s.src < s.end && s.end - s.src < 32 && s.limit - s.dst >= 24)
    ended = !DecodeLastBytes(s, src);
  if (ended) s.end = s.src;

  const std::int64_t count = s.dst - out;
  if (s.src == s.end) {
    const std::size_t bytes = s.pending / 4 * 3 + s.pending % 4 * 3 / 4;
    if (bytes <= static_cast<std::size_t>(s.limit - s.dst)) {
      if (bytes != 0) WriteLastValues(s, bytes);
      return {count + static_cast<std::int64_t>(bytes), false};
    }
  }
  return DecodeScalarResume(
      {s.src, s.end, out, capacity, count, s.staging, s.pending, s.afterAlphabetByte});
}

}  // namespace

constexpr Codec kCodec{Encode, Decode};

}  // namespace vellum::base64::avx2
