// The layer's own machinery on Qt: window state, the widgets behind dialogs and controls, and the
// access the layer's sources need to the framework classes. Never included by the program.
#pragma once

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/convert.h"
#include "platform/sys/exception.h"
#include "platform/sys/scan.h"
#include "platform/ui/editbox/editbox.h"
#include "platform/ui/framework.h"

class QEventLoop;
class QPainter;

// The widget behind a window; nullptr for none, or while it has none. For the layer's sources and
// its tests: the program above the layer never reaches Qt.
inline QWidget* AfxGetWidget(const CWnd* pWnd);
inline QWidget* AfxGetWidget(const std::unique_ptr<CWnd>& pWnd) { return AfxGetWidget(pWnd.get()); }

enum class AfxControlKind {
  Dialog,
  Static,
  Icon,
  PushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Edit
};

struct AfxFontObject {
  LOGFONTW lf;
  QFont font;
};

struct AfxIconObject {
  QIcon icon;
};

struct AfxDCObject {
  QPainter* painter = nullptr;  // nullptr outside painting: the DC draws nothing
  QWidget* widget = nullptr;
};

struct AfxWndState {
  AfxControlKind kind = AfxControlKind::Dialog;
  DWORD style = 0;
  CDialog* pOwner = nullptr;  // the dialog of a control
  std::u16string text;        // a control's template text, '&' prefixes included
  HFONT hFont = nullptr;      // what WM_GETFONT answers
  HICON hIconBig = nullptr;
  HICON hIconSmall = nullptr;
  std::unique_ptr<CMenu> pSysMenu;
  bool inPaint = false;  // while the widget's paint event runs WM_PAINT
  std::optional<BOOL> iconicOverride;
  std::optional<RECT> clientOverride;
  // What assistive tools are told: the group box a radio button belongs to, and the edit box a
  // static text describes. Set only for dialogs with accessibility enabled.
  CWnd* pGroupBox = nullptr;
  CWnd* pDescribes = nullptr;
  unsigned programTexts = 0;  // texts the program has put into an edit box
};

struct AfxDialogState {
  const AfxDialogTemplate* pTemplate = nullptr;
  std::vector<std::unique_ptr<CWnd>> controls;  // template order
  HFONT hDialogFont = nullptr;                  // owned
  int baseX = 0;                                // dialog base units, in pixels
  int baseY = 0;
  QEventLoop* pLoop = nullptr;
  int nResult = 0;
  bool ended = false;
  QObject* pKeyFilter = nullptr;
  QWidget* pAnnouncer = nullptr;  // speaks the results of commands to assistive tools
};

// The widget behind a dialog: forwards painting, closing and the window menu to the framework.
class AfxDialogWindow : public QWidget {
 public:
  AfxDialogWindow(CDialog* pDlg, QWidget* parent, Qt::WindowFlags flags);
  CDialog* Dialog() const { return m_pDlg; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  CDialog* m_pDlg;
};

// An auto radio button: a click always checks it (never clears it); the dialog then clears the
// others of its group.
class AfxRadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override { setChecked(true); }
};

// A static text. A right-aligned one that is wider than its place grows leftward, keeping its
// right edge, into the free space up to the nearest control on its left; what still does not
// fit there is drawn narrower, so that every character of it shows.
class AfxStaticText : public QLabel {
 public:
  using QLabel::QLabel;
  // The template's place, and the leftmost x the text may take.
  void SetHome(const QRect& home, int leftLimit);
  // Called after the text or the font changes.
  void Fit();
  double Squeeze() const { return m_squeeze; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QRect m_home;
  int m_leftLimit = 0;
  double m_squeeze = 1.0;
};

// The window menu's Move: the window manager moves the window by the arrow keys (and the
// pointer) until Enter or Escape. X11 only, with a window manager that offers
// _NET_WM_MOVERESIZE; elsewhere (Wayland, no window manager) there is no such move.
bool AfxCanMoveByKeyboard(const QWidget* window);
void AfxStartKeyboardMove(QWidget* window);

struct AfxLayer {
  static AfxWndState& State(const CWnd* pWnd) { return *pWnd->m_pState; }
  static QWidget* Widget(const CWnd* pWnd) { return pWnd->m_pWidget; }
  static void SetWidget(CWnd* pWnd, QWidget* w) { pWnd->m_pWidget = w; }
  static void SetID(CWnd* pWnd, int nID) { pWnd->m_nID = nID; }
  static AfxDialogState& DlgState(const CDialog* pDlg) { return *pDlg->m_pDlgState; }
  static bool HasDlgState(const CDialog* pDlg) { return pDlg->m_pDlgState != nullptr; }
  static bool ActiveAccessibility(const CDialog* pDlg) { return pDlg->m_bActiveAccessibility; }
  static LRESULT WindowProc(CWnd* pWnd, UINT m, WPARAM w, LPARAM l) {
    return pWnd->WindowProc(m, w, l);
  }
  static LRESULT DefWindowProc(CWnd* pWnd, UINT m, WPARAM w, LPARAM l) {
    return pWnd->DefWindowProc(m, w, l);
  }
  static CWinApp*& App();
  static std::u16string& AppName(CWinApp* pApp) { return pApp->m_appName; }

