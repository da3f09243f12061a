// Cursor files and the window's cursor (see Cursor.h).
#include "platform/Cursor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/BackEnds.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

namespace {

// Turns the bytes of a cursor file into 32-bit pixels and hands them to the chosen window back
// end. SetWindowCursorFromFile reads the file, DecodeCursorFile picks one directory entry and
// sends its bytes to the PNG or the bitmap decoder, and SetWindowCursorImage records the size and
// passes the image on. The size sits in atomics and the file name under a mutex, so the getters
// need no main thread.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Always returns false, so a decoder can report its reason and leave in one statement; problem may
// be null.
bool Fail(std::string* problem, const char* why) {
    if (problem) *problem = why;
    return false;
}

// One bitmap image: BITMAPINFOHEADER, palette, colour rows, AND mask rows (both bottom-up).
bool DecodeDib(const uint8_t* p, size_t n, int w, int h, CursorImage* out, std::string* problem) {
    // The length test comes first: the fixed fields read below end at byte 36, inside these 40.
    if (n < 40 || U32(p) < 40) return Fail(problem, "the cursor bitmap's header is cut short");
    const uint32_t headerSize = U32(p);
    const int32_t bw = static_cast<int32_t>(U32(p + 4)), bh = static_cast<int32_t>(U32(p + 8));
    const uint16_t bpp = U16(p + 14);
    const uint32_t compression = U32(p + 16), used = U32(p + 32);
    // The header's height may count colour and mask rows together: a 32 x 32 entry passes with 64
    // or 32. A negative height is refused.
    if (bw != w || (bh != 2 * h && bh != h)) return Fail(problem, "the cursor bitmap's size disagrees with its entry");
    if (compression != 0) return Fail(problem, "compressed cursor bitmaps are not read");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Fail(problem, "unknown bit depth of a cursor bitmap");
    // A used count of 0, or one above the depth's limit, means the full palette: at 4 bits, 10
    // gives 10 colours, while 0 or 20 gives 16.
    const size_t colours = bpp <= 8 ? (used != 0 && used <= (1u << bpp) ? used : (1u << bpp)) : 0;
    if (headerSize > n || colours * 4 > n - headerSize) return Fail(problem, "the cursor bitmap's palette is cut short");
    const uint8_t* palette = p + headerSize;
    // Rows are padded to 32 bits: 33 pixels at 1 bit take 8 bytes, 10 pixels at 24 bits take 32.
    const size_t xorStride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4, andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t xorAt = headerSize + colours * 4;
    const size_t xorBytes = xorStride * static_cast<size_t>(h), andBytes = andStride * static_cast<size_t>(h);
    if (xorAt > n || xorBytes > n - xorAt) return Fail(problem, "the cursor bitmap's pixels are cut short");
    // The mask may be absent; without it, an image that has no alpha comes out fully opaque. The
    // check above keeps this subtraction from wrapping.
    const bool hasMask = n - xorAt - xorBytes >= andBytes;
    const uint8_t* xorRows = p + xorAt;
    const uint8_t* andRows = hasMask ? xorRows + xorBytes : nullptr;
    out->argb.assign(static_cast<size_t>(w) * h, 0);
    // Only 32-bit pixels can set this, so for lower depths the mask decides transparency.
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Stored rows run bottom-up, so the output's top row is read from the last one.
        const uint8_t* row = xorRows + static_cast<size_t>(h - 1 - y) * xorStride;
        for (int x = 0; x < w; ++x) {
            uint32_t px = 0;
            if (bpp == 32) {
                px = U32(row + 4 * static_cast<size_t>(x));
                anyAlpha = anyAlpha || (px >> 24) != 0;
            } else if (bpp == 24) {
                const uint8_t* c = row + 3 * static_cast<size_t>(x);
                px = 0xFF000000u | (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[0];
            } else {
                const size_t bit = static_cast<size_t>(x) * bpp;
                // The leftmost pixel sits in the high bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, which is the low half.
                const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index >= colours) return Fail(problem, "a cursor pixel names a colour outside the palette");
                const uint8_t* c = palette + 4 * index;
                px = 0xFF000000u | (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[0];
            }
            out->argb[static_cast<size_t>(y) * w + x] = px;
        }
    }
    // Without an alpha channel the AND mask says what is transparent (a set bit).
    if (!anyAlpha) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = andRows ? andRows + static_cast<size_t>(h - 1 - y) * andStride : nullptr;
            for (int x = 0; x < w; ++x) {
                uint32_t& px = out->argb[static_cast<size_t>(y) * w + x];
                const bool clear = row && ((row[x / 8] >> (7 - x % 8)) & 1);
                // Forcing alpha matters for 32-bit images whose alpha bytes are all zero; they
                // would otherwise be invisible.
                px = clear ? 0 : (px | 0xFF000000u);
            }
        }
    }
    out->width = w;
    out->height = h;
    return true;
}

