// The main dialog, "Base 64 Conversion": the Text box and the Base64 box, the text-form radio
// buttons, the Binary Display check box and the two byte counters.
#pragma once

#include "engine/engine.h"
#include "platform/ui/framework.h"

class CVellumDlg : public CDialog {
 public:
  CVellumDlg();
  ~CVellumDlg() override;

  // The text form the radio buttons select: Unicode when the Unicode button is the first checked
  // one, AnsiMbcs otherwise (the ANSI/MBCS button checked, or neither).
  TextForm GetSelectedTextForm() const;

 protected:
  BOOL OnInitDialog() override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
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
