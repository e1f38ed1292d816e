// Base64 encoding and lenient decoding: argument checks and the length rule here, the work in the
// kernel chosen for this processor (engine/kernels/).
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/kernels/codec.h"
#include "engine/kernels/kernels.h"
#include "platform/sys/exception.h"

namespace {

using namespace base64_kernels;

struct KernelEntry {
  Base64Kernel kernel;
  const char* name;
  void (*encode)(const std::uint8_t*, std::size_t, char*);
  DecodeOutcome (*decode)(const char*, std::size_t, std::uint8_t*, std::size_t);
};

constexpr KernelEntry kKernels[] = {
    {Base64Kernel::Scalar, "scalar", EncodeScalar, DecodeScalar},
#if VELLUM_X86_KERNELS
    {Base64Kernel::Avx2, "avx2", EncodeAvx2, DecodeAvx2},
    {Base64Kernel::Avx512Vbmi2, "avx512vbmi2", EncodeAvx512Vbmi2, DecodeAvx512Vbmi2},
#endif
};

// __builtin_cpu_supports reports AVX and AVX-512 only when the operating system also saves their
// register state (XCR0), so a yes here means the instructions can run.
bool IsSupported(Base64Kernel kernel) {
#if VELLUM_X86_KERNELS
  __builtin_cpu_init();
  switch (kernel) {
    case Base64Kernel::Scalar:
      return true;
    case Base64Kernel::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case Base64Kernel::Avx512Vbmi2:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
             __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
  }
  return false;
#else
  return kernel == Base64Kernel::Scalar;
#endif
}

const KernelEntry* FindEntry(Base64Kernel kernel) {
  for (const KernelEntry& entry : kKernels)
    if (entry.kernel == kernel) return &entry;
  return nullptr;
}

const KernelEntry* BestEntry() {
  const KernelEntry* best = &kKernels[0];
  for (const KernelEntry& entry : kKernels)
    if (IsSupported(entry.kernel)) best = &entry;
  return best;
}

std::atomic<const KernelEntry*> g_active{nullptr};

const KernelEntry& Active() {
  const KernelEntry* entry = g_active.load(std::memory_order_acquire);
  if (entry == nullptr) {
    entry = BestEntry();
    g_active.store(entry, std::memory_order_release);
  }
  return *entry;
}

}  // namespace

const char* Base64KernelName(Base64Kernel kernel) {
  const KernelEntry* entry = FindEntry(kernel);
  return entry != nullptr ? entry->name : "unavailable";
}

std::vector<Base64Kernel> SupportedBase64Kernels() {
  std::vector<Base64Kernel> kernels;
  for (const KernelEntry& entry : kKernels)
    if (IsSupported(entry.kernel)) kernels.push_back(entry.kernel);
  return kernels;
}

Base64Kernel BestBase64Kernel() { return BestEntry()->kernel; }

bool ForceBase64Kernel(Base64Kernel kernel) {
  const KernelEntry* entry = FindEntry(kernel);
  if (entry == nullptr || !IsSupported(kernel)) return false;
  g_active.store(entry, std::memory_order_release);
  return true;
}

Base64Kernel ActiveBase64Kernel() { return Active().kernel; }

// A negative n needs no characters: the result is 0, and Base64EncodeBytes refuses such a count.
std::int32_t Base64RequiredLength(std::int32_t n) {
  const std::int64_t product = std::int64_t{4} * n;
  if (product > INT32_MAX) AfxThrowOleException(E_FAIL);
  if (n < 0) return 0;
  return 4 * ((n + 2) / 3);
}

// A negative n gives false, writing nothing and leaving *destLen as it was.
bool Base64EncodeBytes(const std::uint8_t* bytes, std::int32_t n, char* dest,
                       std::int32_t* destLen) {
  if (bytes == nullptr || dest == nullptr || destLen == nullptr) return false;
  const std::int32_t required = Base64RequiredLength(n);
  if (n < 0 || *destLen < required) return false;
  Active().encode(bytes, static_cast<std::size_t>(n), dest);
  *destLen = required;
  return true;
}

// A negative length, or a null text, reads nothing: 0 bytes, success. A negative capacity, or a
// null output, is no room at all: nothing is written, and success only when the text decodes to
// no bytes.
Base64DecodeResult Base64DecodeText(const char* text, std::int32_t length, std::uint8_t* output,
                                    std::int32_t capacity) {
  const std::size_t readable = text != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t room =
      output != nullptr && capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  const DecodeOutcome outcome = Active().decode(text, readable, output, room);
  return {static_cast<std::int32_t>(outcome.count), !outcome.overflow};
}
