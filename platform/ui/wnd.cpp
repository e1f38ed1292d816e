#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/exception.h"
#include "platform/sys/lasterror.h"
#include "platform/sys/memory.h"
#include "platform/sys/scan.h"
#include "platform/sys/surrogates.h"
#include "platform/ui/editbox.h"
#include "platform/ui/internal.h"
#include "platform/ui/testhooks.h"

namespace {

AfxMessage& CurrentMessage() {
  static AfxMessage current{};
  return current;
}

AfxDispatchObserver& DispatchObserver() {
  static AfxDispatchObserver observer;
  return observer;
}

}  // namespace

std::u16string AfxStripPrefixes(std::u16string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

namespace {

bool IsButtonKind(AfxControlKind k) {
  return k == AfxControlKind::PushButton || k == AfxControlKind::CheckBox ||
         k == AfxControlKind::RadioButton;
}

}  // namespace

QString AfxToQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string AfxFromQString(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

namespace {

// A conversion that failed. A text whose converted length would pass what an int counts (a long
// text in a code set of several bytes a character) cannot be had as one string, and a converter
// without memory cannot run: both are out of memory, which the command's caller shows. Any other
// failure is the converter's, reported with its own code rather than taken for a memory failure
// or handed on as an empty text.
[[noreturn]] void ThrowConversionFailure() {
  const DWORD error = GetLastError();
  if (error == ERROR_ARITHMETIC_OVERFLOW || error == ERROR_OUTOFMEMORY) AfxThrowMemoryException();
  AfxThrowOleException(HRESULT_FROM_WIN32(error));
}

}  // namespace

// The ANSI code page is the global locale's code set, which start-up takes from the environment.
std::string AfxWideToAnsi(std::u16string_view s) {
  if (s.empty()) return {};
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) AfxThrowMemoryException();
  const int n = static_cast<int>(s.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, s.data(), n, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) ThrowConversionFailure();
  std::string out;
  ResizeLargeBuffer(out, static_cast<std::size_t>(needed));
  const int written =
      WideCharToMultiByte(CP_ACP, 0, s.data(), n, out.data(), needed, nullptr, nullptr);
  if (written <= 0) ThrowConversionFailure();
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u16string AfxAnsiToWide(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) AfxThrowMemoryException();
  const int n = static_cast<int>(s.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, s.data(), n, nullptr, 0);
  if (needed <= 0) ThrowConversionFailure();
  std::u16string out;
  ResizeLargeBuffer(out, static_cast<std::size_t>(needed));
  const int written = MultiByteToWideChar(CP_ACP, 0, s.data(), n, out.data(), needed);
  if (written <= 0) ThrowConversionFailure();
  out.resize(static_cast<std::size_t>(written));
  return out;
}

CStringA AfxControlTextAnsi(const CWnd* pCtl) {
  if (AfxLayer::State(pCtl).kind != AfxControlKind::Edit || AfxGetWidget(pCtl) == nullptr) {
    const std::string narrow = AfxWideToAnsi(AfxLayer::ControlText(pCtl));
    CStringA out = CStringA::Uninitialised(static_cast<int>(narrow.size()));
    std::memcpy(out.GetBuffer(), narrow.data(), narrow.size());
    return out;
  }
  const auto* box = static_cast<const CEditBox*>(AfxGetWidget(pCtl));
  const std::int32_t length = box->GetTextLength();
  // Text the box keeps as bytes is its own narrow form when it is ASCII, in a code set that writes
  // ASCII as ASCII.
  if (box->TextIsNarrow() && CodePageKeepsAscii(CP_ACP)) {
    CStringA out = CStringA::Uninitialised(length);
    box->CopyNarrowText(out.GetBuffer());
    if (ScanBytes(out.GetString(), static_cast<std::size_t>(length)).ascii) return out;
  }
  // A slice at a time, counted first and then converted, each slice ending on a whole
  // character; no copy of the whole text is made.
  constexpr std::int32_t kSlice = 1 << 15;
  std::u16string slice;
  auto forEachSlice = [&](auto&& convert) {
    for (std::int32_t from = 0; from < length;) {
      std::int32_t to = length - from > kSlice ? from + kSlice : length;
      slice = box->GetTextRange(from, to);
      if (to < length && IsHighSurrogate(slice.back())) {
        slice.pop_back();
        --to;
      }
      convert(slice);
      from = to;
    }
  };
  std::uint64_t total = 0;
  forEachSlice([&](const std::u16string& units) {
    const int n = WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) ThrowConversionFailure();
    total += static_cast<std::uint64_t>(n);
  });
  // A text whose converted length would pass what an int counts cannot be had as one string.
  if (total > static_cast<std::uint64_t>(INT32_MAX)) AfxThrowMemoryException();
  CStringA out = CStringA::Uninitialised(static_cast<int>(total));
  std::uint64_t at = 0;
  forEachSlice([&](const std::u16string& units) {
    const int n =
        WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()),
                            out.GetBuffer() + at, static_cast<int>(total - at), nullptr, nullptr);
    if (n <= 0) ThrowConversionFailure();
    at += static_cast<std::uint64_t>(n);
  });
  return out;
}

