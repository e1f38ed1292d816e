#include "platform/sys/scan.h"

#include <cstring>

namespace {
constexpr std::size_t kBlock = 256;

struct ByteTally {
  unsigned char any = 0;     // every byte, or-ed
  unsigned char breaks = 0;  // some byte is CR or LF
  unsigned char zero = 0;    // some byte is zero

  void Add(unsigned char c) noexcept {
    any |= c;
    breaks |= static_cast<unsigned char>((c == '\r') | (c == '\n'));
    zero |= static_cast<unsigned char>(c == 0);
  }
};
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
  ByteTally t;
  for (std::size_t i = 0; i < n; ++i) t.Add(b[i]);
  return {t.any < 0x80, t.breaks != 0, n};
}

ByteScan ScanText(const char* p, std::size_t n) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  ByteTally whole;
  std::size_t at = 0;
  for (; n - at >= kBlock; at += kBlock) {
    ByteTally t;
    for (std::size_t i = 0; i < kBlock; ++i) t.Add(b[at + i]);
    if (t.zero) break;  // the block with the end is read byte by byte below
    whole.any |= t.any;
    whole.breaks |= t.breaks;
  }
  for (; at < n && b[at] != 0; ++at) whole.Add(b[at]);
  return {whole.any < 0x80, whole.breaks != 0, at};
}

bool NarrowAsciiUnitsInPlace(std::uint8_t* p, std::size_t n) noexcept {
  constexpr std::size_t kUnits = 64;
  const std::size_t units = n / 2;
  std::size_t at = 0;
  while (at < units) {
    const std::size_t k = units - at < kUnits ? units - at : kUnits;
    // Unit i goes to byte i, below the bytes 2i and 2i + 1 it comes from: each block is read
    // whole before its bytes are written.
    char16_t block[kUnits];
    std::memcpy(block, p + 2 * at, 2 * k);
    char16_t any = 0;
    for (std::size_t i = 0; i < k; ++i) any |= block[i];
    if (any >= 0x80) {
      WidenBytesInPlace(p, at);  // the units narrowed so far were ASCII: back as they were
      return false;
    }
    unsigned char narrow[kUnits];
    for (std::size_t i = 0; i < k; ++i) narrow[i] = static_cast<unsigned char>(block[i]);
    std::memcpy(p + at, narrow, k);
    at += k;
  }
  return true;
}

void WidenBytesInPlace(std::uint8_t* p, std::size_t n) noexcept {
  // From the end backwards: unit i lands on bytes 2i and 2i + 1, never below the bytes still to
  // be read. Each piece passes through a buffer of its own, so the copies do not overlap.
  constexpr std::size_t kPiece = 4096;
  unsigned char piece[kPiece];
  char16_t units[kPiece];
  while (n > 0) {
    const std::size_t k = n < kPiece ? n : kPiece;
    n -= k;
    std::memcpy(piece, p + n, k);
    for (std::size_t i = 0; i < k; ++i) units[i] = piece[i];
    std::memcpy(p + 2 * n, units, 2 * k);
  }
}
