// The engine's kernel families, for tests and benchmarks: they run every variant this machine
// supports by forcing each in turn. The program's own code does not need this: the operations in
// engine.h behave identically whatever variant carries them.
#pragma once

#include "platform/sys/kernels.h"

namespace vellum {

// The Base64 codec: "scalar", "avx2", "avx512", where the build has them.
kernels::Family& Base64Kernels();

// The binary dump's full lines: "scalar", "sse2", where the build has it.
kernels::Family& DumpKernels();

}  // namespace vellum
