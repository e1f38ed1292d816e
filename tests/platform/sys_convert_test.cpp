#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/convert.h"
#include "platform/sys/exception.h"
#include "platform/sys/lasterror.h"

namespace vellum::test {

namespace {

// What a call raised: "memory", "ole <code>", or "nothing".
template <class F>
std::string Raised(F&& f) {
  try {
    f();
  } catch (const CMemoryException&) {
    return "memory";
  } catch (const COleException& e) {
    return "ole " + std::to_string(static_cast<unsigned long>(static_cast<DWORD>(e.m_sc)));
  }
  return "nothing";
}

std::string Ole(HRESULT hr) {
  return "ole " + std::to_string(static_cast<unsigned long>(static_cast<DWORD>(hr)));
}

// The text forms take an overflow for a text too long to encode, the framework's control texts
// for out of memory; every other failure is raised alike for both.
TEST(ConversionFailure, EachErrorRaisesWhatItsCallerSays) {
  const struct {
    DWORD error;
    AfxOverflowIs overflow;
    std::string raised;
  } cases[] = {
      {ERROR_ARITHMETIC_OVERFLOW, AfxOverflowIs::TooLongToEncode, Ole(E_FAIL)},
      {ERROR_ARITHMETIC_OVERFLOW, AfxOverflowIs::OutOfMemory, "memory"},
      {ERROR_OUTOFMEMORY, AfxOverflowIs::TooLongToEncode, "memory"},
      {ERROR_OUTOFMEMORY, AfxOverflowIs::OutOfMemory, "memory"},
      {ERROR_NO_UNICODE_TRANSLATION, AfxOverflowIs::TooLongToEncode,
       Ole(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION))},
      {ERROR_INVALID_FLAGS, AfxOverflowIs::OutOfMemory,
       Ole(HRESULT_FROM_WIN32(ERROR_INVALID_FLAGS))},
  };
  for (const auto& c : cases) {
    SetLastError(c.error);
    EXPECT_EQ(Raised([&] { AfxThrowConversionFailure(c.overflow); }), c.raised) << c.error;
  }
}

// Counted once, written once into exactly the room counted.
TEST(ConversionFailure, ConvertsIntoTheRoomItCounted) {
  const std::u16string text = u"h\u00E9llo \u20AC \U0001F600";
  std::vector<int> asked;
  std::string bytes;
  const int written =
      AfxConvertToCodePage(CP_UTF8, text, AfxOverflowIs::OutOfMemory, [&](int needed) {
        asked.push_back(needed);
        bytes.assign(static_cast<std::size_t>(needed), '\0');
        return bytes.data();
      });
  EXPECT_EQ(asked, std::vector<int>{15});
  EXPECT_EQ(written, 15);
  EXPECT_EQ(bytes, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80");

  std::u16string back;
  const int units =
      AfxConvertFromCodePage(CP_UTF8, bytes, AfxOverflowIs::OutOfMemory, [&](int needed) {
        back.assign(static_cast<std::size_t>(needed), u'\0');
        return back.data();
      });
  EXPECT_EQ(units, static_cast<int>(text.size()));
  EXPECT_EQ(back, text);
}

// A failure of the converter itself is raised, never taken for a text that converts to nothing.
TEST(ConversionFailure, AConverterFailureIsRaisedWithItsCode) {
  const std::string invalid = Ole(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  bool allocated = false;
  auto allocate = [&](int) {
    allocated = true;
    return static_cast<char*>(nullptr);
  };
  // No units at all is a call the converter refuses.
  EXPECT_EQ(Raised([&] {
              AfxConvertToCodePage(CP_UTF8, std::u16string_view(), AfxOverflowIs::TooLongToEncode,
                                   allocate);
            }),
            invalid);
  EXPECT_EQ(Raised([&] {
              AfxConvertFromCodePage(CP_UTF8, std::string_view(), AfxOverflowIs::OutOfMemory,
                                     [&](int) { return static_cast<char16_t*>(nullptr); });
            }),
            invalid);
  EXPECT_FALSE(allocated);
}

}  // namespace

}  // namespace vellum::test
