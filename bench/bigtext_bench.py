#!/usr/bin/env python3
"""The big-text job through a real X server, as a user meets it; run by bigtext_bench.sh, which
starts the X server and the window manager and describes the method. Needs DISPLAY, python3-xlib
and xclip.

Usage: bigtext_bench.py --exe VELLUM --kernels BIGTEXT_KERNELS --xvfb-pid PID --scratch DIR
                        [--sizes MB,...] [--runs N] [--quiet-ms MS] [--trace DIR] [--json FILE]
       bigtext_bench.py --compare BEFORE.json AFTER.json   (two --json files side by side)
"""
import argparse
import base64
import json
import os
import select
import statistics
import subprocess
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import damage, xfixes, xtest

WINDOW_TITLE = "Base 64 Conversion"
MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}
GAP = 0.02  # a pause of several scheduler ticks: the process was really idle
BLINK_EARLIEST = 0.47  # the caret's first blink after a key: half the flash time, less 5 %
STEP_TIMEOUT = 180.0
PEELED = [0]  # caret blinks set aside at a step's end, this run


def now():
    return time.monotonic()


class Cpu:
    """The CPU time, in ns, of every thread of some processes: the scheduler's own account in
    /proc/PID/task/TID/schedstat, else utime + stime of /proc/PID/stat (clock ticks)."""

    def __init__(self, pids):
        self.pids = [p for p in pids if p]
        self.tick_ns = 1e9 / os.sysconf("SC_CLK_TCK")

    def read(self):
        total = 0
        for pid in self.pids:
            try:
                tasks = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for tid in tasks:
                try:
                    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                        total += int(f.read().split()[0])
                except FileNotFoundError:
                    try:
                        with open(f"/proc/{pid}/task/{tid}/stat") as f:
                            fields = f.read().rsplit(")", 1)[1].split()
                        total += int((int(fields[11]) + int(fields[12])) * self.tick_ns)
                    except OSError:
                        pass
                except OSError:
                    pass
        return total


