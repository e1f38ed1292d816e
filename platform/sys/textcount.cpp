// The counting loops for the baseline instruction set, and the family.
#include "platform/sys/kernels.h"
#include "platform/sys/textcount_inline.h"

namespace vellum::textcount {

constexpr CountingKernel scalar::kCounting = kCountingLoops;

namespace {

using namespace kernels;

constexpr Variant kVariants[] = {
    {"scalar", 0, &scalar::kCounting},
#if defined(VELLUM_X86_KERNELS)
    {"avx2", kIsaAvx2, &avx2::kCounting},
#endif
};

constinit Family g_kernels(kVariants);

}  // namespace

Family& Kernels() { return g_kernels; }

}  // namespace vellum::textcount
