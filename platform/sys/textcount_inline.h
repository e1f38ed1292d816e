// The counting loops, written once and built by each variant's file for its instruction set.
// Branch-free, so that the compiler vectorises them. Internal linkage only: every file that
// includes this gets its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/surrogates.h"
#include "platform/sys/textcount.h"

namespace vellum::textcount {
namespace {

// Copying with memcpy lets p have any alignment; the unit comes out in the machine's byte order
// unless Swap reverses it.
template <bool Swap>
[[gnu::always_inline]] inline std::uint16_t UnitAt(const std::uint8_t* p, std::size_t i) {
  std::uint16_t u;
  std::memcpy(&u, p + 2 * i, 2);
  if constexpr (Swap) u = __builtin_bswap16(u);
  return u;
}

// Adds to the totals in c without clearing them, so successive ranges can be summed into one
// result.
template <bool Swap>
[[gnu::always_inline]] inline void CountUnitsBody(const std::uint8_t* p, std::size_t begin,
                                                  std::size_t end, UnitCounts& c) {
  // These 16-bit sums wrap at 65536, so a range must hold at most 65535 units.
  std::uint16_t ws = 0, privateUse = 0, zero = 0, zeroLow = 0, zeroHigh = 0, control = 0,
                nonchar = 0, high = 0, low = 0, pairs = 0, notAscii = 0, highWs = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint16_t u = UnitAt<Swap>(p, i);
    // On the last pass this reads unit `end`, so one unit beyond the range must be readable.
    const std::uint16_t next = UnitAt<Swap>(p, i + 1);
    const bool isWs = (u == 0x09) | (u == 0x0A) | (u == 0x0D);
    ws += isWs | (u == 0x20) | (u == 0x3000);
    zero += u == 0;
    zeroLow += (u & 0xFF) == 0;
    zeroHigh += (u >> 8) == 0;
    // The subtraction wraps below 0x7F, so one comparison tests both bounds: 0x41 becomes 0xFFC2
    // and fails, 0x85 becomes 6 and passes.
    control += ((u < 0x20) & !isWs & (u != 0x0C) & (u != 0x1B) & (u != 0)) |
               (static_cast<std::uint16_t>(u - 0x7F) <= 0x9F - 0x7F) | (u == 0x0A0D);
    nonchar += u >= 0xFFFE;
    privateUse += static_cast<std::uint16_t>(u - 0xE000) <= 0xF8FF - 0xE000;
    const bool isHigh = IsHighSurrogate(u);
    high += isHigh;
    low += IsLowSurrogate(u);
    // A pair counts where its high half stands, so one split across two ranges is counted once.
    pairs += isHigh & IsLowSurrogate(next);
    // Form feed counts here, though it is not counted as a control.
    notAscii += (static_cast<std::uint16_t>(u - 0x20) > 0x7E - 0x20) & !isWs;
    const std::uint16_t hi = u >> 8;
    highWs += (hi == 0x09) | (hi == 0x0A) | (hi == 0x0C) | (hi == 0x0D);
  }
  c.whitespace += ws;
  c.zero += zero;
  c.privateUse += privateUse;
  c.zeroLow += zeroLow;
  c.zeroHigh += zeroHigh;
  c.control += control;
  c.nonchar += nonchar;
  c.high += high;
  c.low += low;
  c.pairs += pairs;
  c.notAscii16 += notAscii;
  c.highWhitespace += highWs;
}

// The loop for one byte order, out of line: the table's entry.
template <bool Swap>
void CountUnits(const std::uint8_t* p, std::size_t begin, std::size_t end, UnitCounts& c) {
  CountUnitsBody<Swap>(p, begin, end, c);
}

// Empty input gives true. Each chunk is summed whole, and the early exit waits until its end,
// which keeps the inner loop branch-free.
bool IsPlainAscii(const std::uint8_t* p, std::size_t n) {
  for (std::size_t begin = 0; begin < n; begin += kChunkUnits) {
    // Comparing the remainder avoids overflow in begin + kChunkUnits.
    const std::size_t end = n - begin < kChunkUnits ? n : begin + kChunkUnits;
    std::uint16_t o = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t b = p[i];
      o += (static_cast<std::uint8_t>(b - 0x20) > 0x7E - 0x20) & (b != '\t') & (b != '\n') &
           (b != '\f') & (b != '\r');
    }
    if (o != 0) return false;
  }
  return true;
}

constexpr CountingKernel kCountingLoops{CountUnits<false>, CountUnits<true>, IsPlainAscii};

}  // namespace
}  // namespace vellum::textcount
