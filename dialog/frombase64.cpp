// The From Base64 command: the Base64 box decoded and shown in the Text box as UTF-16 text, as
// text in the locale's code set, or as a dump.
#include <string>

#include "dialog/vellumdlg.h"
#include "res/resource.h"

namespace vellum {

void CVellumDlg::OnFromBase64() {
  SetDlgItemTextA(IDC_TEXT, "");

  const CWnd* pBase64 = GetDlgItem(IDC_BASE64);
  if (pBase64 == nullptr || pBase64->GetWindowTextLengthW() == 0) return;

  CStringA base64;
  if (GetDlgItemTextA(IDC_BASE64, base64) == 0) return;
  // The narrow text ends at its first zero byte, as a zero-terminated read gives it.
  const std::int32_t d =
      static_cast<std::int32_t>(std::char_traits<char>::length(base64.GetString()));
  // A text that begins with a zero reads as no characters: the command ends here too.
  if (d == 0) return;

  ByteBuffer decoded(d);
  const Base64DecodeResult result = Base64DecodeText(base64.GetString(), d, decoded.GetData(), d);
  base64.Empty();
  const std::int32_t n = result.count;

  const bool binaryDisplay = IsDlgButtonChecked(IDC_BINARY_DISPLAY) == BST_CHECKED;
  const DecodedKind kind = ClassifyDecoded(decoded.GetData(), n);

  CWnd* pText = GetDlgItem(IDC_TEXT);
  if (binaryDisplay || kind == DecodedKind::Binary) {
    std::u16string dump = RenderBinaryDump(decoded.GetData(), n);
    decoded = ByteBuffer();
    pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_dumpFont.GetSafeHfont()), TRUE);
    SetDlgItemTextW(IDC_TEXT, std::move(dump));
    CheckDlgButton(IDC_ANSI_MBCS, BST_UNCHECKED);
    CheckDlgButton(IDC_UNICODE, BST_UNCHECKED);
    return;
  }

  pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.GetSafeHfont()), TRUE);
  if (kind == DecodedKind::UnicodeText) {
    DisplayString display = BytesToText(decoded.GetData(), n, TextForm::Unicode);
    decoded = ByteBuffer();
    SetDlgItemTextW(IDC_TEXT, std::move(display.wide));
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_UNICODE);
  } else {
    DisplayString display = BytesToText(decoded.GetData(), n, TextForm::AnsiMbcs);
    decoded = ByteBuffer();
    SetDlgItemTextA(IDC_TEXT, display.narrow.c_str());
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_ANSI_MBCS);
  }
}

}  // namespace vellum
