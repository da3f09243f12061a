// The image toolkit: constructors, clone, free, raw attach and the pixel accessors of CGImage
// and MskImage. See common/CGImage.h for the storage kinds and the ownership rule.
#include "graphics/CGImage.h"

#include <cstring>
#include <new>

// Builds, copies, links, frees and addresses pictures whose bytes live in a reference-counted
// block, with CGImage and MskImage as light descriptors holding raw pointers into it. The CGImage
// creators and readers finish a block aside, heads included, and then pass it to Install, which
// drops the old link and has BindPointers derive the pointers from the storage kind and header.
// When creating or reading fails, the descriptor is left empty rather than with its old picture.
// Linked descriptors see each other's pixel writes, so code that needs its own bytes must clone
// first. Accessors take y from the top and flip it, because rows are stored bottom-up.
GdiplusSession gGdiplusSession;

void StartGdiplusSession(GdiplusSession* session) {
    // Nothing to start on this platform: the decoders live in the platform layer, and the lock
    // is usable from the object's construction on.
    session->started = true;
}

void StopGdiplusSession(GdiplusSession* session) { session->started = false; }

namespace {

std::unique_ptr<uint8_t[]> AllocZeroed(size_t n) {
    // The trailing () zeroes the array. A zero size still gets one byte, so the pointer always
    // addresses real storage.
    return std::unique_ptr<uint8_t[]>(new uint8_t[n == 0 ? 1 : n]());
}

// For bytes that are written whole straight after (a block read from a file).
std::unique_ptr<uint8_t[]> AllocUnfilled(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n == 0 ? 1 : n]); }

// Writes a CGHeader and BitmapInfoHeader at p (80 bytes).
void WriteHeads(uint8_t* p, const char* magic, uint16_t w, uint16_t h, uint32_t pixelBytes, uint32_t maskBytes) {
    CGHeader hd{};
    // Exactly 8 characters are copied, without a terminator.
    std::memcpy(hd.magic, magic, 8);
    hd.width = w;
    hd.height = h;
    hd.pixelBytes = pixelBytes;
    hd.maskBytes = maskBytes;
    std::memcpy(p, &hd, sizeof hd);
    BitmapInfoHeader bi{};
    bi.size = 40;
    bi.width = w;
    bi.height = h;
    bi.planes = 1;
    bi.bitCount = 24;
    bi.compression = 0;
    // This is the bare pixel size for each storage kind, whereas the header's pixelBytes also
    // counts 44 extra bytes in plain blocks.
    bi.sizeImage = static_cast<uint32_t>(CgPixelBytes(w, h));
    std::memcpy(p + CG_HEADER_BYTES, &bi, sizeof bi);
}

// Points the descriptor's fields into its block.
void BindPointers(CGImage* image) {
    CgBlock* b = image->block.get();
    image->header = reinterpret_cast<CGHeader*>(b->bytes.get());
    image->info = reinterpret_cast<BitmapInfoHeader*>(b->bytes.get() + CG_HEADER_BYTES);
    if (b->kind == CgStorage::Plain) {
        image->bits = b->bytes.get() + CG_PIXEL_OFFSET;
        // A plain mask follows the pixels in the same allocation. pixelBytes already includes the
        // 44 bytes before the pixels, so only the CGHeader size is added.
        image->mask = image->header->maskBytes ? b->bytes.get() + CG_HEADER_BYTES + image->header->pixelBytes : nullptr;
        image->gdip = nullptr;
    } else {
        image->bits = b->pair.colour.get();
        // Here the mask comes from the pair and not from the header's maskBytes, so whoever adds a
        // mask has to update both.
        image->mask = b->pair.mask.get();
        image->gdip = b->kind == CgStorage::Stream ? &b->pair : nullptr;
    }
}

// The block is taken by value, so this call holds its own reference while FreeCGImage drops the
// old one. The name is cleared as well; a caller that wants one sets it afterwards.
void Install(CGImage* image, std::shared_ptr<CgBlock> block) {
    FreeCGImage(image);
    image->block = std::move(block);
    BindPointers(image);
}

