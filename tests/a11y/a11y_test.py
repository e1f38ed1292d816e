#!/usr/bin/python3
"""What a screen reader sees of the program, through AT-SPI only.

Starts the built program on the current X display with Qt's AT-SPI bridge on, finds the dialog
"Base 64 Conversion" and every control by role and name in the accessibility tree, then drives
the conversions as an assistive tool would: text goes in through the EditableText interface,
buttons are pressed through their Action interface, and results are read back through the Text
interface and the counters' names. Needs a session D-Bus with the accessibility bus
(a11y_test.sh provides both). Usage: a11y_test.py <program>
"""

import base64
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

STARTUP_TIMEOUT = 30.0
STEP_TIMEOUT = 10.0
CAPTION = "Base 64 Conversion"


class Failure(Exception):
    pass


def pump_events():
    """Delivers the AT-SPI events that have arrived to the listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


class Events:
    """The change notifications a screen reader listens to, as they arrive."""

    TYPES = ("object:text-changed:insert", "object:state-changed:checked",
             "object:property-change:accessible-name",
             "object:property-change:accessible-description", "object:state-changed:showing",
             "object:state-changed:focused", "focus:", "object:text-caret-moved",
             "object:text-selection-changed")

    def __init__(self):
        self.seen = []
        for t in self.TYPES:
            pyatspi.Registry.registerEventListener(self._on_event, t)

    def close(self):
        for t in self.TYPES:
            pyatspi.Registry.deregisterEventListener(self._on_event, t)

    def _on_event(self, event):
        try:
            self.seen.append((event.type, event.source.getRoleName(), event.source.name,
                              event.detail1, event.any_data))
        except Exception as e:  # A source gone by now is not what the checks look for.
            self.seen.append((event.type, None, None, None, repr(e)))

    def clear(self):
        pump_events()
        self.seen.clear()

    def expect(self, what, kind, role, name, data=None, detail1=None):
        """Waits for an event of `kind` from the object `role` `name` (with `data`/`detail1`)."""
        def arrived():
            for t, r, n, d1, d in self.seen:
                if (t == kind and r == role and n == name and (data is None or d == data)
                        and (detail1 is None or d1 == detail1)):
                    return True
            return False
        poll(f"no {kind} event from {role} {name!r} {what}; seen: {self.seen}", arrived)


def settle(seconds=0.4):
    """Lets the events of what was just done arrive."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump_events()
        time.sleep(0.02)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "50", *names], check=True)


def click(acc):
    x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                    "click", "1"], check=True)


