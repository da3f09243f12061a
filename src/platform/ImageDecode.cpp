// Image stream decoding: PNG over libpng's simplified interface (quiet: warnings are not
// printed), JPEG, BMP and GIF over SDL2_image. Only these four are accepted; their declared
// picture sizes (for GIF every image's) are checked before the decoder allocates anything.
#include "platform/ImageDecode.h"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex gDecodeMutex;

enum class StreamKind { Unknown, Png, Jpeg, Bmp, Gif };

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
int32_t Le32s(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

bool SizeFits(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= DECODE_MAX_SIDE && h <= DECODE_MAX_SIDE && w * h <= DECODE_MAX_PIXELS;
}

// The stream's format and the picture size its header declares (for GIF the logical screen;
// its images are walked by GifImagesFit). NeedMore: the declaring header lies beyond n bytes.
enum class Declared { Unknown, NeedMore, Known };
struct StreamHead {
    StreamKind kind = StreamKind::Unknown;
    uint64_t width = 0, height = 0;
};

Declared ReadStreamHead(const uint8_t* d, size_t n, StreamHead* out) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    *out = StreamHead{};
    if (n >= 8 && std::memcmp(d, kPng, 8) == 0) {
        if (n < 24) return Declared::NeedMore;
        if (std::memcmp(d + 12, "IHDR", 4) != 0) return Declared::Unknown;
        *out = {StreamKind::Png, Be32(d + 16), Be32(d + 20)};
        return Declared::Known;
    }
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
        if (n < 10) return Declared::NeedMore;
        *out = {StreamKind::Gif, Le16(d + 6), Le16(d + 8)};
        return Declared::Known;
    }
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        if (n < 26) return Declared::NeedMore;
        const int32_t hdr = Le32s(d + 14);
        int64_t w, h;
        if (hdr == 12) {
            w = Le16(d + 18);
            h = Le16(d + 20);
        } else {
            w = Le32s(d + 18);
            h = Le32s(d + 22);
        }
        if (h < 0) h = -h;
        if (w < 0) return Declared::Unknown;
        *out = {StreamKind::Bmp, uint64_t(w), uint64_t(h)};
        return Declared::Known;
    }
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
        // Walk the marker segments up to the first frame header.
        size_t p = 2;
        for (;;) {
            if (p + 4 > n) return Declared::NeedMore;
            if (d[p] != 0xFF) return Declared::Unknown;
            const uint8_t m = d[p + 1];
            if (m == 0xFF) {
                ++p;
                continue;
            }
            if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
                p += 2;
                continue;
            }
            const uint32_t len = Be16(d + p + 2);
            if (len < 2) return Declared::Unknown;
            const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (sof) {
                if (p + 9 > n) return Declared::NeedMore;
                *out = {StreamKind::Jpeg, Be16(d + p + 7), Be16(d + p + 5)};
                return Declared::Known;
            }
            if (m == 0xD9 || m == 0xDA) return Declared::Unknown;  // no frame header first
            p += 2 + len;
        }
    }
    return n < 8 ? Declared::NeedMore : Declared::Unknown;
}

// Skips the data sub-blocks at p (size byte, bytes; a size of 0 ends them). False when the
// stream ends first.
bool SkipGifSubBlocks(const uint8_t* d, size_t n, size_t* p) {
    for (;;) {
        if (*p >= n) return false;
        const uint8_t len = d[(*p)++];
        if (len == 0) return true;
        if (n - *p < len) return false;
        *p += len;
    }
}

// Walks the blocks of a GIF stream as the decoder does (bytes that start no block are skipped
// one at a time) and checks the size of every image descriptor: the decoder allocates each
// image at its own size, which nothing ties to the logical screen.
bool GifImagesFit(const uint8_t* d, size_t n) {
    if (n < 13) return false;
    size_t p = 13;
    const uint8_t screenFlags = d[10];
    if (screenFlags & 0x80) p += 3u * (2u << (screenFlags & 7));
    while (p < n) {
        const uint8_t b = d[p++];
        if (b == 0x3B) return true;  // trailer
        if (b == 0x21) {             // extension: label, then sub-blocks
            if (p >= n) return true;
            ++p;
            if (!SkipGifSubBlocks(d, n, &p)) return true;
            continue;
        }
        if (b != 0x2C) continue;     // not a block start: the decoder skips it too
        if (n - p < 9) return true;  // a cut-off descriptor: the decoder fails on it
        const uint64_t w = Le16(d + p + 4), h = Le16(d + p + 6);
        const uint8_t flags = d[p + 8];
        if (w * h > DECODE_MAX_PIXELS) return false;
        p += 9;
        if (flags & 0x80) p += 3u * (2u << (flags & 7));
        if (p >= n) return true;
        ++p;  // LZW minimum code size
        if (!SkipGifSubBlocks(d, n, &p)) return true;
    }
    return true;
}

