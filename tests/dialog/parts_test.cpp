// To Base64 and From Base64 can run in parts, each reading the box where it is stored and
// writing its own part of the result. Here the parts are forced onto small
// texts, and each result, through real clicks, must be what the engine gives for the whole text in
// one call.
#include "platform/sys/parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "engine/engine.h"
#include "platform/ui/editbox/editbox.h"
#include "res/resource.h"
#include "tests/support/base64.h"
#include "tests/support/uiapp.h"

namespace vellum::test {
namespace {

// Units a part reads and encodes at a time, in the command.
constexpr std::int32_t kChunk = 3 << 12;

// How the Text box comes to hold the text, which decides how it is stored.
enum class Fill {
  NarrowSet,    // set as ASCII bytes by the program: one narrow store
  WideSet,      // set as UTF-16 by the program: one wide store, ASCII units
  WideLast,     // set as UTF-16 ending in U+0100: the ANSI/MBCS bytes need the converter
  TypedPieces,  // set narrow, then keys typed inside it: pieces from two stores
  TypedWide,    // set narrow, then a character above U+00FF committed inside it: a wide store
  PastedZero,   // pasted with a zero unit inside: encoded up to it
};

struct PartsCase {
  std::int32_t units;
  Fill fill;
  std::int32_t at;  // where keys are typed or the zero stands
};

std::string Letters(std::int32_t n) {
  std::mt19937 random(static_cast<std::uint32_t>(n));
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.,\r\n";
  std::string s(static_cast<std::size_t>(n), ' ');
  for (char& c : s) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return s;
}

// The single call of the engine on the text as the box holds it.
std::string EncodedWhole(std::u16string text, TextForm form) {
  text.resize(std::min(text.find(u'\0'), text.size()));
  const ByteBuffer bytes = TextToBytes(std::u16string_view(text), form);
  std::int32_t length = Base64RequiredLength(bytes.GetCount());
  std::string out(static_cast<std::size_t>(length), '\0');
  EXPECT_TRUE(Base64EncodeBytes(bytes.GetData(), bytes.GetCount(), out.data(), &length));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

class PartsTest : public ::testing::TestWithParam<PartsCase> {
 public:
  static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
  void SetUp() override { SetPassPartsForTesting(1, 8); }
  void TearDown() override { SetPassPartsForTesting(0, 0); }

  void FillTextBox(const PartsCase& c) {
    const std::string letters = Letters(c.units);
    auto* box = static_cast<CEditBox*>(ItemWidget(dlg, IDC_TEXT));
    box->setFocus(Qt::MouseFocusReason);
    switch (c.fill) {
      case Fill::NarrowSet:
      case Fill::TypedPieces:
      case Fill::TypedWide:
        dlg.SetDlgItemTextA(IDC_TEXT, letters.c_str());
        break;
      case Fill::WideSet:
      case Fill::WideLast: {
        std::u16string wide(letters.begin(), letters.end());
        if (c.fill == Fill::WideLast) wide.back() = u'\u0100';
        dlg.SetDlgItemTextW(IDC_TEXT, std::move(wide));
        break;
      }
      case Fill::PastedZero: {
        std::u16string wide(letters.begin(), letters.end());
        wide[static_cast<std::size_t>(c.at)] = u'\0';
        QApplication::clipboard()->setText(
            QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
        Key(Qt::Key_V, Qt::ControlModifier);
        break;
      }
    }
    if (c.fill == Fill::TypedPieces) {
      box->SetSel(c.at, c.at);
      Type("xy");
      box->SetSel(c.at + kChunk + 1, c.at + kChunk + 1);
      Type("z");
    } else if (c.fill == Fill::TypedWide) {
      box->SetSel(c.at, c.at);
      Commit(QString::fromUtf16(u"\u0416"));
    }
  }

  CWinApp app;
  CVellumDlg dlg;
};

TEST_P(PartsTest, GivesTheCharactersOfTheWholeTextInOneCall) {
  const PartsCase c = GetParam();
  RunModal(dlg, [&] {
    FillTextBox(c);
    const std::u16string text = ItemText(dlg, IDC_TEXT);
    if (c.fill == Fill::PastedZero) {
      ASSERT_EQ(text.size(), static_cast<std::size_t>(c.units));
    }
    for (int form : {IDC_UNICODE, IDC_ANSI_MBCS}) {
      ClickItem(dlg, form);
      ClickItem(dlg, IDC_TO_BASE64);
      const std::string expected =
          EncodedWhole(text, form == IDC_UNICODE ? TextForm::Unicode : TextForm::AnsiMbcs);
      const std::string shown = ItemNarrowText(dlg, IDC_BASE64);
      ASSERT_EQ(shown.size(), expected.size()) << (form == IDC_UNICODE ? "Unicode" : "ANSI");
      // The first differing character, rather than two strings of hundreds of kilobytes.
      const auto diff = std::mismatch(shown.begin(), shown.end(), expected.begin());
      EXPECT_EQ(diff.first - shown.begin(), static_cast<std::ptrdiff_t>(shown.size()))
          << (form == IDC_UNICODE ? "Unicode" : "ANSI");
      EXPECT_EQ(ItemNarrowText(dlg, IDC_BASE64_LENGTH), std::to_string(expected.size()));
      // The text box is left as it was.
      EXPECT_EQ(ItemText(dlg, IDC_TEXT), text);
    }
  });
}

std::vector<PartsCase> Cases() {
  std::vector<PartsCase> cases;
  // Lengths around the chunks a part reads and the parts' bounds (up to eight parts of whole
  // chunks), in each store.
  for (std::int32_t units : {1, 2, 3, 4, 5, kChunk - 1, kChunk, kChunk + 1, kChunk + 2,
                             2 * kChunk - 1, 2 * kChunk + 1, 5 * kChunk + 1, 8 * kChunk - 2,
                             8 * kChunk, 8 * kChunk + 1, 9 * kChunk + 5, 17 * kChunk + 4}) {
    for (Fill fill : {Fill::NarrowSet, Fill::WideSet, Fill::WideLast})
      cases.push_back({units, fill, 0});
  }
  // Pieces whose joins fall on either side of a chunk's or a part's bound.
  for (std::int32_t at : {1, kChunk - 2, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk - 1}) {
    cases.push_back({8 * kChunk + 7, Fill::TypedPieces, at});
    cases.push_back({8 * kChunk + 7, Fill::TypedWide, at});
    cases.push_back({8 * kChunk + 7, Fill::PastedZero, at});
  }
  return cases;
}

const char* FillName(Fill f) {
  switch (f) {
    case Fill::NarrowSet:
      return "narrow";
    case Fill::WideSet:
      return "wide";
    case Fill::WideLast:
      return "wide_last";
    case Fill::TypedPieces:
      return "typed";
    case Fill::TypedWide:
      return "typed_wide";
    case Fill::PastedZero:
      return "zero";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PartsCase>& info) {
                           return std::to_string(info.param.units) + "_" +
                                  FillName(info.param.fill) + "_" + std::to_string(info.param.at);
                         });

// From Base64: what the decoded bytes are, how many, and what stands between the characters.
enum class Bytes { AsciiUtf16, Utf16, Ascii, Binary };
enum class Noise {
  None,      // the alphabet alone
  Sparse,    // a space, a line break, "=", "-" or "_" here and there, also inside groups
  LongRun,   // a run of 300 characters outside the alphabet in the middle
  ZeroUnit,  // as AsciiUtf16, with a zero unit in the middle: the text ends there
  Typed,     // a character typed into the box: the box holds pieces
  NonAscii,  // a character outside ASCII in the box: the code set's bytes for it are skipped
};

struct FromPartsCase {
  std::int32_t count;  // decoded bytes
  Bytes bytes;
  Noise noise;
};

std::string DecodedBytes(const FromPartsCase& c) {
  std::mt19937 random(static_cast<std::uint32_t>(c.count * 7 + static_cast<int>(c.bytes)));
  std::string out(static_cast<std::size_t>(c.count), '\0');
  const std::string letters = Letters(c.count / 2 + 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    switch (c.bytes) {
      case Bytes::AsciiUtf16:
        out[i] = i % 2 == 0 ? letters[i / 2] : '\0';
        break;
      case Bytes::Utf16:  // Cyrillic letters and ASCII
        out[i] = i % 2 == 0 ? letters[i / 2] : (i % 6 == 1 ? '\x04' : '\0');
        break;
      case Bytes::Ascii:
        out[i] = letters[i / 2];
        break;
      case Bytes::Binary:
        out[i] = static_cast<char>(random());
        break;
    }
  }
  if (c.noise == Noise::ZeroUnit) out[out.size() / 2 & ~std::size_t{1}] = '\0';
  return out;
}

std::string WithNoise(const std::string& base64, Noise noise) {
  if (noise == Noise::LongRun) {
    std::string s = base64;
    s.insert(s.size() / 2 + 1, std::string(300, ' '));
    return s;
  }
  if (noise != Noise::Sparse) return base64;
  static const char kNoise[] = " \r\n=-_\t";
  std::string s;
  for (std::size_t i = 0; i < base64.size(); ++i) {
    if (i % 7 == 3 || i % 13 == 0) s += kNoise[i % (sizeof kNoise - 1)];
    s += base64[i];
  }
  return s;
}

class FromPartsTest : public ::testing::TestWithParam<FromPartsCase> {
 public:
  static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
  void SetUp() override { SetPassPartsForTesting(1, 8); }
  void TearDown() override { SetPassPartsForTesting(0, 0); }

  CWinApp app;
  CVellumDlg dlg;
};

TEST_P(FromPartsTest, ShowsWhatTheWholeTextDecodesToInOneCall) {
  const FromPartsCase c = GetParam();
  const std::string bytes = DecodedBytes(c);
  const std::string base64 = WithNoise(
      ReferenceBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), c.noise);
  RunModal(dlg, [&] {
    dlg.SetDlgItemTextA(IDC_BASE64, base64.c_str());
    auto* box = static_cast<CEditBox*>(ItemWidget(dlg, IDC_BASE64));
    if (c.noise == Noise::Typed || c.noise == Noise::NonAscii) {
      box->setFocus(Qt::MouseFocusReason);
      const auto at = static_cast<std::int32_t>(base64.size() / 2);
      box->SetSel(at, at);
      if (c.noise == Noise::Typed) {
        Type("Q");
      } else {
        Commit(QString::fromUtf16(u"\u00E9"));
      }
    }
    // The single call of the engine on the box's narrow text.
    const std::string narrow = [&] {
      CStringA a;
      dlg.GetDlgItemTextA(IDC_BASE64, a);
      return std::string(a.GetString());
    }();
    const auto d = static_cast<std::int32_t>(narrow.size());
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(d) + 1, 0);
    const std::int32_t n = Base64DecodeText(narrow.data(), d, whole.data(), d).count;
    const DecodedKind kind = ClassifyDecoded(whole.data(), n);
    std::u16string expected;
    if (kind == DecodedKind::Binary) {
      expected = RenderBinaryDump(whole.data(), n);
    } else if (kind == DecodedKind::UnicodeText) {
      expected = BytesToText(whole.data(), n, TextForm::Unicode).wide;
    } else {
      // As the box shows the code set's text: through the same set-text call.
      const std::string ansi = BytesToText(whole.data(), n, TextForm::AnsiMbcs).narrow;
      dlg.SetDlgItemTextA(IDC_TEXT, ansi.c_str());
      expected = ItemText(dlg, IDC_TEXT);
    }
    expected.resize(std::min(expected.find(u'\0'), expected.size()));

    ClickItem(dlg, IDC_FROM_BASE64);
    const std::u16string shown = ItemText(dlg, IDC_TEXT);
    ASSERT_EQ(shown.size(), expected.size());
    const auto diff = std::mismatch(shown.begin(), shown.end(), expected.begin());
    EXPECT_EQ(diff.first - shown.begin(), static_cast<std::ptrdiff_t>(shown.size()));
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE) == BST_CHECKED, kind == DecodedKind::UnicodeText);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS) == BST_CHECKED, kind == DecodedKind::AnsiText);
    // The decoded text is the bytes it was made from.
    if (c.noise != Noise::Typed && c.noise != Noise::NonAscii) {
      EXPECT_EQ(std::string(whole.begin(), whole.begin() + n), bytes);
    }
  });
}

