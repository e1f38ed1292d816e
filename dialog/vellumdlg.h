// The main dialog, "Base 64 Conversion": the Text box and the Base64 box, the text-form radio
// buttons, the Binary Display check box and the two byte counters.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "platform/ui/framework.h"

namespace vellum {

class CVellumDlg : public CDialog {
 public:
  CVellumDlg();
  ~CVellumDlg() override;

  // The text form the radio buttons select: Unicode when the Unicode button is the first checked
  // one, AnsiMbcs otherwise (the ANSI/MBCS button checked, or neither).
  TextForm GetSelectedTextForm() const;

  // The Text counter's value for a text of `length` UTF-16 code units: its bytes as UTF-16
  // (2 x length) under Unicode, one per code unit otherwise. Up to 4,294,967,294, so 64 bits.
  static std::int64_t TextCounterValue(std::int32_t length, TextForm form);

 protected:
  BOOL OnInitDialog() override;

  // Called for every window-menu command: the About command opens the About box.
  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  // Called for a click on To Base64: the Text box encoded into the Base64 box.
  void OnToBase64();
  // To Base64 from a copy of the text, converted as a whole: for text whose bytes are not its
  // stored units.
  void EncodeTextCopy();
  // Called for a click on From Base64: the Base64 box decoded into the Text box.
  void OnFromBase64();
  // Called after each change the user makes to the Text box.
  void OnTextChanged();
  // Called for each click on either radio button, also on the one already checked.
  void OnTextFormClicked();

  // Shows the Text box's size in bytes under the selected text form.
  void UpdateTextLength();

  HICON m_hIcon;
  CFont m_dumpFont;
  CFont m_textFont;

  DECLARE_MESSAGE_MAP()
};

}  // namespace vellum