bool DecodePngEntry(const uint8_t* p, size_t n, CursorImage* out, std::string* problem) {
    DecodedImage img;
    if (!DecodeImageStream(p, n, &img)) return Fail(problem, "the cursor's PNG image cannot be decoded");
    if (img.width == 0 || img.height == 0 || img.width > CURSOR_MAX_SIDE || img.height > CURSOR_MAX_SIDE)
        return Fail(problem, "the cursor's PNG image is larger than 256 x 256");
    // Pads each 3-byte-per-pixel row to a multiple of four: width 5 gives 15 + 1 = 16, width 6
    // gives 18 + 2 = 20.
    const size_t stride = 3 * img.width + (img.width & 3);
    out->width = static_cast<int>(img.width);
    out->height = static_cast<int>(img.height);
    out->argb.assign(static_cast<size_t>(img.width) * img.height, 0);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* c = img.bgr.data() + y * stride + 3 * x;
            // An image without an alpha plane is treated as opaque.
            const uint32_t a = img.alpha.empty() ? 255u : img.alpha[static_cast<size_t>(y) * img.width + x];
            out->argb[static_cast<size_t>(y) * img.width + x] =
                (a << 24) | (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[0];
        }
    return true;
}

std::atomic<int> gCursorWidth{0}, gCursorHeight{0};
std::mutex gCursorFileLock;
std::string gCursorFile;

}  // namespace

bool DecodeCursorFile(const uint8_t* data, size_t size, CursorImage* out, std::string* problem) {
    if (data == nullptr || size < 6 || U16(data) != 0 || U16(data + 2) != 2) return Fail(problem, "not a cursor file");
    const size_t count = U16(data + 4);
    if (count == 0) return Fail(problem, "the cursor file holds no image");
    // Dividing the space after the 6-byte header avoids reading past the end: 38 bytes have room
    // for two 16-byte entries.
    if (count > (size - 6) / 16) return Fail(problem, "the cursor file's directory is cut short");
    // The largest entry.
    size_t best = 0;
    int bestSide = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + 16 * i;
        const int side = std::max(e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1]);
        // Strictly greater, so among entries with equal longer sides the first wins.
        if (side > bestSide) {
            bestSide = side;
            best = i;
        }
    }
    const uint8_t* e = data + 6 + 16 * best;
    const int w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    const int hotX = U16(e + 4), hotY = U16(e + 6);
    const uint32_t bytes = U32(e + 8), offset = U32(e + 12);
    // Subtracting from size avoids overflow in offset + bytes, and the minimum of 8 lets the
    // signature be compared.
    if (offset > size || bytes > size - offset || bytes < 8) return Fail(problem, "a cursor image lies outside the file");
    const uint8_t* img = data + offset;
    // Decoding goes into a local, so out stays untouched on failure.
    CursorImage result;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool ok = std::memcmp(img, kPng, 8) == 0 ? DecodePngEntry(img, bytes, &result, problem)
                                                    : DecodeDib(img, bytes, w, h, &result, problem);
    if (!ok) return false;
    // Clamped against the decoded size, since a PNG's may differ from its entry: a hot spot of 40
    // in a 32-wide image becomes 31.
    result.hotX = std::min(hotX, result.width - 1);
    result.hotY = std::min(hotY, result.height - 1);
    *out = std::move(result);
    return true;
}

void SetWindowCursorImage(const CursorImage* image) {
    CursorImage copy;
    // An image with an empty side or a pixel count that does not match its size is treated like
    // nullptr and gives the arrow.
    const bool some = image != nullptr && image->width > 0 && image->height > 0 &&
                      image->argb.size() == static_cast<size_t>(image->width) * image->height;
    if (some) copy = *image;
    gCursorWidth.store(some ? copy.width : 0);
    gCursorHeight.store(some ? copy.height : 0);
    // The lambda refers to locals of this call, so it has to finish before this function returns.
    if (GetWindowBackEnd().AnyThreadMayWork() || IsMainThread())
        GetWindowBackEnd().SetCursorImage(some ? &copy : nullptr);
    else
        RunOnMainThread([&] { GetWindowBackEnd().SetCursorImage(some ? &copy : nullptr); });
}

void GetWindowCursorSize(int* width, int* height) {
    if (width) *width = gCursorWidth.load();
    if (height) *height = gCursorHeight.load();
}

bool SetWindowCursorFromFile(const std::string& hostFolder, const std::string& cp932Name) {
    {
        // The lock covers only the name, not the file reading below. The name is stored first and
        // stays even if loading fails.
        std::lock_guard<std::mutex> lock(gCursorFileLock);
        gCursorFile = cp932Name;
    }
    if (cp932Name.empty()) {
        SetWindowCursorImage(nullptr);
        return false;
    }
    const std::string path = ResolveHostPath(hostFolder, cp932Name);
    std::vector<uint8_t> bytes;
    CursorImage image;
    // This text stands when reading fails; a decoding failure replaces it with its own reason.
    std::string problem = "it cannot be read";
    if (!ReadHostFile(path, &bytes) || !DecodeCursorFile(bytes.data(), bytes.size(), &image, &problem)) {
        WritePlatformLogLine("zarn: cursor file " + path + ": " + problem + "; the standard arrow is kept");
        SetWindowCursorImage(nullptr);
        return false;
    }
    SetWindowCursorImage(&image);
    return true;
}

// Returns a copy made under the lock, so a later change of the name cannot affect the caller's
// string.
std::string GetWindowCursorFile() {
    std::lock_guard<std::mutex> lock(gCursorFileLock);
    return gCursorFile;
}
