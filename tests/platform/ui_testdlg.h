// A small dialog template for the layer's own tests: a label, an edit box, six push buttons
// (ids 100 to 105) and Close, in a captioned window with a window menu and a minimise box.
#pragma once

#include <QMenu>
#include <QTimer>
#include <functional>

#include "platform/ui/framework.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

inline constexpr UINT IDD_LAYER_TEST = 900;
inline constexpr int IDC_LAYER_EDIT = 200;
inline constexpr UINT IDS_LAYER_TEST = 900;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

inline constexpr AfxDialogItem kItems[] = {
    {AfxControlClass::Static, -1, u"&Name:", 5, 5, 40, 8, kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Edit, IDC_LAYER_EDIT, u"", 5, 15, 120, 40,
     kChild | ES_MULTILINE | WS_BORDER | WS_TABSTOP},
    {AfxControlClass::Button, 100, u"Button &0", 130, 5, 50, 14,
     kChild | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {AfxControlClass::Button, 101, u"Button &1", 130, 20, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, 102, u"Button &2", 130, 35, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, 103, u"Button &3", 130, 50, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, 104, u"Button &4", 130, 65, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, 105, u"Button &5", 5, 65, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, IDCANCEL, u"Close", 130, 80, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
};

inline constexpr AfxDialogTemplate kDialogs[] = {
    {IDD_LAYER_TEST, false, 0x0409,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
     0, 0, 0, 190, 100, u"Layer Test", 8, u"MS Shell Dlg", FW_DONTCARE, 0, DEFAULT_CHARSET, kItems},
};

inline constexpr AfxStringResource kStrings[] = {{IDS_LAYER_TEST, u"A string from the table."}};

inline constexpr AfxResourceModule kModule = {kDialogs, kStrings, {}};

inline const bool kRegistered = (AfxRegisterResourceModule(&kModule), true);

// What WhenPopupMenu saw; set `stop` to give up waiting.
struct PopupWatch {
  bool seen = false;
  bool stop = false;
};

// Waits for the next popup menu, hands it to `act` (which chooses or closes it) and records
// whether one was seen.
inline std::shared_ptr<PopupWatch> WhenPopupMenu(std::function<void(QMenu*)> act) {
  auto watch = std::make_shared<PopupWatch>();
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [watch, timer, ticks, act] {
    if (!watch->stop) {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        watch->seen = true;
        timer->stop();
        timer->deleteLater();
        act(menu);
        return;
      }
    }
    if (watch->stop || ++*ticks > 300) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return watch;
}

}  // namespace vellum::test
