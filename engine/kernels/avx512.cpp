// Base64 kernel for AVX-512 with VBMI and VBMI2 (vpermb, vpermi2b, vpmultishiftqb, vpcompressb):
// 48 bytes to 64 characters and back per instruction sequence. Compiled with -mavx512f -mavx512bw
// -mavx512vbmi -mavx512vbmi2 -mpopcnt -mbmi2; run only where the processor reports all of them.
#include <immintrin.h>

// GCC 12's vpermb wrappers start from an undefined vector and warn about it wherever they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/kernels/codec.h"

namespace base64_kernels {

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
  alignas(64) std::uint8_t stream[3][64];
  // The value of each byte 0..127 (vpermi2b looks at the low 7 bits), 0x80 where there is none.
  alignas(64) std::uint8_t values[128];

  constexpr Tables() : encodeShuffle(), pack(), stream(), values() {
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
        stream[o][i] = static_cast<std::uint8_t>((j / 48 == o ? 0 : 64) + 4 * (w / 3) + 2 - w % 3);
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

// Blocks of 64 text bytes gathered before their values are written, when bytes are skipped.
constexpr std::size_t kGatherBlocks = 16;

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

// Local rather than std::min: a template instantiated in this file could be the copy the linker
// keeps for the whole program.
inline std::size_t Smallest(std::size_t a, std::size_t b, std::size_t c) {
  const std::size_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

}  // namespace

void EncodeAvx512Vbmi2(const std::uint8_t* in, std::size_t n, char* out) {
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
  // An output far larger than the caches goes around them: streaming stores spare the memory
  // bus the reads a normal store makes of every line it fills. They need 64-byte alignment,
  // reached with whole groups when the output starts on a 4-byte boundary.
  const std::size_t head = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(out) & 63);
  if (n >= kStreamingThreshold && head % 4 == 0) {
    EncodeScalar(in, head / 4 * 3, out);
    i = head / 4 * 3;
    out += head;
    for (; n - i >= 4 * 48 + 16; i += 4 * 48, out += 4 * 64) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out), encode(_mm512_loadu_si512(in + i)));
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 64),
                          encode(_mm512_loadu_si512(in + i + 48)));
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 128),
                          encode(_mm512_loadu_si512(in + i + 96)));
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 192),
                          encode(_mm512_loadu_si512(in + i + 144)));
    }
    _mm_sfence();
  }
  for (; n - i >= 4 * 48 + 16; i += 4 * 48, out += 4 * 64) {
    _mm512_storeu_si512(out, encode(_mm512_loadu_si512(in + i)));
    _mm512_storeu_si512(out + 64, encode(_mm512_loadu_si512(in + i + 48)));
    _mm512_storeu_si512(out + 128, encode(_mm512_loadu_si512(in + i + 96)));
    _mm512_storeu_si512(out + 192, encode(_mm512_loadu_si512(in + i + 144)));
  }
  for (; n - i >= 48; i += 48, out += 64)
    _mm512_storeu_si512(out, encode(_mm512_maskz_loadu_epi8(kLow48, in + i)));
  // The last whole groups: masked loads and stores touch nothing outside the bytes they select.
  const std::size_t groups = (n - i) / 3;
  if (groups != 0) {
    _mm512_mask_storeu_epi8(out, LowMask(4 * groups),
                            encode(_mm512_maskz_loadu_epi8(LowMask(3 * groups), in + i)));
    i += 3 * groups;
    out += 4 * groups;
  }
  EncodeScalar(in + i, n - i, out);
}

