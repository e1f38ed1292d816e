// Base64 kernel for AVX-512 with VBMI and VBMI2 (vpermb, vpermi2b, vpmultishiftqb, vpcompressb):
// 48 bytes to 64 characters and back per instruction sequence. Compiled with -mavx512f -mavx512bw
// -mavx512vbmi -mavx512vbmi2 -mpopcnt -mbmi2; run only where the processor reports all of them.
#include <immintrin.h>

// GCC 12's vpermb wrappers start from an undefined vector and warn about it wherever they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "engine/kernels/base64_generic.h"
#include "engine/kernels/base64_kernel.h"

namespace vellum::base64::avx512 {
namespace {

// Shuffle and look-up tables, built at compile time.
struct Tables {
  // Encoding: lane j of 32 bits takes the input bytes 3j+1, 3j, 3j+2, 3j+1 (b1 b0 b2 b1): the low
  // half-word then holds b0:b1 and the high half-word b1:b2, so each 6-bit field lies whole in it.
  alignas(64) std::uint8_t encodeShuffle[64];
  // Decoding: output byte i of a 64-value block comes from byte 2, 1, 0 of the 24-bit lane i / 3.
  alignas(64) std::uint8_t pack[64];
  // Four blocks of 24-bit lanes to three 64-byte vectors: byte i of vector o is output byte
  // j = 64 o + i, from block j / 48, which is block o (first table) or o + 1 (second table).
  alignas(64) std::uint8_t merge[3][64];
  // The value of each byte 0..127 (vpermi2b looks at the low 7 bits), 0x80 where there is none.
  alignas(64) std::uint8_t values[128];
  alignas(64) std::uint8_t iota[64];

  constexpr Tables() : encodeShuffle(), pack(), merge(), values(), iota() {
    for (int i = 0; i < 64; ++i) iota[i] = static_cast<std::uint8_t>(i);
    for (int j = 0; j < 16; ++j) {
      encodeShuffle[4 * j + 0] = static_cast<std::uint8_t>(3 * j + 1);
      encodeShuffle[4 * j + 1] = static_cast<std::uint8_t>(3 * j + 0);
      encodeShuffle[4 * j + 2] = static_cast<std::uint8_t>(3 * j + 2);
      encodeShuffle[4 * j + 3] = static_cast<std::uint8_t>(3 * j + 1);
    }
    for (int i = 0; i < 48; ++i) pack[i] = static_cast<std::uint8_t>(4 * (i / 3) + 2 - i % 3);
    for (int o = 0; o < 3; ++o) {
      for (int i = 0; i < 64; ++i) {
        const int j = 64 * o + i, w = j % 48;
        merge[o][i] = static_cast<std::uint8_t>((j / 48 == o ? 0 : 64) + 4 * (w / 3) + 2 - w % 3);
      }
    }
    constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 128; ++b) values[b] = 0x80;
    for (int v = 0; v < 64; ++v)
      values[static_cast<unsigned char>(kChars[v])] = static_cast<std::uint8_t>(v);
  }
};
constexpr Tables kTables;

inline __m512i Load(const std::uint8_t* table) { return _mm512_load_si512(table); }

constexpr __mmask64 kLow48 = 0x0000FFFFFFFFFFFFull;

// 64 six-bit values (one per byte) to 16 lanes of 32 bits, each holding the 24 bits of a group
// (bits 23..16 are its first byte).
inline __m512i Lanes(__m512i values) {
  const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
  return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
}

// 64 six-bit values to the bytes of `mask` (48 at most) at out.
inline void PackStore(__m512i values, __m512i packShuffle, std::uint8_t* out,
                      __mmask64 mask = kLow48) {
  _mm512_mask_storeu_epi8(out, mask, _mm512_permutexvar_epi8(packShuffle, Lanes(values)));
}

// The low `bits` bits set, 0 to 64.
inline __mmask64 LowMask(std::size_t bits) {
  return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(bits));
}

// The constant vectors of the decoder.
struct DecodeVectors {
  __m512i valuesLow, valuesHigh;  // the value of each byte 0..127, 0x80 where there is none
  __m512i pack;                   // PackStore's shuffle
  __m512i iota;                   // 0, 1, ..., 63
  __m512i merge[3];               // see Tables::merge
};

// Blocks of 64 text bytes gathered before their values are written, when bytes are skipped.
constexpr std::size_t kGatherBlocks = 16;

// Text bytes from which the decoder aligns its loads (see Decode).
constexpr std::size_t kAlignFrom = std::size_t{16} << 10;

// The value of each byte, with the top bit set in the value or the byte where there is none.
inline __m512i Translate(const DecodeVectors& k, __m512i bytes) {
  return _mm512_permutex2var_epi8(k.valuesLow, bytes, k.valuesHigh);
}

