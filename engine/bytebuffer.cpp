#include <cstring>
#include <new>

#include "engine/engine.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"

namespace {

std::unique_ptr<std::uint8_t[]> Allocate(std::int32_t count, bool zeroed) {
  if (count < 0) AfxThrowMemoryException();
  // A zero count still gets a real (empty) allocation, so that GetData() is never null.
  std::uint8_t* data = new (std::nothrow) std::uint8_t[count];
  if (data == nullptr) AfxThrowMemoryException();
  const auto bytes = static_cast<std::size_t>(count);
  AdviseLargeBuffer(data, bytes);
  if (zeroed && bytes > 0) std::memset(data, 0, bytes);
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
