// The function table of a Base64 kernel, the tables built for each instruction set, and the
// scalar helpers they share. Every kernel behaves exactly as the scalar one; the SIMD kernels hand
// their last partial blocks, and anything unusual, to the scalar helpers below. Included by the
// kernels' own files, which are compiled with wider instruction sets: it declares types, tables
// and functions only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::base64 {

// 256 entries: the 6-bit value of an alphabet byte, -1 for every other byte.
extern const std::int8_t kDecodeValues[256];
// The 64 characters of the standard alphabet, no terminator.
extern const char kAlphabet[64];

struct DecodeOutcome {
  std::int64_t count;  // bytes the whole text decodes to
  bool overflow;       // a group did not fit and writing stopped
};

struct Codec {
  // Writes exactly 4 * ceil(n / 3) characters, padding included, into `out`, which the caller has
  // checked has room. Reads only the n input bytes.
  void (*encode)(const std::uint8_t* in, std::size_t n, char* out);
  // Reads at most `length` bytes of `text` and writes only below out + capacity, and only the
  // bytes it decodes (the rest of the output stays as it was). text may be null when length is 0,
  // out may be null when capacity is 0.
  DecodeOutcome (*decode)(const char* text, std::size_t length, std::uint8_t* out,
                          std::size_t capacity);
};

namespace scalar {
extern const Codec kCodec;
}
namespace avx2 {
extern const Codec kCodec;  // AVX2 and POPCNT
}
namespace avx512 {
extern const Codec kCodec;  // AVX-512 F, BW, VL, VBMI and VBMI2 (vpermb, vpmultishiftqb,
                            // vpcompressb), POPCNT and BMI2
}

// The scalar kernel's two operations, also for the SIMD kernels' last bytes.
void EncodeScalar(const std::uint8_t* in, std::size_t n, char* out);
DecodeOutcome DecodeScalar(const char* text, std::size_t length, std::uint8_t* out,
                           std::size_t capacity);

// Where a SIMD decoder stopped: everything before `src` has been consumed. The values of the
// alphabet characters gathered since the last bytes written are in pending[0..pendingCount), whole
// groups first; none of them has been written or counted yet. `afterAlphabetByte` tells whether the
// last byte consumed was an alphabet character (true also when nothing has been consumed): with a
// multiple of 4 pending values it decides whether the next byte opens a new group, where a zero
// byte ends the text, or falls inside a group already opened by skipped bytes.
struct DecodeCarry {
  const std::uint8_t* src;
  const std::uint8_t* end;
  std::uint8_t* out;
  std::size_t capacity;
  std::int64_t count;  // bytes already written, all of them below capacity
  const std::uint8_t* pending;
  std::size_t pendingCount;
  bool afterAlphabetByte;
};

// Finishes a decode from a carry, byte by byte, with the group-wise capacity rule.
DecodeOutcome DecodeScalarResume(const DecodeCarry& carry);

// Where the first zero byte that stands at the start of a group lies in a block, or -1 when none
// does. zeroMask/alphabetMask: bit i set when byte i of the block is zero / an alphabet character;
// pendingCount and afterAlphabetByte describe the state before the block as in DecodeCarry.
int FindTerminatingZero(std::uint64_t zeroMask, std::uint64_t alphabetMask,
                        std::size_t pendingCount, bool afterAlphabetByte);

}  // namespace vellum::base64
