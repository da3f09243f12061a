// Writers of the image file formats.
#include "graphics/CgEncode.h"

#include <cstring>

#include "graphics/CGImage.h"
#include "common/KeyScheme.h"
#include "platform/ImageDecode.h"

namespace {

// Low byte first, so 0x8003 is stored as 03 80. Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>* o, uint32_t v) {
    o->push_back(uint8_t(v));
    o->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o->push_back(uint8_t(v >> (8 * i)));
}

// The encoders index the buffers without further checks, so the sizes must match exactly: bgr
// holds width * height * 3 bytes with no row padding, and alpha is either empty or one byte per
// pixel.
bool PictureValid(const EncodePicture& p) {
    return p.width > 0 && p.height > 0 && p.width <= 65535 && p.height <= 65535 &&
           p.bgr.size() == size_t(p.width) * p.height * 3 && (p.alpha.empty() || p.alpha.size() == size_t(p.width) * p.height);
}

// Values of the picture in bottom-up row order (the order of the formats' runs).
std::vector<uint8_t> FlipRows(const uint8_t* src, uint32_t rowBytes, uint32_t rows) {
    std::vector<uint8_t> out(size_t(rowBytes) * rows);
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(out.data() + size_t(r) * rowBytes, src + size_t(rows - 1 - r) * rowBytes, rowBytes);
    return out;
}

// Rows come back in the picture's own top-down order, so callers still have to flip them. A
// picture without alpha gets a fully opaque mask.
std::vector<uint8_t> MaskOf(const EncodePicture& p) {
    if (!p.alpha.empty()) return p.alpha;
    return std::vector<uint8_t>(size_t(p.width) * p.height, 255);
}

}  // namespace

// Each run is a 16-bit word followed by data. With bit 15 clear, the word is a repeat count for
// the one unit that follows; with it set, the low 15 bits count literal units. With unit 1, the
// values 5 5 5 7 8 become 03 00 05, then 02 80 07 08.
void AppendRuns(std::vector<uint8_t>* out, const uint8_t* v, uint32_t count, uint32_t unit) {
    auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(v + size_t(a) * unit, v + size_t(b) * unit, unit) == 0; };
    uint32_t i = 0;
    while (i < count) {
        // Both kinds of run stop at 0x7FFF units because bit 15 of the word is the literal flag. A
        // longer run simply continues in another one.
        uint32_t r = 1;
        while (i + r < count && r < 0x7FFF && same(i, i + r)) ++r;
        if (r >= 2) {
            Put16(out, r);
            out->insert(out->end(), v + size_t(i) * unit, v + size_t(i + 1) * unit);
            i += r;
            continue;
        }
        // The literal run ends just before the next pair of equal units, so that pair starts a
        // repeat run: 7 8 8 gives one literal 7, then 8 twice.
        uint32_t j = i;
        while (j < count && j - i < 0x7FFF && !(j + 1 < count && same(j, j + 1))) ++j;
        if (j == i) j = i + 1;  // cannot happen (r == 1), kept for safety
        Put16(out, 0x8000 | (j - i));
        out->insert(out->end(), v + size_t(i) * unit, v + size_t(j) * unit);
        i = j;
    }
}

bool EncodeCg00(const EncodePicture& p, bool withMask, std::vector<uint8_t>* out, uint16_t offsetX, uint16_t offsetY) {
    out->clear();
    if (!PictureValid(p)) return false;
    const uint32_t w = p.width, h = p.height, stride = CgStride(w);
    CGHeader hd{};
    std::memcpy(hd.magic, "ZARNCG00", 8);
    hd.offsetX = offsetX;
    hd.offsetY = offsetY;
    hd.width = uint16_t(w);
    hd.height = uint16_t(h);
    // This is the unpacked size, not the length of the runs: 40 bytes of bitmap header, 4 spare
    // and the padded rows. A 2 x 2 picture has stride 8, giving 44 + 16 = 60.
    hd.pixelBytes = 44 + stride * h;
    hd.maskBytes = withMask ? w * h : 0;
    BitmapInfoHeader bi{};
    bi.size = 40;
    bi.width = int32_t(w);
    bi.height = int32_t(h);
    bi.planes = 1;
    bi.bitCount = 24;
    bi.sizeImage = stride * h;
    out->resize(CG_PIXEL_OFFSET);
    std::memcpy(out->data(), &hd, sizeof hd);
    std::memcpy(out->data() + CG_HEADER_BYTES, &bi, sizeof bi);
    // The runs cover rows of width * 3 bytes without stride padding, so a run may continue from
    // one row into the next.
    const std::vector<uint8_t> px = FlipRows(p.bgr.data(), w * 3, h);
    AppendRuns(out, px.data(), w * h, 3);
    // Nothing marks where the mask runs begin. A reader finds them by counting width * height
    // colour units first.
    if (withMask) {
        const std::vector<uint8_t> m = MaskOf(p);
        const std::vector<uint8_t> mb = FlipRows(m.data(), w, h);
        AppendRuns(out, mb.data(), w * h, 1);
    }
    return true;
}

