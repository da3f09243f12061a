/*
 * Derives and tests the keys that tie data files to a game: rotations and byte sums for key
 * strings, a hash for archive indexes, letter pairs for the debug ini and XOR keystreams for
 * images. The functions share no state. CorrectKeyString comes first, because CheckSeenKey
 * compares against its result. The image keystreams undo themselves when applied twice, while the
 * other encodings have separate inverses.
 */
#include "common/KeyScheme.h"

#include <cstring>

namespace {

uint8_t RotateLeft8(uint8_t v, unsigned r) {
    r &= 7;
    if (r == 0) return v;
    // The shifts work on int, so the cast drops what moved past bit 7: 0x81 by 1 gives 0x102 |
    // 0x01 = 0x103, stored as 0x03.
    return static_cast<uint8_t>((v << r) | (v >> (8 - r)));
}
uint8_t RotateRight8(uint8_t v, unsigned r) { return RotateLeft8(v, 8 - (r & 7)); }

constexpr size_t KEY_FIELD = 260;
constexpr uint8_t DEBUG_KEY_XOR = 0x5A;

}  // namespace

size_t BoundedLength(const char* text, size_t fieldSize) {
    if (!text) return 0;
    const void* nul = std::memchr(text, 0, fieldSize);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : fieldSize;
}

void CorrectKeyString(char* keyString, const char* gameCode) {
    size_t len = BoundedLength(keyString, KEY_FIELD - 1);
    if (len == 0) return;
    size_t g = BoundedLength(gameCode, KEY_FIELD);
    auto* k = reinterpret_cast<uint8_t*>(keyString);
    // In a one-byte key both rotations hit the same byte and add up: a code length of 8 gives 2 +
    // 4 = 6 bits.
    k[len - 1] = RotateLeft8(k[len - 1], 1 + static_cast<unsigned>(g % KEY_CORRECTION_MODULUS));
    k[0] = RotateLeft8(k[0], 1 + static_cast<unsigned>(g % 5));
}

void UncorrectKeyString(char* keyString, const char* gameCode) {
    size_t len = BoundedLength(keyString, KEY_FIELD - 1);
    if (len == 0) return;
    size_t g = BoundedLength(gameCode, KEY_FIELD);
    auto* k = reinterpret_cast<uint8_t*>(keyString);
    k[0] = RotateRight8(k[0], 1 + static_cast<unsigned>(g % 5));
    k[len - 1] = RotateRight8(k[len - 1], 1 + static_cast<unsigned>(g % KEY_CORRECTION_MODULUS));
}

std::vector<uint8_t> EncodeSeenKey(std::string_view correctedKey, size_t gameCodeLength, uint64_t fileSize) {
    const size_t n = correctedKey.size();
    // The extra zero byte is the NUL that CheckSeenKey demands; it is not shifted by s.
    std::vector<uint8_t> out(n + 1, 0);
    const uint8_t s = static_cast<uint8_t>(fileSize & 0xFF);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(static_cast<uint8_t>(correctedKey[i]) + s);
    if (n > 0) {
        // For key 0x41 0x42, code length 8 and s = 0x34, the sums 0x75 0x76 become 0x7D 0x77.
        out[n - 1] = static_cast<uint8_t>(out[n - 1] + gameCodeLength % KEY_CORRECTION_MODULUS);
        out[0] = static_cast<uint8_t>(out[0] + gameCodeLength);
    }
    return out;
}

void TransformSeenKeyInPlace(uint8_t* key, size_t keyLength, size_t gameCodeLength, uint64_t fileSize) {
    if (!key || keyLength == 0) return;
    const uint8_t s = static_cast<uint8_t>(fileSize & 0xFF);
    for (size_t i = 0; i < keyLength; ++i) key[i] = static_cast<uint8_t>(key[i] - s);
    key[keyLength - 1] = static_cast<uint8_t>(key[keyLength - 1] - gameCodeLength % KEY_CORRECTION_MODULUS);
    key[0] = static_cast<uint8_t>(key[0] - gameCodeLength);
}

