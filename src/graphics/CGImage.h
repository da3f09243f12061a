// Images in memory: the CGImage descriptor, the mask image and the image toolkit.
//
// Every picture the program handles (object images, CG buffers, message-window frames, text
// surfaces, save thumbnails, the screen's back buffers) is a CGImage. All code addresses pixels
// the same way whatever the storage:
//   - 3 bytes per pixel, blue, green, red;
//   - row stride CgStride(width) = 3 * width + (width & 3) bytes (always a multiple of 4);
//   - rows bottom-up: the first row in memory is the bottom row of the picture.
// Masks are 8 bits per pixel (row stride = width, rows bottom-up, no padding) for plain images,
// and 24 bits per pixel with the value in the first (blue) byte, addressed with the pixel
// stride, for stream-decoded images. Mask 0 = transparent, 255 = opaque.
//
// Storage kinds (CgStorage), because behaviour and saves branch on them:
//   Plain  - one allocation: CGHeader (40) + BitmapInfoHeader (40) + pixels + 4 spare bytes +
//            optional 8-bit mask. Images decoded from "ZARNCG00", images the program creates,
//            save thumbnails, software rotations. Magic "ZARNCG00".
//   Stream - an 84-byte head (CGHeader + BitmapInfoHeader + 4 spare) plus a GdipBitmapPair:
//            separate colour rows and an optional 24-bit mask. Images decoded from "ZARNCG01"/
//            "ZARNCG02" image streams, affine-drawn results, number/text surfaces built that way.
//            Magic "ZARNCG02"; maskBytes = stride * height of the 24-bit mask.
//   Blank  - an 84-byte head plus colour rows, never a mask (the screen's back buffers, text
//            surfaces). Magic "ZARNCG00"; pixelBytes = stride * height.
//
// OWNERSHIP RULE (shared blocks; no dangling pointers):
//   A descriptor holds its storage through std::shared_ptr<CgBlock>. The raw pointer fields
//   (header, info, bits, mask, gdip) point into that block and stay valid for as long as this
//   descriptor holds it.
//   - Copying a CGImage (operator=, copy constructor, LinkCGImage) makes a LINK: both
//     descriptors show the same pixels; writes through one are seen by the other. This is what a
//     layer that shows a CG buffer (cgbNo >= 0) holds.
//   - CloneCGImage makes an independent deep copy (CGBCopy, CopyOBJ, BakToOBJ ...).
//   - FreeCGImage empties one descriptor and drops its reference only. The pixels are freed
//     when the last descriptor that shows them lets go. So freeing or reloading a buffer never
//     leaves a linked layer with freed memory: until the layer is re-linked or released it keeps
//     showing the old pixels.
//   - Every toolkit operation that replaces an image (create, clone, load, rotate) builds the
//     new block first and swaps it into the target last, so a source that is linked to the
//     target (or is the target itself) is read intact: "OBJCopyToCGB b, o" with o linked to b,
//     "CGBCopyToCGB t, t" are safe.
//   - After a buffer's image has been replaced (LoadCGB, OBJCopyToCGB, CGBCopyToCGB), the scene
//     code re-links every layer with cgbNo == that buffer (LinkCGImage(layer.image,
//     cgb.image)), so that those layers show the buffer's new image from the next frame.
//   - An operation that must change the layout of a shared block (EnsureCgbMask adding a mask)
//     detaches the descriptor first (copy on write): other links keep the block they had, whose
//     pointers stay consistent.
//   Descriptors carry no lock: images in the scene are changed only under gObjLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/CriticalLock.h"

// Row stride in bytes of a 24-bit image `width` pixels wide.
constexpr uint32_t CgStride(uint32_t width) { return 3u * width + (width & 3u); }

// Largest picture area (pixels) of any image: the constructors refuse larger ones, and so do
// the loaders (which check the sizes a file declares before they read or allocate). Every
// byte count of an image at this limit fits the 32-bit fields of CGHeader.
constexpr uint64_t CG_MAX_PIXELS = 64ull * 1024 * 1024;
// Bytes of the colour rows of a width x height image, in 64 bits (no overflow for any u16
// sizes); and whether the sizes make an image the constructors accept.
constexpr uint64_t CgPixelBytes(uint32_t width, uint32_t height) { return uint64_t(CgStride(width)) * height; }
constexpr bool CgSizeAllowed(uint64_t width, uint64_t height) {
    return width != 0 && height != 0 && width <= 65535 && height <= 65535 && width * height <= CG_MAX_PIXELS;
}

