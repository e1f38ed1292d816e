// Failures that leave a handler are reported at the dispatch, and the dialog goes on working; a
// dialog's start, and the templates the layer refuses to make.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QTimer>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sys/exception.h"
#include "platform/sys/message.h"
#include "platform/ui/editbox/editbox.h"
#include "ui_testdlg.h"

namespace vellum::test {

namespace {

// Buttons 100 to 104 each throw from their click handler, and button 105 only counts. A test can
// click a failing button and then 105 to prove that clicks still reach their handlers. The shared
// cursors list shows what the user saw while a handler ran.
class CThrowingDlg : public CDialog {
 public:
  CThrowingDlg() : CDialog(IDD_LAYER_TEST) {}
  int counted = 0;
  // Switched on by a test only after the dialog is up, and off again before it closes, so that
  // only the paints in between fail.
  bool failPaint = false;
  int painted = 0;
  std::vector<int> cursors;  // the override cursor's shape in each handler, -1 for none

  // Static, so that a test can also call it outside a handler, while a message box is up. No Qt
  // cursor shape is negative, so -1 cannot be mistaken for one.
  static int CursorShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c != nullptr ? c->shape() : -1;
  }

 protected:
  void OnMemory() {
    // Recorded before the throw, because nothing after the throw runs.
    cursors.push_back(CursorShape());
    AfxThrowMemoryException();
  }
  // A standard library exception instead of one of the layer's own; the report is expected to read
  // the same as for button 100.
  void OnBadAlloc() { throw std::bad_alloc(); }
  void OnOleFail() {
    cursors.push_back(CursorShape());
    AfxThrowOleException(E_FAIL);
  }
  // The cast is needed because the value does not fit a signed 32-bit literal. The expected report
  // is the general text, not a system message.
  void OnOleUnknown() { AfxThrowOleException(static_cast<SCODE>(0x80041234u)); }
  void OnOleInvalidArg() { AfxThrowOleException(E_INVALIDARG); }
  void OnCount() {
    cursors.push_back(CursorShape());
    ++counted;
  }
  void OnPaint() {
    // Counted before the throw, so a test can tell a paint that failed from one that did not run.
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
  // Without a system message the result is an empty string, which is why the test checks the text
  // it relies on before using it.
  auto text = LookupSystemMessage(static_cast<DWORD>(hr));
  return text ? QString::fromUtf16(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

struct ReportCase {
  int button;
  QString text;
  QMessageBox::Icon icon;
  Qt::WindowModality modality;
};

// Each row clicks a throwing button, compares the box that reports it, then clicks 105 to show
// that the same dialog still dispatches. One dialog serves all rows, so each failure is also
// followed by further ones.
TEST(Dispatch, ReportsEachFailureAndTheDialogGoesOn) {
  CWinApp app;
  const ReportCase cases[] = {
      {100, "Out of memory.", QMessageBox::Warning, Qt::ApplicationModal},
      {101, "Out of memory.", QMessageBox::Warning, Qt::ApplicationModal},
      {102, SystemText(E_FAIL), QMessageBox::Critical, Qt::ApplicationModal},
      {103, "Internal application error.", QMessageBox::Critical, Qt::ApplicationModal},
      {104, SystemText(E_INVALIDARG), QMessageBox::Critical, Qt::ApplicationModal},
  };
  // An empty text here would make the row for button 102 compare against nothing useful.
  ASSERT_FALSE(cases[2].text.isEmpty());
  CThrowingDlg dlg;
  const INT_PTR r = RunModal(dlg, [&] {
    for (const ReportCase& c : cases) {
      // Must be set up before the click: the box opens during the click, and the click returns
      // only once something has answered it.
      auto seen = AnswerNextMessageBox();
      QWidget* b = AfxGetWidget(dlg.GetDlgItem(c.button));
      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
      ASSERT_TRUE(seen->seen) << c.button;
      EXPECT_EQ(seen->text, c.text) << c.button;
      EXPECT_EQ(seen->icon, c.icon) << c.button;
      EXPECT_EQ(seen->modality, c.modality) << c.button;
      // The caption is the program's file name without its directory, with anything after a dot
      // kept.
      EXPECT_EQ(seen->caption, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
      const int before = dlg.counted;
      QWidget* counter = AfxGetWidget(dlg.GetDlgItem(105));
      QTest::mouseClick(counter, Qt::LeftButton, Qt::NoModifier, counter->rect().center());
      EXPECT_EQ(dlg.counted, before + 1);
    }
    // The boxes took the activation from the dialog, so wait until it is active again before
    // sending it the Escape key.
    EXPECT_TRUE(QTest::qWaitForWindowActive(AfxGetWidget(&dlg)));
    Key(Qt::Key_Escape);
  });
  // Escape ended the dialog, so none of the five failures did.
  EXPECT_EQ(r, IDCANCEL);
}

// A command while the boxes hold a long text shows the wait cursor as long as it runs; the cursor
// is back before a failure is reported, and after the command however it ended.
TEST(Dispatch, ACommandOnALongTextShowsTheWaitCursor) {
  CWinApp app;
  // The limit is inclusive: a text of kAfxLongWorkUnits - 1 units shows no wait cursor, one of
  // kAfxLongWorkUnits does. The last row fails on a short text, so reporting alone must not bring
  // up the cursor either.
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
      // One dialog serves all rows, so the list is emptied to leave exactly the entry of this
      // row's click.
      dlg.cursors.clear();
      // -2 means no box has been seen, -1 that a box was up with no override cursor; anything else
      // is a cursor's shape.
      int atReport = -2;
      QTimer poll;
      // Runs from whichever event loop is active, including the box's own, so it can look at the
      // cursor while the report is on screen.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (box == nullptr || !box->isVisible()) continue;
          // Stop first, so that the timer cannot fire again for the same box; then read the cursor
          // before the click closes the box.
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
        // If the box was already answered during the click this returns at once; otherwise it
        // waits up to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return atReport != -2; }, 5000));
      }
      // In a row that does not fail no box appears, and nothing else has stopped the timer.
      poll.stop();
      // Exactly one handler ran, once. This has to hold before the first entry is read.
      ASSERT_EQ(dlg.cursors.size(), 1u) << c.units << " " << c.button;
      EXPECT_EQ(dlg.cursors[0], c.wait ? Qt::WaitCursor : -1) << c.units << " " << c.button;
      if (c.fails) {
        EXPECT_EQ(atReport, -1) << c.units << " " << c.button;
      }
      // A cursor left behind would also spoil the next row, since override cursors belong to the
      // whole application.
      EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.units << " " << c.button;
    }
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  });
}

TEST(Dispatch, AFailureWhilePaintingShowsNothing) {
  CWinApp app;
  CThrowingDlg dlg;
  RunModal(dlg, [&] {
    // Set inside the body, so the dialog has started normally before its painting fails.
    dlg.failPaint = true;
    const int before = dlg.painted;
    // repaint() paints at once instead of queueing, so the failing OnPaint has run when it
    // returns.
    AfxGetWidget(&dlg)->repaint();
    EXPECT_GT(dlg.painted, before);
    // Leaves time for a box that was queued instead of opened directly, so that the search below
    // would find it.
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
  // Selects how OnInitDialog ends: by asking for the default focus, by setting its own, by ending
  // the dialog, or by an exception that gives no answer at all.
  enum class Init { FocusFirst, FocusOwn, End, Throw };
  explicit CInitDlg(Init init) : CDialog(IDD_LAYER_TEST), m_init(init) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    switch (m_init) {
      case Init::FocusFirst:
        return TRUE;
      case Init::FocusOwn:
        // The focus set here lasts only because FALSE follows; TRUE would hand it to the first tab
        // stop.
        AfxGetWidget(GetDlgItem(103))->setFocus();
        return FALSE;
      case Init::End:
        EndDialog(IDOK);
        return TRUE;
      case Init::Throw:
        AfxThrowOleException(E_INVALIDARG);
    }
    // None of the four values gets here, since each case returns or throws.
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
  // Queued before DoModal, so it runs in the dialog's loop if there is one, and otherwise in the
  // wait after it.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Layer Test") shown = true;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // DoModal may return without having run an event loop, so this gives the queued check its turn
  // before its result is read.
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
    // While the report is up the dialog is not yet visible, so the timer keeps polling until the
    // dialog is shown and active.
    if (w == nullptr || !w->isVisible() || !w->isActiveWindow()) return;
    poll.stop();
    // Copies whether the box had been answered by now, which proves the order: first the report,
    // then the dialog.
    shownAfterReport = seen->seen;
    Key(Qt::Key_Escape);
  });
  poll.start(10);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(seen->seen);
  EXPECT_EQ(seen->icon, QMessageBox::Critical);
  EXPECT_TRUE(shownAfterReport);
}

// The layer test's dialog under another id with a style and controls of its own, registered
// while it lives.
class ScopedTemplate {
 public:
  // The expected warning text spells this number out, so the two must change together.
  static constexpr UINT kId = 901;
  static constexpr DWORD kDialogStyle =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

