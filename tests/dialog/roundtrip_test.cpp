// No byte lost: random byte strings, encoded to Base64 by another library, are pasted into the
// Base64 box and decoded with From Base64. Where the dialog shows them as text, To Base64 in the
// form the radio buttons then show gives back the same Base64. The only changes allowed are the
// ones the text forms make on purpose, and each is predicted exactly:
//   - UTF-16 text ends at its first zero unit (a last odd byte could not be shown either, but an
//     odd count is never judged UTF-16);
//   - text in the locale's code set would end at its first zero byte, but a zero byte makes the
//     bytes a dump;
//   - bytes that are not a character of the code set come back as what the code set writes for
//     U+FFFD: EF BF BD once per ill-formed piece in UTF-8, '?' in a code set without it.
// Bytes shown as a dump are read back from it, every one. The test counts every outcome it
// meets and prints the counts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QApplication>
#include <QClipboard>
#include <clocale>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "dumpreader.h"
#include "res/resource.h"
#include "tests/support/encodings.h"
#include "tests/support/locale.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

std::string OutsideBase64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// UTF-8 after a trip through UTF-16: every well-formed sequence stays, and each maximal piece of
// an ill-formed one (the longest start of a sequence that could still have become valid, or one
// stray byte) becomes U+FFFD.
std::string Utf8WithReplacements(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned c = byte(i);
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    int need = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const unsigned d = byte(j);
      if (d < (got == 0 ? lo : 0x80u) || d > (got == 0 ? hi : 0xBFu)) break;
      ++j;
      ++got;
    }
    out += got == need ? s.substr(i, j - i) : std::string("\xEF\xBF\xBD");
    i = j;
  }
  return out;
}

// The five bytes CP1252 leaves without a character.
std::string Cp1252WithReplacements(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) c = '?';
  }
  return s;
}

struct Locale {
  const char* name;    // the test's name
  const char* source;  // localedef's source, or nullptr for a locale every system has
  const char* charmap;
  std::string (*roundTrip)(const std::string&);  // what the code set's text gives back
};

void PrintTo(const Locale& locale, std::ostream* os) { *os << locale.charmap; }

const Locale kLocales[] = {
    {"Utf8", nullptr, "C.UTF-8", Utf8WithReplacements},
    {"Latin1", "en_US", "ISO-8859-1", [](const std::string& s) { return s; }},
    {"Cp1252", "en_US", "CP1252", Cp1252WithReplacements},
};

// Byte strings of the shapes a user meets: UTF-16 and UTF-8 text in several scripts, with now and
// then a stray surrogate, an invalid byte, a zero inside or an odd byte at the end; 8-bit text;
// and plain random bytes.
class Generator {
 public:
  explicit Generator(unsigned seed) : m_rng(seed) {}

  std::string Next() {
    const std::size_t chars = Pick(1, Pick(0, 9) == 0 ? 3000 : 120);
    switch (Pick(0, 3)) {
      case 0:
        return Utf16(chars);
      case 1:
        return Utf8(chars);
      case 2:
        return EightBit(chars);
      default:
        return RandomBytes(chars);
    }
  }

 private:
  std::size_t Pick(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(m_rng);
  }
  bool OneIn(std::size_t n) { return Pick(1, n) == 1; }

  // Characters of one script, with spaces and line breaks, as real text has.
  struct Script {
    char32_t first, last;
  };
  Script AnyScript() {
    static const Script kScripts[] = {
        {0x61, 0x7A},       {0xA0, 0xFF},       {0x391, 0x3C9},   {0x410, 0x44F},
        {0x5D0, 0x5EA},     {0x4E00, 0x9FFF},   {0xAC00, 0xD7A3}, {0x3041, 0x3096},
        {0x1F600, 0x1F64F}, {0x10000, 0x10FFF},
    };
    return kScripts[Pick(0, std::size(kScripts) - 1)];
  }
  char32_t CodePoint(Script script) {
    if (OneIn(3)) return U' ';
    if (OneIn(8)) return Pick(0, 1) ? U'\r' : U'\n';
    if (OneIn(6)) return static_cast<char32_t>(Pick(0x21, 0x7E));
    return static_cast<char32_t>(Pick(script.first, script.last));
  }

  std::string Utf16(std::size_t chars) {
    std::u16string units;
    const Script script = AnyScript();
    for (std::size_t i = 0; i < chars; ++i) {
      char32_t c = CodePoint(script);
      if (OneIn(1000)) c = static_cast<char32_t>(Pick(0xD800, 0xDFFF));  // a lone surrogate
      if (c >= 0x10000) {
        units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        units += static_cast<char16_t>(c);
      }
    }
    if (OneIn(10)) units.insert(Pick(0, units.size()), 1, u'\0');
    if (OneIn(10)) units.append(Pick(1, 3), u'\0');
    std::string bytes = Utf16LeBytes(units);
    if (OneIn(10)) bytes += static_cast<char>(Pick(0x20, 0x7E));
    return bytes;
  }