// Indices i + by (mod 128 for vpermt2b) for each byte i.
inline __m512i Shift(const DecodeVectors& k, std::size_t by) {
  return _mm512_add_epi8(k.iota, _mm512_set1_epi8(static_cast<char>(by)));
}

// Decodes blocks of 64 alphabet characters, up to `blocks` of them, and stops before the first
// block that holds any other byte; returns the number decoded. The steady state takes four blocks
// at a time into three full 64-byte stores, with one test for all four.
//
// kShifted: `pending` values wait in staging[0..pending), 0 < pending < 64, and every write takes
// them first. The values left pending afterwards are put back there.
template <bool kShifted>
inline std::size_t CleanBlocks(const DecodeVectors& k, const std::uint8_t* src, std::uint8_t* dst,
                               std::size_t blocks, std::size_t pending, std::uint8_t* staging) {
  // The pending values at the top of a register, as the last of a block before: vpermt2b with
  // the indices i + 64 - pending then reads them and the first values of the next block as one.
  const __m512i shift = Shift(k, 64 - pending);
  __m512i carry = _mm512_setzero_si512();
  if (kShifted) carry = _mm512_permutexvar_epi8(Shift(k, pending), _mm512_load_si512(staging));
  std::size_t i = 0;
  for (; blocks - i >= 4; i += 4) {
    const std::uint8_t* s = src + 64 * i;
    const __m512i b0 = _mm512_loadu_si512(s), b1 = _mm512_loadu_si512(s + 64);
    const __m512i b2 = _mm512_loadu_si512(s + 128), b3 = _mm512_loadu_si512(s + 192);
    __m512i v0 = Translate(k, b0), v1 = Translate(k, b1);
    __m512i v2 = Translate(k, b2), v3 = Translate(k, b3);
    constexpr int kOr3 = 0xFE;  // a | b | c
    const __m512i any = _mm512_or_si512(
        _mm512_ternarylogic_epi32(b1, v2, b2, kOr3),
        _mm512_ternarylogic_epi32(v3, b3, _mm512_ternarylogic_epi32(v0, b0, v1, kOr3), kOr3));
    if (_mm512_movepi8_mask(any) != 0) break;
    if (kShifted) {
      const __m512i next = v3;
      v3 = _mm512_permutex2var_epi8(v2, shift, v3);
      v2 = _mm512_permutex2var_epi8(v1, shift, v2);
      v1 = _mm512_permutex2var_epi8(v0, shift, v1);
      v0 = _mm512_permutex2var_epi8(carry, shift, v0);
      carry = next;
    }
    const __m512i l0 = Lanes(v0), l1 = Lanes(v1), l2 = Lanes(v2), l3 = Lanes(v3);
    auto* d = reinterpret_cast<__m512i*>(dst + 48 * i);
    _mm512_storeu_si512(d, _mm512_permutex2var_epi8(l0, k.merge[0], l1));
    _mm512_storeu_si512(d + 1, _mm512_permutex2var_epi8(l1, k.merge[1], l2));
    _mm512_storeu_si512(d + 2, _mm512_permutex2var_epi8(l2, k.merge[2], l3));
  }
  for (; i < blocks; ++i) {
    const __m512i bytes = _mm512_loadu_si512(src + 64 * i);
    __m512i values = Translate(k, bytes);
    if (_mm512_movepi8_mask(_mm512_or_si512(values, bytes)) != 0) break;
    if (kShifted) {
      const __m512i next = values;
      values = _mm512_permutex2var_epi8(carry, shift, values);
      carry = next;
    }
    PackStore(values, k.pack, dst + 48 * i);
  }
  if (kShifted && i != 0) _mm512_store_si512(staging, _mm512_permutexvar_epi8(shift, carry));
  return i;
}

