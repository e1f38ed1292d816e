// An edit control's text read in place, as the runs of its stores.
#include "platform/ui/editbox/editbox.h"
#include "platform/ui/internal.h"
#include "platform/ui/wnd.h"

bool CWnd::GetWindowTextRuns(std::vector<AfxTextRun>& runs) const {
  runs.clear();
  if (m_pState->kind != AfxControlKind::Edit || m_pWidget == nullptr) return false;
  const auto* box = static_cast<const CEditBox*>(m_pWidget);
  const std::int32_t length = box->GetTextLength();
  for (std::int32_t pos = 0; pos < length;) {
    AfxTextRun r;
    r.length = box->GetTextRun(pos, &r.bytes, &r.units);
    if (r.length <= 0) break;
    runs.push_back(r);
    pos += r.length;
  }
  return true;
}
