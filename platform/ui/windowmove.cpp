/*
 * Lets the user move a window with the keyboard on X11 by asking the window manager to run the
 * move. AfxCanMoveByKeyboard tells whether the request can work, by looking for the
 * _NET_WM_MOVERESIZE atom in the root window's list of supported hints; AfxStartKeyboardMove sends
 * the request and does not repeat that check. On a platform other than xcb the first returns false
 * and the second does nothing.
 */
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "platform/ui/internal.h"

namespace {

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The 0 passed for only_if_exists makes the server create a name it does not know, so
// XCB_ATOM_NONE here means that the request failed. The reply is malloc'ed by xcb and must be
// freed.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

xcb_window_t RootOf(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Whether the window manager lists _NET_WM_MOVERESIZE in the root window's _NET_SUPPORTED.
bool ManagerSupportsMoveResize(xcb_connection_t* c) {
  const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
  const xcb_atom_t moveResize = Atom(c, "_NET_WM_MOVERESIZE");
  if (supported == XCB_ATOM_NONE || moveResize == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, RootOf(c), supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
  bool found = false;
  if (r != nullptr && r->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    // The length is in bytes and an atom takes four: 80 bytes are 20 atoms.
    const int n = xcb_get_property_value_length(r) / 4;
    for (int i = 0; i < n && !found; ++i) found = atoms[i] == moveResize;
  }
  std::free(r);
  return found;
}

}  // namespace

bool AfxCanMoveByKeyboard(const QWidget* window) {
  xcb_connection_t* c = X11Connection();
  return c != nullptr && window != nullptr && ManagerSupportsMoveResize(c);
}

void AfxStartKeyboardMove(QWidget* window) {
  xcb_connection_t* c = X11Connection();
  // windowHandle() is null until the widget has a native window to name in the message.
  if (c == nullptr || window == nullptr || window->windowHandle() == nullptr) return;
  // _NET_WM_MOVERESIZE_MOVE_KEYBOARD, asked of the window manager by a client message to the
  // root window; the pointer position and button do not apply to a keyboard move.
  constexpr uint32_t kMoveKeyboard = 10;
  constexpr uint32_t kSourceApplication = 1;
  xcb_client_message_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(window->windowHandle()->winId());
  e.type = Atom(c, "_NET_WM_MOVERESIZE");
  const QPoint at = QCursor::pos();
  e.data.data32[0] = static_cast<uint32_t>(at.x());
  e.data.data32[1] = static_cast<uint32_t>(at.y());
  e.data.data32[2] = kMoveKeyboard;
  e.data.data32[3] = 0;
  e.data.data32[4] = kSourceApplication;
  xcb_send_event(c, 0, RootOf(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  // Without the flush the event could stay in xcb's output buffer.
  xcb_flush(c);
}
