// The scalar kernel: the shared per-character steps over the whole input.
#include "platform/sys/utf/utf_inline.h"
#include "platform/sys/utf/utf_kernel.h"

namespace vellum::utf::scalar {
namespace {

std::uint64_t Utf8Length(const char16_t* src, std::size_t n) { return Utf8LengthSteps(src, n, 0); }

Progress ToUtf8(const char16_t* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  // The second n is where to stop; the vector kernels pass a nearer one. A full dst ends the run
  // early, with i below n.
  Utf16ToUtf8Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

std::uint64_t Utf16Length(const char* src, std::size_t n) {
  std::size_t i = 0;
  return Utf8CountSteps(src, n, n, i);
}

Progress ToUtf16(const char* src, std::size_t n, char16_t* dst, std::size_t cap) {
  std::size_t i = 0, w = 0;
  Utf8ToUtf16Steps(src, n, n, dst, cap, i, w);
  return {i, w};
}

}  // namespace

// The header's extern declaration gives this external linkage; constexpr alone would keep the name
// local to this file.
constexpr Kernel kKernel{Utf8Length, ToUtf8, Utf16Length, ToUtf16};

}  // namespace vellum::utf::scalar