// File layout: 8-byte magic, image length, mask length, image stream, mask stream. A mask length
// of 0 means there is no mask.
bool AssembleCgStreamFile(int format, const std::vector<uint8_t>& imageStream, const std::vector<uint8_t>& maskStream,
                          bool plainHead, std::vector<uint8_t>* out) {
    out->clear();
    if ((format != 1 && format != 2) || imageStream.empty()) return false;
    // Summed in 64 bits so that a total too large for the 32-bit fields is caught instead of
    // wrapping.
    const uint64_t total = 16 + uint64_t(imageStream.size()) + maskStream.size();
    if (total > 0xFFFFFFFFu) return false;
    const bool whole = format == 2;
    out->reserve(size_t(total));
    const char* magic = format == 1 ? "ZARNCG01" : "ZARNCG02";
    out->insert(out->end(), magic, magic + 8);
    Put32(out, uint32_t(imageStream.size()));
    Put32(out, uint32_t(maskStream.size()));
    out->insert(out->end(), imageStream.begin(), imageStream.end());
    // Each stream is processed separately, with its own length and start 0, so the mask's bytes do
    // not depend on the image's.
    ApplyImageStreamKeystream(out->data() + 16, imageStream.size(), uint32_t(imageStream.size()), 0, whole);
    const size_t maskAt = out->size();
    out->insert(out->end(), maskStream.begin(), maskStream.end());
    if (!maskStream.empty())
        ApplyImageStreamKeystream(out->data() + maskAt, maskStream.size(), uint32_t(maskStream.size()), 0, whole);
    // The head is processed last, once the magic and both lengths are in place.
    if (!plainHead) ApplyImageHeadKeystream(out->data(), uint32_t(total));
    return true;
}

bool EncodeCgStreamFile(const EncodePicture& p, int format, bool withMask, bool plainHead, std::vector<uint8_t>* out) {
    out->clear();
    if (!PictureValid(p)) return false;
    const uint32_t w = p.width, h = p.height;
    // The stream's first row is the bottom row on screen: store the picture upside down.
    const std::vector<uint8_t> flipped = FlipRows(p.bgr.data(), w * 3, h);
    std::vector<uint8_t> image, mask;
    if (!EncodePngStream(w, h, flipped.data(), size_t(w) * 3, &image)) return false;
    if (withMask) {
        const std::vector<uint8_t> m = MaskOf(p);
        std::vector<uint8_t> grey(size_t(w) * h * 3);
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t x = 0; x < w; ++x) {
                // This index does the vertical flip, so the mask rows match the already flipped
                // colour rows.
                const uint8_t v = m[size_t(h - 1 - r) * w + x];
                uint8_t* g = grey.data() + (size_t(r) * w + x) * 3;
                // All three channels carry the value, so a reader that takes only the first byte
                // of a mask pixel gets it.
                g[0] = g[1] = g[2] = v;
            }
        if (!EncodePngStream(w, h, grey.data(), size_t(w) * 3, &mask)) return false;
    }
    return AssembleCgStreamFile(format, image, mask, plainHead, out);
}

bool EncodeMsk(uint32_t w, uint32_t h, const uint8_t* samples, std::vector<uint8_t>* out) {
    out->clear();
    if (w == 0 || h == 0 || w > 65535 || h > 65535 || samples == nullptr) return false;
    static const char kMagic[] = "ZARNMSK00";
    // Copies nine characters without the terminating zero; the spare byte is added separately, and
    // the two sizes complete the 14-byte head.
    out->insert(out->end(), kMagic, kMagic + 9);
    out->push_back(0);
    Put16(out, w);
    Put16(out, h);
    const std::vector<uint8_t> rows = FlipRows(samples, w, h);
    AppendRuns(out, rows.data(), w * h, 1);
    return true;
}

bool EncodeAniMove(const std::vector<AniMoveFrameSource>& frames, uint32_t loopFrame, std::vector<uint8_t>* out) {
    out->clear();
    // The frame limit keeps the table size, 12 bytes per frame, within 32 bits.
    if (frames.empty() || loopFrame >= frames.size() || frames.size() > 0x0FFFFFFF) return false;
    const uint32_t n = uint32_t(frames.size());
    Put32(out, 12 * n);
    Put32(out, n);
    Put32(out, loopFrame);
    // Offsets count from the end of the table, not from the file's start: files of 100 and 50
    // bytes get offsets 0 and 100.
    uint64_t at = 0;
    for (const auto& f : frames) {
        if (f.file.empty() || at + f.file.size() > 0xFFFFFFFFu) return false;
        Put32(out, uint32_t(at));
        Put32(out, uint32_t(f.file.size()));
        Put32(out, f.displayMs);
        at += f.file.size();
    }
    // The data must follow in the same order as the table entries, or the offsets would point at
    // the wrong frames.
    for (const auto& f : frames) out->insert(out->end(), f.file.begin(), f.file.end());
    return true;
}
