// Start-up and shutdown of the application object, with the main dialog driven by keys.
#include "app/app.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTimer>
#include <vector>

#include "platform/ui/testhooks.h"
#include "res/resource.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

// Runs the application's InitInstance for real and drives the dialog it opens from inside the
// modal loop. InitInstance does not return while the dialog is up, so a test first arms a timer
// that looks for the visible window titled "Base 64 Conversion" and then makes the call; the
// timer's callback presses the keys that end the dialog, and the results are checked after the
// return. The OLE failure and the dispatch observer are process-wide hooks, so the tests that set
// them also clear them. The last tests check strings, templates and the desktop entry without
// InitInstance.
QWidget* VisibleConversionDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Base 64 Conversion") return w;
  return nullptr;
}

// Once the main dialog is up, runs `body` on it; `shown` records that it appeared. Setting the
// returned flag stops the watch.
std::shared_ptr<bool> WhenDialogShown(std::function<void(QWidget*)> body, bool& shown) {
  // The timer has no parent and frees itself on each way out: stop flag, dialog found, or too many
  // ticks. It uses deleteLater because the code runs inside the timer's own signal.
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  auto stop = std::make_shared<bool>(false);
  // `shown` is held by reference and must outlive the watch; the body, the tick count and the flag
  // are held by value.
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, body, &shown, stop] {
    if (*stop) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (QWidget* w = VisibleConversionDialog()) {
      shown = true;
      // Stopped before the body runs: the wait and the key presses process events, and another
      // tick would run the body a second time.
      timer->stop();
      timer->deleteLater();
      EXPECT_TRUE(QTest::qWaitForWindowActive(w));
      body(w);
      return;
    }
    // At 10 ms a tick, the watch gives up after about three seconds without a dialog.
    if (++*ticks > 300) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return stop;
}

TEST(App, RunsTheDialogUntilItEndsAndReturnsFalse) {
  ASSERT_EQ(AfxGetApp(), &theApp);
  struct Ending {
    const char* name;
    Qt::Key key;
  } endings[] = {{"Escape", Qt::Key_Escape}, {"Enter", Qt::Key_Return}};
  for (const Ending& e : endings) {
    bool shown = false;
    CWnd* mainDuringRun = nullptr;
    WhenDialogShown(
        [&](QWidget*) {
          // Read during the run, because the pointer is null again once InitInstance returns.
          mainDuringRun = AfxGetMainWnd();
          Key(e.key);
        },
        shown);
    EXPECT_EQ(theApp.InitInstance(), FALSE) << e.name;
    EXPECT_TRUE(shown) << e.name;
    EXPECT_NE(mainDuringRun, nullptr) << e.name;
    EXPECT_EQ(theApp.m_pMainWnd, nullptr) << e.name;
    EXPECT_EQ(VisibleConversionDialog(), nullptr) << e.name;
  }
  ASSERT_NE(theApp.m_pszRegistryKey, nullptr);
  EXPECT_EQ(std::u16string(theApp.m_pszRegistryKey), u"Local AppWizard-Generated Applications");
}

TEST(App, WhenOleFailsOnlyTheMessageBoxIsShown) {
  AfxTestSetOleInitFailure(true);
  bool dialogShown = false;
  // Armed although no dialog is expected: if one did open, Escape would end it and InitInstance
  // would return instead of blocking the test.
  auto watch = WhenDialogShown([](QWidget*) { Key(Qt::Key_Escape); }, dialogShown);
  auto seen = AnswerNextMessageBox();
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  // Cleared before the first ASSERT, which could leave the test early with the failure still
  // switched on.
  AfxTestSetOleInitFailure(false);
  ASSERT_TRUE(seen->seen);
  CString prompt;
  ASSERT_TRUE(prompt.LoadString(IDS_OLE_INIT_FAILED));
  EXPECT_EQ(seen->text, QString::fromUtf16(prompt.GetString(), prompt.GetLength()));
  EXPECT_EQ(seen->icon, QMessageBox::Warning);
  EXPECT_EQ(seen->caption, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  // Time for several 10 ms ticks, so that a dialog opened late would still be noticed before the
  // watch is stopped.
  QTest::qWait(50);
  EXPECT_FALSE(dialogShown);
  *watch = true;
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST(App, F1RaisesTheHelpCommandWhichTheApplicationTakes) {
  std::vector<WPARAM> commands;
  AfxTestSetDispatchObserver([&](CWnd*, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND) commands.push_back(wParam);
  });
  bool shown = false;
  bool stillOpen = false;
  WhenDialogShown(
      [&](QWidget* w) {
        Key(Qt::Key_F1);
        stillOpen = w->isVisible();
        Key(Qt::Key_Escape);
      },
      shown);
  theApp.InitInstance();
  // The observer refers to the local vector, so it is removed before the test ends.
  AfxTestSetDispatchObserver(nullptr);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(stillOpen);
  ASSERT_FALSE(commands.empty());
  // F1 is pressed before Escape, so the help command must be the first one recorded.
  EXPECT_EQ(commands.front(), MAKEWPARAM(ID_HELP, 0));
  EXPECT_TRUE(theApp.OnCmdMsg(ID_HELP, 0));
}

TEST(App, StringsAndTemplatesOfTheProgram) {
  CString about;
  ASSERT_TRUE(about.LoadString(IDS_ABOUT_MENU));
  EXPECT_EQ(about, u"&About Vellum...");
  const AfxDialogTemplate* t = AfxFindDialogTemplate(IDD_ABOUT_DIALOG);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->caption), u"About Vellum");
  EXPECT_EQ(t->cx, 235);
  EXPECT_EQ(t->cy, 55);
  ASSERT_EQ(t->items.size(), 4u);
  EXPECT_EQ(std::u16string(t->items[1].text), u"Vellum Version " VELLUM_VERSION);
  EXPECT_NE(t->items[1].style & SS_NOPREFIX, 0u);
  EXPECT_EQ(t->items[3].id, IDOK);
  // The button kind shares the style word with other flags, so it is masked out before the
  // comparison.
  EXPECT_EQ(t->items[3].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_NE(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP_ICON)), nullptr);
}

// Each of the program's templates passes the layer's check of its styles and makes its dialog,
// every control of it.
TEST(App, EachTemplateOfTheProgramMakesItsDialog) {
  for (const UINT id : {IDD_ABOUT_DIALOG, IDD_CONVERSION_DIALOG}) {
    CDialog dlg(id);
    std::size_t controls = 0;
    const INT_PTR result = RunModal(dlg, [&] {
      // Counted while the dialog runs, since its controls exist only then.
      controls = AfxLayer::DlgState(&dlg).controls.size();
      Key(Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL) << id;
    EXPECT_EQ(controls, AfxFindDialogTemplate(id)->items.size()) << id;
  }
}

// The program names the desktop entry the package installs.
TEST(App, NamesItsDesktopEntry) {
  ASSERT_NE(theApp.m_pszDesktopFileName, nullptr);
  const QString name = QString::fromUtf16(theApp.m_pszDesktopFileName);
  ASSERT_FALSE(name.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VELLUM_SOURCE_DIR "/res/") + name + ".desktop"))
      << name.toStdString();
}

}  // namespace

}  // namespace vellum::test
