"""End-to-end tests of printing from the main menu's print dialog.

    python3 test_print.py --viewer build/tomelark --builder build/tomelark-build
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None

MENU_PROMPT = "Enter Selection:"
WRITE_ERROR = "ERROR writing to output device.    Return to Retry.  Esc to Quit."
NO_PRINTING = "Printing is not available (lp not installed).  Return to Retry.  Esc to Quit."

PAGES = [
    ["Page one is not printed"],
    ["\u2554\u2550\u2550\u2550\u2557 Second page",
     "\u2551 caf\u00e9 \u2502   ",
     "",
     "\u255a\u2550\u2550\u2550\u255d trailing blanks go        "],
    ["   Third page, indented"],
    ["Page four is not printed"],
]

# Code page 437 to plain ASCII, as the ASCII choice of the dialog writes it.
ASCII = {"\u2554": "+", "\u2557": "+", "\u255a": "+", "\u255d": "+", "\u2550": "=",
         "\u2551": "|", "\u2502": "|", "\u00e9": "+"}


def expected_output(first, last, margin):
    out = b""
    for page in PAGES[first - 1:last]:
        for line in page:
            text = " " * (margin - 1) + "".join(ASCII.get(c, c) for c in line)
            out += text.rstrip(" ").encode("ascii") + b"\r\n"
        out += b"\f"
    return out


class PrintDialog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-print-")
        cls.doc = tmuxscreen.build_document(
            ARGS, cls.tmp, "\f".join("".join(line + "\n" for line in page) for page in PAGES), "--print")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start(self, path=None):
        """The program in the menu; with `path`, the PATH it runs with."""
        work = tempfile.mkdtemp(prefix="tomelark-print-", dir=self.tmp)
        command = [self.doc] if path is None else ["/usr/bin/env", "PATH=" + path, self.doc]
        s = tmuxscreen.Session(command, cwd=work)
        self.addCleanup(s.close)
        s.wait_for_text(MENU_PROMPT)
        return s, work

    def fill_dialog(self, s, name, charset, margin, first, last):
        """Menu choice 2, then the five fields typed over their defaults."""
        s.send_keys("2")
        s.wait_for_text("Device or File Name:")
        for value in (name, charset, margin, first, last):
            s.send_text(value)
            s.send_keys("Enter")
        s.wait_for_text("Press a key to start printing,  Esc to Quit")
        s.send_keys("Space")

    def test_dialog_writes_pages_with_margin_in_ascii(self):
        s, work = self.start()
        self.fill_dialog(s, "out.txt", "A", "5", "2", "3")
        s.wait_for_text(MENU_PROMPT)  # the menu is drawn anew after the job
        s.send_keys("4")
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(work, "out.txt"), "rb") as f:
            self.assertEqual(f.read(), expected_output(2, 3, 5))

    def test_failed_write_offers_retry_until_esc(self):
        s, _ = self.start()
        self.fill_dialog(s, "/dev/full", "I", "1", "1", "2")
        for _ in range(2):  # the first write, then the retry Return asks for
            screen = s.wait_for_text(WRITE_ERROR)
            self.assertEqual(screen.row_text(25)[1:1 + len(WRITE_ERROR)], WRITE_ERROR)
            s.send_keys("Enter")
            s.wait_settled()
        s.wait_for_text(WRITE_ERROR)
        s.send_keys("Escape")
        s.wait_for_text(MENU_PROMPT)
        s.send_keys("4")
        self.assertEqual(s.wait_exit(), 0)

    def test_printer_without_lp_says_printing_is_not_available(self):
        # A PATH without CUPS's lp: the printer cannot be reached.
        s, work = self.start(path=self.tmp)
        self.fill_dialog(s, "PRN", "I", "1", "1", "1")
        screen = s.wait_for_text(NO_PRINTING)
        self.assertEqual(screen.row_text(25)[1:1 + len(NO_PRINTING)], NO_PRINTING)
        s.send_keys("Escape")
        s.wait_for_text(MENU_PROMPT)
        s.send_keys("4")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
