"""The pop-up mode of the DOS build with real key presses: DOSBox under
Xvfb, keys typed by xdotool, screens from pictures of video memory that
TSRHELP takes at F12 (desktop.py)."""
import argparse
import os
import subprocess
import sys
import tempfile

import desktop
from dosbox import check, fail

SKIP = 77
HOT = "ctrl+alt+d"
args = None


def document(directory, name, pages=30, options=("--print", "--popup"), viewer=None):
    source = os.path.join(directory, name + ".txt")
    with open(source, "w") as f:
        for p in range(1, pages + 1):
            f.write("".join(f"Page {p} line {l}\n" for l in range(1, 60)))
    target = os.path.join(directory, name)
    subprocess.run([args.builder, "--viewer", viewer or args.exe, "--title", "Pop-up Test", "-o", target, *options,
                    source], check=True, capture_output=True)
    return target


def session(name, commands=(), viewer=None):
    directory = tempfile.mkdtemp(prefix=name, dir=args.work)
    files = {"TSRHELP.COM": args.tsrhelp, "DOC.EXE": document(directory, "DOC.EXE", viewer=viewer)}
    return desktop.Desktop(os.path.join(directory, "run"), files, commands)


def chain(d, name):
    """The memory-block chain: (free paragraphs, {segment: (owner, size)})."""
    d.command(f"TSRHELP M > {name}")
    text = d.wait_file(name, lambda data: b"free " in data).decode()
    blocks = {}
    free = None
    for line in text.splitlines():
        parts = line.split()
        if parts and parts[0] == "free":
            free = int(parts[1], 16)
        elif len(parts) == 3:
            blocks[int(parts[0], 16)] = (int(parts[1], 16), int(parts[2], 16))
    return free, blocks


def same_screen(before, after, what):
    check(before.cells == after.cells, f"{what}: the screen differs\nbefore:\n{before.dump()}\nafter:\n{after.dump()}")
    check((before.position, before.shape, before.mode, before.page) ==
          (after.position, after.shape, after.mode, after.page),
          f"{what}: cursor {after.position:04x}/{after.shape:04x} mode {after.mode} page {after.page}, "
          f"expected {before.position:04x}/{before.shape:04x} mode {before.mode} page {before.page}")


def menu_up(p):
    return p.find("Enter Selection:") and p.find("Remove Popup (TSR)")


def prompt_after(text):
    """The prompt back on the last line after a line holding text."""
    def condition(p):
        row = 0
        for r in range(1, 26):
            if text in p.text(r):
                row = r
        return row and any(p.text(r).startswith("C:\\>") and p.text(r).strip() == "C:\\>" for r in range(row + 1, 26))
    return condition


# --- The cases.

def case_prompt():
    """Installation from the command line, a second one refused, the pop-up
    at the prompt (the timer path: DOSBox's shell waits for keys through
    interrupt 16h and never calls interrupt 28h), the prompt's screen put
    back, "/R", and the memory-block chain back where it was."""
    with session("prompt") as d:
        free0, _ = chain(d, "M0.TXT")
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed.  Press <Ctrl+Alt+D> to view document."), "the installed message")
        free1, blocks1 = chain(d, "M1.TXT")
        resident = free0 - free1
        print(f"resident size: {resident * 16} bytes ({resident:#x} paragraphs)")
        d.command("DOC TSR:2")
        d.wait_for(prompt_after("TSR not installed.  This document is already resident here."), "the refusal")
        before = d.picture()
        d.keys(HOT)
        d.wait_for(menu_up, "the pop-up's main menu")
        d.keys("Escape")
        after = d.wait_for(lambda p: not p.find("Enter Selection:"), "the pop-down")
        same_screen(before, after, "after the pop-down at the prompt")
        d.command("DOC /R")
        d.wait_for(prompt_after("TSR viewer removed from memory."), "the removal")
        free2, _ = chain(d, "M2.TXT")
        check(free2 == free0, f"free paragraphs {free2:#x} after the removal, {free0:#x} before the installation")
        d.keys(HOT)
        d.command("DOC /R")
        d.wait_for(prompt_after("Tomelark viewer not installed."), "the second removal")