void Encode(const std::uint8_t* in, std::size_t n, char* out) {
  const __m512i shuffle = Load(kTables.encodeShuffle);
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
  // vpmultishiftqb picks, for each output byte, 8 bits at a bit offset of its 64-bit lane; these
  // offsets put the four 6-bit fields of each 32-bit lane in its bytes (top two bits are left
  // over, and vpermb ignores them).
  const __m512i offsets = _mm512_set1_epi64(0x3036242a1016040a);
  auto encode = [&](__m512i bytes) {
    return _mm512_permutexvar_epi8(
        _mm512_multishift_epi64_epi8(offsets, _mm512_permutexvar_epi8(shuffle, bytes)), alphabet);
  };
  std::size_t i = 0;
  // Unaligned loads and stores all through, whatever the input's and the output's addresses: a
  // head that aligned the loads would leave the stores misaligned wherever the two addresses
  // differ in their offset from a 64-byte line, which costs far more than it saves.
  for (; n - i >= 4 * 48 + 16; i += 4 * 48, out += 4 * 64) {
    _mm512_storeu_si512(out, encode(_mm512_loadu_si512(in + i)));
    _mm512_storeu_si512(out + 64, encode(_mm512_loadu_si512(in + i + 48)));
    _mm512_storeu_si512(out + 128, encode(_mm512_loadu_si512(in + i + 96)));
    _mm512_storeu_si512(out + 192, encode(_mm512_loadu_si512(in + i + 144)));
  }
  for (; n - i >= 48; i += 48, out += 64)
    _mm512_storeu_si512(out, encode(_mm512_maskz_loadu_epi8(kLow48, in + i)));
  // The last bytes, fewer than 48, padding included: masked loads and stores touch nothing
  // outside the bytes they select. The bytes past the end load as zero, as the padded group
  // takes them, and the characters that stand for none of the input's bits become "=".
  const std::size_t rest = n - i;
  if (rest != 0) {
    const std::size_t groups = (rest + 2) / 3;
    const std::size_t chars = 4 * groups;
    const std::size_t pads = 3 * groups - rest;
    const __m512i encoded = encode(_mm512_maskz_loadu_epi8(LowMask(rest), in + i));
    _mm512_mask_storeu_epi8(out, LowMask(chars),
                            _mm512_mask_blend_epi8(LowMask(chars) & ~LowMask(chars - pads), encoded,
                                                   _mm512_set1_epi8('=')));
  }
}

// A decode between two steps. Alphabet values gathered but not yet written wait in
// staging[0..pending): fewer than 64 between steps; a step gathers at most 64 per block behind
// them. Every write takes 64 values, 16 whole groups, so pending % 4 is the number of characters
// of the open group.
struct DecodeState {
  const DecodeVectors& k;
  const std::uint8_t* src;  // everything before it has been consumed
  const std::uint8_t* end;
  std::uint8_t* dst;
  std::uint8_t* const limit;
  std::uint8_t* const staging;  // 64 * (kGatherBlocks + 1) bytes, 64-byte aligned
  std::size_t pending = 0;
  // Whether the last byte consumed was an alphabet character (true before the first).
  bool afterAlphabetByte = true;
};

// Appends the values of the first `taken` bytes of a block (those of `present`) to the pending
// ones. False when a zero byte at the start of a group ends the text inside the block; src then
// points at that byte.
[[gnu::always_inline]] inline bool Gather(DecodeState& s, __m512i bytes, __mmask64 present,
                                          std::size_t taken) {
  const __m512i values = Translate(s.k, bytes);
  // Bytes past the end load as zero, and zero has no value: they count as invalid.
  const __mmask64 invalid = _mm512_movepi8_mask(_mm512_or_si512(values, bytes));
  __mmask64 valid = ~invalid;
  // Tested on every block, not only on those with invalid bytes: in wrapped text that would be a
  // branch taken on most blocks in a long irregular pattern, and mispredicted often.
  const __mmask64 zeros = _mm512_testn_epi8_mask(bytes, bytes) & present;
  bool ends = false;
  if (zeros != 0) {
    const int stop = FindTerminatingZero(zeros, valid, s.pending, s.afterAlphabetByte);
    if (stop >= 0) {
      valid &= LowMask(static_cast<std::size_t>(stop));
      taken = static_cast<std::size_t>(stop);
      ends = true;
    }
  }
  _mm512_storeu_si512(s.staging + s.pending, _mm512_maskz_compress_epi8(valid, values));
  s.pending += static_cast<std::size_t>(_mm_popcnt_u64(valid));
  if (taken != 0) s.afterAlphabetByte = (invalid >> (taken - 1) & 1) == 0;
  s.src += taken;
  return !ends;
}

// Writes every whole 64 of the pending values and moves the rest to the front. Four at a time go
// out in three full stores: a masked store into a line that is not in the cache costs far more
// than a full one.
[[gnu::always_inline]] inline void FlushWhole(DecodeState& s) {
  const std::size_t whole = s.pending / 64;
  std::size_t i = 0;
  for (; whole - i >= 4; i += 4, s.dst += 192) {
    const std::uint8_t* v = s.staging + 64 * i;
    const __m512i l0 = Lanes(_mm512_load_si512(v)), l1 = Lanes(_mm512_load_si512(v + 64));
    const __m512i l2 = Lanes(_mm512_load_si512(v + 128)), l3 = Lanes(_mm512_load_si512(v + 192));
    auto* d = reinterpret_cast<__m512i*>(s.dst);
    _mm512_storeu_si512(d, _mm512_permutex2var_epi8(l0, s.k.merge[0], l1));
    _mm512_storeu_si512(d + 1, _mm512_permutex2var_epi8(l1, s.k.merge[1], l2));
    _mm512_storeu_si512(d + 2, _mm512_permutex2var_epi8(l2, s.k.merge[2], l3));
  }
  for (; i < whole; ++i, s.dst += 48)
    PackStore(_mm512_load_si512(s.staging + 64 * i), s.k.pack, s.dst);
  _mm512_store_si512(s.staging, _mm512_load_si512(s.staging + 64 * whole));
  s.pending -= 64 * whole;
}