// Recognises the stream and checks every picture size it declares.
StreamKind ProbeStream(const uint8_t* d, size_t n) {
    StreamHead head;
    if (ReadStreamHead(d, n, &head) != Declared::Known || !SizeFits(head.width, head.height)) return StreamKind::Unknown;
    if (head.kind == StreamKind::Gif && !GifImagesFit(d, n)) return StreamKind::Unknown;
    return head.kind;
}

// PNG: 8-bit BGRA rows (file gamma left as the file has it when it is close to sRGB).
bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (!SizeFits(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    const uint32_t w = image.width, h = image.height;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    if (!png_image_finish_read(&image, nullptr, bgra.data(), png_int_32(w * 4), nullptr)) {
        png_image_free(&image);
        return false;
    }
    const uint32_t stride = 3 * w + (w & 3);
    out->width = w;
    out->height = h;
    out->bgr.assign(size_t(stride) * h, 0);
    if (hasAlpha) out->alpha.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = bgra.data() + size_t(y) * w * 4;
        uint8_t* d = out->bgr.data() + size_t(y) * stride;
        for (uint32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
        if (hasAlpha)
            for (uint32_t x = 0; x < w; ++x) out->alpha[size_t(y) * w + x] = s[4 * x + 3];
    }
    return true;
}

}  // namespace

bool DecodeImageStream(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage{};
    if (data == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
    const StreamKind kind = ProbeStream(data, size);
    if (kind == StreamKind::Unknown) return false;

    if (kind == StreamKind::Png) {
        if (DecodePng(data, size, out)) return true;
        *out = DecodedImage{};
        return false;
    }
    std::lock_guard<std::mutex> hold(gDecodeMutex);
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    if (rw == nullptr) return false;
    SDL_Surface* surface = nullptr;
    switch (kind) {
        case StreamKind::Jpeg: surface = IMG_LoadJPG_RW(rw); break;
        case StreamKind::Bmp: surface = IMG_LoadBMP_RW(rw); break;
        case StreamKind::Gif: surface = IMG_LoadGIF_RW(rw); break;
        default: break;
    }
    SDL_RWclose(rw);
    if (surface == nullptr) return false;
    if (!SizeFits(uint64_t(surface->w), uint64_t(surface->h))) {
        SDL_FreeSurface(surface);
        return false;
    }
    const bool hasAlpha = surface->format->Amask != 0 || SDL_HasColorKey(surface);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (rgba == nullptr) return false;
    if (SDL_MUSTLOCK(rgba)) SDL_LockSurface(rgba);

    const uint32_t w = uint32_t(rgba->w), h = uint32_t(rgba->h);
    const uint32_t stride = 3 * w + (w & 3);
    out->width = w;
    out->height = h;
    out->bgr.assign(size_t(stride) * h, 0);
    if (hasAlpha) out->alpha.assign(size_t(w) * h, 0);
    const uint8_t* src = static_cast<const uint8_t*>(rgba->pixels);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + size_t(y) * uint32_t(rgba->pitch);
        uint8_t* d = out->bgr.data() + size_t(y) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            d[3 * x + 0] = s[4 * x + 2];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x + 0];
        }
        if (hasAlpha) {
            uint8_t* a = out->alpha.data() + size_t(y) * w;
            for (uint32_t x = 0; x < w; ++x) a[x] = s[4 * x + 3];
        }
    }
    if (SDL_MUSTLOCK(rgba)) SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

uint64_t GetImageStreamByteBound(uint64_t width, uint64_t height) {
    return 16 * width * height + 64 * height + (uint64_t(1) << 20);
}

StreamProbe ProbeImageStreamBound(const uint8_t* data, size_t size, bool complete, uint64_t* maxBytes) {
    *maxBytes = 0;
    if (data == nullptr) return StreamProbe::Refused;
    StreamHead head;
    switch (ReadStreamHead(data, size, &head)) {
        case Declared::NeedMore: return complete ? StreamProbe::Refused : StreamProbe::NeedMore;
        case Declared::Unknown: return StreamProbe::Refused;
        case Declared::Known: break;
    }
    if (!SizeFits(head.width, head.height)) return StreamProbe::Refused;
    *maxBytes = GetImageStreamByteBound(head.width, head.height);
    return StreamProbe::Bounded;
}

bool EncodePngStream(uint32_t width, uint32_t height, const uint8_t* bgr, size_t stride, std::vector<uint8_t>* out) {
    out->clear();
    if (bgr == nullptr || !SizeFits(width, height) || stride < size_t(width) * 3 || stride > 0x7FFFFFFF) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGR;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, bgr, png_int_32(stride), nullptr)) return false;
    out->resize(bytes);
    if (!png_image_write_to_memory(&image, out->data(), &bytes, 0, bgr, png_int_32(stride), nullptr)) {
        out->clear();
        return false;
    }
    out->resize(bytes);
    return true;
}
