#!/usr/bin/python3
"""What Orca, the desktop's screen reader, says while a blind user works the program by keyboard.

Starts speech-dispatcher with an output module that appends each utterance to a file (there is
no audio device), Orca with its debug log on a pseudo-terminal (so it is written line by line),
and the built program; then presses keys with xdotool as a user would and checks what was spoken
at each step: the label on entering each box, whole lines (the last one at the end of the text),
the radio group's name, the counter in Where Am I, the results of the commands in their exact
words, the window menu (and the focus back after Escape) and the About box. Prints every step's
speech. Needs the X display, session D-Bus and accessibility bus that a11y_test.sh provides.
Usage: orca_test.py <program> [<directory for the speech and Orca's log>]
"""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

import a11y_test

STARTUP_TIMEOUT = 60.0
# Qt's bridge can come up after the window has opened, and Orca then hears of the window only at
# the next key: one more session follows.
WINDOW_TIMEOUT = 20.0
STEP_TIMEOUT = 8.0
# Speech and Orca's log both silent this long: the step's presentation is over.
QUIET = 0.6
QUIET_LIMIT = 6.0
CAPTION = a11y_test.CAPTION
LAST_STEP = "Close, pressed through its action, ends the program"
# The version the About box shows: the project's, from the build.
VERSION = os.environ.get("VELLUM_VERSION", "")

SPEECHD_CONF = """\
LogLevel 3
LogDir "{dir}"
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
DefaultLanguage "en"
"""

# The generic module runs this shell line for each piece of speech, $DATA quoted by the module.
FILE_MODULE_CONF = """\
GenericExecuteSynth "printf '%s\\\\n' \\'$DATA\\' >> {speech}"
GenericMaxChunkLength 100000
AddVoice "en" "MALE1" "default"
GenericLanguage "en" "en" "utf-8"
"""


class Failure(Exception):
    pass


class SpeechFile:
    """The file the speech goes to: what was said since a mark, and when it last grew."""

    def __init__(self, path):
        self.changed = time.monotonic()
        self.path = path
        self.last_size = 0

    def size(self):
        try:
            n = os.path.getsize(self.path)
        except FileNotFoundError:
            n = 0
        if n != self.last_size:
            self.last_size = n
            self.changed = time.monotonic()
        return n

    def text_since(self, mark):
        try:
            with open(self.path, "rb") as f:
                f.seek(mark)
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""


class OrcaLog:
    """Orca's debug output, read from the pseudo-terminal it writes to, kept in memory and a file;
    when it last grew."""

    def __init__(self, fd, path):
        self.changed = time.monotonic()
        self.fd = fd
        self.lines = []
        self.lock = threading.Lock()
        self.file = open(path, "w", encoding="utf-8")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self.lock:
                for line in complete:
                    text = line.decode("utf-8", "replace").rstrip("\r")
                    self.lines.append(text)
                    self.file.write(text + "\n")
                self.file.flush()
                self.changed = time.monotonic()

    def size(self):
        with self.lock:
            return len(self.lines)

    def text_since(self, mark):
        with self.lock:
            return "\n".join(self.lines[mark:])


def spoken(text):
    """The utterances in the speech file's text, one a line, blank ones dropped."""
    return [line.strip() for line in text.splitlines() if line.strip()]


