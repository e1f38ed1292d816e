// Base64 encoding and lenient decoding: argument checks and the length rule here, the work in the
// kernel chosen for this processor (engine/kernels/).
#include <climits>
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/kernels/base64_kernel.h"
#include "engine/kernels/families.h"
#include "platform/sys/exception.h"

namespace vellum {
namespace {

using namespace kernels;
using base64::Codec;
using base64::DecodeOutcome;

constexpr Variant kVariants[] = {
    {"scalar", 0, &base64::scalar::kCodec},
#if defined(VELLUM_X86_KERNELS)
    {"avx2", kIsaAvx2, &base64::avx2::kCodec},
    {"avx512", kIsaAvx512, &base64::avx512::kCodec},
#endif
};

constinit Family g_kernels(kVariants);

const Codec& Active() { return ActiveTable<Codec>(g_kernels); }

}  // namespace

Family& base64::Kernels() { return g_kernels; }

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

}  // namespace vellum
