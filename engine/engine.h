// The conversion engine: Base64 encoding and decoding, the two text forms, the verdict on decoded
// bytes and the binary dump. Pure C++: no window code, no state between calls. Counts are signed
// 32-bit throughout; buffers are the caller's.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vellum {

// How the characters of the Text box stand for bytes.
enum class TextForm { Unicode, AnsiMbcs };

// The verdict on decoded bytes.
enum class DecodedKind { UnicodeText, AnsiText, Binary };

// An owned, contiguous run of bytes with a signed 32-bit count. Allocation failure and a negative
// count raise CMemoryException.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `count` bytes, all zero. Fresh pages of a big buffer are zero already and stay untouched
  // until written.
  explicit ByteBuffer(std::int32_t count);
  // `count` bytes, left uninitialised: for callers that overwrite every byte.
  static ByteBuffer Uninitialised(std::int32_t count);
  // The bytes of UTF-16 code units, low byte first, in the units' own storage, taken over without
  // a copy. Raises CMemoryException for 2^30 units and more.
  static ByteBuffer FromUnits(std::u16string&& units);

  std::uint8_t* GetData() { return m_units ? Bytes(*m_units) : m_data.get(); }
  const std::uint8_t* GetData() const { return m_units ? Bytes(*m_units) : m_data.get(); }
  std::int32_t GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  static std::uint8_t* Bytes(std::u16string& units) {
    return reinterpret_cast<std::uint8_t*>(units.data());
  }

  std::unique_ptr<std::uint8_t, Free> m_data;
  std::unique_ptr<std::u16string> m_units;  // the storage taken over, when there is one
  std::int32_t m_count = 0;
};

// 4 * ceil(n / 3). Raises COleException(E_FAIL) when n >= 536,870,912.
std::int32_t Base64RequiredLength(std::int32_t n);

// Encodes n bytes as padded Base64 (RFC 4648 section 4), one unbroken run, no terminator.
// *destLen holds the buffer's capacity on entry and the characters written on success.
// False, writing nothing and leaving *destLen alone, on a null pointer or a short buffer.
bool Base64EncodeBytes(const std::uint8_t* bytes, std::int32_t n, char* dest,
                       std::int32_t* destLen);

struct Base64DecodeResult {
  std::int32_t count;  // bytes the whole text decodes to, counted in full even past the capacity
  bool success;        // false when writing stopped because the output was full
};

// Lenient decoding: every byte outside the alphabet is skipped, "=" ends nothing, a zero byte ends
// the text only at the start of a group. Never writes at or past `capacity`.
Base64DecodeResult Base64DecodeText(const char* text, std::int32_t length, std::uint8_t* output,
                                    std::int32_t capacity);

// Unicode: the UTF-16LE code units. AnsiMbcs: the text up to its first zero unit in the calling
// thread's ANSI code page (zero bytes when that part is empty). Raises COleException(E_FAIL), the
// text being too long to encode, when the bytes would not fit a signed 32-bit count; a conversion
// that fails otherwise raises CMemoryException when memory ran out, else COleException with the
// converter's code.
ByteBuffer TextToBytes(std::u16string_view text, TextForm form);
// The same, taking the text over: under Unicode its storage becomes the bytes, under AnsiMbcs it
// is freed once converted. Only an rvalue std::u16string chooses this form.
ByteBuffer TextToBytesTakingText(std::u16string&& text, TextForm form);
template <std::same_as<std::u16string> Text>
ByteBuffer TextToBytes(Text&& text, TextForm form) {
  return TextToBytesTakingText(std::move(text), form);
}

// Unicode: floor(n / 2) little-endian code units in `wide`, zero units kept, an odd last byte
// dropped. AnsiMbcs: the n bytes unchanged in `narrow`.
struct DisplayString {
  TextForm form;
  std::u16string wide;
  std::string narrow;
};
DisplayString BytesToText(const std::uint8_t* bytes, std::int32_t n, TextForm form);

// Asks the platform's text test (request 0x100F) and maps its answer to a verdict.
DecodedKind ClassifyDecoded(const std::uint8_t* bytes, std::int32_t n);

// "Binary data:\r\n" and one line per 16 bytes: hex column, fill to column 48, character column,
// CR LF. Raises CMemoryException when the text would pass 2^31 - 1 code units.
std::u16string RenderBinaryDump(const std::uint8_t* bytes, std::int32_t n);

}  // namespace vellum
