"""Runs DOS programs in DOSBox, headless, under KEYSRV.COM: scripted keys
through interrupt 16h, pictures of the text screen at the moments the
program waits for a key."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# Interrupt 16h words (scan code high, character low) of the keys used.
KEYS = {
    "Esc": 0x011B, "Enter": 0x1C0D, "Space": 0x3920, "Tab": 0x0F09, "BTab": 0x0F00,
    "F1": 0x3B00, "F2": 0x3C00, "F3": 0x3D00, "F4": 0x3E00, "F10": 0x4400,
    # Grey cursor keys as the enhanced keyboard service gives them.
    "Home": 0x47E0, "Up": 0x48E0, "PgUp": 0x49E0, "Left": 0x4BE0, "Right": 0x4DE0,
    "End": 0x4FE0, "Down": 0x50E0, "PgDn": 0x51E0, "Ins": 0x52E0, "Del": 0x53E0,
    "C-Left": 0x73E0, "C-Right": 0x74E0,
}



def fail(message):
    """Ends a DOS test with its failure."""
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)

class Screen:
    """160 bytes of cells a row (25 rows, or 43 or 50), then the cursor
    position and shape."""

    def __init__(self, data):
        if (len(data) - 4) % 160 != 0 or (len(data) - 4) // 160 not in (25, 43, 50):
            raise ValueError(f"screen file of {len(data)} bytes")
        self.rows = (len(data) - 4) // 160
        self.cells = data[:-4]
        self.position, self.shape = struct.unpack("<HH", data[-4:])

    def char(self, row, column):
        return self.cells[((row - 1) * 80 + column - 1) * 2]

    def attr(self, row, column):
        return self.cells[((row - 1) * 80 + column - 1) * 2 + 1]

    def text(self, row, column=1, length=80):
        return bytes(self.char(row, column + i) for i in range(length)).decode("cp437")


def key_word(key):
    if isinstance(key, int):
        return key
    if key in KEYS:
        return KEYS[key]
    if len(key) == 1:
        return ord(key.encode("cp437"))
    raise KeyError(key)


def make_script(program, tail, steps, keep=0x1000):
    """steps: key names, characters, ints, ("dump", NAME), ("busy", NAME)
    (a picture while the program works without waiting) or "Break"
    (interrupt 23h, as after Ctrl+Break); keep: the
    paragraphs KEYSRV keeps for itself."""
    data = struct.pack("<H", keep) + program.encode() + b"\0"
    tail_bytes = (" " + tail if tail else "").encode()
    if len(tail_bytes) > 126:
        raise ValueError("command tail too long")
    data += bytes([len(tail_bytes)]) + tail_bytes + b"\r"
    for step in steps:
        if isinstance(step, tuple) and step[0] == "dump":
            data += b"D" + step[1].encode() + b"\0"
        elif isinstance(step, tuple) and step[0] == "busy":
            data += b"S" + step[1].encode() + b"\0"
        elif step == "Break":
            data += b"C"
        else:
            data += b"K" + struct.pack("<H", key_word(step))
    data += b"E"
    if len(data) > 16384:
        raise ValueError("script too long")
    return data


class Run:
    def __init__(self, directory, result, output):
        self.directory = directory
        self.exit_code = result[0]
        self.left = struct.unpack("<H", result[1:3])[0]
        self.output = output

    def screen(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return Screen(f.read())

    def file(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()


def dosbox_config(directory, machine, commands, sdl="", last="exit"):
    """A DOSBox configuration that mounts DIRECTORY as C: and runs COMMANDS,
    then LAST; SDL holds further lines of the [sdl] section."""
    return f"""[sdl]
usescancodes=false
{sdl}[dosbox]
machine={machine}
memsize=4
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
mount c "{directory}"
c:
{commands}
{last}
"""


def run(keysrv, files, program, tail="", steps=(), machine="svga_s3", keep=None, timeout=60, reserve=0x1000,
        before=""):
    """Runs `program` (a name among `files`, a dict of DOS name to bytes or
    to a path) under KEYSRV with the key script; returns a Run."""
    directory = keep or tempfile.mkdtemp(prefix="tldos")
    os.makedirs(directory, exist_ok=True)
    shutil.copy(keysrv, os.path.join(directory, "KEYSRV.COM"))
    for name, content in files.items():
        target = os.path.join(directory, name)
        if isinstance(content, (bytes, bytearray)):
            with open(target, "wb") as f:
                f.write(content)
        else:
            shutil.copy(content, target)
    with open(os.path.join(directory, "KEYS.BIN"), "wb") as f:
        f.write(make_script(program, tail, steps, reserve))
    conf = os.path.join(directory, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_config(directory, machine, (before + "\n" if before else "") + "KEYSRV > CONSOLE.TXT"))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=directory)
    proc = subprocess.run(["dosbox", "-conf", conf, "-noconsole"], cwd=directory, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    result_path = os.path.join(directory, "RESULT.BIN")
    if not os.path.exists(result_path):
        raise RuntimeError("DOSBox left no result:\n" + proc.stdout.decode(errors="replace")[-2000:])
    with open(result_path, "rb") as f:
        result = f.read()
    out_path = os.path.join(directory, "CONSOLE.TXT")
    output = open(out_path, "rb").read() if os.path.exists(out_path) else b""
    return Run(directory, result, output)
