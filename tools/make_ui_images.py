#!/usr/bin/env python3
"""Writes the demo interface's images: small one-colour PNG files.

    make_ui_images.py OUT_DIR NAME=RRGGBBAA[xSIZE] ...

Each NAME.png is SIZE x SIZE pixels (8 when not given) of one RGBA colour.
"""
import os
import struct
import sys
import zlib


def png(width, height, rgba):
    raw = b"".join(b"\0" + rgba * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for spec in argv[2:]:
        name, _, value = spec.partition("=")
        colour, _, size = value.partition("x")
        if len(colour) != 8 or not name:
            sys.stderr.write("make_ui_images: bad image %r (NAME=RRGGBBAA[xSIZE])\n" % spec)
            return 2
        side = int(size) if size else 8
        data = png(side, side, bytes.fromhex(colour))
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        tmp = os.path.join(out, name + ".png.tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name + ".png"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