// Callers have checked the size with CgSizeAllowed, so every byte count fits 32 bits.
std::shared_ptr<CgBlock> MakeHeadOnlyBlock(CgStorage kind, const char* magic, uint16_t w, uint16_t h, bool withMask) {
    auto b = std::make_shared<CgBlock>();
    b->kind = kind;
    const uint32_t bytes = static_cast<uint32_t>(CgPixelBytes(w, h));
    b->bytes = AllocZeroed(CG_HEAD_BLOCK_BYTES);
    b->size = CG_HEAD_BLOCK_BYTES;
    b->pair.colour = AllocZeroed(bytes);
    b->pair.colourBytes = bytes;
    if (withMask) {
        b->pair.mask = AllocZeroed(bytes);
        b->pair.maskBytes = bytes;
    }
    // Unlike in a plain block, pixelBytes is the colour size alone and the mask is as large as the
    // colour plane, not one byte per pixel.
    WriteHeads(b->bytes.get(), magic, w, h, bytes, withMask ? bytes : 0);
    return b;
}

// Makes a deep copy that shares nothing with src. A plain block has no pair, so its pixels and
// mask travel within bytes; the other kinds need their planes copied separately.
std::shared_ptr<CgBlock> CopyBlock(const CgBlock& src) {
    auto b = std::make_shared<CgBlock>();
    b->kind = src.kind;
    b->size = src.size;
    b->bytes = AllocZeroed(src.size);
    std::memcpy(b->bytes.get(), src.bytes.get(), src.size);
    if (src.pair.colour) {
        b->pair.colour = AllocZeroed(src.pair.colourBytes);
        b->pair.colourBytes = src.pair.colourBytes;
        std::memcpy(b->pair.colour.get(), src.pair.colour.get(), src.pair.colourBytes);
    }
    if (src.pair.mask) {
        b->pair.mask = AllocZeroed(src.pair.maskBytes);
        b->pair.maskBytes = src.pair.maskBytes;
        std::memcpy(b->pair.mask.get(), src.pair.mask.get(), src.pair.maskBytes);
    }
    return b;
}

}  // namespace

uint32_t MskImage::Width() const {
    if (!block) return 0;
    // The size is stored low byte first: a width of 300 is held as 44 and 1, and 44 + 1 * 256
    // gives 300 again.
    return static_cast<uint32_t>(head[10] | (head[11] << 8));
}
uint32_t MskImage::Height() const {
    if (!block) return 0;
    return static_cast<uint32_t>(head[12] | (head[13] << 8));
}

bool CreateCGImage(CGImage* image, uint16_t width, uint16_t height, bool withMask) {
    if (!CgSizeAllowed(width, height)) {
        FreeCGImage(image);
        return false;
    }
    const uint32_t pixels = static_cast<uint32_t>(CgPixelBytes(width, height));
    // A plain mask takes one byte per pixel with no row padding, so 5 x 2 needs 10 bytes.
    const uint32_t maskBytes = withMask ? uint32_t(width) * height : 0;
    auto b = std::make_shared<CgBlock>();
    b->kind = CgStorage::Plain;
    b->size = CG_HEADER_BYTES + 44 + pixels + maskBytes;
    b->bytes = AllocZeroed(b->size);
    WriteHeads(b->bytes.get(), "ZARNCG00", width, height, 44 + pixels, maskBytes);
    Install(image, std::move(b));
    return true;
}

bool CreateGdipCGImage(CGImage* image, uint16_t width, uint16_t height, bool withMask) {
    if (!CgSizeAllowed(width, height)) {
        FreeCGImage(image);
        return false;
    }
    Install(image, MakeHeadOnlyBlock(CgStorage::Stream, "ZARNCG02", width, height, withMask));
    return true;
}

