/*
 * Finds English text for a result code in two constant tables and, for callers with a buffer,
 * copies it out with a line end. FormatMessageW checks its arguments, then the lookup, then the
 * room, and writes only once all three have passed, so a failed call leaves the buffer untouched.
 */
#include "platform/sys/message.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/lasterror.h"

namespace {

struct Entry {
  DWORD code;
  // Views a string literal, so texts handed out stay valid for the whole run.
  std::u16string_view text;
};

// Win32 error codes; an HRESULT of the Win32 facility (0x8007xxxx) maps to the same text.
constexpr Entry kWin32Texts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_ARITHMETIC_OVERFLOW, u"Arithmetic result exceeded 32 bits."},
    {ERROR_INVALID_FLAGS, u"Invalid flags."},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page."},
};

constexpr Entry kHresultTexts[] = {
    {static_cast<DWORD>(E_FAIL), u"Unspecified error"},
};

}  // namespace

std::optional<std::u16string_view> LookupSystemMessage(DWORD code) {
  for (const Entry& e : kHresultTexts) {
    if (e.code == code) return e.text;
  }
  // 0x80070057 becomes 0x57, which is 87, the invalid parameter entry. Other codes are compared
  // whole.
  const DWORD win32 = (code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFFu) : code;
  for (const Entry& e : kWin32Texts) {
    if (e.code == win32) return e.text;
  }
  return std::nullopt;
}

DWORD FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, void* Arguments) {
  (void)lpSource;
  (void)dwLanguageId;
  (void)Arguments;
  // The system flag must be present and only the inserts flag may join it: 0x1200 passes, 0x200
  // alone does not.
  if ((dwFlags & ~FORMAT_MESSAGE_IGNORE_INSERTS) != FORMAT_MESSAGE_FROM_SYSTEM ||
      lpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::optional<std::u16string_view> text = LookupSystemMessage(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // "Invalid flags." has 14 units, so length is 16 and nSize must be at least 17 to hold the
  // terminator.
  const std::size_t length = text->size() + 2;
  if (nSize < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text->begin(), text->end(), lpBuffer);
  lpBuffer[text->size()] = u'\r';
  lpBuffer[text->size() + 1] = u'\n';
  lpBuffer[length] = 0;
  return static_cast<DWORD>(length);
}
