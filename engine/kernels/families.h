// The engine's kernel families, for tests and benchmarks: they run every variant this machine
// supports by forcing each in turn. The program's own code does not need this: the operations in
// engine.h behave identically whatever variant carries them. Each family's accessor is Kernels()
// in the family's namespace, which its files' names begin with (base64_avx2.cpp).
#pragma once

#include "platform/sys/kernels.h"

namespace vellum::base64 {

// The Base64 codec: "scalar", "avx2", "avx512", where the build has them.
kernels::Family& Kernels();

}  // namespace vellum::base64

namespace vellum::dump {

// The binary dump's full lines: "scalar", "sse2", where the build has it.
kernels::Family& Kernels();

}  // namespace vellum::dump
