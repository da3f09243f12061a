#!/usr/bin/env python3
"""Writes a mono 16-bit WAV of a sine tone: make_tone.py OUT.wav HZ SECONDS [AMPLITUDE]."""
import math
import struct
import sys
import wave


def main(argv):
    out, hz, seconds = argv[0], float(argv[1]), float(argv[2])
    amp = float(argv[3]) if len(argv) > 3 else 0.5
    rate = 22050
    n = int(rate * seconds)
    frames = b"".join(struct.pack("<h", int(amp * 32767 * math.sin(2 * math.pi * hz * i / rate))) for i in range(n))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