class Probe:
    """Keys through XTest; the window's damage, the clipboard's owner changes and the CPU time of
    the program (and of the X server and clipboard owner) sampled about every millisecond."""

    def __init__(self, d, wid, app_pid, other_pids, quiet, trace):
        self.d = d
        self.quiet = quiet
        self.trace = trace
        d.damage_query_version()
        d.xfixes_query_version()
        self.win = d.create_resource_object("window", wid)
        self.damage = self.win.damage_create(damage.DamageReportRawRectangles)
        self.clipboard = d.intern_atom("CLIPBOARD")
        self.owner_event = d.extension_event.SetSelectionOwnerNotify
        d.xfixes_select_selection_input(d.screen().root, self.clipboard,
                                        xfixes.XFixesSetSelectionOwnerNotifyMask)
        d.sync()
        self.app = Cpu([app_pid])
        self.others = Cpu(other_pids)
        self.log = []  # (time, "d" damage rect | "c" program CPU ns | "o" other CPU ns)
        self.owner_changes = 0
        self.blink_rects = set()
        t = now()
        self.app_ns, self.other_ns = self.app.read(), self.others.read()
        self.last_app = self.last_other = self.last_damage = t
        self.keycodes = {}

    def set_others(self, pids):
        self.others = Cpu(pids)
        self.other_ns = self.others.read()

    def pump(self, timeout=0.001):
        select.select([self.d.fileno()], [], [], timeout)
        t = now()
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == self.d.extension_event.DamageNotify:
                a = e.area
                self.last_damage = t
                self.log.append((t, "d", (a.x, a.y, a.width, a.height)))
            elif (e.type, getattr(e, "sub_code", None)) == self.owner_event and e.owner:
                self.owner_changes += 1
        ns = self.app.read()
        if ns != self.app_ns:
            self.log.append((t, "c", ns - self.app_ns))
            self.app_ns, self.last_app = ns, t
        ns = self.others.read()
        if ns != self.other_ns:
            self.log.append((t, "o", ns - self.other_ns))
            self.other_ns, self.last_other = ns, t
        if len(self.log) > 200000:
            del self.log[:100000]

    def wait_quiet(self, since, quiet):
        """Waits until nothing moved for `quiet` seconds after `since`."""
        while True:
            self.pump()
            t = now()
            if t - max(since, self.last_app, self.last_other, self.last_damage) >= quiet:
                return
            if t - since > STEP_TIMEOUT:
                raise RuntimeError("the program did not go quiet")

    def settle(self):
        """Waits for quiet, then for the caret's next blink (if a box has the focus) and its end:
        the caret's timer then has its longest way to go before the step's keys restart it."""
        self.wait_quiet(now(), 0.1)
        start, n = now(), len(self.log)
        while now() - start < 0.6:
            self.pump()
            rects = [e[2] for e in self.log[n:] if e[1] == "d"]
            if rects:
                self.blink_rects.update(rects)
                self.wait_quiet(now(), 0.01)
                return

    def keycode(self, name):
        if name not in self.keycodes:
            sym = XK.string_to_keysym(MODIFIERS.get(name, name))
            code = self.d.keysym_to_keycode(sym)
            if not code:
                raise RuntimeError(f"no key for {name}")
            self.keycodes[name] = code
        return self.keycodes[name]

    def send(self, combo):
        codes = [self.keycode(n) for n in combo.split("+")]
        for c in codes:
            xtest.fake_input(self.d, X.KeyPress, c)
        for c in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.flush()

    def step(self, combo, name=None):
        """Seconds from the keys to the program's last damage or CPU before a quiet period."""
        self.settle()
        n = len(self.log)
        t0 = now()
        self.send(combo)
        self.wait_quiet(t0, self.quiet)
        events = [e for e in self.log[n:] if e[1] in "dc"]
        end = events[-1][0] if events else t0
        # A burst that starts after a pause, late enough to be the caret's blink, and is nothing
        # but a box's blink (the rectangles blinks were seen to damage, little CPU) is the
        # caret's, not the step's.
        bursts = []
        for e in events:
            if bursts and e[0] - bursts[-1][-1][0] < GAP:
                bursts[-1].append(e)
            else:
                bursts.append([e])
        if len(bursts) > 1:
            last = bursts[-1]
            rects = [e[2] for e in last if e[1] == "d"]
            cpu = sum(e[2] for e in last if e[1] == "c")
            if (last[0][0] - t0 >= BLINK_EARLIEST and 0 < len(rects) <= 2 and
                    all(r in self.blink_rects for r in rects) and cpu < 3e6):
                end = bursts[-2][-1][0]
                PEELED[0] += 1
        if self.trace is not None:
            self.trace.append({"step": name or combo, "t0": t0,
                               "events": [(round((e[0] - t0) * 1e3, 2), e[1], e[2])
                                          for e in self.log[n:]],
                               "seconds": end - t0})
        return end - t0

    def copy_step(self, combo, out):
        """Seconds from the keys until `xclip -o` has read the clipboard the keys filled."""
        self.settle()
        n = self.owner_changes
        t0 = now()
        self.send(combo)
        self.wait_owner(n, t0)
        read_clipboard(out)
        t = now() - t0
        self.wait_quiet(now(), self.quiet)
        return t

    def wait_owner(self, n, t0):
        while self.owner_changes == n:
            self.pump()
            if now() - t0 > STEP_TIMEOUT:
                raise RuntimeError("the clipboard did not change hands")


def read_clipboard(out):
    with open(out, "wb") as f:
        subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=f, check=True)


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


class Owner:
    """An xclip in the foreground owning the clipboard with a file's bytes."""

    def __init__(self, probe, path):
        n = probe.owner_changes
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe.wait_owner(n, now())
        probe.set_others([probe.xvfb_pid, self.proc.pid])

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Session:
    """One run of the program, its window found, activated and watched."""

    def __init__(self, args, trace):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL=args.locale)
        self.proc = subprocess.Popen([args.exe], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        out = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                              str(self.proc.pid), "--name", f"^{WINDOW_TITLE}$"],
                             capture_output=True, text=True, timeout=30)
        if not out.stdout.split():
            self.proc.kill()
            raise RuntimeError("the window did not appear")
        wid = int(out.stdout.split()[0])
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False,
                       capture_output=True, timeout=10)
        self.d = display.Display()
        self.probe = Probe(self.d, wid, self.proc.pid, [args.xvfb_pid], args.quiet_ms / 1e3,
                           trace)
        self.probe.xvfb_pid = args.xvfb_pid
        self.probe.wait_quiet(now(), 0.3)
        self.start_rss = self.status_bytes("VmRSS:")
        self.owners = []

    def own(self, path):
        for o in self.owners:
            o.close()
        self.owners = [Owner(self.probe, path)]

    def status_bytes(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1]) * 1024
        return 0

    def close(self, r=None, key=None):
        if r is not None and self.proc.poll() is None:
            r[key] = self.status_bytes("VmHWM:") - self.start_rss
        self.probe.send("Escape")
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for o in self.owners:
            o.close()
        self.d.close()


