// A window kept open: after big texts, pasted or set, converted both ways and then replaced by
// three characters and converted again, the process's resident memory comes back to within 16 MiB
// of what it was before the big text. Measured with the kernel's own count (VmRSS).
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "dialog/vellumdlg.h"
#include "res/resource.h"
#include "tests/support/encodings.h"
#include "tests/support/prose.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

constexpr long kBoundKiB = 16 * 1024;
constexpr std::size_t kUnits = 25u << 20;  // 50 MiB of UTF-16 in a box

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kib;
      break;
    }
  }
  return kib;
}

// Prose in lines ended by CR LF, with a few letters outside ASCII.
std::u16string Prose(std::size_t units) {
  return test::Prose(
      units, u"The quick brown fox jumps over the lazy dog; caf\u00E9, na\u00EFve, \u00FCber.\r\n",
      u'.');
}

class MemoryTest : public ::testing::Test {
 public:
  QWidget* W(int id) { return ItemWidget(dlg, id); }
  std::u16string Text(int id) { return ItemText(dlg, id); }
  void Click(int id) { ClickItem(dlg, id); }
  // Pastes over the whole box as a user does, then empties the clipboard: what the clipboard
  // keeps is the clipboard's, not the boxes'.
  void Paste(int id, const std::u16string& text) {
    QApplication::clipboard()->setText(
        QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
    W(id)->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(W(id), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(W(id), Qt::Key_V, Qt::ControlModifier);
    QApplication::clipboard()->clear();
  }
  // Selects all of a box and types over it.
  void TypeOver(int id, const char* text) {
    W(id)->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(W(id), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(W(id), QString::fromUtf8(text));
  }
  void BothWays() {
    Click(IDC_TO_BASE64);
    Click(IDC_FROM_BASE64);
  }

  CWinApp app;
  CVellumDlg dlg;
};

TEST_F(MemoryTest, BigTextsGiveTheirMemoryBackOnceReplaced) {
  const std::u16string prose = Prose(kUnits);
  std::u16string base64;
  {
    const std::string b = QByteArray::fromStdString(Utf16LeBytes(prose.substr(0, kUnits * 3 / 4)))
                              .toBase64()
                              .toStdString();
    base64.assign(b.begin(), b.end());
  }
  struct Path {
    const char* name;
    std::function<void()> big;    // puts the big text in and converts both ways
    std::function<void()> small;  // replaces it with three characters and converts again
  };
  const Path paths[] = {
      {"Text box pasted",
       [&] {
         Paste(IDC_TEXT, prose);
         ASSERT_EQ(Text(IDC_TEXT).size(), kUnits);
         Click(IDC_UNICODE);
         BothWays();
         ASSERT_EQ(Text(IDC_TEXT), prose);
       },
       [&] {
         TypeOver(IDC_TEXT, "abc");
         BothWays();
         EXPECT_EQ(Text(IDC_TEXT), u"abc");
       }},
      {"Text box set",
       [&] {
         dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(prose));
         Click(IDC_ANSI_MBCS);
         BothWays();
         Click(IDC_UNICODE);
         BothWays();
       },
       [&] {
         dlg.SetDlgItemTextW(IDC_TEXT, u"xyz");
         BothWays();
         EXPECT_EQ(Text(IDC_TEXT), u"xyz");
       }},
      {"Base64 box pasted",
       [&] {
         Paste(IDC_BASE64, base64);
         ASSERT_EQ(Text(IDC_BASE64).size(), base64.size());
         Click(IDC_FROM_BASE64);
         Click(IDC_TO_BASE64);
         ASSERT_EQ(Text(IDC_BASE64), base64);
       },
       [&] {
         TypeOver(IDC_BASE64, "YQB");
         Click(IDC_FROM_BASE64);
         Click(IDC_TO_BASE64);
         EXPECT_EQ(Text(IDC_TEXT), u"a");
         EXPECT_EQ(Text(IDC_BASE64), u"YQA=");
       }},
  };
  RunModal(dlg, [&] {
    // Whatever the first conversions set up for good (fonts, layouts) belongs to the baseline.
    dlg.SetDlgItemTextW(IDC_TEXT, u"abc");
    BothWays();
    for (const Path& p : paths) {
      SCOPED_TRACE(p.name);
      const long before = ResidentKiB();
      p.big();
      const long withBig = ResidentKiB();
      p.small();
      const long after = ResidentKiB();
      std::printf("%-18s resident KiB: before %ld, with the big text %ld, after %ld\n", p.name,
                  before, withBig, after);
      EXPECT_GT(withBig - before, static_cast<long>(kUnits * 2 / 1024));
      EXPECT_LE(after - before, kBoundKiB);
    }
  });
}

}  // namespace

}  // namespace vellum::test
