// Loaders of "ZARNCG00", "ZARNCG01"/"ZARNCG02", "ZARNMSK00" and AniMove files.
#include "graphics/CgLoad.h"

#include <algorithm>
#include <cstring>

#include "common/KeyScheme.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

static_assert(CG_LOAD_MAX_PIXELS == DECODE_MAX_PIXELS, "the stream decoder and the loaders share one limit");

namespace {

uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string BaseName(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// ---- run-length decoding ----------------------------------------------------------------------

struct RunReader {
    const uint8_t* p;
    const uint8_t* end;
    bool Take(size_t n, const uint8_t** out) {
        if (size_t(end - p) < n) return false;
        *out = p;
        p += n;
        return true;
    }
};

// Whether `count` values can come out of `bytes` bytes of runs at all (a run of up to 32767
// values takes at least 2 + unit bytes), so that a tiny file claiming a huge picture fails
// before anything is allocated; and whether the area is within the loaders' limit.
bool RunsCanFill(uint64_t count, size_t bytes, uint32_t unit) {
    return count <= CG_LOAD_MAX_PIXELS && count <= (uint64_t(bytes) / (2 + unit) + 1) * 0x7FFF;
}

// Pixel runs filling w * h pixels of bottom-up rows with stride padding skipped.
bool DecodePixelRuns(RunReader* in, uint8_t* dst, uint32_t w, uint32_t h) {
    const uint64_t total = uint64_t(w) * h;
    const uint32_t pad = w & 3;
    uint64_t done = 0;
    uint32_t col = 0;
    auto put = [&](const uint8_t* px) {
        dst[0] = px[0];
        dst[1] = px[1];
        dst[2] = px[2];
        dst += 3;
        if (++col == w) {
            col = 0;
            dst += pad;
        }
    };
    while (done < total) {
        const uint8_t* c;
        if (!in->Take(2, &c)) return false;
        const uint16_t code = Rd16(c);
        const uint32_t n = code & 0x7FFF;
        if (code & 0x8000) {
            const uint8_t* px;
            if (!in->Take(size_t(n) * 3, &px) || done + n > total) return false;
            for (uint32_t i = 0; i < n; ++i) put(px + 3 * i);
        } else {
            const uint8_t* px;
            if (!in->Take(3, &px) || done + n > total) return false;
            for (uint32_t i = 0; i < n; ++i) put(px);
        }
        done += n;
    }
    return true;
}

// Byte runs filling exactly count bytes.
bool DecodeByteRuns(RunReader* in, uint8_t* dst, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        const uint8_t* c;
        if (!in->Take(2, &c)) return false;
        const uint16_t code = Rd16(c);
        const uint32_t n = code & 0x7FFF;
        const uint8_t* v;
        if (code & 0x8000) {
            if (!in->Take(n, &v) || done + n > count) return false;
            std::memcpy(dst + done, v, n);
        } else {
            if (!in->Take(1, &v) || done + n > count) return false;
            std::memset(dst + done, *v, n);
        }
        done += n;
    }
    return true;
}

// The 16-byte head of a stream file in readable form.
void ReadStreamHead(const uint8_t* data, uint32_t keyingSize, uint8_t head[16]) {
    std::memcpy(head, data, 16);
    if (!IsImageHeadPlain(head)) ApplyImageHeadKeystream(head, keyingSize);
}

// One stream (image or mask) of a stream file, unscrambled by the magic's rule and decoded.
bool DecodeStream(const uint8_t* data, uint32_t len, bool wholeStream, DecodedImage* out) {
    std::vector<uint8_t> buf(data, data + len);
    ApplyImageStreamKeystream(buf.data(), buf.size(), len, 0, wholeStream);
    return DecodeImageStream(buf.data(), buf.size(), out);
}

}  // namespace

// ---- from memory --------------------------------------------------------------------------------

int IdentifyCgMagic(const uint8_t* data, size_t size, uint32_t keyingSize) {
    if (size >= 8 && std::memcmp(data, "ZARNCG00", 8) == 0) return 1;
    if (size < 16) return 0;
    uint8_t head[16];
    ReadStreamHead(data, keyingSize, head);
    if (std::memcmp(head, "ZARNCG01", 8) == 0) return 2;
    if (std::memcmp(head, "ZARNCG02", 8) == 0) return 3;
    return 0;
}

