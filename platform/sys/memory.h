// Hints to the memory manager about the program's own buffers.
#pragma once

#include <cstddef>

// Asks for large pages behind [data, data + bytes) before the buffer is first written. A
// buffer of many megabytes otherwise takes one page fault per 4 KiB on its first write, which
// can cost more than filling it. No effect on small buffers or where the system has no such
// hint.
void AdviseLargeBuffer(void* data, std::size_t bytes);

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