// Has a colour plane but no mask, and gdip stays null because BindPointers sets it for stream
// storage alone.
bool CreateBlankImage(CGImage* image, uint16_t width, uint16_t height) {
    if (!CgSizeAllowed(width, height)) {
        FreeCGImage(image);
        return false;
    }
    Install(image, MakeHeadOnlyBlock(CgStorage::Blank, "ZARNCG00", width, height, false));
    return true;
}

bool CreateMaskImage(MskImage* mask, uint16_t width, uint16_t height) {
    FreeMsk(mask);
    // Multiplied in 64 bits, so the limit is tested on the true product. The mask was freed
    // beforehand and therefore stays empty on failure. A zero side passes and yields a block with
    // a head and no samples.
    if (uint64_t(width) * height > CG_MAX_PIXELS) return false;
    const uint32_t size = MSK_HEAD_BYTES + uint32_t(width) * height;
    std::shared_ptr<uint8_t[]> block(new uint8_t[size]());
    std::memcpy(block.get(), "ZARNMSK00", 9);
    block[10] = uint8_t(width);
    block[11] = uint8_t(width >> 8);
    block[12] = uint8_t(height);
    block[13] = uint8_t(height >> 8);
    mask->block = std::move(block);
    mask->size = size;
    mask->head = mask->block.get();
    mask->samples = mask->block.get() + MSK_HEAD_BYTES;
    return true;
}

// Gives the destination an independent copy, name included. An empty source empties the
// destination.
void CloneCGImage(CGImage* destination, const CGImage& source) {
    if (destination == &source) {
        // A copy onto itself: give the descriptor a block of its own (other links keep theirs).
        if (source.block && source.block.use_count() > 1) {
            auto b = CopyBlock(*source.block);
            destination->block = std::move(b);
            BindPointers(destination);
        }
        return;
    }
    if (!source.block) {
        FreeCGImage(destination);
        return;
    }
    auto b = CopyBlock(*source.block);  // built before the destination lets go of anything
    std::string name = source.name;
    Install(destination, std::move(b));
    // Set only now, because Install clears the destination's name.
    destination->name = std::move(name);
}

// Shares the block instead of copying it. The copied raw pointers stay valid because the
// destination holds its own reference to the same block.
void LinkCGImage(CGImage* destination, const CGImage& source) {
    if (destination != &source) *destination = source;
}

void FreeCGImage(CGImage* image) {
    image->name.clear();
    // Gives up this descriptor's reference only; the bytes live on while another link holds them.
    image->block.reset();
    image->info = nullptr;
    image->bits = nullptr;
    image->header = nullptr;
    image->mask = nullptr;
    image->gdip = nullptr;
}

void FreeMsk(MskImage* mask) {
    mask->name.clear();
    mask->block.reset();
    mask->size = 0;
    mask->head = nullptr;
    mask->samples = nullptr;
}

// Checks the heads before allocating, then lets fill supply everything behind them in one call.
// head80 must have CG_PIXEL_OFFSET readable bytes. The image keeps its old picture until fill
// returns, and loses it if fill reports failure.
bool ReadCg00Raw(CGImage* image, const uint8_t* head80, size_t size, const CgBlockFill& fill) {
    CGHeader hd;
    BitmapInfoHeader bi;
    bool ok = head80 != nullptr && size >= CG_PIXEL_OFFSET;
    if (ok) {
        std::memcpy(&hd, head80, sizeof hd);
        std::memcpy(&bi, head80 + CG_HEADER_BYTES, sizeof bi);
        const uint64_t pixels = CgPixelBytes(hd.width, hd.height);
        // Both heads must agree on the dimensions, and the stored byte counts must match those
        // computed from them, since the counts later place the mask. size may exceed the sum;
        // surplus bytes are ignored.
        ok = std::memcmp(hd.magic, "ZARNCG00", 8) == 0 && CgSizeAllowed(hd.width, hd.height) && bi.size == 40 &&
             bi.width == hd.width && bi.height == hd.height && hd.pixelBytes == 44 + pixels &&
             (hd.maskBytes == 0 || hd.maskBytes == uint64_t(hd.width) * hd.height) &&
             size >= uint64_t(CG_HEADER_BYTES) + hd.pixelBytes + hd.maskBytes;
    }
    std::shared_ptr<CgBlock> b;
    if (ok) {
        b = std::make_shared<CgBlock>();
        b->kind = CgStorage::Plain;
        b->size = CG_HEADER_BYTES + hd.pixelBytes + hd.maskBytes;
        b->bytes = AllocUnfilled(b->size);
        std::memcpy(b->bytes.get(), head80, CG_PIXEL_OFFSET);
        // Pixels and mask are contiguous, so a single request covers both.
        ok = fill(b->bytes.get() + CG_PIXEL_OFFSET, b->size - CG_PIXEL_OFFSET);
    }
    if (!ok) {
        FreeCGImage(image);
        return false;
    }
    Install(image, std::move(b));
    return true;
}

