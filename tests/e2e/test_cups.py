"""Printing through a real CUPS server to the cups-pdf queue TomelarkPDF.

    python3 test_cups.py --viewer build/tomelark --builder build/tomelark-build

scripts/start-cups sets up the server and the queue; without them the test
is skipped. The viewer (menu choice 1) prints the page shown (F2, P) to
PRN, which is the queue named by PRINTER, and cups-pdf turns the job into a
PDF in the user's PDF folder.

The PDF's text cannot be read back: the text filter (texttopdf) embeds its
font without a ToUnicode map, so pdftotext yields glyph numbers, not
characters. The test therefore prints the expected page text with lp to the
same queue and compares the two PDFs rendered as images: they are alike only
if the job carried the same lines, blanks, box-drawing glyphs and page end.
"""

import glob
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxscreen  # noqa: E402

ARGS = None
QUEUE = "TomelarkPDF"
JOB_TITLE = "Tomelark Viewer"  # the program's name for its print jobs

PAGE_ONE = [
    "Printer test page one",
    "",
    "\u2554\u2550\u2550\u2550\u2557 a frame drawn in code page 437",
    "\u2551 caf\u00e9 \u2502 trailing blanks go     ",
    "\u255a\u2550\u2550\u2550\u255d",
    "        indented line, end of page one",
]
PAGE_TWO = ["Page two is not printed"]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def cups_ready():
    """Why the test cannot run, or None."""
    for tool in ("lpstat", "lp", "pdftoppm", "pdfinfo"):
        if not shutil.which(tool):
            return "%s is not installed" % tool
    if run("lpstat", "-r").returncode != 0:
        return "no CUPS server answers (scripts/start-cups starts one)"
    if run("lpstat", "-p", QUEUE).returncode != 0:
        return "no %s queue (scripts/start-cups adds it)" % QUEUE
    return None


def pdf_folder():
    """Where cups-pdf puts the PDFs of this user's jobs."""
    user = pwd.getpwuid(os.getuid())
    out = "${HOME}/PDF"
    try:
        with open("/etc/cups/cups-pdf.conf") as f:
            for line in f:
                m = re.match(r"\s*Out\s+(\S.*?)\s*$", line)
                if m:
                    out = m.group(1)
    except OSError:
        pass
    return out.replace("${HOME}", user.pw_dir).replace("${USER}", user.pw_name)


def render(pdf, directory, name):
    """The pages of a PDF as greyscale images (bytes), one per page."""
    prefix = os.path.join(directory, name)
    subprocess.run(["pdftoppm", "-r", "60", "-gray", pdf, prefix], check=True,
                   capture_output=True)
    pages = []
    for path in sorted(glob.glob(prefix + "-*.pgm")):
        with open(path, "rb") as f:
            pages.append(f.read())
    return pages


def dark_pixels(pgm):
    # A binary PGM: "P5", width, height and the maximum value, then the pixels.
    header = re.match(rb"P5\s+\d+\s+\d+\s+\d+\s", pgm)
    return sum(1 for b in pgm[header.end():] if b < 128)


def page_count(pdf):
    info = run("pdfinfo", pdf).stdout
    m = re.search(r"^Pages:\s+(\d+)", info, re.M)
    return int(m.group(1)) if m else 0


class CupsPrint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = cups_ready()
        if reason:
            raise unittest.SkipTest(reason)
        cls.tmp = tempfile.mkdtemp(prefix="tomelark-cups-")
        cls.doc = tmuxscreen.build_document(
            ARGS, cls.tmp, "\n".join(PAGE_ONE) + "\n\f" + "\n".join(PAGE_TWO) + "\n", "--print")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def lp_wrapper(self):
        """A folder with an lp that passes the job on to the real one
        unchanged but for -s, and notes the request id lp then prints.

        Other runs, on this machine or in this suite, print to the same
        queue under the same title at the same time: only the id tells
        this run's job from theirs. The program sends lp's standard output
        nowhere, so without -s it sees nothing more.
        """
        real = shutil.which("lp")
        folder = tempfile.mkdtemp(prefix="lp-", dir=self.tmp)
        self.ids = os.path.join(folder, "request-ids")
        with open(os.path.join(folder, "lp"), "w") as f:
            f.write("#!/bin/sh\n"
                    "for a; do shift; [ \"$a\" = -s ] || set -- \"$@\" \"$a\"; done\n"
                    "%s \"$@\" >> %s\n" % (shlex.quote(real), shlex.quote(self.ids)))
        os.chmod(os.path.join(folder, "lp"), 0o755)
        return folder

    def wait_pdf(self, folder, lp_output, timeout=90.0):
        """The PDF cups-pdf made of the job whose request lp answered with
        `lp_output`, once the job is done."""
        m = re.search(r"request id is %s-(\d+)" % QUEUE, lp_output)
        self.assertTrue(m, "lp gave no request id: %r" % lp_output)
        job = m.group(1)
        deadline = time.monotonic() + timeout
        while True:
            waiting = run("lpstat", "-W", "not-completed", "-o", QUEUE).stdout.split()
            found = glob.glob(os.path.join(folder, "*-job_%s.pdf" % job))
            if "%s-%s" % (QUEUE, job) not in waiting and found:
                self.addCleanup(os.remove, found[0])
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError("job %s made no PDF in %s:\n%s" % (job, folder, run("lpstat", "-o").stdout))
            time.sleep(0.2)

    def test_viewer_page_reaches_the_printer_as_its_lines(self):
        folder = pdf_folder()
        path = self.lp_wrapper() + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        # tmux gives a new session the PATH of its client: it is set here.
        s = tmuxscreen.Session(["env", "PATH=" + path, self.doc], cwd=self.tmp,
                               env={"PRINTER": QUEUE, "LPDEST": ""})
        self.addCleanup(s.close)
        s.wait_for_text("Enter Selection:")
        s.send_keys("1")
        s.wait_for_text(PAGE_ONE[0])
        s.send_keys("F2")
        s.wait_for_text("Print this P)age or C)omplete Document (P/C):")
        s.send_text("p")
        s.send_keys("Enter")
        s.wait_for_text("Press a key to start printing,  Esc to Quit")
        s.send_keys("Enter")
        screen = s.wait_settled(quiet=0.3)
        self.assertFalse(screen.contains("ERROR writing"), "the job failed:\n%s" % screen)
        s.send_keys("Escape")  # back to the menu
        s.wait_for_text("Enter Selection:")
        s.send_keys("4")
        self.assertEqual(s.wait_exit(), 0)
        with open(self.ids) as f:
            requests = f.read()
        self.assertEqual(requests.count("request id is"), 1, requests)

        # The same page as the job should carry it: UTF-8 glyphs, trailing
        # blanks removed, CR LF line ends, a form feed after the page.
        expected = "".join(line.rstrip(" ") + "\r\n" for line in PAGE_ONE) + "\f"
        lp = subprocess.run(["lp", "-d", QUEUE, "-t", "tomelark-reference",
                             "-o", "document-format=text/plain"],
                            input=expected.encode("utf-8"), capture_output=True, check=True)
        reference = self.wait_pdf(folder, lp.stdout.decode())
        job = self.wait_pdf(folder, requests)
        self.assertTrue(os.path.basename(job).startswith(JOB_TITLE.replace(" ", "_") + "-"), job)

        self.assertEqual(page_count(reference), 1)
        expected_pages = render(reference, self.tmp, "reference")
        self.assertGreater(dark_pixels(expected_pages[0]), 500, "the reference page is blank")
        self.assertTrue(render(job, self.tmp, "job") == expected_pages,
                         "the printed page does not look like its text (%s)" % job)

if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