def timed_read(probe, out):
    """`xclip -o` of what the clipboard's owner holds: the X transfer alone."""
    probe.wait_quiet(now(), 0.05)
    t0 = now()
    read_clipboard(out)
    return now() - t0


def timed_pipeline(probe, command, out):
    """A shell pipeline from the clipboard back to it, then `xclip -o` of its result."""
    probe.wait_quiet(now(), 0.05)
    n = probe.owner_changes
    t0 = now()
    subprocess.run(["bash", "-o", "pipefail", "-c", command], check=True)
    probe.wait_owner(n, t0)
    read_clipboard(out)
    return now() - t0


class Failed(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failed(what)


def run_once(args, files, r, trace):
    scratch = files["scratch"]
    back = os.path.join(scratch, "back")

    # The edits: the limits are the same keys on a one-line text, in the same process, each the
    # median of three.
    s = Session(args, trace)
    p = s.probe
    try:
        p.step("alt+b")
        p.step("alt+x")
        small = {k: [] for k in
                 ("key", "ctrl_home", "ctrl_end", "alt_a", "alt_u", "alt_b", "alt_x")}
        for _ in range(3):
            small["key"].append(p.step("a"))
            small["ctrl_home"].append(p.step("ctrl+Home"))
            p.step("x")
            p.step("BackSpace")
            small["ctrl_end"].append(p.step("ctrl+End"))
            small["alt_a"].append(p.step("alt+a"))
            small["alt_u"].append(p.step("alt+u"))
            small["alt_b"].append(p.step("alt+b"))
            small["alt_x"].append(p.step("alt+x"))
        for k, v in small.items():
            r[k + "_small"] = statistics.median(v)
        p.step("BackSpace")
        s.own(files["text"])
        r["xfer_text"] = timed_read(p, back)
        check(same_file(back, files["text"]), "xclip did not serve the text")
        r["paste"] = p.step("ctrl+v", "paste")
        r["key_after_paste"] = p.step("a")
        r["backspace_after"] = p.step("BackSpace")
        r["ctrl_home"] = p.step("ctrl+Home")
        r["key_at_start"] = p.step("x")
        p.step("BackSpace")
        r["ctrl_end"] = p.step("ctrl+End", "ctrl+End after an edit at the start")
    finally:
        s.close(r, "peak_edit")

    # Encoding in each form: paste, choose the form, convert, select the result, copy it, read it
    # back; then From Base64 of the result and the focus into the box it filled.
    for form, key in (("unicode", "alt+u"), ("ansi", "alt+a")):
        b64 = files["b64_" + form]
        s = Session(args, trace)
        p = s.probe
        try:
            p.step("alt+x")
            s.own(files["text"])
            r[f"paste_{form}"] = p.step("ctrl+v", "paste")
            r[f"radio_{form}"] = p.step(key)
            r[f"to_{form}"] = p.step("alt+t", f"To Base64 {form}")
            r[f"alt_b_{form}"] = p.step("alt+b", "alt+b into the Base64")
            r[f"copy_{form}"] = p.copy_step("ctrl+c", back)
            check(same_file(back, b64), f"the Base64 ({form}) read back is not the expected one")
            r[f"from_{form}"] = p.step("alt+f", f"From Base64 {form}")
            r[f"alt_x_{form}"] = p.step("alt+x", "alt+x into the decoded text")
            r[f"alt_b_back_{form}"] = p.step("alt+b", "alt+b back into the Base64")
            r[f"alt_x_back_{form}"] = p.step("alt+x", "alt+x back into the decoded text")
            r[f"copy_text_{form}"] = p.copy_step("ctrl+c", back)
            check(same_file(back, files["text"]), f"the text decoded ({form}) is not the text")
            # The limits in the same run.
            s.own(b64)
            r[f"xfer_b64_{form}"] = timed_read(p, back)
            check(same_file(back, b64), "xclip did not serve the Base64")
            s.own(files["text"])
            iconv = "| iconv -f UTF-8 -t UTF-16LE " if form == "unicode" else ""
            r[f"pipe_to_{form}"] = timed_pipeline(
                p, f"xclip -o -selection clipboard {iconv}| base64 -w0 | "
                   "xclip -i -selection clipboard", back)
            check(same_file(back, b64), f"the pipeline's Base64 ({form}) is not the expected one")
            s.own(files["text"])  # the pipeline's xclip, in the background, gives up and ends
        finally:
            s.close(r, f"peak_{form}")

    # Decoding: paste the Base64, convert, select the text, copy it, read it back.
    s = Session(args, trace)
    p = s.probe
    try:
        s.own(files["b64_unicode"])
        p.step("alt+b")
        r["paste_b64"] = p.step("ctrl+v", "paste Base64")
        r["from_pasted"] = p.step("alt+f", "From Base64 of the pasted")
        r["alt_x_pasted"] = p.step("alt+x", "alt+x into the decoded text")
        r["copy_text"] = p.copy_step("ctrl+c", back)
        check(same_file(back, files["text"]), "the decoded text read back is not the text")
        s.own(files["b64_unicode"])
        r["pipe_from"] = timed_pipeline(
            p, "xclip -o -selection clipboard | base64 -d | iconv -f UTF-16LE -t UTF-8 | "
               "xclip -i -selection clipboard", back)
        check(same_file(back, files["text"]), "the pipeline's text is not the text")
        s.own(files["text"])
    finally:
        s.close(r, "peak_decode")


def kernels(args, text):
    out = subprocess.run([args.kernels, text], capture_output=True, text=True, check=True,
                         env=dict(os.environ, LC_ALL=args.locale))
    return {k: float(v) for k, v in (line.split() for line in out.stdout.splitlines())}


def prepare(args, mb):
    scratch = os.path.join(args.scratch, f"{mb}MB")
    os.makedirs(scratch, exist_ok=True)
    text = os.path.join(scratch, "text.txt")
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "bigtext_prose.py"), str(mb * 10**6), text],
                   check=True)
    with open(text, "rb") as f:
        data = f.read()
    files = {"scratch": scratch, "text": text}
    for form, raw in (("unicode", data.decode("ascii").encode("utf-16-le")), ("ansi", data)):
        path = os.path.join(scratch, f"b64_{form}.txt")
        with open(path, "wb") as f:
            f.write(base64.b64encode(raw))
        files["b64_" + form] = path
    return files


