#!/usr/bin/env python3
"""Writes a ZARNCG01 or ZARNCG02 image (PNG streams behind a 16-byte head) laid out from the
format documents alone.

    write_cg_stream.py 01|02 OUT.cg [--size W H] [--no-mask] [--plain-head] [--expect OUT.rgba]

The picture and mask are write_cg00.py's pattern; --expect writes the same expectation file.
"""
import argparse
import struct
import sys
import zlib

from write_cg00 import mask, pixel, write_expect


def key_byte(length, index):
    x = (length * 0x9E3779B1 + index * 0x85EBCA77) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & 0xFFFFFFFF
    x ^= x >> 12
    x = (x * 0x297A2D39) & 0xFFFFFFFF
    x ^= x >> 15
    return x & 0xFF


def png(width, height, rows):
    """An RGB PNG of the given rows (bytes, top row of the stream first)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def scramble_stream(data, fmt):
    n = len(data)
    count = n if fmt == "02" else min(n, 256)
    out = bytearray(data)
    for i in range(count):
        out[i] ^= key_byte(n, i)
    return bytes(out)


def build(fmt, w, h, with_mask, plain_head):
    # stored upside down: the stream's first row is the bottom row on screen
    screen_rows = range(h - 1, -1, -1)
    image = png(w, h, [b"".join(bytes(pixel(x, y, w, h)) for x in range(w)) for y in screen_rows])
    streams = [image]
    if with_mask:
        streams.append(png(w, h, [b"".join(bytes([mask(x, y, w, h)] * 3) for x in range(w)) for y in screen_rows]))
    magic = b"ZARNCG" + fmt.encode()
    head = bytearray(magic + struct.pack("<II", len(streams[0]), len(streams[1]) if with_mask else 0))
    body = b"".join(scramble_stream(s, fmt) for s in streams)
    size = len(head) + len(body)
    if not plain_head:
        for i in range(16):
            head[i] ^= key_byte(size ^ 0x5A4E4843, i) | 1
    return bytes(head) + body


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("format", choices=["01", "02"])
    ap.add_argument("out")
    ap.add_argument("--size", nargs=2, type=int, default=[7, 5])
    ap.add_argument("--no-mask", action="store_true")
    ap.add_argument("--plain-head", action="store_true")
    ap.add_argument("--expect")
    a = ap.parse_args(argv)
    w, h = a.size
    with open(a.out, "wb") as f:
        f.write(build(a.format, w, h, not a.no_mask, a.plain_head))
    if a.expect:
        write_expect(a.expect, w, h, 0, 0, not a.no_mask)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
