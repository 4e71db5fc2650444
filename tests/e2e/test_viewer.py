"""End-to-end tests of the viewer screen: paging, panning, the page jump,
the help window, the colour keys and the search, read cell by cell.

    python3 test_viewer.py --viewer build/tomelark --builder build/tomelark-build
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

BANNER = "Tomelark Viewer v1.8,"
TITLE = "Tomelark end-to-end viewer test"
PAGES = 6
LINES_PER_PAGE = 59
STRIDE = LINES_PER_PAGE + 1          # every page is followed by a separator line
LAST_TOP = STRIDE * PAGES - 22       # the top line of the last screen
SEPARATOR = "=" * 136

TEXT_ATTR = 0x1F                     # the default colour of the document text
BAR_ATTR = 0x70                      # title bar, key bar, boxes

KEY_BAR = " " + " F1-Help              F3-Search   F4-Page#                           ESC-Exit" + "  "
CONTINUE_BAR = " " + " SPACE BAR-Continue Search ".ljust(77) + "  "
NO_MATCH = " Search found no match.  Press Return."

HELP_LINES = [
    "   Up - Up one line             F2 - Print page",
    " Down - Down one line           F3 - Search",
    " Left - Scroll left             F4 - Jump to page#",
    "Right - Scroll right             F - Foreground color",
    " PgUp - Prev screen              B - Background color",
    " PgDn - Next screen            ESC - Quit",
    " Home - Start of file    Ctrl+Left - Start of line",
    "  End - End of file     Ctrl+Right - End of line",
    "  Tab - Move right       Shift+Tab - Move left",
]

BOX_LINE = "Page 1 line 3 boxes ┌──┬──┐ │ ║ ╔═╦═╗ ╚═╩═╝ └──┴──┘ ░▒▓█ ▀▄"


def ruler(prefix, length):
    """`prefix` followed by digits up to `length` characters, the digit of
    each position being its number mod 10, so every column can be told."""
    return prefix + "".join(str(k % 10) for k in range(len(prefix) + 1, length + 1))


def page_lines(page):
    lines = ["Page %d line %d of the end-to-end document" % (page, n)
             for n in range(1, LINES_PER_PAGE + 1)]
    if page == 1:
        lines[2] = BOX_LINE
        lines[49] = ruler("Page 1 line 50 longest ", 135)
        lines[50] = ruler("Page 1 line 51 of 81 ", 81)
        lines[51] = ruler("Page 1 line 52 of 80 ", 80)
    elif page == 2:
        lines[9] = "Page 2 line 10 where a ZeBrA crosses, and a second zebra after it"
        lines[39] = "Page 2 line 40 zebra"
    elif page == 5:
        lines[29] = "Page 5 line 30 has its stripes: Zebra near column thirty-three"
    return lines


# Document line n (1-based, separator lines included) is DOC[n - 1].
DOC = [line for p in range(1, PAGES + 1) for line in page_lines(p) + [SEPARATOR]]


def first_line(page):
    return (page - 1) * STRIDE + 1


def line_number(page, n):
    return first_line(page) + n - 1


def shown(line, offset):
    """The 80 columns of a text row showing `line` panned to `offset`."""
    row = line[:80] if offset == 1 else "\u00ab" + line[offset:]
    row = row[:80].ljust(80)
    if len(line) > offset + 79:
        row = row[:79] + "\u00bb"
    return row


def indicator(page):
    return "Page %d of %d   " % (page, PAGES)


def title_bar(page):
    return (" " + TITLE.ljust(39)).ljust(62) + indicator(page).ljust(18)


class Viewer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-e2e-viewer-")
        os.chmod(cls.tmp, 0o755)
        cls.doc = tmuxscreen.build_document(
            ARGS, cls.tmp, "\f".join("\n".join(page_lines(p)) + "\n" for p in range(1, PAGES + 1)),
            "--title", TITLE, "--short-title", "E2E", "--lines-per-page", str(LINES_PER_PAGE))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers

    def session(self, command, term=None):
        s = tmuxscreen.Session(command, cwd=self.tmp, term=term)
        self.addCleanup(s.close)
        return s

    @staticmethod
    def cursor(s):
        """(row, column, visible) of the terminal cursor, 1-based."""
        out = subprocess.run(["tmux", "-L", s.name, "-f", "/dev/null", "display-message", "-p",
                              "-t", s.target, "#{cursor_y} #{cursor_x} #{cursor_flag}"],
                             capture_output=True, text=True, check=True).stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def expect(self, s, check, timeout=5.0):
        """Captures the screen until `check(screen)` passes; returns it.
        On a timeout, fails with the last assertion and the screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = s.capture()
            try:
                check(screen)
                return screen
            except AssertionError as e:
                if time.monotonic() > deadline:
                    raise AssertionError("%s\n--- screen ---\n%s" % (e, screen)) from None
            time.sleep(0.02)

    def press(self, s, *keys, then):
        s.send_keys(*keys)
        return self.expect(s, then)

    def assert_attrs(self, screen, row, first, last, attr):
        attrs = screen.row_attrs(row)[first - 1:last]
        self.assertEqual(attrs, [attr] * len(attrs),
                         "row %d columns %d-%d not in %#04x" % (row, first, last, attr))

    def assert_bars(self, screen, page, bar=KEY_BAR):
        self.assertEqual(screen.row_text(1), title_bar(page))
        self.assertEqual(screen.row_text(25), bar)
        self.assert_attrs(screen, 1, 1, 80, BAR_ATTR)
        self.assert_attrs(screen, 25, 1, 80, BAR_ATTR)

    def assert_text_rows(self, screen, top, offset=1, attr=TEXT_ATTR, rows=range(2, 25)):
        for row in rows:
            self.assertEqual(screen.row_text(row), shown(DOC[top + row - 3], offset),
                             "row %d" % row)
            self.assert_attrs(screen, row, 1, 80, attr)

    def assert_view(self, screen, top, offset=1, attr=TEXT_ATTR, bar=KEY_BAR):
        """Rows 2-24 show the lines from `top` on, the indicator the page
        of the bottom row, row 25 `bar`."""
        self.assert_text_rows(screen, top, offset, attr)
        self.assert_bars(screen, (top + 21) // STRIDE + 1, bar)

    def view(self, top, offset=1, attr=TEXT_ATTR, bar=KEY_BAR):
        return lambda screen: self.assert_view(screen, top, offset, attr, bar)

    def assert_frame(self, screen, top, left, bottom, right):
        """A single-line frame in black on grey, blank inside."""
        width = right - left - 1
        self.assertEqual(screen.row_text(top)[left - 1:right], "┌" + "─" * width + "┐")
        self.assertEqual(screen.row_text(bottom)[left - 1:right], "└" + "─" * width + "┘")
        for row in range(top, bottom + 1):
            self.assert_attrs(screen, row, left, right, BAR_ATTR)
            if top < row < bottom:
                self.assertEqual(screen.cell(row, left).ch, "│", "row %d" % row)
                self.assertEqual(screen.cell(row, right).ch, "│", "row %d" % row)

    def assert_cursor(self, s, row, column):
        self.assertEqual(self.cursor(s), (row, column, True))

    def assert_cursor_hidden(self, s):
        self.assertFalse(self.cursor(s)[2], "the cursor is visible")

    def hit(self, page, n, word, offset=1, highlight=BAR_ATTR, attr=TEXT_ATTR):
        """A check: the hit line, page `page` line `n`, stands on row 3 with
        the first occurrence of `word` (any case) in the highlight colour,
        and row 25 offers to continue."""
        return lambda screen: self.assert_hit(screen, page, n, word, offset, highlight, attr)

    def assert_hit(self, screen, page, n, word, offset, highlight, attr):
        top = line_number(page, n) - 1
        line = DOC[top]
        position = line.upper().index(word.upper()) + 1
        column = position - offset + 1
        self.assert_text_rows(screen, top, offset, attr, rows=[2] + list(range(4, 25)))
        self.assertEqual(screen.row_text(3), shown(line, offset), "the hit line")
        self.assertEqual(screen.row_text(3)[column - 1:column - 1 + len(word)],
                         line[position - 1:position - 1 + len(word)])
        self.assert_attrs(screen, 3, 1, column - 1, attr)
        self.assert_attrs(screen, 3, column, column + len(word) - 1, highlight)
        self.assert_attrs(screen, 3, column + len(word), 80, attr)
        self.assert_bars(screen, (top + 21) // STRIDE + 1, CONTINUE_BAR)

    # --- scenarios

    def test_paging_panning_jump_help_colours_and_exit(self):
        shell = "echo BEFORE-MARK; ./doc; rc=$?; echo AFTER $rc; exit $rc"
        s = self.session(["sh", "-c", shell])

        def start(screen):
            self.assert_view(screen, 1)
            bar = screen.row_text(25)
            for column, item in ((3, "F1-Help"), (24, "F3-Search"), (36, "F4-Page#"),
                                 (71, "ESC-Exit")):
                self.assertEqual(bar[column - 1:column - 1 + len(item)], item)
            self.assertEqual(screen.row_text(1)[62:73], "Page 1 of 6")
            for row, column, (fg, bg) in ((1, 63, (0, 7)), (25, 3, (0, 7)), (2, 1, (15, 1))):
                cell = screen.cell(row, column)
                self.assertEqual((tmuxscreen.pc_colour(cell.fg), tmuxscreen.pc_colour(cell.bg)),
                                 (fg, bg), "row %d column %d" % (row, column))
            self.assertEqual(screen.row_text(4)[:len(BOX_LINE)], BOX_LINE)
            self.assert_cursor_hidden(s)
        self.expect(s, start)
        self.assertTrue(s.alternate_screen())

        # Paging: PgDn twice brings the separator after page 1 to row 17.
        self.press(s, "NPage", then=self.view(23))
        screen = self.press(s, "NPage", then=self.view(45))
        self.assertEqual(screen.row_text(17), "=" * 79 + "\u00bb")
        self.assertTrue(screen.row_text(18).startswith("Page 2 line 1 "))
        self.press(s, "PPage", then=self.view(23))
        self.press(s, "Down", then=self.view(24))
        self.press(s, "Up", then=self.view(23))
        screen = self.press(s, "End", then=self.view(LAST_TOP))
        self.assertEqual(LAST_TOP, line_number(6, 38))
        self.assertEqual(screen.row_text(23), shown("Page 6 line 59 of the end-to-end document", 1))
        self.assertEqual(screen.row_text(24), "=" * 79 + "\u00bb")
        self.assertEqual(screen.row_text(1)[62:73], "Page 6 of 6")
        self.press(s, "Home", then=self.view(1))

        # Panning, on a screen with the long lines (rows 7-9) and a
        # separator line (row 17).
        self.press(s, "NPage", "NPage", then=self.view(45))
        screen = self.press(s, "Right", then=self.view(45, 2))
        self.assertEqual(screen.cell(2, 1).ch, "\u00ab")
        self.assertEqual(screen.row_text(7)[:6], "\u00abge 1 ")      # line 50, from character 3
        self.assertEqual(screen.cell(7, 80).ch, "\u00bb")          # 135 characters go on
        self.assertEqual(screen.cell(8, 80).ch, "1")               # character 81, the last
        screen = self.press(s, "Tab", then=self.view(45, 7))
        self.assertEqual(screen.row_text(7)[:3], "\u00abli")       # character 8 on
        self.press(s, "BTab", then=self.view(45, 2))
        self.press(s, "BTab", then=self.view(45, 1))
        screen = self.press(s, "C-Right", then=self.view(45, 56))
        self.assertEqual(screen.row_text(7)[-3:], "345")           # characters 133-135
        self.assertEqual(screen.row_text(17), "\u00ab" + "=" * 78 + "\u00bb")
        self.assertEqual(screen.row_text(2), "\u00ab".ljust(80))   # 41 characters
        screen = self.press(s, "C-Left", then=self.view(45, 1))
        self.assertEqual(screen.cell(8, 80).ch, "\u00bb")          # the 81-character line
        self.assertEqual(screen.cell(9, 80).ch, "0")               # the 80-character line

        # Page jump.
        def prompt(screen):
            self.assert_frame(screen, 9, 15, 11, 65)
            self.assertEqual(screen.row_text(10)[16:36], " Enter Page Number: ")
            self.assertEqual(screen.row_text(10)[36:40], "    ")
            self.assert_text_rows(screen, 45, rows=[2, 8, 12, 24])
            self.assertEqual(screen.row_text(9)[:14], shown(DOC[45 + 9 - 3], 1)[:14])
            self.assert_attrs(screen, 10, 1, 14, TEXT_ATTR)
            self.assert_attrs(screen, 10, 66, 80, TEXT_ATTR)
            self.assert_bars(screen, 2)
            self.assert_cursor(s, 10, 37)
        self.press(s, "F4", then=prompt)

        def typed(screen):
            self.assertEqual(screen.row_text(10)[36:40], "4   ")
            self.assert_attrs(screen, 10, 37, 40, BAR_ATTR)
            self.assert_cursor(s, 10, 38)
        self.press(s, "4", then=typed)
        page4 = first_line(4)

        def jumped(screen):
            self.assert_view(screen, page4)
            self.assertTrue(screen.row_text(2).startswith("Page 4 line 1 "))
            self.assertEqual(screen.row_text(1)[62:73], "Page 4 of 6")
            self.assert_cursor_hidden(s)
        self.press(s, "Enter", then=jumped)

        # Help window.
        def help_window(screen):
            self.assert_frame(screen, 7, 6, 19, 74)
            for row, text in enumerate(HELP_LINES, start=9):
                self.assertEqual(screen.row_text(row)[14:14 + len(text)], text)
            self.assert_text_rows(screen, page4, rows=[2, 6, 20, 24])
            self.assertEqual(screen.row_text(1), title_bar(4))
            self.assertEqual(screen.row_text(25), " Press a key to continue....".ljust(80))
            self.assert_attrs(screen, 25, 1, 80, BAR_ATTR)
            self.assert_cursor(s, 25, 30)
        self.press(s, "F1", then=help_window)

        def back(screen):
            self.assert_view(screen, page4)
            self.assert_cursor_hidden(s)
        self.press(s, "x", then=back)

        # Colour keys change the text rows only.
        self.press(s, "f", then=self.view(page4, attr=0x10))
        screen = self.press(s, "b", then=self.view(page4, attr=0x20))
        cell = screen.cell(2, 1)
        self.assertEqual((tmuxscreen.pc_colour(cell.fg), tmuxscreen.pc_colour(cell.bg)), (0, 2))

        # Esc ends the program and brings the shell's screen back.
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)
        text = s.wait_for_text("AFTER 0").text()
        self.assertFalse(s.alternate_screen())
        self.assertIn("BEFORE-MARK", text)
        self.assertIn(BANNER, text)
        self.assertLess(text.index("BEFORE-MARK"), text.index(BANNER))
        self.assertLess(text.index(BANNER), text.index("AFTER 0"))
        self.assertNotIn("Page 4 line", text)

    def test_paging_on_a_terminal_that_erases_and_scrolls_by_lines(self):
        # TERM=xterm-256color says bce, SU and SD, and automatic margins:
        # page steps scroll the text rows and full rows wrap by themselves;
        # every row must show exactly what it shows on a plain terminal.
        # tmux's capture gives no colours for cells erased with a colour,
        # so only the characters' colours are checked here (the renderer's
        # own tests check the erased cells' colours).
        s = self.session(["./doc"], term="xterm-256color")

        def view(top, offset=1):
            def check(screen):
                for row in range(2, 25):
                    self.assertEqual(screen.row_text(row), shown(DOC[top + row - 3], offset), "row %d" % row)
                    for column in range(1, 81):
                        cell = screen.cell(row, column)
                        colours = (tmuxscreen.pc_colour(cell.fg), tmuxscreen.pc_colour(cell.bg))
                        want = (TEXT_ATTR & 15, TEXT_ATTR >> 4)
                        if cell.ch != " ":
                            self.assertEqual(colours, want, "row %d column %d" % (row, column))
                self.assertEqual(screen.row_text(1), title_bar((top + 21) // STRIDE + 1))
                self.assertEqual(screen.row_text(25), KEY_BAR)
            return check
        self.expect(s, view(1))
        for keys, top in ((["NPage"], 23), (["NPage"], 45), (["NPage"], 67), (["PPage"], 45),
                          (["Down"], 46), (["Up"], 45), (["End"], LAST_TOP), (["PPage"], LAST_TOP - 22),
                          (["Home"], 1), (["NPage", "NPage"], 45)):
            self.press(s, *keys, then=view(top))
        self.press(s, "Right", then=view(45, 2))
        self.press(s, "NPage", then=view(67, 2))
        self.press(s, "PPage", then=view(45, 2))

    def test_search_hits_continues_and_reports_no_match(self):
        s = self.session(["./doc"])
        self.expect(s, self.view(1))

        def search_prompt(default):
            def check(screen):
                self.assert_frame(screen, 9, 15, 11, 65)
                self.assertEqual(screen.row_text(10)[16:36], "Text to Search For: ")
                self.assertEqual(screen.row_text(10)[36:61], default.ljust(25))
                self.assert_cursor(s, 10, 37)
            return check

        def field(text):
            return lambda screen: self.assertEqual(screen.row_text(10)[36:61], text.ljust(25))

        self.press(s, "F3", then=search_prompt(""))
        s.send_text("zebra")
        self.expect(s, field("zebra"))

        # The first hit, with the view one line above it; a second
        # occurrence on the same line is passed over by the space bar.
        self.press(s, "Enter", then=self.hit(2, 10, "zebra"))
        hit2 = line_number(2, 40)
        self.press(s, "Space", then=self.hit(2, 40, "zebra"))

        # The hint goes with the next key; a hit on a panned screen is
        # highlighted where its characters are shown.
        self.press(s, "Tab", "Tab", then=self.view(hit2 - 1, 11))
        hit3 = line_number(5, 30)
        self.press(s, "Space", then=self.hit(5, 30, "zebra", offset=11))
        self.press(s, "C-Left", then=self.view(hit3 - 1))

        # No hit after the last one: the message, then the same view.
        def no_match(rows):
            def check(screen):
                self.assert_text_rows(screen, hit3 - 1, rows=rows)
                self.assertEqual(screen.row_text(25), NO_MATCH.ljust(80))
                self.assert_attrs(screen, 25, 1, 80, BAR_ATTR)
            return check
        self.press(s, "Space", then=no_match(range(2, 25)))
        self.press(s, "x", then=self.view(hit3 - 1))

        # A word that is nowhere; the prompt offers the last text in capitals.
        self.press(s, "F3", then=search_prompt("ZEBRA"))
        s.send_text("quagga")
        self.expect(s, field("quagga"))
        # The text rows are drawn again only after the message, so the
        # prompt box stays under it.
        self.press(s, "Enter", then=no_match([r for r in range(2, 25) if not 9 <= r <= 11]))
        self.press(s, "Enter", then=self.view(hit3 - 1))

        # On a grey background the hit is bright white on black.
        self.press(s, *["b"] * 6, then=self.view(hit3 - 1, attr=0x7F))
        self.press(s, "Home", then=self.view(1, attr=0x7F))
        self.press(s, "F3", then=search_prompt("QUAGGA"))
        s.send_text("zebra ")
        self.expect(s, field("zebra"))
        self.press(s, "Enter", then=self.hit(2, 10, "zebra", highlight=0x0F, attr=0x7F))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_continued_search_in_short_pages_keeps_every_row(self):
        # 20 pages of 10 lines: the second hit leaves the top line of the
        # last screen where it was, after the search has moved on.
        folder = os.path.join(self.tmp, "short")
        os.makedirs(folder, exist_ok=True)
        pages = [["P%d L%d" % (p, n) for n in range(1, 11)] for p in range(1, 21)]
        pages[17][8] = "P18 L9 match"
        pages[19][4] = "P20 L5 match"
        lines = [line for page in pages for line in page]
        doc = tmuxscreen.build_document(
            ARGS, folder, "\f".join("\n".join(page) + "\n" for page in pages),
            "--lines-per-page", "10", "--no-separator", "--skip-menu")
        top = len(lines) - 22

        def rows(hit_row=None, attr=TEXT_ATTR):
            def check(screen):
                for row in range(2, 25):
                    self.assertEqual(screen.row_text(row), shown(lines[top + row - 3], 1), "row %d" % row)
                    if row != hit_row:
                        self.assert_attrs(screen, row, 1, 80, attr)
                if hit_row is not None:
                    self.assert_attrs(screen, hit_row, 8, 12, BAR_ATTR)
            return check

        s = self.session([doc])
        self.expect(s, lambda screen: self.assertEqual(screen.row_text(2), shown(lines[0], 1)))
        self.press(s, "End", then=rows())
        s.send_keys("F3")
        s.send_text("match")
        self.press(s, "Enter", then=rows(hit_row=3))
        self.press(s, "Space", then=rows(hit_row=19))
        self.press(s, "f", then=rows(attr=0x10))
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