DecodeOutcome DecodeAvx512Vbmi2(const char* text, std::size_t length, std::uint8_t* out,
                                std::size_t capacity) {
  const auto* src = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint8_t* end = src + length;
  const __m512i valuesLow = Load(kTables.values), valuesHigh = Load(kTables.values + 64);
  const __m512i packShuffle = Load(kTables.pack);

  std::int64_t count = 0;
  // Alphabet values gathered but not yet written: staging[0..pendingCount), fewer than 256 between
  // steps (fewer than 64 unless streaming). A step appends at most 64 per block, so at most
  // 255 + 64 * kGatherBlocks values are pending before writing, and moving the rest afterwards
  // reads four vectors from the 64-byte boundary below the last of them.
  alignas(64) std::uint8_t staging[64 * (kGatherBlocks + 8)];
  std::size_t pendingCount = 0;
  bool afterAlphabetByte = true;

  const bool streaming = length >= kStreamingThreshold;
  const __m512i stream0 = Load(kTables.stream[0]), stream1 = Load(kTables.stream[1]),
                stream2 = Load(kTables.stream[2]);

  while (src < end && count + 48 <= static_cast<std::int64_t>(capacity)) {
    // Clean text into a large output: four blocks at a time, 192 bytes in three streaming stores,
    // once the output position is 64-byte aligned (single blocks move it by 48, so it gets there).
    if (streaming && pendingCount == 0 &&
        (reinterpret_cast<std::uintptr_t>(out + count) & 63) == 0 &&
        static_cast<std::size_t>(end - src) >= 256 &&
        count + 192 <= static_cast<std::int64_t>(capacity)) {
      const __m512i b0 = _mm512_loadu_si512(src), b1 = _mm512_loadu_si512(src + 64);
      const __m512i b2 = _mm512_loadu_si512(src + 128), b3 = _mm512_loadu_si512(src + 192);
      const __m512i v0 = _mm512_permutex2var_epi8(valuesLow, b0, valuesHigh);
      const __m512i v1 = _mm512_permutex2var_epi8(valuesLow, b1, valuesHigh);
      const __m512i v2 = _mm512_permutex2var_epi8(valuesLow, b2, valuesHigh);
      const __m512i v3 = _mm512_permutex2var_epi8(valuesLow, b3, valuesHigh);
      const __m512i any =
          _mm512_or_si512(_mm512_or_si512(_mm512_or_si512(v0, b0), _mm512_or_si512(v1, b1)),
                          _mm512_or_si512(_mm512_or_si512(v2, b2), _mm512_or_si512(v3, b3)));
      if (_mm512_movepi8_mask(any) == 0) {
        const __m512i l0 = Lanes(v0), l1 = Lanes(v1), l2 = Lanes(v2), l3 = Lanes(v3);
        auto* dst = reinterpret_cast<__m512i*>(out + count);
        _mm512_stream_si512(dst, _mm512_permutex2var_epi8(l0, stream0, l1));
        _mm512_stream_si512(dst + 1, _mm512_permutex2var_epi8(l1, stream1, l2));
        _mm512_stream_si512(dst + 2, _mm512_permutex2var_epi8(l2, stream2, l3));
        count += 192;
        src += 256;
        afterAlphabetByte = true;
        continue;
      }
    }
    if (pendingCount == 0 && static_cast<std::size_t>(end - src) >= 64) {
      const __m512i bytes = _mm512_loadu_si512(src);
      const __m512i values = _mm512_permutex2var_epi8(valuesLow, bytes, valuesHigh);
      if (_mm512_movepi8_mask(_mm512_or_si512(values, bytes)) == 0) {
        PackStore(values, packShuffle, out + count);
        count += 48;
        src += 64;
        afterAlphabetByte = true;
        continue;
      }
    }
    // Bytes to skip, or values left over from them: gather the alphabet values of up to
    // kGatherBlocks blocks behind the pending ones, then write every whole 64 of them. Gathering
    // first keeps the loads of the staging area well behind the stores that filled it.
    const std::size_t room =
        static_cast<std::size_t>((static_cast<std::int64_t>(capacity) - count) / 48);
    const std::size_t full =
        Smallest(kGatherBlocks, static_cast<std::size_t>(end - src) / 64, room);
    bool ends = false;
    // Appends the values of the first `taken` bytes of a block (those of `present`); false when a
    // zero byte at the start of a group ends the text inside it.
    auto gather = [&](__m512i bytes, __mmask64 present, std::size_t taken) {
      const __m512i values = _mm512_permutex2var_epi8(valuesLow, bytes, valuesHigh);
      // Bytes past the end load as zero, and zero has no value: they count as invalid.
      const __mmask64 invalid = _mm512_movepi8_mask(_mm512_or_si512(values, bytes));
      __mmask64 valid = ~invalid;
      // Tested on every block, not only on those with invalid bytes: in wrapped text that would
      // be a branch taken on most blocks in a long irregular pattern, and mispredicted often.
      const __mmask64 zeros = _mm512_testn_epi8_mask(bytes, bytes) & present;
      if (zeros != 0) {
        const int stop = FindTerminatingZero(zeros, valid, pendingCount, afterAlphabetByte);
        if (stop >= 0) {
          valid &= stop == 0 ? 0 : ~std::uint64_t{0} >> (64 - stop);
          end = src + stop;
          ends = true;
        }
      }
      _mm512_storeu_si512(staging + pendingCount, _mm512_maskz_compress_epi8(valid, values));
      pendingCount += static_cast<std::size_t>(_mm_popcnt_u64(valid));
      if (ends) {
        src = end;
        return false;
      }
      afterAlphabetByte = (invalid >> (taken - 1) & 1) == 0;
      src += taken;
      return true;
    };
    std::size_t b = 0;
    while (b < full && gather(_mm512_loadu_si512(src), ~__mmask64{0}, 64)) ++b;
    // The last block of the text may be short: a masked load reads only its bytes.
    if (!ends && b == full && full < kGatherBlocks && full < room && src < end &&
        static_cast<std::size_t>(end - src) < 64) {
      const std::size_t taken = static_cast<std::size_t>(end - src);
      gather(_mm512_maskz_loadu_epi8(LowMask(taken), src), LowMask(taken), taken);
    }
    // Write whole 64s of values, each only if it fits. Into a large output they go four at a
    // time in three streaming stores once the output is 64-byte aligned, and up to three stay
    // pending for the next step rather than break that alignment: a line that a normal store
    // shares with streamed ones would have to come back from memory.
    const std::size_t whole = pendingCount / 64;
    const bool streamChunk = streaming && room >= full + 8;
    std::size_t i = 0;
    for (; i < whole && count + 48 <= static_cast<std::int64_t>(capacity); ++i, count += 48) {
      if (streamChunk && (reinterpret_cast<std::uintptr_t>(out + count) & 63) == 0) break;
      PackStore(_mm512_load_si512(staging + 64 * i), packShuffle, out + count);
    }
    for (; streamChunk && whole - i >= 4; i += 4, count += 192) {
      const std::uint8_t* v = staging + 64 * i;
      const __m512i l0 = Lanes(_mm512_load_si512(v)), l1 = Lanes(_mm512_load_si512(v + 64));
      const __m512i l2 = Lanes(_mm512_load_si512(v + 128)), l3 = Lanes(_mm512_load_si512(v + 192));
      auto* dst = reinterpret_cast<__m512i*>(out + count);
      _mm512_stream_si512(dst, _mm512_permutex2var_epi8(l0, stream0, l1));
      _mm512_stream_si512(dst + 1, _mm512_permutex2var_epi8(l1, stream1, l2));
      _mm512_stream_si512(dst + 2, _mm512_permutex2var_epi8(l2, stream2, l3));
    }
    if (i != 0) {
      // At most 255 values remain; all four vectors are loaded before any is stored.
      const std::uint8_t* rest = staging + 64 * i;
      const __m512i r0 = _mm512_load_si512(rest), r1 = _mm512_load_si512(rest + 64);
      const __m512i r2 = _mm512_load_si512(rest + 128), r3 = _mm512_load_si512(rest + 192);
      _mm512_store_si512(staging, r0);
      _mm512_store_si512(staging + 64, r1);
      _mm512_store_si512(staging + 128, r2);
      _mm512_store_si512(staging + 192, r3);
      pendingCount -= 64 * i;
    }
    if (ends) break;
  }

  if (streaming) _mm_sfence();

  // What is still pending goes out 64 values and then whole groups at a time, as far as it fits
  // whole; the scalar code finishes the rest group by group.
  std::size_t done = 0;
  for (; pendingCount - done >= 64 && count + 48 <= static_cast<std::int64_t>(capacity);
       done += 64, count += 48)
    PackStore(_mm512_load_si512(staging + done), packShuffle, out + count);
  const std::size_t groups = (pendingCount - done) / 4;
  if (groups != 0 && pendingCount - done < 64 &&
      count + static_cast<std::int64_t>(3 * groups) <= static_cast<std::int64_t>(capacity)) {
    PackStore(_mm512_load_si512(staging + done), packShuffle, out + count, LowMask(3 * groups));
    count += static_cast<std::int64_t>(3 * groups);
    done += 4 * groups;
  }

  return DecodeScalarResume(
      {src, end, out, capacity, count, staging + done, pendingCount - done, afterAlphabetByte});
}

}  // namespace base64_kernels
