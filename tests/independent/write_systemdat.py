#!/usr/bin/env python3
"""Writes a system.dat laid out from docs/formats.md alone.

    write_systemdat.py OUT [--width W] [--height H] [--title T] [--game-code C] [--key K]
                           [--group K=NAME ...]

The key is given in its corrected form (the one Seen files and the debug ini are built from).
"""
import argparse
import struct
import sys

from zarnfmt import SYSTEM_DAT_SIZE, fixed_text, store_key, cp932

GROUP_DEFAULTS = ["seen", "cg", "msk", "bgm", "koe", "se", "anm"]


def build(width, height, title, game_code, key, groups):
    buf = bytearray(SYSTEM_DAT_SIZE)

    def put(offset, raw):
        buf[offset:offset + len(raw)] = raw

    def put_u8(offset, v):
        buf[offset] = v & 0xFF

    def put_u16(offset, v):
        put(offset, struct.pack("<H", v))

    def put_u32(offset, v):
        put(offset, struct.pack("<I", v & 0xFFFFFFFF))

    code = cp932(game_code)
    put_u32(0x0000, 0x5A524E31)          # formatId: any value, copied into saves
    put_u32(0x0004, 7)                   # sysModeNo
    put(0x000A, fixed_text(title, 260))
    put(0x010E, fixed_text(code, 260))
    put_u16(0x0212, width)
    put_u16(0x0214, height)
    counts = {0x0218: 64, 0x021C: 64, 0x0220: 64,     # DI DG DT
              0x0224: 16, 0x0228: 16, 0x022C: 16,     # SI SG ST
              0x0230: 32, 0x0234: 8, 0x0238: 8,       # objects, masks, CG buffers
              0x023C: 8, 0x0240: 4, 0x0244: 20}       # buttons, text boxes, backlog
    for offset, v in counts.items():
        put_u32(offset, v)
    put_u32(0x0248, 8)                   # objRangeSplit1 <= objRangeSplit2 <= objCount
    put_u32(0x024C, 16)
    for k, name in enumerate(groups):
        put(0x0250 + 260 * k, fixed_text(name, 260))
    put(0x0A70, fixed_text("save", 260))
    put(0x0B74, fixed_text("prefs.bin", 260))
    put_u8(0x0C78, 0)                    # close handler: event 255
    put_u32(0x0D80, 0xFFFFFFFF)          # no event 252
    put_u32(0x0E88, 0xFFFFFFFF)          # no event 253
    put(0x0F90, fixed_text("IPAGothic", 260))
    # font 0: 24 high, shadow off
    put(0x1094, struct.pack("<iiiii", 24, 12, 400, 0, 0))
    put(0x160C, fixed_text("Narrator", 50))
    put(0x1FD0, bytes([0x20, 0x40, 0xC0]))
    put(0x2066, bytes([0xFF, 0xFF, 0xFF]))
    put_u16(0x2074, 30)                  # textSpeed
    put_u16(0x2076, 0)                   # defaultFontNo
    for k, obj in enumerate([20, 21, 22, 23, 24, 25]):   # message and name window objects
        put_u16(0x2078 + 2 * k, obj)
    put_u16(0x2084, 26)                  # objSelFirst
    put_u16(0x2086, 30)                  # objSelEnd
    put_u16(0x2088, 8)                   # channelCount
    put_u16(0x208A, 0)                   # bgmChannel
    put_u16(0x208C, 1)                   # voiceChannel
    put_u16(0x208E, 4)
    put(0x2090, fixed_text(store_key(cp932(key), code), 260))
    # message window 0 and selection window 0 get a plausible layout; the rest stay zero
    mw = 8596
    put(mw + 0x002, struct.pack("<hhhhHH", 0, max(0, height - 80), 16, max(0, height - 70),
                                max(1, width - 32), 60))
    sw = 22916
    put_u16(sw + 0x002, 0)
    return bytes(buf)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--width", type=int, default=333)
    ap.add_argument("--height", type=int, default=222)
    ap.add_argument("--title", default="Independent")
    ap.add_argument("--game-code", default="INDEPGAME")
    ap.add_argument("--key", default="indep-key!")
    ap.add_argument("--group", action="append", default=[], help="K=NAME, group k (0-6)")
    a = ap.parse_args(argv)
    groups = list(GROUP_DEFAULTS)
    for g in a.group:
        k, name = g.split("=", 1)
        groups[int(k)] = name
    data = build(a.width, a.height, a.title, a.game_code, a.key, groups)
    with open(a.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