bool AttachCg00Raw(CGImage* image, const uint8_t* data, size_t size) {
    if (data == nullptr || size < CG_PIXEL_OFFSET) {
        FreeCGImage(image);
        return false;
    }
    return ReadCg00Raw(image, data, size, [data](uint8_t* to, size_t n) {
        std::memcpy(to, data + CG_PIXEL_OFFSET, n);
        return true;
    });
}

// Calls fill once for the colour plane and, if the header announces a mask, a second time for the
// mask. That order is what AttachGdipCgRaw relies on.
bool ReadGdipCgRaw(CGImage* image, const uint8_t* head84, size_t colourBytes, size_t maskBytes,
                   const CgBlockFill& fill) {
    CGHeader hd;
    bool ok = head84 != nullptr;
    if (ok) {
        std::memcpy(&hd, head84, sizeof hd);
        const uint64_t pixels = CgPixelBytes(hd.width, hd.height);
        // If the header announces no mask, the maskBytes argument is ignored. If it announces one,
        // both counts must equal the colour size.
        ok = CgSizeAllowed(hd.width, hd.height) && hd.pixelBytes == pixels && colourBytes == pixels &&
             (hd.maskBytes == 0 || (hd.maskBytes == pixels && maskBytes == pixels));
    }
    std::shared_ptr<CgBlock> b;
    if (ok) {
        b = std::make_shared<CgBlock>();
        b->kind = CgStorage::Stream;
        b->size = CG_HEAD_BLOCK_BYTES;
        b->bytes = AllocUnfilled(CG_HEAD_BLOCK_BYTES);
        std::memcpy(b->bytes.get(), head84, CG_HEAD_BLOCK_BYTES);
        b->pair.colour = AllocUnfilled(colourBytes);
        b->pair.colourBytes = uint32_t(colourBytes);
        ok = fill(b->pair.colour.get(), colourBytes);
        if (ok && hd.maskBytes) {
            b->pair.mask = AllocUnfilled(maskBytes);
            b->pair.maskBytes = uint32_t(maskBytes);
            ok = fill(b->pair.mask.get(), maskBytes);
        }
    }
    if (!ok) {
        FreeCGImage(image);
        return false;
    }
    Install(image, std::move(b));
    return true;
}

bool AttachGdipCgRaw(CGImage* image, const uint8_t* head84, const uint8_t* colour, size_t colourBytes,
                     const uint8_t* mask, size_t maskBytes) {
    if (colour == nullptr) {
        FreeCGImage(image);
        return false;
    }
    const uint8_t* parts[2] = {colour, mask};  // filled in this order
    size_t next = 0;
    // A null mask is passed as 0 bytes. A header that announces a mask then fails the size check
    // before any fill, so parts[1] is never read while null.
    return ReadGdipCgRaw(image, head84, colourBytes, mask ? maskBytes : 0, [&parts, &next](uint8_t* to, size_t n) {
        std::memcpy(to, parts[next++], n);
        return true;
    });
}

size_t GetPlainBlockBytes(const CGImage& image) {
    if (!image.IsPlain()) return 0;
    return size_t(CG_HEADER_BYTES) + image.header->pixelBytes + image.header->maskBytes;
}

