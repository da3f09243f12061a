#!/usr/bin/env python3
"""Draws the demo game's pictures and synthesises its music (Python standard library only).

    make_assets.py OUTDIR

Writes OUTDIR/bg.png (the backdrop with the title), ball00.png .. ball23.png (one frame of the
bouncing ball each, full screen with alpha), panel_a.png and panel_b.png (two overlapping
panels whose order the scenario swaps), choice_focus.png (the frame of the focused choice) and
theme.wav (an eight-second looping tune).
"""
import math
import os
import struct
import sys
import wave
import zlib

W, H = 800, 600
BALL_FRAMES = 24


def write_png(path, width, height, rows, alpha):
    """rows: one bytes object per row, top row first (RGB or RGBA)."""
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# A 5 x 7 block font, enough for the title.
FONT = {
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    " ": ["00000"] * 7,
}


def draw_backdrop(path):
    px = bytearray(W * H * 3)
    for y in range(H):
        t = y / (H - 1)
        if y < 470:     # sky: deep blue to violet
            c = (int(20 + 90 * t), int(24 + 30 * t), int(90 + 60 * t))
        else:           # ground with stripes
            c = (30, 90 + (20 if (y // 10) % 2 else 0), 50)
        px[y * W * 3:(y + 1) * W * 3] = bytes(c) * W
    # a few stars
    for k in range(60):
        x, y = (k * 137 + 29) % W, (k * 71 + 13) % 300
        px[(y * W + x) * 3:(y * W + x) * 3 + 3] = b"\xff\xff\xe0"
    # the title, 8-pixel blocks with a shadow
    text, scale = "ZARN DEMO", 8
    tw = len(text) * 6 * scale - scale
    x0, y0 = (W - tw) // 2, 40
    for dx, dy, colour in ((4, 4, b"\x10\x10\x30"), (0, 0, b"\xff\xd0\x40")):
        for i, ch in enumerate(text):
            for r, bits in enumerate(FONT[ch]):
                for cidx, bit in enumerate(bits):
                    if bit != "1":
                        continue
                    bx, by = x0 + (i * 6 + cidx) * scale + dx, y0 + r * scale + dy
                    for yy in range(by, by + scale):
                        o = (yy * W + bx) * 3
                        px[o:o + scale * 3] = colour * scale
    write_png(path, W, H, [bytes(px[y * W * 3:(y + 1) * W * 3]) for y in range(H)], False)


def ball_position(k):
    """Frame k of an orbit that passes behind the panels."""
    phase = 2 * math.pi * k / BALL_FRAMES
    return 400 + int(300 * math.cos(phase)), 290 + int(130 * math.sin(phase))


def draw_ball(path, k, radius=30):
    cx, cy = ball_position(k)
    rows = []
    empty = bytes(W * 4)
    for y in range(H):
        if abs(y - cy) > radius + 1:
            rows.append(empty)
            continue
        row = bytearray(empty)
        for x in range(cx - radius - 1, cx + radius + 2):
            d = math.hypot(x - cx, y - cy)
            if d > radius + 0.5:
                continue
            a = 255 if d <= radius - 0.5 else int(255 * (radius + 0.5 - d))
            light = max(0.0, 1.0 - math.hypot(x - cx + 10, y - cy + 10) / (radius * 1.6))
            r = min(255, int(210 + 45 * light))
            g = min(255, int(60 + 180 * light))
            b = min(255, int(40 + 150 * light))
            row[x * 4:x * 4 + 4] = bytes((r, g, b, a))
        rows.append(bytes(row))
    write_png(path, W, H, rows, True)


def draw_panel(path, x0, y0, w, h, colour):
    rows = []
    empty = bytes(W * 4)
    for y in range(H):
        if not y0 <= y < y0 + h:
            rows.append(empty)
            continue
        row = bytearray(empty)
        for x in range(x0, x0 + w):
            edge = min(x - x0, x0 + w - 1 - x, y - y0, y0 + h - 1 - y) < 4
            c = (255, 255, 255) if edge else colour
            row[x * 4:x * 4 + 4] = bytes(c) + (b"\xff" if edge else b"\xd8")
        rows.append(bytes(row))
    write_png(path, W, H, rows, True)


def draw_choice_frame(path, w=120, h=36):
    """The focused choice: a light frame over a faint veil (its middle column is repeated to widen it)."""
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            edge = min(x, w - 1 - x, y, h - 1 - y) < 2
            row += bytes((255, 230, 140, 255)) if edge else bytes((255, 255, 255, 48))
        rows.append(bytes(row))
    write_png(path, w, h, rows, True)


def write_theme(path, rate=22050, seconds=8):
    """A looping arpeggio over four chords, each note with a soft attack and decay."""
    chords = [(220.0, 277.18, 329.63), (196.0, 246.94, 293.66), (174.61, 220.0, 261.63), (196.0, 246.94, 329.63)]
    note = 0.25
    frames = bytearray()
    total = rate * seconds
    for i in range(total):
        t = i / rate
        bar = int(t // 2) % 4
        step = int(t / note)
        f = chords[bar][step % 3] * (2 if step % 6 >= 3 else 1)
        local = t - step * note
        env = min(1.0, local / 0.01) * math.exp(-local * 6)
        bass = 0.25 * math.sin(2 * math.pi * chords[bar][0] / 2 * t)
        v = 0.35 * env * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t)) + bass
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 20000))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def main(argv):
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    draw_backdrop(os.path.join(out, "bg.png"))
    for k in range(BALL_FRAMES):
        draw_ball(os.path.join(out, "ball%02d.png" % k), k)
    draw_panel(os.path.join(out, "panel_a.png"), 470, 300, 220, 140, (40, 140, 230))
    draw_panel(os.path.join(out, "panel_b.png"), 560, 360, 200, 150, (230, 120, 40))
    draw_choice_frame(os.path.join(out, "choice_focus.png"))
    write_theme(os.path.join(out, "theme.wav"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
