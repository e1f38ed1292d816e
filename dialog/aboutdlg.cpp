/*
 * Ties the dialog to its template resource, naming no parent window.
 */
#include "dialog/aboutdlg.h"

#include "res/resource.h"

namespace vellum {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT_DIALOG, nullptr) { EnableActiveAccessibility(); }

CAboutDlg::~CAboutDlg() = default;

// Empty, so messages fall through to CDialog.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

}  // namespace vellum
