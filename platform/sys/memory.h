// Hints to the memory manager about the program's own buffers.
#pragma once

#include <cstddef>
#include <utility>

// Asks for large pages behind [data, data + bytes) before the buffer is first written. A
// buffer of many megabytes otherwise takes one page fault per 4 KiB on its first write, which
// can cost more than filling it. No effect on small buffers or where the system has no such
// hint.
void AdviseLargeBuffer(void* data, std::size_t bytes);

// Gives the whole pages inside [data, data + bytes) back to the system, for a buffer whose
// content the caller is done with before it frees the buffer: what those pages held reads as
// zero afterwards. Lets a long pass over a big buffer hold no more memory than the part still
// ahead of it. No effect on small ranges or where the system has no such call.
void ReleaseReadPages(void* data, std::size_t bytes);

// Gives every block of 512 KiB and more a mapping of its own that goes back to the system as soon
// as it is freed, as the system heap of Windows does with its large blocks. Left alone, the C
// library raises that bound (up to 32 MiB) each time it sees a big block freed, and blocks below
// the raised bound then stay in the process after they are freed. Called once by the
// application object.
void ReturnLargeBlocksWhenFreed();

// Makes the string `count` elements long, all zero, its storage advised as above before the
// zeros are written.
template <class String>
void ResizeLargeBuffer(String& s, std::size_t count) {
  s.reserve(count);
  AdviseLargeBuffer(s.data(), count * sizeof(typename String::value_type));
  s.resize(count);
}

// A block of bytes from the free store, not cleared, advised as above when large. Empty blocks
// hold no memory.
class CLargeBuffer {
 public:
  CLargeBuffer() noexcept = default;
  // `bytes` bytes, not cleared; std::bad_alloc when they cannot be had.
  explicit CLargeBuffer(std::size_t bytes);
  CLargeBuffer(CLargeBuffer&& other) noexcept : m_data(other.m_data), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_capacity = 0;
  }
  CLargeBuffer& operator=(CLargeBuffer&& other) noexcept {
    CLargeBuffer(static_cast<CLargeBuffer&&>(other)).Swap(*this);
    return *this;
  }
  CLargeBuffer(const CLargeBuffer&) = delete;
  CLargeBuffer& operator=(const CLargeBuffer&) = delete;
  ~CLargeBuffer();

  char* Data() noexcept { return m_data; }
  const char* Data() const noexcept { return m_data; }
  std::size_t Capacity() const noexcept { return m_capacity; }
  // Makes the block `bytes` long in a new allocation, keeping its first bytes; the new ones are
  // not cleared. On std::bad_alloc the block is as it was.
  void Resize(std::size_t bytes);
  // Makes the block `bytes` long (no more than its capacity) where it lies: the whole pages past
  // them go back to the system, with no copy and no allocation.
  void ShrinkTo(std::size_t bytes) noexcept;
  void Swap(CLargeBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  char* m_data = nullptr;
  std::size_t m_capacity = 0;
};
