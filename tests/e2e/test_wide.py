"""End-to-end tests of the viewer on a large terminal: the whole 200x60
screen, resizing while viewing and while popped up, and the mouse wheel
through the terminal's alternate scroll mode.

    python3 test_wide.py --viewer build/tomelark --builder build/tomelark-build
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None

PAGES = 4
LINES_PER_PAGE = 59
CTRL_ALT_D = ("1b", "04")
PROMPT = "$ "
INSTALLED = "TSR Installed.  Press <Ctrl+Alt+D> to view document."


def line(page, n):
    """Line n of a page: 135 characters, the last a Z."""
    text = "Page %d line %d " % (page, n)
    return text + "." * (134 - len(text)) + "Z"


def text():
    return "\f".join("\n".join(line(p, n) for n in range(1, LINES_PER_PAGE + 1)) + "\n"
                     for p in range(1, PAGES + 1))


def wait_until(s, predicate, what, timeout=5.0):
    """Waits until predicate(screen) holds; returns the screen."""
    deadline = time.monotonic() + timeout
    while True:
        screen = s.capture()
        if predicate(screen):
            return screen
        if time.monotonic() > deadline:
            raise AssertionError("%s did not come:\n%s" % (what, screen))
        time.sleep(0.02)


def laid_out(width, height, top):
    """The viewer at width x height with line `top` on the first text row."""
    def check(screen):
        return (screen.row_text(height)[width - 10:width - 2] == "ESC-Exit" and
                screen.row_text(2).startswith(top + " ") and
                screen.row_text(1)[width - 18:width - 3].startswith("Page "))
    return check


class WideCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-e2e-")
        os.chmod(cls.tmp, 0o755)
        cls.doc = tmuxscreen.build_document(ARGS, cls.tmp, text(), "--title", "Wide Test")
        cls.popup_doc = os.path.join(cls.tmp, "popup")
        src = os.path.join(cls.tmp, "doc.txt")
        subprocess.run([ARGS.builder, "--viewer", ARGS.viewer, "--popup", "--title", "Wide Test",
                        "-o", cls.popup_doc, src], check=True, capture_output=True)
        cls.rc = os.path.join(cls.tmp, "shrc")
        with open(cls.rc, "w") as f:
            f.write("PS1='%s'\n" % PROMPT)
        os.chmod(cls.rc, 0o644)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def viewer(self, width=200, height=60):
        s = tmuxscreen.Session([self.doc], width=width, height=height)
        self.addCleanup(s.close)
        return s

    def test_the_viewer_fills_200x60(self):
        s = self.viewer()
        screen = wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the 200x60 screen")
        # The bars span the width, their right-end items at the right end.
        self.assertEqual(screen.row_text(1)[182:193], "Page 1 of 4")
        self.assertTrue(all(a == 0x70 for a in screen.row_attrs(1)))
        self.assertEqual(screen.row_text(60)[190:198], "ESC-Exit")
        self.assertTrue(all(a == 0x70 for a in screen.row_attrs(60)))
        # The 135-character lines show whole, without marks, on rows 2 to 59.
        self.assertEqual(screen.row_text(2), line(1, 1) + " " * 65)
        self.assertEqual(screen.row_text(59)[:135], line(1, 58))
        self.assertTrue(all(a == 0x1F for a in screen.row_attrs(59)))
        # A page down moves 57 lines.
        s.send_keys("NPage")
        wait_until(s, laid_out(200, 60, "Page 1 line 58"), "the screen after PgDn")
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_resizing_while_viewing_keeps_the_top_line(self):
        s = self.viewer()
        wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the 200x60 screen")
        s.send_keys("NPage")
        wait_until(s, laid_out(200, 60, "Page 1 line 58"), "the screen after PgDn")
        s.resize(80, 24)
        screen = wait_until(s, laid_out(80, 24, "Page 1 line 58"), "the 80x24 screen")
        self.assertEqual(screen.row_text(2)[79], "»")
        self.assertFalse(screen.contains("needs a terminal"))
        s.resize(200, 60)
        screen = wait_until(s, laid_out(200, 60, "Page 1 line 58"), "the 200x60 screen again")
        self.assertEqual(screen.row_text(59)[:20], line(2, 55)[:20])
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_full_rows_and_page_steps_on_a_terminal_that_wraps_and_scrolls_by_lines(self):
        # TERM=xterm-256color (am, xenl, bce, SU and SD): every row of these
        # long lines fills the width and runs on into the next one without a
        # cursor move, page steps scroll the text rows, and both follow
        # resizes; every text row shows exactly its line.
        s = tmuxscreen.Session([self.doc], width=80, height=25, term="xterm-256color")
        self.addCleanup(s.close)

        def rows_from(width, height, first):
            def check(screen):
                if not laid_out(width, height, "Page 1 line %d" % first)(screen):
                    return False
                for row in range(2, height):
                    want = line(1, first + row - 2)
                    want = want[:width - 1] + "\u00bb" if width < len(want) + 2 else want + " " * (width - len(want))
                    if screen.row_text(row) != want:
                        return False
                return True
            return check
        wait_until(s, rows_from(80, 25, 1), "the 80x25 screen")
        # The steps stay within page 1.
        for keys, first in ((["NPage"], 23), (["PPage"], 1), (["Down"], 2), (["NPage"], 24)):
            s.send_keys(*keys)
            wait_until(s, rows_from(80, 25, first), "line %d on top at 80x25" % first)
        s.resize(100, 30)
        wait_until(s, rows_from(100, 30, 24), "the 100x30 screen")
        s.send_keys("PPage")
        wait_until(s, rows_from(100, 30, 1), "line 1 on top at 100x30")
        s.resize(200, 30)
        wait_until(s, rows_from(200, 30, 1), "the 200x30 screen")
        s.send_keys("NPage")
        wait_until(s, rows_from(200, 30, 28), "line 28 on top at 200x30")
        s.resize(80, 25)
        wait_until(s, rows_from(80, 25, 28), "the 80x25 screen again")
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_prompt_follows_resizes_with_what_was_typed(self):
        s = self.viewer()
        wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the 200x60 screen")
        s.send_keys("F4")
        s.send_text("3")

        def prompt_at(row, column):
            return lambda screen: (screen.row_text(row)[column - 1:column + 18] == " Enter Page Number:" and
                                   screen.row_text(row)[column + 19:column + 23] == "3   ")
        def drawn_whole(prompt, last_row, key_bar_column):
            # The frame is written row by row: the prompt may show before
            # the rows below it do.
            return lambda screen: (prompt(screen) and
                                   screen.row_text(last_row)[key_bar_column:key_bar_column + 8] == "ESC-Exit")
        wait_until(s, prompt_at(27, 77), "the prompt at 200x60")
        s.resize(80, 24)
        screen = wait_until(s, drawn_whole(prompt_at(10, 17), 24, 70), "the prompt at 80x24")
        self.assertEqual(screen.row_text(2)[:14], "Page 1 line 1 ")
        self.assertEqual(screen.row_text(24)[70:78], "ESC-Exit")
        # Below 80x24 the notice; grown back, the prompt with its text.
        s.resize(70, 20)
        wait_until(s, lambda screen: screen.contains("needs a terminal"), "the size notice")
        s.resize(200, 60)
        screen = wait_until(s, drawn_whole(prompt_at(27, 77), 60, 190), "the prompt at 200x60 again")
        self.assertEqual(screen.row_text(60)[190:198], "ESC-Exit")
        s.send_keys("Enter")
        wait_until(s, laid_out(200, 60, "Page 3 line 1"), "page 3")
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_pop_up_fills_the_terminal_through_resizes_and_gives_the_shell_back(self):
        work = tempfile.mkdtemp(prefix="tomelark-e2e-", dir="/tmp")
        os.chmod(work, 0o755)
        self.addCleanup(shutil.rmtree, work, True)
        runtime = tempfile.mkdtemp(prefix="tomelark-run-")
        self.addCleanup(shutil.rmtree, runtime, True)
        shutil.copy(self.popup_doc, os.path.join(work, "doc"))
        env = {"SHELL": "/bin/sh", "PS1": PROMPT, "XDG_RUNTIME_DIR": runtime, "ENV": self.rc}
        s = tmuxscreen.Session("SHELL=/bin/sh exec /bin/sh", cwd=work, env=env, width=200, height=60)
        self.addCleanup(s.close)
        s.wait_for_text(PROMPT)
        s.send_text("./doc TSR:1 /NOMENU\n")
        s.wait_for_text(INSTALLED)
        s.send_text("seq 1 70\n")
        wait_until(s, lambda sc: sc.row_text(59).startswith("70"), "the shell's output")
        s.wait_settled()
        cursor = "#{cursor_x},#{cursor_y}"
        before = ([row.rstrip() for row in s.capture_text().split("\n")], s._pane(cursor))
        s.send_hex(*CTRL_ALT_D)
        wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the pop-up at 200x60")
        s.resize(80, 24)
        wait_until(s, laid_out(80, 24, "Page 1 line 1"), "the pop-up at 80x24")
        s.resize(200, 60)
        wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the pop-up at 200x60 again")
        s.send_keys("Escape")
        after = wait_until(s, lambda sc: not sc.contains("ESC-Exit"), "the shell's screen")
        s.wait_settled()
        self.assertEqual(([row.rstrip() for row in s.capture_text().split("\n")], s._pane(cursor)), before)
        self.assertTrue(after.row_text(59).startswith("70"))

    def test_the_wheel_scrolls_by_alternate_scroll_mode(self):
        # The viewer starts once its output is recorded.
        s = tmuxscreen.Session(["sh", "-c", 'read go; exec "$0"', self.doc], width=200, height=60)
        self.addCleanup(s.close)
        log = os.path.join(tempfile.mkdtemp(prefix="tomelark-e2e-"), "out")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), True)
        s.pipe_output(log)
        s.send_text("\n")
        wait_until(s, laid_out(200, 60, "Page 1 line 1"), "the 200x60 screen")
        # tmux 3.3 does not turn the wheel into Up and Down itself: a client
        # with the mouse on and wheel bindings that do what a terminal in
        # alternate scroll mode does (three lines a notch) stands for it.
        s._tmux("set-option", "-g", "mouse", "on")
        for wheel, key in (("WheelUpPane", "Up"), ("WheelDownPane", "Down")):
            s._tmux("bind-key", "-n", wheel, "send-keys", "-N", "3", "-t", "=", key)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execvp("tmux", ["tmux", "-L", s.name, "-f", "/dev/null", "attach", "-t", s.target])
        self.addCleanup(lambda: (os.kill(pid, 9), os.waitpid(pid, 0), os.close(fd)))
        import fcntl
        import struct
        import termios
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 200, 0, 0))

        def drain():
            while select.select([fd], [], [], 0.05)[0]:
                try:
                    os.read(fd, 65536)
                except OSError:
                    return
        deadline = time.monotonic() + 5
        while s._tmux("list-clients").strip() == "" and time.monotonic() < deadline:
            drain()
        drain()
        os.write(fd, b"\x1b[<65;20;20M")  # one notch down, SGR mouse
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not s.capture().row_text(2).startswith("Page 1 line 4 "):
            drain()
        self.assertTrue(s.capture().row_text(2).startswith("Page 1 line 4 "), s.capture().row_text(2))
        os.write(fd, b"\x1b[<64;20;20M")  # one notch up
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not s.capture().row_text(2).startswith("Page 1 line 1 "):
            drain()
        self.assertTrue(s.capture().row_text(2).startswith("Page 1 line 1 "), s.capture().row_text(2))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)
        # The viewer asked for alternate scroll mode, put it back at the end,
        # and never asked for mouse reporting, so the mouse still selects.
        with open(log, "rb") as f:
            out = f.read()
        self.assertIn(b"\x1b[?1007h", out)
        self.assertGreater(out.rfind(b"\x1b[?1007l"), out.rfind(b"\x1b[?1007h"))
        for mode in (b"1000", b"1002", b"1003", b"1006"):
            self.assertNotIn(b"\x1b[?" + mode + b"h", out)


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
