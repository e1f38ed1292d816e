#include <bit>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "platform/sys/convert.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"

namespace vellum {

namespace {

constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

ByteBuffer UnicodeBytes(std::u16string_view text) {
  // 2^30 units and more have no signed 32-bit byte count: the text is too long to encode.
  if (text.size() > kMaxCount / 2) AfxThrowOleException(E_FAIL);
  const auto count = static_cast<std::int32_t>(text.size() * 2);
  ByteBuffer bytes = ByteBuffer::Uninitialised(count);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(bytes.GetData(), text.data(), static_cast<std::size_t>(count));
  } else {
    std::uint8_t* out = bytes.GetData();
    for (char16_t u : text) {
      *out++ = static_cast<std::uint8_t>(u & 0xFF);
      *out++ = static_cast<std::uint8_t>(u >> 8);
    }
  }
  return bytes;
}

ByteBuffer AnsiBytes(std::u16string_view text) {
  // The conversion takes the text up to its first zero unit, as a zero-terminated string would
  // be taken; the explicit length spares a terminated copy. Its converted size plus the
  // terminator must stay within a signed 32-bit count, as the terminated query requires.
  const std::size_t end = text.find(u'\0');
  const std::u16string_view body = text.substr(0, end);
  if (body.empty()) return ByteBuffer(0);
  if (body.size() >= kMaxCount) AfxThrowOleException(E_FAIL);
  // A text whose bytes would not fit a signed 32-bit count is a text too long to encode.
  constexpr AfxOverflowIs kOverflow = AfxOverflowIs::TooLongToEncode;
  ByteBuffer bytes(0);
  int size = 0;
  const int written = AfxConvertToCodePage(CP_THREAD_ACP, body, kOverflow, [&](int needed) {
    if (needed == std::numeric_limits<int>::max()) AfxThrowOleException(E_FAIL);
    size = needed;
    bytes = ByteBuffer::Uninitialised(needed);
    return reinterpret_cast<char*>(bytes.GetData());
  });
  if (written != size) AfxThrowConversionFailure(kOverflow);
  return bytes;
}

}  // namespace

ByteBuffer TextToBytes(std::u16string_view text, TextForm form) {
  return form == TextForm::Unicode ? UnicodeBytes(text) : AnsiBytes(text);
}

ByteBuffer TextToBytesTakingText(std::u16string&& text, TextForm form) {
  std::u16string taken;
  taken.swap(text);
  if (form == TextForm::AnsiMbcs) return AnsiBytes(taken);
  if (taken.size() > kMaxCount / 2) AfxThrowOleException(E_FAIL);
  return ByteBuffer::FromUnits(std::move(taken));
}

DisplayString BytesToText(const std::uint8_t* bytes, std::int32_t n, TextForm form) {
  DisplayString result{form, {}, {}};
  if (bytes == nullptr || n <= 0) return result;
  if (form == TextForm::Unicode) {
    const std::size_t units = static_cast<std::size_t>(n) / 2;
    result.wide.reserve(units);
    AdviseLargeBuffer(result.wide.data(), units * sizeof(char16_t));
    if constexpr (std::endian::native == std::endian::little) {
      // Appended as a copy of the bytes, so the new text is written once, not cleared first.
      result.wide.append(reinterpret_cast<const char16_t*>(bytes), units);
    } else {
      result.wide.resize(units);
      for (std::size_t i = 0; i < units; ++i) {
        result.wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
    }
  } else {
    result.narrow.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  return result;
}

}  // namespace vellum
