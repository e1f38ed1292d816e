/*
 * Checks the system message texts at two levels: LookupSystemMessage, which gives the bare text of
 * a code or nothing, and FormatMessageW, which writes that text with a line end and terminator
 * into a caller's buffer. When the second fails it returns 0 and the reason is read from the last
 * error, which is cleared before each call meant to fail.
 */
#include <gtest/gtest.h>

#include "platform/sys/lasterror.h"
#include "platform/sys/message.h"

namespace vellum::test {

namespace {

TEST(SystemMessages, KnownCodesHaveTheirTexts) {
  struct Case {
    DWORD code;
    std::u16string_view text;
  };
  // HRESULTs and plain Win32 codes go through the same lookup. The HRESULT macros are signed,
  // hence the casts to DWORD.
  const Case cases[] = {
      {static_cast<DWORD>(E_FAIL), u"Unspecified error"},
      {static_cast<DWORD>(E_INVALIDARG), u"The parameter is incorrect."},
      {static_cast<DWORD>(E_OUTOFMEMORY),
       u"Not enough memory resources are available to complete this operation."},
      {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
      {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
  };
  for (const Case& c : cases) {
    const auto text = LookupSystemMessage(c.code);
    ASSERT_TRUE(text.has_value()) << std::hex << c.code;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(SystemMessages, UnknownCodesHaveNone) {
  for (DWORD code : {0x80004001u /* not implemented */, 0x8000FFFFu, 0x12345678u, 0x80070001u}) {
    EXPECT_FALSE(LookupSystemMessage(code).has_value()) << std::hex << code;
  }
}

TEST(SystemMessages, FormatMessageWritesTextLineEndAndTerminator) {
  char16_t buffer[64];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(E_FAIL), 0, buffer, 64, nullptr);
  // 17 units of text and 2 of line end; the count leaves out the terminator, which the next line
  // covers by reading 20 units.
  ASSERT_EQ(n, 19u);
  EXPECT_EQ(std::u16string_view(buffer, n + 1), std::u16string_view(u"Unspecified error\r\n", 20));

  SetLastError(0);
  EXPECT_EQ(
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8000FFFFu, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);

  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0,
                           buffer, 19, nullptr),
            0u);  // room for the text and line end but not the terminator
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

}  // namespace vellum::test