bool CheckSeenKey(uint8_t* image, size_t imageSize, uint32_t keyOffset, std::string_view correctedKey,
                  size_t gameCodeLength) {
    const size_t n = correctedKey.size();
    // Testing keyOffset first keeps the subtraction from wrapping; n + 1 includes the NUL.
    if (!image || keyOffset > imageSize || imageSize - keyOffset < n + 1) return false;
    uint8_t* key = image + keyOffset;
    // imageSize stands in for the file size used in encoding, so the image must be exactly the
    // whole file. A second call on the same image would subtract again.
    TransformSeenKeyInPlace(key, n, gameCodeLength, imageSize);
    return (n == 0 || std::memcmp(key, correctedKey.data(), n) == 0) && key[n] == 0;
}


uint32_t FormKeyCode(const char* gameCode) {
    uint8_t b[4] = {0, 0, 0, 0};
    size_t len = BoundedLength(gameCode, KEY_FIELD);
    // "ABCDE" wraps its fifth byte onto the first: 0x41 + 0x45 = 0x86, giving the code 0x44434286.
    for (size_t i = 0; i < len; ++i) b[i % 4] = static_cast<uint8_t>(b[i % 4] + static_cast<uint8_t>(gameCode[i]));
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t ArchiveScrambleValue(const char* name, uint32_t keyCode) {
    // These are 32-bit FNV-1a steps with keyCode mixed into the start value, so the same name
    // scrambles differently under another code.
    uint32_t h = keyCode ^ 0x811C9DC5u;
    size_t len = BoundedLength(name, KEY_FIELD);
    for (size_t i = 0; i < len; ++i) {
        h ^= static_cast<uint8_t>(name[i]);
        h *= 0x01000193u;
    }
    return h ^ (h >> 13);
}

std::string TransformDebugKey(std::string_view text) {
    if (text.size() % 2 != 0) return std::string(1, '\0');
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        char lo = text[i], hi = text[i + 1];
        if (lo < 'A' || lo > 'P' || hi < 'A' || hi > 'P') return std::string(1, '\0');
        // "LB" gives 11 | 1 << 4 = 0x1B, and XOR 0x5A makes it 0x41, 'A'. Empty text never gets
        // here and yields an empty string.
        uint8_t v = static_cast<uint8_t>((lo - 'A') | ((hi - 'A') << 4));
        out.push_back(static_cast<char>(v ^ DEBUG_KEY_XOR));
    }
    return out;
}

std::string EncodeDebugKey(std::string_view key) {
    std::string out;
    out.reserve(key.size() * 2);
    for (char c : key) {
        uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ DEBUG_KEY_XOR);
        out.push_back(static_cast<char>('A' + (v & 0x0F)));
        out.push_back(static_cast<char>('A' + (v >> 4)));
    }
    return out;
}

uint8_t ImageKeyByte(uint32_t length, uint32_t index) {
    // The byte depends only on length and index, so any position can be computed without the ones
    // before it.
    uint32_t x = length * 0x9E3779B1u + index * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return static_cast<uint8_t>(x & 0xFF);
}

uint8_t ImageHeadKeyByte(uint32_t keyingSize, uint32_t index) {
    return static_cast<uint8_t>(ImageKeyByte(keyingSize ^ 0x5A4E4843u, index) | 1u);
}

bool IsImageHeadPlain(const uint8_t* h) {
    // Bytes 6 and 7 are not tested, so both image versions pass.
    return h && h[0] == 'Z' && h[1] == 'A' && h[2] == 'R' && h[3] == 'N' && h[4] == 'C' && h[5] == 'G';
}

void ApplyImageHeadKeystream(uint8_t* head16, uint32_t keyingSize) {
    if (!head16) return;
    for (uint32_t i = 0; i < IMAGE_HEAD_SIZE; ++i) head16[i] ^= ImageHeadKeyByte(keyingSize, i);
}

void ApplyImageStreamKeystream(uint8_t* data, size_t n, uint32_t streamLength, uint32_t firstIndex, bool wholeStream) {
    if (!data) return;
    for (size_t k = 0; k < n; ++k) {
        // The 64-bit sum cannot wrap back below the prefix limit.
        uint64_t idx = static_cast<uint64_t>(firstIndex) + k;
        // Indexes only rise, so the rest can be skipped: firstIndex 200 with n = 100 changes the
        // first 56 bytes.
        if (!wholeStream && idx >= CG01_SCRAMBLED_PREFIX) break;
        data[k] ^= ImageKeyByte(streamLength, static_cast<uint32_t>(idx));
    }
}