// The AVX-512 steps of the block loop: clean blocks are decoded behind the pending values.
struct BlockSteps {
  static constexpr std::size_t kChars = 64;
  static constexpr std::size_t kBytes = 48;
  static constexpr std::size_t kGatherBlocks = avx512::kGatherBlocks;

  [[gnu::always_inline]] static bool CleanRunFits(const DecodeState&) { return true; }
  [[gnu::always_inline]] static std::size_t CleanRun(DecodeState& s, std::size_t blocks) {
    return s.pending == 0 ? CleanBlocks<false>(s.k, s.src, s.dst, blocks, 0, s.staging)
                          : CleanBlocks<true>(s.k, s.src, s.dst, blocks, s.pending, s.staging);
  }

  [[gnu::always_inline]] static bool GatherBatch(DecodeState& s, std::size_t gathered) {
    bool ended = false;
    for (std::size_t b = 0; b < gathered && !ended; ++b)
      ended = !Gather(s, _mm512_loadu_si512(s.src), ~__mmask64{0}, 64);
    return !ended;
  }

  [[gnu::always_inline]] static void Flush(DecodeState& s) { FlushWhole(s); }
};

// Writes what is pending 64 values and then whole groups at a time, as far as it fits whole, and
// leaves the rest, if there is any, to the scalar code, group by group.
DecodeOutcome Finish(DecodeState& s, std::uint8_t* out, std::size_t capacity) {
  std::size_t done = 0;
  for (; s.pending - done >= 64 && s.limit - s.dst >= 48; done += 64, s.dst += 48)
    PackStore(_mm512_load_si512(s.staging + done), s.k.pack, s.dst);
  const std::size_t groups =
      Smallest((s.pending - done) / 4, static_cast<std::size_t>(s.limit - s.dst) / 3, 16);
  if (groups != 0) {
    PackStore(_mm512_loadu_si512(s.staging + done), s.k.pack, s.dst, LowMask(3 * groups));
    s.dst += 3 * groups;
    done += 4 * groups;
  }
  const std::int64_t count = s.dst - out;
  if (s.src == s.end && s.pending == done) return {count, false};
  return DecodeScalarResume({s.src, s.end, out, capacity, count, s.staging + done, s.pending - done,
                             s.afterAlphabetByte});
}

DecodeOutcome Decode(const char* text, std::size_t length, std::uint8_t* out,
                     std::size_t capacity) {
  const DecodeVectors k = {
      Load(kTables.values),
      Load(kTables.values + 64),
      Load(kTables.pack),
      Load(kTables.iota),
      {Load(kTables.merge[0]), Load(kTables.merge[1]), Load(kTables.merge[2])}};
  alignas(64) std::uint8_t staging[64 * (kGatherBlocks + 1)];
  const auto* src = reinterpret_cast<const std::uint8_t*>(text);
  DecodeState s{k, src, src + length, out, out + capacity, staging};

  bool ended = false;
  // A 64-byte load that spans two cache lines costs about twice one that does not when the lines
  // come from beyond the first-level cache: in a text too large to be there, the bytes up to the
  // first 64-byte boundary are gathered first, so that every later load is aligned.
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(src) & 63;
  if (misalignment != 0 && length >= kAlignFrom) {
    const std::size_t taken = 64 - misalignment;
    ended = !Gather(s, _mm512_maskz_loadu_epi8(LowMask(taken), src), LowMask(taken), taken);
  }
  if (!ended) {
    BlockSteps steps;
    ended = !DecodeWholeBlocks(steps, s);
  }
  // The last bytes of the text, fewer than 64: a masked load reads only them.
  if (!ended && s.src < s.end && s.end - s.src < 64 && s.pending < 64) {
    const std::size_t taken = static_cast<std::size_t>(s.end - s.src);
    ended = !Gather(s, _mm512_maskz_loadu_epi8(LowMask(taken), s.src), LowMask(taken), taken);
  }
  if (ended) s.end = s.src;
  return Finish(s, out, capacity);
}

}  // namespace

constexpr Codec kCodec{Encode, Decode};

}  // namespace vellum::base64::avx512
