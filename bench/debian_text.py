#!/usr/bin/env python3
"""Prose that nobody in the project wrote, from what Debian installs: the
licences in /usr/share/common-licenses, the help files of vim (where
installed) and the packages' change logs (changelog.Debian.gz, changelog.gz),
in the order of their paths, up to the largest document the format allows.

    bench/debian_text.py [LINES] > text       LINES: 8,190 pages of 59 (default)

Form feeds are dropped, so that every page has its 59 lines, and lines
longer than 135 characters are wrapped here, at the last blank of their
second half where there is one, so that the count of lines is exact."""
import glob
import gzip
import os
import sys


def sources():
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(path) and not os.path.islink(path):
            yield path
    yield from sorted(glob.glob("/usr/share/vim/vim*/doc/*.txt"))
    for path in sorted(glob.glob("/usr/share/doc/*/changelog*.gz")):
        if not os.path.islink(path):
            yield path


def main():
    limit = int(sys.argv[1]) if len(sys.argv) > 1 else 8190 * 59
    out = sys.stdout.buffer
    lines = 0
    for path in sources():
        opener = gzip.open if path.endswith(".gz") else open
        try:
            with opener(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        for line in data.replace(b"\f", b"").decode("utf-8", "replace").splitlines():
            # Characters outside code page 437 as "?", one each, so that the
            # builder's lines are these lines.
            line = line.expandtabs(8).rstrip().encode("cp437", "replace").decode("cp437")
            while True:
                if lines >= limit:
                    return 0
                if len(line) <= 135:
                    out.write(line.encode("utf-8") + b"\n")
                    lines += 1
                    break
                cut = line.rfind(" ", 68, 136)
                cut = 135 if cut <= 0 else cut
                out.write(line[:cut].rstrip().encode("utf-8") + b"\n")
                lines += 1
                line = line[cut:].lstrip()
    return 0


if __name__ == "__main__":
    sys.exit(main())
