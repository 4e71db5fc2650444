"""End-to-end tests of the terminals a user has: 80x24, a terminal too
small, locales that are not UTF-8, TERM=dumb or unset, and a lone Esc.

    python3 test_terminal.py --viewer build/tomelark --builder build/tomelark-build
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None

LINES = 177  # three full pages of 59, no separator lines
# The line at document line 8 stands on row 9 of the first screen, under
# the help window, so that it is drawn again when the window goes.
SPECIAL = "Line 8 caf\u00e9 \u250c\u2500\u2500\u2510 \u2551 end"


def doc_line(n):
    return SPECIAL if n == 8 else "Line %d of the terminal document" % n


TEXT = "".join(doc_line(n) + "\n" for n in range(1, LINES + 1))
MENU_PROMPT = "Enter Selection:"
# Runs a program from a shell that saves the terminal modes before and
# after it and prints its exit status.
SHELL_AROUND = "stty -a > before.txt; {command}; rc=$?; stty -a > after.txt; echo AFTER $rc"


class Terminals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-term-")
        os.chmod(cls.tmp, 0o755)
        viewer_dir = os.path.join(cls.tmp, "viewer")
        os.mkdir(viewer_dir)
        cls.doc = tmuxscreen.build_document(ARGS, viewer_dir, TEXT, "--no-separator")
        menu_dir = os.path.join(cls.tmp, "menu")
        os.mkdir(menu_dir)
        cls.menu_doc = tmuxscreen.build_document(ARGS, menu_dir, TEXT, "--no-separator", "--print")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def session(self, command, **kw):
        work = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        s = tmuxscreen.Session(command, cwd=work, **kw)
        self.addCleanup(s.close)
        return s, work

    def latin1_locale(self):
        """A Latin-1 locale made for the test: (LOCPATH, LANG)."""
        path = os.path.join(self.tmp, "locales")
        name = "en_US.ISO-8859-1"
        if not os.path.isdir(os.path.join(path, name)):
            os.makedirs(path, exist_ok=True)
            result = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                                     os.path.join(path, name)], capture_output=True)
            if not os.path.isdir(os.path.join(path, name)):
                self.skipTest("cannot make a Latin-1 locale: %s" % result.stderr.decode(errors="replace"))
        return path, name

    def test_80x24_reads_down_to_the_last_line(self):
        s, _ = self.session([self.doc], height=24)
        screen = s.wait_for_text("Line 1 of")
        self.assertTrue(screen.row_text(2).startswith("Line 1 of"))
        self.assertTrue(screen.row_text(23).startswith("Line 22 of"))
        self.assertIn("F1-Help", screen.row_text(24))
        self.assertIn("Page 1 of 3", screen.row_text(1))
        # PgDn moves a screen less one line of overlap, 21 lines, until the
        # last line stands on row 23.
        top = 1
        while top + 21 < LINES:
            s.send_keys("NPage")
            top = min(top + 21, LINES - 21)
            screen = s.wait_for_text("Line %d of" % (top + 21))
            self.assertTrue(screen.row_text(2).startswith("Line %d of" % top), screen)
            self.assertIn("F1-Help", screen.row_text(24))
        self.assertTrue(screen.row_text(23).startswith("Line %d of" % LINES), screen)
        s.send_keys("Home")
        s.wait_for_text("Line 1 of")
        s.send_keys("End")
        screen = s.wait_for_text("Line %d of" % LINES)
        self.assertTrue(screen.row_text(23).startswith("Line %d of" % LINES), screen)
        self.assertIn("F1-Help", screen.row_text(24))
        self.assertIn("Page 3 of 3", screen.row_text(1))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_small_terminal_shows_the_notice_and_ignores_keys(self):
        s, work = self.session([self.menu_doc], width=60, height=20)
        screen = s.wait_for_text("needs a terminal")
        text = " ".join(screen.text().split())
        self.assertIn("at least 80 columns and 24 rows; this one has 60 columns and 20 rows.", text)
        # The keys of a print job to a file: none of them may act. They
        # are read before the terminal grows.
        name = os.path.basename(self.menu_doc)
        before = s.bytes_read(name)
        s.send_keys("2")
        s.send_text("out.txt")
        for _ in range(6):
            s.send_keys("Enter")
        s.send_keys("Space")
        s.wait_input_read(name, before + len("2out.txt") + 6 + 1)
        s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
        screen = s.wait_for_text(MENU_PROMPT)
        self.assertFalse(screen.contains("Device or File Name"))
        self.assertEqual(os.listdir(work), [])
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_the_layout_follows_every_resize(self):
        s, _ = self.session([self.doc])
        s.wait_for_text("Line 1 of")
        # At the end of the document the last line stands on the last text
        # row of the height the screen is laid out in.
        for height in (24, 25, 24):
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", str(height))
            deadline = time.monotonic() + 5
            while "F1-Help" not in s.capture().row_text(height):
                if time.monotonic() > deadline:
                    raise AssertionError("no key bar on row %d:\n%s" % (height, s.capture()))
                time.sleep(0.02)
            s.send_keys("Home", "End")
            while True:
                screen = s.capture()
                if "F1-Help" in screen.row_text(height) and \
                        screen.row_text(height - 1).startswith("Line %d of" % LINES):
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("not laid out for %d rows:\n%s" % (height, screen))
                time.sleep(0.02)
            self.assertFalse(screen.contains("needs a terminal"))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_ctrl_c_behind_the_notice_is_a_normal_exit(self):
        s, work = self.session(["sh", "-c", SHELL_AROUND.format(command=self.menu_doc)], width=60, height=20)
        s.wait_for_text("needs a terminal")
        s.send_keys("C-c")
        s.wait_for_text("AFTER 0")
        with open(os.path.join(work, "before.txt")) as before, open(os.path.join(work, "after.txt")) as after:
            self.assertEqual(before.read(), after.read())
        self.assertFalse(s.alternate_screen())

    def test_c_locale_shows_frames_and_text_as_ascii(self):
        s, _ = self.session(["env", "LANG=C", "LC_ALL=C", self.doc])
        screen = s.wait_for_text("Line 1 of")
        self.assertTrue(screen.row_text(9).startswith("Line 8 caf+ +--+ | end"), screen.row_text(9))
        s.send_keys("F1")
        screen = s.wait_for_text("Press a key to continue")
        self.assertEqual(screen.row_text(7)[5:74], "+" + "-" * 67 + "+")
        self.assertEqual(screen.row_text(8)[5], "|")
        # The rows are where they belong: the key bar is not shifted.
        self.assertIn("Press a key to continue", screen.row_text(25))
        s.send_keys("x")
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_latin1_locale_writes_and_reads_latin1(self):
        locpath, lang = self.latin1_locale()
        s, work = self.session(["env", "LOCPATH=" + locpath, "LANG=" + lang, "LC_ALL=", self.doc])
        s.wait_for_text("Line 1 of")
        raw = os.path.join(work, "raw")
        s.pipe_output(raw)
        s.send_keys("F1")
        s.wait_for_text("Press a key to continue")
        s.send_keys("x")
        s.wait_settled()
        with open(raw, "rb") as f:
            out = f.read()
        # Text in Latin-1, frames in ASCII, and no UTF-8 at all.
        self.assertIn(b"caf\xe9 +--+ | end", out)
        self.assertIn(b"+" + b"-" * 67 + b"+", out)
        self.assertNotIn(b"\xc3", out)
        self.assertNotIn(b"\xe2", out)
        # A typed Latin-1 é reaches the search field and finds the line.
        s.send_keys("F3")
        s.wait_for_text("Text to Search For:")
        before = os.path.getsize(raw)
        s.send_hex("63", "61", "66", "e9")
        s.wait_settled()
        with open(raw, "rb") as f:
            f.seek(before)
            typed = f.read()
        self.assertIn(b"\xe9", typed)
        s.send_keys("Enter")
        s.wait_settled()
        self.assertFalse(s.capture().contains("Search found no match"))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_dumb_or_unset_term_is_refused(self):
        for name, command in (("dumb", "env TERM=dumb {doc}"), ("unset", "env -u TERM {doc}")):
            with self.subTest(term=name):
                s, work = self.session(["sh", "-c", SHELL_AROUND.format(command=command.format(doc=self.doc))])
                screen = s.wait_for_text("AFTER")
                self.assertIn("AFTER 1", screen.text())
                self.assertIn("needs a terminal that can show a full screen", screen.text())
                self.assertFalse(s.alternate_screen())
                with open(os.path.join(work, "before.txt")) as b, open(os.path.join(work, "after.txt")) as a:
                    self.assertEqual(b.read(), a.read())

    def test_esc_with_the_rest_of_pgdn_later(self):
        # The rest half a second after an Esc that came alone: the Esc
        # stands alone and leaves the viewer; with ESCDELAY=3000 the rest
        # comes within the wait, so PgDn. The gap is far from both waits, so
        # that a busy machine, which stretches or shrinks it by tens of
        # milliseconds, cannot turn one case into the other.
        for delay, pgdn in ((None, False), ("3000", True)):
            with self.subTest(escdelay=delay):
                command = [self.doc] if delay is None else ["env", "ESCDELAY=" + delay, self.doc]
                s, _ = self.session(command)
                s.wait_for_text("Line 1 of")
                s.send_hex_then(["1b"], 0.5, ["5b", "36", "7e"])
                if pgdn:
                    screen = s.wait_for_text("Line 23 of")
                    self.assertTrue(screen.row_text(2).startswith("Line 23 of"))
                    self.assertIsNone(s.exit_status())
                    s.send_keys("Escape")
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