  // Copies the first test dialog, so whatever is not set here stays as it is there. The items come
  // as a view: the caller's array must outlive this object.
  ScopedTemplate(DWORD style, std::span<const AfxDialogItem> items) : m_dialog(kDialogs[0]) {
    m_dialog.id = kId;
    m_dialog.style = style;
    m_dialog.items = items;
    AfxRegisterResourceModule(&m_module);
  }
  ~ScopedTemplate() { AfxUnregisterResourceModule(&m_module); }

 private:
  AfxDialogTemplate m_dialog;
  // Refers to m_dialog by address as an array of one, so the registration must end before the
  // object does; the destructor sees to that.
  AfxResourceModule m_module{{&m_dialog, 1}, {}, {}};
};

// The warnings the layer writes while it lives.
class WarningRecorder {
 public:
  WarningRecorder() {
    // The list is shared by all recorders, so what an earlier one gathered is dropped first.
    Messages().clear();
    m_previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (type == QtWarningMsg) Messages().push_back(text.toStdString());
        });
  }
  ~WarningRecorder() { qInstallMessageHandler(m_previous); }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }

 private:
  QtMessageHandler m_previous;
};

// A style bit the layer does not implement makes no dialog, as when Windows cannot create one:
// DoModal returns -1, no window shows, and one warning names the template, the control and the
// bits. What the layer honours, asked for or by its nature, makes the dialog.
TEST(Template, AStyleTheLayerDoesNotImplementMakesNoDialog) {
  CWinApp app;
  using enum AfxControlClass;
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kBox = kChild | ES_MULTILINE | WS_TABSTOP;
  // Each row makes a dialog with a single control and changes the dialog's bits or the control's.
  // The last three rows hold styles that must be accepted.
  const struct {
    const char* name;
    DWORD dialogBits;  // beside ScopedTemplate::kDialogStyle
    AfxControlClass wndClass;
    DWORD style;
    DWORD refused;  // the bits the warning names; 0 when the dialog is made
  } cases[] = {
      {"resizable_dialog", WS_THICKFRAME, Edit, kBox, WS_THICKFRAME},
      {"maximize_box", WS_MAXIMIZEBOX, Edit, kBox, WS_MAXIMIZEBOX},
      {"child_dialog", WS_CHILD, Edit, kBox, WS_CHILD},
      {"edit_horizontal_scroll_bar", 0, Edit, kBox | WS_HSCROLL, WS_HSCROLL},
      {"edit_without_wrapping", 0, Edit, kBox | ES_AUTOHSCROLL, ES_AUTOHSCROLL},
      {"edit_read_only", 0, Edit, kBox | ES_READONLY, ES_READONLY},
      {"edit_enter_as_new_line", 0, Edit, kBox | ES_WANTRETURN, ES_WANTRETURN},
      {"manual_check_box", 0, Button, kChild | BS_CHECKBOX, BS_CHECKBOX},
      {"manual_radio_button", 0, Button, kChild | BS_RADIOBUTTON, BS_RADIOBUTTON},
      {"three_state_check_box", 0, Button, kChild | 0x0005, 0x0005},
      {"multiline_push_button", 0, Button, kChild | BS_MULTILINE, BS_MULTILINE},
      {"static_tab_stop", 0, Static, kChild | SS_LEFT | WS_TABSTOP, WS_TABSTOP},
      {"edit_scrolled_and_framed_by_nature", WS_VISIBLE | WS_MINIMIZEBOX | DS_FIXEDSYS, Edit,
       kBox | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_GROUP, 0},
      {"multiline_check_box", 0, Button,
       kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP | WS_DISABLED, 0},
      {"centred_text", 0, Static, kChild | SS_CENTER | SS_NOPREFIX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AfxDialogItem items[] = {{c.wndClass, 300, u"&Text", 5, 5, 60, 20, c.style}};
    // Declared after the items and before the dialog, so the template stays registered, and its
    // items alive, for the dialog's whole life.
    const ScopedTemplate tmpl(ScopedTemplate::kDialogStyle | c.dialogBits, items);
    const WarningRecorder warnings;
    CDialog dlg(ScopedTemplate::kId);
    // Not RunModal: a dialog that is never made runs no loop, and its queued body would run in a
    // later case's. This timer goes with the case.
    bool shown = false;
    QTimer body;
    body.setSingleShot(true);
    QObject::connect(&body, &QTimer::timeout, [&] {
      QWidget* w = AfxGetWidget(&dlg);
      shown = w != nullptr && w->isVisible() && QTest::qWaitForWindowActive(w);
      Key(Qt::Key_Escape);
      // If Escape did not end the dialog, this does. -2 matches neither expected result, so the
      // case fails instead of hanging.
      if (AfxGetWidget(&dlg) != nullptr) dlg.EndDialog(-2);
    });
    body.start(0);
    const INT_PTR result = dlg.DoModal();
    const std::vector<std::string>& seen = WarningRecorder::Messages();
    if (c.refused == 0) {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_TRUE(shown);
      EXPECT_TRUE(seen.empty());
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(shown);
    // For the child_dialog row this gives "dialog template 901, the dialog: style bits
    // 0x40000000"; a row whose refused bit is the control's names control 300 instead.
    const std::string expected =
        QString::asprintf("dialog template 901, %s: style bits 0x%08X",
                          (c.dialogBits & c.refused) != 0 ? "the dialog" : "control 300",
                          static_cast<unsigned>(c.refused))
            .toStdString();
    EXPECT_EQ(seen.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // lets the warning go on after the bits.
    EXPECT_TRUE(!seen.empty() && seen[0].rfind(expected, 0) == 0)
        << (seen.empty() ? std::string("no warning") : seen[0]);
  }
}

// The rows of a check box's text that hold ink, from the first to the last.
int InkedRows(QWidget* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  // Starts two pixels right of the indicator, so that its frame does not count as ink.
  const int left =
      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).right() + 2;
  const QImage image = box->grab().toImage();
  int first = -1, last = -1;
  // One pixel darker than mid grey marks a row as inked, and the search moves on to the next row.
  for (int y = 0; y < image.height(); ++y)
    for (int x = left; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  // Both ends count: first 4 and last 15 give 12. Gaps between lines are included, so two lines of
  // text come out taller than one.
  return first < 0 ? 0 : last - first + 1;
}

// A check box of BS_MULTILINE wraps a text too long for one line; one without it does not.
TEST(Template, AMultilineCheckBoxWrapsATextTooLongForOneLine) {
  CWinApp app;
  constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX;
  // Text and size are the same for both boxes, so only BS_MULTILINE can explain a difference.
  const AfxDialogItem items[] = {
      {AfxControlClass::Button, 300, u"A text far too long for one line", 5, 5, 50, 24,
       kCheckBox | BS_MULTILINE},
      {AfxControlClass::Button, 301, u"A text far too long for one line", 5, 30, 50, 24, kCheckBox},
  };
  const ScopedTemplate tmpl(ScopedTemplate::kDialogStyle, items);
  CDialog dlg(ScopedTemplate::kId);
  int lineHeight = 0, wrapped = 0, single = 0;
  RunModal(dlg, [&] {
    lineHeight = AfxGetWidget(&dlg)->fontMetrics().height();
    wrapped = InkedRows(AfxGetWidget(dlg.GetDlgItem(300)));
    single = InkedRows(AfxGetWidget(dlg.GetDlgItem(301)));
    Key(Qt::Key_Escape);
  });
  EXPECT_GT(wrapped, lineHeight);
  // Without this, a box that drew no text would pass the next check with 0 rows.
  EXPECT_GT(single, 0);
  EXPECT_LE(single, lineHeight);
}

}  // namespace

}  // namespace vellum::test