void AfxTestSetDispatchObserver(AfxDispatchObserver observer) {
  DispatchObserver() = std::move(observer);
}

void AfxTestOverrideWindowState(CWnd* pWnd, std::optional<BOOL> iconic,
                                std::optional<RECT> clientRect) {
  AfxLayer::State(pWnd).iconicOverride = iconic;
  AfxLayer::State(pWnd).clientOverride = clientRect;
}

namespace {

// A command from a control of a dialog whose boxes hold a long text: it may work on that text.
bool IsLongCommand(CWnd* pWnd, UINT nMsg, WPARAM wParam) {
  if (nMsg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return false;
  const auto* pDlg = dynamic_cast<const CDialog*>(pWnd);
  if (pDlg == nullptr || !AfxLayer::HasDlgState(pDlg)) return false;
  std::int64_t units = 0;
  for (const auto& c : AfxLayer::DlgState(pDlg).controls)
    if (AfxLayer::State(c.get()).kind == AfxControlKind::Edit && AfxGetWidget(c.get()) != nullptr)
      units += static_cast<const CEditBox*>(AfxGetWidget(c.get()))->GetTextLength();
  return units >= kAfxLongWorkUnits;
}

}  // namespace

LRESULT AfxCallWndProc(CWnd* pWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  const AfxMessage saved = CurrentMessage();
  CurrentMessage() = AfxMessage{nMsg, wParam, lParam};
  if (DispatchObserver()) DispatchObserver()(pWnd, nMsg, wParam, lParam);
  LRESULT lResult = 0;
  const bool painting = nMsg == WM_PAINT;
  // Every exception is reported here and dropped: it must not unwind through Qt.
  try {
    // Released before a failure is reported.
    const AfxWaitCursor wait(IsLongCommand(pWnd, nMsg, wParam));
    lResult = AfxLayer::WindowProc(pWnd, nMsg, wParam, lParam);
  } catch (const CMemoryException&) {
    if (!painting) AfxReportMemoryException();
  } catch (const std::bad_alloc&) {
    if (!painting) AfxReportMemoryException();
  } catch (const COleException& e) {
    if (!painting) AfxReportOleException(e.m_sc);
  } catch (...) {
    if (!painting) AfxReportInternalError();
  }
  CurrentMessage() = saved;
  return lResult;
}

CWnd::CWnd() : m_pState(std::make_unique<AfxWndState>()) {}

CWnd::~CWnd() = default;

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP messageMap = {
      &CCmdTarget::GetThisMessageMap,
      [](CCmdTarget*, const AfxMessage&, LRESULT&) { return false; }};
  return &messageMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd* AfxLayer::FindControl(const CWnd* pParent, int nID) {
  const auto* pDlg = dynamic_cast<const CDialog*>(pParent);
  if (pDlg == nullptr || !pDlg->m_pDlgState) return nullptr;
  for (const auto& c : pDlg->m_pDlgState->controls)
    if (c->m_nID == nID && nID != -1) return c.get();
  return nullptr;
}

CWnd* AfxLayer::ControlOfWidget(const CDialog* pDlg, const QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    if (w == pDlg->m_pWidget) return nullptr;
    for (const auto& c : pDlg->m_pDlgState->controls)
      if (c->m_pWidget == w) return c.get();
  }
  return nullptr;
}

