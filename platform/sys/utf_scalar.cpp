// The scalar kernel, the kernel registry and the automatic choice.
#include <atomic>
#include <cstring>

#include "platform/sys/utf.h"
#include "platform/sys/utf_inline.h"

namespace vellum::utf {
namespace {

std::uint64_t ScalarUtf8Length(const char16_t* src, std::size_t n) {
  std::uint64_t len = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = src[i];
    // A surrogate counts 3, the size of U+FFFD, so an unpaired one needs no special case. A pair
    // would add up to 3 + 3 = 6; taking 2 off at the high half leaves its real 4, and the low half
    // is still counted on its own turn.
    len += 1 + (u >= 0x80) + (u >= 0x800);
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
      len -= 2;
    }
  }
  return len;
}

Progress ScalarToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

std::uint64_t ScalarUtf16Length(const char* src, std::size_t n) {
  std::size_t i = 0;
  return Utf8CountSteps(src, n, n, i);
}

Progress ScalarToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

constexpr Kernel kScalar{"scalar", ScalarUtf8Length, ScalarToUtf8, ScalarUtf16Length,
                         ScalarToUtf16};

// Tries the widest instruction set first. Sse2Kernel is never null in a build with the x86
// kernels, so the scalar table is the answer only where they are not built in.
const Kernel* Choose() {
  if (const Kernel* k = Avx512Kernel()) return k;
  if (const Kernel* k = Avx2Kernel()) return k;
  if (const Kernel* k = Sse2Kernel()) return k;
  return &kScalar;
}

// Null until the first ActiveKernel or successful ForceKernel call.
std::atomic<const Kernel*> g_active{nullptr};

}  // namespace

#if defined(VELLUM_X86_KERNELS)
const Kernel& Sse2KernelTable();
const Kernel& Avx2KernelTable();
const Kernel& Avx512KernelTable();

const Kernel* Sse2Kernel() { return &Sse2KernelTable(); }

const Kernel* Avx2Kernel() {
  // Also checks that the operating system saves the AVX state.
  static const bool supported =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  // The table function itself is compiled for AVX2, so it must not be called before the check has
  // passed.
  return supported ? &Avx2KernelTable() : nullptr;
}

const Kernel* Avx512Kernel() {
  // Every extension the kernel's file is compiled for has to be present; one missing rules out the
  // whole kernel. The result is computed once and kept.
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
  return supported ? &Avx512KernelTable() : nullptr;
}
#else
const Kernel* Sse2Kernel() { return nullptr; }
const Kernel* Avx2Kernel() { return nullptr; }
const Kernel* Avx512Kernel() { return nullptr; }
#endif

const Kernel& ScalarKernel() { return kScalar; }

std::vector<const Kernel*> SupportedKernels() {
  std::vector<const Kernel*> kernels{&kScalar};
  if (const Kernel* k = Sse2Kernel()) kernels.push_back(k);
  if (const Kernel* k = Avx2Kernel()) kernels.push_back(k);
  if (const Kernel* k = Avx512Kernel()) kernels.push_back(k);
  return kernels;
}

// Concurrent first callers may each run Choose, but they arrive at the same table, so no lock is
// needed.
const Kernel& ActiveKernel() {
  const Kernel* k = g_active.load(std::memory_order_acquire);
  if (k == nullptr) {
    k = Choose();
    g_active.store(k, std::memory_order_release);
  }
  return *k;
}

// An empty name goes back to the automatic choice. A name that is unknown, or whose kernel this
// CPU cannot run, returns false and leaves the active kernel as it was.
bool ForceKernel(std::string_view name) {
  if (name.empty()) {
    g_active.store(Choose(), std::memory_order_release);
    return true;
  }
  for (const Kernel* k : SupportedKernels()) {
    if (name == k->name) {
      g_active.store(k, std::memory_order_release);
      return true;
    }
  }
  return false;
}

std::size_t CountUnpairedSurrogates(const char16_t* src, std::size_t n) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = src[i];
    if ((u & 0xF800u) != 0xD800u) continue;
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
      // Steps over the low half, which would otherwise count as unpaired: D83D DE00 gives 0, D83D
      // D83D DE00 gives 1.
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
    i += DecodeUtf8(s, n, i, cp, valid);
    // An ill-formed sequence counts once, however many bytes the decoder steps over.
    bad += !valid;
  }
  return bad;
}

}  // namespace vellum::utf
