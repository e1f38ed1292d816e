// Failures that leave a handler are reported at the dispatch, and the dialog goes on working.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/sys/exception.h"
#include "platform/sys/message.h"
#include "platform/ui/editbox.h"
#include "tests/platform/ui_testdlg.h"

namespace {

class CThrowingDlg : public CDialog {
 public:
  CThrowingDlg() : CDialog(IDD_LAYER_TEST) {}
  int counted = 0;
  bool failPaint = false;
  int painted = 0;
  std::vector<int> cursors;  // the override cursor's shape in each handler, -1 for none

  static int CursorShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c != nullptr ? c->shape() : -1;
  }

 protected:
  void OnMemory() {
    cursors.push_back(CursorShape());
    AfxThrowMemoryException();
  }
  void OnBadAlloc() { throw std::bad_alloc(); }
  void OnOleFail() {
    cursors.push_back(CursorShape());
    AfxThrowOleException(E_FAIL);
  }
  void OnOleUnknown() { AfxThrowOleException(static_cast<SCODE>(0x80041234u)); }
  void OnOleInvalidArg() { AfxThrowOleException(E_INVALIDARG); }
  void OnCount() {
    cursors.push_back(CursorShape());
    ++counted;
  }
  void OnPaint() {
    ++painted;
    if (failPaint) AfxThrowMemoryException();
    CDialog::OnPaint();
  }
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(CThrowingDlg, CDialog)
  ON_BN_CLICKED(100, &CThrowingDlg::OnMemory)
  ON_BN_CLICKED(101, &CThrowingDlg::OnBadAlloc)
  ON_BN_CLICKED(102, &CThrowingDlg::OnOleFail)
  ON_BN_CLICKED(103, &CThrowingDlg::OnOleUnknown)
  ON_BN_CLICKED(104, &CThrowingDlg::OnOleInvalidArg)
  ON_BN_CLICKED(105, &CThrowingDlg::OnCount)
  ON_WM_PAINT()
END_MESSAGE_MAP()
// clang-format on

QString SystemText(HRESULT hr) {
  auto text = LookupSystemMessage(static_cast<DWORD>(hr));
  return text ? QString::fromUtf16(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

struct ReportCase {
  int button;
  QString text;
  QMessageBox::Icon icon;
  Qt::WindowModality modality;
};

TEST(Dispatch, ReportsEachFailureAndTheDialogGoesOn) {
  CWinApp app;
  const ReportCase cases[] = {
      {100, "Out of memory.", QMessageBox::Warning, Qt::ApplicationModal},
      {101, "Out of memory.", QMessageBox::Warning, Qt::ApplicationModal},
      {102, SystemText(E_FAIL), QMessageBox::Critical, Qt::ApplicationModal},
      {103, "Internal application error.", QMessageBox::Critical, Qt::ApplicationModal},
      {104, SystemText(E_INVALIDARG), QMessageBox::Critical, Qt::ApplicationModal},
  };
  ASSERT_FALSE(cases[2].text.isEmpty());
  CThrowingDlg dlg;
  const INT_PTR r = RunModal(dlg, [&] {
    for (const ReportCase& c : cases) {
      auto seen = AnswerNextMessageBox();
      QWidget* b = AfxGetWidget(dlg.GetDlgItem(c.button));
      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
      ASSERT_TRUE(seen->seen) << c.button;
      EXPECT_EQ(seen->text, c.text) << c.button;
      EXPECT_EQ(seen->icon, c.icon) << c.button;
      EXPECT_EQ(seen->modality, c.modality) << c.button;
      EXPECT_EQ(seen->caption,
                QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
      const int before = dlg.counted;
      QWidget* counter = AfxGetWidget(dlg.GetDlgItem(105));
      QTest::mouseClick(counter, Qt::LeftButton, Qt::NoModifier, counter->rect().center());
      EXPECT_EQ(dlg.counted, before + 1);
    }
    EXPECT_TRUE(QTest::qWaitForWindowActive(AfxGetWidget(&dlg)));
    Key(Qt::Key_Escape);
  });
  EXPECT_EQ(r, IDCANCEL);
}

// A command while the boxes hold a long text shows the wait cursor as long as it runs; the cursor
// is back before a failure is reported, and after the command however it ended.
TEST(Dispatch, ACommandOnALongTextShowsTheWaitCursor) {
  CWinApp app;
  const struct {
    std::int64_t units;
    int button;
    bool wait;
    bool fails;
  } cases[] = {{3, 105, false, false},
               {kAfxLongWorkUnits - 1, 105, false, false},
               {kAfxLongWorkUnits, 105, true, false},
               {kAfxLongWorkUnits, 100, true, true},
               {kAfxLongWorkUnits, 102, true, true},
               {3, 100, false, true}};
  CThrowingDlg dlg;
  RunModal(dlg, [&] {
    for (const auto& c : cases) {
      dlg.SetDlgItemTextW(IDC_LAYER_EDIT, std::u16string(static_cast<std::size_t>(c.units), u'a'));
      dlg.cursors.clear();
      int atReport = -2;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (box == nullptr || !box->isVisible()) continue;
          poll.stop();
          atReport = CThrowingDlg::CursorShape();
          box->buttons().front()->click();
          return;
        }
      });
      poll.start(10);
      QWidget* b = AfxGetWidget(dlg.GetDlgItem(c.button));
      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
      if (c.fails) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return atReport != -2; }, 5000));
      }
      poll.stop();
      ASSERT_EQ(dlg.cursors.size(), 1u) << c.units << " " << c.button;
      EXPECT_EQ(dlg.cursors[0], c.wait ? Qt::WaitCursor : -1) << c.units << " " << c.button;
      if (c.fails) {
        EXPECT_EQ(atReport, -1) << c.units << " " << c.button;
      }
      EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.units << " " << c.button;
    }
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  });
}

