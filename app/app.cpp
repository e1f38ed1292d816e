#include "app/app.h"

#include "dialog/vellumdlg.h"
#include "res/resource.h"

namespace vellum {

// clang-format off
BEGIN_MESSAGE_MAP(CVellumApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()
// clang-format on

CVellumApp::CVellumApp() {
  // The desktop entry installed with the program, by which a Wayland compositor finds the
  // program's name and icon for its window.
  m_pszDesktopFileName = u"" VELLUM_APP_ID;
}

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

}  // namespace vellum