def case_foreground():
    """The pop-up over a program that waits for a key at the BIOS: its
    screen, cursor and mode exactly as before; the view carried from one
    pop-up to the next; lock keys do not matter, an extra shift key does;
    the clock runs on in a pop-up; a graphics mode gets no pop-up; over a
    program that shows display page 1 the pop-up draws on that page."""
    with session("fore") as d:
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed."), "the installed message")
        d.command("TSRHELP W")
        before = d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the helper's screen")
        d.keys(HOT)
        d.wait_for(menu_up, "the pop-up's main menu")
        d.keys("1")
        d.wait_for(lambda p: "Page 1 of 30" in p.text(1), "the viewer")
        d.keys("Next", "Next", "Next")
        view = d.wait_for(lambda p: p.text(2).startswith("Page 2 line 7 "), "three screens down")
        t0 = view.ticks
        later = d.wait_for(lambda p: p.ticks >= t0 + 10, "ticks going on in the pop-up")
        check(later.text(2) == view.text(2), "the view moved by itself")
        # A search to the end of the document and back, the deepest the
        # pop-up's stack goes.
        d.keys("F3")
        d.type("zzz")
        d.keys("Return")
        d.wait_for(lambda p: p.text(25).startswith(" Search found no match."), "the search's end")
        d.keys("Return")
        d.wait_for(lambda p: p.text(2) == view.text(2) and not p.text(25).startswith(" Search"), "the view put back")
        d.keys("F10")
        after = d.wait_for(lambda p: not p.find("Page 2 line"), "the pop-down from the viewer")
        same_screen(before, after, "after the pop-down over the helper")
        check(after.ticks >= t0 + 10, "the clock did not go on across the pop-up")
        d.keys(HOT)
        again = d.wait_for(lambda p: "of 30" in p.text(1), "the second pop-up")
        check(again.text(2).startswith("Page 2 line 7 "), "the view was not carried over: " + again.text(2))
        # Drawn anew over the helper's screen: nothing of it shows through.
        check(again.cells == view.cells, "the second pop-up differs from the first:\n" + again.dump())
        d.keys("F10")
        d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the pop-down")
        # Caps Lock and Num Lock on: the hot key still pops up.
        d.keys("Caps_Lock", "Num_Lock")
        locks = d.picture()
        check(locks.shift & 0x60 == 0x60, f"the lock keys are not on: shift state {locks.shift:02x}")
        d.keys(HOT)
        d.wait_for(lambda p: "of 30" in p.text(1), "the pop-up with the lock keys on")
        d.keys("F10")
        d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the pop-down")
        d.keys("Caps_Lock", "Num_Lock")
        # An extra shift key: the key goes to the helper, which shows it.
        mark = d.picture().text(25, 77, 4)
        d.keys("ctrl+alt+shift+d")
        got = d.wait_for(lambda p: p.text(25, 77, 4) != mark, "the key at the helper")
        check(got.text(1).startswith("ABCDEFGH") and got.text(25, 77, 2) == "20",
              f"Ctrl+Alt+LeftShift+D: the helper got {got.text(25, 77, 4)}")
        d.keys("q")
        # A program in a graphics mode: the hot key does not pop up over it
        # (a beep), and the next key reaches the program.
        d.command("TSRHELP G")
        d.wait_for(lambda p: p.mode == 4, "graphics mode")
        d.keys(HOT)
        # The request is dealt with within 18 ticks of the key, by a beep or
        # by lapsing, whichever comes; a key sent before then could reach the
        # helper first, which may leave graphics mode while the request still
        # waits.
        pressed = d.picture().ticks
        d.wait_for(lambda p: p.ticks >= pressed + 20, "the ticks after the hot key")
        d.keys("x")
        got = d.wait_for(lambda p: p.cells[24 * 160 + 76 * 2:24 * 160 + 80 * 2:2] == b"2D78", "the key x at the helper")
        check(got.mode == 4, f"video mode {got.mode} after the hot key in graphics mode")
        d.keys("q")
        # A program that shows display page 1: the pop-up comes up on that
        # page, and the page, its screen and its cursor are as before after
        # the pop-down.
        d.command("TSRHELP P")
        before = d.wait_for(lambda p: p.page == 1 and p.text(1).startswith("ABCDEFGH"), "the helper on page 1")
        d.keys(HOT)
        d.wait_for(lambda p: p.page == 1 and "of 30" in p.text(1), "the pop-up on page 1")
        d.keys("F10")
        after = d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the pop-down to page 1")
        same_screen(before, after, "after the pop-down over page 1")
        d.keys("q")


