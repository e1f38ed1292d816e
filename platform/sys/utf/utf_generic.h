// The vector loops that every SIMD kernel runs the same way, written once: each kernel's file
// instantiates them with its own steps, built for its instruction set. A step type is defined in
// that file's unnamed namespace, so every instance has internal linkage, as the kernels need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/utf/utf_inline.h"

namespace vellum::utf {
namespace {

// The UTF-8 length of n UTF-16 units, Steps::kUnits units a step. A step reads one unit past its
// block, the partner of its last unit, so one unit is always kept for the scalar tail. Steps
// counts up to Steps::kMaxSteps steps from its start:
//   Steps steps;            // nothing counted
//   steps.Add(p);           // the units p[0..kUnits), p[kUnits] read as the partner of the last
//   steps.Bytes(count);     // the UTF-8 bytes of the `count` steps added
template <class Steps>
std::uint64_t Utf8LengthInSteps(const char16_t* src, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (i + Steps::kUnits + 1 <= n) {
    std::size_t count = (n - 1 - i) / Steps::kUnits;
    if (count > Steps::kMaxSteps) count = Steps::kMaxSteps;
    Steps steps;
    for (std::size_t s = 0; s < count; ++s, i += Steps::kUnits) steps.Add(src + i);
    total += steps.Bytes(count);
  }
  return total + Utf8LengthSteps(src, n, i);
}

}  // namespace
}  // namespace vellum::utf
