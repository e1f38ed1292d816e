/*
 * Keeps the registered application object and offers what hangs on it: the application's name, the
 * main window, the display check and message boxes. The CWinApp constructor puts the object into
 * the slot behind AfxLayer::App, and AfxGetApp, AfxGetMainWnd and AfxGetAppName read that slot and
 * cope with an empty one. AfxMessageBox fills in defaults and calls the object's virtual
 * DoMessageBox, which a derived class can replace and which leads to MessageBoxW. That runs a
 * QMessageBox and turns its answer into one of the ID codes.
 */
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include "platform/sys/memory.h"
#include "platform/sys/message.h"
#include "platform/ui/internal.h"
#include "platform/ui/testhooks.h"

namespace {

bool& OleInitFailure() {
  static bool fail = false;
  return fail;
}

std::u16string ExecutableBaseName() {
  QString path;
  if (QCoreApplication::instance() != nullptr) path = QCoreApplication::applicationFilePath();
  // Before a QCoreApplication exists Qt cannot give the path, so the kernel's link to the running
  // program is read instead.
  if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  // A Linux program file has no extension to drop: "vellum-2.2" is the name, dots and all.
  return AfxFromQString(QFileInfo(path).fileName());
}

}  // namespace

CWinApp*& AfxLayer::App() {
  static CWinApp* app = nullptr;
  return app;
}

CWinApp::CWinApp(LPCWSTR lpszAppName) {
  if (lpszAppName != nullptr) {
    // The name is copied, so the caller's text need not last. With nullptr, m_pszAppName stays
    // null until AfxGetAppName fills it in.
    m_appName = lpszAppName;
    m_pszAppName = m_appName.c_str();
  }
  AfxLayer::App() = this;
  ReturnLargeBlocksWhenFreed();
}

CWinApp::~CWinApp() {
  // A later object may have taken the slot, and it must stay registered when this one goes.
  if (AfxLayer::App() == this) AfxLayer::App() = nullptr;
}

// clang-format off
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()
// clang-format on

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
  m_registryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : u"";
  // Taken again after each assignment, which may move the string's storage.
  m_pszRegistryKey = m_registryKey.c_str();
}

void CWinApp::OnHelp() {}

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
  CWnd* pMain = AfxGetMainWnd();
  return ::MessageBoxW(pMain != nullptr ? pMain->GetSafeHwnd() : nullptr, lpszPrompt,
                       AfxGetAppName(), nType);
}

CWinApp* AfxGetApp() { return AfxLayer::App(); }

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_pMainWnd : nullptr;
}

LPCWSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    static std::u16string name;
    // With no application object the name is worked out on each call, and the pointer returned
    // before may no longer be valid.
    name = ExecutableBaseName();
    return name.c_str();
  }
  // Worked out once and then kept with the object; a name that is already set is returned as it
  // is.
  if (app->m_pszAppName == nullptr) {
    AfxLayer::AppName(app) = ExecutableBaseName();
    app->m_pszAppName = AfxLayer::AppName(app).c_str();
  }
  return app->m_pszAppName;
}

BOOL AfxOleInit() {
  if (OleInitFailure()) return FALSE;
  // Needs the application object of Qt to be constructed first: without one, or without a screen,
  // the answer is FALSE.
  return QGuiApplication::instance() != nullptr && QGuiApplication::primaryScreen() != nullptr
             ? TRUE
             : FALSE;
}

void AfxTestSetOleInitFailure(bool fail) { OleInitFailure() = fail; }

void AfxTestOverrideWindowState(CWnd* pWnd, std::optional<BOOL> iconic,
                                std::optional<RECT> clientRect) {
  // Both overrides are replaced on each call, so std::nullopt for one clears it even when only the
  // other was to change.
  AfxLayer::State(pWnd).iconicOverride = iconic;
  AfxLayer::State(pWnd).clientOverride = clientRect;
}

QWidget* AfxActiveDialogWidget() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  CWnd* pMain = AfxGetMainWnd();
  return pMain != nullptr ? AfxGetWidget(pMain) : nullptr;
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  // No box can be shown without a QApplication. The result 0 is none of the ID codes, so a caller
  // can tell it from an answer.
  if (QApplication::instance() == nullptr) return 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (uType & MB_ICONMASK) {
    case MB_ICONHAND:
      icon = QMessageBox::Critical;
      break;
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONEXCLAMATION:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONASTERISK:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  // A type not listed below keeps the single OK button.
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case MB_YESNOCANCEL:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    default:
      break;
  }
  CWnd* pOwner = CWnd::FromHandle(hWnd);
  // An active modal dialog comes first, then the main window; the window of hWnd serves only when
  // neither gives a widget. A box raised from a modal dialog therefore belongs to that dialog,
  // although DoMessageBox passes the main window.
  QWidget* parent = AfxActiveDialogWidget();
  if (pOwner != nullptr && AfxGetWidget(pOwner) != nullptr && parent == nullptr)
    parent = AfxGetWidget(pOwner);
  // A box is not tied to a hidden window; it then has no parent at all.
  if (parent != nullptr && !parent->isVisible()) parent = nullptr;
  QMessageBox box(icon, AfxToQString(lpCaption != nullptr ? lpCaption : u""),
                  AfxToQString(lpText != nullptr ? lpText : u""), buttons, parent);
  // There is only one application window, so system-modal and task-modal both block all of it.
  box.setWindowModality(Qt::ApplicationModal);
  int answer = 0;
  {
    const AfxOwnerDisabled ownerDisabled(parent, &box);
    answer = box.exec();
  }
  // The window the box belonged to gets the keyboard back, as its owner does when a box ends.
  if (parent != nullptr && parent->isVisible()) parent->activateWindow();
  switch (answer) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

// For example, MB_OKCANCEL (0x0001) becomes 0x0031, while MB_YESNO (0x0004) without an icon stays
// as it is and shows none.
int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
  // An OK or OK/Cancel box asked for without an icon gets the warning icon.
  if ((nType & MB_ICONMASK) == 0 &&
      ((nType & MB_TYPEMASK) == MB_OK || (nType & MB_TYPEMASK) == MB_OKCANCEL))
    nType |= MB_ICONEXCLAMATION;
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(lpszText, nType, nIDHelp);
  return ::MessageBoxW(nullptr, lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString prompt;
  prompt.LoadString(nIDPrompt);
  // Resolved here because the text overload no longer knows the prompt's identifier.
  // CWinApp::DoMessageBox ignores the value, but an override receives it.
  if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
  return AfxMessageBox(prompt.GetString(), nType, nIDHelp);
}
