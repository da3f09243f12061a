#!/usr/bin/env python3
"""Writes an archive, plain or scrambled, laid out from docs/formats.md alone.

    write_archive.py OUT.dat plain FILE[=NAME]... [--index-slack N] [--cut N]
    write_archive.py OUT.dat scrambled SYSTEM_DAT FILE[=NAME]... [--index-slack N] [--cut N]

NAME is the entry name (default: the file's name). Entries are stored in the order given,
their data in reverse order, so that no reader can get by on offsets that merely count up.
With no FILE the archive is the empty one. --index-slack adds N bytes (fewer than one entry)
to the index, which readers ignore; --cut drops the last N bytes of the file, so that the
data of the first entry given (stored last) reaches beyond it and readers skip that entry.
"""
import os
import struct
import sys

from zarnfmt import read_system_dat, key_code, cp932

ENTRY = 268


def scramble_value(name, code):
    h = code ^ 0x811C9DC5
    for c in name:
        h = ((h ^ c) * 0x01000193) & 0xFFFFFFFF
    return h ^ (h >> 13)


def build(entries, scrambled_code=None, slack=0):
    """entries: list of (name bytes, data bytes)."""
    if not entries:
        return bytes(8)
    if not 0 <= slack < ENTRY:
        raise ValueError("index slack must be below one entry")
    n = ENTRY * len(entries) + slack
    offsets = {}
    area = bytearray(b"pad")                       # the first entry does not start at 0
    for name, data in reversed(entries):
        offsets[name] = len(area)
        area += data
    index = bytearray()
    for name, data in entries:
        if len(name) > 259:
            raise ValueError("entry name too long: %r" % name)
        off, size = offsets[name], len(data)
        if scrambled_code is not None:
            v = scramble_value(name, scrambled_code)
            off, size = off ^ v, size ^ v
        index += name + bytes(260 - len(name)) + struct.pack("<II", off, size)
    index += b"\xEE" * slack
    if scrambled_code is None:
        head = struct.pack("<I", n)
    else:
        head = struct.pack("<II", 0, n)
    return head + bytes(index) + bytes(area)


def main(argv):
    if len(argv) < 2 or argv[1] not in ("plain", "scrambled"):
        print(__doc__, file=sys.stderr)
        return 2
    out, mode, rest = argv[0], argv[1], argv[2:]
    slack = cut = 0
    while len(rest) >= 2 and rest[-2] in ("--index-slack", "--cut"):
        if rest[-2] == "--cut":
            cut = int(rest[-1])
        else:
            slack = int(rest[-1])
        rest = rest[:-2]
    code = None
    if mode == "scrambled":
        game_code, _ = read_system_dat(rest[0])
        code = key_code(game_code)
        rest = rest[1:]
    entries = []
    for spec in rest:
        path, _, name = spec.partition("=")
        with open(path, "rb") as f:
            entries.append((cp932(name or os.path.basename(path)), f.read()))
    data = build(entries, code, slack)
    with open(out, "wb") as f:
        f.write(data[:len(data) - cut])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
