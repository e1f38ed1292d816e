#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/engine.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"

namespace vellum {

void ByteBuffer::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

ByteBuffer::ByteBuffer(std::int32_t count) {
  if (count < 0) AfxThrowMemoryException();
  // A zero count still gets a real (empty) allocation, so that GetData() is never null. calloc
  // skips the clearing of memory fresh from the system, so the pages are not touched here.
  const auto bytes = static_cast<std::size_t>(count);
  auto* data = static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  if (data == nullptr) AfxThrowMemoryException();
  m_data.reset(data);
  AdviseLargeBuffer(data, bytes);
  m_count = count;
}

ByteBuffer ByteBuffer::Uninitialised(std::int32_t count) {
  if (count < 0) AfxThrowMemoryException();
  const auto bytes = static_cast<std::size_t>(count);
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
  if (data == nullptr) AfxThrowMemoryException();
  ByteBuffer buffer;
  buffer.m_data.reset(data);
  AdviseLargeBuffer(data, bytes);
  buffer.m_count = count;
  return buffer;
}

ByteBuffer ByteBuffer::FromUnits(std::u16string&& units) {
  if (units.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
    AfxThrowMemoryException();
  ByteBuffer buffer;
  buffer.m_units = std::unique_ptr<std::u16string>(new (std::nothrow) std::u16string());
  if (!buffer.m_units) AfxThrowMemoryException();
  buffer.m_units->swap(units);
  // Low byte first whatever the machine's order.
  if (std::endian::native == std::endian::big) {
    for (char16_t& u : *buffer.m_units) u = static_cast<char16_t>((u >> 8) | (u << 8));
  }
  buffer.m_count = static_cast<std::int32_t>(buffer.m_units->size() * 2);
  return buffer;
}

}  // namespace vellum