bool DecodeCg00(CGImage* image, const uint8_t* data, size_t size) {
    CriticalLockGuard hold(gGdiplusSession.lock);
    CGImage decoded;
    bool ok = data != nullptr && size >= CG_PIXEL_OFFSET && std::memcmp(data, "ZARNCG00", 8) == 0;
    CGHeader hd{};
    BitmapInfoHeader bi{};
    if (ok) {
        std::memcpy(&hd, data, sizeof hd);
        std::memcpy(&bi, data + CG_HEADER_BYTES, sizeof bi);
        const uint64_t pixels = CgPixelBytes(hd.width, hd.height);
        // The bitmap header must agree with the image header, and the sizes with both.
        ok = hd.width != 0 && hd.height != 0 && bi.size == 40 && bi.width == int32_t(hd.width) &&
             bi.height == int32_t(hd.height) && hd.pixelBytes == 44 + pixels &&
             (hd.maskBytes == 0 || hd.maskBytes == uint64_t(hd.width) * hd.height) &&
             RunsCanFill(uint64_t(hd.width) * hd.height, size - CG_PIXEL_OFFSET, 3);
    }
    if (ok) ok = CreateCGImage(&decoded, hd.width, hd.height, hd.maskBytes != 0);
    if (ok) {
        std::memcpy(decoded.header, data, CG_PIXEL_OFFSET);  // offsets and margins as stored
        RunReader in{data + CG_PIXEL_OFFSET, data + size};
        ok = DecodePixelRuns(&in, decoded.bits, hd.width, hd.height) &&
             (hd.maskBytes == 0 || DecodeByteRuns(&in, decoded.mask, hd.maskBytes));
    }
    if (!ok) {
        FreeCGImage(image);
        return false;
    }
    *image = std::move(decoded);
    return true;
}

bool DecodeGdipCg(CGImage* image, const uint8_t* data, size_t size, uint32_t keyingSize) {
    CriticalLockGuard hold(gGdiplusSession.lock);
    FreeCGImage(image);
    if (data == nullptr || size < 16) return false;
    uint8_t head[16];
    ReadStreamHead(data, keyingSize, head);
    const bool cg01 = std::memcmp(head, "ZARNCG01", 8) == 0;
    const bool cg02 = std::memcmp(head, "ZARNCG02", 8) == 0;
    if (!cg01 && !cg02) return false;
    const uint64_t imageBytes = Rd32(head + 8), maskBytes = Rd32(head + 12);
    if (imageBytes == 0 || 16 + imageBytes + maskBytes > size) return false;

    DecodedImage colour, mask;
    if (!DecodeStream(data + 16, uint32_t(imageBytes), cg02, &colour)) return false;
    if (maskBytes != 0) {
        if (!DecodeStream(data + 16 + imageBytes, uint32_t(maskBytes), cg02, &mask)) return false;
        // The compositor reads the mask with the image's geometry: it must match.
        if (mask.width != colour.width || mask.height != colour.height) return false;
    }
    CGImage built;
    if (!CreateGdipCGImage(&built, uint16_t(colour.width), uint16_t(colour.height), maskBytes != 0)) return false;
    std::memcpy(built.bits, colour.bgr.data(), built.header->pixelBytes);
    if (maskBytes != 0) std::memcpy(built.mask, mask.bgr.data(), built.header->maskBytes);
    *image = std::move(built);
    return true;
}

bool DecodeMsk(MskImage* mask, const uint8_t* data, size_t size) {
    MskImage decoded;
    bool ok = data != nullptr && size >= MSK_HEAD_BYTES && std::memcmp(data, "ZARNMSK00", 9) == 0;
    if (ok) {
        const uint16_t w = Rd16(data + 10), h = Rd16(data + 12);
        ok = RunsCanFill(uint64_t(w) * h, size - MSK_HEAD_BYTES, 1) && CreateMaskImage(&decoded, w, h);
        if (ok) {
            std::memcpy(decoded.head, data, MSK_HEAD_BYTES);
            RunReader in{data + MSK_HEAD_BYTES, data + size};
            ok = DecodeByteRuns(&in, decoded.samples, uint64_t(w) * h);
        }
    }
    if (!ok) {
        FreeMsk(mask);
        return false;
    }
    *mask = std::move(decoded);
    return true;
}

bool LoadCgFromMemoryAny(CGImage* image, const uint8_t* data, size_t size) {
    const uint32_t keying = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    switch (IdentifyCgMagic(data, size, keying)) {
        case 1: return DecodeCg00(image, data, size);
        case 2:
        case 3: return DecodeGdipCg(image, data, size, keying);
        default: return false;
    }
}

// ---- from files ---------------------------------------------------------------------------------

