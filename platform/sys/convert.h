// Text converted between UTF-16 and a code page, counted first and then written into storage the
// caller makes from the count, with one rule for what a failed conversion raises.
#pragma once

#include <string_view>

#include "platform/sys/codepage.h"

// What the converter's ERROR_ARITHMETIC_OVERFLOW, a converted length past what a signed 32-bit
// count holds, means to the caller: a text too long to encode (COleException with E_FAIL), or a
// string the program cannot have, which is out of memory (CMemoryException).
enum class AfxOverflowIs { TooLongToEncode, OutOfMemory };

// Raises the failure of the last conversion, from GetLastError(): an overflow as the caller
// says, a converter short of memory as CMemoryException, any other failure as the converter's own
// code in a COleException. None of them is a text that converts to nothing.
[[noreturn]] void AfxThrowConversionFailure(AfxOverflowIs overflow);

// The bytes of `text` (at most INT32_MAX units) in code page `cp`, written to `allocate(count)`,
// which returns room for `count` bytes; the count written is returned. A failure is raised as
// above, and so is a count of none for a text that is not empty.
template <class Allocate>
int AfxConvertToCodePage(UINT cp, std::u16string_view text, AfxOverflowIs overflow,
                         Allocate&& allocate) {
  const int units = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(cp, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) AfxThrowConversionFailure(overflow);
  char* out = allocate(needed);
  const int written = WideCharToMultiByte(cp, 0, text.data(), units, out, needed, nullptr, nullptr);
  if (written <= 0) AfxThrowConversionFailure(overflow);
  return written;
}

// The same the other way: `bytes` (at most INT32_MAX) in code page `cp` as UTF-16 units.
template <class Allocate>
int AfxConvertFromCodePage(UINT cp, std::string_view bytes, AfxOverflowIs overflow,
                           Allocate&& allocate) {
  const int count = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(cp, 0, bytes.data(), count, nullptr, 0);
  if (needed <= 0) AfxThrowConversionFailure(overflow);
  char16_t* out = allocate(needed);
  const int written = MultiByteToWideChar(cp, 0, bytes.data(), count, out, needed);
  if (written <= 0) AfxThrowConversionFailure(overflow);
  return written;
}
