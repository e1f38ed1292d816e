// Base64 made outside the program, the plain reading of RFC 4648 section 4 (standard alphabet,
// padding, no line breaks), one group of three bytes at a time: the reference the tests and the
// fuzzers hold the program's output to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellum::test {

inline std::string ReferenceBase64(const std::uint8_t* p, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<std::uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    s += kAlphabet[(v >> 18) & 63];
    s += kAlphabet[(v >> 12) & 63];
    s += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    s += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return s;
}

inline std::string ReferenceBase64(std::string_view bytes) {
  return ReferenceBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vellum::test
