// The text test's counting loops: a pass over the UTF-16 units of a buffer that counts what the
// test weighs. A kernel family, one variant per instruction set; this header declares types and
// tables only, as the variants' own files include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::kernels {
class Family;
}

namespace vellum::textcount {

struct UnitCounts {
  std::uint64_t whitespace = 0;  // CR, LF, tab, space, U+3000
  std::uint64_t zero = 0;
  std::uint64_t zeroLow = 0, zeroHigh = 0;  // units whose low / high byte is zero
  std::uint64_t control = 0;         // C0 other than tab, LF, FF, CR, escape and zero; C1; 0x0A0D
  std::uint64_t nonchar = 0;         // U+FFFE, U+FFFF
  std::uint64_t privateUse = 0;      // U+E000-U+F8FF
  std::uint64_t high = 0;            // high surrogates
  std::uint64_t low = 0;             // low surrogates
  std::uint64_t pairs = 0;           // a high surrogate followed by a low one
  std::uint64_t notAscii16 = 0;      // units other than printable ASCII, tab, LF, CR
  std::uint64_t highWhitespace = 0;  // units whose high byte is tab, LF, FF or CR
};

// Units per counting call: the loops count in 16 bits, so that they vectorise on 16-bit lanes.
inline constexpr std::size_t kChunkUnits = 32 * 1024;

struct CountingKernel {
  // Adds the counts over the units [begin, end) of p, end - begin <= kChunkUnits, low byte first
  // (Le) or high byte first (Be). Unit `end` must exist: it is read as the partner of unit end - 1.
  void (*countLe)(const std::uint8_t* p, std::size_t begin, std::size_t end, UnitCounts& c);
  void (*countBe)(const std::uint8_t* p, std::size_t begin, std::size_t end, UnitCounts& c);
  // Whether the n bytes are all printable ASCII, tab, LF, FF or CR.
  bool (*plainAscii)(const std::uint8_t* p, std::size_t n);
};

// Variants "scalar" (the baseline instruction set) and "avx2", where the build has it.
kernels::Family& Kernels();

namespace scalar {
extern const CountingKernel kCounting;
}
namespace avx2 {
extern const CountingKernel kCounting;
}

}  // namespace vellum::textcount
