/*
 * Gives a window its text, button states, icon, system menu and message handling on top of a Qt
 * widget. The functions that take a control identifier find the child with GetDlgItem and then
 * work on its text through AfxLayer or on its widget; a missing child gives zero, FALSE or an
 * empty text, or the call does nothing. Messages reach WindowProc, which tries OnCommand for
 * WM_COMMAND and the message maps for the rest, then falls back to DefWindowProc. Dialogs are
 * answered there from m_pState, other kinds by their control code. m_pState lives as long as the
 * object, whereas m_pWidget can be null and is tested before use.
 */
#include <QAbstractButton>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/sys/memory.h"
#include "platform/sys/scan.h"
#include "platform/ui/controlkinds.h"
#include "platform/ui/internal.h"

namespace {

// Guards the casts to QAbstractButton below: only a control of these kinds is treated as one.
bool IsButtonKind(AfxControlKind k) {
  return k == AfxControlKind::PushButton || k == AfxControlKind::CheckBox ||
         k == AfxControlKind::RadioButton;
}

}  // namespace

CWnd::CWnd() : m_pState(std::make_unique<AfxWndState>()) {}

// Destroying m_pState needs the complete AfxWndState, which is known here.
CWnd::~CWnd() = default;

// The end of the window part of the map chain: its own function handles no message, and its base
// is the map of CCmdTarget.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP messageMap = {
      &CCmdTarget::GetThisMessageMap,
      [](CCmdTarget*, const AfxMessage&, LRESULT&) { return false; }};
  return &messageMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd* CWnd::GetDlgItem(int nID) const { return AfxLayer::FindControl(this, nID); }

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  if (CWnd* c = GetDlgItem(nID)) c->GetWindowText(rString);
  return rString.GetLength();
}

UINT CWnd::GetDlgItemTextW(int nID, LPWSTR lpStr, int nMaxCount) const {
  CWnd* c = GetDlgItem(nID);
  // With no such control the result is 0 and lpStr is left untouched, whereas GetDlgItemTextA
  // empties the buffer first.
  if (c == nullptr || lpStr == nullptr || nMaxCount <= 0) return 0;
  return static_cast<UINT>(c->GetWindowTextW(lpStr, nMaxCount));
}

// Copies at most nMaxCount - 1 bytes and a terminator, and returns the bytes copied. A missing
// control leaves an empty string in the buffer.
UINT CWnd::GetDlgItemTextA(int nID, LPSTR lpStr, int nMaxCount) const {
  CWnd* c = GetDlgItem(nID);
  if (lpStr == nullptr || nMaxCount <= 0) return 0;
  lpStr[0] = 0;
  if (c == nullptr) return 0;
  const std::string narrow = AfxWideToAnsi(AfxLayer::ControlText(c));
  const std::size_t limit = static_cast<std::size_t>(nMaxCount - 1);
  std::size_t n = narrow.size();
  if (n > limit) {
    // A short buffer takes whole characters only: a cut multibyte character would be a
    // different, invalid text.
    std::mbstate_t state{};
    n = 0;
    // Takes one character at a time while it fits. With nMaxCount 6 the limit is 5: "abcdé" in
    // UTF-8 has 6 bytes, the last two being one character, so n stops at 4 and "abcd" is copied.
    while (n < limit) {
      std::size_t len = std::mbrlen(narrow.data() + n, narrow.size() - n, &state);
      // A zero byte, or bytes that form no character, count as one byte so that the loop moves on.
      // The state is reset because it is not usable after an error.
      if (len == 0 || len == static_cast<std::size_t>(-1) || len == static_cast<std::size_t>(-2)) {
        len = 1;
        state = std::mbstate_t{};
      }
      if (n + len > limit) break;
      n += len;
    }
  }
  std::copy_n(narrow.data(), n, lpStr);
  lpStr[n] = 0;
  return static_cast<UINT>(n);
}

int CWnd::GetDlgItemTextA(int nID, CStringA& rString) const {
  rString.Empty();
  if (const CWnd* c = GetDlgItem(nID)) rString = AfxControlTextAnsi(c);
  return rString.GetLength();
}

BOOL CWnd::SetDlgItemTextW(int nID, std::u16string&& text) {
  CWnd* c = GetDlgItem(nID);
  if (c == nullptr) return FALSE;
  // Cut at the first zero unit, so the text ends where it would if it were passed as a pointer.
  text.resize(FindZeroUnit(text.data(), text.size()));
  AfxLayer::SetControlText(c, std::move(text));
  return TRUE;
}

