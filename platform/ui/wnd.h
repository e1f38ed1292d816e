// Windows and dialogs of the dialog framework layer. The program addresses controls through their
// identifiers; the Qt widgets behind them are the layer's business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgmap.h"

class QWidget;
struct AfxWndState;
struct AfxDialogState;
struct AfxLayer;

// A run of an edit control's text as the control stores it: bytes, one a unit, while every unit
// of the run is below 0x100, or UTF-16 units.
struct AfxTextRun {
  const unsigned char* bytes = nullptr;
  const char16_t* units = nullptr;
  std::int32_t length = 0;
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  // Child controls, by identifier. Texts and states set here raise no notification.
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const { return m_nID; }
  int GetDlgItemText(int nID, CString& rString) const;
  // Copies at most nMaxCount - 1 units and a terminator; returns the units copied.
  UINT GetDlgItemTextW(int nID, LPWSTR lpStr, int nMaxCount) const;
  // The text converted to the ANSI code page; at most nMaxCount - 1 bytes and a terminator.
  UINT GetDlgItemTextA(int nID, LPSTR lpStr, int nMaxCount) const;
  // The whole text converted to the ANSI code page; returns its length in bytes. The text is
  // converted a slice at a time: no UTF-16 copy of it is made.
  int GetDlgItemTextA(int nID, CStringA& rString) const;
  void SetDlgItemText(int nID, LPCWSTR lpszString);
  // As the zero-terminated form (the text ends at its first zero unit), taking the string over
  // instead of copying it.
  BOOL SetDlgItemTextW(int nID, std::u16string&& text);
  BOOL SetDlgItemTextW(int nID, LPCWSTR lpszString);
  BOOL SetDlgItemTextA(int nID, LPCSTR lpszString);
  // As the zero-terminated form, taking the string over: where the ANSI code page keeps ASCII
  // and the text is ASCII, the text is widened inside the string's own storage.
  BOOL SetDlgItemTextA(int nID, CStringA&& text);
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
  // The first checked button of the id range, in id order; 0 when none is checked.
  int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const;
  UINT IsDlgButtonChecked(int nIDButton) const;
  void CheckDlgButton(int nIDButton, UINT nCheck);

  // This window's own text.
  int GetWindowTextLength() const;  // UTF-16 units
  int GetWindowTextLengthW() const { return GetWindowTextLength(); }
  int GetWindowTextLengthA() const;  // bytes of the text in the ANSI code page
  void GetWindowText(CString& rString) const;
  int GetWindowTextW(LPWSTR lpszStringBuf, int nMaxCount) const;
  void SetWindowText(LPCWSTR lpszString);
  // An edit control's whole text as the runs it is stored in, in order, without a copy, for a
  // long pass over a big text. The runs stay valid until the text changes. False, with no runs,
  // for other windows.
  bool GetWindowTextRuns(std::vector<AfxTextRun>& runs) const;

  // Sends a message through this window's procedure (its message map, then its default
  // processing) and returns the result. Exceptions from handlers are reported here.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessage(message, wParam, lParam);
  }
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);

  BOOL IsIconic() const;
  BOOL IsWindowVisible() const;
  void GetClientRect(LPRECT lpRect) const;
  // The window menu; nullptr for a window without one. bRevert is accepted and ignored beyond
  // FALSE's meaning: the menu is this window's own, modifiable copy.
  CMenu* GetSystemMenu(BOOL bRevert) const;
  HWND GetSafeHwnd() const {
    return m_pWidget != nullptr ? reinterpret_cast<HWND>(const_cast<CWnd*>(this)) : nullptr;
  }
  static CWnd* FromHandle(HWND hWnd) { return reinterpret_cast<CWnd*>(hWnd); }

 protected:
  // Called for every message sent to the window: the message map, then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called for messages no map entry handled.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called for WM_COMMAND: routes the command through OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The default processing of the message being handled.
  LRESULT Default();

  // Default handlers for maps that name them.
  void OnPaint();
  void OnClose();
  void OnSysCommand(UINT nID, LPARAM lParam);
  HCURSOR OnQueryDragIcon();

  DECLARE_MESSAGE_MAP()

 private:
  friend struct AfxLayer;
  friend QWidget* AfxGetWidget(const CWnd* pWnd);
  int m_nID = 0;
  QWidget* m_pWidget = nullptr;
  std::unique_ptr<AfxWndState> m_pState;
};

class CDialog : public CWnd {
 public:
  // The dialog is made from template `nIDTemplate` when it runs; no window exists before.
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Creates the window from the template, runs OnInitDialog, shows the dialog and runs a nested
  // modal loop until EndDialog; destroys the window and returns EndDialog's result, or -1 when
  // the template cannot be found.
  virtual INT_PTR DoModal();
  // Called once, after the window and its controls exist and before the dialog is shown. TRUE
  // puts the focus on the first tab stop.
  virtual BOOL OnInitDialog();
  void EndDialog(int nResult);
  // Gives every control an accessible role and name and the dialog its caption as name.
  void EnableActiveAccessibility();

 protected:
  // Called for IDOK: ends the dialog with IDOK.
  virtual void OnOK();
  // Called for IDCANCEL: ends the dialog with IDCANCEL.
  virtual void OnCancel();

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT nID, int nCode) override;

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  friend struct AfxLayer;
  std::unique_ptr<AfxDialogState> m_pDlgState;
  bool m_bActiveAccessibility = false;
};

// The layer's window procedure: runs WindowProc inside the framework's catch-and-report. A
// failure while painting is dropped silently; any other is reported with a message box (out of
// memory: "Out of memory.", the warning icon, system-modal; an OLE failure: the system's text for
// its code or "Internal application error.", the stop icon) and the window goes on working.
LRESULT AfxCallWndProc(CWnd* pWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
