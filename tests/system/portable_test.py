"""A built document is one file that needs only the C library: ldd shows
libc, libm and the loader and nothing else (or, with the C library linked
in, the document needs no shared library at all), and it carries no
symbols or debug information, so there is nothing to strip.

    python3 portable_test.py --viewer build/tomelark --builder build/tomelark-build
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tmuxscreen  # noqa: E402

ARGS = None
ALLOWED = ("linux-vdso.so.1", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2")


class Portable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tomelark-portable-")
        cls.doc = tmuxscreen.build_document(ARGS, cls.tmp.name, "Portable\n")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_ldd_shows_only_the_c_library(self):
        dynamic = subprocess.run(["readelf", "-l", "-W", self.doc], check=True, capture_output=True,
                                 text=True).stdout
        if "INTERP" not in dynamic:
            # A static PIE: no loader, and nothing it needs.
            needed = subprocess.run(["readelf", "-d", "-W", self.doc], check=True, capture_output=True,
                                    text=True).stdout
            self.assertNotIn("(NEEDED)", needed)
            return
        out = subprocess.run(["ldd", self.doc], check=True, capture_output=True, text=True).stdout
        names = [os.path.basename(line.split()[0]) for line in out.strip().split("\n")]
        extra = [n for n in names if n not in ALLOWED]
        self.assertEqual(extra, [], "ldd of a document:\n" + out)
        self.assertIn("libc.so.6", names)

    def test_nothing_left_to_strip(self):
        sections = subprocess.run(["readelf", "-S", "-W", self.doc], check=True,
                                  capture_output=True, text=True).stdout
        found = re.findall(r"\] (\.debug_\w+|\.symtab|\.strtab|\.comment)\s", sections)
        self.assertEqual(found, [], sections)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--builder", required=True)
    ARGS = parser.parse_args()
    unittest.main(argv=[sys.argv[0]])
