// The conversion engine: Base64 encoding and decoding, the two text forms, the verdict on decoded
// bytes and the binary dump. Pure C++: no window code, no state between calls. Counts are signed
// 32-bit throughout; buffers are the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// How the characters of the Text box stand for bytes.
enum class TextForm { Unicode, AnsiMbcs };

// The verdict on decoded bytes.
enum class DecodedKind { UnicodeText, AnsiText, Binary };

// An owned, contiguous run of bytes with a signed 32-bit count. Allocation failure and a negative
// count raise CMemoryException.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `count` bytes, all zero.
  explicit ByteBuffer(std::int32_t count);
  // `count` bytes, left uninitialised: for callers that overwrite every byte.
  static ByteBuffer Uninitialised(std::int32_t count);

  std::uint8_t* GetData() { return m_data.get(); }
  const std::uint8_t* GetData() const { return m_data.get(); }
  std::int32_t GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 private:
  std::unique_ptr<std::uint8_t[]> m_data;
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
// thread's ANSI code page (zero bytes when it converts to nothing). Raises COleException(E_FAIL),
// the text being too long to encode, when the bytes would not fit a signed 32-bit count.
ByteBuffer TextToBytes(std::u16string_view text, TextForm form);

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
