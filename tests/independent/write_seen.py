#!/usr/bin/env python3
"""Writes a small Seen laid out from docs/formats.md alone.

    write_seen.py SYSTEM_DAT OUT.sdt [--program NAME]

The programs (see PROGRAMS) are also written in the scenario language beside them, so that a
test can compile the same scenario with zarntool and compare what the player does with each.
"""
import argparse
import struct
import sys

from zarnfmt import SEEN_TEXT_MASK, read_system_dat, cp932, u16, u32, i32

# opcodes from the command table
OP_IF, OP_ELSE, OP_WHILE, OP_GOTO, OP_WAIT = 0x0A3D, 0x0A3E, 0x0A3F, 0x0A42, 0x0A4A
OP_SET, OP_ADD, OP_EXPR, OP_SETSTR, OP_END = 0x0B07, 0x0B08, 0x0B10, 0x0B17, 0xFFFE
OP_JUMP, OP_JUMPLABEL = 0x0A48, 0x0A49

EXPR_OPS = {"+": 1, "-": 2, "*": 3, "/": 4, "%": 5, "&": 6, "|": 7, "^": 8}
COND_OPS = {"==": 1, "!=": 2, "<": 3, ">": 4, "<=": 5, ">=": 6, "&&": 7, "||": 8}
STORES = {"DI": 1, "DG": 2, "DT": 3, "SI": 9, "SG": 10, "ST": 11}


def masked(raw):
    return bytes(b ^ SEEN_TEXT_MASK for b in raw + b"\0")


def lit(v):
    return b"\x00" + i32(v)


def var(store, index):
    return bytes([STORES[store]]) + u32(index)


def string(text):
    return b"\x08" + masked(cp932(text))


def arg(a):
    """A tagged argument: an int, a ("DI", n) pair or a str."""
    if isinstance(a, int):
        return lit(a)
    if isinstance(a, str):
        return string(a)
    return var(*a)


def stream(items, ops):
    """operand op operand ... 0; operands are arguments (kind 0) or nested lists (kind 1)."""
    out = b""
    for k, item in enumerate(items):
        if k % 2:
            out += bytes([ops[item]])
        elif isinstance(item, list):
            out += b"\x01" + stream(item, ops)
        else:
            out += b"\x00" + arg(item)
    return out + b"\x00"


class Code:
    """Code bytes with labels and block offsets, all relative to codeStart."""

    def __init__(self):
        self.code = bytearray()
        self.labels = []          # (name, offset)
        self.refs = []            # (code position of a u32, label name)
        self.blocks = []          # open blocks: (opcode, position, end-field position)
        self.ends = []            # end fields of closed blocks waiting for the next command

    def here(self):
        return len(self.code)

    def op(self, code, *parts):
        self.code += u16(code)
        for p in parts:
            self.code += p

    def label(self, name):
        self.labels.append((name, self.here()))

    def goto(self, name):
        self.op(OP_GOTO)
        self.refs.append((self.here(), name))
        self.code += u32(0)

    def open(self, opcode, cond=None):
        pos = self.here()
        self.op(opcode)
        if cond is not None:
            self.code += stream(cond, COND_OPS)
        self.blocks.append((opcode, pos, self.here()))
        self.code += u32(0)

    def close(self):
        opcode, pos, end_field = self.blocks.pop()
        self.op(OP_END, u16(opcode), u32(pos))
        struct.pack_into("<I", self.code, end_field, self.here())

    def finish(self, key, game_code):
        """The whole file: header, label table, key string, code."""
        table = bytearray()
        label_field = {}
        for name, offset in self.labels:
            table += masked(cp932(name))
            label_field[name] = len(table)          # k: position of the u32 from offset 20
            table += u32(offset)
        code = bytearray(self.code)
        for at, name in self.refs:
            struct.pack_into("<I", code, at, label_field[name])
        key_offset = 20 + len(table)
        code_start = key_offset + len(key) + 1
        size = code_start + len(code)
        s = size & 0xFF
        stored = bytearray((k + s) & 0xFF for k in key)
        stored[-1] = (stored[-1] + len(game_code) % 7) & 0xFF
        stored[0] = (stored[0] + len(game_code)) & 0xFF
        head = struct.pack("<5I", code_start, 0, 0, len(self.labels), key_offset)
        out = head + bytes(table) + bytes(stored) + b"\0" + bytes(code)
        assert len(out) == size
        return out