class Session:
    """speech-dispatcher, Orca and the program, and the record of what was said at each step."""

    def __init__(self, program, keep_dir):
        self.dir = tempfile.mkdtemp(prefix="vellum-orca-")
        self.keep_dir = keep_dir
        self.processes = []
        self.speech = SpeechFile(os.path.join(self.dir, "speech.txt"))
        self.steps = []
        self.failures = []
        self.program = program
        self.proc = None
        self.orca_log = None

    # --- processes --------------------------------------------------------------------------

    def start_speech(self):
        conf = os.path.join(self.dir, "speechd")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(dir=self.dir))
        with open(os.path.join(conf, "modules", "file.conf"), "w") as f:
            f.write(FILE_MODULE_CONF.format(speech=self.speech.path))
        self.socket = os.path.join(self.dir, "speechd.sock")
        p = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-c",
                              "unix_socket", "-S", self.socket],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        a11y_test.poll("speech-dispatcher did not open its socket",
                       lambda: os.path.exists(self.socket), timeout=20)

    def start_orca(self):
        prefs = os.path.join(self.dir, "orca")
        os.makedirs(prefs)
        env = dict(os.environ, SPEECHD_ADDRESS=f"unix_socket:{self.socket}",
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"))
        # On a terminal Python writes the debug file a line at a time. No --replace: that kills
        # every Orca of this user on the machine; Orca refuses to start beside another one.
        master, slave = pty.openpty()
        p = subprocess.Popen(["orca", "-u", prefs, "--debug-file", "/dev/stdout"],
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
        os.close(slave)
        self.processes.append(p)
        self.orca_log = OrcaLog(master, os.path.join(self.dir, "orca-debug.log"))
        try:
            self.wait_for("Orca did not say it started", [r"Screen reader on"], STARTUP_TIMEOUT,
                          stop=lambda: p.poll() is not None)
        except Failure as e:
            raise Failure(f"{e}; Orca's last lines: {self.orca_log.text_since(-20)!r}") from None

    def start_program(self):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Qt 6.4's AT-SPI bridge holds a copy of each key event until the screen reader answers
        # whether it took the key, and never frees the copy when the widget the key was meant for
        # is gone by then (Escape's release after it closed the About box). Under the leak checker
        # that ends the program with a report on Qt's memory; leaks of the program's own are
        # checked by the AT-SPI test, which runs the same program without a screen reader.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        self.proc = subprocess.Popen([self.program], env=env)
        self.processes.append(self.proc)

        def started():
            if self.proc.poll() is not None:
                raise Failure(f"the program ended at start with status {self.proc.returncode}")
            return a11y_test.find_application(self.proc.pid)

        app = a11y_test.poll(f"no window {CAPTION!r} in the accessibility tree", started,
                             timeout=STARTUP_TIMEOUT)
        self.dialog = a11y_test.Dialog(app)

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(timeout=10)
        if self.orca_log is not None:
            self.orca_log.file.close()
        # A failure keeps what was said and Orca's log, beside the test's working directory.
        keep = self.keep_dir or (os.path.abspath("orca_test_logs") if self.failures else None)
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in ("speech.txt", "orca-debug.log"):
                if os.path.exists(os.path.join(self.dir, name)):
                    shutil.copy(os.path.join(self.dir, name), keep)
            print(f"orca_test: the speech and Orca's log are in {keep}")
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- steps ------------------------------------------------------------------------------

    def settle(self):
        """Waits until neither speech nor Orca's log has grown for QUIET seconds."""
        deadline = time.monotonic() + QUIET_LIMIT
        while time.monotonic() < deadline:
            self.speech.size()
            self.orca_log.size()
            if time.monotonic() - max(self.speech.changed, self.orca_log.changed) >= QUIET:
                return
            time.sleep(0.05)

    def wait_for(self, what, patterns, timeout, mark=0, stop=lambda: False):
        deadline = time.monotonic() + timeout
        while True:
            self.speech.size()
            said = " | ".join(spoken(self.speech.text_since(mark)))
            if all(re.search(p, said) for p in patterns):
                return said
            if time.monotonic() >= deadline or stop():
                raise Failure(f"{what}; said: {said!r}")
            time.sleep(0.05)

    def step(self, title, action, expect=(), reject=(), timeout=STEP_TIMEOUT):
        """Runs `action`, waits for speech matching every pattern of `expect` (or `timeout`),
        lets the presentation finish and checks that nothing in `reject` was said."""
        self.settle()
        mark = self.speech.size()
        action()
        # A pattern may depend on what the action found.
        expect = [p() if callable(p) else p for p in expect]
        try:
            self.wait_for("", expect, timeout, mark)
        except Failure:
            pass
        self.settle()
        lines = spoken(self.speech.text_since(mark))
        said = " | ".join(lines)
        problems = [f"did not say /{p}/" for p in expect if not re.search(p, said)]
        problems += [f"said /{p}/" for p in reject if re.search(p, said)]
        self.steps.append((title, lines, problems))
        print(f"{title}: {said!r}" + (f"  <-- {'; '.join(problems)}" if problems else ""),
              flush=True)
        self.failures += [f"{title}: {p}; said {said!r}" for p in problems]
        if self.proc is not None and self.proc.poll() is not None and title != LAST_STEP:
            # Qt acts on a key itself when the screen reader has not taken it within 100 ms: an
            # Enter meant for Orca then ends the dialog.
            raise Failure(f"the program ended during {title!r}, status {self.proc.returncode}")
        return said


# Keys go in at a person's pace: a modifier held a moment before the key it modifies, and a pause
# after each key. Qt acts on a key by itself when the screen reader has not taken it within
# 100 ms, and a modifier pressed with its key leaves Orca still busy with the modifier then: the
# key would reach it after what the key did.
def keys(*names):
    def act():
        for name in names:
            *mods, key = name.split("+")
            command = ["xdotool"]
            for m in mods:
                command += ["keydown", m, "sleep", "0.15"]
            command += ["key", key]
            for m in reversed(mods):
                command += ["sleep", "0.1", "keyup", m]
            subprocess.run(command, check=True)
            time.sleep(0.15)
    return act


def typed(text):
    return lambda: subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)


def click_into(acc):
    def act():
        x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "1"], check=True)
    return act