namespace {

// The bytes of an image in a host file: an archive entry (size bytes at offset), or for size 0
// the whole loose file.
struct FilePart {
    std::string path;
    uint64_t offset = 0;
    uint64_t size = 0;
};

bool OpenPart(const std::string& path, uint64_t offset, uint64_t size, FilePart* out) {
    const int64_t fileSize = GetHostFileSize(path);
    if (fileSize < 0) return false;
    const uint64_t fs = uint64_t(fileSize);
    if (size == 0) {
        offset = 0;
        size = fs;
    }
    if (offset > fs || size > fs - offset) return false;
    *out = FilePart{path, offset, size};
    return true;
}

// n bytes at `at` of the part; false when they do not all lie in it or cannot be read.
bool ReadPart(const FilePart& part, uint64_t at, uint64_t n, std::vector<uint8_t>* out) {
    out->clear();
    if (at > part.size || n > part.size - at) return false;
    return ReadHostFileRange(part.path, part.offset + at, n, out);
}

// Every read below is bounded by what the format's head allows, checked before the rest is
// read: a part far larger than its picture (a sparse 4 GiB entry) costs no more memory than
// the picture does.

// "ZARNCG00": the 80 head bytes, then at most 5 bytes a pixel and 3 a mask byte (one value a
// run is the longest coding there is; runs of length 0 add nothing and are not read beyond
// that). False, nothing more read, for a head that declares a picture beyond the limit; a
// head too short for the decoder is handed on as it is (the decoder refuses it).
bool ReadCg00Part(const FilePart& part, std::vector<uint8_t>* out) {
    if (!ReadPart(part, 0, std::min<uint64_t>(part.size, CG_PIXEL_OFFSET), out)) return false;
    if (out->size() < CG_PIXEL_OFFSET) return true;
    CGHeader hd;
    std::memcpy(&hd, out->data(), sizeof hd);
    const uint64_t pixels = uint64_t(hd.width) * hd.height;
    if (pixels > CG_LOAD_MAX_PIXELS) return false;
    const uint64_t bound = CG_PIXEL_OFFSET + 5 * pixels + (hd.maskBytes != 0 ? 3 * pixels : 0);
    return ReadPart(part, 0, std::min(part.size, bound), out);
}

// Largest prefix of an image stream read to find its declared picture size.
constexpr uint64_t STREAM_PROBE_MAX = uint64_t(1) << 20;

// Whether the image stream of len bytes at `at` fits the bound its own head gives (its first
// bytes unscrambled and probed; more of them only while the head needs them).
bool StreamWithinBound(const FilePart& part, uint64_t at, uint32_t len, bool wholeStream) {
    uint64_t have = std::min<uint64_t>(len, 4096);
    std::vector<uint8_t> prefix;
    for (;;) {
        if (!ReadPart(part, at, have, &prefix)) return false;
        ApplyImageStreamKeystream(prefix.data(), prefix.size(), len, 0, wholeStream);
        uint64_t maxBytes = 0;
        switch (ProbeImageStreamBound(prefix.data(), prefix.size(), have == len, &maxBytes)) {
            case StreamProbe::Refused: return false;
            case StreamProbe::Bounded: return len <= maxBytes;
            case StreamProbe::NeedMore:
                if (have >= STREAM_PROBE_MAX) return false;
                have = std::min<uint64_t>(len, have * 16);
                break;
        }
    }
}

// "ZARNCG01"/"ZARNCG02": the 16-byte head (keyed by the part's size), then the streams it
// declares when they lie in the part and each fits the bound of its own declared picture.
bool ReadStreamPart(const FilePart& part, std::vector<uint8_t>* out) {
    out->clear();
    if (part.size < 16 || part.size > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> raw;
    if (!ReadPart(part, 0, 16, &raw)) return false;
    uint8_t head[16];
    ReadStreamHead(raw.data(), uint32_t(part.size), head);
    const bool cg01 = std::memcmp(head, "ZARNCG01", 8) == 0;
    const bool cg02 = std::memcmp(head, "ZARNCG02", 8) == 0;
    if (!cg01 && !cg02) return false;
    const uint32_t imageBytes = Rd32(head + 8), maskBytes = Rd32(head + 12);
    const uint64_t total = 16 + uint64_t(imageBytes) + maskBytes;
    if (imageBytes == 0 || total > part.size) return false;
    if (!StreamWithinBound(part, 16, imageBytes, cg02)) return false;
    if (maskBytes != 0 && !StreamWithinBound(part, 16 + uint64_t(imageBytes), maskBytes, cg02)) return false;
    return ReadPart(part, 0, total, out);
}

// "ZARNMSK00": the 14 head bytes, then at most 3 bytes a sample.
bool ReadMskPart(const FilePart& part, std::vector<uint8_t>* out) {
    if (!ReadPart(part, 0, std::min<uint64_t>(part.size, MSK_HEAD_BYTES), out)) return false;
    if (out->size() < MSK_HEAD_BYTES) return true;
    const uint64_t samples = uint64_t(Rd16(out->data() + 10)) * Rd16(out->data() + 12);
    if (samples > CG_LOAD_MAX_PIXELS) return false;
    return ReadPart(part, 0, std::min(part.size, MSK_HEAD_BYTES + 3 * samples), out);
}

}  // namespace

bool LoadCgFromFileAny(CGImage* image, const std::string& path, uint64_t offset, uint64_t size) {
    const int64_t fileSize = GetHostFileSize(path);
    if (fileSize < 0 || offset > uint64_t(fileSize)) return false;
    // The head as far as the file holds it; a range that reaches beyond the file is refused by
    // the loader it goes to (which empties the image).
    const uint64_t keyingSize = size != 0 ? size : uint64_t(fileSize);
    const uint64_t headBytes = std::min<uint64_t>({keyingSize, 16, uint64_t(fileSize) - offset});
    std::vector<uint8_t> head;
    if (!ReadHostFileRange(path, offset, headBytes, &head)) return false;
    const uint32_t keying = keyingSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(keyingSize);
    switch (IdentifyCgMagic(head.data(), head.size(), keying)) {
        case 1: return LoadCg00FromFileRange(image, path, offset, size);
        case 2:
        case 3: return LoadGdipCgFromFileRange(image, path, offset, size);
        default: return false;
    }
}

bool LoadCg00File(CGImage* image, const std::string& path) {
    CriticalLockGuard hold(gGdiplusSession.lock);
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, 0, 0, &part) || !ReadCg00Part(part, &bytes)) {
        FreeCGImage(image);
        return false;
    }
    if (!DecodeCg00(image, bytes.data(), bytes.size())) return false;
    image->name = BaseName(path);
    return true;
}

