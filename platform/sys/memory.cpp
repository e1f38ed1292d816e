/*
 * Advises the kernel and the C library on large buffers; on platforms without these calls both
 * functions do nothing.
 */
#include "platform/sys/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

void AdviseLargeBuffer(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 4 * kLargePage) return;
  // Rounds inward to whole 2 MiB pages: 16 MiB starting at 3 MiB gives 4 to 18 MiB, leaving
  // neighbouring memory unadvised.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