#pragma pack(push, 1)
// The 40-byte head of every image block and of every "ZARNCG00" file (little-endian).
struct CGHeader {
    char magic[8];          // "ZARNCG00" plain and blank images, "ZARNCG02" stream images
    uint16_t offsetX;       // position of the stored pixels inside the logical picture
    uint16_t offsetY;
    uint16_t width;         // pixel columns stored
    uint16_t height;        // pixel rows stored
    int32_t marginX;        // rotation margins (signed: a turned image may be narrower)
    int32_t marginY;
    uint32_t pixelBytes;    // plain: 44 + stride * height; stream and blank: stride * height
    uint32_t maskBytes;     // 0 = no mask (opaque); plain: width * height; stream: stride * height
    int32_t gdipOffsetX;    // stream images: shift subtracted from the drawing rectangle
    int32_t gdipOffsetY;
};

// The 40-byte bitmap header that follows the CGHeader (same field layout as a DIB header).
struct BitmapInfoHeader {
    uint32_t size;          // 40
    int32_t width;
    int32_t height;         // positive: bottom-up rows
    uint16_t planes;        // 1
    uint16_t bitCount;      // 24
    uint32_t compression;   // 0
    uint32_t sizeImage;     // stride * height
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(CGHeader) == 40, "CGHeader is 40 bytes");
static_assert(sizeof(BitmapInfoHeader) == 40, "BitmapInfoHeader is 40 bytes");

constexpr uint32_t CG_HEADER_BYTES = 40;
constexpr uint32_t CG_HEAD_BLOCK_BYTES = 84;   // CGHeader + BitmapInfoHeader + 4 spare bytes
constexpr uint32_t CG_PIXEL_OFFSET = 80;       // plain block: first pixel byte
constexpr uint32_t MSK_HEAD_BYTES = 14;

enum class CgStorage : uint8_t { Plain = 1, Stream = 2, Blank = 3 };

// Colour and mask rows of a stream-decoded image (and the colour rows of a blank image).
struct GdipBitmapPair {
    std::unique_ptr<uint8_t[]> colour;   // stride * height bytes, 24-bit bottom-up rows
    uint32_t colourBytes = 0;
    std::unique_ptr<uint8_t[]> mask;     // null = none; stride * height bytes, value in byte 0
    uint32_t maskBytes = 0;
};

// The storage of one image, shared by every descriptor that shows it.
struct CgBlock {
    CgStorage kind = CgStorage::Plain;
    std::unique_ptr<uint8_t[]> bytes;    // plain: the whole block; stream and blank: 84-byte head
    uint32_t size = 0;                   // bytes of `bytes`
    GdipBitmapPair pair;                 // stream: colour + optional mask; blank: colour only
};

struct CGImage {
    std::string name;                    // file name; empty = none (not loaded from a named file)
    std::shared_ptr<CgBlock> block;      // null = the descriptor holds no image
    BitmapInfoHeader* info = nullptr;    // the bitmap header inside the block
    uint8_t* bits = nullptr;             // first byte of the pixel rows
    CGHeader* header = nullptr;          // the block's head
    uint8_t* mask = nullptr;             // mask buffer; meaningful only when header->maskBytes != 0
    GdipBitmapPair* gdip = nullptr;      // stream images only; else null

    bool HasImage() const { return block != nullptr; }
    CgStorage Kind() const { return block ? block->kind : CgStorage::Plain; }
    bool IsPlain() const { return block && block->kind == CgStorage::Plain; }
    bool IsStream() const { return block && block->kind == CgStorage::Stream; }  // "decoded by GDI+"
    bool IsBlank() const { return block && block->kind == CgStorage::Blank; }
    bool HasMask() const { return block && header->maskBytes != 0 && mask != nullptr; }
    uint32_t Width() const { return block ? header->width : 0; }
    uint32_t Height() const { return block ? header->height : 0; }
    uint32_t Stride() const { return CgStride(Width()); }
    // Mask addressing: byte (x, memory row r) is mask[r * MaskStride() + x * MaskStep()].
    uint32_t MaskStride() const { return IsStream() ? Stride() : Width(); }
    uint32_t MaskStep() const { return IsStream() ? 3u : 1u; }
};

// An 8-bit mask or rule image: 14-byte head (9 bytes "ZARNMSK00", 1 spare, u16 width,
// u16 height) then width * height samples, rows bottom-up without padding.
struct MskImage {
    std::string name;                    // empty = none
    std::shared_ptr<uint8_t[]> block;    // null = no mask
    uint32_t size = 0;                   // bytes of the block
    uint8_t* head = nullptr;             // block
    uint8_t* samples = nullptr;          // block + 14

    bool HasImage() const { return block != nullptr; }
    uint32_t Width() const;
    uint32_t Height() const;
};

// The image toolkit object: its lock serialises the image loaders. Rotations and other drawing
// into scene images run under gObjLock alone. Lock order: inside gObjLock and gAudioLock.
struct GdiplusSession {
    CriticalLock lock;
    bool started = false;
};
extern GdiplusSession gGdiplusSession;
void StartGdiplusSession(GdiplusSession* session);
void StopGdiplusSession(GdiplusSession* session);

