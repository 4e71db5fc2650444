"""tomelark-build as a shell runs it: the summary line only when standard
output is a terminal, standard input that is the output refused, and an
endless input that ends.

    python3 builder_cli_test.py --viewer build/tomelark --builder build/tomelark-build
"""

import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def run_on_pty(argv, limit=30):
    """Runs argv with standard output on a pty; returns its exit code and
    everything it wrote there."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    out = b""
    deadline = time.monotonic() + limit
    while True:
        if time.monotonic() > deadline:
            proc.kill()
            raise AssertionError("%s did not end within %d s" % (argv, limit))
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:  # the other end is closed
                data = b""
            if not data:
                break
            out += data
        elif proc.poll() is not None:
            break
    os.close(master)
    return proc.wait(timeout=limit), out.decode(errors="replace")


class BuilderCli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tomelark-cli-")
        self.text = os.path.join(self.tmp.name, "notes.txt")
        with open(self.text, "w") as f:
            f.write("Notes\n\nSome text.\n")
        self.out = os.path.join(self.tmp.name, "mydoc")

    def tearDown(self):
        self.tmp.cleanup()

    def build(self, *options):
        return [ARGS.builder, "--viewer", ARGS.viewer] + list(options) + ["-o", self.out, self.text]

    def test_summary_on_a_terminal_only(self):
        rc, shown = run_on_pty(self.build())
        self.assertEqual(rc, 0)
        size = os.path.getsize(self.out)
        # A viewer with the C library linked in passes a megabyte.
        shown_size = "%d KB" % ((size + 1023) // 1024) if size < 1024 * 1024 else "%.1f MB" % (size / 1048576.0)
        self.assertEqual(shown, "%s: 1 page, %s\r\n" % (self.out, shown_size))
        rc, shown = run_on_pty(self.build("--quiet"))
        self.assertEqual((rc, shown), (0, ""))
        piped = subprocess.run(self.build(), capture_output=True, text=True, timeout=30)
        self.assertEqual((piped.returncode, piped.stdout, piped.stderr), (0, "", ""))

    def test_standard_input_that_is_the_output_is_refused(self):
        with open(self.text, "rb") as stdin:
            proc = subprocess.run([ARGS.builder, "--viewer", ARGS.viewer, "-o", self.text, "-"],
                                  stdin=stdin, capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("would replace standard input", proc.stderr)
        with open(self.text) as f:
            self.assertEqual(f.read(), "Notes\n\nSome text.\n")

    def test_endless_input_ends_at_the_page_limit(self):
        yes = subprocess.Popen(["yes", "text"], stdout=subprocess.PIPE)
        try:
            proc = subprocess.run([ARGS.builder, "--viewer", ARGS.viewer, "-o", self.out, "-"],
                                  stdin=yes.stdout, capture_output=True, text=True, timeout=60)
        finally:
            yes.kill()
            yes.wait()
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertIn("reading stopped at page 8191", proc.stderr)
        self.assertFalse(os.path.exists(self.out))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--builder", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