def case_idle():
    """A program that calls the DOS idle interrupt while it waits: the pop-up
    comes through the idle path; TOMEPG in the foreground program's
    environment (a second shell's) opens the viewer at that page."""
    with session("idle") as d:
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed."), "the installed message")
        d.command("COMMAND")
        d.command("SET TOMEPG=12")
        d.command("TSRHELP I")
        before = d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the helper's screen")
        d.keys(HOT)
        d.wait_for(menu_up, "the pop-up's main menu")
        d.keys("1")
        view = d.wait_for(lambda p: "of 30" in p.text(1), "the viewer")
        check(view.text(2).startswith("Page 12 line 1 "), "TOMEPG=12: " + view.text(2))
        d.keys("Escape")
        d.wait_for(menu_up, "the menu again")
        d.keys("4")
        after = d.wait_for(lambda p: not p.find("Enter Selection:"), "the pop-down")
        same_screen(before, after, "after the idle-path pop-up")


def case_busy():
    """A hot key pressed while a program is busy in DOS (the DOS busy flag
    set: DOSBox's own DOS never sets it, so the helper holds it as a long
    DOS call does): the pop-up comes once DOS is free, or, when that takes
    longer than the request lasts, not at all."""
    with session("busy") as d:
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed."), "the installed message")
        d.command("TSRHELP B10")
        d.wait_for(lambda p: p.text(1).startswith("BUSY"), "the helper")
        d.keys("x", HOT)
        d.wait_for(menu_up, "the pop-up after the busy time")
        d.keys("Escape")
        done = d.wait_for(lambda p: p.text(3).startswith("DONE"), "the helper's end")
        gap = int(done.text(2, 5, 4), 16)
        check(gap <= 2, f"the helper was held up {gap} ticks while DOS was busy")
        d.keys("q")
        d.command("TSRHELP B40")
        d.wait_for(lambda p: p.text(1).startswith("BUSY"), "the helper")
        d.keys("x", HOT)
        # The helper shows DONE 20 ticks after the busy time only if no
        # pop-up held it: the request has lapsed by then.
        done = d.wait_for(lambda p: p.text(3).startswith("DONE") or menu_up(p), "the helper's end", timeout=40)
        check(not menu_up(done), "a pop-up came long after the hot key")
        gap = int(done.text(2, 5, 4), 16)
        check(gap <= 2, f"the helper was held up {gap} ticks while DOS was busy")
        d.keys("q")


