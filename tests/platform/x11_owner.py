#!/usr/bin/env python3
"""An X11 CLIPBOARD owner for the paste tests, well-behaved or not.

Usage: x11_owner.py <mode> <target> <file>
  The owner offers the bytes of <file> as <target> (an X target name such as UTF8_STRING or
  "text/plain;charset=utf-16"), and prints "ready" once it owns CLIPBOARD. Modes:
  plain       answers TARGETS and the data request, in one piece
  incr        the same through an incremental transfer of 4 KiB pieces
  trickle     an incremental transfer of 256-byte pieces, each 0.25 s after the reader took the
              last one: slow, but always moving
  silent      owns the selection and answers nothing
  no-targets  answers nothing to TARGETS (and everything else)
  incr-stall  starts an incremental transfer, sends one piece and then nothing more
  die         answers TARGETS, and ends on the data request without answering it
  manager     a clipboard manager: owns CLIPBOARD_MANAGER, and on SAVE_TARGETS reads CLIPBOARD
              as <target> into <file> and answers
The owner ends when it loses the selection, or after 60 s.
"""
import signal
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

mode, target_name, path = sys.argv[1], sys.argv[2], sys.argv[3]
payload = b""
if mode != "manager":
    with open(path, "rb") as f:
        payload = f.read()

d = display.Display()
window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clipboard = d.intern_atom("CLIPBOARD")
targets = d.intern_atom("TARGETS")
incr = d.intern_atom("INCR")
target = d.intern_atom(target_name)
owned = d.intern_atom("CLIPBOARD_MANAGER") if mode == "manager" else clipboard
window.set_selection_owner(owned, X.CurrentTime)
d.sync()
if d.get_selection_owner(owned) != window:
    sys.exit("x11_owner: could not take the selection")
signal.alarm(60)
print("ready", flush=True)

piece = {"incr": 4096, "trickle": 256, "incr-stall": 4096}.get(mode, 0)
# Incremental transfers under way: requestor window id -> [window, property, offset].
transfers = {}


def notify(req, prop):
    req.requestor.send_event(event.SelectionNotify(
        time=req.time, requestor=req.requestor, selection=req.selection, target=req.target,
        property=prop))
    d.flush()


while True:
    e = d.next_event()
    if e.type == X.SelectionClear:
        sys.exit(0)
    if e.type == X.SelectionRequest and mode == "manager":
        if e.target != d.intern_atom("SAVE_TARGETS"):
            notify(e, X.NONE)
            continue
        saved = d.intern_atom("SAVED")
        window.convert_selection(clipboard, target, saved, X.CurrentTime)
        d.flush()
        while True:
            n = d.next_event()
            if n.type == X.SelectionNotify and n.requestor == window:
                break
        prop = window.get_full_property(saved, X.AnyPropertyType) if n.property else None
        with open(path, "wb") as f:
            f.write(bytes(prop.value) if prop is not None else b"")
        notify(e, e.property)
        sys.exit(0)
    if e.type == X.SelectionRequest:
        if mode == "silent" or (mode == "no-targets" and e.target == targets):
            continue
        prop = e.property or e.target
        if e.target == targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, target])
            notify(e, prop)
        elif e.target == target:
            if mode == "die":
                sys.exit(0)
            if piece:
                e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                e.requestor.change_property(prop, incr, 32, [len(payload)])
                transfers[e.requestor.id] = [e.requestor, prop, 0]
            else:
                e.requestor.change_property(prop, target, 8, payload)
            notify(e, prop)
        else:
            notify(e, X.NONE)
    elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
        t = transfers.get(e.window.id)
        if t is None or e.atom != t[1]:
            continue
        w, prop, offset = t
        if mode == "incr-stall" and offset > 0:
            continue
        if mode == "trickle":
            time.sleep(0.25)
        chunk = payload[offset:offset + piece]
        w.change_property(prop, target, 8, chunk)
        d.flush()
        t[2] = offset + len(chunk)
        if not chunk:
            del transfers[e.window.id]
