// The key scheme: every value and formula that ties data files to their game. Shared by the
// runtime (readers) and zarntool (writers); docs/formats.md states each formula in words.
//
//   - Seen text mask: label names and message texts of Seen files are XORed with it.
//   - Key string correction: the game definition's key string is corrected in place at
//     start-up (its last and first byte are rotated by amounts that depend on the length of
//     the game code); every key test compares against the corrected string.
//   - Seen key: a Seen file stores the corrected key in a form that depends on the Seen file's
//     size and the game code's length; TransformSeenKeyInPlace turns it back.
//   - gKeyCode: the game code's bytes summed cyclically into four bytes.
//   - Archive scramble value: XORed into the offset and size of every entry of a scrambled
//     archive index; formed from the entry's name and gKeyCode.
//   - Debug key: the debug ini's "DebugKey" text, two letters per key byte.
//   - Image keystreams: the 16-byte head and the streams of "ZARNCG01"/"ZARNCG02" images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Seen files
// ---------------------------------------------------------------------------

// Every byte of a Seen's label names (and of its message texts) is stored XOR this mask.
inline constexpr uint8_t gSeenTextMask = 0xA7;

// The small modulus of the key corrections: the Seen key's last byte is lowered by
// (length of gameCode) % KEY_CORRECTION_MODULUS.
inline constexpr uint32_t KEY_CORRECTION_MODULUS = 7;

// Length of a NUL-terminated text within a field of fieldSize bytes.
size_t BoundedLength(const char* text, size_t fieldSize);

// Start-up correction of the game definition's key string, in place (field of 260 bytes):
// with L = its length and G = the length of gameCode (both within their 260-byte fields),
// and L > 0: byte L-1 is rotated left by 1 + G % 7 bits, then byte 0 is rotated left by
// 1 + G % 5 bits. Rotation never makes a byte 0, so the length stays L.
void CorrectKeyString(char* keyString, const char* gameCode);
// The inverse: turns a corrected key string back into the form stored in system.dat.
void UncorrectKeyString(char* keyString, const char* gameCode);

// The stored Seen key for a corrected key string: N = strlen(correctedKey) bytes followed by
// one NUL byte (N + 1 bytes in all). fileSize is the FINAL size of the Seen file: the writer
// lays the whole file out first, then fills these bytes in at the key-string offset.
//   stored[i] = key[i] + (fileSize & 0xFF)                      for 0 <= i < N
//   stored[N-1] += gameCodeLength % KEY_CORRECTION_MODULUS
//   stored[0]   += gameCodeLength                                (all mod 256)
std::vector<uint8_t> EncodeSeenKey(std::string_view correctedKey, size_t gameCodeLength, uint64_t fileSize);
// The loader's transformation, in place, of keyLength bytes at key (the caller makes sure
// they lie inside the image): subtract fileSize & 0xFF from each byte, then lower byte
// keyLength-1 by gameCodeLength % KEY_CORRECTION_MODULUS and byte 0 by gameCodeLength.
void TransformSeenKeyInPlace(uint8_t* key, size_t keyLength, size_t gameCodeLength, uint64_t fileSize);
// The whole key test on a Seen image: transforms the stored key in place (so the image keeps
// the transformed form) and compares it with the corrected key string; also requires the NUL
// after it. False, without touching the image, when keyOffset + N + 1 lies outside the image.
bool CheckSeenKey(uint8_t* image, size_t imageSize, uint32_t keyOffset, std::string_view correctedKey,
                  size_t gameCodeLength);

// ---------------------------------------------------------------------------
// Archives
// ---------------------------------------------------------------------------

// The game's 4-byte key code, formed at start-up from the game definition's gameCode
// (defined in src/shell/SystemDat.cpp).
extern uint32_t gKeyCode;

// Byte i of gameCode (up to its NUL, at most 260 bytes) is added to byte i % 4 of the code
// (each byte mod 256); byte 0 is the low byte of the result.
uint32_t FormKeyCode(const char* gameCode);
// XORed into both the offset and the size of an entry of a scrambled archive index.
//   h = keyCode ^ 0x811C9DC5; for each byte c of name (up to its NUL, at most 260 bytes):
//   h = (h ^ c) * 0x01000193 (mod 2^32); result = h ^ (h >> 13).
uint32_t ArchiveScrambleValue(const char* name, uint32_t keyCode);

// ---------------------------------------------------------------------------
// Debug ini
// ---------------------------------------------------------------------------

// "DebugKey" of the debug ini -> the key text it stands for. Every byte of the ini text goes
// through the nibble transformation: a letter 'A'..'P' stands for the nibble 0..15; two
// letters make one key byte, the first its low nibble, the second its high nibble, and the
// byte is XORed with 0x5A. A text of odd length or with any other character stands for no key:
// the result then holds a NUL byte, so it never equals a key string.
std::string TransformDebugKey(std::string_view debugKeyText);
// The inverse, for the writer of the debug ini: the "DebugKey" text for a corrected key
// string (2 letters per byte).
std::string EncodeDebugKey(std::string_view correctedKey);
// Longest key string the debug ini can carry (its values hold at most 259 characters).
inline constexpr size_t DEBUG_KEY_MAX_KEY_LENGTH = 129;

// ---------------------------------------------------------------------------
// "ZARNCG01" / "ZARNCG02" images
// ---------------------------------------------------------------------------

// Bytes of each stream of a "ZARNCG01" file that are scrambled (fewer when the stream is
// shorter); "ZARNCG02" streams are scrambled over their whole length.
inline constexpr uint32_t CG01_SCRAMBLED_PREFIX = 256;
inline constexpr size_t IMAGE_HEAD_SIZE = 16;

// Key byte i of a stream of the given length:
//   x = length * 0x9E3779B1 + index * 0x85EBCA77 (mod 2^32)
//   x ^= x >> 15; x *= 0x2C1B3C6D; x ^= x >> 12; x *= 0x297A2D39; x ^= x >> 15
//   key = x & 0xFF
uint8_t ImageKeyByte(uint32_t length, uint32_t index);
// Key byte i (0..15) of the 16-byte head of a file (or archive entry, or AniMove frame) of
// keyingSize bytes: ImageKeyByte(keyingSize ^ 0x5A4E4843, i) | 1. Always odd, so a scrambled
// head never starts with the plain "ZARN" "CG".
uint8_t ImageHeadKeyByte(uint32_t keyingSize, uint32_t index);

// True when the head reads plain: bytes 0-3 "ZARN" and 4-5 "CG".
bool IsImageHeadPlain(const uint8_t* head16);
// XORs the 16 head bytes with the head keystream (scrambles a plain head, unscrambles a
// scrambled one).
void ApplyImageHeadKeystream(uint8_t* head16, uint32_t keyingSize);
// XORs bytes [firstIndex, firstIndex + n) of one stream of streamLength bytes, held at data,
// with the stream keystream: every byte for "ZARNCG02" (wholeStream true), only the indexes
// below CG01_SCRAMBLED_PREFIX for "ZARNCG01". Lets a reader unscramble in chunks; the common
// case is ApplyImageStreamKeystream(data, len, len, 0, whole).
void ApplyImageStreamKeystream(uint8_t* data, size_t n, uint32_t streamLength, uint32_t firstIndex, bool wholeStream);
