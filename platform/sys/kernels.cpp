/*
 * Picks which of several equivalent function tables carries a family's calls on this processor.
 * The feature bits are gathered once and tested against each variant's needs; the last variant
 * that passes wins, so table order decides preference. The choice is kept in the family's atomic
 * pointer, which later calls read without searching again.
 */
#include "platform/sys/kernels.h"

namespace vellum::kernels {

// On other processors the set stays 0, leaving only variants that need nothing, besides the first.
FeatureSet CpuFeatures() {
  static const FeatureSet features = [] {
    FeatureSet f = 0;
#if defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_supports reports AVX and AVX-512 only when the operating system also saves
    // their register state (XCR0), so a yes here means the instructions can run.
    __builtin_cpu_init();
    const struct {
      bool present;
      Feature feature;
    } known[] = {
        {__builtin_cpu_supports("sse2") != 0, kSse2},
        {__builtin_cpu_supports("popcnt") != 0, kPopcnt},
        {__builtin_cpu_supports("bmi2") != 0, kBmi2},
        {__builtin_cpu_supports("avx2") != 0, kAvx2},
        {__builtin_cpu_supports("avx512f") != 0, kAvx512F},
        {__builtin_cpu_supports("avx512bw") != 0, kAvx512Bw},
        {__builtin_cpu_supports("avx512vl") != 0, kAvx512Vl},
        {__builtin_cpu_supports("avx512vbmi") != 0, kAvx512Vbmi},
        {__builtin_cpu_supports("avx512vbmi2") != 0, kAvx512Vbmi2},
    };
    for (const auto& k : known)
      if (k.present) f |= k.feature;
#endif
    return f;
  }();
  return features;
}

// The first variant runs everywhere: it is the family's fallback.
bool Family::Runs(const Variant& v, FeatureSet available) const {
  // With needs AVX2|POPCNT (8|2 = 10) and SSE2|AVX2 available (1|8 = 9), 10 & ~9 leaves 2, so the
  // missing POPCNT rules the variant out.
  return &v == m_variants.data() || (v.needs & ~available) == 0;
}

std::vector<const Variant*> Family::Supported() const {
  const FeatureSet available = m_available();
  std::vector<const Variant*> supported;
  for (const Variant& v : m_variants)
    if (Runs(v, available)) supported.push_back(&v);
  return supported;
}

// Requires a non-empty family, since the search starts from the first variant.
const Variant& Family::Best() const {
  const FeatureSet available = m_available();
  const Variant* best = m_variants.data();
  for (const Variant& v : m_variants)
    if (Runs(v, available)) best = &v;
  return *best;
}

// The release store pairs with the acquire load in Active(). Threads racing on first use may each
// search, which is harmless while the available set stays the same.
const Variant& Family::Choose() const {
  const Variant& best = Best();
  m_active.store(&best, std::memory_order_release);
  return best;
}

bool Family::Force(std::string_view name) {
  if (name.empty()) {
    Choose();
    return true;
  }
  for (const Variant* v : Supported()) {
    if (name == v->name) {
      m_active.store(v, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace vellum::kernels
