"""End-to-end tests of the resident copy: installed behind a hot key, it
runs a shell and pops the viewer up over whatever that shell shows.

    python3 test_resident.py --viewer build/tomelark --builder build/tomelark-build
"""

import fcntl
import os
import select
import socket
import shutil
import signal
import stat
import struct
import sys
import termios
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None

INSTALLED = "TSR Installed.  Press <Ctrl+Alt+D> to view document."
CTRL_ALT_D = ("1b", "04")
PROMPT = "$ "


def pages(count):
    return "\f".join("Page %d first line\nsecond line of page %d\n" % (p, p) for p in range(1, count + 1))


class ResidentCase(unittest.TestCase):
    """A document that offers the pop-up mode, and a shell to install it in."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-e2e-")
        os.chmod(cls.tmp, 0o755)
        cls.doc = tmuxscreen.build_document(ARGS, cls.tmp, pages(15), "--popup", "--print",
                                            "--title", "Resident Test")
        # Every interactive sh reads $ENV: the prompt is the same as root.
        cls.rc = os.path.join(cls.tmp, "shrc")
        with open(cls.rc, "w") as f:
            f.write("PS1='%s'\n" % PROMPT)
        os.chmod(cls.rc, 0o644)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tomelark-e2e-", dir="/tmp")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.runtime = tempfile.mkdtemp(prefix="tomelark-run-")
        self.addCleanup(shutil.rmtree, self.runtime, True)
        shutil.copy(self.doc, os.path.join(self.work, "doc"))
        os.chmod(os.path.join(self.work, "doc"), 0o755)

    def shell(self, **kw):
        env = {"SHELL": "/bin/sh", "PS1": PROMPT, "XDG_RUNTIME_DIR": self.runtime, "ENV": self.rc}
        env.update(kw.pop("env", {}))
        # tmux sets SHELL to its own default shell.
        s = tmuxscreen.Session("SHELL=/bin/sh exec /bin/sh", cwd=self.work, env=env, **kw)
        self.addCleanup(s.close)
        s.wait_for_text(PROMPT)
        return s

    def install(self, s, tail="TSR:1"):
        s.send_text("./doc %s\n" % tail)
        s.wait_for_text(INSTALLED)
        self.wait_prompt(s)

    def wait_prompt(self, s, timeout=5.0):
        """Waits until the cursor's line shows the prompt and nothing after it."""
        deadline = time.monotonic() + timeout
        while True:
            y = int(s._pane("#{cursor_y}"))
            line = s.capture().row_text(y + 1)
            if line.rstrip() == PROMPT.rstrip() and int(s._pane("#{cursor_x}")) == len(PROMPT):
                return
            if time.monotonic() > deadline:
                raise AssertionError("no prompt:\n%s" % s.capture())
            time.sleep(0.02)

    def run_line(self, s, line, expect):
        s.send_text(line + "\n")
        return s.wait_for_text(expect)

    def pane_state(self, s):
        """The characters and colours of every cell, and the cursor."""
        screen = s.capture()
        cells = [(cell.ch, cell.attr) for row in screen.cells for cell in row]
        return cells, s._pane("#{cursor_x},#{cursor_y},#{cursor_flag}")

    def pop_up(self, s, expect):
        s.send_hex(*CTRL_ALT_D)
        return s.wait_for_text(expect)

    def assert_pop_up_leaves_pane_as_it_was(self, s, expect):
        s.wait_settled()
        before = self.pane_state(s)
        self.pop_up(s, expect)
        s.send_keys("Escape")
        s.wait_settled()
        after = self.pane_state(s)
        self.assertEqual(before[1], after[1], "cursor place or visibility changed")
        self.assertEqual(before[0], after[0], "the pane differs after the pop-up")