def program_basic(c):
    c.op(OP_SET, var("DI", 0), lit(5))
    c.op(OP_EXPR, var("DI", 1), stream([("DI", 0), "+", 3], EXPR_OPS))
    c.label("loop")
    c.op(OP_EXPR, var("DI", 0), stream([("DI", 0), "-", 1], EXPR_OPS))
    c.open(OP_IF, [("DI", 0), ">", 2])
    c.op(OP_ADD, var("DI", 2), var("DI", 2), lit(1))
    c.goto("loop")
    c.close()
    c.open(OP_ELSE)
    c.op(OP_SETSTR, var("SI", 0), string("zarn"))
    c.close()
    c.op(OP_WAIT, lit(50))
    c.op(OP_EXPR, var("DI", 3), stream([("DI", 1), "*", [("DI", 2), "+", 1]], EXPR_OPS))
    c.open(OP_WHILE, [("DI", 3), "<", 40, "&&", ("DI", 0), "==", 2])
    c.op(OP_ADD, var("DI", 3), var("DI", 3), lit(10))
    c.close()
    c.label("end")
    c.op(OP_WAIT, lit(60000))
    c.goto("end")


BASIC_SOURCE = """seen 1
DI[0] = 5
DI[1] = DI[0] + 3
*loop
DI[0] = DI[0] - 1
if (DI[0] > 2) {
    Num + Num DI[2], DI[2], 1
    GOTO *loop
} else {
    SetStr SI[0], "zarn"
}
Wait 50
DI[3] = DI[1] * (DI[2] + 1)
while (DI[3] < 40 && DI[0] == 2) {
    Num + Num DI[3], DI[3], 10
}
*end
Wait 60000
GOTO *end
"""


def program_idle(c):
    c.label("idle")
    c.op(OP_WAIT, lit(100))
    c.goto("idle")


IDLE_SOURCE = """seen 1
*idle
Wait 100
GOTO *idle
"""

# Flat expression and condition streams whose values the format description states; each
# result lands in DI[10 + k], in the order of EVALUATIONS.
EVALUATIONS = [
    ("expr", [1, "+", 2, "&", 3], 3),
    ("expr", [5, "|", 2, "^", 1], 6),
    ("expr", [7, "/", 2, "*", 2], 7),
    ("expr", [-7, "%", 3], -1),
    ("expr", [7, "%", 0], 0),
    ("expr", [2, "+", 3, "*", 4, "-", 1], 13),
    ("expr", [[2, "+", 3], "*", 4], 20),
    ("cond", [0, "||", 1, "&&", 0], 0),
    ("cond", [1, "<", 2, "<", 3], 1),
    ("cond", [3, ">", 2, ">", 2], 0),
    ("cond", [-1, "<", 0], 1),
    ("cond", [5], 1),
    ("cond", [[0, "||", 1], "&&", 1], 1),
]


def program_evaluations(c):
    for k, (kind, items, _) in enumerate(EVALUATIONS):
        if kind == "expr":
            c.op(OP_EXPR, var("DI", 10 + k), stream(items, EXPR_OPS))
        else:                      # DI = 1 when the condition holds, else 0
            c.op(OP_SET, var("DI", 10 + k), lit(0))
            c.open(OP_IF, items)
            c.op(OP_SET, var("DI", 10 + k), lit(1))
            c.close()
    program_idle(c)


def program_labels(c):
    """Label names in CP932; a jump by name takes the first of two equal names, a GOTO takes
    the label its reference points at. Seen 1 only: DI[1] = 1 and DI[2] = 3, nothing else."""
    c.op(OP_JUMPLABEL, lit(1), string("ラベル"))
    c.op(OP_SET, var("DI", 0), lit(99))
    c.label("ラベル")
    c.op(OP_SET, var("DI", 1), lit(1))
    c.goto("終わり")
    c.labels.append(("ラベル", c.here()))       # the same name again, never reached
    c.op(OP_SET, var("DI", 1), lit(2))
    c.label("終わり")
    c.op(OP_SET, var("DI", 2), lit(3))
    program_idle(c)


PROGRAMS = {"basic": (program_basic, BASIC_SOURCE), "idle": (program_idle, IDLE_SOURCE),
            "evaluations": (program_evaluations, None), "labels": (program_labels, None)}


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("system_dat")
    ap.add_argument("out")
    ap.add_argument("--program", default="basic", choices=sorted(PROGRAMS))
    ap.add_argument("--source", help="also write the program in the scenario language here")
    a = ap.parse_args(argv)
    game_code, key = read_system_dat(a.system_dat)
    build, source = PROGRAMS[a.program]
    c = Code()
    build(c)
    with open(a.out, "wb") as f:
        f.write(c.finish(key, game_code))
    if a.program == "evaluations" and a.source:
        with open(a.source, "w", encoding="utf-8") as f:     # the expected values, one a line
            f.write("".join("%d\n" % want for _, _, want in EVALUATIONS))
    elif a.source:
        with open(a.source, "w", encoding="utf-8") as f:
            f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
