#!/usr/bin/env python3
"""Writes a short sine tone as a 16-bit mono WAV file: the demo's sound effect.

    make_tone.py OUT.wav [HZ] [SECONDS]
"""
import math
import os
import struct
import sys
import wave


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    hz = float(argv[2]) if len(argv) > 2 else 660.0
    seconds = float(argv[3]) if len(argv) > 3 else 0.25
    rate = 22050
    count = int(rate * seconds)
    frames = bytearray()
    for i in range(count):
        fade = min(1.0, (count - i) / (rate * 0.05))  # no click at the end
        frames += struct.pack("<h", int(12000 * fade * math.sin(2 * math.pi * hz * i / rate)))
    os.makedirs(os.path.dirname(os.path.abspath(argv[1])), exist_ok=True)
    tmp = argv[1] + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    os.replace(tmp, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
