#!/usr/bin/python3
"""What the edit boxes answer to any AT-SPI client, with any offsets.

Any program on the desktop's accessibility bus may send the text interface offsets far outside
the text. This client drives the boxes of the running program with them:

- at the end of the text, where the caret is after typing, the line, word and sentence at the
  offset are the last ones, as a stock Qt text widget (a QPlainTextEdit in stock_text) answers;
- the hostile ranges (INT_MAX - 1 to INT_MAX, -2^31 to -2^31 + 2^28, the extents of all of a
  1 MB line) are answered at once, and the window still answers afterwards;
- the extents of a range are those of its part on screen, the edge of the view for a range
  beyond it, and agree with the cells of its characters;
- a fuzzer of random calls with random offsets on both boxes, each answered at once, with
  answers that hold together.

Usage: atspi_bounds_test.py <program> <stock_text program> [<seed>]
"""

import os
import random
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

import a11y_test
from a11y_test import Failure, check, poll

INT_MAX = 2**31 - 1
INT_MIN = -2**31
# An answer that takes longer is a freeze (the ranges above took 300 s, 65 s and 7.5 s before
# the boxes bounded their work). A loaded machine can hold one answer back now and then, so a
# slow answer is asked for again, and only an answer slow every time fails.
ANSWER_BOUND = float(os.environ.get("VELLUM_A11Y_ANSWER_BOUND", "0.1"))
ASKS = 4
FUZZ_CALLS = int(os.environ.get("VELLUM_A11Y_FUZZ_CALLS", "400"))
BOUNDARIES = (pyatspi.TEXT_BOUNDARY_CHAR, pyatspi.TEXT_BOUNDARY_WORD_START,
              pyatspi.TEXT_BOUNDARY_WORD_END, pyatspi.TEXT_BOUNDARY_SENTENCE_START,
              pyatspi.TEXT_BOUNDARY_SENTENCE_END, pyatspi.TEXT_BOUNDARY_LINE_START,
              pyatspi.TEXT_BOUNDARY_LINE_END)


def answered(what, call, repeatable=True):
    """The result of call(), which must come within ANSWER_BOUND at least once in ASKS tries. An
    edit that may not be made twice is asked for once, and may take ten times as long."""
    times = []
    for _ in range(ASKS if repeatable else 1):
        start = time.monotonic()
        try:
            result = call()
        except Exception as e:  # An error reply is an answer too; a timeout is not.
            if "timeout" in str(e).lower() or "NoReply" in str(e):
                raise Failure(f"{what}: no answer ({e})") from None
            result = e
        times.append(time.monotonic() - start)
        if times[-1] <= ANSWER_BOUND * (1 if repeatable else 10):
            return result
    raise Failure(f"{what}: each answer took longer than the bound ({ANSWER_BOUND * 1000:.0f} ms): "
                  f"{', '.join(f'{t * 1000:.0f} ms' for t in times)}")


def extents(box, start, end, coords=pyatspi.DESKTOP_COORDS):
    r = box.queryText().getRangeExtents(start, end, coords)
    return (r.x, r.y, r.width, r.height) if hasattr(r, "x") else tuple(r)


def union(rects):
    rects = [r for r in rects if r[2] > 0 or r[3] > 0]
    x0 = min(r[0] for r in rects)
    y0 = min(r[1] for r in rects)
    x1 = max(r[0] + r[2] for r in rects)
    y1 = max(r[1] + r[3] for r in rects)
    return (x0, y0, x1 - x0, y1 - y0)