def run(s):
    s.start_speech()
    s.start_orca()
    s.step("the program starts", s.start_program,
           expect=[r"Base 64 Conversion", r"Text:"], timeout=WINDOW_TIMEOUT)
    dlg = s.dialog
    text_box = dlg.find(pyatspi.ROLE_TEXT, "Text:")
    b64_box = dlg.find(pyatspi.ROLE_TEXT, "Base 64 string:")

    s.step("type abc, Ctrl+Enter, xyz", lambda: (typed("abc")(), keys("ctrl+Return")(),
                                                 typed("xyz")()))
    # After typing, the caret is at the end of the text, on the last line.
    s.step("Where Am I at the end of the text", keys("KP_Enter"),
           expect=[r"Text:", r"(^|\| )xyz\.( \||$)", r"16 bytes"])
    # Orca reads the line the caret lands on, every character of it.
    s.step("Up to the first line", keys("Up"), expect=[r"(^|\| )abc( \||$)"])
    s.step("Down to the second line", keys("Down"), expect=[r"(^|\| )xyz( \||$)"])
    s.step("Left, Left: one character", keys("Left", "Left"), expect=[r"(^|\| )y( \||$)"])
    s.step("Ctrl+Left: the word", keys("ctrl+Left"), expect=[r"(^|\| )xyz( \||$)"])
    s.step("Where Am I in the Text box", keys("KP_Enter"), expect=[r"Text:", r"16 bytes"])
    s.step("Tab to the radio buttons", keys("Tab"),
           expect=[r"Treat text as:", r"Unicode"])
    s.step("Where Am I on a radio button", keys("KP_Enter"),
           expect=[r"Treat text as:", r"Unicode"])
    s.step("Tab to To Base64", keys("Tab"), expect=[r"To Base64"])
    s.step("Tab into the empty Base64 box", keys("Tab"), expect=[r"Base 64 string:", r"0 bytes"])
    s.step("Shift+Tab back to To Base64", keys("shift+Tab"), expect=[r"To Base64"])
    s.step("Shift+Tab to the radio buttons", keys("shift+Tab"),
           expect=[r"Treat text as:", r"Unicode"])
    # Tabbed into, a box selects all its text; Orca reads the selected line the caret is on.
    s.step("Shift+Tab into the Text box", keys("shift+Tab"),
           expect=[r"Text:", r"xyz selected", r"16 bytes"])
    s.step("Alt+B into the Base64 box", keys("alt+b"), expect=[r"Base 64 string:", r"0 bytes"])
    s.step("Alt+X into the Text box", keys("alt+x"), expect=[r"Text:", r"xyz selected"])
    # The result is said alone, once: not as a notification, not with the dialog's name.
    wordy = [r"notification", r"Base 64 Conversion dialog", r"bytes.*bytes"]
    s.step("Alt+T: To Base64", keys("alt+t"),
           expect=[r"To Base64", r"(^|\| )Base 64 string: 24 bytes\.( \||$)"], reject=wordy)
    s.step("Alt+B into the Base64 box with the result", keys("alt+b"),
           expect=[r"Base 64 string:", r"24 bytes", r"YQBiAGMADQAKAHgAeQB6AA"])
    s.step("Where Am I in the Base64 box", keys("KP_Enter"),
           expect=[r"Base 64 string:", r"24 bytes"], reject=[r"abc"])
    s.step("Alt+F: From Base64", keys("alt+f"),
           expect=[r"From Base64", r"(^|\| )Text: abc\.( \||$)"],
           reject=[r"notification", r"Base 64 Conversion dialog", r"abc.*abc"])
    s.step("a click into the Text box", click_into(text_box),
           expect=[r"Text:", r"xyz\.", r"16 bytes"])
    s.step("a click into the Base64 box", click_into(b64_box),
           expect=[r"Base 64 string:", r"YQBiAGMADQAKAHgAeQB6AA==", r"24 bytes"])
    menu = {}

    def open_menu():
        menu["item"], menu["first"] = a11y_test.open_window_menu()

    s.step("Alt+Space: the window menu", open_menu,
           expect=[lambda: re.escape(menu["first"].name)])
    # Closed at once, the menu gives the focus back, and Orca follows it.
    s.step("Escape closes the window menu", keys("Escape"),
           expect=[r"Base 64 string:", r"YQBiAGMADQAKAHgAeQB6AA=="])
    s.step("Where Am I after the window menu", keys("KP_Enter"),
           expect=[r"Base 64 string:", r"24 bytes"])
    s.step("Alt+Space: the window menu again", open_menu,
           expect=[lambda: re.escape(menu["first"].name)])
    s.step("A: About", keys("a"),
           expect=[r"About Vellum", "Vellum Version " + re.escape(VERSION), r"OK"])
    s.step("Escape closes the About box", keys("Escape"), expect=[r"Base 64 Conversion|string"])
    # Not by a key: Qt keeps a copy of each key until the screen reader answers for it, and a
    # program that ends on a key press leaves its release's copy behind, which the leak checker
    # of a sanitizer build reports.
    close = dlg.find(pyatspi.ROLE_PUSH_BUTTON, "Close")
    s.step(LAST_STEP, lambda: a11y_test.do_action(close, ("Press", "click")))
    a11y_test.poll("the program did not end after Close", lambda: s.proc.poll() is not None)
    if s.proc.returncode != 0:
        raise Failure(f"the program ended with status {s.proc.returncode}")


def attempt(program, keep_dir):
    s = Session(program, keep_dir)
    try:
        run(s)
    except (Failure, a11y_test.Failure) as e:
        s.failures.append(str(e))
    finally:
        s.stop()
    for f in s.failures:
        print(f"orca_test: FAILED: {f}", file=sys.stderr)
    return s


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: orca_test.py <program> [<directory for the speech and Orca's log>]",
              file=sys.stderr)
        return 2
    keep_dir = sys.argv[2] if len(sys.argv) == 3 else None
    s = attempt(sys.argv[1], keep_dir)
    failed_steps = len([step for step in s.steps if step[2]])
    if s.failures and failed_steps <= 2:
        # On a busy machine Orca can miss Qt's 100 ms for a key (see keys()) and get a step or
        # two wrong; a fault of the program fails them in the second session as well.
        print("orca_test: a second session from the start", file=sys.stderr)
        s = attempt(sys.argv[1], keep_dir)
    if s.failures:
        return 1
    print(f"orca_test: passed ({len(s.steps)} steps)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
