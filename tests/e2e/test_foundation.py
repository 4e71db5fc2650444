"""End-to-end tests of the program's entry and exit on a real terminal.

    python3 test_foundation.py --viewer build/tomelark --builder build/tomelark-build
"""

import os
import shutil
import signal
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None

BANNER = "Tomelark Viewer v1.8,"
OPEN_ERROR = "Unable to open document.  File may have been modified."
DOC_LINE = "First line of the e2e document"

# Runs a program from a shell that prints a mark before it, and saves the
# terminal modes before and after it.
SHELL_AROUND = ("echo BEFORE-MARK; stty -a > before.txt; ./{program}; rc=$?; "
                "stty -a > after.txt; echo AFTER $rc")


class Foundation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-e2e-")
        cls.doc = tmuxscreen.build_document(ARGS, cls.tmp, DOC_LINE + "\nSecond line\n\fPage two\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def workdir(self):
        """A fresh directory that an unprivileged user can enter."""
        path = tempfile.mkdtemp(prefix="tomelark-e2e-", dir="/tmp")
        os.chmod(path, 0o755)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def session(self, command, cwd, **kw):
        s = tmuxscreen.Session(command, cwd=cwd, **kw)
        self.addCleanup(s.close)
        return s

    def read(self, directory, name):
        with open(os.path.join(directory, name)) as f:
            return f.read()

    def assert_shell_screen_back(self, s, directory, after):
        screen = s.wait_for_text(after)
        self.assertFalse(s.alternate_screen())
        text = screen.text()
        self.assertIn("BEFORE-MARK", text)
        self.assertIn(BANNER, text)
        self.assertLess(text.index("BEFORE-MARK"), text.index(BANNER))
        self.assertLess(text.index(BANNER), text.index(after))
        self.assertNotIn(DOC_LINE, text)
        self.assertEqual(self.read(directory, "before.txt"), self.read(directory, "after.txt"),
                         "the terminal modes were not put back")

    def test_banner_stays_on_the_shell_screen_after_esc(self):
        work = self.workdir()
        shutil.copy(self.doc, os.path.join(work, "doc"))
        s = self.session(["sh", "-c", SHELL_AROUND.format(program="doc")], work)
        s.wait_for_text(DOC_LINE)
        self.assertTrue(s.alternate_screen())
        s.send_keys("Escape")
        self.assert_shell_screen_back(s, work, "AFTER 0")

    def test_viewer_without_document_says_what_it_is(self):
        work = self.workdir()
        shutil.copy(ARGS.viewer, os.path.join(work, "bare"))
        s = self.session(["sh", "-c", SHELL_AROUND.format(program="bare")], work)
        screen = s.wait_for_text("AFTER 2")
        self.assertIn("no document is stored after it", screen.text())
        self.assertIn("tomelark-build", screen.text())
        self.assertNotIn(OPEN_ERROR, screen.text())
        self.assertEqual(self.read(work, "before.txt"), self.read(work, "after.txt"))

    def test_document_with_damaged_trailer_shows_the_open_error(self):
        work = self.workdir()
        damaged = os.path.join(work, "damaged")
        shutil.copy(self.doc, damaged)
        with open(damaged, "r+b") as f:
            f.seek(-116, os.SEEK_END)  # the trailer's magic
            f.write(b"\0\0")
        s = self.session(["sh", "-c", SHELL_AROUND.format(program="damaged")], work)
        screen = s.wait_for_text("Press Return ")
        self.assertIn(OPEN_ERROR, screen.text())
        self.assertIn(BANNER, screen.text())
        self.assertFalse(s.alternate_screen())
        s.wait_blocked("damaged")  # it waits for a key
        self.assertIsNone(s.exit_status())
        self.assertFalse(s.capture().contains("AFTER"))
        s.send_keys("x")
        screen = s.wait_for_text("AFTER 0")
        self.assertIn(OPEN_ERROR, screen.text())
        self.assertEqual(self.read(work, "before.txt"), self.read(work, "after.txt"))

    def test_read_only_program_file_opens_for_another_user(self):
        prefix = tmuxscreen.nobody_prefix()
        if prefix is None:
            self.skipTest("cannot run a program as an unprivileged user here")
        work = self.workdir()
        doc = os.path.join(work, "doc")
        shutil.copy(self.doc, doc)
        os.chmod(doc, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP |
                 stat.S_IROTH | stat.S_IXOTH)  # 0555, owned by root when run as root
        s = self.session(prefix + ["./doc"], work)
        screen = s.wait_for_text(DOC_LINE)
        self.assertNotIn(OPEN_ERROR, screen.text())
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_signals_put_the_terminal_back(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                work = self.workdir()
                shutil.copy(self.doc, os.path.join(work, "doc"))
                s = self.session(["sh", "-c", SHELL_AROUND.format(program="doc")], work)
                s.wait_for_text(DOC_LINE)
                os.kill(s.find_process("doc"), sig)
                self.assert_shell_screen_back(s, work, "AFTER %d" % (128 + sig))

    def test_small_terminal_gets_a_notice_until_it_grows(self):
        work = self.workdir()
        shutil.copy(self.doc, os.path.join(work, "doc"))
        s = self.session(["./doc"], work, width=60, height=20)
        screen = s.wait_for_text("needs a terminal of at least")
        self.assertNotIn(DOC_LINE, screen.text())
        s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
        screen = s.wait_for_text(DOC_LINE)
        self.assertFalse(screen.contains("needs a terminal"))
        self.assertTrue(screen.row_text(2).startswith(DOC_LINE))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
