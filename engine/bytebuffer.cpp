#include <new>

#include "engine/engine.h"
#include "platform/sys/exception.h"

namespace {

std::unique_ptr<std::uint8_t[]> Allocate(std::int32_t count, bool zeroed) {
  if (count < 0) AfxThrowMemoryException();
  // A zero count still gets a real (empty) allocation, so that GetData() is never null.
  std::uint8_t* data =
      zeroed ? new (std::nothrow) std::uint8_t[count]() : new (std::nothrow) std::uint8_t[count];
  if (data == nullptr) AfxThrowMemoryException();
  return std::unique_ptr<std::uint8_t[]>(data);
}

}  // namespace

ByteBuffer::ByteBuffer(std::int32_t count) : m_data(Allocate(count, true)), m_count(count) {}

ByteBuffer ByteBuffer::Uninitialised(std::int32_t count) {
  ByteBuffer buffer;
  buffer.m_data = Allocate(count, false);
  buffer.m_count = count;
  return buffer;
}
