// The function table of a UTF-16 <-> UTF-8 kernel, and the tables built for each instruction set.
// Included by the kernels' own files, which are compiled with wider instruction sets: it declares
// types and tables only.
//
// Rules shared by every kernel:
//  - UTF-16 -> UTF-8: a surrogate pair becomes one 4-byte sequence; an unpaired surrogate
//    becomes U+FFFD (EF BF BD). A high surrogate that is the last unit of the input is unpaired.
//  - UTF-8 -> UTF-16: each maximal ill-formed subpart (the longest prefix of a well-formed
//    sequence, or else one byte) becomes one U+FFFD.
//  - Bounded conversions report the whole characters that fit and stop at the first that does
//    not. UTF-8 -> UTF-16 writes nothing after those characters: MultiByteToWideChar hands the
//    caller's buffer to the kernel, and a buffer too short keeps what lies past them. UTF-16 ->
//    UTF-8 may leave vector stores of later characters in the bytes after them, within the bound;
//    nothing is written past the bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::utf {

struct Progress {
  std::size_t read;     // input code units consumed
  std::size_t written;  // output code units produced
};

struct Kernel {
  std::uint64_t (*utf8LengthOfUtf16)(const char16_t* src, std::size_t n);
  Progress (*utf16ToUtf8)(const char16_t* src, std::size_t n, char* dst, std::size_t cap);
  std::uint64_t (*utf16LengthOfUtf8)(const char* src, std::size_t n);
  Progress (*utf8ToUtf16)(const char* src, std::size_t n, char16_t* dst, std::size_t cap);
};

namespace scalar {
extern const Kernel kKernel;
}
namespace avx2 {
extern const Kernel kKernel;  // AVX2 and POPCNT
}
namespace avx512 {
extern const Kernel kKernel;  // AVX-512 F, BW, VL, VBMI and VBMI2, POPCNT and BMI2
}

}  // namespace vellum::utf
