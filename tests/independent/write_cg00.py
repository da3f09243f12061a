#!/usr/bin/env python3
"""Writes a run-length coded ZARNCG00 image with a mask, laid out from the format documents alone.

    write_cg00.py OUT.cg [--size W H] [--offset X Y] [--no-mask] [--expect OUT.rgba]

--expect writes the intended picture as the test sees it on screen: a text line
"W H OFFSETX OFFSETY\n", then W x H pixels of R, G, B, mask, top row first.
"""
import argparse
import struct
import sys


def stride(w):
    return 3 * w + (w & 3)


def pixel(x, y, w, h):
    """The pattern, in screen coordinates (y = 0 is the top row); never black."""
    if y < 2 and h > 3:
        return (200, 40, 10)                       # two solid rows: one repeat run over a row end
    if x == w - 1:
        return (20, 220, 90)                       # a column: short repeats that break each row
    return ((x * 37 + 11) & 0xFF, (y * 53 + 60) & 0xFF, (255 - x * 21 - y * 7) & 0xFF)


def mask(x, y, w, h):
    if x == 0:
        return 0                                   # left column transparent
    if (x, y) == (w // 2, h - 1):
        return 0                                   # one hole in the bottom row
    return 255


def runs(values):
    """Run-length codes of a value sequence (values are bytes objects of equal length).

    Besides plain repeats and literals the stream carries the edge cases the format allows: a
    repeat of length 0 at the start and an empty literal in the middle."""
    out = bytearray()
    out += struct.pack("<H", 0) + values[0]        # repeat 0: the value is consumed, nothing written
    i, n = 0, len(values)
    half = n // 2
    empty_done = False
    while i < n:
        if not empty_done and i >= half:
            out += struct.pack("<H", 0x8000)       # empty literal
            empty_done = True
        j = i
        while j < n and values[j] == values[i] and j - i < 0x7FFF:
            j += 1
        if j - i >= 3:
            out += struct.pack("<H", j - i) + values[i]
            i = j
            continue
        # a literal up to the next run of three equal values
        j = i
        while j < n and j - i < 0x7FFF:
            if j + 2 < n and values[j] == values[j + 1] == values[j + 2]:
                break
            j += 1
        out += struct.pack("<H", 0x8000 | (j - i))
        for v in values[i:j]:
            out += v
        i = j
    return bytes(out)


def build(w, h, off_x, off_y, with_mask):
    # stored order: bottom row first, left to right
    order = [(x, y) for y in range(h - 1, -1, -1) for x in range(w)]
    pix = [bytes(reversed(pixel(x, y, w, h))) for x, y in order]       # B, G, R
    pixel_bytes = 44 + stride(w) * h
    mask_bytes = w * h if with_mask else 0
    head = b"ZARNCG00" + struct.pack("<HHHHiiIIii", off_x, off_y, w, h, 0, 0,
                                     pixel_bytes, mask_bytes, 0, 0)
    bmp = struct.pack("<IiiHHII", 40, w, h, 1, 24, 0, stride(w) * h) + bytes(16)
    assert len(head) == 40 and len(bmp) == 40
    data = head + bmp + runs(pix)
    if with_mask:
        data += runs([bytes([mask(x, y, w, h)]) for x, y in order])
    return data + b"tail bytes are ignored"


def write_expect(path, w, h, off_x, off_y, with_mask):
    """The picture as --expect describes it."""
    with open(path, "wb") as f:
        f.write(b"%d %d %d %d\n" % (w, h, off_x, off_y))
        for y in range(h):
            for x in range(w):
                m = mask(x, y, w, h) if with_mask else 255
                f.write(bytes(pixel(x, y, w, h)) + bytes([m]))


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--size", nargs=2, type=int, default=[7, 5])
    ap.add_argument("--offset", nargs=2, type=int, default=[0, 0])
    ap.add_argument("--no-mask", action="store_true")
    ap.add_argument("--expect")
    a = ap.parse_args(argv)
    w, h = a.size
    with open(a.out, "wb") as f:
        f.write(build(w, h, a.offset[0], a.offset[1], not a.no_mask))
    if a.expect:
        write_expect(a.expect, w, h, a.offset[0], a.offset[1], not a.no_mask)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
