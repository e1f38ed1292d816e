// Shared by the GUI tests: one QApplication for the whole test program, running a dialog modally
// while a test body drives it, and answering message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/framework.h"
#include "platform/ui/internal.h"

namespace vellum::test {

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "vellum_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};

inline const bool kQtTestEnvironment =
    (::testing::AddGlobalTestEnvironment(new QtTestEnvironment), true);

// Runs `dlg` modally; `body` runs inside its loop once the window is active. A dialog the body
// leaves open is ended with -2, so that a failing test does not hang.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void()>& body) {
  QTimer::singleShot(0, [&] {
    QWidget* w = AfxGetWidget(&dlg);
    if (w != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    }
    body();
    if (AfxGetWidget(&dlg) != nullptr && AfxGetWidget(&dlg)->isVisible()) dlg.EndDialog(-2);
  });
  return dlg.DoModal();
}

// The widget that has the keyboard focus, or the active window.
inline QWidget* FocusTarget() {
  if (QWidget* w = QApplication::focusWidget()) return w;
  return QApplication::activeWindow();
}

inline void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(FocusTarget(), key, mods);
}

// A dialog's controls by identifier: the widget, its text (the narrow form keeps the low byte of
// each unit, for ASCII), and a click near its left edge, as a user's.
inline QWidget* ItemWidget(const CWnd& dlg, int id) { return AfxGetWidget(dlg.GetDlgItem(id)); }
inline std::u16string ItemText(const CWnd& dlg, int id) {
  CString s;
  dlg.GetDlgItemText(id, s);
  return s.Str();
}
inline std::string ItemNarrowText(const CWnd& dlg, int id) {
  const std::u16string s = ItemText(dlg, id);
  return std::string(s.begin(), s.end());
}
inline void ClickItem(const CWnd& dlg, int id) {
  QWidget* w = ItemWidget(dlg, id);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, w->height() / 2));
}

inline void Type(const char* text) { QTest::keyClicks(FocusTarget(), QString::fromUtf8(text)); }

// Text as an input method commits it, for characters no key produces.
inline void Commit(const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(FocusTarget(), &e);
}

// What a message box showed.
struct SeenMessageBox {
  bool seen = false;
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::WindowModality modality = Qt::NonModal;
};

// Watches for the next message box, records it and presses its first button. Keep the returned
// object alive until the box has been shown.
inline std::shared_ptr<SeenMessageBox> AnswerNextMessageBox() {
  auto seen = std::make_shared<SeenMessageBox>();
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [seen, timer, ticks] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      seen->seen = true;
      seen->text = box->text();
      seen->caption = box->windowTitle();
      seen->icon = box->icon();
      seen->modality = box->windowModality();
      timer->stop();
      timer->deleteLater();
      box->buttons().front()->click();
      return;
    }
    if (++*ticks > 500) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return seen;
}

}  // namespace vellum::test
