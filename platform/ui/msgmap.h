// Message maps: static tables of (message or notification, control id or range, handler), each
// chained to its base class's table. A handler is a member function of the class that owns the
// table; the entry keeps its exact type, one alternative per handler signature, so nothing is cast.
#pragma once

#include <variant>

#include "platform/ui/winuser.h"

class CCmdTarget;

// One message as the dispatch sees it.
struct AfxMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Handler signatures, one per kind of entry.
template <class T>
using AfxPmsgV = void (T::*)();  // commands, notifications, WM_PAINT, WM_CLOSE
template <class T>
using AfxPmsgCursor = HCURSOR (T::*)();  // WM_QUERYDRAGICON
template <class T>
using AfxPmsgSysCommand = void (T::*)(UINT, LPARAM);  // WM_SYSCOMMAND
template <class T>
using AfxPmsgRange = void (T::*)(UINT);  // command and notification ranges: gets the id

template <class T>
using AfxHandler = std::variant<std::monostate, AfxPmsgV<T>, AfxPmsgCursor<T>, AfxPmsgSysCommand<T>,
                                AfxPmsgRange<T>>;

template <class T>
struct AfxMsgMapEntry {
  UINT nMessage = 0;  // 0 ends the table
  UINT nCode = 0;     // notification code, for WM_COMMAND
  UINT nID = 0;       // first control or command id, for WM_COMMAND
  UINT nLastID = 0;   // last id of the range
  AfxHandler<T> pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  // Calls the handler this table has for `msg` on `pTarget`, which is of the table's class;
  // false when the table has none.
  bool (*pfnDispatch)(CCmdTarget* pTarget, const AfxMessage& msg, LRESULT& lResult);
};

bool AfxEntryMatches(UINT nMessage, UINT nCode, UINT nID, UINT nLastID, const AfxMessage& msg);

template <class T>
bool AfxDispatchEntries(T* p, const AfxMsgMapEntry<T>* e, const AfxMessage& msg, LRESULT& lResult) {
  for (; e->nMessage != 0; ++e) {
    if (!AfxEntryMatches(e->nMessage, e->nCode, e->nID, e->nLastID, msg)) continue;
    lResult = 0;
    if (auto f = std::get_if<AfxPmsgV<T>>(&e->pfn)) {
      (p->**f)();
    } else if (auto fc = std::get_if<AfxPmsgCursor<T>>(&e->pfn)) {
      lResult = reinterpret_cast<LRESULT>((p->**fc)());
    } else if (auto fs = std::get_if<AfxPmsgSysCommand<T>>(&e->pfn)) {
      (p->**fs)(static_cast<UINT>(msg.wParam), msg.lParam);
    } else if (auto fr = std::get_if<AfxPmsgRange<T>>(&e->pfn)) {
      (p->**fr)(LOWORD(msg.wParam));
    } else {
      continue;
    }
    return true;
  }
  return false;
}

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget();

  // Routes a command or control notification through this object's chain of maps; TRUE when a
  // handler ran.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // Runs the first handler for `msg` along the chain from this object's map to the root.
  bool DispatchThroughMaps(const AfxMessage& msg, LRESULT& lResult);
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static const AfxMsgMapEntry<ThisClass> _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                   \
      AfxMsgMapEntry<ThisClass>{}                                                           \
    };                                                                                      \
    static const AFX_MSGMAP messageMap = {                                                  \
        &TheBaseClass::GetThisMessageMap,                                                   \
        [](CCmdTarget* pTarget, const AfxMessage& msg, LRESULT& lResult) {                  \
          return AfxDispatchEntries(static_cast<ThisClass*>(pTarget), _messageEntries, msg, \
                                    lResult);                                               \
        }};                                                                                 \
    return &messageMap;                                                                     \
  }
// clang-format on

#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxPmsgV<ThisClass>{&ThisClass::OnPaint}},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxPmsgV<ThisClass>{&ThisClass::OnClose}},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxPmsgCursor<ThisClass>{&ThisClass::OnQueryDragIcon}},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, AfxPmsgSysCommand<ThisClass>{&ThisClass::OnSysCommand}},
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (id), (id), AfxPmsgV<ThisClass>{memberFxn}},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, 0, (id), (idLast), AfxPmsgRange<ThisClass>{memberFxn}},
#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND, (code), (id), (id), AfxPmsgV<ThisClass>{memberFxn}},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
  {WM_COMMAND, (code), (id), (idLast), AfxPmsgRange<ThisClass>{memberFxn}},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