// Adds a fully opaque mask (all 255) to a stream image that lacks one. An existing mask is left as
// it is, and its block stays shared.
bool EnsureCgbMask(CGImage* image) {
    if (!image->IsStream()) return false;
    if (image->HasMask()) return true;
    if (image->block.use_count() > 1) {
        image->block = CopyBlock(*image->block);  // detach: the other links keep a consistent block
    }
    CgBlock* b = image->block.get();
    b->pair.maskBytes = b->pair.colourBytes;
    b->pair.mask = AllocZeroed(b->pair.maskBytes);
    std::memset(b->pair.mask.get(), 255, b->pair.maskBytes);
    // Has to precede the header write: after a detach, image->header still points into the block
    // the other links use, and maskBytes would be changed there.
    BindPointers(image);
    image->header->maskBytes = b->pair.maskBytes;
    return true;
}

bool FillImageAlpha(CGImage* image, uint8_t value) {
    if (!image->HasMask()) return false;
    // maskBytes is the whole mask for either layout, one byte per pixel or colour-sized. Linked
    // images change too.
    std::memset(image->mask, value, image->header->maskBytes);
    return true;
}

bool FillMaskImage(MskImage* mask, uint8_t value) {
    if (!mask->block) return false;
    std::memset(mask->samples, value, size_t(mask->Width()) * mask->Height());
    return true;
}

uint8_t* GetCgbPixelPtr(const CGImage& image, int32_t x, int32_t y) {
    if (!image.block) return nullptr;
    const uint32_t w = image.header->width, h = image.header->height;
    // The casts also reject negatives: -1 becomes 4294967295, which exceeds any 16-bit size.
    if (uint32_t(x) >= w || uint32_t(y) >= h) return nullptr;
    // With h = 4, y = 0 selects memory row 3 and y = 3 selects row 0.
    return image.bits + size_t(h - 1 - uint32_t(y)) * CgStride(w) + size_t(x) * 3;
}

uint8_t* GetCgbMaskPtr(const CGImage& image, int32_t x, int32_t y) {
    if (!image.HasMask()) return nullptr;
    const uint32_t w = image.header->width, h = image.header->height;
    if (uint32_t(x) >= w || uint32_t(y) >= h) return nullptr;
    // Stride and step come from the image because plain and stream masks are laid out differently.
    return image.mask + size_t(h - 1 - uint32_t(y)) * image.MaskStride() + size_t(x) * image.MaskStep();
}

// Outside the picture or without a mask, *out becomes 0 and null is returned, so a caller can tell
// that from a stored 0.
uint8_t* ReadCgbMask(const CGImage& image, uint8_t* out, int32_t x, int32_t y) {
    uint8_t* p = GetCgbMaskPtr(image, x, y);
    *out = p ? *p : 0;
    return p;
}

uint8_t ReadCgbMaskValue(const CGImage& image, int32_t x, int32_t y) {
    const uint8_t* p = GetCgbMaskPtr(image, x, y);
    return p ? *p : 0;
}

uint8_t* GetMskPtr(const MskImage& mask, int32_t x, int32_t y) {
    if (!mask.block) return nullptr;
    const uint32_t w = mask.Width(), h = mask.Height();
    if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) return nullptr;
    return mask.samples + size_t(h - 1 - uint32_t(y)) * w + uint32_t(x);
}

// Positions outside take the nearest edge sample: with w = 4, x = -2 reads column 0 and x = 9
// reads column 3. A missing or zero-sized mask reads as 255, whereas ReadCgbMaskValue gives 0 when
// there is nothing to read.
uint8_t ReadMskClamped(const MskImage& mask, int32_t x, int32_t y) {
    if (!mask.block) return 255;
    const int32_t w = int32_t(mask.Width()), h = int32_t(mask.Height());
    if (w == 0 || h == 0) return 255;
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return mask.samples[size_t(h - 1 - y) * uint32_t(w) + uint32_t(x)];
}
