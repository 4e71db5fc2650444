"""The installed package at work: the builder in PATH finds its viewer,
the document it makes opens in a terminal, and the manual pages and the
manual document are in place.

    python3 tests/system/installed_test.py [--prefix /usr]

Run after installing the package (or cmake --install).
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tmuxscreen  # noqa: E402


def fail(message, screen=""):
    print("FAIL: " + message + ("\n" + screen if screen else ""))
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", default="/usr")
    args = parser.parse_args()
    builder = os.path.join(args.prefix, "bin", "tomelark-build")
    # The user manual is a program under lib/, started by its command.
    manual = os.path.join(args.prefix, "bin", "tomelark-manual")
    if os.path.realpath(manual) != os.path.join(args.prefix, "lib", "tomelark", "manual"):
        fail("%s does not lead to the manual under lib/tomelark" % manual)
    for name in ("copyright", "THIRD-PARTY"):
        if not os.path.isfile(os.path.join(args.prefix, "share", "doc", "tomelark", name)):
            fail("no %s in the documentation" % name)

    version = subprocess.run([builder, "--version"], capture_output=True, text=True, check=True)
    print(version.stdout.strip())
    with tempfile.TemporaryDirectory(prefix="tomelark-installed-") as tmp:
        text = os.path.join(tmp, "notes.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write("Installed Package Check\n\nThe first page of a document.\n")
        doc = os.path.join(tmp, "notes")
        # No --viewer: the builder must find the installed one.
        subprocess.run([builder, "-o", doc, text], check=True)
        with tmuxscreen.Session([doc], cwd=tmp) as s:
            try:
                s.wait_for_text("Installed Package Check")  # the main menu's title
            except Exception:
                fail("the document did not show its menu", s.capture_text())
            s.send_keys("1")
            try:
                s.wait_for_text("The first page of a document.")
            except Exception:
                fail("the viewer did not show the text", s.capture_text())
            s.send_keys("Escape")
            s.send_keys("Escape")
            if s.wait_exit() != 0:
                fail("the document did not end cleanly", s.capture_text())
        with tmuxscreen.Session([manual, "/NOMENU"], cwd=tmp) as s:
            try:
                s.wait_for_text("USER MANUAL")
            except Exception:
                fail("the installed manual did not open", s.capture_text())
            s.send_keys("Escape")
            s.wait_exit()
    for page in ("tomelark", "tomelark-build", "tomelark-manual"):
        path = os.path.join(args.prefix, "share", "man", "man1", page + ".1.gz")
        shown = subprocess.run(["man", "-P", "cat", "-l", path], capture_output=True, text=True)
        if shown.returncode != 0 or "SYNOPSIS" not in shown.stdout:
            fail("the manual page %s does not show: %s" % (path, shown.stderr.strip()))
        if args.prefix == "/usr" and subprocess.run(["man", "-w", page],
                                                    capture_output=True).returncode != 0:
            fail("man does not find " + page)
    print("ok: the installed builder, viewer, manual and manual pages work")
    return 0


if __name__ == "__main__":
    sys.exit(main())
