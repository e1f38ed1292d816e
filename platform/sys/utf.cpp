// The UTF kernel family, and the counts of what cannot be converted faithfully.
#include "platform/sys/utf.h"

#include "platform/sys/utf/utf_inline.h"

namespace vellum::utf {
namespace {

using namespace kernels;

constexpr Variant kVariants[] = {
    {"scalar", 0, &scalar::kKernel},
#if defined(VELLUM_X86_KERNELS)
    {"avx2", kIsaAvx2, &avx2::kKernel},
    {"avx512", kIsaAvx512, &avx512::kKernel},
#endif
};

// Constant initialization means a static constructor elsewhere can already call Kernels(),
// whatever the start-up order.
constinit Family g_kernels(kVariants);

}  // namespace

Family& Kernels() { return g_kernels; }

std::size_t CountUnpairedSurrogates(const char16_t* src, std::size_t n) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = src[i];
    if (!IsSurrogate(u)) continue;
    // A high unit that ends the buffer counts as unpaired. One followed by another high counts
    // alone, and the second is tried afresh: D800 D800 DC00 gives 1.
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
      ++i;
    } else {
      ++bad;
    }
  }
  return bad;
}

std::size_t CountIllFormedUtf8(const char* src, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp;
    bool valid;
    // The returned length must be at least 1 or the loop would never end; each invalid step adds
    // one, however many bytes it spans.
    i += DecodeUtf8(s, n, i, cp, valid);
    bad += !valid;
  }
  return bad;
}

}  // namespace vellum::utf