std::vector<FromPartsCase> FromCases() {
  std::vector<FromPartsCase> cases;
  for (std::int32_t count :
       {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 24, 25, 26, 47, 100, 1001, 4096, 24578, 98305}) {
    for (Bytes bytes : {Bytes::AsciiUtf16, Bytes::Utf16, Bytes::Ascii, Bytes::Binary}) {
      for (Noise noise : {Noise::None, Noise::Sparse}) cases.push_back({count, bytes, noise});
    }
  }
  for (std::int32_t count : {30, 301, 3000, 40001}) {
    for (Noise noise : {Noise::LongRun, Noise::ZeroUnit, Noise::Typed, Noise::NonAscii})
      cases.push_back({count, Bytes::AsciiUtf16, noise});
  }
  return cases;
}

std::string FromCaseName(const ::testing::TestParamInfo<FromPartsCase>& info) {
  static const char* const kBytes[] = {"ascii_utf16", "utf16", "ascii", "binary"};
  static const char* const kNoise[] = {"plain", "sparse", "long_run", "zero", "typed", "non_ascii"};
  return std::to_string(info.param.count) + "_" + kBytes[static_cast<int>(info.param.bytes)] + "_" +
         kNoise[static_cast<int>(info.param.noise)];
}

INSTANTIATE_TEST_SUITE_P(Sizes, FromPartsTest, ::testing::ValuesIn(FromCases()), FromCaseName);

}  // namespace
}  // namespace vellum::test