TEST(Dispatch, AFailureWhilePaintingShowsNothing) {
  CWinApp app;
  CThrowingDlg dlg;
  RunModal(dlg, [&] {
    dlg.failPaint = true;
    const int before = dlg.painted;
    AfxGetWidget(&dlg)->repaint();
    EXPECT_GT(dlg.painted, before);
    QTest::qWait(50);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      EXPECT_TRUE(box == nullptr || !box->isVisible());
    }
    dlg.failPaint = false;
    EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
  });
}

}  // namespace

namespace {

// OnInitDialog's answer decides the first focus; ending the dialog there shows nothing.
class CInitDlg : public CDialog {
 public:
  enum class Init { FocusFirst, FocusOwn, End, Throw };
  explicit CInitDlg(Init init) : CDialog(IDD_LAYER_TEST), m_init(init) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    switch (m_init) {
      case Init::FocusFirst:
        return TRUE;
      case Init::FocusOwn:
        AfxGetWidget(GetDlgItem(103))->setFocus();
        return FALSE;
      case Init::End:
        EndDialog(IDOK);
        return TRUE;
      case Init::Throw:
        AfxThrowOleException(E_INVALIDARG);
    }
    return TRUE;
  }

 private:
  Init m_init;
};

TEST(DialogStart, TrueFocusesTheFirstTabStopFalseKeepsTheDialogsChoice) {
  CWinApp app;
  const struct {
    CInitDlg::Init init;
    int focused;
  } cases[] = {{CInitDlg::Init::FocusFirst, IDC_LAYER_EDIT}, {CInitDlg::Init::FocusOwn, 103}};
  for (const auto& c : cases) {
    CInitDlg dlg(c.init);
    RunModal(dlg, [&] {
      EXPECT_TRUE(AfxGetWidget(dlg.GetDlgItem(c.focused))->hasFocus()) << c.focused;
      Key(Qt::Key_Escape);
    });
  }
}

TEST(DialogStart, EndingInOnInitDialogShowsNothing) {
  CWinApp app;
  CInitDlg dlg(CInitDlg::Init::End);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Layer Test") shown = true;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  QTest::qWait(20);
  EXPECT_FALSE(shown);
  EXPECT_EQ(AfxGetWidget(&dlg), nullptr);
}

TEST(DialogStart, AFailureInOnInitDialogIsReportedAndTheDialogRuns) {
  CWinApp app;
  CInitDlg dlg(CInitDlg::Init::Throw);
  auto seen = AnswerNextMessageBox();
  // The report comes before the dialog is shown; once it is up, Escape ends it.
  QTimer poll;
  bool shownAfterReport = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = AfxGetWidget(&dlg);
    if (w == nullptr || !w->isVisible() || !w->isActiveWindow()) return;
    poll.stop();
    shownAfterReport = seen->seen;
    Key(Qt::Key_Escape);
  });
  poll.start(10);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(seen->seen);
  EXPECT_EQ(seen->icon, QMessageBox::Critical);
  EXPECT_TRUE(shownAfterReport);
}

}  // namespace
