// The window menu: the system's items and the appended ones, opened by Alt+Space and by a
// right-click on the background, each choice a WM_SYSCOMMAND through the dialog's map.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QWindow>
#include <vector>

#include "ui_testdlg.h"

namespace vellum::test {

namespace {

// Drives a modal test dialog with synthetic keys and context-menu events and checks what its
// window menu shows and sends. A test body run by RunModal works inside the dialog's own loop: it
// arms WhenPopupMenu first, then opens the menu, and the armed callback picks an item or closes
// it. The dialog records every identifier its handler receives in `commands`, counts its own
// appended item and leaves the rest to the base class, so checks made after the loop can read the
// choices in order.
class CMenuDlg : public CDialog {
 public:
  CMenuDlg() : CDialog(IDD_LAYER_TEST) {}
  std::vector<UINT> commands;
  int abouts = 0;
  bool runNested = false;
  INT_PTR nestedResult = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Appended here, not in the constructor, because GetSystemMenu gives null until the dialog has
    // a window.
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenuW(MF_SEPARATOR);
      menu->AppendMenuW(MF_STRING, 0x0010, u"&About Layer Test...");
    }
    return TRUE;
  }
  void OnSysCommand(UINT nID, LPARAM lParam) {
    commands.push_back(nID);
    // The low four bits are ignored, so 0x0013 would also count as 0x0010; the appended identifier
    // therefore keeps those bits clear.
    if ((nID & 0xFFF0) == 0x0010) {
      ++abouts;
      if (runNested) {
        CDialog nested(IDD_LAYER_TEST);
        // Blocks inside the command handler: the menu choice does not return until the nested
        // dialog has ended.
        nestedResult = nested.DoModal();
      }
    } else {
      CDialog::OnSysCommand(nID, lParam);
    }
  }
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(CMenuDlg, CDialog)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()
// clang-format on

QStringList Texts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
  return texts;
}

void RightClick(QWidget* w, QPoint pos) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
  QApplication::sendEvent(w, &e);
}