void CWnd::SetDlgItemText(int nID, LPCWSTR lpszString) { SetDlgItemTextW(nID, lpszString); }

BOOL CWnd::SetDlgItemTextW(int nID, LPCWSTR lpszString) {
  CWnd* c = GetDlgItem(nID);
  if (c == nullptr) return FALSE;
  c->SetWindowText(lpszString);
  return TRUE;
}

BOOL CWnd::SetDlgItemTextA(int nID, LPCSTR lpszString) {
  CWnd* c = GetDlgItem(nID);
  if (c == nullptr) return FALSE;
  if (lpszString == nullptr) lpszString = "";
  AfxLayer::SetControlTextAnsi(c, lpszString, std::strlen(lpszString));
  return TRUE;
}

BOOL CWnd::SetDlgItemTextA(int nID, CStringA&& text) {
  CWnd* c = GetDlgItem(nID);
  if (c == nullptr) return FALSE;
  // The text ends at its first zero byte; the storage goes over with it. One pass finds the end
  // and what the bytes before it hold.
  const int length = text.GetLength();
  // The length was read first, because this takes the bytes out of text.
  CLargeBuffer storage = text.TakeStorage();
  if (length == 0) {
    AfxLayer::SetControlTextAnsi(c, "", 0);
  } else {
    const ByteScan scan = ScanText(storage.Data(), static_cast<std::size_t>(length));
    AfxLayer::SetControlTextAnsi(c, storage.Data(), scan.length, &storage, &scan);
  }
  return TRUE;
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
  // The same bits read two ways: 0xFFFFFFFF gives "-1" when signed and "4294967295" when not.
  const std::string digits =
      bSigned ? std::to_string(static_cast<int>(nValue)) : std::to_string(nValue);
  CWnd* c = GetDlgItem(nID);
  if (c != nullptr) AfxLayer::SetControlText(c, std::u16string(digits.begin(), digits.end()));
}

// With 1001, 1003 and 1002, the middle button is checked and the other two are unchecked.
// Identifiers in the range that have no control are passed over by CheckDlgButton.
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    CheckDlgButton(id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
}

// Returns the lowest identifier in the range whose button is checked, or 0 when none is.
int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    if (IsDlgButtonChecked(id) == BST_CHECKED) return id;
  return 0;
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
  CWnd* c = GetDlgItem(nIDButton);
  // This 0 equals BST_UNCHECKED, so a caller cannot tell a missing control from an unchecked one.
  if (c == nullptr || !IsButtonKind(AfxLayer::State(c).kind) || c->m_pWidget == nullptr) return 0;
  return static_cast<QAbstractButton*>(c->m_pWidget)->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
  CWnd* c = GetDlgItem(nIDButton);
  if (c == nullptr || c->m_pWidget == nullptr) return;
  const AfxControlKind k = AfxLayer::State(c).kind;
  // Narrower than IsButtonKind: a push button can be asked for its state but is not given one.
  if (k != AfxControlKind::CheckBox && k != AfxControlKind::RadioButton) return;
  auto* b = static_cast<QAbstractButton*>(c->m_pWidget);
  // Keeps the widget from signalling a change that the program makes itself, as if the user had
  // clicked.
  const QSignalBlocker block(b);
  b->setChecked(nCheck != BST_UNCHECKED);
}

int CWnd::GetWindowTextLength() const { return AfxControlAdapterOf(this).TextLength(this); }

bool CWnd::GetWindowTextRuns(std::vector<AfxTextRun>& runs) const {
  runs.clear();
  return AfxControlAdapterOf(this).TextRuns(this, runs);
}

// Counts bytes, not characters, by converting the whole text; avoid calling it repeatedly on a
// long one.
int CWnd::GetWindowTextLengthA() const {
  return static_cast<int>(AfxWideToAnsi(AfxLayer::ControlText(this)).size());
}

void CWnd::GetWindowText(CString& rString) const {
  // Emptied first: a short text moved into a string keeps that string's old storage.
  rString.Empty();
  rString = CString(AfxLayer::ControlText(this));
}

int CWnd::GetWindowTextW(LPWSTR lpszStringBuf, int nMaxCount) const {
  if (lpszStringBuf == nullptr || nMaxCount <= 0) return 0;
  const std::u16string text = AfxLayer::ControlText(this);
  // One unit is kept for the terminator: with nMaxCount 4, "Hello" is copied as "Hel" and the
  // result is 3.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(nMaxCount - 1));
  std::copy_n(text.data(), n, lpszStringBuf);
  lpszStringBuf[n] = 0;
  return static_cast<int>(n);
}

