/*
 * Matches a message against map entries and walks the chain of maps from the object's own class to
 * the root, stopping at the first handler that runs.
 */
#include "platform/ui/msgmap.h"

bool AfxEntryMatches(UINT nMessage, UINT nCode, UINT nID, UINT nLastID, const AfxMessage& msg) {
  if (nMessage != msg.message) return false;
  if (nMessage != WM_COMMAND) return true;
  const UINT id = LOWORD(msg.wParam);
  const UINT code = HIWORD(msg.wParam);
  return code == nCode && id >= nID && id <= nLastID;
}

CCmdTarget::~CCmdTarget() = default;

// The root map has no base getter, which ends the walk.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP messageMap = {
      nullptr, [](CCmdTarget*, const AfxMessage&, LRESULT&) { return false; }};
  return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchThroughMaps(const AfxMessage& msg, LRESULT& lResult) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    if (map->pfnDispatch(this, msg, lResult)) return true;
  }
  return false;
}

// Packs id and code into wParam as WM_COMMAND carries them, so both are cut to 16 bits.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  LRESULT lResult = 0;
  const AfxMessage msg{WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode)), 0};
  return DispatchThroughMaps(msg, lResult) ? TRUE : FALSE;
}