bool LoadCg00FromFileRange(CGImage* image, const std::string& path, uint64_t offset, uint64_t size) {
    if (size == 0) return LoadCg00File(image, path);
    CriticalLockGuard hold(gGdiplusSession.lock);
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, offset, size, &part) || !ReadCg00Part(part, &bytes)) {
        FreeCGImage(image);
        return false;
    }
    return DecodeCg00(image, bytes.data(), bytes.size());
}

bool LoadGdipCgFile(CGImage* image, const std::string& path) {
    CriticalLockGuard hold(gGdiplusSession.lock);
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, 0, 0, &part) || !ReadStreamPart(part, &bytes)) {
        FreeCGImage(image);
        return false;
    }
    if (!DecodeGdipCg(image, bytes.data(), bytes.size(), uint32_t(part.size))) return false;
    image->name = BaseName(path);
    return true;
}

bool LoadGdipCgFromFileRange(CGImage* image, const std::string& path, uint64_t offset, uint64_t size) {
    if (size == 0) return LoadGdipCgFile(image, path);
    CriticalLockGuard hold(gGdiplusSession.lock);
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, offset, size, &part) || !ReadStreamPart(part, &bytes)) {
        FreeCGImage(image);
        return false;
    }
    return DecodeGdipCg(image, bytes.data(), bytes.size(), uint32_t(part.size));
}

bool LoadMskFile(MskImage* mask, const std::string& path) {
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, 0, 0, &part) || !ReadMskPart(part, &bytes)) {
        FreeMsk(mask);
        return false;
    }
    if (!DecodeMsk(mask, bytes.data(), bytes.size())) return false;
    mask->name = path;
    return true;
}

bool LoadMskFromFileRange(MskImage* mask, const std::string& path, uint64_t offset, uint64_t size) {
    if (size == 0) return LoadMskFile(mask, path);
    FilePart part;
    std::vector<uint8_t> bytes;
    if (!OpenPart(path, offset, size, &part) || !ReadMskPart(part, &bytes)) {
        FreeMsk(mask);
        return false;
    }
    return DecodeMsk(mask, bytes.data(), bytes.size());
}

// ---- AniMove ------------------------------------------------------------------------------------

