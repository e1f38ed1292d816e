// The counting loops built for AVX2: 16 units per vector step.
#include "platform/sys/textcount_inline.h"

namespace vellum::textcount {

constexpr CountingKernel avx2::kCounting = kCountingLoops;

}  // namespace vellum::textcount
