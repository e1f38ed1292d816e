/*
 * Gives the system page-level hints about heap blocks, and implements a buffer that uses them.
 * Resizing moves the bytes to a newly advised block, while shrinking keeps the allocation and
 * drops its tail pages. The result of madvise is ignored, so a refused hint goes unreported.
 */
#include "platform/sys/memory.h"

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

void AdviseLargeBuffer(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 4 * kLargePage) return;
  // Rounds inward to whole 2 MiB pages: a block from 3 MiB to 13 MiB is advised from 4 MiB to 12
  // MiB.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void ReleaseReadPages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  constexpr std::uintptr_t kPage = 4096;
  if (data == nullptr || bytes < 16 * kPage) return;
  // Rounds inward because a page only partly in the range also holds bytes that must survive.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

void ReturnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // A fixed threshold also stops the C library from moving it.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

CLargeBuffer::CLargeBuffer(std::size_t bytes) { Resize(bytes); }

void CLargeBuffer::ShrinkTo(std::size_t bytes) noexcept {
  if (bytes >= m_capacity) return;
  ReleaseReadPages(m_data + bytes, m_capacity - bytes);
  // The allocation itself stays larger than this; the destructor's delete needs only the pointer.
  m_capacity = bytes;
}

CLargeBuffer::~CLargeBuffer() { ::operator delete(m_data); }

void CLargeBuffer::Resize(std::size_t bytes) {
  if (bytes == m_capacity) return;
  char* p = nullptr;
  if (bytes > 0) {
    // May throw, so it runs before any member changes.
    p = static_cast<char*>(::operator new(bytes));
    // Before the first write: the copy below and the caller's fill then take large pages.
    AdviseLargeBuffer(p, bytes);
    if (m_data != nullptr) std::memcpy(p, m_data, bytes < m_capacity ? bytes : m_capacity);
  }
  ::operator delete(m_data);
  m_data = p;
  m_capacity = bytes;
}
