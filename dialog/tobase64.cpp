// The To Base64 command: the Text box, in the selected text form, encoded into the Base64 box.
#include <string>

#include "dialog/vellumdlg.h"
#include "platform/sys/memory.h"
#include "res/resource.h"

void CVellumDlg::OnToBase64() {
  SetDlgItemTextA(IDC_BASE64, "");

  CString text;
  GetDlgItemText(IDC_TEXT, text);
  // The text ends at its first zero unit, as a zero-terminated read gives it.
  std::u16string_view units = text.View();
  units = units.substr(0, units.find(u'\0'));
  if (units.empty()) return;

  const TextForm form = GetSelectedTextForm();
  const ByteBuffer bytes = TextToBytes(units, form);
  text.Empty();
  const std::int32_t n = bytes.GetCount();

  const std::int32_t required = Base64RequiredLength(n);
  // R characters, all zero, and the terminator std::string keeps after them.
  std::string base64;
  ResizeLargeBuffer(base64, static_cast<std::size_t>(required));
  std::int32_t length = required;
  Base64EncodeBytes(bytes.GetData(), n, base64.data(), &length);

  SetDlgItemTextA(IDC_BASE64, base64.c_str());
  SetDlgItemInt(IDC_BASE64_LENGTH, static_cast<UINT>(length), TRUE);
}