TEST(WindowMenu, AltSpaceOpensTheSystemItemsAndTheAppendedOnes) {
  CWinApp app;
  CMenuDlg dlg;
  QStringList texts;
  // Both flags start as true, so the checks for false fail if the callback never runs.
  bool restoreEnabled = true;
  bool moveEnabled = true;
  RunModal(dlg, [&] {
    auto seen = WhenPopupMenu([&](QMenu* menu) {
      texts = Texts(menu);
      restoreEnabled = menu->actions().front()->isEnabled();
      moveEnabled = menu->actions().at(1)->isEnabled();
      QTest::keyClick(menu, Qt::Key_A);
    });
    Key(Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(seen->seen);
    EXPECT_EQ(dlg.abouts, 1);
    EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
  });
  EXPECT_EQ(texts, QStringList({"&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4", "-",
                                "&About Layer Test..."}));
  EXPECT_FALSE(restoreEnabled);
  // Without an X11 window manager that moves windows by the keyboard, Move is greyed.
  EXPECT_FALSE(moveEnabled);
  // Alt+Space itself arrives first as SC_KEYMENU, then the chosen item. The assertion guards the
  // indexing below.
  ASSERT_EQ(dlg.commands.size(), 2u);
  EXPECT_EQ(dlg.commands[0], SC_KEYMENU);
  EXPECT_EQ(dlg.commands[1], 0x0010u);
}

// Opened by a key, the menu starts on its first enabled item (Restore is greyed), which a screen
// reader then speaks; opened by the mouse, it starts on none, as it always did.
TEST(WindowMenu, OpenedByAKeyItStartsOnItsFirstItem) {
  CWinApp app;
  CMenuDlg dlg;
  QString byKey = "none", byMouse = "none";
  RunModal(dlg, [&] {
    auto key = WhenPopupMenu([&](QMenu* menu) {
      if (QTest::qWaitFor([menu] { return menu->activeAction() != nullptr; }, 2000))
        byKey = menu->activeAction()->text();
      menu->close();
    });
    Key(Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(key->seen);
    auto mouse = WhenPopupMenu([&](QMenu* menu) {
      // Gives an item that is wrongly made active time to show up before the menu is read.
      QTest::qWait(100);
      if (menu->activeAction() != nullptr) byMouse = menu->activeAction()->text();
      menu->close();
    });
    RightClick(AfxGetWidget(&dlg), QPoint(2, AfxGetWidget(&dlg)->height() - 2));
    EXPECT_TRUE(mouse->seen);
  });
  EXPECT_EQ(byKey, "Mi&nimize");
  EXPECT_EQ(byMouse, "none");
}

TEST(WindowMenu, RightClickOnTheBackgroundAndCloseEndsTheDialog) {
  CWinApp app;
  CMenuDlg dlg;
  const INT_PTR r = RunModal(dlg, [&] {
    auto seen = WhenPopupMenu([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_C); });
    RightClick(AfxGetWidget(&dlg), QPoint(2, AfxGetWidget(&dlg)->height() - 2));
    EXPECT_TRUE(seen->seen);
  });
  // IDCANCEL shows that the menu's Close ended the dialog; RunModal's fallback would have given
  // -2.
  EXPECT_EQ(r, IDCANCEL);
  // Just one command here: opening by the mouse sends no SC_KEYMENU before the choice.
  ASSERT_EQ(dlg.commands.size(), 1u);
  EXPECT_EQ(dlg.commands[0], SC_CLOSE);
}

TEST(WindowMenu, RightClickOnALabelOpensItOnAButtonDoesNot) {
  CWinApp app;
  CMenuDlg dlg;
  RunModal(dlg, [&] {
    QWidget* label = nullptr;
    for (QObject* o : AfxGetWidget(&dlg)->children())
      if (auto* l = qobject_cast<QLabel*>(o)) label = l;
    // A failed assertion leaves only this lambda; RunModal then ends the dialog.
    ASSERT_NE(label, nullptr);
    auto seen = WhenPopupMenu([](QMenu* menu) { menu->close(); });
    RightClick(label, QPoint(1, 1));
    EXPECT_TRUE(seen->seen);
    auto none = WhenPopupMenu([](QMenu* menu) { menu->close(); });
    RightClick(AfxGetWidget(dlg.GetDlgItem(100)), QPoint(2, 2));
    QTest::qWait(30);
    EXPECT_FALSE(none->seen);
    none->stop = true;
  });
}

TEST(WindowMenu, MinimiseAndRestoreAreTheSystemDefaults) {
  CWinApp app;
  CMenuDlg dlg;
  RunModal(dlg, [&] {
    auto min = WhenPopupMenu([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_N); });
    Key(Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(min->seen);
    EXPECT_TRUE(AfxGetWidget(&dlg)->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(dlg.IsIconic());
    // Sent directly instead of through the menu; the state is checked as soon as the call returns.
    dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(AfxGetWidget(&dlg)->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
  });
  // Index 0 is the SC_KEYMENU of Alt+Space, so the two choices are at 1 and 2.
  ASSERT_GE(dlg.commands.size(), 3u);
  EXPECT_EQ(dlg.commands[1], SC_MINIMIZE);
  EXPECT_EQ(dlg.commands[2], SC_RESTORE);
}

TEST(WindowMenu, ANestedDialogIsOwnedByTheMainWindowAndGivesTheKeyboardBack) {
  CWinApp app;
  CMenuDlg dlg;
  dlg.runNested = true;
  app.m_pMainWnd = &dlg;
  bool nestedChecked = false;
  RunModal(dlg, [&] {
    QWidget* outer = AfxGetWidget(&dlg);
    QTimer poll;
    int waits = 0;
    // The nested loop runs inside the Key call further down, so only a timer started beforehand
    // can inspect and close the nested dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == outer) return;
      // On a busy machine the window system can drop the activation the dialog asked for; a
      // user would click it. After five seconds the test goes on with the keys sent to the
      // dialog itself.
      if (!modal->isActiveWindow() && ++waits < 500) {
        if (waits % 50 == 0) modal->activateWindow();
        return;
      }
      // Stopped before the checks, so a later tick cannot repeat them or send a second Escape.
      poll.stop();
      nestedChecked = true;
      EXPECT_EQ(modal->parentWidget(), outer);
      EXPECT_EQ(modal->windowType(), Qt::Dialog);
      EXPECT_EQ(modal->windowHandle()->transientParent(), outer->windowHandle());
      EXPECT_FALSE(modal->windowFlags() & Qt::WindowMaximizeButtonHint);
      // Equal limits mean a fixed size.
      EXPECT_EQ(modal->minimumSize(), modal->maximumSize());
      EXPECT_EQ(modal->windowTitle(), "Layer Test");
      if (modal->isActiveWindow())
        Key(Qt::Key_Escape);
      else
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    poll.start(10);
    auto seen = WhenPopupMenu([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_A); });
    Key(Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(seen->seen);
    EXPECT_TRUE(QTest::qWaitForWindowActive(outer));
    EXPECT_TRUE(outer->isVisible());
    EXPECT_TRUE(AfxGetWidget(dlg.GetDlgItem(IDC_LAYER_EDIT))->hasFocus());
  });
  EXPECT_TRUE(nestedChecked);
  EXPECT_EQ(dlg.nestedResult, IDCANCEL);
  // The test never resets this pointer itself; it must have been cleared by the time the dialog's
  // run is over.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(WindowMenu, NoMenuWithoutAWindow) {
  CMenuDlg dlg;
  EXPECT_EQ(dlg.GetSystemMenu(FALSE), nullptr);
}

}  // namespace

}  // namespace vellum::test