def poll(what, probe, timeout=STEP_TIMEOUT, interval=0.05):
    """Calls probe() until it returns something true; fails with `what` and the last value."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        pump_events()
        try:
            last = probe()
            if last:
                return last
        except Failure:
            raise
        except Exception as e:  # The tree may be in flux while the program starts or works.
            last = e
        if time.monotonic() >= deadline:
            raise Failure(f"{what} (after {timeout:.0f} s; last seen: {last!r})")
        time.sleep(interval)


def children(acc):
    return [c for c in acc if c is not None]


def descendants(acc):
    for c in children(acc):
        yield c
        yield from descendants(c)


def role_name(acc):
    return f"{acc.getRoleName()} {acc.name!r}"


def labelled_by(acc):
    return [t for r in acc.getRelationSet()
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for t in (r.getTarget(i) for i in range(r.getNTargets()))]


def has_state(acc, state):
    return acc.getState().contains(state)


def action_index(acc, names):
    action = acc.queryAction()
    available = [action.getName(i) for i in range(action.nActions)]
    for i, n in enumerate(available):
        if n in names:
            return action, i
    raise Failure(f"{role_name(acc)} has none of the actions {names}; it has {available}")


def do_action(acc, names):
    action, i = action_index(acc, names)
    if not action.doAction(i):
        raise Failure(f"{role_name(acc)}: action {action.getName(i)!r} was refused")


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def set_text(acc, value):
    if not acc.queryEditableText().setTextContents(value):
        raise Failure(f"{role_name(acc)}: SetTextContents was refused")


def utf16_dump(data):
    """The hexadecimal dump the program shows for `data`, with its character column."""
    out = "Binary data:\r\n"
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        line = "".join(f"{b:02x} " for b in chunk) + "   " * (16 - len(chunk))
        for b in chunk:
            line += "." if b in (0, 9, 10, 13) else chr(b) if b < 0x80 else chr(0xFF00 + b)
        out += line + "\r\n"
    return out


class Dialog:
    """The controls of the dialog as found in the accessibility tree."""

    def __init__(self, app):
        self.app = app
        frames = [c for c in children(app) if c.name == CAPTION]
        if not frames:
            raise Failure(f"no top-level object named {CAPTION!r} under the application; found "
                          f"{[role_name(c) for c in children(app)]}")
        self.frame = frames[0]
        if self.frame.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
            raise Failure(f"the window {CAPTION!r} has the role {self.frame.getRoleName()!r}, "
                          "not dialog or frame")
        self.all = list(descendants(self.frame))

    def find(self, role, name):
        found = [a for a in self.all if a.getRole() == role and a.name == name]
        if len(found) != 1:
            seen = sorted({role_name(a) for a in self.all if a.getRole() == role})
            raise Failure(f"expected one {str(role).lower()} named {name!r}, found "
                          f"{len(found)}; objects of that role: {seen}")
        return found[0]

    def counter_beside(self, box):
        """The number label right of `box`, within its height: the box's byte counter."""
        bx, by, bw, bh = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        near = []
        for a in self.all:
            if a.getRole() != pyatspi.ROLE_LABEL or not a.name.lstrip("-").isdigit():
                continue
            x, y, w, h = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if x >= bx + bw and by <= y < by + bh:
                near.append(a)
        if len(near) != 1:
            raise Failure(f"expected one number label beside {role_name(box)}, found "
                          f"{[role_name(a) for a in near]}")
        return near[0]


def check_focus_entry(events, way, action, box):
    """Moves the focus into `box` by `way`: the first event from the box must be its focus, by
    its label's name; a caret or selection event before it would be taken for the focus change
    and announced as nothing."""
    events.clear()
    action()
    events.expect(f"when {way} moves the focus into it", "object:state-changed:focused", "text",
                  box.name, detail1=1)
    events.expect(f"when {way} moves the focus into it", "focus:", "text", box.name)
    settle()
    from_box = [(t, d1) for t, r, n, d1, _ in events.seen if r == "text" and n == box.name]
    first = next(i for i, (t, d1) in enumerate(from_box)
                 if t == "focus:" or (t == "object:state-changed:focused" and d1 == 1))
    early = [t for t, _ in from_box[:first]
             if t in ("object:text-caret-moved", "object:text-selection-changed")]
    check(not early, f"{way} into {role_name(box)}: {early} before its focus event; "
          f"its events: {from_box}")
    check(has_state(box, pyatspi.STATE_FOCUSED), f"{way} did not focus {role_name(box)}")


def check_attribute_runs(box):
    """Every offset lies inside the attribute run reported for it, and the runs cover the text:
    screen readers stop reading a line or word at the end of the run."""
    text = box.queryText()
    n = text.characterCount
    for offset in range(n):
        _, start, end = text.getAttributeRun(offset, False)
        check(start <= offset < end, f"the attribute run at offset {offset} of {text_of(box)!r} "
              f"is [{start}, {end})")
    for offset in range(n):
        line, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        check(start <= offset < end and line.rstrip("\r\n") in ("abc", "xyz"),
              f"the line at offset {offset} is {line!r} [{start}, {end})")


