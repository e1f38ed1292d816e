// To Base64 of a big text runs in parts on several threads, each reading the Text box where it is
// stored and writing its own characters. Here the parts are forced onto small texts, and each
// result, through real clicks, must be the characters of the whole text encoded in one call.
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
#include "platform/sys/parallel.h"
#include "platform/ui/editbox.h"
#include "res/resource.h"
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
  void SetUp() override { SetParallelPartsForTesting(1, 8); }
  void TearDown() override { SetParallelPartsForTesting(0, 0); }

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

}  // namespace
}  // namespace vellum::test
