// The counting loops built for AVX2: 16 units per vector step.
#include "platform/sys/textcount_inline.h"

namespace vellum::text {

constexpr CountingKernel avx2::kCounting = kCountingLoops;

}  // namespace vellum::text