def check_group(dlg, radios):
    """Both radio buttons are members of the group box "Treat text as:" as a client sees it:
    their parent is the panel it makes and they are labelled by it."""
    group = dlg.find(pyatspi.ROLE_PANEL, "Treat text as:")
    members = children(group)
    for radio in radios:
        check(radio.parent == group, f"the parent of {role_name(radio)} is "
              f"{role_name(radio.parent)}, not the group box")
        check(members[radio.getIndexInParent()] == radio,
              f"{role_name(radio)} is not at its index in the group box's children")
        check(group in labelled_by(radio), f"{role_name(radio)} is not labelled by the group box")
    check(set(members) == set(radios), f"the group box's children are "
          f"{[role_name(m) for m in members]}")
    check(not set(radios) & set(children(dlg.frame)), "a radio button is also the dialog's child")


def open_window_menu():
    """Opens the window menu with Alt+Space; returns the menu item that took the focus and the
    menu's first enabled item."""
    focused = []

    def on_focus(event):
        if event.source.getRole() == pyatspi.ROLE_MENU_ITEM:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "focus:")
    try:
        keys("alt+space")
        item = poll("no menu item took the focus when the window menu opened",
                    lambda: focused[0] if focused else None)
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "focus:")
    first = next(c for c in children(item.parent) if c.getRole() == pyatspi.ROLE_MENU_ITEM
                 and has_state(c, pyatspi.STATE_ENABLED))
    return item, first


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.get_process_id() == pid and any(c.name == CAPTION for c in children(app)):
            return app
    return None


def check(cond, message):
    if not cond:
        raise Failure(message)


