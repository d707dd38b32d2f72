#!/usr/bin/env python3
"""Writes the art and the sound of the template game examples/hello (they are
checked in beside its scripts, so the folder is a whole game to copy).

    make_hello_art.py RESOURCE_DIR

    ui/button.png       8 x 8 blue: the button at rest
    ui/button_down.png  8 x 8 orange: the button while pressed
    ui/picture.png      64 x 64: a yellow sun on a sky-blue square
    ui/walker.kxi       two 32 x 32 frames of a magenta walker, its key point
                        at its feet (16, 31)
    sound/click.wav     a 0.1 s tone at 880 Hz
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_demo_art import kxi, png, write  # noqa: E402
import make_tone  # noqa: E402


def solid(rgb):
    return lambda x, y: rgb + (255,)


def sun(x, y):
    if (x - 32) ** 2 + (y - 32) ** 2 <= 18 ** 2:
        return (250, 210, 40, 255)
    return (90, 170, 235, 255)


def walker(step):
    def pixel(x, y):
        colour = (220, 50, 200, 255)
        if (x - 16) ** 2 + (y - 7) ** 2 <= 25:  # head
            return colour
        if 12 <= x <= 20 and 12 <= y <= 22:  # body
            return colour
        legs = ((12, 14), (18, 20)) if step == 0 else ((14, 16), (16, 18))
        if y > 22 and any(a <= x <= b for a, b in legs):
            return colour
        return (0, 0, 0, 0)

    return pixel


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    res = argv[1]
    write(os.path.join(res, "ui", "button.png"), png(8, 8, solid((40, 90, 200))))
    write(os.path.join(res, "ui", "button_down.png"), png(8, 8, solid((240, 140, 30))))
    write(os.path.join(res, "ui", "picture.png"), png(64, 64, sun))
    frames = [(0, 0, 32, 32, png(32, 32, walker(i))) for i in range(2)]
    write(os.path.join(res, "ui", "walker.kxi"), kxi(frames, 32, 32, speed=8, keyx=16, keyy=31))
    return make_tone.main(["make_tone.py", os.path.join(res, "sound", "click.wav"), "880", "0.1"])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
