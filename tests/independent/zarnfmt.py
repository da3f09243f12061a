"""Shared pieces of the independent writers: the key scheme and fixed-width texts.

Written from docs/formats.md alone, so that a fault shared by zarntool and the player cannot hide
behind both of them.
"""
import struct

SEEN_TEXT_MASK = 0xA7
SYSTEM_DAT_SIZE = 50196


def rotl8(b, r):
    r %= 8
    return ((b << r) | (b >> (8 - r))) & 0xFF


def rotr8(b, r):
    r %= 8
    return ((b >> r) | (b << (8 - r))) & 0xFF


def cp932(text):
    return text.encode("cp932")


def fixed_text(text, width):
    raw = cp932(text) if isinstance(text, str) else bytes(text)
    if len(raw) > width - 1:
        raise ValueError("text %r does not fit %d bytes" % (text, width))
    return raw + bytes(width - len(raw))


def c_string(buf, offset, width):
    field = buf[offset:offset + width]
    end = field.find(b"\0")
    if end < 0:
        raise ValueError("text field at 0x%X holds no NUL" % offset)
    return bytes(field[:end])


def store_key(corrected, game_code):
    """The stored form of a corrected key string (system.dat keyString)."""
    key = bytearray(corrected)
    if not key:
        return bytes(key)
    g = len(game_code)
    key[0] = rotr8(key[0], 1 + g % 5)
    key[-1] = rotr8(key[-1], 1 + g % 7)
    return bytes(key)


def correct_key(stored, game_code):
    """What the player makes of a stored keyString right after reading system.dat."""
    key = bytearray(stored)
    if not key:
        return bytes(key)
    g = len(game_code)
    key[-1] = rotl8(key[-1], 1 + g % 7)
    key[0] = rotl8(key[0], 1 + g % 5)
    return bytes(key)


def key_code(game_code):
    b = [0, 0, 0, 0]
    for i, c in enumerate(game_code):
        b[i % 4] = (b[i % 4] + c) & 0xFF
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24


def read_system_dat(path):
    """(gameCode bytes, corrected key bytes) of a system.dat."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < SYSTEM_DAT_SIZE:
        raise ValueError("%s is shorter than %d bytes" % (path, SYSTEM_DAT_SIZE))
    code = c_string(data, 0x010E, 260)
    stored = c_string(data, 0x2090, 260)
    return code, correct_key(stored, code)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def self_check():
    # The worked examples of the format description.
    assert store_key(b"ABC", b"ZARNDEMO") == bytes([0x14, 0x42, 0xD0])
    assert correct_key(bytes([0x14, 0x42, 0xD0]), b"ZARNDEMO") == b"ABC"
    assert key_code(b"ABCDE") == 0x44434286


self_check()
