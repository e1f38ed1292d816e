// Entry points of the Base64 kernels, one instruction set per source file. Every kernel behaves
// exactly as the scalar one; the SIMD kernels hand their last partial blocks, and anything unusual,
// to the shared scalar helpers below.
//
// This header is included by files compiled with wider instruction sets (-mavx2, -mavx512*), so it
// must stay free of inline functions and templates: an inline function emitted in such a file
// could be the copy the linker keeps for the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base64_kernels {

// 256 entries: the 6-bit value of an alphabet byte, -1 for every other byte.
extern const std::int8_t kDecodeValues[256];
// The 64 characters of the standard alphabet, no terminator.
extern const char kAlphabet[64];

struct DecodeOutcome {
  std::int64_t count;  // bytes the whole text decodes to
  bool overflow;       // a group did not fit and writing stopped
};

// Encoders write exactly 4 * ceil(n / 3) characters, padding included, into `out`, which the
// caller has checked has room. They read only the n input bytes.
void EncodeScalar(const std::uint8_t* in, std::size_t n, char* out);
void EncodeAvx2(const std::uint8_t* in, std::size_t n, char* out);
void EncodeAvx512Vbmi2(const std::uint8_t* in, std::size_t n, char* out);

// Decoders read at most `length` bytes of `text` and write only below out + capacity, and only the
// bytes they decode (the rest of the output stays as it was). text may be null when length is 0,
// out may be null when capacity is 0.
DecodeOutcome DecodeScalar(const char* text, std::size_t length, std::uint8_t* out,
                           std::size_t capacity);
DecodeOutcome DecodeAvx2(const char* text, std::size_t length, std::uint8_t* out,
                         std::size_t capacity);
DecodeOutcome DecodeAvx512Vbmi2(const char* text, std::size_t length, std::uint8_t* out,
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

}  // namespace base64_kernels
