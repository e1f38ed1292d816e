// Text between the layer's forms: UTF-16 strings and Qt's, and UTF-16 and the ANSI code page.
#include <cstdint>
#include <string>

#include "platform/sys/convert.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"
#include "platform/ui/internal.h"

QString AfxToQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string AfxFromQString(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

// The ANSI code page is the global locale's code set, which start-up takes from the environment.
// A text whose converted length would pass what an int counts (a long text in a code set of
// several bytes a character) cannot be had as one string: that is out of memory, which the
// command's caller shows.
std::string AfxWideToAnsi(std::u16string_view s) {
  if (s.empty()) return {};
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) AfxThrowMemoryException();
  std::string out;
  const int written = AfxConvertToCodePage(CP_ACP, s, kAfxControlTextOverflow, [&](int needed) {
    ResizeLargeBuffer(out, static_cast<std::size_t>(needed));
    return out.data();
  });
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u16string AfxAnsiToWide(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) AfxThrowMemoryException();
  std::u16string out;
  const int written = AfxConvertFromCodePage(CP_ACP, s, kAfxControlTextOverflow, [&](int needed) {
    ResizeLargeBuffer(out, static_cast<std::size_t>(needed));
    return out.data();
  });
  out.resize(static_cast<std::size_t>(written));
  return out;
}