  std::string Utf8(std::size_t chars) {
    std::string bytes;
    const Script script = AnyScript();
    for (std::size_t i = 0; i < chars; ++i) {
      const char32_t c = CodePoint(script);
      AppendUtf8(bytes, c);
      if (OneIn(100)) bytes += static_cast<char>(Pick(0x80, 0xFF));  // a stray byte
    }
    if (OneIn(10)) bytes.insert(Pick(0, bytes.size()), 1, '\0');
    if (bytes.size() > 1 && OneIn(20)) bytes.pop_back();  // a character cut short at the end
    return bytes;
  }

  std::string EightBit(std::size_t chars) {
    std::string bytes;
    for (std::size_t i = 0; i < chars; ++i) {
      if (OneIn(4))
        bytes += ' ';
      else if (OneIn(15))
        bytes += "\r\n";
      else
        bytes += static_cast<char>(Pick(0, 2) ? Pick(0x41, 0x7A) : Pick(0x80, 0xFF));
    }
    return bytes;
  }

  std::string RandomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(Pick(0, 255));
    return bytes;
  }

  std::mt19937 m_rng;
};

class NoByteLostTest : public ::testing::TestWithParam<Locale> {
 public:
  void SetUp() override {
    const Locale& l = GetParam();
    std::string name = l.charmap;
    if (l.source != nullptr) {
      if (!EnsureGeneratedLocale(l.source, l.charmap)) GTEST_SKIP() << "no " << l.charmap;
      name = std::string(l.source) + "." + l.charmap;
    }
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
  }
  void TearDown() override { std::setlocale(LC_ALL, "C.UTF-8"); }

  QWidget* W(int id) { return ItemWidget(dlg, id); }
  void Click(int id) { ClickItem(dlg, id); }
  std::string Base64Box() {
    CString s;
    dlg.GetDlgItemText(IDC_BASE64, s);
    return std::string(s.Str().begin(), s.Str().end());
  }

  CWinApp app;
  CVellumDlg dlg;
};

TEST_P(NoByteLostTest, TextComesBackAsTheSameBase64) {
  const Locale& locale = GetParam();
  Generator gen(20261215 + static_cast<unsigned>(locale.name[0]));
  std::map<std::string, int> seen;
  RunModal(dlg, [&] {
    for (int i = 0; i < 1500; ++i) {
      const std::string bytes = gen.Next();
      const std::string base64 = OutsideBase64(bytes);
      // Pasted over whatever the box held.
      QWidget* box = W(IDC_BASE64);
      box->setFocus(Qt::MouseFocusReason);
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QApplication::clipboard()->setText(QString::fromLatin1(base64));
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      ASSERT_EQ(Base64Box(), base64);
      Click(IDC_FROM_BASE64);

      const bool unicode = dlg.IsDlgButtonChecked(IDC_UNICODE) == BST_CHECKED;
      const bool ansi = dlg.IsDlgButtonChecked(IDC_ANSI_MBCS) == BST_CHECKED;
      ASSERT_FALSE(unicode && ansi);
      if (!unicode && !ansi) {
        ++seen["shown as a dump"];
        CString dump;
        dlg.GetDlgItemText(IDC_TEXT, dump);
        std::string shown;
        ASSERT_TRUE(BytesFromDump(dump.Str(), &shown));
        ASSERT_EQ(shown, bytes);
        continue;
      }

      std::string expected;
      if (unicode) {
        expected = bytes;
        if (expected.size() % 2 != 0) {
          ++seen["UTF-16: odd last byte dropped"];
          expected.pop_back();
        }
        for (std::size_t k = 0; k < expected.size(); k += 2) {
          if (expected[k] == '\0' && expected[k + 1] == '\0') {
            ++seen["UTF-16: zero unit ends the text"];
            expected.resize(k);
            break;
          }
        }
      } else {
        expected = bytes.substr(0, bytes.find('\0'));
        if (expected.size() != bytes.size()) ++seen["code set: zero byte ends the text"];
        const std::string kept = expected;
        expected = locale.roundTrip(kept);
        if (expected != kept) ++seen["code set: bytes without a character replaced"];
      }
      if (expected == bytes) ++seen[unicode ? "UTF-16: exact" : "code set: exact"];

      Click(IDC_TO_BASE64);
      ASSERT_EQ(Base64Box(), OutsideBase64(expected))
          << "bytes: " << OutsideBase64(bytes) << (unicode ? " as UTF-16" : " as code set text");
    }
  });
  for (const auto& [outcome, count] : seen) {
    std::cout << "  " << locale.name << ": " << outcome << ": " << count << "\n";
    RecordProperty(outcome, count);
  }
  // The generator reaches both forms, the dump, and the deliberate drops.
  EXPECT_GT(seen["shown as a dump"], 0);
  EXPECT_GT(seen["UTF-16: exact"], 0);
  EXPECT_GT(seen["code set: exact"], 0);
  EXPECT_GT(seen["UTF-16: zero unit ends the text"], 0);
  // An odd count is never judged UTF-16, and bytes with a zero byte among them are never judged
  // text in the code set: in both cases the dump shows every byte.
  EXPECT_EQ(seen["UTF-16: odd last byte dropped"], 0);
  EXPECT_EQ(seen["code set: zero byte ends the text"], 0);
  if (locale.roundTrip("\x81\x90\xC3") != "\x81\x90\xC3") {
    EXPECT_GT(seen["code set: bytes without a character replaced"], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, NoByteLostTest, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace vellum::test
