#include "dialog/vellumdlg.h"

#include "dialog/aboutdlg.h"
#include "res/resource.h"

namespace vellum {

CVellumDlg::CVellumDlg() : CDialog(IDD_CONVERSION_DIALOG, nullptr) {
  EnableActiveAccessibility();
  m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP_ICON));
}

// m_hIcon is a shared resource and stays. The fonts go in this order before the dialog base.
CVellumDlg::~CVellumDlg() {
  m_textFont.DeleteObject();
  m_dumpFont.DeleteObject();
}

// clang-format off
BEGIN_MESSAGE_MAP(CVellumDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_BN_CLICKED(IDC_TO_BASE64, &CVellumDlg::OnToBase64)
  ON_BN_CLICKED(IDC_FROM_BASE64, &CVellumDlg::OnFromBase64)
  ON_EN_CHANGE(IDC_TEXT, &CVellumDlg::OnTextChanged)
  ON_BN_CLICKED(IDC_UNICODE, &CVellumDlg::OnTextFormClicked)
  ON_BN_CLICKED(IDC_ANSI_MBCS, &CVellumDlg::OnTextFormClicked)
END_MESSAGE_MAP()
// clang-format on

BOOL CVellumDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
    CString strAboutMenu;
    const BOOL bNameValid = strAboutMenu.LoadString(IDS_ABOUT_MENU);
    if (bNameValid && !strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu);
    }
  }

  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_UNICODE);

  LOGFONTW lf{};
  const HFONT hDialogFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  ::GetObjectW(hDialogFont, sizeof(LOGFONTW), &lf);
  m_textFont.CreateFontIndirectW(&lf);
  lf.lfPitchAndFamily = FIXED_PITCH | FF_DONTCARE;
  lf.lfFaceName[0] = 0;
  m_dumpFont.CreateFontIndirectW(&lf);

  UpdateTextLength();
  SetDlgItemInt(IDC_BASE64_LENGTH, 0, TRUE);
  return TRUE;
}

TextForm CVellumDlg::GetSelectedTextForm() const {
  return GetCheckedRadioButton(IDC_UNICODE, IDC_ANSI_MBCS) == IDC_UNICODE ? TextForm::Unicode
                                                                          : TextForm::AnsiMbcs;
}

std::int64_t CVellumDlg::TextCounterValue(std::int32_t length, TextForm form) {
  return form == TextForm::Unicode ? 2 * static_cast<std::int64_t>(length) : length;
}

void CVellumDlg::UpdateTextLength() {
  const CWnd* pText = GetDlgItem(IDC_TEXT);
  const int length = pText != nullptr ? pText->GetWindowTextLengthW() : 0;
  const std::int64_t value = TextCounterValue(length, GetSelectedTextForm());
  // Twice a length over 2^30 passes the signed range: such a count is written unsigned, so that
  // the counter shows the true size instead of a negative number.
  const BOOL bSigned = value <= INT32_MAX ? TRUE : FALSE;
  SetDlgItemInt(IDC_TEXT_LENGTH, static_cast<UINT>(value), bSigned);
}

void CVellumDlg::OnTextChanged() {
  if (CWnd* pText = GetDlgItem(IDC_TEXT))
    pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.GetSafeHfont()), TRUE);
  UpdateTextLength();
}

void CVellumDlg::OnTextFormClicked() { UpdateTextLength(); }

void CVellumDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // The mask drops the system's low four bits and everything above the low 16.
  if ((nID & 0xFFF0) == IDM_ABOUT) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CVellumDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Signed division truncates toward zero: a 0 x 0 area puts a 32 x 32 icon at (-15, -15).
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CVellumDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

}  // namespace vellum