void CWnd::SetWindowText(LPCWSTR lpszString) {
  AfxLayer::SetControlText(this, lpszString != nullptr ? std::u16string_view(lpszString) : u"");
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return AfxCallWndProc(this, message, wParam, lParam);
}

// Sent as a message, so that it takes the same path as a WM_SETFONT from elsewhere; a null pFont
// sends a null handle.
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT,
              reinterpret_cast<WPARAM>(pFont != nullptr ? pFont->GetSafeHfont() : nullptr),
              bRedraw);
}

// The result is the icon that the message replaced, as DefWindowProc returns it for a dialog.
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const {
  if (m_pState->iconicOverride) return *m_pState->iconicOverride;
  return m_pWidget != nullptr && m_pWidget->isMinimized() ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const {
  return m_pWidget != nullptr && m_pWidget->isVisible() ? TRUE : FALSE;
}

void CWnd::GetClientRect(LPRECT lpRect) const {
  if (lpRect == nullptr) return;
  if (m_pState->clientOverride) {
    *lpRect = *m_pState->clientOverride;
  } else if (m_pWidget != nullptr) {
    *lpRect = RECT{0, 0, m_pWidget->width(), m_pWidget->height()};
  } else {
    *lpRect = RECT{0, 0, 0, 0};
  }
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const {
  AfxWndState& st = *m_pState;
  if (m_pWidget == nullptr || st.kind != AfxControlKind::Dialog || (st.style & WS_SYSMENU) == 0)
    return nullptr;
  // Built at the first request and then kept, so items the program appends are still there on the
  // next call. The window owns the menu. bRevert builds it anew and returns nullptr, and a pointer
  // obtained before is then no longer valid.
  if (bRevert || !st.pSysMenu) {
    st.pSysMenu = std::make_unique<CMenu>();
    st.pSysMenu->AppendMenuW(MF_STRING, SC_RESTORE, u"&Restore");
    st.pSysMenu->AppendMenuW(MF_STRING, SC_MOVE, u"&Move");
    if ((st.style & WS_MINIMIZEBOX) != 0)
      st.pSysMenu->AppendMenuW(MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    st.pSysMenu->AppendMenuW(MF_SEPARATOR);
    st.pSysMenu->AppendMenuW(MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  }
  return bRevert ? nullptr : st.pSysMenu.get();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Commands go to OnCommand, not to DispatchThroughMaps; a handled one gives the result 0.
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
  }
  LRESULT lResult = 0;
  if (DispatchThroughMaps(AfxMessage{message, wParam, lParam}, lResult)) return lResult;
  return DefWindowProc(message, wParam, lParam);
}

// The low word is the identifier and the high word the notification code: 0x03000064 is EN_CHANGE
// (0x0300) from control 100.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pState->kind != AfxControlKind::Dialog)
    return AfxLayer::ControlDefWindowProc(this, message, wParam, lParam);
  switch (message) {
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(m_pState->hFont);
    case WM_SETFONT:
      // Only the handle is stored; the redraw flag in lParam plays no part for a dialog.
      m_pState->hFont = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_SETICON: {
      HICON hNew = reinterpret_cast<HICON>(lParam);
      // Any wParam other than ICON_BIG addresses the small slot.
      HICON& slot = wParam == ICON_BIG ? m_pState->hIconBig : m_pState->hIconSmall;
      HICON hOld = slot;
      slot = hNew;
      if (m_pWidget != nullptr) {
        // The widget shows one icon, the big one if set. Setting the small icon while a big one
        // exists changes the slot but not what is seen.
        HICON shown = m_pState->hIconBig != nullptr ? m_pState->hIconBig : m_pState->hIconSmall;
        AfxIconObject* icon = AfxIconFromHandle(shown);
        m_pWidget->setWindowIcon(icon != nullptr ? icon->icon : QIcon());
      }
      return reinterpret_cast<LRESULT>(hOld);
    }
    case WM_ICONERASEBKGND: {
      AfxDCObject* dc = AfxDCFromHandle(reinterpret_cast<HDC>(wParam));
      if (dc != nullptr && dc->painter != nullptr && m_pWidget != nullptr)
        dc->painter->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
      // Reported as erased even when there was no painter or widget to fill with.
      return 1;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m_pState->hIconBig);
    default:
      return 0;
  }
}

LRESULT CWnd::Default() {
  // Works from the message being dispatched, not from the handler's arguments, so changing those
  // before calling a base handler has no effect. Call it only while a message is being handled.
  const AfxMessage m = AfxCurrentMessage();
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
// The arguments go unnamed because Default takes the original ones from the current message.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
