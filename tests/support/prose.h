// Long prose for the tests and benchmarks that need text of a given length: one line, ended by
// CR LF, over and over, and what is left short of a whole line filled with one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum::test {

inline std::u16string Prose(std::size_t units, std::u16string_view line, char16_t fill) {
  std::u16string s;
  s.reserve(units);
  while (s.size() + line.size() <= units) s += line;
  s.append(units - s.size(), fill);
  return s;
}

}  // namespace vellum::test