  // Controls.
  static CWnd* FindControl(const CWnd* pParent, int nID);
  static CWnd* ControlOfWidget(const CDialog* pDlg, const QWidget* w);
  static LRESULT ControlDefWindowProc(CWnd* pCtl, UINT m, WPARAM w, LPARAM l);
  static void SetControlText(CWnd* pCtl, std::u16string_view text);
  // The same, handing a large text to an edit box without copying it.
  static void SetControlText(CWnd* pCtl, std::u16string&& text);
  // Sets a control's text from n bytes in the ANSI code page. An edit box keeps ASCII text, in a
  // code set that writes ASCII as ASCII, as its bytes: in `storage` when the caller hands that over
  // (its first n bytes being the text), else in a copy. Any other text is widened first.
  // `scan`, when given, is what ScanBytes tells of the n bytes, already known to the caller.
  static void SetControlTextAnsi(CWnd* pCtl, const char* p, std::size_t n,
                                 CLargeBuffer* storage = nullptr, const ByteScan* scan = nullptr);
  static std::u16string ControlText(const CWnd* pCtl);
  // Opened by a key, the menu starts with its first item current.
  static void ShowWindowMenu(CDialog* pDlg, QPoint globalPos, bool byKeyboard = false);
  // Gives an edit box the texts of the statics that describe it as its accessible description.
  static void UpdateDescription(const CWnd* pBox);
  static void OnDialogWindowDestroyed(CDialog* pDlg);
};

inline QWidget* AfxGetWidget(const CWnd* pWnd) {
  return pWnd != nullptr ? AfxLayer::Widget(pWnd) : nullptr;
}

// Layer-wide helpers.
// A control text as shown without its mnemonic marks: "&&" is '&', a lone '&' vanishes.
std::u16string AfxStripPrefixes(std::u16string_view s);
QString AfxToQString(std::u16string_view s);
std::u16string AfxFromQString(const QString& s);
AfxFontObject* AfxFontFromHandle(HGDIOBJ h);
HFONT AfxFontHandle(AfxFontObject* p);
AfxIconObject* AfxIconFromHandle(HICON h);
AfxDCObject* AfxDCFromHandle(HDC h);
HDC AfxDCHandle(AfxDCObject* p);
// The description of the dialog font a template asks for, as the layer realises it.
LOGFONTW AfxDialogLogFont(const AfxDialogTemplate& t);
// The platform's default font, for a control given no font.
QFont AfxDefaultGuiFont();
// Text converted between UTF-16 and the ANSI code page (textconvert.cpp). A control's text whose
// converted length would pass what an int counts cannot be had as one string: out of memory.
inline constexpr AfxOverflowIs kAfxControlTextOverflow = AfxOverflowIs::OutOfMemory;
std::string AfxWideToAnsi(std::u16string_view s);
std::u16string AfxAnsiToWide(std::string_view s);
// A control's text in the ANSI code page (controlkinds.cpp).
CStringA AfxControlTextAnsi(const CWnd* pCtl);
// The system's message text for a failure code; empty when there is none.
std::u16string AfxFormatSystemMessage(HRESULT hr);
// The dialog running modally on top, if any: the owner of message boxes.
QWidget* AfxActiveDialogWidget();

// Disables the window `owner` (ownerdisabled.cpp) for its lifetime while `modal`, a window it owns,
// runs modally, as the framework's modal loop does: neither input nor an assistive tool's action
// reaches the owner's controls, which report themselves disabled. The owner looks as it did (its
// disabled colours are its inactive ones meanwhile), and its focus widget has the focus back at the
// end. Nothing happens for an owner that is disabled already.
class AfxOwnerDisabled {
 public:
  AfxOwnerDisabled(QWidget* owner, QWidget* modal);
  ~AfxOwnerDisabled();
  AfxOwnerDisabled(const AfxOwnerDisabled&) = delete;
  AfxOwnerDisabled& operator=(const AfxOwnerDisabled&) = delete;

 private:
  QPointer<QWidget> m_owner;
  QPointer<QWidget> m_focus;
  QPalette m_palette;
  bool m_ownPalette = false;
};

// The dispatch (dispatch.cpp). The message AfxCallWndProc is handling, for CWnd::Default.
const AfxMessage& AfxCurrentMessage();
// Runs `work`, catching every failure and, when `report`, reporting it as AfxCallWndProc does;
// false when it failed.
bool AfxRunReported(const std::function<void()>& work, bool report = true);
// Reports a failure caught at the dispatch.
void AfxReportMemoryException();
void AfxReportOleException(SCODE sc);
void AfxReportInternalError();

// Work on a text of this many UTF-16 units or more (a command on it, a paste of it) takes about a
// tenth of a second or longer (bench/bigtext_bench.sh: 40 to 70 ms for To Base64, From Base64 or
// a paste of 10 MB of ASCII, 5 Mi units, on X11), and runs in one go without the event loop. It is
// the edit box's own bound for a long paste, so that a command and a paste on the same text wait
// alike.
inline constexpr std::int64_t kAfxLongWorkUnits = CEditBox::kLongWorkUnits;

// The edit box's wait cursor serves the framework's commands too.
using AfxWaitCursor = vellum::editbox::CWaitCursor;

// The dialog manager's parts, one file each. dialogkeys.cpp: the keys (a filter on every widget
// of one dialog, to be installed on the application) and the rules of control texts.
bool AfxIsStaticKind(AfxControlKind k);
// The mnemonic letter of a control text, upper-cased; a null character when there is none.
QChar AfxMnemonicOf(std::u16string_view s);
QObject* AfxNewDialogKeyFilter(CDialog* pDlg);
// controls.cpp: the controls of a dialog from its template, children of its widget. A template
// may be made only when the layer honours every bit of its style and of its controls' styles;
// the check says on stderr which bits of which control it refuses.
bool AfxCheckTemplateStyles(const AfxDialogTemplate& t);
void AfxCreateControls(CDialog* pDlg, const AfxDialogTemplate& t, const QFont& font, HFONT hFont);
// dialogaccess.cpp: names and groups for assistive tools; the results of `command` (a push
// button's) announced to them once it has run.
void AfxNameForAccessibility(CDialog* pDlg);
void AfxInstallAccessibleFactory();
void AfxRunAnnounced(CDialog* pDlg, const std::function<void()>& command);
