#!/usr/bin/env python3
"""Makes the packaging icons from the front end's 1024 px application icon, on an opaque black
ground: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns and icon.ico (six PNG images of 32,
16, 24, 48, 64 and 256 px, in that order; the first is the default window icon).
Needs ImageMagick's `convert`.   python3 configuration/icons/generate.py"""
import os
import struct
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "..", "..", "web", "shell", "public", "vora-app-icon-1024.png")


def png(size: int) -> bytes:
    with tempfile.NamedTemporaryFile(suffix=".png") as out:
        subprocess.run(["convert", source, "-background", "black", "-alpha", "remove",
                        "-alpha", "off", "-resize", f"{size}x{size}", "-define",
                        "png:color-type=6", "-strip", out.name], check=True)
        return open(out.name, "rb").read()


def write(name: str, data: bytes) -> None:
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


write("32x32.png", png(32))
write("128x128.png", png(128))
write("128x128@2x.png", png(256))

sizes = [32, 16, 24, 48, 64, 256]
images = [png(s) for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
directory = b""
for size, data in zip(sizes, images):
    dim = 0 if size == 256 else size
    directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
write("icon.ico", header + directory + b"".join(images))

entries = b""
for kind, size in ((b"ic07", 128), (b"ic08", 256), (b"ic09", 512)):
    data = png(size)
    entries += kind + struct.pack(">I", 8 + len(data)) + data
write("icon.icns", b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
