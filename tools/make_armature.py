#!/usr/bin/env python3
"""Writes the demo's armature character: a skeleton file with a body and a
head bone and a bobbing "run" and a still "guard" animation, the texture
atlas file, and its image (a blue body and a yellow head), into OUT_DIR.

    make_armature.py OUT_DIR
"""
import os
import struct
import sys
import zlib

from make_particle_png import chunk


def png(path, width, height, colour):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(colour(x, y))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def transform(x, y):
    return '<transform x="%g" y="%g" skX="0" skY="0" scX="1" scY="1" pX="0" pY="0"/>' % (x, y)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    head_bob = "".join('<frame duration="2">%s</frame>' % transform(-12, -72 + dy) for dy in (0, -6, 0, 6))
    body_bob = "".join('<frame duration="2">%s</frame>' % transform(-16, -48 + dy) for dy in (0, -4, 0, 4))
    skeleton = (
        '<dragonBones name="walker" version="2.3" frameRate="12"><armature name="walker">'
        '<bone name="body">%s</bone><bone name="head">%s</bone>'
        '<skin name="s">'
        '<slot name="body" parent="body" z="0"><display name="body" type="image">%s</display></slot>'
        '<slot name="head" parent="head" z="1"><display name="head" type="image">%s</display></slot>'
        '</skin>'
        '<animation name="run" duration="8">'
        '<timeline name="body" scale="1" offset="0">%s</timeline>'
        '<timeline name="head" scale="1" offset="0">%s</timeline></animation>'
        '<animation name="guard" duration="8">'
        '<timeline name="body" scale="1" offset="0"><frame duration="8">%s</frame></timeline>'
        '<timeline name="head" scale="1" offset="0"><frame duration="8">%s</frame></timeline></animation>'
        '</armature></dragonBones>'
        % (transform(-16, -48), transform(-12, -72), transform(0, 0), transform(0, 0), body_bob, head_bob,
           transform(-16, -48), transform(-12, -72)))
    atlas = ('<TextureAtlas name="walker" imagePath="texture.png">'
             '<SubTexture name="body" x="0" y="0" width="32" height="48"/>'
             '<SubTexture name="head" x="32" y="0" width="24" height="24"/>'
             '</TextureAtlas>')
    with open(os.path.join(out, "skeleton.xml"), "w") as f:
        f.write(skeleton)
    with open(os.path.join(out, "texture.xml"), "w") as f:
        f.write(atlas)
    png(os.path.join(out, "texture.png"), 64, 48,
        lambda x, y: (40, 90, 220, 255) if x < 32 else ((250, 210, 40, 255) if y < 24 and x < 56 else (0, 0, 0, 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