class Resident(ResidentCase):
    # --- installation and the hot key

    def test_install_then_a_working_shell(self):
        s = self.shell()
        self.install(s)
        screen = self.run_line(s, "echo inside-$((6*7))", "inside-42")
        self.assertTrue(screen.contains("Tomelark Viewer v1.8,"))
        self.assertTrue(screen.contains(INSTALLED))
        self.assertTrue(os.listdir(self.runtime + "/tomelark"))

    def test_pop_up_over_a_coloured_screen_and_back(self):
        s = self.shell()
        self.install(s, "TSR:1 /NOMENU")
        self.run_line(s, r"printf '\033[1;31mred\033[0m \033[44;33mblue\033[0m \033[7mrev\033[0m\n'", "rev")
        self.wait_prompt(s)
        self.assert_pop_up_leaves_pane_as_it_was(s, "Page 1 first line")

    def test_pop_up_gives_back_attributes_modes_and_the_pending_wrap(self):
        # A program that leaves a scroll region, a cursor shape, dim,
        # overline and hidden text, line drawing selected, a row erased in
        # reverse colours, two rows joined by a wrap and the cursor waiting
        # to wrap; after the pop-up the pane is as it was, cell by cell, and
        # the next character wraps as it would have.
        script = os.path.join(self.work, "screen.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nstty -echo -icanon\n"
                    "printf '\\033[H\\033[2J\\033[2;3mdim\\033[0;53mover\\033[0;8mhidden\\033[0m\\r\\n'\n"
                    "printf '\\033[7;44mtop header\\033[K\\033[0m\\r\\n'\n"
                    "printf '%s' %s\n"
                    "printf '\\033[10;20r\\033[5 q\\033[20;1H%s\\033(0'\n"
                    "head -c 1 >/dev/null\nprintf 'q'\nexec sleep 100\n" % ("j" * 100, "", "x" * 80))
        os.chmod(script, 0o755)
        s = self.shell()
        self.install(s, "TSR:1 /NOMENU")
        s.send_text("./screen.sh\n")
        s.wait_for_text("x" * 80)
        s.wait_settled()
        flags = "#{cursor_x},#{cursor_y},#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower},#{insert_flag},#{keypad_cursor_flag},#{wrap_flag},#{origin_flag}"
        before = (s.capture().raw, s._pane(flags))
        self.pop_up(s, "Page 1 first line")
        s.send_keys("Escape")
        s.wait_settled()
        after = (s.capture().raw, s._pane(flags))
        self.assertEqual(before[1], after[1], "cursor or modes changed")
        self.assertEqual(before[0], after[0], "the pane differs after the pop-up")
        # The pending wrap and the line drawing set: 'q' is a line on the
        # row below the region's last row, scrolled up inside the region.
        s.send_text(" ")
        deadline = time.monotonic() + 5
        # tmux writes a line-drawing cell with SO before it.
        while s.capture().row_text(20).rstrip() != "\x0eq" and time.monotonic() < deadline:
            time.sleep(0.02)
        screen = s.capture()
        self.assertEqual(screen.row_text(20).rstrip(), "\x0eq", screen.raw)
        self.assertEqual(screen.row_text(19).rstrip(), "x" * 80)

    def test_pop_up_gives_back_joined_emoji_and_lines_a_resize_wrapped_again(self):
        # Long lines that a narrower pane wrapped again while the copy was
        # not popped up, and a family joined by U+200D (two columns in tmux,
        # which the copy asks tmux) with the cursor after it: after the
        # pop-up the pane is as it was, cell by cell.
        s = self.shell(width=120)
        self.install(s)
        s.send_text("for i in 1 2 3; do echo \"line $i: $(seq -s ' ' 1 35)\"; done\n")
        s.wait_for_text("line 3: 1 2 3")
        self.wait_prompt(s)
        s.resize(80, 25)
        self.wait_pane_size(s, 25, 80)
        family = "\U0001F468\u200d\U0001F469\u200d\U0001F467"
        s.send_text("printf 'a%sb'; read x\n" % "".join("\\%03o" % b for b in family.encode()))
        s.wait_for_text("a%sb" % family)
        s.wait_settled()
        flags = "#{cursor_x},#{cursor_y},#{cursor_flag}"
        before = (s.capture().raw, s._pane(flags))
        self.assertIn("1 2 3 4", before[0])
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("Escape")
        s.wait_settled()
        after = (s.capture().raw, s._pane(flags))
        self.assertEqual(before[1], after[1], "the cursor moved")
        self.assertEqual(before[0], after[0], "the pane differs after the pop-up")

    def test_pop_up_over_less_on_the_alternate_screen(self):
        s = self.shell()
        self.install(s, "TSR:1 /NOMENU")
        with open(os.path.join(self.work, "list.txt"), "w") as f:
            f.write("".join("line %d of the list\n" % i for i in range(200)))
        s.send_text("less list.txt\n")
        s.wait_for_text("line 20 of the list")
        self.assertTrue(s.alternate_screen())
        self.assert_pop_up_leaves_pane_as_it_was(s, "Page 1 first line")
        # less still works and leaves the alternate screen.
        s.send_keys("q")
        self.wait_prompt(s)
        self.assertFalse(s.alternate_screen())

    def test_other_keys_reach_the_program_unchanged(self):
        s = self.shell()
        self.install(s)
        s.send_text("cat -v\n")
        s.wait_blocked("cat")
        s.send_hex("1b", "5b", "41")        # Up
        s.send_hex("1b", "4f", "50")        # F1
        s.send_hex("1b", "78")              # Alt+x
        s.send_hex("01")                    # Ctrl+A
        s.send_hex("1b", "5b", "31", "30", "30", "3b", "35", "75")  # Ctrl+D as CSI u
        s.send_hex("c3", "a9")              # e acute
        s.send_hex("0d")
        screen = s.wait_for_text("^[[A^[OP^[x^A^[[100;5uM-CM-)")
        self.assertFalse(screen.contains("Resident Test"))

    def test_page_request_and_coming_back_where_it_was_left(self):
        s = self.shell()
        self.install(s)
        # TOMEPG in the foreground program's environment; the menu shows
        # first, since nothing was shown before.
        s.send_text("TOMEPG=12 cat\n")
        s.wait_blocked("cat")
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("1")
        s.wait_for_text("Page 12 first line")
        s.send_keys("F10")
        s.wait_settled()
        s.send_hex("04")  # cat ends
        self.wait_prompt(s)
        # Without TOMEPG the next pop-up is where the last one was left.
        screen = self.pop_up(s, "Page 12 first line")
        self.assertIn("Page 12 of 15", screen.row_text(1))
        s.send_keys("Down")
        s.wait_for_text("second line of page 12")
        s.send_keys("Escape")
        s.wait_for_text("4) - Exit Program")
        s.send_keys("Escape")
        self.wait_prompt(s)
        screen = self.pop_up(s, "4) - Exit Program")
        self.assertTrue(screen.contains("3) - Remove Popup (TSR)"))
        s.send_keys("1")
        s.wait_for_text("second line of page 12")

    def test_page_request_from_the_newest_process_of_the_foreground(self):
        # The leader of each of these does not have TOMEPG; the program it
        # started last does.
        lines = ["cat | TOMEPG=12 cat",
                 "sh -c 'export TOMEPG=9; cat; true'",
                 "sh -c 'TOMEPG=7 cat; true'"]
        for line, page in zip(lines, (12, 9, 7)):
            with self.subTest(line):
                s = self.shell()
                self.install(s, "TSR:1 /NOMENU")
                s.send_text(line + "\n")
                deadline = time.monotonic() + 5
                while len([pid for pid, exe in s.descendants() if exe.endswith("/cat")]) < line.count("cat"):
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.02)
                s.wait_blocked("cat")
                screen = self.pop_up(s, "Page %d first line" % page)
                self.assertIn("Page %d of 15" % page, screen.row_text(1))
                s.send_keys("Escape")
                s.wait_settled()

    def test_f10_and_the_hot_key_inside_a_pop_up(self):
        s = self.shell()
        self.install(s)
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("1")
        screen = s.wait_for_text("F10-Exit TSR")
        s.send_hex(*CTRL_ALT_D)  # swallowed
        s.send_keys("Down")
        screen = s.wait_for_text("second line of page 1")
        self.assertTrue(screen.contains("F10-Exit TSR"))
        s.send_keys("F10")
        self.wait_prompt(s)
        self.run_line(s, "echo still-here", "still-here")

    def test_keys_after_the_way_out_are_not_kept_for_the_next_pop_up(self):
        s = self.shell()
        self.install(s)
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("1")
        s.wait_for_text("F10-Exit TSR")
        # F10 and PgDn in one write: the pop-up ends at F10.
        s.send_hex("1b", "5b", "32", "31", "7e", "1b", "5b", "36", "7e")
        self.wait_prompt(s)
        screen = self.pop_up(s, "F10-Exit TSR")
        s.wait_settled()
        screen = s.capture()
        self.assertTrue(screen.row_text(2).startswith("Page 1 first line"), screen)
        self.assertIn("Page 1 of 15", screen.row_text(1))
        s.send_keys("F10")
        self.wait_prompt(s)

    # --- removal

    def test_removal_from_the_menu(self):
        s = self.shell()
        self.install(s)
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("3")
        s.wait_for_text("TSR Removed.  Press Return to Exit")
        s.send_keys("Enter")
        self.wait_prompt(s)
        self.assertEqual(os.listdir(self.runtime + "/tomelark"), [])
        # The hot key now reaches the shell's programs (Ctrl+D is no end
        # of file without the canonical mode).
        s.send_text("stty -icanon; cat -v\n")
        s.wait_blocked("cat")
        s.send_hex(*CTRL_ALT_D)
        s.send_hex("0d")
        s.wait_for_text("^[^D")

    def test_remove_from_the_shell_then_nothing_installed(self):
        s = self.shell()
        self.install(s)
        self.run_line(s, "./doc /R", "Tomelark Viewer unhooked.")
        self.wait_prompt(s)
        self.run_line(s, "clear; ./doc /r", "Tomelark viewer not installed.")
        self.wait_prompt(s)
        s.send_text("stty -icanon; cat -v\n")
        s.wait_blocked("cat")
        s.send_hex(*CTRL_ALT_D)
        s.send_hex("0d")
        s.wait_for_text("^[^D")

    def copy_pid(self, s):
        copy = [pid for pid, exe in s.descendants() if exe.endswith("/doc")]
        self.assertEqual(len(copy), 1)
        return copy[0]

    def cpu_ticks(self, pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # user and system time

    def assert_idle_while(self, s, pid, line, expect):
        """The copy uses next to no CPU while the shell runs `line`."""
        before = self.cpu_ticks(pid)
        self.run_line(s, line, expect)
        self.wait_prompt(s)
        used = self.cpu_ticks(pid) - before
        self.assertLess(used, 0.3 * os.sysconf("SC_CLK_TCK"), "the copy spun: %d ticks" % used)

    def test_a_removed_copy_relays_at_no_cost(self):
        for how in ("shell", "menu"):
            with self.subTest(how):
                s = self.shell()
                self.install(s)
                pid = self.copy_pid(s)
                if how == "shell":
                    screen = self.run_line(s, "./doc /R", "Tomelark Viewer unhooked.")
                    self.assertFalse(screen.contains("removed from memory"))
                else:
                    self.pop_up(s, "4) - Exit Program")
                    s.send_keys("3")
                    s.wait_for_text("TSR Removed.  Press Return to Exit")
                    s.send_keys("Enter")
                self.wait_prompt(s)
                # A second of the shell's time: the copy, which relays it,
                # takes a small part of it.
                self.assert_idle_while(s, pid, "sleep 1; echo slept", "slept")
                self.run_line(s, "echo still-relaying", "still-relaying")

    # --- a pane too small for the screen

    def test_keys_behind_the_size_notice_pop_down(self):
        for keys in (["C-c"], ["Escape"], ["F10"]):
            with self.subTest(keys[0]):
                s = self.shell(width=70, height=20)
                self.install(s)
                s.send_text("cat\n")
                self.wait_cat_echoes(s, "typed-before")
                self.pop_up(s, "needs a terminal")
                s.send_keys(*keys)
                self.wait_notice_gone(s)
                self.wait_cat_echoes(s, "after-pop-down")
                # The copy still runs and its hot key still works.
                self.copy_pid(s)
                self.pop_up(s, "needs a terminal")
                s.send_keys("Escape")
                self.wait_notice_gone(s)
                self.wait_cat_echoes(s, "after-second-pop-down")

    def wait_notice_gone(self, s):
        # Typed on at once, the next letter would make Esc and it Alt+letter.
        deadline = time.monotonic() + 5
        while "needs a terminal" in s.capture_text() or "typed-before" not in s.capture_text():
            if time.monotonic() > deadline:
                raise AssertionError("no pop-down:\n%s" % s.capture())
            time.sleep(0.02)

    def wait_cat_echoes(self, s, text):
        s.send_text(text + "\n")
        deadline = time.monotonic() + 5
        while s.capture_text().count(text) < 2:
            if time.monotonic() > deadline:
                raise AssertionError("cat did not echo %r:\n%s" % (text, s.capture()))
            time.sleep(0.02)

    def test_the_pop_up_follows_the_height(self):
        s = self.shell()
        self.install(s, "TSR:1 /NOMENU")
        self.pop_up(s, "Page 1 first line")
        screen = s.wait_for_text("F1-Help")
        self.assertIn("F1-Help", screen.row_text(25))
        for height in (24, 25, 24):
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", str(height))
            deadline = time.monotonic() + 5
            while "F1-Help" not in s.capture().row_text(height):
                if time.monotonic() > deadline:
                    raise AssertionError("no key bar on row %d:\n%s" % (height, s.capture()))
                time.sleep(0.02)
            self.assertFalse(s.capture().contains("needs a terminal"))
        s.send_keys("Escape")
        self.wait_prompt(s)

    # --- a terminal that stopped reading

    def test_signals_end_the_copy_on_a_terminal_that_stopped_reading(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                pid, master = self.copy_on_a_pty()
                seen = b""
                deadline = time.monotonic() + 5
                while INSTALLED.encode() not in seen or not seen.rstrip().endswith(PROMPT.strip().encode()):
                    self.assertLess(time.monotonic(), deadline, seen)
                    ready, _, _ = select.select([master], [], [], 0.1)
                    if ready:
                        seen += os.read(master, 65536)
                # Output without end, and nobody reads the terminal any more.
                os.write(master, b"yes 0123456789abcdef0123456789\r")
                deadline = time.monotonic() + 5
                while len(self.waiting_bytes(master)) < 1024:
                    self.assertLess(time.monotonic(), deadline, "the terminal did not fill up")
                    time.sleep(0.02)
                os.kill(pid, sig)
                deadline = time.monotonic() + 5
                while os.waitpid(pid, os.WNOHANG) == (0, 0):
                    self.assertLess(time.monotonic(), deadline, "the copy did not end on %d" % sig)
                    time.sleep(0.02)

    def test_sigterm_ends_the_copy_while_output_is_costly_for_its_screen_model(self):
        # Each "x ESC [ 65535 b" has the screen model write 65535 cells: the
        # output comes much faster than the model can follow. The terminal
        # (this test) reads all the time.
        pid, master = self.copy_on_a_pty()

        def read_for(seconds, until=lambda seen: False):
            seen = b""
            deadline = time.monotonic() + seconds
            while not until(seen) and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    try:
                        seen += os.read(master, 65536)
                    except OSError:
                        break
            return seen

        started = read_for(5, lambda seen: INSTALLED.encode() in seen and seen.rstrip().endswith(PROMPT.strip().encode()))
        self.assertTrue(started.rstrip().endswith(PROMPT.strip().encode()), started)
        os.write(master, b"while :; do printf 'x\\033[65535b%.0s' $(seq 100); done\r")
        self.assertIn(b"\x1b[65535b", read_for(5, lambda seen: seen.count(b"\x1b[65535b") > 300))
        read_for(1)
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while os.waitpid(pid, os.WNOHANG) == (0, 0):
            self.assertLess(time.monotonic(), deadline, "the copy did not end on SIGTERM")
            read_for(0.05)

    def fake_terminal(self, answers):
        """The copy on a pty whose other side is this test, as a terminal
        that answers cursor position reports (or one that does not)."""
        pid, master = self.copy_on_a_pty()
        terminal = {"seen": b"", "asked": 0}

        def until(done, what, timeout=5):
            deadline = time.monotonic() + timeout
            while not done(terminal["seen"]):
                self.assertLess(time.monotonic(), deadline, "%s: %r" % (what, terminal["seen"][-400:]))
                ready, _, _ = select.select([master], [], [], 0.05)
                if not ready:
                    continue
                terminal["seen"] += os.read(master, 65536)
                asked = terminal["seen"].count(b"\x1b[6n")
                while answers and terminal["asked"] < asked:
                    # The cursor before the cluster, then after it: two columns on.
                    terminal["asked"] += 1
                    column = 2 if terminal["asked"] % 2 else 4
                    os.write(master, b"\x1b[5;%dR" % column)
            return terminal["seen"]

        until(lambda seen: INSTALLED.encode() in seen and seen.rstrip().endswith(PROMPT.strip().encode()),
              "the copy did not start")
        return master, until

    def test_widths_are_asked_of_the_terminal_and_the_answers_taken_out(self):
        family = "\\360\\237\\221\\250\\342\\200\\215\\360\\237\\221\\251\\342\\200\\215\\360\\237\\221\\247"
        flag = "\\360\\237\\207\\251\\360\\237\\207\\252"
        for answers in (True, False):
            with self.subTest("answers" if answers else "no answers"):
                master, until = self.fake_terminal(answers)
                start = len(until(lambda seen: True, ""))
                os.write(master, ("printf 'a%sb'; read x\r" % family).encode())
                seen = until(lambda seen: seen.endswith(b"b") and b"\x1b[6n" in seen[start:], "no query")[start:]
                self.assertIn("a\x1b[6n\U0001F468\u200d\U0001F469\u200d\U0001F467\x1b[6nb".encode(), seen)
                # The shell waits in read: what it was given comes back in its
                # echo, and an answer would show as ^[[5;2R.
                os.write(master, b"typed\r")
                start = len(until(lambda seen: seen[start:].endswith(b"typed\r\n$ "), "no prompt after the read"))
                self.assertNotIn(b"5;2R", until(lambda seen: True, ""))
                self.assertNotIn(b"5;4R", until(lambda seen: True, ""))
                # The pop-down puts the cursor where the copy's model has it:
                # after the cluster's two columns as the terminal said, or six
                # (three wide characters) where it did not answer.
                os.write(master, ("printf 'a%sb'; read x\r" % family).encode())
                until(lambda seen: seen.endswith(b"b"), "no second family")
                start = len(until(lambda seen: True, ""))
                os.write(master, bytes.fromhex("".join(CTRL_ALT_D)))
                until(lambda seen: b"Resident Test" in seen[start:], "no pop-up")
                start = len(until(lambda seen: True, ""))
                os.write(master, b"\x1b")
                repaint = until(lambda seen: b"\x1b[r\x1b[?6l" in seen[start:] and seen.endswith(b"\x1b[?25h"),
                                "no repaint")[start:]
                repaint = repaint[repaint.rindex(b"\x1b[r\x1b[?6l"):]
                import re
                cursor = re.findall(rb"\x1b\[(\d+);(\d+)H", repaint)[-1]
                self.assertEqual(int(cursor[1]), 5 if answers else 9, repaint[-200:])
                # Asked once only; a terminal that did not answer is not asked again.
                start = len(until(lambda seen: True, ""))
                os.write(master, ("\rprintf '%s%s'; read x\r" % (family, flag)).encode())
                shown = "\U0001F1E9\U0001F1EA".encode()
                seen = until(lambda seen: shown in seen[start:] and seen[start:].count(b"\x1b[6n") >= (2 if answers else 0),
                             "no flag")[start:]
                self.assertEqual(seen.count(b"\x1b[6n"), 2 if answers else 0, seen)
                self.assertIn(b"\x1b[6n" + shown + b"\x1b[6n" if answers else b"\xa7" + shown, seen)

    def copy_on_a_pty(self):
        """The copy going resident on an 80x25 pty whose other side is this
        test; it is killed when the test ends."""
        env = {"SHELL": "/bin/sh", "PS1": PROMPT, "XDG_RUNTIME_DIR": self.runtime, "ENV": self.rc,
               "TERM": "xterm", "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        pid, master = os.forkpty()
        if pid == 0:
            os.chdir(self.work)
            os.execve("./doc", ["./doc", "TSR:1"], env)
        self.addCleanup(self.reap, pid, master)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        return pid, master

    def waiting_bytes(self, fd):
        count = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
        return b"x" * count

    def reap(self, pid, master):
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(master)

    def test_silent_connections_keep_nothing_waiting(self):
        s = self.shell()
        self.install(s)
        folder = os.path.join(self.runtime, "tomelark")
        path = os.path.join(folder, os.listdir(folder)[0])
        silent = []
        for _ in range(40):
            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            c.connect(path)
            silent.append(c)
        self.addCleanup(lambda: [c.close() for c in silent])
        # Typed text still echoes, and a removal is answered, while all of
        # them are open and have sent nothing.
        self.run_line(s, "echo typed-$((40+2))", "typed-42")
        self.run_line(s, "./doc /R", "Tomelark Viewer unhooked.")

    def test_a_folder_open_to_others_is_named_where_the_user_looks(self):
        folder = os.path.join(self.runtime, "tomelark")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        reason = folder + " is not a folder of this user closed to others"
        s = self.shell()
        # From the menu: on the message line, and the menu comes back.
        s.send_text("./doc 2>err.txt\n")
        s.wait_for_text("4) - Exit Program")
        s.send_keys("3")
        s.wait_for_text("TSR Hot Keys")
        s.send_keys("1")
        screen = s.wait_for_text("Pop-up mode cannot start: ")
        self.assertIn(("Pop-up mode cannot start: " + reason + ".")[:78], screen.row_text(25))
        s.send_keys("Enter")
        s.wait_for_text("3) - Install as Popup (TSR)")
        s.send_keys("4")
        self.wait_prompt(s)
        # From the command line: in the refusal, after the screen is back.
        self.run_line(s, "clear; ./doc TSR:1 2>>err.txt", "TSR not installed.")
        # The whole refusal is there once the shell prompts again.
        self.wait_prompt(s)
        screen = s.capture()
        joined = " ".join("".join(screen.row_text(r) for r in range(1, 26)).split())
        self.assertIn("Pop-up mode is not available here: " + reason + ".", joined)
        with open(os.path.join(self.work, "err.txt")) as f:
            self.assertEqual(f.read(), "")

    def test_hot_keys_no_terminal_sends_are_refused(self):
        s = self.shell()
        # Through tmux, Ctrl+Alt+Tab arrives as Alt+Tab.
        for word, why in (("&H0C46", "no terminal sends Ctrl+Alt+ScrollLock to a program"),
                          ("Ctrl+Alt+ScrollLock", "no terminal sends Ctrl+Alt+ScrollLock to a program"),
                          ("Ctrl+Alt+NumLock", "no terminal sends Ctrl+Alt+NumLock to a program"),
                          ("Alt+PrtSc", "no terminal sends Alt+PrtSc to a program"),
                          ("3", "tmux does not pass Ctrl+Alt+Tab to programs")):
            # A clear screen first, then the refusal once the prompt is back.
            s.send_text("clear\n")
            deadline = time.monotonic() + 5
            while s.capture().contains("TSR not installed") or s.capture().contains("clear"):
                self.assertLess(time.monotonic(), deadline, "the screen was not cleared")
                time.sleep(0.02)
            s.send_text("./doc 'TSR:%s'\n" % word)
            s.wait_for_text("TSR not installed.")
            self.wait_prompt(s)
            screen = s.capture()
            joined = " ".join("".join(screen.row_text(r) for r in range(1, 26)).split())
            self.assertIn("TSR not installed. Pop-up mode is not available here: %s." % why, joined)
        self.assertEqual(os.listdir(self.runtime), [])
        # The menu says so beside it, and refuses it.
        s.send_text("clear; ./doc\n")
        s.wait_for_text("4) - Exit Program")
        s.send_keys("3")
        screen = s.wait_for_text("3) - Ctrl+Alt+Tab (not tmux)")
        self.assertIn("1) - Ctrl+Alt+D ", screen.row_text(10))
        self.assertNotIn("(", screen.row_text(10))
        s.send_keys("3")
        screen = s.wait_for_text("tmux does not pass Ctrl+Alt+Tab to programs")
        self.assertIn("TSR Hot Keys", screen.row_text(7))
        s.send_keys("Escape")
        s.wait_for_text("3) - Install as Popup (TSR)")
        s.send_keys("4")
        self.wait_prompt(s)
        self.assertEqual(os.listdir(self.runtime), [])

    # --- the odd cases

    def test_same_document_twice(self):
        s = self.shell()
        self.install(s)
        screen = self.run_line(s, "./doc TSR:2", "TSR not installed.  This document is already resident here.")
        self.assertFalse(screen.contains("Press <Ctrl+Alt+V>"))
        self.wait_prompt(s)
        self.assertEqual(len(os.listdir(self.runtime + "/tomelark")), 1)
        self.pop_up(s, "4) - Exit Program")

    def test_pop_up_after_the_document_was_deleted(self):
        s = self.shell()
        self.install(s)
        self.run_line(s, "rm doc; echo gone", "gone")
        self.wait_prompt(s)
        before = s.capture()
        prompt_row = int(s._pane("#{cursor_y}")) + 1
        output = os.path.join(self.runtime, "output")
        s.pipe_output(output)
        s.send_hex(*CTRL_ALT_D)
        # The pop-up ends by painting the shell's screen again. Keys typed
        # before that are the pop-up's, and it drops them as it ends: the
        # line is typed only once the screen is back.
        deadline = time.monotonic() + 5
        while True:
            try:
                with open(output, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                data = b""
            if b"gone" in data:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the shell's screen was not put back after the hot key: %r" % data)
            time.sleep(0.02)
        after = self.run_line(s, "echo alive", "alive")
        for row in range(1, prompt_row):
            self.assertEqual(after.row_text(row), before.row_text(row), row)
            self.assertEqual(after.row_attrs(row), before.row_attrs(row), row)
        self.assertFalse(after.contains("Resident Test"))
        self.assertFalse(os.path.exists(os.path.join(self.work, "doc")))

    def test_resizing_while_resident_and_while_popped_up(self):
        s = self.shell()
        self.install(s)
        s._tmux("resize-window", "-t", s.target, "-x", "90", "-y", "30")
        self.wait_shell_size(s, 30, 90)
        self.pop_up(s, "4) - Exit Program")
        s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
        self.wait_pane_size(s, 25, 80)
        s.send_keys("Escape")
        self.wait_prompt(s)
        self.wait_shell_size(s, 25, 80)

    def wait_pane_size(self, s, rows, columns):
        """Waits until the pane's terminal has this size (tmux resizes it
        after the command that asks for it has returned)."""
        fd = os.open(s._pane("#{pane_tty}"), os.O_RDWR | os.O_NOCTTY)
        try:
            deadline = time.monotonic() + 5
            while struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[:2] != (rows, columns):
                if time.monotonic() > deadline:
                    raise AssertionError("the pane did not become %dx%d" % (columns, rows))
                time.sleep(0.02)
        finally:
            os.close(fd)

    def wait_shell_size(self, s, rows, columns):
        """Asks the shell's terminal for its size until it is this one."""
        deadline = time.monotonic() + 5
        while True:
            s.send_text("clear; stty size\n")
            self.wait_prompt(s)
            if s.capture().contains("%d %d" % (rows, columns)):
                return
            if time.monotonic() > deadline:
                raise AssertionError("the shell's terminal is not %dx%d:\n%s" % (columns, rows, s.capture()))

    def test_shell_exit_ends_the_copy(self):
        env = {"SHELL": "/bin/sh", "PS1": PROMPT, "XDG_RUNTIME_DIR": self.runtime, "ENV": self.rc}
        s = tmuxscreen.Session("SHELL=/bin/sh ./doc TSR:1", cwd=self.work, env=env)
        self.addCleanup(s.close)
        s.wait_for_text(INSTALLED)
        self.wait_prompt(s)
        s.send_text("exit\n")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(os.listdir(self.runtime + "/tomelark"), [])

    def test_pane_killed_hangs_up_the_shell(self):
        s = self.shell()
        self.install(s)
        s.send_text("sleep 300\n")
        sleep_pid = s.find_process("sleep")
        copy = [pid for pid, exe in s.descendants() if exe.endswith("/doc")]
        self.assertEqual(len(copy), 1)
        s._tmux("kill-pane", "-t", s.target, check=False)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if not os.path.exists("/proc/%d" % copy[0]) and not os.path.exists("/proc/%d" % sleep_pid):
                break
            time.sleep(0.05)
        self.assertFalse(os.path.exists("/proc/%d" % sleep_pid), "the shell's program was not hung up")
        self.assertFalse(os.path.exists("/proc/%d" % copy[0]), "the resident copy did not end")
        self.assertEqual(os.listdir(self.runtime + "/tomelark"), [])


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
