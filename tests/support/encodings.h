// Text written as bytes the plain way, one unit or code point at a time: the reference the
// conversions, the fuzzers and the generated test texts use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::test {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-8 of UTF-16, an unpaired surrogate becoming U+FFFD; `ends`, when given, receives the end of
// every character's bytes.
inline std::string PlainUtf8(std::u16string_view s, std::vector<std::size_t>* ends = nullptr) {
  auto high = [](char16_t u) { return (u & 0xFC00) == 0xD800; };
  auto low = [](char16_t u) { return (u & 0xFC00) == 0xDC00; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (high(s[i]) && i + 1 < s.size() && low(s[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (high(s[i]) || low(s[i])) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
    if (ends) ends->push_back(out.size());
  }
  return out;
}

// UTF-16LE: each code unit as two bytes, low byte first.
inline std::string Utf16LeBytes(std::u16string_view s) {
  std::string bytes;
  for (char16_t u : s) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

}  // namespace vellum::test