void AfxLayer::SetControlText(CWnd* pCtl, std::u16string_view text) {
  AfxWndState& st = *pCtl->m_pState;
  QWidget* w = pCtl->m_pWidget;
  if (w == nullptr) return;
  const QSignalBlocker block(w);
  switch (st.kind) {
    case AfxControlKind::Edit:
      static_cast<CEditBox*>(w)->SetText(text);
      ++st.programTexts;
      return;
    case AfxControlKind::Static: {
      st.text.assign(text);
      auto* label = static_cast<QLabel*>(w);
      if ((st.style & SS_NOPREFIX) != 0 || label->buddy() != nullptr) {
        label->setText(AfxToQString(text));
      } else {
        label->setText(AfxToQString(AfxStripPrefixes(text)));
      }
      static_cast<AfxStaticText*>(label)->Fit();
      if (st.pDescribes != nullptr) AfxLayer::UpdateDescription(st.pDescribes);
      return;
    }
    case AfxControlKind::GroupBox:
      st.text.assign(text);
      static_cast<QGroupBox*>(w)->setTitle(AfxToQString(text));
      return;
    case AfxControlKind::PushButton:
    case AfxControlKind::CheckBox:
    case AfxControlKind::RadioButton: {
      st.text.assign(text);
      auto* b = static_cast<QAbstractButton*>(w);
      b->setText(AfxToQString(text));
      // The dialog's keyboard handling owns the mnemonics; Qt's own shortcut would click late.
      b->setShortcut(QKeySequence());
      return;
    }
    case AfxControlKind::Dialog:
      st.text.assign(text);
      w->setWindowTitle(AfxToQString(text));
      return;
    case AfxControlKind::Icon:
      st.text.assign(text);
      return;
  }
}

void AfxLayer::SetControlText(CWnd* pCtl, std::u16string&& text) {
  if (pCtl->m_pState->kind != AfxControlKind::Edit || pCtl->m_pWidget == nullptr) {
    SetControlText(pCtl, std::u16string_view(text));
    return;
  }
  const QSignalBlocker block(pCtl->m_pWidget);
  static_cast<CEditBox*>(pCtl->m_pWidget)->SetText(std::move(text));
  ++pCtl->m_pState->programTexts;
}

void AfxLayer::SetControlTextAnsi(CWnd* pCtl, const char* p, std::size_t n, CLargeBuffer* storage) {
  QWidget* w = pCtl->m_pWidget;
  if (pCtl->m_pState->kind == AfxControlKind::Edit && w != nullptr &&
      n <= static_cast<std::size_t>(CEditBox::kMaxLength) && CodePageKeepsAscii(CP_ACP)) {
    const ByteScan scan = ScanBytes(p, n);
    if (scan.ascii) {
      CLargeBuffer bytes;
      if (storage != nullptr) {
        bytes = std::move(*storage);
      } else {
        try {
          bytes = CLargeBuffer(n);
        } catch (const std::bad_alloc&) {
          AfxThrowMemoryException();
        }
        if (n > 0) std::memcpy(bytes.Data(), p, n);
      }
      const QSignalBlocker block(w);
      static_cast<CEditBox*>(w)->SetText(std::move(bytes), static_cast<std::int32_t>(n),
                                         !scan.lineBreaks);
      ++pCtl->m_pState->programTexts;
      return;
    }
  }
  SetControlText(pCtl, AfxAnsiToWide(std::string_view(p, n)));
}

std::u16string AfxLayer::ControlText(const CWnd* pCtl) {
  const AfxWndState& st = *pCtl->m_pState;
  if (st.kind == AfxControlKind::Edit && pCtl->m_pWidget != nullptr)
    return static_cast<const CEditBox*>(pCtl->m_pWidget)->GetText();
  return st.text;
}

LRESULT AfxLayer::ControlDefWindowProc(CWnd* pCtl, UINT m, WPARAM wParam, LPARAM lParam) {
  AfxWndState& st = *pCtl->m_pState;
  QWidget* w = pCtl->m_pWidget;
  switch (m) {
    case WM_SETFONT: {
      HFONT h = reinterpret_cast<HFONT>(wParam);
      st.hFont = h;
      if (w != nullptr) {
        AfxFontObject* f = AfxFontFromHandle(h);
        w->setFont(f != nullptr ? f->font : AfxDefaultGuiFont());
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0) w->update();
      }
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st.hFont);
    default:
      return 0;
  }
}

