#include "platform/sys/scan.h"

#include <atomic>

#include "platform/sys/parts.h"

namespace {
constexpr std::size_t kBlock = 256;

ByteScan ScanPart(const unsigned char* b, std::size_t n) noexcept {
  unsigned char any = 0, breaks = 0;
  for (std::size_t i = 0; i < n; ++i) {
    any |= b[i];
    breaks |= (b[i] == '\r') | (b[i] == '\n');
  }
  return {any < 0x80, breaks != 0};
}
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
  const int parts = PassParts(n);
  if (parts == 1) return ScanPart(b, n);
  // A text in parts: the answer is every part's together.
  std::atomic<bool> ascii{true}, breaks{false};
  RunPassParts(parts, [&](int i) {
    const std::size_t begin = n / parts * i, end = i + 1 == parts ? n : n / parts * (i + 1);
    const ByteScan scan = ScanPart(b + begin, end - begin);
    if (!scan.ascii) ascii.store(false, std::memory_order_relaxed);
    if (scan.lineBreaks) breaks.store(true, std::memory_order_relaxed);
  });
  return {ascii.load(), breaks.load()};
}