def start_app(command, name):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = subprocess.Popen(command, env=env)

    def found():
        if proc.poll() is not None:
            raise Failure(f"{command[0]} ended at start with status {proc.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in a11y_test.children(desktop):
            if app.get_process_id() == proc.pid and any(
                    c.name == name for c in a11y_test.children(app)):
                return app
        return None

    app = poll(f"no window {name!r} of {command[0]}", found, timeout=a11y_test.STARTUP_TIMEOUT)
    app.set_cache_mask(Atspi.Cache.NONE)
    return proc, app


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait(timeout=10)


def check_end_like_stock(stock_program, box):
    """At offset == length the line, word and sentence are the last ones, as in Qt's widget."""
    # One text per case: the stock widget keeps a line break as one unit, ours as CR LF.
    for ours, theirs in (("abc def", "abc def"), ("abc\r\nxyz uvw", "abc\nxyz uvw"),
                         ("one two ", "one two ")):
        proc, app = start_app([stock_program, theirs], "Stock text")
        try:
            stock = next(a for a in a11y_test.descendants(app)
                         if a.getRole() == pyatspi.ROLE_TEXT)
            a11y_test.set_text(box, ours)
            poll("the box does not read back its text", lambda: a11y_test.text_of(box) == ours)
            mine, stocks = box.queryText(), stock.queryText()
            check(stocks.characterCount == len(theirs),
                  f"the stock widget holds {a11y_test.text_of(stock)!r}")
            for boundary in (pyatspi.TEXT_BOUNDARY_LINE_START, pyatspi.TEXT_BOUNDARY_WORD_START,
                             pyatspi.TEXT_BOUNDARY_SENTENCE_START):
                got, gs, ge = mine.getTextAtOffset(len(ours), boundary)
                want, ws, we = stocks.getTextAtOffset(len(theirs), boundary)
                print(f"  {ours!r} at {len(ours)}, {boundary}: ours {got!r} [{gs}, {ge}], "
                      f"stock {want!r} [{ws}, {we}]")
                check(got.replace("\r\n", "\n") == want,
                      f"at the end of {ours!r} ({boundary}) the box gives {got!r} [{gs}, {ge}], "
                      f"the stock widget {want!r} [{ws}, {we}]")
                check((ge == len(ours) or got == "") and ours[gs:ge] == got,
                      f"at the end of {ours!r} the range [{gs}, {ge}] does not hold {got!r}")
            got, gs, ge = mine.getTextAtOffset(len(ours), pyatspi.TEXT_BOUNDARY_CHAR)
            check(got == "" and gs == ge == len(ours),
                  f"the character at the end of {ours!r} is {got!r} [{gs}, {ge}]")
        finally:
            stop(proc)
    # After a final line break the caret stands on an empty line.
    a11y_test.set_text(box, "abc\r\n")
    poll("the box does not read back its text", lambda: a11y_test.text_of(box) == "abc\r\n")
    got = box.queryText().getTextAtOffset(5, pyatspi.TEXT_BOUNDARY_LINE_START)
    check(tuple(got) == ("", 5, 5), f"the line after a final CR LF is {tuple(got)}")


def check_extents_agree(box):
    """A range's extents are the cells of its characters, in screen and window coordinates."""
    a11y_test.set_text(box, "abc\r\nxyz")
    poll("the box does not read back its text", lambda: a11y_test.text_of(box) == "abc\r\nxyz")
    text = box.queryText()
    for coords in (pyatspi.DESKTOP_COORDS, pyatspi.WINDOW_COORDS):
        for start, end in ((0, 3), (1, 2), (0, 8), (5, 8)):
            cells = [tuple(text.getCharacterExtents(i, coords)) for i in range(start, end)]
            want = union(cells)
            got = extents(box, start, end, coords)
            check(got == want, f"the extents of [{start}, {end}) in coordinates {coords} are "
                  f"{got}, the union of its cells {want}")
    check(extents(box, 3, 3) == (-1, -1, 0, 0) and extents(box, 5, 2) == (-1, -1, 0, 0),
          f"an empty range has the extents {extents(box, 3, 3)}, {extents(box, 5, 2)}")


def check_hostile(dlg, box, other):
    """The ranges that froze the program are answered at once; the window answers after."""
    text, edit = box.queryText(), box.queryEditableText()
    a11y_test.set_text(box, "Hello, world!")
    poll("the box does not read back its text",
         lambda: a11y_test.text_of(box) == "Hello, world!")
    n = text.characterCount
    bx, by, bw, bh = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    whole = answered("the extents of the whole text", lambda: extents(box, 0, n))
    for start, end in ((INT_MAX - 1, INT_MAX), (INT_MIN, INT_MIN + 2**28), (INT_MIN, INT_MAX),
                       (-1, INT_MAX), (0, INT_MAX), (INT_MAX, INT_MIN), (0, -1)):
        got = answered(f"GetRangeExtents({start}, {end})", lambda: extents(box, start, end))
        want = {(INT_MAX - 1, INT_MAX): (-1, -1, 0, 0), (INT_MIN, INT_MIN + 2**28): (-1, -1, 0, 0),
                (INT_MAX, INT_MIN): (-1, -1, 0, 0)}.get((start, end), whole)
        check(got == want, f"GetRangeExtents({start}, {end}) on {n} units gave {got}, not {want}")
        got = answered(f"GetText({start}, {end})", lambda: text.getText(start, end))
        lo, hi = max(0, min(start, n)), max(0, min(end if end != -1 else n, n))
        check(got == "Hello, world!"[lo:hi], f"GetText({start}, {end}) gave {got!r}")
    for offset in (INT_MAX, INT_MIN, -1, n, n + 1):
        for boundary in BOUNDARIES:
            for name in ("getTextAtOffset", "getTextBeforeOffset", "getTextAfterOffset"):
                got, s, e = answered(f"{name}({offset}, {boundary})",
                                     lambda: getattr(text, name)(offset, boundary))
                check(0 <= s <= e <= n and got == "Hello, world!"[s:e],
                      f"{name}({offset}, {boundary}) gave {got!r} [{s}, {e}]")
        cell = answered(f"GetCharacterExtents({offset})",
                        lambda: tuple(text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)))
        check(bx <= cell[0] <= bx + bw and by <= cell[1] <= by + bh,
              f"the cell at {offset} is {cell}, outside the box {(bx, by, bw, bh)}")
        answered(f"SetCaretOffset({offset})", lambda: text.setCaretOffset(offset))
        check(0 <= text.caretOffset <= n, f"SetCaretOffset({offset}) put the caret at "
              f"{text.caretOffset}")
        answered(f"SetSelection({offset}, {INT_MIN})",
                 lambda: text.setSelection(0, offset, INT_MIN))
        answered(f"ScrollSubstringTo({offset}, {INT_MAX})",
                 lambda: text.scrollSubstringTo(offset, INT_MAX, pyatspi.SCROLL_ANYWHERE))
    answered("InsertText at INT_MAX", lambda: edit.insertText(INT_MAX, "!", 1), False)
    answered("InsertText at INT_MIN", lambda: edit.insertText(INT_MIN, "<", 1), False)
    check(a11y_test.text_of(box) == "<Hello, world!!",
          f"text inserted at INT_MIN and INT_MAX gave {a11y_test.text_of(box)!r}")
    answered("DeleteText(INT_MAX, INT_MIN)", lambda: edit.deleteText(INT_MAX, INT_MIN))
    check(a11y_test.text_of(box) == "", f"DeleteText(INT_MAX, INT_MIN) left "
          f"{a11y_test.text_of(box)!r}")

    # A line of 1 MB: its extents are those of the part in view, found at once.
    line = "QUJD" * (2**20 // 4)
    a11y_test.set_text(box, line)
    poll("the box does not hold the 1 MB line", lambda: box.queryText().characterCount == len(line))
    text = box.queryText()
    text.setCaretOffset(0)
    got = answered("the extents of a 1 MB line, 0 to its length",
                   lambda: extents(box, 0, len(line)))
    check(got[2] > 0 and got[3] > 0 and bx <= got[0] and got[0] + got[2] <= bx + bw
          and by <= got[1] and got[1] + got[3] <= by + bh,
          f"the extents of the 1 MB line are {got}, not inside the box {(bx, by, bw, bh)}")
    below = answered("the extents of the end of a 1 MB line, out of view",
                     lambda: extents(box, len(line) - 8, len(line)))
    check(below[2:] == (0, 0) and by + bh // 2 <= below[1] <= by + bh,
          f"the extents of the end of the 1 MB line out of view are {below}, not the lower "
          f"edge of the box {(bx, by, bw, bh)}")
    answered("GetCharacterExtents at the end of a 1 MB line",
             lambda: text.getCharacterExtents(len(line) - 1, pyatspi.DESKTOP_COORDS))
    answered("the word at the middle of a 1 MB line",
             lambda: text.getTextAtOffset(len(line) // 2, pyatspi.TEXT_BOUNDARY_WORD_START))

    # The window answers a click and a key as before.
    a11y_test.set_text(box, "")
    a11y_test.click(other)
    poll("a click does not focus the other box after the hostile calls",
         lambda: a11y_test.has_state(other, pyatspi.STATE_FOCUSED))
    a11y_test.keys("k")
    poll("a key does not type into the box after the hostile calls",
         lambda: a11y_test.text_of(other).endswith("k"))


def offsets(rng, n):
    pick = rng.random()
    if pick < 0.3:
        return rng.randint(0, n)
    if pick < 0.5:
        return rng.choice((0, n, n - 1, n + 1, -1, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1))
    return rng.randint(INT_MIN, INT_MAX)


def fuzz(boxes, seed):
    """Random calls with random offsets on both boxes; each answered at once, and coherent."""
    rng = random.Random(seed)
    print(f"fuzzing with seed {seed}, {FUZZ_CALLS} calls")
    samples = ("", "abc", "abc\r\nxyz", "a\u00e9\U0001F600 \t\r", "line one\rline two\nend",
               "QUJD" * 3000)
    for box in boxes:
        a11y_test.set_text(box, rng.choice(samples))
    for i in range(FUZZ_CALLS):
        box = rng.choice(boxes)
        text, edit = box.queryText(), box.queryEditableText()
        n = text.characterCount
        a, b = offsets(rng, n), offsets(rng, n)
        kind = rng.randrange(14)
        what = f"call {i}: kind {kind} on {box.name!r} ({n} units) with {a}, {b}"
        if kind == 0:
            got = answered(what, lambda: text.getText(a, b))
            check(isinstance(got, str) and len(got) <= n, f"{what}: GetText gave {got!r}")
        elif kind in (1, 2, 3):
            name = ("getTextAtOffset", "getTextBeforeOffset", "getTextAfterOffset")[kind - 1]
            got, s, e = answered(what, lambda: getattr(text, name)(a, rng.choice(BOUNDARIES)))
            check(0 <= s <= e <= n and got == text.getText(s, e),
                  f"{what}: {name} gave {got!r} [{s}, {e}]")
        elif kind == 4:
            answered(what, lambda: text.getCharacterExtents(a, rng.choice((0, 1, 2))))
        elif kind == 5:
            answered(what, lambda: text.getRangeExtents(a, b, rng.choice((0, 1, 2))))
        elif kind == 6:
            answered(what, lambda: text.getOffsetAtPoint(a % 4000, b % 4000, 0))
        elif kind == 7:
            _, s, e = answered(what, lambda: text.getAttributeRun(a, False))
            check(0 <= s <= e <= n, f"{what}: attribute run [{s}, {e}]")
        elif kind == 8:
            answered(what, lambda: text.setCaretOffset(a))
            check(0 <= text.caretOffset <= n, f"{what}: caret at {text.caretOffset}")
        elif kind == 9:
            answered(what, lambda: text.setSelection(0, a, b))
            s, e = text.getSelection(0)
            check(0 <= s <= e <= n, f"{what}: selection [{s}, {e}]")
        elif kind == 10:
            answered(what, lambda: edit.insertText(a, "xy", 2), False)
            check(text.characterCount in (n, n + 2), f"{what}: {text.characterCount} units")
        elif kind == 11:
            answered(what, lambda: edit.deleteText(a, b), False)
            check(text.characterCount <= n, f"{what}: {text.characterCount} units")
        elif kind == 12:
            answered(what, lambda: text.scrollSubstringTo(a, b, pyatspi.SCROLL_ANYWHERE))
        else:
            answered(what, lambda: edit.setTextContents(rng.choice(samples)))
        if text.characterCount > 20000:
            edit.setTextContents(rng.choice(samples))
    for box in boxes:
        units = len(a11y_test.text_of(box).encode("utf-16-le", "surrogatepass")) // 2
        count = box.queryText().characterCount
        check(units == count, f"after fuzzing {box.name!r} reads {units} units of {count}")


def run(program, stock_program, seed):
    proc, app = start_app([program], a11y_test.CAPTION)
    try:
        dlg = a11y_test.Dialog(app)
        text_box = dlg.find(pyatspi.ROLE_TEXT, "Text:")
        b64_box = dlg.find(pyatspi.ROLE_TEXT, "Base 64 string:")
        # The first thing a client asks, as soon as it finds the program, is answered too.
        for box in (text_box, b64_box):
            got = answered("a first request for the extents of INT_MAX - 1 to INT_MAX",
                           lambda: extents(box, INT_MAX - 1, INT_MAX))
            check(got == (-1, -1, 0, 0), f"the extents of INT_MAX - 1 to INT_MAX are {got}")
        check_end_like_stock(stock_program, text_box)
        print("at the end of the text the line, word and sentence are the last, as Qt's own")
        check_extents_agree(text_box)
        print("range extents agree with the cells of their characters")
        check_hostile(dlg, text_box, b64_box)
        check_hostile(dlg, b64_box, text_box)
        print(f"hostile offsets and ranges answered within {ANSWER_BOUND * 1000:.0f} ms; the "
              "window answers after")
        fuzz([text_box, b64_box], seed)
        check(proc.poll() is None, f"the program ended during the calls: {proc.returncode}")
        print("fuzzed calls answered, and coherent")
    finally:
        stop(proc)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else random.SystemRandom().randrange(2**32)
    try:
        run(sys.argv[1], sys.argv[2], seed)
    except (Failure, a11y_test.Failure) as e:
        print(f"atspi_bounds_test: FAILED (seed {seed}): {e}", file=sys.stderr)
        return 1
    print("atspi_bounds_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
