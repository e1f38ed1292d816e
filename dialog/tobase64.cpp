// The To Base64 command: the Text box, in the selected text form, encoded into the Base64 box.
#include <string>
#include <utility>

#include "dialog/vellumdlg.h"
#include "platform/sys/memory.h"
#include "platform/sys/scan.h"
#include "res/resource.h"

namespace vellum {

void CVellumDlg::OnToBase64() {
  SetDlgItemTextA(IDC_BASE64, "");

  CString text;
  GetDlgItemText(IDC_TEXT, text);
  // The text ends at its first zero unit, as a zero-terminated read gives it.
  std::u16string& units = text.Str();
  units.resize(FindZeroUnit(units.data(), units.size()));
  if (units.empty()) return;

  const TextForm form = GetSelectedTextForm();
  // The text read is handed over rather than copied: under Unicode its storage becomes the bytes.
  ByteBuffer bytes = TextToBytes(std::move(units), form);
  text.Empty();
  const std::int32_t n = bytes.GetCount();

  const std::int32_t required = Base64RequiredLength(n);
  // R characters and the terminator, in storage the Base64 box takes over as its text. The encoder
  // writes every one of the R characters, so they are not cleared first.
  CStringA base64 = CStringA::Uninitialised(required);
  // In slices of a multiple of three bytes, which encode to the characters of the whole. The
  // bytes of each slice are given back once encoded, so that a big text's bytes and its Base64
  // never take their whole room at once.
  constexpr std::int32_t kSlice = 3 << 20;
  std::uint8_t* data = bytes.GetData();
  std::int32_t length = 0;
  for (std::int32_t at = 0; at < n; at += kSlice) {
    const std::int32_t k = n - at < kSlice ? n - at : kSlice;
    std::int32_t written = required - length;
    Base64EncodeBytes(data + at, k, base64.GetBuffer() + length, &written);
    length += written;
    ReleaseReadPages(data + at, static_cast<std::size_t>(k));
  }
  bytes = ByteBuffer();

  SetDlgItemTextA(IDC_BASE64, std::move(base64));
  SetDlgItemInt(IDC_BASE64_LENGTH, static_cast<UINT>(length), TRUE);
}

}  // namespace vellum