CWnd* CWnd::GetDlgItem(int nID) const { return AfxLayer::FindControl(this, nID); }

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  if (CWnd* c = GetDlgItem(nID)) c->GetWindowText(rString);
  return rString.GetLength();
}

UINT CWnd::GetDlgItemTextW(int nID, LPWSTR lpStr, int nMaxCount) const {
  CWnd* c = GetDlgItem(nID);
  if (c == nullptr || lpStr == nullptr || nMaxCount <= 0) return 0;
  return static_cast<UINT>(c->GetWindowTextW(lpStr, nMaxCount));
}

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
    while (n < limit) {
      std::size_t len = std::mbrlen(narrow.data() + n, narrow.size() - n, &state);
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
  // The text ends at its first zero byte; the storage goes over with it.
  const std::size_t n = std::strlen(text.GetString());
  const int length = text.GetLength();
  CLargeBuffer storage = text.TakeStorage();
  if (length == 0) {
    AfxLayer::SetControlTextAnsi(c, "", 0);
  } else {
    AfxLayer::SetControlTextAnsi(c, storage.Data(), n, &storage);
  }
  return TRUE;
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
  const std::string digits =
      bSigned ? std::to_string(static_cast<int>(nValue)) : std::to_string(nValue);
  CWnd* c = GetDlgItem(nID);
  if (c != nullptr) AfxLayer::SetControlText(c, std::u16string(digits.begin(), digits.end()));
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    CheckDlgButton(id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
}

int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    if (IsDlgButtonChecked(id) == BST_CHECKED) return id;
  return 0;
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
  CWnd* c = GetDlgItem(nIDButton);
  if (c == nullptr || !IsButtonKind(AfxLayer::State(c).kind) || c->m_pWidget == nullptr) return 0;
  return static_cast<QAbstractButton*>(c->m_pWidget)->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
  CWnd* c = GetDlgItem(nIDButton);
  if (c == nullptr || c->m_pWidget == nullptr) return;
  const AfxControlKind k = AfxLayer::State(c).kind;
  if (k != AfxControlKind::CheckBox && k != AfxControlKind::RadioButton) return;
  auto* b = static_cast<QAbstractButton*>(c->m_pWidget);
  const QSignalBlocker block(b);
  b->setChecked(nCheck != BST_UNCHECKED);
}

int CWnd::GetWindowTextLength() const {
  if (m_pState->kind == AfxControlKind::Edit && m_pWidget != nullptr)
    return static_cast<const CEditBox*>(m_pWidget)->GetTextLength();
  return static_cast<int>(m_pState->text.size());
}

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

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT,
              reinterpret_cast<WPARAM>(pFont != nullptr ? pFont->GetSafeHfont() : nullptr),
              bRedraw);
}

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

HWND CWnd::GetSafeHwnd() const {
  return m_pWidget != nullptr ? reinterpret_cast<HWND>(const_cast<CWnd*>(this)) : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) { return reinterpret_cast<CWnd*>(hWnd); }

QWidget* AfxGetWidget(const CWnd* pWnd) { return pWnd != nullptr ? pWnd->m_pWidget : nullptr; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
  }
  LRESULT lResult = 0;
  if (DispatchThroughMaps(AfxMessage{message, wParam, lParam}, lResult)) return lResult;
  return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pState->kind != AfxControlKind::Dialog)
    return AfxLayer::ControlDefWindowProc(this, message, wParam, lParam);
  switch (message) {
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(m_pState->hFont);
    case WM_SETFONT:
      m_pState->hFont = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_SETICON: {
      HICON hNew = reinterpret_cast<HICON>(lParam);
      HICON& slot = wParam == ICON_BIG ? m_pState->hIconBig : m_pState->hIconSmall;
      HICON hOld = slot;
      slot = hNew;
      if (m_pWidget != nullptr) {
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
      return 1;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m_pState->hIconBig);
    default:
      return 0;
  }
}

LRESULT CWnd::Default() {
  const AfxMessage m = CurrentMessage();
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
