// The layer's dispatch: every message a window gets runs through AfxCallWndProc, which keeps the
// message being handled, shows the wait cursor for long work, and catches and reports every
// failure of a handler; the same report serves the application's start-up and exit.
#include <cstdint>
#include <new>

#include "platform/sys/message.h"
#include "platform/ui/controlkinds.h"
#include "platform/ui/editbox/editbox.h"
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

// A command from a control of a dialog whose boxes hold a long text: it may work on that text.
bool IsLongCommand(CWnd* pWnd, UINT nMsg, WPARAM wParam) {
  if (nMsg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return false;
  const auto* pDlg = dynamic_cast<const CDialog*>(pWnd);
  if (pDlg == nullptr || !AfxLayer::HasDlgState(pDlg)) return false;
  std::int64_t units = 0;
  for (const auto& c : AfxLayer::DlgState(pDlg).controls)
    if (AfxControlAdapterOf(c.get()).TakesText())
      units += AfxControlAdapterOf(c.get()).TextLength(c.get());
  return units >= kAfxLongWorkUnits;
}

}  // namespace

const AfxMessage& AfxCurrentMessage() { return CurrentMessage(); }

void AfxTestSetDispatchObserver(AfxDispatchObserver observer) {
  DispatchObserver() = std::move(observer);
}

void AfxReportMemoryException() {
  try {
    AfxMessageBox(u"Out of memory.", MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
  } catch (...) {
  }
}

void AfxReportOleException(SCODE sc) {
  try {
    const std::u16string text = AfxFormatSystemMessage(sc);
    AfxMessageBox(text.empty() ? u"Internal application error." : text.c_str(), MB_ICONSTOP);
  } catch (...) {
  }
}

void AfxReportInternalError() {
  try {
    AfxMessageBox(u"Internal application error.", MB_ICONSTOP);
  } catch (...) {
  }
}

std::u16string AfxFormatSystemMessage(HRESULT hr) {
  WCHAR buffer[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), 0, buffer, 512, nullptr);
  std::u16string text(buffer, n);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

bool AfxRunReported(const std::function<void()>& work, bool report) {
  try {
    work();
    return true;
  } catch (const CMemoryException&) {
    if (report) AfxReportMemoryException();
  } catch (const std::bad_alloc&) {
    if (report) AfxReportMemoryException();
  } catch (const COleException& e) {
    if (report) AfxReportOleException(e.m_sc);
  } catch (...) {
    if (report) AfxReportInternalError();
  }
  return false;
}

LRESULT AfxCallWndProc(CWnd* pWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  const AfxMessage saved = CurrentMessage();
  CurrentMessage() = AfxMessage{nMsg, wParam, lParam};
  if (DispatchObserver()) DispatchObserver()(pWnd, nMsg, wParam, lParam);
  LRESULT lResult = 0;
  // Every exception is reported here and dropped: it must not unwind through Qt. A failure while
  // painting is dropped silently.
  AfxRunReported(
      [&] {
        // Released before a failure is reported.
        const AfxWaitCursor wait(IsLongCommand(pWnd, nMsg, wParam));
        lResult = AfxLayer::WindowProc(pWnd, nMsg, wParam, lParam);
      },
      nMsg != WM_PAINT);
  CurrentMessage() = saved;
  return lResult;
}
