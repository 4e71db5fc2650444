"""DOSBox in a window of its own X server (Xvfb), with keys typed by
xdotool, so that they reach DOS through the emulated keyboard controller
and interrupt 09h as on a PC. TSRHELP.COM stays resident in it and
writes a picture of the text screen at each press of F12."""
import os
import shutil
import struct
import subprocess
import sys
import time

import dosbox


def available():
    """None when the tools are there, else what is missing."""
    for tool in ("dosbox", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return tool
    return None


class Picture(dosbox.Screen):
    """A screen as TSRHELP writes it: the cells, the cursor, then the BIOS
    tick count, the video mode, the active page and the shift state."""

    def __init__(self, data):
        if len(data) != 4011:
            raise ValueError(f"picture of {len(data)} bytes")
        super().__init__(data[:4004])
        self.ticks, self.mode, self.page, self.shift = struct.unpack("<IBBB", data[4004:])

    def find(self, text):
        """Row of the first line holding `text`, or 0."""
        for row in range(1, 26):
            if text in self.text(row):
                return row
        return 0

    def dump(self):
        return "\n".join(f"{row:2} {self.text(row)}" for row in range(1, 26))


class Failure(Exception):
    pass


class NoDisplay(Failure):
    pass


class Desktop:
    def __init__(self, directory, files, commands=()):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        for name, content in files.items():
            target = os.path.join(directory, name)
            if isinstance(content, (bytes, bytearray)):
                with open(target, "wb") as f:
                    f.write(content)
            else:
                shutil.copy(content, target)
        self.conf = os.path.join(directory, "dosbox.conf")
        with open(self.conf, "w") as f:
            f.write(dosbox.dosbox_config(directory, "svga_s3", "\n".join(["TSRHELP S", *commands]),
                                        sdl="output=surface\n", last=""))
        self.pictures = 0
        self.xvfb = self.dosbox = None

    def __enter__(self):
        # Should DOSBox still find no display, the start is made again.
        for attempt in range(3):
            try:
                return self.start()
            except NoDisplay as failure:
                self.__exit__()
                if attempt == 2:
                    raise
                print(f"started again: {failure}", file=sys.stderr, flush=True)
            except BaseException:
                self.__exit__()
                raise

    def start(self):
        # -noreset: by default an X server resets itself each time its last
        # client leaves, and refuses whoever connects while it does. Every
        # xdotool call before DOSBox's window exists is such a last client,
        # and SDL opens the display twice in a row (a probe, then the real
        # one): without it DOSBox now and then fails with "Couldn't open
        # X11 display", or falls back to drawing text on its stdout.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                c = pipe.read(1)
                if not c:
                    raise Failure("Xvfb did not start")
                number += c
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), SDL_AUDIODRIVER="dummy",
                        HOME=self.directory)
        self.env.pop("SDL_VIDEODRIVER", None)
        self.log = open(os.path.join(self.directory, "dosbox.log"), "wb")
        self.dosbox = subprocess.Popen(["dosbox", "-conf", self.conf, "-noconsole"], cwd=self.directory,
                                       env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        window = ""
        while not window:
            if time.monotonic() > deadline or self.dosbox.poll() is not None:
                self.log.flush()
                with open(os.path.join(self.directory, "dosbox.log"), "rb") as f:
                    log = f.read().decode(errors="replace")[-1500:]
                raise NoDisplay(f"no DOSBox window on {self.env['DISPLAY']} (DOSBox "
                              f"{'ended with ' + str(self.dosbox.poll()) if self.dosbox.poll() is not None else 'runs'}):\n{log}")
            out = subprocess.run(["xdotool", "search", "--class", "dosbox"], env=self.env,
                                 capture_output=True, text=True)
            window = out.stdout.split()[0] if out.stdout.split() else ""
            if not window:
                time.sleep(0.1)
        self.window = window
        # The window takes the focus once it is mapped.
        while True:
            subprocess.run(["xdotool", "windowfocus", window], env=self.env, capture_output=True)
            out = subprocess.run(["xdotool", "getwindowfocus"], env=self.env, capture_output=True, text=True)
            if out.stdout.strip() == window:
                break
            if time.monotonic() > deadline:
                raise Failure("the DOSBox window does not take the focus")
            time.sleep(0.1)
        # The prompt is there once TSRHELP takes pictures.
        self.wait_for(lambda p: p.find("C:\\>"), "the DOS prompt")
        return self

    def __exit__(self, *exc):
        for proc in (self.dosbox, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        return False

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def keys(self, *keys):
        """Presses keys (xdotool names: Return, ctrl+alt+d, Escape)."""
        self.xdo("key", "--delay", "40", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "40", text)

    def command(self, text):
        self.type(text)
        self.keys("Return")

    def picture(self, timeout=10):
        """Presses F12 and waits for the picture it makes; presses again
        every two seconds when none comes (a key pressed before TSRHELP
        was there)."""
        deadline = time.monotonic() + timeout
        while True:
            self.keys("F12")
            again = time.monotonic() + 2
            while time.monotonic() < min(again, deadline):
                path = os.path.join(self.directory, f"S{self.pictures + 1}.SCR")
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        data = f.read()
                    # Pictures of earlier presses are skipped.
                    while os.path.exists(os.path.join(self.directory, f"S{self.pictures + 2}.SCR")):
                        self.pictures += 1
                    self.pictures += 1
                    if self.pictures > int(os.path.basename(path)[1:-4]):
                        with open(os.path.join(self.directory, f"S{self.pictures}.SCR"), "rb") as f:
                            data = f.read()
                    return Picture(data)
                time.sleep(0.03)
            if time.monotonic() >= deadline:
                raise Failure(f"no picture S{self.pictures + 1}.SCR after {timeout} s")

    def wait_for(self, condition, what, timeout=30):
        """Takes pictures until one meets the condition; fails on the
        time limit, showing the last one."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.picture()
            if condition(last):
                return last
            time.sleep(0.1)
        raise Failure(f"waited {timeout} s for {what}; the screen:\n" + (last.dump() if last else "none"))

    def wait_file(self, name, condition=lambda data: True, timeout=20):
        path = os.path.join(self.directory, name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data = f.read()
                if condition(data):
                    return data
            time.sleep(0.05)
        raise Failure(f"waited {timeout} s for {name}")