def run(program):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = subprocess.Popen([program], env=env)
    try:
        def started():
            if proc.poll() is not None:
                raise Failure(f"the program ended at start with status {proc.returncode}")
            return find_application(proc.pid)

        app = poll(f"the program's application with a window {CAPTION!r} did not appear in the "
                   "accessibility tree", started, timeout=STARTUP_TIMEOUT)
        # Every read goes to the program, never to a client-side cache that could be stale.
        app.set_cache_mask(Atspi.Cache.NONE)
        check(app.getRole() == pyatspi.ROLE_APPLICATION, f"{role_name(app)} is not an application")
        print(f"found {role_name(app)}, pid {proc.pid}")
        dlg = Dialog(app)
        print(f"found {role_name(dlg.frame)} with {len(dlg.all)} objects")

        text_box = dlg.find(pyatspi.ROLE_TEXT, "Text:")
        b64_box = dlg.find(pyatspi.ROLE_TEXT, "Base 64 string:")
        for box in (text_box, b64_box):
            interfaces = pyatspi.listInterfaces(box)
            for needed in ("Text", "EditableText"):
                check(needed in interfaces, f"{role_name(box)} lacks the {needed} interface; "
                      f"it has {interfaces}")
            for state in (pyatspi.STATE_EDITABLE, pyatspi.STATE_MULTI_LINE,
                          pyatspi.STATE_FOCUSABLE):
                check(has_state(box, state), f"{role_name(box)} is not {str(state).lower()}")
            check(text_of(box) == "", f"{role_name(box)} is not empty at start")
        for box, label_text in ((text_box, "Text:"), (b64_box, "Base 64 string:")):
            label = dlg.find(pyatspi.ROLE_LABEL, label_text)
            check(label in labelled_by(box), f"{role_name(box)} is not labelled by "
                  f"{role_name(label)}")
        check(has_state(text_box, pyatspi.STATE_FOCUSED), "the Text box has not the focus at start")

        unicode_radio = dlg.find(pyatspi.ROLE_RADIO_BUTTON, "Unicode")
        ansi_radio = dlg.find(pyatspi.ROLE_RADIO_BUTTON, "ANSI/MBCS")
        to_button = dlg.find(pyatspi.ROLE_PUSH_BUTTON, "To Base64")
        from_button = dlg.find(pyatspi.ROLE_PUSH_BUTTON, "From Base64")
        close_button = dlg.find(pyatspi.ROLE_PUSH_BUTTON, "Close")
        binary_check = dlg.find(pyatspi.ROLE_CHECK_BOX, "Binary Display")
        dlg.find(pyatspi.ROLE_PANEL, "Treat text as:")
        check(len([a for a in dlg.all if a.getRole() == pyatspi.ROLE_LABEL and a.name == "bytes"])
              == 2, "expected two labels 'bytes'")
        text_counter = dlg.counter_beside(text_box)
        b64_counter = dlg.counter_beside(b64_box)
        check(text_counter.name == "0" and b64_counter.name == "0",
              f"counters at start read {text_counter.name!r} and {b64_counter.name!r}, not 0 and 0")
        for acc in (text_box, b64_box, unicode_radio, ansi_radio, to_button, from_button,
                    close_button, binary_check, text_counter, b64_counter):
            for state in (pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE, pyatspi.STATE_ENABLED):
                check(has_state(acc, state), f"{role_name(acc)} is not {str(state).lower()}")
        for acc in (unicode_radio, ansi_radio, to_button, from_button, close_button, binary_check):
            check(has_state(acc, pyatspi.STATE_FOCUSABLE), f"{role_name(acc)} is not focusable")
            action_index(acc, ("Press", "Toggle", "click"))
        check(has_state(unicode_radio, pyatspi.STATE_CHECKED), "Unicode is not checked at start")
        check(not has_state(ansi_radio, pyatspi.STATE_CHECKED), "ANSI/MBCS is checked at start")
        check(not has_state(binary_check, pyatspi.STATE_CHECKED),
              "Binary Display is checked at start")
        print("every control found by role and name")
        check_group(dlg, (unicode_radio, ansi_radio))
        print("both radio buttons are members of the group box 'Treat text as:'")
        for box in (text_box, b64_box):
            check(box.description == "0 bytes", f"{role_name(box)} is described as "
                  f"{box.description!r}, not by its counter '0 bytes'")
        events = Events()
        events.clear()

        # Text in through EditableText counts as the user's edit: the counter follows.
        plain = "Hello, world!"
        set_text(text_box, plain)
        poll("the Text box does not read back the text set through EditableText",
             lambda: text_of(text_box) == plain)
        poll(f"the Text counter does not show {2 * len(plain)} for {plain!r} under Unicode",
             lambda: text_counter.name == str(2 * len(plain)))
        events.expect("for the text set", "object:text-changed:insert", "text", "Text:", plain)
        events.expect("for the Text counter", "object:property-change:accessible-name", "label",
                      str(2 * len(plain)))
        events.expect("for its new counter", "object:property-change:accessible-description",
                      "text", "Text:")
        check(text_box.description == f"{2 * len(plain)} bytes",
              f"the Text box is described as {text_box.description!r}")
        events.clear()
        do_action(ansi_radio, ("Press", "click"))
        poll("ANSI/MBCS pressed through its action is not checked",
             lambda: has_state(ansi_radio, pyatspi.STATE_CHECKED)
             and not has_state(unicode_radio, pyatspi.STATE_CHECKED))
        poll(f"the Text counter does not show {len(plain)} under ANSI/MBCS",
             lambda: text_counter.name == str(len(plain)))
        events.expect("when it is pressed", "object:state-changed:checked", "radio button",
                      "ANSI/MBCS", detail1=1)
        events.expect("when the other is pressed", "object:state-changed:checked",
                      "radio button", "Unicode", detail1=0)
        events.expect("for its counter under ANSI/MBCS",
                      "object:property-change:accessible-description", "text", "Text:")
        check(text_box.description == f"{len(plain)} bytes",
              f"under ANSI/MBCS the Text box is described as {text_box.description!r}")
        do_action(unicode_radio, ("Press", "click"))
        poll("Unicode pressed through its action is not checked",
             lambda: has_state(unicode_radio, pyatspi.STATE_CHECKED))
        print("text set through EditableText; radio buttons pressed through their actions")

        # To Base64: the UTF-16LE bytes of the text.
        encoded = base64.b64encode(plain.encode("utf-16-le")).decode("ascii")
        events.clear()
        do_action(to_button, ("Press", "click"))
        poll(f"after To Base64 the Base64 box does not read {encoded!r}",
             lambda: text_of(b64_box) == encoded)
        poll(f"after To Base64 the Base64 counter does not read {len(encoded)}",
             lambda: b64_counter.name == str(len(encoded)))
        events.expect("after To Base64", "object:text-changed:insert", "text", "Base 64 string:",
                      encoded)
        events.expect("for the Base64 counter", "object:property-change:accessible-name",
                      "label", str(len(encoded)))
        events.expect("after To Base64", "object:property-change:accessible-description", "text",
                      "Base 64 string:")
        check(b64_box.description == f"{len(encoded)} bytes",
              f"after To Base64 the Base64 box is described as {b64_box.description!r}")
        events.expect("announcing the result of To Base64", "object:state-changed:showing",
                      "notification", f"Base 64 string: {len(encoded)} bytes", detail1=1)
        # The announcement stands in a status bar of its own, under the application beside the
        # dialog: screen readers then say its text alone, not the dialog's name and its role.
        bars = [c for c in children(app) if c.getRole() == pyatspi.ROLE_STATUS_BAR]
        said = [n for b in bars for n in children(b) if n.getRole() == pyatspi.ROLE_NOTIFICATION]
        check(len(said) == 1 and said[0].name == f"Base 64 string: {len(encoded)} bytes",
              f"the announcement is not one notification in a status bar under the application: "
              f"{[role_name(b) for b in bars]}, {[role_name(n) for n in said]}")
        check(not [a for a in dlg.all if a.getRole() == pyatspi.ROLE_NOTIFICATION],
              "the dialog holds a notification")
        print(f"To Base64 gave {encoded!r}, counter {b64_counter.name}; all announced")

        # Every way into a box: its focus event comes first.
        for way, action, box in (
                ("Tab", lambda: keys("Tab", "Tab", "Tab"), b64_box),
                ("Shift+Tab", lambda: keys("shift+Tab", "shift+Tab", "shift+Tab"), text_box),
                ("Alt+B", lambda: keys("alt+b"), b64_box),
                ("Alt+X", lambda: keys("alt+x"), text_box),
                ("a click", lambda: click(b64_box), b64_box),
                ("a click", lambda: click(text_box), text_box)):
            check_focus_entry(events, way, action, box)
        print("Tab, Shift+Tab, Alt+B, Alt+X and a click focus each box before any caret event")

        # From Base64, back to the same text, judged UTF-16.
        set_text(text_box, "")
        poll("the Text box was not emptied through EditableText", lambda: text_of(text_box) == "")
        counter_before = text_counter.name
        events.clear()
        do_action(from_button, ("Press", "click"))
        poll(f"after From Base64 the Text box does not read {plain!r}",
             lambda: text_of(text_box) == plain)
        events.expect("after From Base64", "object:text-changed:insert", "text", "Text:", plain)
        events.expect("announcing the result of From Base64", "object:state-changed:showing",
                      "notification", f"Text: {plain}", detail1=1)
        check(has_state(unicode_radio, pyatspi.STATE_CHECKED),
              "after decoding UTF-16 text the Unicode button is not checked")
        check(text_counter.name == counter_before and b64_counter.name == str(len(encoded)),
              f"From Base64 changed a counter: {text_counter.name!r}, {b64_counter.name!r}")
        print(f"From Base64 gave {text_of(text_box)!r}")

        # Base64 of plain 8-bit text, set into the Base64 box, decodes as ANSI text.
        narrow = "Read by a screen reader"
        set_text(b64_box, " " + base64.b64encode(narrow.encode("ascii")).decode("ascii") + "\r\n")
        do_action(from_button, ("Press", "click"))
        poll(f"after From Base64 the Text box does not read {narrow!r}",
             lambda: text_of(text_box) == narrow)
        check(has_state(ansi_radio, pyatspi.STATE_CHECKED)
              and not has_state(unicode_radio, pyatspi.STATE_CHECKED),
              "after decoding 8-bit text the ANSI/MBCS button is not the checked one")
        print(f"From Base64 of 8-bit text gave {narrow!r}, ANSI/MBCS checked")

        # Binary Display toggled through its action: the same bytes come out as a dump.
        do_action(binary_check, ("Toggle", "Press", "click"))
        poll("Binary Display toggled through its action is not checked",
             lambda: has_state(binary_check, pyatspi.STATE_CHECKED))
        do_action(from_button, ("Press", "click"))
        dump = utf16_dump(narrow.encode("ascii"))
        poll("with Binary Display checked the Text box does not show the dump",
             lambda: text_of(text_box) == dump)
        check(not has_state(unicode_radio, pyatspi.STATE_CHECKED)
              and not has_state(ansi_radio, pyatspi.STATE_CHECKED),
              "after a dump a radio button is still checked")
        print("Binary Display gave the dump, both radio buttons clear")

        # Two lines: each offset has a run that holds it, and each line reads whole.
        set_text(text_box, "abc\r\nxyz")
        poll("the Text box does not read back two lines", lambda: text_of(text_box) == "abc\r\nxyz")
        check_attribute_runs(text_box)
        print("every offset of two lines lies in its attribute run and its whole line")

        # The window menu, opened from the keyboard, starts on its first item.
        item, first = open_window_menu()
        check(item == first, f"the window menu opened on {role_name(item)}, not on its first "
              f"enabled item {role_name(first)}")
        keys("Escape")
        poll("the window menu did not close", lambda: has_state(text_box, pyatspi.STATE_FOCUSED))
        print(f"Alt+Space opened the window menu on its first item, {item.name!r}")

        # The About box disables the dialog while it runs: its controls report it, and neither
        # an action nor an edit through AT-SPI reaches them.
        base64_before, text_before = text_of(b64_box), text_of(text_box)
        open_window_menu()
        keys("a")
        about = poll("the About box did not open from the window menu",
                     lambda: next((c for c in children(app) if c.name == "About Vellum"), None))
        for acc in (text_box, b64_box, unicode_radio, to_button, from_button, binary_check):
            for state in (pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE):
                poll(f"with the About box open {role_name(acc)} is still {str(state).lower()}",
                     lambda: not has_state(acc, state))
        for acc in (to_button, from_button, ansi_radio):
            # Qt offers a disabled control no action; one that is offered must do nothing.
            action = acc.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("Press", "click"):
                    action.doAction(i)
        text_box.queryEditableText().setTextContents("typed past the About box")
        b64_box.queryEditableText().insertText(0, "QUJD", 4)
        settle()
        check(text_of(b64_box) == base64_before and text_of(text_box) == text_before
              and not has_state(ansi_radio, pyatspi.STATE_CHECKED),
              f"with the About box open, actions and edits reached the dialog: Text box "
              f"{text_of(text_box)!r}, Base64 box {text_of(b64_box)!r}")
        ok = next(a for a in descendants(about) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        check(has_state(ok, pyatspi.STATE_ENABLED), "the About box's OK button is not enabled")
        keys("Escape")
        poll("the About box did not close", lambda: has_state(text_box, pyatspi.STATE_ENABLED)
             and not any(c.name == "About Vellum" for c in children(app)))
        for acc in (text_box, b64_box, to_button):
            check(has_state(acc, pyatspi.STATE_ENABLED) and has_state(acc, pyatspi.STATE_SENSITIVE),
                  f"after the About box {role_name(acc)} is not enabled again")
        poll("after the About box the Text box has not the focus back",
             lambda: has_state(text_box, pyatspi.STATE_FOCUSED))
        print("the About box disabled the dialog for AT-SPI too; refused an action and edits")

        # Close, pressed through its action, ends the program.
        do_action(close_button, ("Press", "click"))
        poll("the program did not end after Close was pressed through its action",
             lambda: proc.poll() is not None)
        check(proc.returncode == 0, f"the program ended with status {proc.returncode}")
        print("Close ended the program with status 0")
        events.close()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)


def main():
    if len(sys.argv) != 2:
        print("usage: a11y_test.py <program>", file=sys.stderr)
        return 2
    try:
        run(sys.argv[1])
    except Failure as e:
        print(f"a11y_test: FAILED: {e}", file=sys.stderr)
        return 1
    print("a11y_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
