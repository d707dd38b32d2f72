#!/usr/bin/env python3
"""Writes the demo's images into a "ui" folder: a texture-pack atlas with its
description, an animated frame pack and a cursor frame pack.

    make_demo_art.py UI_FOLDER

    demo/atlas.png, demo/atlas.json  a 64 x 64 atlas: "panel.png" (a 32 x 32
                                     frame with an 8-pixel gold border round a
                                     dark blue middle, for nine-slicing) and
                                     "gem.png" (a 16 x 32 frame stored turned)
    demo/walk.kxi                    four 32 x 32 frames: a ball moving round
                                     a square, each frame its own colour
    cursor/0001.kxi                  two 16 x 16 frames of an arrow head
    demo/shadow.kxi                  one 48 x 16 frame: a character's shadow

Frame packs are written as version 18 with PNG frames (encoding 2).
"""
import json
import os
import struct
import sys
import zlib


def png(width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def kxi(frames, width, height, speed, keyx=0, keyy=0):
    """A version-18 frame pack of encoded frames: (x, y, w, h, png bytes)."""
    head = bytearray(54 + 20 * len(frames))
    head[0:4] = b"IXK\0"
    head[4] = 18
    head[5] = len(frames)
    struct.pack_into("<IIHHHHIII", head, 6, 2, speed, keyx, keyy, width, height, 1, 0, 0)
    body = bytearray()
    for i, (x, y, w, h, data) in enumerate(frames):
        offset = len(head) + len(body)
        struct.pack_into("<hhHHII", head, 54 + 20 * i, x, y, w, h, len(data), offset)
        body += data
    # No mask: its offset and size stay 0.
    return bytes(head + body)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def atlas_pixel(x, y):
    if x < 32 and y < 32:  # panel.png
        border = x < 8 or y < 8 or x >= 24 or y >= 24
        return (230, 180, 40, 255) if border else (20, 40, 110, 255)
    if 32 <= x < 64 and y < 16:  # gem.png, turned: 32 wide, 16 high here
        return (40, 200, 120, 255)
    return (0, 0, 0, 0)


def walk_frame(colour, corner):
    cx, cy = [(10, 10), (22, 10), (22, 22), (10, 22)][corner]

    def pixel(x, y):
        if (x - cx) ** 2 + (y - cy) ** 2 <= 64:
            return colour + (255,)
        return (0, 0, 0, 0)

    return pixel


def shadow_pixel(x, y):
    d = ((x - 23.5) / 24) ** 2 + ((y - 7.5) / 8) ** 2
    return (0, 0, 0, int(110 * (1 - d))) if d < 1 else (0, 0, 0, 0)


def arrow(shade):
    def pixel(x, y):
        return (shade, shade, shade, 255) if x <= y and x + y < 24 else (0, 0, 0, 0)

    return pixel


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    ui = argv[1]
    write(os.path.join(ui, "demo", "atlas.png"), png(64, 64, atlas_pixel))
    description = {"frames": [
        {"filename": "panel.png", "rotated": False, "trimmed": False,
         "frame": {"x": 0, "y": 0, "w": 32, "h": 32},
         "spriteSourceSize": {"x": 0, "y": 0, "w": 32, "h": 32},
         "sourceSize": {"w": 32, "h": 32}},
        {"filename": "gem.png", "rotated": True, "trimmed": False,
         "frame": {"x": 32, "y": 0, "w": 16, "h": 32},
         "spriteSourceSize": {"x": 0, "y": 0, "w": 16, "h": 32},
         "sourceSize": {"w": 16, "h": 32}},
    ], "meta": {"image": "atlas.png", "size": {"w": 64, "h": 64}}}
    write(os.path.join(ui, "demo", "atlas.json"), json.dumps(description, indent=1).encode())
    colours = [(230, 60, 60), (240, 210, 50), (60, 200, 90), (70, 120, 240)]
    frames = [(0, 0, 32, 32, png(32, 32, walk_frame(c, i))) for i, c in enumerate(colours)]
    write(os.path.join(ui, "demo", "walk.kxi"), kxi(frames, 32, 32, speed=6, keyx=16, keyy=16))
    cursor = [(0, 0, 16, 16, png(16, 16, arrow(s))) for s in (255, 180)]
    write(os.path.join(ui, "cursor", "0001.kxi"), kxi(cursor, 16, 16, speed=15))
    # The shadow under an armature character: a soft dark ellipse, centred.
    shadow = [(0, 0, 48, 16, png(48, 16, shadow_pixel))]
    write(os.path.join(ui, "demo", "shadow.kxi"), kxi(shadow, 48, 16, speed=30, keyx=24, keyy=8))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
