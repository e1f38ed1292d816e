// The binary dump's line layout, the function table of its kernels (the full lines of 16 bytes,
// where nearly all the time goes) and the helpers every kernel shares. The helpers have internal
// linkage: each kernel's file gets its own copy, whatever instruction set it is built for.
#pragma once

#include <cstdint>
#include <cstring>

namespace vellum::dump {

inline constexpr int kBytesPerLine = 16;
inline constexpr int kCharColumn = 48;
// Hex column with its fill, character column, CR LF.
inline constexpr int kFullLineUnits = kCharColumn + kBytesPerLine + 2;

struct LineKernel {
  // Writes `lines` full lines of kFullLineUnits units each, for 16 bytes a line, at out.
  void (*fullLines)(char16_t* out, const std::uint8_t* bytes, std::int32_t lines);
};

namespace scalar {
extern const LineKernel kLines;
}
namespace sse2 {
extern const LineKernel kLines;
}

namespace {

// "xy " for every byte, padded to four units so that one 8-byte store writes it; the fourth
// unit lands where the next byte's pair (or the fill, or the character column) goes next.
struct HexTable {
  std::uint64_t cells[256] = {};
  constexpr HexTable() {
    constexpr char16_t digits[] = u"0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      cells[b] = std::uint64_t{digits[b >> 4]} | (std::uint64_t{digits[b & 15]} << 16) |
                 (std::uint64_t{u' '} << 32);
    }
  }
};
constexpr HexTable kHex;

// 00, 09, 0A, 0D show as "."; 80..FF widen with their sign, 0xFF00 + byte.
constexpr char16_t CharFor(std::uint8_t b) {
  if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) return u'.';
  return static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b)));
}

inline void PutHex(char16_t* out, std::uint8_t b) {
  std::memcpy(out, &kHex.cells[b], sizeof(std::uint64_t));
}

inline void PutLineEnd(char16_t* out, int count) {
  out[kCharColumn + count] = u'\r';
  out[kCharColumn + count + 1] = u'\n';
}

}  // namespace
}  // namespace vellum::dump
