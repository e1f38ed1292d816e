// Very long read-only texts for limit tests, at the cost of one small page set: the same 1 MiB
// of memory is mapped over and over into one contiguous range of address space.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellum::test {

class RepeatedText {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  // `units` copies of `unit`. Check IsValid(): the mapping can fail where address space or
  // memfd is short.
  RepeatedText(char16_t unit, std::size_t units) : m_units(units) {
    const std::size_t bytes = (units * sizeof(char16_t) + kBlock - 1) / kBlock * kBlock;
    const int fd = memfd_create("vellum-repeated-text", 0);
    if (fd < 0) return;
    if (ftruncate(fd, static_cast<off_t>(kBlock)) != 0) {
      close(fd);
      return;
    }
    void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
      close(fd);
      return;
    }
    auto* fill = static_cast<char16_t*>(block);
    for (std::size_t i = 0; i < kBlock / sizeof(char16_t); ++i) fill[i] = unit;
    munmap(block, kBlock);
    void* range =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
      close(fd);
      return;
    }
    m_base = static_cast<char*>(range);
    m_bytes = bytes;
    for (std::size_t off = 0; off < bytes; off += kBlock) {
      if (mmap(m_base + off, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) ==
          MAP_FAILED) {
        close(fd);
        return;
      }
    }
    close(fd);
    m_valid = true;
  }
  ~RepeatedText() {
    if (m_base != nullptr) munmap(m_base, m_bytes);
  }
  RepeatedText(const RepeatedText&) = delete;
  RepeatedText& operator=(const RepeatedText&) = delete;

  bool IsValid() const { return m_valid; }
  std::u16string_view View() const { return {reinterpret_cast<const char16_t*>(m_base), m_units}; }

 private:
  std::size_t m_units;
  char* m_base = nullptr;
  std::size_t m_bytes = 0;
  bool m_valid = false;
};

}  // namespace vellum::test
