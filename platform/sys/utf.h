// UTF-16 <-> UTF-8 conversion kernels behind the code-page services. One instruction set per
// kernel; the scalar kernel is the plain reading of the rules and the oracle the others are
// tested against. The kernel in use is chosen once, at first use, from what the CPU supports.
//
// Rules shared by every kernel:
//  - UTF-16 -> UTF-8: a surrogate pair becomes one 4-byte sequence; an unpaired surrogate
//    becomes U+FFFD (EF BF BD). A high surrogate that is the last unit of the input is unpaired.
//  - UTF-8 -> UTF-16: each maximal ill-formed subpart (the longest prefix of a well-formed
//    sequence, or else one byte) becomes one U+FFFD.
//  - Bounded conversions report the whole characters that fit and stop at the first that does
//    not. Within the output bound, bytes after those characters may hold vector stores of later
//    ones: their content is unspecified; nothing is written past the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellum::utf {

struct Progress {
  std::size_t read;     // input code units consumed
  std::size_t written;  // output code units produced
};

struct Kernel {
  const char* name;
  std::uint64_t (*utf8LengthOfUtf16)(const char16_t* src, std::size_t n);
  Progress (*utf16ToUtf8)(const char16_t* src, std::size_t n, char* dst, std::size_t cap);
  std::uint64_t (*utf16LengthOfUtf8)(const char* src, std::size_t n);
  Progress (*utf8ToUtf16)(const char* src, std::size_t n, char16_t* dst, std::size_t cap);
};

const Kernel& ScalarKernel();
// Null when the kernel is not built for this target.
const Kernel* Sse2Kernel();
const Kernel* Avx2Kernel();
const Kernel* Avx512Kernel();  // AVX-512 BW, VL, VBMI and VBMI2

// The kernels this machine can run, scalar first.
std::vector<const Kernel*> SupportedKernels();

// The kernel in use.
const Kernel& ActiveKernel();

// Makes the named kernel the one in use ("" goes back to the automatic choice). False, changing
// nothing, when that kernel is not supported here. For tests and benchmarks; not thread-safe.
bool ForceKernel(std::string_view name);

// Counts unpaired surrogates / ill-formed UTF-8 subparts (for the "fail on invalid" flags).
std::size_t CountUnpairedSurrogates(const char16_t* src, std::size_t n);
std::size_t CountIllFormedUtf8(const char* src, std::size_t n);

}  // namespace vellum::utf
