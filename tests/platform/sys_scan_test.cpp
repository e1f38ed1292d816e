// The long passes over text: where a zero-terminated text ends and what it holds, and UTF-16 of
// ASCII narrowed where it lies, with every hit placed in, at the edges of and across the blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/scan.h"

namespace {

// Printable ASCII without CR or LF, varied so that a byte read from the wrong place shows.
std::string Plain(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('!' + (i * 7) % 90);
  return s;
}

const std::size_t kSizes[] = {0, 1, 255, 256, 257, 511, 512, 1000, 4096 + 3};

TEST(ScanText, StopsAtTheFirstZeroAndTellsOnlyOfTheBytesBeforeIt) {
  for (std::size_t n : kSizes) {
    const std::string plain = Plain(n);
    ByteScan s = ScanText(plain.data(), n);
    EXPECT_EQ(s.length, n);
    EXPECT_TRUE(s.ascii);
    EXPECT_FALSE(s.lineBreaks);
    for (std::size_t at = 0; at < n; at += (at < 300 ? 1 : 97)) {
      std::string t = plain;
      t[at] = '\0';
      s = ScanText(t.data(), n);
      ASSERT_EQ(s.length, at) << n;
      // A wide byte or a line break after the end is not part of the text; before it, it is.
      for (const char c : {'\xE9', '\r', '\n'}) {
        std::string u = t;
        if (at + 1 < n) {
          u[at + 1] = c;
          s = ScanText(u.data(), n);
          EXPECT_TRUE(s.ascii && !s.lineBreaks) << n << " " << at;
        }
        if (at > 0) {
          u = t;
          u[at - 1] = c;
          s = ScanText(u.data(), n);
          EXPECT_EQ(s.ascii, c != '\xE9') << n << " " << at;
          EXPECT_EQ(s.lineBreaks, c != '\xE9') << n << " " << at;
          EXPECT_EQ(s.length, at);
        }
      }
    }
  }
}

TEST(ScanText, AgreesWithScanBytesWhereThereIsNoZero) {
  for (std::size_t n : kSizes) {
    for (std::size_t at = 0; at < n; at += 37) {
      for (const char c : {'\x80', '\xFF', '\r', '\n', '\x7F'}) {
        std::string t = Plain(n);
        t[at] = c;
        const ByteScan a = ScanText(t.data(), n), b = ScanBytes(t.data(), n);
        EXPECT_EQ(a.length, n);
        EXPECT_EQ(a.ascii, b.ascii);
        EXPECT_EQ(a.lineBreaks, b.lineBreaks);
        EXPECT_EQ(a.ascii, c >= 0) << n << " " << at;
      }
    }
  }
}

std::vector<std::uint8_t> Utf16Bytes(const std::u16string& units) {
  std::vector<std::uint8_t> b(2 * units.size() + 1, 0xAB);  // one odd byte after them
  for (std::size_t i = 0; i < units.size(); ++i) {
    b[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    b[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return b;
}

TEST(NarrowAsciiUnitsInPlace, NarrowsAsciiAndLeavesAnyOtherTextAsItWas) {
  for (std::size_t n : kSizes) {
    const std::string plain = Plain(n);
    const std::u16string ascii(plain.begin(), plain.end());
    std::vector<std::uint8_t> b = Utf16Bytes(ascii);
    ASSERT_TRUE(NarrowAsciiUnitsInPlace(b.data(), 2 * n + 1));  // the odd byte is no unit
    EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)), plain);
    for (std::size_t at = 0; at < n; at += (at < 200 ? 1 : 61)) {
      // Units 0x80 and up in either byte, and a zero unit, which is ASCII.
      for (const char16_t u :
           {u'\u0080', u'\u00FF', u'\u0100', u'\u4E2D', char16_t{0xD800}, u'\0'}) {
        std::u16string t = ascii;
        t[at] = u;
        const std::vector<std::uint8_t> before = Utf16Bytes(t);
        std::vector<std::uint8_t> c = before;
        const bool narrowed = NarrowAsciiUnitsInPlace(c.data(), 2 * n);
        ASSERT_EQ(narrowed, u < 0x80) << n << " " << at;
        if (narrowed) {
          for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(c[i], static_cast<std::uint8_t>(t[i]));
        } else {
          ASSERT_EQ(c, before) << n << " " << at;
        }
      }
    }
  }
}

TEST(WidenBytesInPlace, GivesEachByteAsAUnitWhereItLies) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                        std::size_t{4097}, std::size_t{3 * 4096 + 5}}) {
    std::vector<std::uint8_t> b(2 * n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    WidenBytesInPlace(b.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(b[2 * i], static_cast<std::uint8_t>(i * 131 + 7)) << n << " " << i;
      ASSERT_EQ(b[2 * i + 1], 0) << n << " " << i;
    }
  }
}

}  // namespace