def med(runs, key):
    return statistics.median(r[key] for r in runs)


def fmt_s(x):
    return f"{x * 1e3:.1f} ms" if x < 1 else f"{x:.2f} s"


def fmt_range(low, high):
    if high < 0.01:
        return f"{low * 1e3:.1f}–{high * 1e3:.1f} ms"
    if high < 1:
        return f"{low * 1e3:.0f}–{high * 1e3:.0f} ms"
    return f"{low:.2f}–{high:.2f} s"


def rows_of(runs, k):
    """(step, Vellum's median, lowest, highest, the limit, the limit's median) for each row."""
    for r in runs:  # each job's steps, added up in each run
        for f in ("unicode", "ansi"):
            r[f"job_to_{f}"] = sum(r[f"{step}_{f}"]
                                   for step in ("paste", "radio", "to", "alt_b", "copy"))
        r["job_from"] = r["paste_b64"] + r["from_pasted"] + r["alt_x_pasted"] + r["copy_text"]
    m = lambda key: med(runs, key)
    spread = lambda key: (min(r[key] for r in runs), max(r[key] for r in runs))
    from_limit = {f: k[f"decode_{f}"] + k[f"classify_{f}"] +
                  k["memcpy_text_u16" if f == "unicode" else "memcpy_text_8"]
                  for f in ("unicode", "ansi")}
    rows = [
        ("Ctrl+V of the text into the Text box", "paste",
         "the X transfer alone (`xclip -o`, xclip owning the text)", m("xfer_text")),
        ("the first key typed after the paste", "key_after_paste",
         "the same key in a one-line box", m("key_small")),
        ("BackSpace after it", "backspace_after", "a key in a one-line box", m("key_small")),
        ("Ctrl+Home", "ctrl_home", "Ctrl+Home in a one-line box", m("ctrl_home_small")),
        ("a key typed at the start", "key_at_start", "a key in a one-line box", m("key_small")),
        ("Ctrl+End after an edit at the start", "ctrl_end", "Ctrl+End in a one-line box",
         m("ctrl_end_small")),
        ("Alt+A (ANSI/MBCS) on the pasted text", "radio_ansi", "Alt+A on a one-line text",
         m("alt_a_small")),
        ("To Base64, Unicode", "to_unicode", "the encoder on warm buffers (UTF-16LE bytes)",
         k["encode_unicode"]),
        ("To Base64, ANSI/MBCS", "to_ansi", "the encoder on warm buffers (the bytes)",
         k["encode_ansi"]),
        ("Alt+B into the Base64 box filled by To Base64 (Unicode)", "alt_b_unicode",
         "Alt+B into an empty box", m("alt_b_small")),
        ("Alt+B into the Base64 box filled by To Base64 (ANSI/MBCS)", "alt_b_ansi",
         "Alt+B into an empty box", m("alt_b_small")),
        ("Ctrl+C of the Base64 (Unicode), read by `xclip -o`", "copy_unicode",
         "xclip serving the same bytes", m("xfer_b64_unicode")),
        ("Ctrl+C of the Base64 (ANSI/MBCS), read by `xclip -o`", "copy_ansi",
         "xclip serving the same bytes", m("xfer_b64_ansi")),
        ("From Base64 of the result (Unicode)", "from_unicode",
         "decode + text test + copy, warm", from_limit["unicode"]),
        ("From Base64 of the result (ANSI/MBCS)", "from_ansi",
         "decode + text test + copy, warm", from_limit["ansi"]),
        ("Alt+X into the Text box filled by From Base64 (Unicode)", "alt_x_unicode",
         "Alt+X into a one-line box", m("alt_x_small")),
        ("Alt+X into the Text box filled by From Base64 (ANSI/MBCS)", "alt_x_ansi",
         "Alt+X into a one-line box", m("alt_x_small")),
        ("Alt+B back into the Base64 box, after From Base64 (Unicode)", "alt_b_back_unicode",
         "Alt+B into an empty box", m("alt_b_small")),
        ("Alt+X back into the Text box after that (Unicode)", "alt_x_back_unicode",
         "Alt+X into a one-line box", m("alt_x_small")),
        ("Ctrl+V of the Base64 (Unicode) into the Base64 box", "paste_b64",
         "the X transfer alone", m("xfer_b64_unicode")),
        ("From Base64 of the pasted Base64", "from_pasted", "decode + text test + copy, warm",
         from_limit["unicode"]),
        ("Ctrl+C of the decoded text, read by `xclip -o`", "copy_text",
         "xclip serving the same bytes", m("xfer_text")),
        ("whole job: encode as UTF-16 (paste, Alt+U, To Base64, Alt+B, Ctrl+C, read back)",
         "job_to_unicode", "`xclip -o | iconv -t UTF-16LE | base64 -w0 | xclip -i`, read back",
         m("pipe_to_unicode")),
        ("whole job: encode as ANSI/MBCS (paste, Alt+A, To Base64, Alt+B, Ctrl+C, read back)",
         "job_to_ansi", "`xclip -o | base64 -w0 | xclip -i`, read back", m("pipe_to_ansi")),
        ("whole job: decode (paste Base64, From Base64, Alt+X, Ctrl+C, read back)", "job_from",
         "`xclip -o | base64 -d | iconv -f UTF-16LE | xclip -i`, read back", m("pipe_from")),
    ]
    return [(step, m(key), *spread(key), what.replace("|", "\\|"), limit)
            for step, key, what, limit in rows]