namespace {

// Head and table from the first bytes of an entry; `entrySize` bounds the frames.
bool ParseAniMoveTable(const uint8_t* data, size_t have, uint64_t entrySize, AniMoveHeader* out) {
    *out = AniMoveHeader{};
    if (have < 12) return false;
    const uint32_t tableBytes = Rd32(data), count = Rd32(data + 4), loop = Rd32(data + 8);
    // A table larger than its entries is tolerated (the frame data starts after it); a smaller
    // one, or no frames, is corrupt. The loop frame matters only to a looping play: one outside
    // the table is kept as stored and the play loops back to frame 0 instead.
    if (count == 0 || count > tableBytes / 12 || count > ANIMOVE_MAX_FRAMES) return false;
    const uint64_t dataStart = 12 + uint64_t(tableBytes);
    if (dataStart > entrySize || 12 + uint64_t(count) * 12 > have) return false;
    out->tableBytes = tableBytes;
    out->frameCount = count;
    out->storedLoopFrame = loop;
    out->loopFrame = loop < count ? loop : 0;
    out->dataStart = dataStart;
    out->table.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 12 + size_t(i) * 12;
        AniMoveFrameEntry& f = out->table[i];
        f.offset = Rd32(e);
        f.size = Rd32(e + 4);
        f.displayMs = Rd32(e + 8);
        if (dataStart + f.offset + f.size > entrySize) return false;
    }
    return true;
}

}  // namespace

bool ParseAniMoveHeader(const uint8_t* data, size_t size, AniMoveHeader* out) {
    return data != nullptr && ParseAniMoveTable(data, size, size, out);
}

bool ReadAniMoveHeader(const std::string& path, uint64_t offset, uint64_t size, AniMoveHeader* out) {
    *out = AniMoveHeader{};
    const int64_t fileSize = GetHostFileSize(path);
    if (fileSize < 0 || offset > uint64_t(fileSize)) return false;
    const uint64_t avail = uint64_t(fileSize) - offset;
    const uint64_t entry = size == 0 ? avail : size;
    if (entry > avail || entry < 12) return false;
    std::vector<uint8_t> head;
    if (!ReadHostFileRange(path, offset, 12, &head)) return false;
    const uint64_t count = Rd32(head.data() + 4);
    if (count > ANIMOVE_MAX_FRAMES) return false;  // before the table is read
    const uint64_t tableRead = 12 + count * 12;
    if (tableRead > entry) return false;
    if (!ReadHostFileRange(path, offset, tableRead, &head)) return false;
    if (!ParseAniMoveTable(head.data(), head.size(), entry, out)) return false;
    out->dataStart += offset;
    return true;
}

namespace {

// Frame n of a table read from the file (false, image empty, when n is beyond the table or
// the frame is empty or corrupt).
bool LoadAniMoveTableFrame(CGImage* image, const std::string& path, const AniMoveHeader& hd, uint32_t n) {
    if (n >= hd.frameCount || hd.table[n].size == 0 ||
        !LoadCgFromFileAny(image, path, hd.dataStart + hd.table[n].offset, hd.table[n].size)) {
        FreeCGImage(image);
        return false;
    }
    return true;
}

}  // namespace

bool LoadAniMoveFrame(CGImage* image, const std::string& path, uint64_t offset, uint64_t size, uint32_t n) {
    AniMoveHeader hd;
    if (!ReadAniMoveHeader(path, offset, size, &hd)) {
        FreeCGImage(image);
        return false;
    }
    return LoadAniMoveTableFrame(image, path, hd, n);
}

bool LoadAniMoveLastFrame(CGImage* image, const std::string& path, uint64_t offset, uint64_t size,
                          uint32_t* lastIndex) {
    AniMoveHeader hd;
    if (!ReadAniMoveHeader(path, offset, size, &hd)) {
        FreeCGImage(image);
        return false;
    }
    if (lastIndex) *lastIndex = hd.frameCount - 1;
    return LoadAniMoveTableFrame(image, path, hd, hd.frameCount - 1);
}

bool LoadAniMoveFrameFromMemory(CGImage* image, const uint8_t* data, size_t size, uint32_t n) {
    AniMoveHeader hd;
    if (!ParseAniMoveHeader(data, size, &hd) || n >= hd.frameCount || hd.table[n].size == 0) {
        FreeCGImage(image);
        return false;
    }
    const AniMoveFrameEntry& f = hd.table[n];
    if (!LoadCgFromMemoryAny(image, data + hd.dataStart + f.offset, f.size)) {
        FreeCGImage(image);
        return false;
    }
    return true;
}
