// UTF-16 <-> UTF-8 conversion behind the code-page services: one kernel family, a scalar kernel
// (the plain reading of the rules and the oracle the others are tested against) and one kernel per
// instruction set (platform/sys/utf/), chosen once at first use from what the processor supports.
#pragma once

#include <cstddef>

#include "platform/sys/kernels.h"
#include "platform/sys/utf/utf_kernel.h"

namespace vellum::utf {

// Variants "scalar", "avx2" and "avx512", where the build has them. There is none for SSE2 alone:
// one that took ASCII 16 units a step and the rest with the scalar steps was slower than the
// scalar kernel on text outside ASCII, and a processor without AVX2 converts with the scalar one.
kernels::Family& Kernels();

inline const Kernel& ActiveKernel() { return kernels::ActiveTable<Kernel>(Kernels()); }

// Counts unpaired surrogates / ill-formed UTF-8 subparts (for the "fail on invalid" flags).
std::size_t CountUnpairedSurrogates(const char16_t* src, std::size_t n);
std::size_t CountIllFormedUtf8(const char* src, std::size_t n);

}  // namespace vellum::utf