def table(mb, runs, k):
    m = lambda key: med(runs, key)
    lines = [f"### {mb} MB of ASCII prose ({len(runs)} runs, medians)", "",
             "| step | Vellum | runs | its limit, same run | limit | ratio |",
             "|---|---:|---:|---|---:|---:|"]
    for step, ours, low, high, what, limit in rows_of(runs, k):
        lines.append(f"| {step} | {fmt_s(ours)} | {fmt_range(low, high)} | {what} | "
                     f"{fmt_s(limit)} | {ours / limit:.1f}× |")
    parts = (("paste and keys", "peak_edit"), ("encode as UTF-16", "peak_unicode"),
             ("encode as ANSI/MBCS", "peak_ansi"), ("decode", "peak_decode"))
    peaks = ", ".join(f"{what} {m(key) / (2e6 * int(mb)):.2f}×" for what, key in parts)
    lines += ["", f"memcpy of the text as UTF-16 (warm): {fmt_s(k['memcpy_text_u16'])}; "
              f"TextToBytes Unicode {fmt_s(k['to_bytes_unicode'])}, "
              f"ANSI/MBCS {fmt_s(k['to_bytes_ansi'])}; "
              f"BytesToText Unicode {fmt_s(k['from_text_unicode'])}, "
              f"ANSI/MBCS {fmt_s(k['from_text_ansi'])}.",
              "Peak resident memory of the program (VmHWM) above what it held at start, over the "
              f"text's UTF-16 size: {peaks}.",
              f"Caret blinks set aside at a step's end: {sum(r['peeled'] for r in runs)}.", ""]
    if "encode_fresh_unicode" in k:
        lines[-1:-1] = ["The encoder into fresh memory, allocated after a pause of 3 s (the first "
                        f"write of the result's pages): Unicode {fmt_s(k['encode_fresh_unicode'])}, "
                        f"ANSI/MBCS {fmt_s(k['encode_fresh_ansi'])}."]
    return "\n".join(lines)


