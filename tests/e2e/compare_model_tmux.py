#!/usr/bin/env python3
"""The shadow screen's terminal model against tmux itself: each file of the
corpus is written to a plain tmux pane of its size and fed to the model;
the cells (characters, colours, attributes) and the cursor must agree.

A corpus file is NAME.bin (an 80x25 pane) or NAME.ROWSxCOLUMNS.bin; in
NAME.ROWSxCOLUMNS-ROWSxCOLUMNS...bin the pane and the model are resized to
each further size in turn after the whole file. The columns of the
clusters the model asks about are asked of tmux first, each printed in a
pane of its own, as the resident copy asks the terminal it runs in.

    compare_model_tmux.py --dump build/tests/shadow_dump --corpus tests/e2e/vt_corpus
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DEC = dict(zip(range(0x5F, 0x7F), "\u00a0\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b"
               "\u2518\u2510\u250c\u2514\u253c\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502"
               "\u2264\u2265\u03c0\u2260\u00a3\u00b7"))

ATTRS = {1: "bold", 2: "dim", 3: "italic", 5: "blink", 7: "reverse", 8: "hidden", 9: "strike", 53: "overline"}
MODEL_ATTRS = [(1, "bold"), (2, "dim"), (4, "italic"), (1 << 6, "blink"), (1 << 7, "reverse"),
               (1 << 8, "hidden"), (1 << 9, "strike"), (1 << 10, "overline")]


def model_colour(value):
    kind, v = value >> 24, value & 0xFFFFFF
    if kind == 0:
        return None
    if kind == 1:
        return ("ansi", v)
    if kind == 2:
        return ("256", v)
    return ("rgb", v)


def parse_model(text):
    lines = text.split("\n")
    cursor = tuple(int(x) for x in lines[0].split()[1:3])
    rows = []
    for line in lines[1:]:
        if line == "" and len(rows) > 0 and False:
            continue
        row = []
        for cell in line.split("\x1f") if line else []:
            ch, fg, bg, attrs = cell.split("\x1e")
            a = int(attrs, 16)
            names = {name for bit, name in MODEL_ATTRS if a & bit}
            underline = (a >> 3) & 7
            if underline:
                names.add("underline%d" % underline)
            row.append((ch, model_colour(int(fg, 16)), model_colour(int(bg, 16)), frozenset(names)))
        rows.append(row)
    return cursor, rows


def sgr(params, pen):
    fg, bg, attrs = pen
    attrs = set(attrs)
    i = 0
    values = params.split(";") if params else ["0"]
    while i < len(values):
        p = values[i]
        sub = p.split(":")
        n = int(sub[0] or 0)
        if n == 0:
            fg, bg, attrs = None, None, set()
        elif n == 5 and len(sub) > 1:
            # tmux 3.3's capture writes overline so.
            attrs.add("overline")
        elif n in ATTRS:
            attrs.add(ATTRS[n])
        elif n == 4:
            style = int(sub[1]) if len(sub) > 1 else 1
            attrs = {a for a in attrs if not a.startswith("underline")}
            if style:
                attrs.add("underline%d" % style)
        elif n == 21:
            attrs = {a for a in attrs if not a.startswith("underline")} | {"underline2"}
        elif n == 22:
            attrs -= {"bold", "dim"}
        elif n in (23, 25, 27, 28, 29, 55):
            attrs -= {ATTRS[{23: 3, 25: 5, 27: 7, 28: 8, 29: 9, 55: 53}[n]]}
        elif n == 24:
            attrs = {a for a in attrs if not a.startswith("underline")}
        elif 30 <= n <= 37:
            fg = ("ansi", n - 30)
        elif 90 <= n <= 97:
            fg = ("ansi", n - 90 + 8)
        elif 40 <= n <= 47:
            bg = ("ansi", n - 40)
        elif 100 <= n <= 107:
            bg = ("ansi", n - 100 + 8)
        elif n == 39:
            fg = None
        elif n == 49:
            bg = None
        elif n in (38, 48, 58):
            if len(sub) > 1:
                rest = [int(x or 0) for x in sub[1:]]
            else:
                rest = [int(x or 0) for x in values[i + 1:i + 5]]
            if rest and rest[0] == 5:
                colour = ("256", rest[1])
                i += 0 if len(sub) > 1 else 2
            else:
                if len(sub) > 4 and len(rest) >= 5:
                    rest = rest[1:] if len(rest) > 4 else rest
                colour = ("rgb", (rest[1] << 16) | (rest[2] << 8) | rest[3])
                i += 0 if len(sub) > 1 else 4
            if n == 38:
                fg = colour
            elif n == 48:
                bg = colour
        i += 1
    return fg, bg, frozenset(attrs)


def parse_capture(text, columns):
    rows = []
    pen = (None, None, frozenset())
    charset = "B"
    for line in text.split("\n"):
        row = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
                if m:
                    pen = sgr(m.group(1), pen)
                    i += m.end()
                    continue
                m = re.match(r"\x1b\(([0B])", line[i:])
                if m:
                    charset = m.group(1)
                    i += m.end()
                    continue
                raise ValueError("unexpected sequence in capture: %r" % line[i:i + 10])
            if line[i] in "\x0e\x0f":
                charset = "0" if line[i] == "\x0e" else "B"
                i += 1
                continue
            ch = line[i]
            if charset == "0" and ord(ch) in DEC:
                ch = DEC[ord(ch)]
            i += 1
            # Combining marks travel with their cell, and so do what tmux
            # joins to it: a wide character after a joiner, the second of
            # a pair of regional indicators.
            while i < len(line) and line[i] != "\x1b":
                if is_mark(line[i]):
                    pass
                elif ch[-1] == "\u200d" and is_wide(line[i]):
                    pass
                elif len(ch) == 1 and is_regional(ch) and is_regional(line[i]):
                    pass
                else:
                    break
                ch += line[i]
                i += 1
            row.append((ch, pen[0], pen[1], pen[2]))
        rows.append(row)
    return rows


def is_wide(ch):
    import unicodedata
    return unicodedata.east_asian_width(ch) in "WF"


def is_regional(ch):
    return 0x1F1E6 <= ord(ch) <= 0x1F1FF


def is_mark(ch):
    import unicodedata
    return unicodedata.combining(ch) != 0 or ch in "\u200d\ufe0f\ufe0e"


def plain(cell):
    # tmux's capture leaves out the erased cells at the end of a row, in
    # whatever colour they were erased.
    return cell[0] == " " and cell[1] is None and not cell[3]


def trimmed(rows, count):
    out = []
    for row in rows[:count]:
        row = list(row)
        while row and plain(row[-1]):
            row.pop()
        out.append(row)
    while len(out) < count:
        out.append([])
    return out


def settled(tmux, deadline, name):
    # tmux has read everything once two captures a little apart agree.
    previous = None
    while True:
        capture = tmux("capture-pane", "-p", "-e", "-N", "-t", "0")
        cursor = tmux("display-message", "-p", "-t", "0", "#{cursor_y} #{cursor_x}")
        if (capture, cursor) == previous:
            return tuple(int(x) for x in cursor.split()), capture
        if time.monotonic() > deadline:
            raise RuntimeError("tmux's screen never settled for " + name)
        previous = (capture, cursor)
        time.sleep(0.15)


def tmux_widths(clusters, work):
    """The columns tmux gives each cluster, printed at the start of a row."""
    widths = {}
    for n, cluster in enumerate(clusters):
        path = os.path.join(work, "cluster%d" % n)
        with open(path, "wb") as f:
            f.write("".join(chr(c) for c in cluster).encode("utf-8", "surrogatepass"))
        (cursor_y, cursor_x), _ = tmux_screen(path, 3, 40, work, "cluster%d" % n, [])
        widths[cluster] = cursor_x
    return widths


def tmux_screen(path, rows, columns, work, name, resizes):
    server = "tomelark-vt-%d-%s" % (os.getpid(), name)
    done = os.path.join(work, name + ".done")
    script = os.path.join(work, name + ".sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nstty -opost -echo\ncat '%s'\ntouch '%s'\nexec sleep 600\n" % (path, done))
    os.chmod(script, 0o755)

    def tmux(*args):
        return subprocess.run(["tmux", "-L", server, "-f", "/dev/null", *args],
                              capture_output=True, text=True, errors="surrogateescape").stdout
    tmux("start-server", ";", "set-option", "-g", "status", "off", ";",
         "new-session", "-d", "-x", str(columns), "-y", str(rows), script)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(done):
            if time.monotonic() > deadline:
                raise RuntimeError("tmux never ran " + name)
            time.sleep(0.02)
        result = settled(tmux, deadline, name)
        for new_rows, new_columns in resizes:
            tmux("resize-window", "-t", "0", "-x", str(new_columns), "-y", str(new_rows))
            deadline = time.monotonic() + 30
            while tmux("display-message", "-p", "-t", "0", "#{pane_height}x#{pane_width}").strip() != \
                    "%dx%d" % (new_rows, new_columns):
                if time.monotonic() > deadline:
                    raise RuntimeError("tmux never took the size for " + name)
                time.sleep(0.02)
            result = settled(tmux, deadline, name)
        return result
    finally:
        tmux("kill-server")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIPPED: no tmux")
        return 77
    work = tempfile.mkdtemp(prefix="tomelark-vt-")
    failures = []
    files = sorted(glob.glob(os.path.join(args.corpus, "*.bin")))
    try:
        for path in files:
            base = os.path.basename(path)[:-4]
            m = re.match(r"(.*)\.(\d+)x(\d+)((?:-\d+x\d+)*)$", base)
            name, rows, columns = (m.group(1), int(m.group(2)), int(m.group(3))) if m else (base, 25, 80)
            resizes = [tuple(int(x) for x in size.split("x")) for size in m.group(4).split("-")[1:]] if m else []
            cursor, capture = tmux_screen(path, rows, columns, work, name, resizes)
            sizes = [x for size in resizes for x in ("--resize", "%dx%d" % size)]
            asked = os.path.join(work, name + ".asked")
            subprocess.run([args.dump, str(rows), str(columns), path, *sizes, "--asked", asked],
                           capture_output=True, check=True)
            with open(asked) as f:
                clusters = sorted({tuple(int(x, 16) for x in line.split()) for line in f if line.strip()})
            table = os.path.join(work, name + ".widths")
            with open(table, "w") as f:
                for cluster, width in tmux_widths(clusters, work).items():
                    f.write("%s = %d\n" % (" ".join("%x" % c for c in cluster), width))
            dump = subprocess.run([args.dump, str(rows), str(columns), path, *sizes, "--widths", table],
                                  capture_output=True, text=True, errors="surrogateescape", check=True).stdout
            if resizes:
                rows, columns = resizes[-1]
            theirs = trimmed(parse_capture(capture, columns), rows)
            our_cursor, ours = parse_model(dump)
            ours = trimmed(ours, rows)
            problems = []
            for r in range(rows):
                if ours[r] != theirs[r]:
                    for c in range(max(len(ours[r]), len(theirs[r]))):
                        a = ours[r][c] if c < len(ours[r]) else None
                        b = theirs[r][c] if c < len(theirs[r]) else None
                        if a != b:
                            problems.append("row %d cell %d: model %r, tmux %r" % (r, c, a, b))
                            break
            if our_cursor != cursor:
                problems.append("cursor: model %r, tmux %r" % (our_cursor, cursor))
            status = "ok" if not problems else "DIFFERS"
            print("%-28s %dx%d %s%s" % (name, rows, columns, status, " (%d widths asked)" % len(clusters)
                                          if clusters else ""))
            for p in problems[:4]:
                print("    " + p)
            if problems:
                failures.append(name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d agree with tmux" % (len(files) - len(failures), len(files)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
