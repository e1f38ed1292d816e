#include "platform/sys/scan.h"

namespace {
constexpr std::size_t kBlock = 256;
}  // namespace

std::size_t FindZeroUnit(const char16_t* p, std::size_t n) noexcept {
  std::size_t at = 0;
  for (; n - at >= kBlock; at += kBlock) {
    unsigned zero = 0;
    for (std::size_t i = 0; i < kBlock; ++i) zero |= p[at + i] == 0;
    if (zero) break;
  }
  for (; at < n; ++at)
    if (p[at] == 0) return at;
  return n;
}

ByteScan ScanBytes(const char* p, std::size_t n) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  unsigned char any = 0, breaks = 0;
  for (std::size_t i = 0; i < n; ++i) {
    any |= b[i];
    breaks |= (b[i] == '\r') | (b[i] == '\n');
  }
  return {any < 0x80, breaks != 0};
}