def compare(before, after):
    """Two runs' figures (--json files) side by side, each ratio against its own run's limit."""
    with open(before) as f:
        a = json.load(f)
    with open(after) as f:
        b = json.load(f)
    out = []
    for mb in a:
        if mb not in b:
            continue
        out += [f"### {mb} MB: before ({before}) and after ({after})", "",
                "| step | before | ratio | after | ratio | its limit (after's run) | limit |",
                "|---|---:|---:|---:|---:|---|---:|"]
        for x, y in zip(rows_of(a[mb]["runs"], a[mb]["kernels"]),
                        rows_of(b[mb]["runs"], b[mb]["kernels"])):
            out.append(f"| {x[0]} | {fmt_s(x[1])} | {x[1] / x[5]:.1f}× | {fmt_s(y[1])} | "
                       f"{y[1] / y[5]:.1f}× | {y[4]} | {fmt_s(y[5])} |")
        out.append("")
    print("\n".join(out))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        compare(sys.argv[2], sys.argv[3])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--kernels", required=True)
    ap.add_argument("--xvfb-pid", type=int, required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--sizes", default="10,100")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--quiet-ms", type=float, default=30)
    ap.add_argument("--locale", default="C.UTF-8")
    ap.add_argument("--trace", help="writes each step's events here")
    ap.add_argument("--json")
    args = ap.parse_args()

    report, raw = [], {}
    for mb in (int(x) for x in args.sizes.split(",")):
        files = prepare(args, mb)
        k = kernels(args, files["text"])
        runs = []
        for i in range(args.runs):
            trace = [] if args.trace else None
            r = {}
            PEELED[0] = 0
            run_once(args, files, r, trace)
            r["peeled"] = PEELED[0]
            runs.append(r)
            print(f"{mb} MB, run {i + 1}: " + ", ".join(
                f"{key} {v:.4f}" for key, v in r.items() if isinstance(v, float)), flush=True)
            if trace is not None:
                os.makedirs(args.trace, exist_ok=True)
                with open(os.path.join(args.trace, f"{mb}MB-run{i + 1}.json"), "w") as f:
                    json.dump(trace, f)
        raw[mb] = {"kernels": k, "runs": runs}
        report.append(table(mb, runs, k))
        for name in os.listdir(files["scratch"]):
            if name.endswith(".txt") or name == "back":
                os.unlink(os.path.join(files["scratch"], name))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(raw, f, indent=1)
    print()
    print("\n".join(report))


if __name__ == "__main__":
    main()
