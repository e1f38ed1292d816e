// Reads the bytes back out of the dump the Text box shows: a header line, then lines of 16 hex
// pairs padded to 48 columns, the character column, and CR LF.
#pragma once

#include <string>

inline bool BytesFromDump(const std::u16string& dump, std::string* bytes) {
  constexpr std::size_t kHeader = 14;
  constexpr std::size_t kHexColumns = 48;
  if (dump.compare(0, kHeader, u"Binary data:\r\n") != 0) return false;
  bytes->clear();
  std::size_t pos = kHeader;
  while (pos < dump.size()) {
    const std::size_t end = dump.find(u"\r\n", pos + kHexColumns);
    if (end == std::u16string::npos) return false;
    const std::size_t count = end - pos - kHexColumns;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string pair(dump.begin() + static_cast<std::ptrdiff_t>(pos + 3 * i),
                             dump.begin() + static_cast<std::ptrdiff_t>(pos + 3 * i + 2));
      *bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    }
    pos = end + 2;
  }
  return true;
}
