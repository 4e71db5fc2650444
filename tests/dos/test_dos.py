"""The DOS build in DOSBox. Each case runs TOMELARK.EXE (or a document made
from it) under KEYSRV.COM and compares the screens it shows, at the
moments it waits for a key, with the screens of the same core on the
testing platform given the same keys (refscreens)."""
import argparse
import os
import subprocess
import sys
import tempfile

import dosbox
from dosbox import check, fail

SKIP = 77
BANNER = "Tomelark Viewer v1.8, a self-contained document viewer for the text screens.\r\n"

args = None


def key_code(key):
    """The core's key code of an interrupt 16h word."""
    word = dosbox.key_word(key)
    ch, scan = word & 0xFF, word >> 8
    if ch == 0 or (ch == 0xE0 and scan != 0):
        return -scan
    return ch


def build_document(directory, name, text, options=(), viewer=None):
    source = os.path.join(directory, name + ".txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    target = os.path.join(directory, name)
    subprocess.run([args.builder, "--viewer", viewer or args.exe, "--title", "DOS Test Document",
                    "--short-title", "DOS Test", "-o", target, *options, source],
                   check=True, capture_output=True)
    return target


def reference(program, steps, tail="", files=()):
    """Runs the core on the testing platform; returns (directory, exit code)."""
    directory = tempfile.mkdtemp(prefix="tlref", dir=args.work)
    argv = [args.refscreens, program, directory, "tail=" + tail]
    for step in steps:
        if step == "Break" or (isinstance(step, tuple) and step[0] == "busy"):
            continue
        if isinstance(step, tuple):
            argv.append("d:" + step[1])
        else:
            argv.append("k:" + str(key_code(step)))
    argv += ["f:" + name for name in files]
    proc = subprocess.run(argv, capture_output=True)
    return directory, proc.returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


def compare_screens(run, ref_dir, names):
    for name in names:
        got = run.screen(name)
        want = dosbox.Screen(read(os.path.join(ref_dir, name)))
        for row in range(1, 26):
            for column in range(1, 81):
                if (got.char(row, column), got.attr(row, column)) != (want.char(row, column), want.attr(row, column)):
                    fail(f"{name}: row {row} column {column} differs\n  DOS:     {got.text(row)!r}\n"
                         f"  testing: {want.text(row)!r}\n  attrs {got.attr(row, column):02x} "
                         f"vs {want.attr(row, column):02x}")
        check(got.shape == want.shape, f"{name}: cursor shape {got.shape:04x}, expected {want.shape:04x}")
        if not got.shape & 0x2000:
            check(got.position == want.position,
                  f"{name}: cursor at {got.position:04x}, expected {want.position:04x}")


def run_dos(files, program, tail="", steps=(), machine="svga_s3", reserve=0x1000, before=""):
    directory = tempfile.mkdtemp(prefix="tldos", dir=args.work)
    return dosbox.run(args.keysrv, files, program, tail, steps, machine=machine, keep=directory,
                      reserve=reserve, before=before)


def screen_put_back(run):
    before, after = run.screen("BEFORE.SCR"), run.screen("AFTER.SCR")
    check(before.cells == after.cells, "the screen was not put back")
    check((before.position, before.shape) == (after.position, after.shape), "the cursor was not put back")


# --- The cases.

def case_open_error():
    # The bare program has no document: banner, open error, a key, exit 0.
    run = run_dos({"TOMELARK.EXE": args.exe}, "TOMELARK.EXE", steps=["Enter"])
    check(run.exit_code == 0, f"exit code {run.exit_code}")
    ref_dir, ref_code = reference(args.exe, ["Enter"])
    want = read(os.path.join(ref_dir, "CONSOLE.TXT")).replace(b"\n", b"\r\n")
    check(want.startswith(BANNER.encode() + b"Unable to open document.  File may have been modified.\r\n"
                          b"Press Return "), f"reference console {want!r}")
    check(run.output == want, f"console {run.output!r}, expected {want!r}")
    check(run.left == 0, "the key was not read")
    screen_put_back(run)


def case_command_line():
    doc = build_document(args.work, "CMD.EXE", "".join(f"line {i}\n" for i in range(1, 30)), ["--print"])
    run = run_dos({"CMD.EXE": doc}, "CMD.EXE", tail="tsr:1")
    check(run.exit_code == 0, f"exit code {run.exit_code}")
    check(run.output == (BANNER + "TSR Installed.  Press <Ctrl+Alt+D> to view document.\r\n").encode(),
          f"console {run.output!r}")
    screen_put_back(run)
    run = run_dos({"CMD.EXE": doc}, "CMD.EXE", tail="TSR:5")
    ref_dir, _ = reference(doc, [], tail="TSR:5")
    want = read(os.path.join(ref_dir, "CONSOLE.TXT")).replace(b"\n", b"\r\n")
    check(want.endswith(b"Invalid hot key -> 5\r\n"), f"reference console {want!r}")
    check(run.exit_code == 0 and run.output == want, f"exit {run.exit_code}, console {run.output!r}")

    # F2 prints to the DOS printer device PRN, which takes the job: no
    # error prompt, and no file of that name.
    doc = build_document(args.work, "TOPRN.EXE", "".join(f"line {i}\n" for i in range(1, 30)),
                         ["--print", "--skip-menu"])
    run = run_dos({"TOPRN.EXE": doc}, "TOPRN.EXE", steps=["F2", "P", "Enter", "Enter", ("dump", "DONE.SCR"), "Esc", "Esc"])
    check(run.exit_code == 0 and run.left == 0, f"exit {run.exit_code}, {run.left} left")
    check(run.screen("DONE.SCR").text(25).startswith("  F1-Help   F2-Print"), "after printing: " + run.screen("DONE.SCR").text(25))
    check(not any(name.upper() == "PRN" for name in os.listdir(run.directory)), "PRN became a file")


def linux_print(text, options, dialog):
    """Prints from the Linux build's main menu in tmux; returns the bytes
    of the print file."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
    import tmuxscreen
    folder = tempfile.mkdtemp(prefix="tllinux", dir=args.work)
    doc = build_document(folder, "doc", text, options, viewer=args.linux)
    with tmuxscreen.Session([doc], cwd=folder) as s:
        s.wait_for_text("Enter Selection:")
        for key in dialog:
            if key in ("Enter", "Esc"):
                s.send_keys(key)
            elif key == "Del":
                s.send_keys("DC")
            else:
                s.send_text(key)
            s.wait_settled()
        s.wait_for_text("Enter Selection:")
    return read(os.path.join(folder, "PRINT.TXT"))


def session_text():
    lines = []
    for p in range(1, 49):
        for l in range(1, 60):
            line = f"P{p} L{l}"
            if l == 3:
                line += " " + "".join(chr(ord("a") + i % 26) for i in range(120))
            if l == 5:
                line += " ╔═══╗ │ ║ é"
            if p == 9 and l == 30:
                line += " alpha α here"
            lines.append(line)
    return "\n".join(lines) + "\n"


def case_session():
    doc = build_document(args.work, "SESSION.EXE", session_text(), ["--print"])
    D = lambda name: ("dump", name)
    dialog = ["2", *"PRINT.TXT", "Enter", "A", "Enter", "3", "Enter", "2", "Enter", "4", "Del", "Enter"]
    steps = [
        D("MENU.SCR"), "1", D("VIEW.SCR"),
        "Break", "PgDn", D("PGDN.SCR"), 0x5000, D("DOWN.SCR"),  # Down without the E0 prefix
        "Up", "Up", "Right", D("PAN1.SCR"), "Tab", D("PAN2.SCR"), "C-Right", D("PAN3.SCR"),
        "C-Left", "End", D("END.SCR"), "Home", "F1", D("HELP.SCR"), "Esc",
        "F3", *"p2 l4", "Enter", D("HIT.SCR"), "Space", D("HIT2.SCR"),
        "F3", 0x00E0, "Del", "Del", "Del", "Del", "Enter", D("ALPHA.SCR"),  # 224 typed on the keypad
        "F4", *"12", "Enter", D("JUMP.SCR"),
        "Esc", D("MENU2.SCR"),
        *dialog[:1], D("DIALOG.SCR"), *dialog[1:], D("START.SCR"), "Enter", D("MENU3.SCR"),
        "Esc",
    ]
    dumps = [s[1] for s in steps if isinstance(s, tuple)]
    run = run_dos({"SESSION.EXE": doc}, "SESSION.EXE", steps=steps)
    ref_dir, ref_code = reference(doc, steps, files=["PRINT.TXT"])
    check(ref_code == 0, f"reference exit code {ref_code}")
    check(run.exit_code == 0, f"exit code {run.exit_code}")
    check(run.left == 0, f"{run.left} script records left: the program stopped early")
    check(run.output == BANNER.encode(), f"console {run.output!r}")
    # The screens are what they are meant to be, not merely alike.
    view = run.screen("VIEW.SCR")
    check(view.text(2, 1, 6) == "P1 L1 " and "Page 1 of 48" in view.text(1), "first screen: " + view.text(2))
    hit = run.screen("HIT.SCR")
    check(hit.text(3, 1, 5) == "P2 L4" and hit.attr(3, 1) != hit.attr(3, 6), "search hit: " + hit.text(3))
    check("α" in run.screen("ALPHA.SCR").text(3), "the character 224 was not found")
    check("Page 12 of 48" in run.screen("JUMP.SCR").text(1), "page jump")
    compare_screens(run, ref_dir, dumps)
    printed = run.file("PRINT.TXT")
    want = read(os.path.join(ref_dir, "PRINT.TXT"))
    check(printed.count(b"\f") == 3 and printed.startswith(b"  P2 L1\r\n") and b"+===+ | | +" in printed,
          f"print file starts {printed[:80]!r}")
    check(printed == want, f"print file differs from the testing platform's ({len(printed)} vs {len(want)} bytes)")
    linux = linux_print(session_text(), ["--print"], dialog + ["Enter"])
    check(printed == linux, f"print file differs from the Linux build's ({len(printed)} vs {len(linux)} bytes)")
    screen_put_back(run)


def case_display_types():
    expected = {
        "hercules": "display type 2, snow avoidance off, segment B000",
        "cga": "display type 3, snow avoidance on, segment B800",
        "ega": "display type 5, snow avoidance off, segment B800",
        "vgaonly": "display type 7, snow avoidance off, segment B800",
        "svga_s3": "display type 7, snow avoidance off, segment B800",
    }
    for machine, line in expected.items():
        run = run_dos({"DTYPE.EXE": args.dtype}, "DTYPE.EXE", machine=machine)
        check(run.output == (line + "\r\n").encode(), f"{machine}: {run.output!r}")
    # The viewer's screens reach the video memory of a CGA, through the
    # record of what it shows, and of a Hercules card, at B000h.
    doc = build_document(args.work, "ADAPTER.EXE", numbered_text(3, 59), ["--skip-menu"])
    D = lambda name: ("dump", name)
    for machine in ("cga", "hercules"):
        run = run_dos({"ADAPTER.EXE": doc}, "ADAPTER.EXE", steps=[D("VIEW.SCR"), "PgDn", D("PGDN.SCR"), "Esc"],
                      machine=machine)
        check(run.exit_code == 0 and run.left == 0, f"{machine}: exit {run.exit_code}, {run.left} left")
        view, down = run.screen("VIEW.SCR"), run.screen("PGDN.SCR")
        check("Page 1 of 3" in view.text(1) and view.text(2).startswith("P1 L1 "), f"{machine}: {view.text(2)!r}")
        check(down.text(2).startswith("P1 L23 ") and down.text(24).startswith("P1 L45 "),
              f"{machine} after PgDn: {down.text(2)!r} .. {down.text(24)!r}")
        screen_put_back(run)


def numbered_text(pages, lines):
    return "".join(f"P{p} L{l}\n" for p in range(1, pages + 1) for l in range(1, lines + 1))


def high_water(output, what="heap"):
    """A high-water mark (heap or stack) that TLSTAT.EXE prints at its end."""
    text = output.decode()
    marker = what + " high-water "
    check(marker in text, f"no {what} figures in {text!r}")
    return int(text.split(marker)[1].split()[0])


def largest(name, pages, lines, steps, checks):
    doc = build_document(args.work, name, numbered_text(pages, lines),
                         ["--lines-per-page", str(lines)], viewer=args.tlstat)
    run = run_dos({name: doc}, name, steps=steps)
    check(run.exit_code == 0, f"exit code {run.exit_code}, console {run.output!r}")
    check(run.left == 0, f"{run.left} script records left: the program stopped early ({run.output!r})")
    ref_dir, _ = reference(doc, steps)
    compare_screens(run, ref_dir, [s[1] for s in steps if isinstance(s, tuple) and s[0] == "dump"])
    checks(run)
    screen_put_back(run)
    print(f"{name}: {pages} pages of {lines} lines: heap high-water {high_water(run.output)} bytes, "
          f"stack high-water {high_water(run.output, 'stack')} bytes")
    return doc


def case_largest():
    D = lambda name: ("dump", name)
    dialog = ["2", *"PRINT.TXT", "Enter", "A", "Enter", "3", "Enter", "2", "Enter", "4", "Del", "Enter"]
    steps = [D("FIRST.SCR"), "PgDn", "PgDn", "End", D("END.SCR"),
             "F3", *"ZZZ", "Enter", D("NOHIT.SCR"), "Enter", D("BACK.SCR"), "Esc"]

    def at_end(pages, last_line):
        def checks(run):
            end = run.screen("END.SCR")
            check(f"Page {pages} of {pages}" in end.text(1), "End: " + end.text(1))
            check(end.text(23).startswith(last_line), "End: " + end.text(23))
            check(run.screen("NOHIT.SCR").text(25).startswith(" Search found no match."),
                  "search: " + run.screen("NOHIT.SCR").text(25))
            check(run.screen("BACK.SCR").cells == end.cells, "the search did not put the view back")
        return checks

    doc = largest("PAGES.EXE", 8190, 59, steps, at_end(8190, "P8190 L59"))
    # The search from the top, through all 100 pages of 255 lines.
    tall_steps = [D("FIRST.SCR"), "F3", *"ZZZ", "Enter", ("busy", "BUSY.SCR"), D("NOHIT.SCR"), "Enter", D("BACK.SCR"),
                  "PgDn", "End", D("END.SCR"), "Esc"]

    def tall_checks(run):
        # The screen reaches video memory while the search runs.
        busy = run.screen("BUSY.SCR")
        check(busy.text(25).startswith(" Searching...."), "during the search: " + busy.text(25))
        check(run.screen("NOHIT.SCR").text(25).startswith(" Search found no match."), "search")
        check(run.screen("BACK.SCR").cells == run.screen("FIRST.SCR").cells, "the view was not put back")
        end = run.screen("END.SCR")
        check("Page 100 of 100" in end.text(1) and end.text(23).startswith("P100 L255"), "End: " + end.text(23))

    largest("TALL.EXE", 100, 255, tall_steps, tall_checks)

    # With too little memory left, the document is refused with one line.
    # It needs its page table (8,191 records in 65,552 bytes) and two page
    # slots of its largest stored page (522 bytes, 544 each).
    run = run_dos({"PAGES.EXE": doc}, "PAGES.EXE", steps=["Esc"], reserve=0x8400)
    lines = run.output.decode().split("\r\n")
    check(run.exit_code == 0, f"exit code {run.exit_code}")
    check(lines[1].startswith("Not enough memory for this document: it needs 66 KB, ")
          and lines[1].endswith(" KB are free."), f"console {run.output!r}")
    screen_put_back(run)


# Sets the text mode of 50 rows on a VGA: mode 3, then the 8x8 font
# (interrupt 10h, AX=1112h, BL=0), and returns to DOS.
MODE50_COM = bytes([0xB8, 0x03, 0x00, 0xCD, 0x10, 0xB8, 0x12, 0x11, 0xB3, 0x00, 0xCD, 0x10, 0xC3])


def case_fifty_rows():
    doc = build_document(args.work, "TALL50.EXE", numbered_text(4, 59))
    D = lambda name: ("dump", name)
    steps = [D("VIEW.SCR"), "PgDn", D("PGDN.SCR"), "End", D("END.SCR"), "F1", D("HELP.SCR"), "Esc", "Esc"]
    run = run_dos({"TALL50.EXE": doc, "MODE50.COM": MODE50_COM}, "TALL50.EXE", steps=steps, before="MODE50")
    check(run.exit_code == 0, f"exit code {run.exit_code}")
    check(run.left == 0, f"{run.left} script records left: the program stopped early")
    view = run.screen("VIEW.SCR")
    check(view.rows == 50, f"the screen has {view.rows} rows, not 50")
    # Text rows 2 to 49, the key bar on row 50.
    check(view.text(2, 1, 6) == "P1 L1 " and "Page 1 of 4" in view.text(1), "first screen: " + view.text(2))
    check(view.text(49, 1, 7) == "P1 L48 ", "last text row: " + view.text(49))
    check(view.text(50).startswith("  F1-Help") and "ESC-Exit" in view.text(50), "key bar: " + view.text(50))
    # A page down moves 47 lines; End ends on the document's last line.
    check(run.screen("PGDN.SCR").text(2, 1, 7) == "P1 L48 ", "PgDn: " + run.screen("PGDN.SCR").text(2))
    end = run.screen("END.SCR")
    check(end.text(49, 1, 5) == "=====" and end.text(48, 1, 6) == "P4 L59", "End: " + end.text(48))
    # The help window is centred as a block: 12 rows lower than on 25.
    help = run.screen("HELP.SCR")
    check(help.char(19, 6) == 0xDA and help.char(31, 74) == 0xD9, "help window: " + help.text(19))
    screen_put_back(run)


def case_critical_error():
    run = run_dos({"CRITERR.EXE": args.criterr}, "CRITERR.EXE")
    check(run.output == b"hooked yes, answer 0, recorded 71, restored yes\r\n", f"console {run.output!r}")


def case_cpu_check():
    # The check the program starts with, over the flags of each processor.
    for mode, processor, output, code in ((0, "a 386", b"386 or later\r\n", 0),
                                          (1, "an 8086", b"This program needs an 80386 processor or later.\r\n", 1),
                                          (2, "a 286", b"This program needs an 80386 processor or later.\r\n", 1)):
        run = run_dos({"CPUCHECK.COM": f"{args.cpucheck}{mode}.COM"}, "CPUCHECK.COM")
        check((run.output, run.exit_code) == (output, code),
              f"with the flags of {processor}: console {run.output!r}, exit code {run.exit_code}")


def case_print_to_con():
    # Printing to CON writes the pages over the program's screen through
    # DOS: the screen that follows is drawn whole again.
    doc = build_document(args.work, "TOCON.EXE", "".join(f"line {i}\n" for i in range(1, 30)), ["--print"])
    D = lambda name: ("dump", name)
    steps = ["2", *"CON", "Enter", "Enter", "Enter", "Enter", "Enter", D("AFTER1.SCR"), "Enter", D("MENU.SCR"), "Esc"]
    run = run_dos({"TOCON.EXE": doc}, "TOCON.EXE", steps=steps)
    check(run.exit_code == 0 and run.left == 0, f"exit {run.exit_code}, {run.left} left, console {run.output[-300:]!r}")
    ref_dir, _ = reference(doc, steps)
    compare_screens(run, ref_dir, ["AFTER1.SCR", "MENU.SCR"])


def case_write_file():
    # DOS fails the second of two write calls: the first call's bytes count.
    run = run_dos({"WRITEF.EXE": args.writef}, "WRITEF.EXE")
    check(run.output == b"wrote 32768 of 40000, error 29\r\n", f"console {run.output!r}")


CASES = {
    "critical_error": case_critical_error,
    "write_file": case_write_file,
    "print_to_con": case_print_to_con,
    "fifty_rows": case_fifty_rows,
    "largest": case_largest,
    "display_types": case_display_types,
    "open_error": case_open_error,
    "command_line": case_command_line,
    "session": case_session,
    "cpu_check": case_cpu_check,
}


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe")
    parser.add_argument("--keysrv")
    parser.add_argument("--refscreens")
    parser.add_argument("--builder")
    parser.add_argument("--dtype")
    parser.add_argument("--tlstat")
    parser.add_argument("--criterr")
    parser.add_argument("--writef")
    parser.add_argument("--cpucheck", help="the processor checks, without their number and .COM")
    parser.add_argument("--linux", help="the Linux build, for the print file")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    if not args.exe or not os.path.exists(args.exe):
        print("SKIP: no TOMELARK.EXE (g++-multilib missing)")
        return SKIP
    if subprocess.run(["sh", "-c", "command -v dosbox"], capture_output=True).returncode != 0:
        print("SKIP: dosbox is not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tldostest") as work:
        args.work = work
        CASES[args.case]()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