def case_removal():
    """Installation from the menu; removal from the pop-up's menu, after
    which the hot key reaches the foreground program and the memory is
    free again; removal refused, with nothing changed, when another
    resident program has hooked interrupt 09h since."""
    with session("removal") as d:
        free0, _ = chain(d, "M0.TXT")
        d.command("DOC")
        d.wait_for(lambda p: p.find("Install as Popup (TSR)"), "the main menu")
        d.keys("3")
        d.wait_for(lambda p: p.find("TSR Hot Keys"), "the hot-key menu")
        d.keys("1")
        d.wait_for(prompt_after("TSR Installed.  Press <Ctrl+Alt+D> to view document."), "the installed message")
        d.command("TSRHELP H")
        d.command("DOC /R")
        d.wait_for(prompt_after("Unable to remove TSR.  Reboot Now"), "the refusal")
        d.keys(HOT)
        d.wait_for(menu_up, "the pop-up after the refusal")
        d.keys("3")
        d.wait_for(lambda p: p.text(25).strip() == "Unable to remove TSR.  Reboot Now", "the refusal in the pop-up")
        d.keys("Return")
        d.wait_for(menu_up, "the menu again")
        d.keys("Escape")
        d.wait_for(lambda p: not p.find("Enter Selection:"), "the pop-down")

    with session("removal2") as d:
        free0, _ = chain(d, "M0.TXT")
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed."), "the installed message")
        d.command("TSRHELP W")
        before = d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the helper's screen")
        d.keys(HOT)
        d.wait_for(menu_up, "the pop-up's main menu")
        d.keys("3")
        d.wait_for(lambda p: p.text(25).strip() == "TSR Removed.  Press Return to Exit", "the removal")
        d.keys("Return")
        after = d.wait_for(lambda p: not p.find("Enter Selection:"), "the pop-down")
        same_screen(before, after, "after the removal")
        d.keys(HOT)
        got = d.wait_for(lambda p: p.text(25, 77, 2) == "20", "the hot key at the helper")
        check(got.text(1).startswith("ABCDEFGH"), "the pop-up came after the removal")
        d.keys("q")
        free1, _ = chain(d, "M1.TXT")
        check(free1 == free0, f"free paragraphs {free1:#x} after the removal, {free0:#x} before the installation")


def case_failure():
    """A failure inside a pop-up (every allocation fails while Scroll Lock is
    on, in POPFAIL.EXE): one line on the last row, a key, and the pop-down,
    with the foreground program's screen put back and the program going on;
    the next pop-up comes up as ever."""
    with session("failure", viewer=os.path.join(os.path.dirname(args.exe), "POPFAIL.EXE")) as d:
        d.command("DOC TSR:1")
        d.wait_for(prompt_after("TSR Installed."), "the installed message")
        d.command("TSRHELP W")
        before = d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH"), "the helper's screen")
        d.keys("Scroll_Lock")
        d.wait_for(lambda p: p.shift & 0x10, "Scroll Lock on")
        before = d.picture()
        d.keys(HOT)
        d.wait_for(lambda p: p.text(25).startswith(" Not enough memory.  Press a key."), "the failure's line")
        d.keys("Scroll_Lock", "Return")
        after = d.wait_for(lambda p: not p.text(25).startswith(" Not enough memory."), "the pop-down")
        check(after.cells == before.cells, "the screen differs after the failed pop-up:\n" + after.dump())
        check((after.position, after.shape, after.mode, after.page) == (before.position, before.shape, before.mode,
                                                                        before.page), "the cursor or mode differs")
        # The program in the foreground still runs: it shows the key it gets.
        d.keys("x")
        d.wait_for(lambda p: p.text(25, 77, 4) == "2D78", "the key x at the helper")
        d.keys(HOT)
        d.wait_for(menu_up, "the next pop-up's main menu")
        d.keys("Escape")
        d.wait_for(lambda p: p.text(1).startswith("ABCDEFGH") and not p.find("Enter Selection:"), "the pop-down")
        d.keys("q")


CASES = {
    "prompt": case_prompt,
    "foreground": case_foreground,
    "idle": case_idle,
    "busy": case_busy,
    "removal": case_removal,
    "failure": case_failure,
}


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe")
    parser.add_argument("--tsrhelp")
    parser.add_argument("--builder")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    if not args.exe or not os.path.exists(args.exe):
        print("SKIP: no TOMELARK.EXE (g++-multilib missing)")
        return SKIP
    missing = desktop.available()
    if missing:
        print(f"SKIP: {missing} is not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tlpopup", dir=os.environ.get("TL_POPUP_KEEP")) as work:
        args.work = work
        try:
            CASES[args.case]()
        except desktop.Failure as e:
            fail(str(e))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
