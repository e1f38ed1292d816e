#include "app/app.h"

#include <QGuiApplication>

#include "dialog/vellumdlg.h"
#include "res/resource.h"

// The desktop entry installed with the program, by which a Wayland compositor finds the
// program's name and icon for its window. Named before the application object exists.
static const bool kDesktopEntryNamed =
    (QGuiApplication::setDesktopFileName(QStringLiteral(VELLUM_APP_ID)), true);

// clang-format off
BEGIN_MESSAGE_MAP(CVellumApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()
// clang-format on

CVellumApp::CVellumApp() = default;

CVellumApp::~CVellumApp() = default;

CVellumApp theApp;

BOOL CVellumApp::InitInstance() {
  INITCOMMONCONTROLSEX initCtrls;
  initCtrls.dwSize = sizeof(initCtrls);
  initCtrls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&initCtrls);

  CWinApp::InitInstance();

  if (!AfxOleInit()) {
    AfxMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
    return FALSE;
  }

  SetRegistryKey(u"Local AppWizard-Generated Applications");

  {
    CVellumDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // A dialog that never got a window was not cleared by the framework.
    if (m_pMainWnd == &dlg) m_pMainWnd = nullptr;
  }
  return FALSE;
}
