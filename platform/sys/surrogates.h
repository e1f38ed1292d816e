// UTF-16 surrogates, the one place their ranges are written. The functions have internal
// linkage: files built for wider instruction sets include this header too, and an inline
// function with external linkage could become the copy the whole program uses.
#pragma once

#include <cstdint>

namespace {

constexpr bool IsHighSurrogate(std::uint32_t u) { return (u & 0xFC00u) == 0xD800u; }
constexpr bool IsLowSurrogate(std::uint32_t u) { return (u & 0xFC00u) == 0xDC00u; }
constexpr bool IsSurrogate(std::uint32_t u) { return (u & 0xF800u) == 0xD800u; }

}  // namespace
