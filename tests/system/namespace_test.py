"""A document runs on a system that has nothing but the C library.

In a private mount namespace, /usr/lib is replaced by a copy that holds
only the files of the C library's packages (libc6 and libc-bin): every
other shared library, the terminfo database under /usr/lib and the rest
are gone. The document must still start and show its first screen.

    python3 namespace_test.py --viewer build/tomelark --builder build/tomelark-build

Needs root and permission to make mount namespaces; exits with 77 (a
skipped test) when either is missing.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tmuxscreen  # noqa: E402

SKIP = 77
FIRST_LINE = "A document on a bare system"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def c_library_files():
    """The files of the C library's packages that lie under /usr/lib."""
    listing = subprocess.run(["dpkg", "-L", "libc6", "libc-bin"], check=True,
                             capture_output=True, text=True).stdout.split("\n")
    files = set()
    for path in listing:
        if path.startswith("/lib/"):
            path = "/usr" + path
        if path.startswith("/usr/lib/") and os.path.isfile(path):
            files.add(path)
    return sorted(files)


def stage_lib(stage):
    """Copies the C library's files into `stage`, laid out as /usr/lib."""
    for path in c_library_files():
        target = os.path.join(stage, os.path.relpath(path, "/usr/lib"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(path, target, follow_symlinks=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--builder", required=True)
    args = parser.parse_args()
    args.viewer = os.path.abspath(args.viewer)
    args.builder = os.path.abspath(args.builder)

    if os.geteuid() != 0:
        skip("needs root to make a mount namespace")
    if shutil.which("unshare") is None or shutil.which("dpkg") is None:
        skip("needs unshare and dpkg")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        skip("unshare -m is not permitted here: " + probe.stderr.strip())

    tmp = tempfile.mkdtemp(prefix="tomelark-bare-")
    try:
        doc = tmuxscreen.build_document(args, tmp, FIRST_LINE + "\nSecond line\n",
                                        "--title", "Bare System", "--skip-menu")
        stage = os.path.join(tmp, "lib")
        stage_lib(stage)

        # Check first that the namespace really hides the libraries: a
        # program that needs more than the C library must fail in it.
        hide = "mount --bind %s /usr/lib" % shlex.quote(stage)
        check = subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             hide + " && exec /usr/bin/tmux -V"], capture_output=True, text=True)
        if check.returncode != 127 or "error while loading shared libraries" not in check.stderr:
            print("FAIL: the namespace does not hide the libraries (tmux -V gave %d: %s)"
                  % (check.returncode, check.stderr.strip()))
            return 1

        command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                   hide + " && exec " + shlex.quote(doc)]
        with tmuxscreen.Session(command, cwd=tmp) as s:
            try:
                s.wait_for_text(FIRST_LINE)
            except Exception:
                print("FAIL: the document did not show its first page:\n" + s.capture_text())
                return 1
            screen = s.capture()
            if "Bare System" not in screen.row_text(1) or "Page 1" not in screen.row_text(1):
                print("FAIL: the title bar is wrong:\n" + s.capture_text())
                return 1
            s.send_keys("Escape")
            status = s.wait_exit()
            if status != 0:
                print("FAIL: the document ended with %r:\n%s" % (status, s.capture_text()))
                return 1
        print("ok: the document ran with only the C library under /usr/lib")
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
