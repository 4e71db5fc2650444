#!/usr/bin/env python3
"""Makes TOMELARK.EXE from the linked ELF file: the flat image (code from
offset 0, the data segment at the next paragraph) behind a 32-byte MZ
header without relocations. DOS sets CS to the load segment and SS to
the data segment, relocating both itself; the header asks for enough
memory beyond the image for the whole data segment. Prints the
code and data sizes."""
import os
import struct
import subprocess
import sys
import tempfile

HEADER = 32


def symbols(elf):
    out = subprocess.run(["nm", "-P", elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            table[parts[0]] = int(parts[2], 16)
    return table


def main():
    elf, exe = sys.argv[1], sys.argv[2]
    sym = symbols(elf)
    with tempfile.TemporaryDirectory() as tmp:
        flat = os.path.join(tmp, "flat.bin")
        subprocess.run(["objcopy", "-O", "binary", "--only-section=.text", "--only-section=.data",
                        elf, flat], check=True)
        image = open(flat, "rb").read()
    data_image = sym["__data_image"]
    data_paragraph = data_image // 16
    code_size = sym["__code_size"]
    # The image holds the code, then the data segment's loaded part.
    data_loaded = len(image) - data_image
    segment_end = data_image + sym["__data_end"]
    extra = (segment_end - len(image) + 15) // 16
    total = HEADER + len(image)
    header = struct.pack("<2s13H", b"MZ", total % 512, (total + 511) // 512, 0, HEADER // 16,
                         extra, 0xFFFF, data_paragraph, sym["__stack_top"], 0, 0, 0, HEADER - 4, 0)
    header += b"\0" * (HEADER - len(header))
    with open(exe, "wb") as f:
        f.write(header + image)
    bss = sym["__bss_end"] - sym["__bss_start"]
    data = sym["__bss_start"] - 0x10
    heap = sym["__heap_end"] - sym["__heap_start"]
    print(f"{os.path.basename(exe)}: {total} bytes; code {code_size} bytes; data {data} bytes; "
          f"bss {bss} bytes; heap {heap} bytes; stack {sym['__heap_start'] - sym['__stack_bottom']} bytes")


if __name__ == "__main__":
    main()
