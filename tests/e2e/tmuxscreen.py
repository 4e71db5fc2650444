"""Drives a program in a private tmux server and reads its screen.

A Session starts its own tmux server (tmux -L NAME -f /dev/null), so no
user configuration or other session gets in the way, with one 80x25
window, no status line (the program would get only 24 rows otherwise)
and no escape delay. The program runs under a small shell that writes its
exit status to a file and then stays: tmux's own exit status of a pane
(remain-on-exit, pane_dead_status) is sometimes never filled in, and a
dead pane's screen is scrolled up a line for tmux's notice.

    with Session(["./doc"], cwd=tmp) as s:
        s.wait_for_text("Page 1")
        s.send_keys("Escape")
        status = s.wait_exit()
        screen = s.capture()
        screen.row_text(1), screen.cell(1, 1).bg
"""

import fcntl
import itertools
import os
import pwd
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import termios
import time

ROWS = 25
COLUMNS = 80

_counter = itertools.count()

# ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan,
# white) to PC colour numbers (black, blue, green, cyan, red, magenta,
# brown, light grey).
_PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
_CGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def pc_colour(colour):
    """The PC colour number (0..15) of a parsed colour, or None.

    A colour is None (the terminal's default), ("ansi", n) with n 0..255
    in the 256-colour palette (0..15 the ANSI colours), or ("rgb", r, g, b).
    """
    if colour is None:
        return None
    if colour[0] == "ansi":
        n = colour[1]
        if n < 16:
            return _PC_OF_ANSI[n & 7] + (8 if n >= 8 else 0)
        return None
    rgb = (colour[1] << 16) | (colour[2] << 8) | colour[3]
    return _CGA.index(rgb) if rgb in _CGA else None


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "reverse")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False, reverse=False):
        self.ch, self.fg, self.bg, self.bold, self.reverse = ch, fg, bg, bold, reverse

    @property
    def attr(self):
        """The PC attribute byte of the cell's colours, or None."""
        fg, bg = pc_colour(self.fg), pc_colour(self.bg)
        if fg is None or bg is None:
            return None
        return (bg << 4) | fg

    def __repr__(self):
        return "Cell(%r, fg=%r, bg=%r)" % (self.ch, self.fg, self.bg)


class _Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.bold = False
        self.reverse = False

    def apply(self, params):
        values = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                self.reset()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37:
                self.fg = ("ansi", v - 30)
            elif 90 <= v <= 97:
                self.fg = ("ansi", v - 90 + 8)
            elif v == 39:
                self.fg = None
            elif 40 <= v <= 47:
                self.bg = ("ansi", v - 40)
            elif 100 <= v <= 107:
                self.bg = ("ansi", v - 100 + 8)
            elif v == 49:
                self.bg = None
            elif v in (38, 48) and i + 1 < len(values):
                if values[i + 1] == 5 and i + 2 < len(values):
                    colour = ("ansi", values[i + 2])
                    i += 2
                elif values[i + 1] == 2 and i + 4 < len(values):
                    colour = ("rgb", values[i + 2], values[i + 3], values[i + 4])
                    i += 4
                else:
                    colour = None
                if v == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            i += 1


_ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[^\[]")


class Screen:
    """A captured screen, 80x25 unless told. Rows and columns count from 1."""

    def __init__(self, text, rows=ROWS, columns=COLUMNS):
        self.raw = text
        self.rows, self.columns = rows, columns
        self.cells = [[Cell() for _ in range(columns)] for _ in range(rows)]
        pen = _Pen()  # tmux carries the colours over from line to line
        for r, line in enumerate(text.split("\n")[:rows]):
            c = 0
            pos = 0
            while pos < len(line):
                m = _ESCAPE.match(line, pos)
                if m:
                    if m.group(2) == "m":
                        pen.apply(m.group(1).replace(":", ";"))
                    pos = m.end()
                    continue
                if c < columns:
                    self.cells[r][c] = Cell(line[pos], pen.fg, pen.bg, pen.bold, pen.reverse)
                c += 1
                pos += 1

    def cell(self, row, column):
        return self.cells[row - 1][column - 1]

    def row_text(self, row):
        return "".join(cell.ch for cell in self.cells[row - 1])

    def text(self):
        return "\n".join(self.row_text(r) for r in range(1, self.rows + 1))

    def row_attrs(self, row):
        return [cell.attr for cell in self.cells[row - 1]]

    def contains(self, needle):
        return any(needle in self.row_text(r) for r in range(1, self.rows + 1))

    def __str__(self):
        return self.text()


def nobody_prefix():
    """A command prefix that runs a program as an unprivileged user.

    [] when the tests do not run as root (they are unprivileged already);
    None when they run as root and no way to drop the privileges exists.
    """
    if os.geteuid() != 0:
        return []
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        return None
    group = "nogroup"
    try:
        import grp
        grp.getgrnam(group)
    except KeyError:
        group = "nobody"
    if shutil.which("setpriv"):
        prefix = ["setpriv", "--reuid=nobody", "--regid=" + group, "--clear-groups", "--"]
    elif shutil.which("runuser"):
        prefix = ["runuser", "-u", "nobody", "--"]
    else:
        return None
    if subprocess.run(prefix + ["true"], capture_output=True).returncode != 0:
        return None
    return prefix


class Session:
    """One program running in a private tmux server."""

    def __init__(self, command, cwd=None, env=None, term=None, width=COLUMNS, height=ROWS):
        self.name = "tomelark-e2e-%d-%d" % (os.getpid(), next(_counter))
        # The size captures are read at; resize() changes it.
        self.width, self.height = width, height
        self.target = "main"
        if isinstance(command, (list, tuple)):
            command = " ".join(shlex.quote(part) for part in command)
        self._dir = tempfile.mkdtemp(prefix="tmuxscreen-")
        self._status_file = os.path.join(self._dir, "status")
        command = "%s; echo $? > %s.tmp; mv %s.tmp %s; exec sleep 86400" % (
            command, *([shlex.quote(self._status_file)] * 3))
        options = [
            ("exit-empty", "off"),
            ("status", "off"),
            ("remain-on-exit", "on"),
            ("escape-time", "0"),
            ("history-limit", "100"),
        ]
        if term:
            options.append(("default-terminal", term))
        args = ["start-server"]
        for option, value in options:
            args += [";", "set-option", "-g", option, value]
        args += [";", "new-session", "-d", "-s", self.target, "-x", str(width), "-y", str(height)]
        if cwd:
            args += ["-c", str(cwd)]
        # A UTF-8 locale unless a test chooses another: the program writes
        # the locale's charset.
        environment = {"COLORTERM": "", "LANG": "C.UTF-8", "LC_ALL": "", "LC_CTYPE": ""}
        environment.update(env or {})
        for key, value in environment.items():
            args += ["-e", "%s=%s" % (key, value)]
        args.append(command)
        self._tmux(*args)

    # --- plumbing

    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.name, "-f", "/dev/null", *args],
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- keys

    def send_keys(self, *keys):
        """Sends tmux key names (Up, NPage, BTab, C-Left, F1, Escape, Enter)
        or literal text, one argument each."""
        for key in keys:
            self._tmux("send-keys", "-t", self.target, key)

    def send_text(self, text):
        self._tmux("send-keys", "-t", self.target, "-l", text)

    def send_hex(self, *hex_bytes):
        """Sends raw bytes given as hex strings: send_hex("1b", "04")."""
        self._tmux("send-keys", "-t", self.target, "-H", *hex_bytes)

    def send_hex_then(self, first, seconds, rest):
        """Sends the bytes `first`, then `rest` `seconds` later, from one
        tmux command, so that the gap is close to `seconds`."""
        # The server's own timer: no process is started between the two.
        self._tmux("send-keys", "-t", self.target, "-H", *first, ";",
                   "run-shell", "-C", "-d", "%g" % seconds,
                   "send-keys -t %s -H %s" % (self.target, " ".join(rest)))

    def pipe_output(self, path):
        """Appends from now on every byte the program writes to `path`."""
        self._tmux("pipe-pane", "-O", "-t", self.target, "cat >> %s" % shlex.quote(path))

    # --- screen

    def capture(self):
        text = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)
        # At least 80x25, as a screen of 80x25 or 80x24 was always read.
        return Screen(text, max(self.height, ROWS), max(self.width, COLUMNS))

    def resize(self, width, height):
        """Resizes the window; captures are read at the new size."""
        self._tmux("resize-window", "-t", self.target, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def capture_text(self):
        return self._tmux("capture-pane", "-p", "-N", "-t", self.target)

    def wait_for_text(self, needle, timeout=5.0):
        """Waits until `needle` is on the screen; returns the Screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            if screen.contains(needle):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("%r did not appear on the screen:\n%s" % (needle, screen))
            time.sleep(0.02)

    def wait_settled(self, quiet=0.15, timeout=5.0):
        """Waits until the screen stays the same for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)
        since = time.monotonic()
        while True:
            time.sleep(0.02)
            now = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return Screen(now)
            if time.monotonic() > deadline:
                raise AssertionError("the screen did not settle in %.1f s:\n%s" % (timeout, Screen(now)))

    # --- process

    def _pane(self, fmt):
        return self._tmux("display-message", "-p", "-t", self.target, fmt).strip()

    def alternate_screen(self):
        return self._pane("#{alternate_on}") == "1"

    def pane_pid(self):
        return int(self._pane("#{pane_pid}"))

    def exit_status(self):
        """The program's exit status (128 + the signal when a signal ended
        it), or None while it runs."""
        try:
            with open(self._status_file) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def wait_exit(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            status = self.exit_status()
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end:\n%s" % self.capture())
            time.sleep(0.02)

    def descendants(self):
        """The processes below the pane's shell, as (pid, executable)."""
        parents = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
        found = []
        todo = [self.pane_pid()]
        while todo:
            for child in parents.get(todo.pop(), []):
                try:
                    exe = os.readlink("/proc/%d/exe" % child)
                except OSError:
                    exe = ""
                found.append((child, exe))
                todo.append(child)
        return found

    def find_process(self, name, timeout=5.0):
        """Waits for a process whose executable is called `name` to run
        below the pane's shell; returns its pid."""
        deadline = time.monotonic() + timeout
        while True:
            pids = [pid for pid, exe in self.descendants() if os.path.basename(exe) == name]
            if pids:
                return pids[0]
            if time.monotonic() > deadline:
                raise AssertionError("no process %r appeared" % name)
            time.sleep(0.02)


    def bytes_read(self, name):
        """How many bytes the process called `name` below the pane's shell
        has read so far."""
        with open("/proc/%d/io" % self.find_process(name)) as f:
            return int(f.read().split("rchar:")[1].split()[0])

    def wait_input_read(self, name, count, timeout=5.0):
        """Waits until the process called `name` has read `count` bytes in
        all, nothing sent to the pane is left unread, and it waits again;
        returns its pid."""
        fd = os.open(self._pane("#{pane_tty}"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + timeout
            while True:
                unread = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
                read = self.bytes_read(name)
                if unread == 0 and read >= count:
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("%r read %d of %d bytes, %d left" % (name, read, count, unread))
                time.sleep(0.02)
        finally:
            os.close(fd)
        return self.wait_blocked(name, timeout)

    def wait_blocked(self, name, timeout=5.0):
        """Waits until the process called `name` below the pane's shell
        sleeps, waiting for input, and still runs; returns its pid."""
        pid = self.find_process(name, timeout)
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except FileNotFoundError:
                raise AssertionError("%r ended instead of waiting:\n%s" % (name, self.capture()))
            if state == "S":
                return pid
            if time.monotonic() > deadline:
                raise AssertionError("%r did not come to wait (state %s)" % (name, state))
            time.sleep(0.02)


def build_document(args, folder, text, *options):
    """Writes `text` (UTF-8) to a file in `folder` and builds a document of
    it with the builder; returns the document's path."""
    source = os.path.join(folder, "doc.txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    doc = os.path.join(folder, "doc")
    subprocess.run([args.builder, "--viewer", args.viewer, *options, "-o", doc, source],
                   check=True, capture_output=True)
    return doc


# The exit code of a test file whose tests were all skipped.
SKIPPED = 77


def run_tests(module_globals):
    """Reads --viewer and --builder into the test module's ARGS, then runs
    its tests with the remaining arguments."""
    import argparse
    import sys
    import unittest
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--builder", required=True)
    args, rest = parser.parse_known_args()
    args.viewer = os.path.abspath(args.viewer)
    args.builder = os.path.abspath(args.builder)
    module_globals["ARGS"] = args
    result = unittest.main(module=module_globals["__name__"], argv=[sys.argv[0]] + rest,
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Nothing but skips (a test that needs a service this machine lacks):
    # exit code 77, which CTest shows as skipped rather than passed.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