// ---------------------------------------------------------------------------------------------
// Constructors. Each builds the new image first and then replaces whatever the target held.
// Pixels and masks of new images are zero-filled. `name` is emptied.
// ---------------------------------------------------------------------------------------------
// Plain block, magic "ZARNCG00", offsets and margins 0. Width or height 0, or an area over
// CG_MAX_PIXELS, gives an empty image (result false); so do the other constructors.
bool CreateCGImage(CGImage* image, uint16_t width, uint16_t height, bool withMask);
// Stream kind (magic "ZARNCG02"), optional 24-bit mask with maskBytes = stride * height.
bool CreateGdipCGImage(CGImage* image, uint16_t width, uint16_t height, bool withMask);
// Blank kind (back buffers, text surfaces), no mask.
bool CreateBlankImage(CGImage* image, uint16_t width, uint16_t height);
// 14 + width * height bytes; head magic written, width and height set. An area over
// CG_MAX_PIXELS gives an empty mask (result false); a width or height of 0 an empty picture.
bool CreateMaskImage(MskImage* mask, uint16_t width, uint16_t height);
// Deep copy of any kind (blank images included); an empty source empties the destination.
// Safe when destination and source are the same descriptor or linked.
void CloneCGImage(CGImage* destination, const CGImage& source);
// The destination shows the source's block (a link). Same as `*destination = source`.
void LinkCGImage(CGImage* destination, const CGImage& source);
// Empties the descriptor (drops its reference to the block); an empty descriptor stays empty.
void FreeCGImage(CGImage* image);
void FreeMsk(MskImage* mask);
// Copies a plain block as a save file stores it (CGHeader, bitmap header, pixels, mask) into a
// new image. Accepted only when the magic is "ZARNCG00" and every size agrees with the width,
// height and `size`; otherwise the image is left empty and the result is false.
bool AttachCg00Raw(CGImage* image, const uint8_t* data, size_t size);
// Builds a stream image from its stored form: the 84-byte head (magic as held), the colour rows
// (pixelBytes) and, when maskBytes != 0, the 24-bit mask rows (maskBytes). Sizes are checked
// against the head's width and height; false leaves the image empty.
bool AttachGdipCgRaw(CGImage* image, const uint8_t* head84, const uint8_t* colour, size_t colourBytes,
                     const uint8_t* mask, size_t maskBytes);
// The same two built from a block read piece by piece (a save read from its file): only the
// head is given, checked as above; fill then writes each remaining part of the block straight
// into the new image (the plain block after its 80-byte head; the colour rows, then the mask
// rows), which is not zeroed first. A head that does not fit, or a fill that fails, leaves the
// image empty and gives false.
using CgBlockFill = std::function<bool(uint8_t* to, size_t size)>;
bool ReadCg00Raw(CGImage* image, const uint8_t* head80, size_t size, const CgBlockFill& fill);
bool ReadGdipCgRaw(CGImage* image, const uint8_t* head84, size_t colourBytes, size_t maskBytes,
                   const CgBlockFill& fill);
// Byte size of a plain image's block as a save stores it (40 + pixelBytes + maskBytes); 0 for
// other kinds or an empty image. The block starts at image.header.
size_t GetPlainBlockBytes(const CGImage& image);
// Stream image without mask: adds an opaque (255) 24-bit mask. Detaches a shared block first.
// False for other kinds and empty images; true (nothing done) when a mask exists.
bool EnsureCgbMask(CGImage* image);
// Sets every byte of the mask buffer to value; false when there is no image or no mask.
bool FillImageAlpha(CGImage* image, uint8_t value);
bool FillMaskImage(MskImage* mask, uint8_t value);

// ---------------------------------------------------------------------------------------------
// Pixel accessors. x, y are picture coordinates of the stored rows, y = 0 the top row (memory
// row height - 1 - y). Compared unsigned, so negative values count as outside.
// ---------------------------------------------------------------------------------------------
uint8_t* GetCgbPixelPtr(const CGImage& image, int32_t x, int32_t y);
// 8-bit mask: row stride = width; stream mask: first byte of the 3-byte mask pixel.
uint8_t* GetCgbMaskPtr(const CGImage& image, int32_t x, int32_t y);
// Stores the mask byte (0 when empty, without mask or outside) and returns its address or null.
uint8_t* ReadCgbMask(const CGImage& image, uint8_t* out, int32_t x, int32_t y);
uint8_t ReadCgbMaskValue(const CGImage& image, int32_t x, int32_t y);
// Mask images use the same picture coordinates (y = 0 top row = memory row height - 1).
uint8_t* GetMskPtr(const MskImage& mask, int32_t x, int32_t y);
// Sample with x and y clamped into the image; 255 for an empty mask.
uint8_t ReadMskClamped(const MskImage& mask, int32_t x, int32_t y);
