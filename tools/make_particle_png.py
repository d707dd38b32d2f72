#!/usr/bin/env python3
"""Writes the demo's particle image: a soft white dot fading to transparent
at its rim, as an RGBA PNG.

    make_particle_png.py OUT.png [SIZE]
"""
import math
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    size = int(argv[2]) if len(argv) > 2 else 32
    centre = (size - 1) / 2.0
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            d = math.hypot(x - centre, y - centre) / (size / 2.0)
            alpha = max(0.0, 1.0 - d) ** 1.5
            rows += bytes((255, 255, 255, int(round(255 * alpha))))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(os.path.abspath(argv[1])), exist_ok=True)
    tmp = argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
