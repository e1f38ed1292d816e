// Helpers shared by the fuzz targets: a reader that turns the fuzzer's bytes into choices, and a
// check that stops the run with a message the fuzzer keeps beside the crashing input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vellum::fuzz {

// Takes the input from the front, one choice at a time; an exhausted input gives zeros, so every
// input is a valid program.
class CInputReader {
 public:
  CInputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_pos >= m_size; }
  std::size_t Remaining() const { return m_size - m_pos; }

  std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::uint16_t U16() {
    std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  std::uint32_t U32() {
    std::uint32_t v = U16();
    return v | (static_cast<std::uint32_t>(U16()) << 16);
  }
  // A number in [0, bound), bound > 0.
  std::uint32_t Below(std::uint32_t bound) { return bound ? U32() % bound : 0; }
  // Up to `max` bytes from the input.
  std::string Bytes(std::size_t max) {
    std::size_t n = Byte();
    if (n > max) n = max;
    if (n > Remaining()) n = Remaining();
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// The input in a heap block of exactly its size, so that a read past its end is
// AddressSanitizer's; the empty input gets one spare element, keeping the pointer non-null.
template <class T = std::uint8_t>
std::unique_ptr<T[]> ExactCopy(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<T[]> copy(new T[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  return copy;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::abort();
}

}  // namespace vellum::fuzz

// A property of the code under test; its failure is a finding.
#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) ::vellum::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)
