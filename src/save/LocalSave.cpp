// The local save file.
#include "save/LocalSave.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/Blend.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "input/KeyInputStack.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"
#include "save/SaveBytes.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "text/Backlog.h"
#include "text/EngineText.h"
#include "text/Icons.h"
#include "text/MessageText.h"
#include "text/Selection.h"

namespace {

// ---------------------------------------------------------------------------------------
// Fixed-offset fields inside a record buffer
// ---------------------------------------------------------------------------------------
void Put8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b[at] = v; }
// Stores the low byte first, whatever the byte order of the machine: 0x1234 goes out as 34 12. The
// index is not checked, so the caller must have sized the buffer beyond at + 1. Signed numbers
// pass through as two's complement, so -2 is stored as FE FF and reads back as -2 once Get16's
// result is cast to int16_t.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Copies the bits of the double, not its value, so nothing is rounded and GetF64 gives back the
// same number. The low byte goes first: 1.0 has the bits 0x3FF0000000000000 and is stored as six
// zero bytes followed by F0 3F.
void PutF64(std::vector<uint8_t>& b, size_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(u >> (8 * i));
}
// Copies at most n - 1 bytes and writes no terminator of its own. The end of the text comes from
// the zeros the record was filled with beforehand, so use this only on a freshly zeroed buffer;
// over older contents the tail of a longer text would stay behind. In a field of 20 bytes a text
// of 25 characters keeps its first 19.
void PutText(std::vector<uint8_t>& b, size_t at, const char* text, size_t n) {
    size_t len = strnlen(text, n - 1);
    std::memcpy(b.data() + at, text, len);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Each byte is widened to uint32_t before its shift. Without that a top byte of 0x80 or more would
// be shifted into the sign bit of an int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
double GetF64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t u = uint64_t(Get32(b, at)) | uint64_t(Get32(b, at + 4)) << 32;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
bool HasZero(const std::vector<uint8_t>& b, size_t at, size_t n) { return std::memchr(b.data() + at, 0, n) != nullptr; }

// SavedObjRecord offsets.
enum : size_t {
    // Byte positions inside one record of SAVE_OBJ_RECORD bytes, used alike by EncodeObjRecord,
    // CheckObjRecord and DecodeSavedObjLayer, so a change here changes the file format. Cells take
    // 8 bytes each: from 8 to 8008 there is room for 1000. The file name has 8011 to 8271, 260
    // bytes. The repeats have 40 bytes from 8352 and the list names 1000 bytes from 8392.
    // Positions skipped between fields stay zero.
    OBJ_SHOWN = 0, OBJ_JOINED = 1, OBJ_HOLD = 2, OBJ_PLAY_MODE = 3, OBJ_CELL = 4, OBJ_CELLS = 8,
    OBJ_CELL_COUNT = 8008, OBJ_WRAPPED = 8010, OBJ_FILE = 8011, OBJ_SOURCE = 8271, OBJ_CGB = 8272,
    OBJ_BASE_CGB = 8274, OBJ_DEST = 8276, OBJ_SCR = 8292, OBJ_ZOOM = 8308, OBJ_SPIN = 8312, OBJ_ALPHA = 8320,
    OBJ_COLOR = 8322, OBJ_ANI_MODE = 8340, OBJ_ANI_FRAME = 8344, OBJ_ANI_LOOPED = 8348, OBJ_REPEATS = 8352,
    OBJ_LIST = 8392, OBJ_LIST_INDEX = 9392, OBJ_LIST_MODE = 9393, OBJ_SPEED_ADD = 9396, OBJ_SPEED = 9400,
    OBJ_EFS_SPEED = 9408, OBJ_EFS_PAUSE = 9416, OBJ_TRANS = 9420, OBJ_TRANS_ANGLE = 9440, OBJ_QUALITY = 9448,
};

void PutRect(std::vector<uint8_t>& b, size_t at, const RECT& r) {
    Put32(b, at, uint32_t(r.left));
    Put32(b, at + 4, uint32_t(r.top));
    Put32(b, at + 8, uint32_t(r.right));
    Put32(b, at + 12, uint32_t(r.bottom));
}

// The record of an object: layer B when it holds an image, else layer A; animating values at
// their targets.
std::vector<uint8_t> EncodeObjRecord(const ObjState& o) {
    // CaptureLocalSave picks the layer by this same test when it decides which picture to store
    // after the record. The two choices must stay alike, or the record would describe one layer
    // and the picture would come from the other.
    const ObjLayer& l = o.layerB.image.HasImage() ? o.layerB : o.layerA;
    // The zero fill is part of the format: it ends the texts PutText copies, fills the gaps
    // between fields, and stands for a cell table that was not made.
    std::vector<uint8_t> b(SAVE_OBJ_RECORD, 0);
    Put8(b, OBJ_SHOWN, o.shownRequested);
    Put8(b, OBJ_JOINED, o.joinPrev);
    Put8(b, OBJ_HOLD, o.aniMoveHold);
    Put8(b, OBJ_PLAY_MODE, l.aniPlayMode);
    Put16(b, OBJ_CELL, l.cell);
    if (l.cells.Made())
        for (int i = 0; i < ANI_CELL_COUNT; ++i) {
            // One cell is 8 bytes: four for the wait, two for the CG number, one for the skip flag
            // and one spare. Cell 3, for instance, starts at 8 + 24 = 32.
            Put32(b, OBJ_CELLS + 8 * i, l.cells[i].waitMs);
            Put16(b, OBJ_CELLS + 8 * i + 4, l.cells[i].cgbNo);
            Put8(b, OBJ_CELLS + 8 * i + 6, l.cells[i].skipOnRepeat);
        }
    Put16(b, OBJ_CELL_COUNT, l.cellCount);
    Put8(b, OBJ_WRAPPED, l.wrapped);
    PutText(b, OBJ_FILE, l.aniMoveFile, SAVE_TEXT_FIELD);
    Put8(b, OBJ_SOURCE, l.aniMoveSource);
    Put16(b, OBJ_CGB, uint16_t(l.cgbNo));
    Put16(b, OBJ_BASE_CGB, uint16_t(l.baseCgbNo));
    PutRect(b, OBJ_DEST, l.destAnimating ? l.destTarget : l.dest);
    PutRect(b, OBJ_SCR, l.scrAnimating ? l.scrTarget : l.scr);
    Put8(b, OBJ_ZOOM, l.zoomMode);
    PutF64(b, OBJ_SPIN, l.spinAnimating ? l.spinTarget : l.spin);
    // A fade from 0 to 255 that has reached 100 is saved as 255. The animation itself is not
    // stored, and DecodeSavedObjLayer clears the animating flags, so the loaded object stands
    // where the movement would have ended.
    Put8(b, OBJ_ALPHA, l.alphaAnimating ? l.alphaTarget : l.alpha);
    for (int i = 0; i < COLOR_PARAMS; ++i)
        Put16(b, OBJ_COLOR + 2 * i, uint16_t(l.colorAnimating ? l.colorTarget[i] : l.color[i]));
    Put8(b, OBJ_ANI_MODE, l.aniMoveMode);
    Put32(b, OBJ_ANI_FRAME, l.aniMoveFrame);
    Put8(b, OBJ_ANI_LOOPED, l.aniMoveLooped);
    for (int i = 0; i < ANI_LIST_COUNT; ++i) {
        Put32(b, OBJ_REPEATS + 4 * i, l.listRepeats[i]);
        PutText(b, OBJ_LIST + ANI_LIST_NAME_BYTES * i, l.list[i].data(), ANI_LIST_NAME_BYTES);
    }
    Put8(b, OBJ_LIST_INDEX, l.listIndex);
    Put8(b, OBJ_LIST_MODE, l.listMode);
    Put32(b, OBJ_SPEED_ADD, uint32_t(l.aniMoveSpeedAdd));
    PutF64(b, OBJ_SPEED, l.aniMoveSpeed);
    PutF64(b, OBJ_EFS_SPEED, l.efsSpeed);
    Put8(b, OBJ_EFS_PAUSE, l.efsPause);
    for (int i = 0; i < 4; ++i) Put32(b, OBJ_TRANS + 4 * i, uint32_t(l.transAnimating ? l.transTarget[i] : l.aniMoveTrans[i]));
    PutF64(b, OBJ_TRANS_ANGLE, l.transAnimating ? l.transAngleTarget : l.aniMoveTransAngle);
    Put8(b, OBJ_QUALITY, l.aniMoveInterpolation);
    return b;
}

// Two negative numbers are allowed besides the buffers of the table. -2 means the object has a
// picture of its own, which then follows its record in the file; -1 is what the capture writes
// when there is no such picture. With 100 buffers, -2, -1 and 0 to 99 pass, while -3 and 100 are
// refused.
bool CgbNumberFits(int16_t no, const LocalSaveCounts& c) { return no == -1 || no == -2 || (no >= 0 && uint32_t(no) < c.cgbCount); }

// Gives null for a usable record, else a fixed text for the refusal. XferLocalSave calls it as
// soon as a record is read, before the record's CG numbers decide whether pictures follow.
const char* CheckObjRecord(const std::vector<uint8_t>& b, const LocalSaveCounts& c) {
    if (!HasZero(b, OBJ_FILE, SAVE_TEXT_FIELD)) return "an object's file name has no end";
    for (int i = 0; i < ANI_LIST_COUNT; ++i)
        if (!HasZero(b, OBJ_LIST + ANI_LIST_NAME_BYTES * i, ANI_LIST_NAME_BYTES)) return "an object's play list name has no end";
    if (!CgbNumberFits(int16_t(Get16(b, OBJ_CGB)), c) || !CgbNumberFits(int16_t(Get16(b, OBJ_BASE_CGB)), c))
        return "an object names a CG buffer out of range";
    // The count may equal ANI_CELL_COUNT, which is a full table. It is checked before the loop
    // below uses it, so the loop stays inside the record. Cells beyond the count are not examined,
    // and a number left over there does not refuse the file.
    const uint16_t cells = Get16(b, OBJ_CELL_COUNT);
    if (cells > ANI_CELL_COUNT || Get16(b, OBJ_CELL) > ANI_CELL_COUNT) return "an object's cell count is out of range";
    for (uint16_t i = 0; i < cells; ++i)
        if (Get16(b, OBJ_CELLS + 8 * i + 4) >= c.cgbCount) return "an object's cell names a CG buffer out of range";
    if (b[OBJ_LIST_INDEX] >= ANI_LIST_COUNT) return "an object's play list index is out of range";
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The two directions of one transfer routine
// ---------------------------------------------------------------------------------------
struct SaveWriter {
    // The Xfer functions are written once for both directions, so the order and width of each
    // field stand in one place. This constant lets them choose at compile time the few steps that
    // differ, such as sizing a vector before reading. SaveReader must offer the same member names
    // wherever the shared code uses them.
    static constexpr bool reading = false;
    // Written into w, or, with out set, streamed to the file: the small fields gather in w and
    // go out in runs, and a long run (an image's pixels) is written straight from where it lies.
    ByteWriter w;
    // Null keeps the whole save in w, which is how SerializeLocalSave gets its bytes. The writer
    // does not own the file; StreamLocalSave keeps it alive and commits it.
    HostAtomicWriter* out = nullptr;
    static constexpr size_t kRun = size_t(1) << 16;
    // An empty buffer counts as success and causes no write. The buffer is emptied even when the
    // write failed, and clearing a vector keeps its capacity, so the room reserved by
    // StreamLocalSave serves for every run.
    bool Spill() {
        std::vector<uint8_t>& b = w.Bytes();
        const bool ok = b.empty() || out->Write(b.data(), b.size());
        b.clear();
        return ok;
    }
    void U8(uint8_t& v) { w.U8(v); }
    void U16(uint16_t& v) { w.U16(v); }
    void U32(uint32_t& v) { w.U32(v); }
    void I32(int32_t& v) { w.I32(v); }
    void F64(double& v) { w.F64(v); }
    void Raw(uint8_t* p, size_t n) {
        // The gathered bytes must go out before a long run, or the file would have its fields out
        // of order. With 10 bytes gathered and a run of 100000, the 10 are written first and the
        // 100000 then go straight from the caller's memory. A shorter run is gathered, and only
        // after that is the size looked at.
        if (out && n >= kRun) {
            if (Spill()) out->Write(p, n);
            return;
        }
        w.Bytes(p, n);
        if (out && w.Size() >= kRun) Spill();
    }
    // Padding also looks at the gathered size, as Raw does. The single-value methods do not, so
    // what they add is written out at the next Raw or Zeros that finds the buffer full, or by the
    // last Spill.
    void Zeros(size_t n) {
        w.Zeros(n);
        if (out && w.Size() >= kRun) Spill();
    }
    void Text(std::string& s, size_t n) { w.Text(s, n); }
    // A text field that must hold its zero and is given as bytes.
    void TextBytes(uint8_t* p, size_t n) { w.Bytes(p, n); }
    // The shared code can call Fail, Ok and Left without knowing its direction. For a writer they
    // have no effect: Ok stays true and Left is as large as possible. A failure to write has to
    // show in the result of StreamLocalSave instead.
    bool Fail(const char*) { return false; }
    bool Ok() const { return true; }
    size_t Left() const { return SIZE_MAX; }
};

// The bytes of a save as the parse reads them: a buffer in memory, or a file read front to
// back. Short fields come through a window; long runs (picture rows, large records) go
// straight from the file to where they are kept, so a picture is not copied on its way in.
// Reading past the end (of the length given, or of a file that another program shortened
// meanwhile) gives zeros and clears ok.
class SaveInput {
public:
    // Also the longest piece that Peek or Take can give from a file, since the piece has to lie in
    // the window as one run. ParseLocalSaveInput peeks at the whole header, so SAVE_HEADER_SIZE
    // must not grow beyond this.
    static constexpr size_t kWindow = size_t(1) << 16;
    // A buffer in memory is its own window: all of it counts as held from the start and nothing is
    // copied. The bytes must stay in place as long as this object reads them.
    SaveInput(const uint8_t* data, size_t size) : data_(data), end_(size), size_(size) {}
    // The length is taken once, here, and bounds every later read. The window starts empty, so the
    // first request fills it. The file is borrowed and must outlive this object.
    explicit SaveInput(HostFileReader* file)
        : size_(file->Size()), file_(file), window_(new uint8_t[kWindow]) {
        data_ = window_.get();
    }
    // The next n bytes (n at most kWindow from a file); null, and not ok, when the input ends
    // first. Peek leaves them to be read.
    const uint8_t* Peek(size_t n) { return Need(n) ? data_ + at_ : nullptr; }
    // The pointer is good only until the next read, because refilling the window moves its
    // contents. The callers copy what they need before they read on.
    const uint8_t* Take(size_t n) {
        const uint8_t* p = Peek(n);
        if (p) Step(n);
        return p;
    }
    // All n bytes of the target are written in either case: the input's bytes, or zeros when it
    // ends first. A caller may therefore read several fields in a row and ask Ok once afterwards.
    void Read(uint8_t* to, size_t n) {
        if (n == 0) return;
        if (n <= kWindow || !file_) {
            const uint8_t* p = Take(n);
            if (p) std::memcpy(to, p, n);
            else std::memset(to, 0, n);
            return;
        }
        if (!ok_ || n > Left()) {
            Fail();
            std::memset(to, 0, n);
            return;
        }
        const size_t held = end_ - at_;  // less than n: the window is smaller
        // What the window already holds comes first, then the rest directly from the file. For a
        // run of 200000 bytes with 5000 held, 5000 are copied and 195000 read straight into place.
        // Step then leaves the window empty, so the next short field fills it from the position
        // after this run.
        std::memcpy(to, data_ + at_, held);
        Step(held);
        const size_t got = file_->Read(to + held, n - held);
        pos_ += got;
        if (got < n - held) {
            Fail();
            std::memset(to + held + got, 0, n - held - got);
        }
    }
    // Goes in pieces because Take cannot give more than a window's length from a file. The bytes
    // skipped are not looked at, so reserved fields may hold anything, but they must exist: an
    // input that ends within them fails.
    void Skip(size_t n) {
        while (n > 0 && ok_) {
            const size_t k = std::min(n, kWindow);
            if (!Take(k)) return;
            n -= k;
        }
    }
    uint64_t Left() const { return size_ - pos_; }
    bool Ok() const { return ok_; }
    // A failure is final, as nothing sets ok_ back to true. Moving both positions to the end makes
    // Left return 0, so the count checks that compare against it fail as well.
    void Fail() {
        ok_ = false;
        pos_ = size_;
        at_ = end_;
    }
    // True when the input ends exactly where it was read to: nothing left of the length given,
    // and a file has not grown meanwhile.
    bool AtEnd() {
        if (!ok_ || Left() != 0) return false;
        uint8_t more;
        return !file_ || file_->Read(&more, 1) == 0;
    }

private:
    // The two positions move together but mean different things: at_ is a place in the window and
    // goes back to 0 on a refill, while pos_ counts from the start of the input and only grows.
    void Step(size_t n) {
        at_ += n;
        pos_ += n;
    }
    // After a true result, n bytes lie in one run at at_. Nothing is consumed here; that is left
    // to Step.
    bool Need(size_t n) {
        if (!ok_ || n > Left()) {
            Fail();
            return false;
        }
        if (end_ - at_ >= n) return true;
        if (!file_ || n > kWindow) {
            Fail();
            return false;
        }
        // The bytes held move to the front; the window fills up, never beyond the length given.
        const size_t held = end_ - at_;
        // The old and new places can overlap, hence memmove rather than memcpy.
        std::memmove(window_.get(), window_.get() + at_, held);
        at_ = 0;
        // Left still counts the bytes held, so they are taken off before asking for more. With 3
        // bytes held, 100000 left and a window of 65536, the smaller of 65533 and 99997 is read,
        // and the window is full. A file that gives less than n in total is treated as ended.
        end_ = held + file_->Read(window_.get() + held, size_t(std::min<uint64_t>(kWindow - held, Left() - held)));
        if (end_ - at_ < n) {
            Fail();
            return false;
        }
        return true;
    }
    const uint8_t* data_ = nullptr;
    size_t at_ = 0, end_ = 0;      // in the window: the next byte, the end of the bytes held
    uint64_t pos_ = 0, size_ = 0;  // bytes read so far; the input's length
    HostFileReader* file_ = nullptr;
    std::unique_ptr<uint8_t[]> window_;
    bool ok_ = true;
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct SaveReader {
    static constexpr bool reading = true;
    explicit SaveReader(SaveInput& input) : in(input) {}
    SaveInput& in;
    // The first reason given. It stays null when the input merely ran out, and the parse then
    // reports an early end.
    const char* why = nullptr;
    // A value read past the end is 0 rather than left unset, here and in the wider reads below, so
    // the shared code has defined values to work with until it next asks Ok.
    void U8(uint8_t& v) {
        const uint8_t* p = in.Take(1);
        v = p ? p[0] : 0;
    }
    void U16(uint16_t& v) {
        const uint8_t* p = in.Take(2);
        v = p ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    void U32(uint32_t& v) {
        const uint8_t* p = in.Take(4);
        v = p ? Le32(p) : 0;
    }
    void I32(int32_t& v) {
        uint32_t u;
        U32(u);
        v = int32_t(u);
    }
    void F64(double& v) {
        const uint8_t* p = in.Take(8);
        const uint64_t u = p ? uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32 : 0;
        std::memcpy(&v, &u, 8);
    }
    void Raw(uint8_t* p, size_t n) { in.Read(p, n); }
    void Zeros(size_t n) { in.Skip(n); }
    // The field takes n bytes of the file whatever the text's length, and what follows the first
    // zero is ignored. A field without a zero refuses the file. If the input ends first, the
    // string keeps what it had. As the bytes come through Take, n must fit the window.
    void Text(std::string& s, size_t n) {
        const uint8_t* p = in.Take(n);
        if (!p) return;
        const void* z = std::memchr(p, 0, n);
        if (!z) {
            Fail("a text field has no end");
            return;
        }
        s.assign(reinterpret_cast<const char*>(p), size_t(static_cast<const uint8_t*>(z) - p));
    }
    void TextBytes(uint8_t* p, size_t n) {
        in.Read(p, n);
        if (in.Ok() && !std::memchr(p, 0, n)) Fail("a text field has no end");
    }
    // Only the first reason is kept, as later ones tend to follow from it. Failing the input as
    // well makes the reads that are still to come give zeros, so the shared code runs out without
    // each step testing for errors.
    bool Fail(const char* text) {
        if (!why) why = text;
        in.Fail();
        return false;
    }
    bool Ok() const { return in.Ok() && !why; }
    uint64_t Left() const { return in.Left(); }
    // Fills the parts of a picture straight from the input, counting down the stored bytes.
    CgBlockFill Filler(uint64_t* left) {
        // The returned function keeps the pointer to the count, so the variable behind it must
        // live until the picture has been read. Whatever remains in the count afterwards is
        // skipped by the caller, which brings the reader to the end of the stored block.
        return [this, left](uint8_t* to, size_t n) {
            in.Read(to, n);
            *left -= n;
            return in.Ok();
        };
    }
    // A plain block of s stored bytes (s checked against what is left).
    void PlainBlock(CGImage& image, uint32_t s) {
        // Too short even for the head of a picture. The bytes are skipped first so that a file
        // which ends inside them is reported as ending early, and only a complete block as
        // damaged.
        if (s < CG_PIXEL_OFFSET) {
            in.Skip(s);
            if (Ok()) Fail("an image block is damaged");
            return;
        }
        uint8_t head[CG_PIXEL_OFFSET];
        in.Read(head, sizeof head);
        if (!Ok()) return;
        uint64_t left = s - CG_PIXEL_OFFSET;
        const bool made = ReadCg00Raw(&image, head, s, Filler(&left));
        in.Skip(size_t(left));  // stored bytes the block does not use (such a block is refused)
        // The stored length must be exactly what a picture of this size takes. A longer or shorter
        // block is refused even when its rows could be read.
        if (Ok() && (!made || s != GetPlainBlockBytes(image))) Fail("an image block is damaged");
    }
    // A stream picture: its 84-byte head, then its colour rows and mask rows.
    void StreamImage(CGImage& image) {
        uint8_t head[CG_HEAD_BLOCK_BYTES];
        in.Read(head, sizeof head);
        if (!Ok()) return;
        // The two byte counts come from the picture's own head, there being no length in front of
        // a stream picture. XferStoredImage puts them there when it writes.
        const uint32_t pixelBytes = Le32(head + offsetof(CGHeader, pixelBytes));
        const uint32_t maskBytes = Le32(head + offsetof(CGHeader, maskBytes));
        // Summed in 64 bits, because two 32-bit counts can exceed 32 bits: 0xFFFFFFFF + 2 would
        // wrap to 1 and pass the check below. The check comes before the counts are handed to the
        // picture code.
        uint64_t left = uint64_t(pixelBytes) + maskBytes;
        if (left > Left()) {
            Fail("an image is longer than the file");
            return;
        }
        const bool made = ReadGdipCgRaw(&image, head, pixelBytes, maskBytes, Filler(&left));
        in.Skip(size_t(left));
        if (Ok() && !made) Fail("a stored image is damaged");
    }
};

template <class IO>
void XferPlainBlock(IO& io, CGImage& image) {
    // Four bytes of length, then the block itself. A length of 0 means no picture and is allowed
    // here, for example for an empty spare text picture; a reader then leaves the image as it was.
    uint32_t s = io.reading ? 0 : uint32_t(GetPlainBlockBytes(image));
    io.U32(s);
    if constexpr (IO::reading) {
        if (s == 0) return;
        if (s > io.Left()) {
            io.Fail("an image is longer than the file");
            return;
        }
        io.PlainBlock(image, s);
    } else {
        // Header and pixels are written in one run starting at the header, so the image must keep
        // them in one block. That is what a plain image means here.
        if (s) io.Raw(reinterpret_cast<uint8_t*>(image.header), s);
    }
}

template <class IO>
void XferStoredImage(IO& io, StoredImage& st) {
    // The form is worked out from the picture when writing and taken from the file when reading. 0
    // is a plain block with a length in front, 1 a stream picture whose lengths lie in its head.
    if constexpr (!IO::reading) st.form = st.image.IsPlain() ? 0 : 1;
    io.U8(st.form);
    if (st.form == 0) {
        XferPlainBlock(io, st.image);
        // A length of 0 passes in XferPlainBlock but not here: a CG buffer or object record has
        // announced a picture, so there must be one.
        if constexpr (IO::reading)
            if (io.Ok() && !st.image.HasImage()) io.Fail("a stored image is empty");
        return;
    }
    if (st.form != 1) {
        io.Fail("a stored image has an unknown form");
        return;
    }
    if constexpr (IO::reading) {
        io.StreamImage(st.image);
    } else {
        // The head as the image holds it, with the byte counts of the rows that follow.
        CgBlock& b = *st.image.block;
        // The head is copied because its byte counts are replaced for the file; the image in use
        // keeps its own. Without mask rows the mask count is written as 0, which tells the reader
        // to expect none.
        std::vector<uint8_t> head(b.bytes.get(), b.bytes.get() + CG_HEAD_BLOCK_BYTES);
        const uint32_t maskBytes = b.pair.mask ? b.pair.maskBytes : 0;
        Put32(head, offsetof(CGHeader, pixelBytes), b.pair.colourBytes);
        Put32(head, offsetof(CGHeader, maskBytes), maskBytes);
        io.Raw(head.data(), head.size());
        io.Raw(b.pair.colour.get(), b.pair.colourBytes);
        if (maskBytes) io.Raw(b.pair.mask.get(), maskBytes);
    }
}

template <class IO>
void XferTimer(IO& io, SavedTimer& t) {  // 112 bytes
    // The widths add up to the 112 bytes: 4 + 4 + 8 + 40 + 1 + 7 + 8 + 40. The run-time values are
    // written as zeros and skipped on reading, and RestoreTimer builds a working timer from the
    // four values that are kept.
    io.U32(t.count);
    io.Zeros(4);
    io.F64(t.countScaled);
    io.Zeros(40);  // period, frequency, base, last read, last ms, handle: run-time values
    io.U8(t.exempt);
    io.Zeros(7);
    io.F64(t.speed);
    io.Zeros(40);
}

template <class IO>
void XferProcState(IO& io, SavedProcState& p) {  // 296 bytes
    // The fields before the first timer take 24 bytes, so the timers start at 24 and 144, and the
    // last field ends at 296. A field added here needs as many bytes taken from the zeros beside
    // it, or all that follows in the file would move.
    io.U16(p.seenNo);
    io.Zeros(2);
    io.Zeros(4);  // the Seen link
    io.U32(p.cursor);
    io.I32(p.debugLine);
    io.U8(p.ifFlag);
    io.U8(p.waitFlag);
    io.Zeros(6);
    XferTimer(io, p.waitCounter);
    io.U8(p.countFlag);
    io.Zeros(7);
    XferTimer(io, p.secondCounter);
    io.U8(p.dispWaitFlag);
    io.Zeros(3);
    io.U32(p.savedWaitMs);
    io.Zeros(8);
    io.F64(p.savedCount);
    io.F64(p.savedSpeed);
    io.U32(p.origin);
    io.Zeros(4);
}

template <class IO>
void XferFrames(IO& io, std::vector<SavedFrame>& frames) {
    // The list carries no count. Each frame says whether another follows, so the reader learns the
    // depth as it goes and ends with at least one frame. A frame takes 12 bytes of its own and 296
    // of state.
    for (size_t i = 0;; ++i) {
        if constexpr (IO::reading) {
            // Tested before the frame is added, so exactly SAVE_MAX_CALL_DEPTH frames are accepted
            // and one more is refused. Without the bound a file whose frames all announce a
            // successor would grow the vector until the input ended.
            if (i >= SAVE_MAX_CALL_DEPTH) {
                io.Fail("a call stack is deeper than the call bound");
                return;
            }
            frames.emplace_back();
        }
        SavedFrame blank;  // a writer given no frame writes one empty frame: block 17 is never empty
        SavedFrame& f = i < frames.size() ? frames[i] : blank;
        // Three frames are written with next as 1, 1 and 0. On reading, both values are replaced
        // by the file's; link is then ignored, and any value of next other than 0 means that
        // another frame follows.
        uint32_t link = 0, next = i + 1 < frames.size() ? 1 : 0;  // the state link is a pointer slot
        io.U32(link);
        io.U32(next);
        io.U8(f.kind);
        io.Zeros(3);
        XferProcState(io, f.state);
        if constexpr (IO::reading)
            if (io.Ok() && f.kind > 1) io.Fail("a call frame has an unknown kind");
        if (!io.Ok() || next == 0) return;
    }
}

template <class IO>
void XferLocalSave(IO& io, LocalSaveData& d, const LocalSaveCounts& c) {
    // A record of fixed size n: read into v, or written from v cut or padded with zeros to n.
    auto fixed = [&io](std::vector<uint8_t>& v, size_t n) {
        if constexpr (IO::reading) {
            v.assign(n, 0);
            io.Raw(v.data(), n);
        } else {
            // Writing exactly n bytes keeps the following fields in place even if the record has
            // another length: 300 bytes for a field of 301 get one zero added. On reading, the
            // vector gets its full n bytes even after a failure, so fixed offsets into it stay
            // within its bounds.
            const size_t have = std::min(v.size(), n);
            io.Raw(v.data(), have);
            io.Zeros(n - have);
        }
    };
    // Header.
    io.U32(d.definitionWord);
    // From here to the thumbnail's length the order and widths must agree with the SAVE_..._OFFSET
    // constants. ReadSaveComment, ReadSaveTime and their like pick these fields out of the file by
    // offset without a full parse, and CommitSaveFile writes the time into place the same way.
    io.Text(d.identity, SAVE_TEXT_FIELD);
    io.Raw(d.comment.data(), d.comment.size());
    io.Raw(d.time.data(), d.time.size());
    io.Raw(d.speakerName.data(), d.speakerName.size());
    io.Raw(d.messageText.data(), d.messageText.size());
    XferPlainBlock(io, d.thumbnail);
    // 1 variables.
    if constexpr (IO::reading) {
        // The file does not say how many variables it holds. The running game's counts size the
        // tables when reading, and a writer goes by the vectors it is given. A save made with
        // other counts puts later blocks in the wrong place, and the checks there or the test for
        // the exact end are what refuse it.
        d.di.assign(c.diCount, 0);
        d.si.assign(size_t(c.siCount) * STR_VAR_SIZE, 0);
    }
    for (int32_t& v : d.di) io.I32(v);
    io.Raw(reinterpret_cast<uint8_t*>(d.si.data()), d.si.size());
    // 2 object groups.
    for (uint32_t& v : d.objGroups) io.U32(v);
    // 3 modes.
    io.Raw(d.modes.data(), d.modes.size());
    io.U32(d.skipLockCount);
    // 4 and 5 key tables.
    fixed(d.keyTables, SAVE_KEY_TABLES_SIZE);
    uint32_t n = uint32_t(d.keyStack.size());
    io.U32(n);
    if constexpr (IO::reading) {
        // Both bounds are tested before the vector is sized: the fixed limit, and whether the file
        // still has that many records. The product is taken in 64 bits so that a large count
        // cannot wrap to a small number.
        if (n > SAVE_MAX_STACK_ENTRIES || uint64_t(n) * SAVE_KEY_STACK_RECORD > io.Left()) {
            io.Fail("the key-input stack count is out of range");
            return;
        }
        d.keyStack.resize(n);
    }
    for (auto& rec : d.keyStack) fixed(rec, SAVE_KEY_STACK_RECORD);
    // 6 message and selection state; 7 the texts again.
    fixed(d.messageState, 320 + 12 * size_t(c.selectionCapacity));
    io.Raw(d.messageAgain.data(), d.messageAgain.size());
    // 8 cursor, placeholders, background, backlog.
    io.Text(d.cursorFile, SAVE_TEXT_FIELD);
    // Each of the 26 placeholders takes 8 bytes, its kind padded to four and then its index, which
    // makes 208 bytes in all. The parse checks the indexes later, once everything has been read.
    for (size_t i = 0; i < 26; ++i) {
        io.U8(d.placeholderKinds[i]);
        io.Zeros(3);
        io.U32(d.placeholderIndexes[i]);
    }
    io.Raw(d.background.data(), 3);
    io.U32(d.backlogIndex);
    n = uint32_t(d.backlog.size());
    io.U32(n);
    io.U8(d.backlogRecording);
    if constexpr (IO::reading) {
        // The entries must fit the game's ring and the position must be a slot of it. For a ring
        // of 100 the position may be 0 to 99 and the count 0 to 100; a game without a ring may
        // store only 0 for both.
        if (n > c.backlogCount || (c.backlogCount ? d.backlogIndex >= c.backlogCount : d.backlogIndex != 0)) {
            io.Fail("the backlog count or position is out of range");
            return;
        }
        d.backlog.resize(n);
    }
    for (SavedBacklogEntry& e : d.backlog) {
        io.U16(e.seenNo);
        io.Zeros(2);
        io.I32(e.namePos);
        io.I32(e.textPos);
        io.U16(e.voiceNo);
        io.Zeros(2);
        // A slot that stood for a pointer: it only tells whether a voice name follows. Entries
        // therefore differ in size, 20 bytes without a voice and 21 plus the name field with one.
        uint32_t ptr = e.hasVoice ? 1 : 0;
        io.U32(ptr);
        e.hasVoice = ptr != 0;
        if (!e.hasVoice) continue;
        // The length counts the closing zero, so "a01" gives 4. Cutting the name to 254 bytes
        // keeps the length at 255 or less, the most one byte can hold. When reading, the value
        // from the file replaces this one.
        uint8_t len = uint8_t(std::min<size_t>(e.voiceFile.size(), 254) + 1);
        io.U8(len);
        if (len == 0) {
            io.Fail("a backlog voice name is empty");
            return;
        }
        io.Text(e.voiceFile, len);
    }
    // 9 message wait and icons.
    fixed(d.waitState, 301);
    // 10 buttons.
    const size_t buttonBlock = SAVE_BUTTON_HEAD + size_t(c.buttonCount) * (SAVE_BUTTON_RECORD + 4);
    n = uint32_t(d.buttonStack.size());
    io.U32(n);
    if constexpr (IO::reading) {
        // Counts one block for each stacked set; the current set follows as one more block of the
        // same size. All of them must have that size, since the file stores no size for any of
        // them.
        if (n > SAVE_MAX_STACK_ENTRIES || uint64_t(n) * buttonBlock > io.Left()) {
            io.Fail("the button stack count is out of range");
            return;
        }
        d.buttonStack.resize(n);
    }
    for (auto& rec : d.buttonStack) fixed(rec, buttonBlock);
    fixed(d.buttons, buttonBlock);
    if (!io.Ok()) return;
    // 11 CG buffers.
    if constexpr (IO::reading) d.cgbs.resize(c.cgbCount);
    for (SavedCgb& b : d.cgbs) {
        // Kind 0 is an empty buffer, 1 stores just the name of the image, to be loaded again from
        // the game's files, and 2 stores the picture itself. The slot's place in the list is its
        // buffer number, so empty buffers are written too.
        io.U8(b.kind);
        if (b.kind == 1) io.Text(b.name, SAVE_TEXT_FIELD);
        else if (b.kind == 2) XferStoredImage(io, b.image);
        else if (b.kind != 0) io.Fail("a CG buffer has an unknown kind");
        if (!io.Ok()) return;
    }
    // 12 mask slots.
    if constexpr (IO::reading) d.msks.resize(c.mskCount);
    for (std::string& m : d.msks) io.Text(m, SAVE_TEXT_FIELD);
    // 13 objects.
    if constexpr (IO::reading) d.objs.resize(c.objCount);
    for (SavedObj& o : d.objs) {
        fixed(o.record, SAVE_OBJ_RECORD);
        if (!io.Ok()) return;
        if constexpr (IO::reading) {
            if (const char* bad = CheckObjRecord(o.record, c)) {
                io.Fail(bad);
                return;
            }
            // Whether a picture follows is not stored separately: the CG number -2 in the record
            // says so. The record has to be complete and checked at this point, because a wrong
            // answer would take the next object's bytes for a picture or the other way round.
            o.hasImage = int16_t(Get16(o.record, OBJ_CGB)) == -2;
            // The base picture is expected only when the spin is not 0 and the base number is -2.
            // CaptureLocalSave applies the same two conditions and changes a -2 that has no
            // picture behind it to -1, which keeps writer and reader in step.
            o.hasBase = GetF64(o.record, OBJ_SPIN) != 0.0 && int16_t(Get16(o.record, OBJ_BASE_CGB)) == -2;
        }
        if (o.hasImage) XferStoredImage(io, o.image);
        if (o.hasBase) XferStoredImage(io, o.base);
        if (!io.Ok()) return;
    }
    // 14 message-window images.
    io.U8(d.shadowFlag);
    XferPlainBlock(io, d.msgImage1);
    XferPlainBlock(io, d.msgImage2);
    // 15 audio.
    if constexpr (IO::reading) d.channels.resize(c.channelCount);
    for (SavedAudioChannel& a : d.channels) {
        io.U8(a.resume);
        io.Text(a.file, SAVE_TEXT_FIELD);
        io.Text(a.displayName, SAVE_TEXT_FIELD);
        io.Zeros(3);
        io.U32(a.offset);
        io.U32(a.size);
        io.I32(a.repeat);
        io.I32(a.fadeInTicks);
        io.I32(a.fadeOutTicks);
        io.U8(a.fadeMode);
        io.Zeros(3);
        io.I32(a.crossFadeInVolume);
    }
    if (!io.Ok()) return;
    // 16 sub processes.
    for (SavedSubProc& p : d.subProcs) {
        io.I32(p.lock);
        uint8_t has = p.hasState ? 1 : 0;
        io.U8(has);
        p.hasState = has != 0;
        if (has > 1) io.Fail("a process slot's state byte is not 0 or 1");
        if (!p.hasState || !io.Ok()) continue;
        XferProcState(io, p.state);
        // A sub process may have a state and no stack, so a byte tells which. Without it
        // XferFrames would store one blank frame for an empty stack, and the loaded process would
        // come back one call deep.
        uint8_t hasStack = p.stack.empty() ? 0 : 1;
        io.U8(hasStack);
        if (hasStack > 1) io.Fail("a process slot's stack byte is not 0 or 1");
        if (hasStack == 1) XferFrames(io, p.stack);
        if (!io.Ok()) return;
    }
    // 17 process 0.
    io.I32(d.mainLock);
    // Process 0 has no such byte. Its stack is taken to be present, and CaptureLocalSave refuses
    // to make a save when it is empty.
    XferFrames(io, d.mainStack);
}

// A button set must name processes and objects of this game and keep its chain in the table.
const char* CheckButtonBlock(const std::vector<uint8_t>& block, const LocalSaveCounts& c) {
    ButtonSet set;
    if (!DecodeButtonSet(block, c.buttonCount, &set)) return "a button block has the wrong size";
    for (const ButtonRecord& b : set.buttons) {
        // The owner and the process must be slots of the process table for every button, but the
        // object number matters only for buttons of the object kind, so other kinds are not
        // refused for what that field holds.
        if (b.owner >= SCRIPT_PROC_COUNT || b.scriptProc >= SCRIPT_PROC_COUNT) return "a button names a process out of range";
        if (b.kind == BUTTON_KIND_OBJECT && b.object >= c.objCount) return "a button names an object out of range";
    }
    // The loop stops at the stored count or the end of the decoded chain, whichever comes first,
    // so a large count in the file cannot lead past the vector.
    for (uint32_t i = 0; i < set.orderCount && i < set.order.size(); ++i)
        if (set.order[i] >= c.buttonCount) return "the button chain names a button out of range";
    return nullptr;
}

// -1 means no lock, and RestoreProcState's callers treat only such a process as runnable. Any
// other value must be a process number. The count is cast so that the comparison stays signed and
// -1 is not taken for a huge number.
bool LockFits(int32_t lock) { return lock >= -1 && lock < int32_t(SCRIPT_PROC_COUNT); }

// A stored frame must name a loaded Seen and a cursor inside its code.
const char* CheckProcState(const SavedProcState& p, const ScriptEngine* engine) {
    // The flags can be judged without a game; the Seen and the cursor cannot. With no engine
    // given, a parse checks just the file's own values and accepts any Seen number.
    if (p.waitFlag > 1 || p.countFlag > 2) return "a process frame's counter state is out of range";
    if (!engine) return nullptr;
    auto it = engine->seenByNumber.find(p.seenNo);
    if (it == engine->seenByNumber.end() || !it->second->loaded) return "a process frame names a Seen this game does not have";
    const SeenEntry& s = *it->second;
    // The cursor may stand at the very end. For a Seen whose code starts at 40 and whose size is
    // 100, the values 40 to 100 are accepted. Below codeStart it would point into what lies before
    // the code.
    if (p.cursor < s.codeStart || p.cursor > s.Size()) return "a process frame's cursor lies outside its Seen";
    return nullptr;
}

}  // namespace

// The sizes that decide the layout of the file, taken partly from the system definition and partly
// from the tables as they stand. Call it only once those tables are built, since the parse relies
// on the counts being the ones the save was written with.
LocalSaveCounts CurrentLocalSaveCounts() {
    const SystemDef& d = gSystemDat.def;
    LocalSaveCounts c;
    c.diCount = d.diCount;
    c.siCount = d.siCount;
    c.dgCount = d.dgCount;
    c.sgCount = d.sgCount;
    c.stCount = d.stCount;
    // A negative count would become a huge one in the unsigned field, so it is raised to 0 first.
    c.objCount = uint32_t(std::max(gScreen.objCount, 0));
    c.cgbCount = uint32_t(gScreen.cgbs.size());
    c.mskCount = uint32_t(gScreen.msks.size());
    c.buttonCount = d.buttonCount;
    c.backlogCount = d.backlogCount;
    c.channelCount = d.channelCount;
    c.selectionCapacity = gSelection.capacity;
    return c;
}

// The game code may fill its array without a closing zero, so its length is bounded by the array.
// A code of "ABC" gives "lABC", which the parse and ReadOwnHeader compare with the text in the
// file's header.
std::string LocalSaveIdentity() {
    const char* code = gSystemDat.def.gameCode;
    return "l" + std::string(code, strnlen(code, sizeof gSystemDat.def.gameCode));
}

namespace {

// The writer takes the sizes the data holds.
LocalSaveCounts SerializedCounts(const LocalSaveData& data) {
    // Works back from record sizes to counts: a message state of 380 bytes is 320 fixed ones and
    // 60 for choices, which gives a capacity of 5. Records shorter than their fixed part give 0
    // instead of wrapping around. The other counts are used only when reading and are left alone.
    LocalSaveCounts c;
    c.selectionCapacity = uint32_t((data.messageState.size() >= 320 ? data.messageState.size() - 320 : 0) / 12);
    c.buttonCount = uint32_t((data.buttons.size() >= SAVE_BUTTON_HEAD ? data.buttons.size() - SAVE_BUTTON_HEAD : 0) /
                             (SAVE_BUTTON_RECORD + 4));
    return c;
}

}  // namespace

// The shared routine takes its data as changeable because a reader fills it. When writing, it sets
// each stored image's form from the picture and otherwise puts back values equal to those it
// found, hence the const_cast below.
std::vector<uint8_t> SerializeLocalSave(const LocalSaveData& data) {
    SaveWriter w;
    const LocalSaveCounts c = SerializedCounts(data);
    // The images make nearly all of a save: room for them first, so the bytes are not moved
    // while they grow.
    size_t images = GetPlainBlockBytes(data.thumbnail) + GetPlainBlockBytes(data.msgImage1) +
                    GetPlainBlockBytes(data.msgImage2);
    // An estimate for the reservation only: if it is too low, the vector grows and the bytes
    // written are the same. A stream picture counts its colour rows, its mask rows and the 84
    // bytes of its head.
    auto stored = [](const StoredImage& s) {
        if (s.image.IsPlain()) return GetPlainBlockBytes(s.image);
        return s.image.HasImage() ? size_t(s.image.block->pair.colourBytes) + s.image.block->pair.maskBytes + 84 : 0;
    };
    for (const SavedCgb& b : data.cgbs) images += stored(b.image);
    for (const SavedObj& o : data.objs) images += stored(o.image) + stored(o.base) + SAVE_OBJ_RECORD;
    w.w.Reserve(images + (1u << 20));
    XferLocalSave(w, const_cast<LocalSaveData&>(data), c);
    return std::move(w.w.Bytes());
}

bool StreamLocalSave(const LocalSaveData& data, const std::string& hostPath) {
    HostAtomicWriter file;
    if (!file.Open(hostPath)) return false;
    SaveWriter w;
    w.out = &file;
    // Twice the run length leaves room for a nearly full buffer and one more short run, so in the
    // usual course the buffer is not enlarged while the file is written.
    w.w.Reserve(SaveWriter::kRun * 2);
    XferLocalSave(w, const_cast<LocalSaveData&>(data), SerializedCounts(data));
    // The last bytes, fewer than a full run, are still in the writer and must go out before the
    // commit. If that write fails, the file is not committed.
    return w.Spill() && file.Commit();
}

namespace {

// The one parse of both inputs.
bool ParseLocalSaveInput(SaveInput& in, const LocalSaveCounts& counts, std::string_view identity,
                         const ScriptEngine* engine, LocalSaveData* out, std::string* why) {
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (in.Left() < SAVE_HEADER_SIZE) return fail("the file ends inside its header");
    {
        // Peek leaves the bytes unread, so the transfer below starts at the beginning of the file.
        // Looking at the identity first refuses another game's save before its blocks are read
        // with counts that do not belong to it.
        const uint8_t* head = in.Peek(SAVE_HEADER_SIZE);
        if (!head) return fail("the file ends early");
        const char* id = reinterpret_cast<const char*>(head + SAVE_IDENTITY_OFFSET);
        // The zero is looked for before the comparison, because comparing with id reads on until
        // it finds one.
        if (!std::memchr(id, 0, SAVE_TEXT_FIELD) || identity != id) return fail("the file is a save of another game");
    }
    SaveReader r(in);
    // From here on the output is being filled, and it is left as it stands if a later check fails.
    // A caller must use the data only after a true result.
    XferLocalSave(r, *out, counts);
    if (!r.Ok()) return fail(r.why ? r.why : "the file ends early");
    if (!in.AtEnd()) return fail("the file is longer than this game's counts give");
    // Indexes and processes.
    const LocalSaveData& d = *out;
    for (size_t i = 0; i < 26; ++i) {
        const uint8_t kind = d.placeholderKinds[i];
        // The kind selects the table the index points into. An unknown kind gets a bound of 0, and
        // the exception in the next test does not cover it, so it is refused whatever its index.
        const uint32_t bound = kind == 0 ? counts.siCount : kind == 1 ? counts.sgCount : kind == 2 ? counts.stCount : 0;
        // Index 0 is accepted for the three known kinds even if the table is empty, so a
        // placeholder at its default does not refuse the save. With a siCount of 0, kind 0 passes
        // with index 0 and fails with index 1.
        if (d.placeholderIndexes[i] >= bound && !(d.placeholderIndexes[i] == 0 && kind <= 2))
            return fail("a placeholder names a string variable out of range");
    }
    // A group runs from its first object to just before its end. With 50 objects, 10 to 50 is
    // accepted and 10 to 51 refused; equal numbers make an empty group.
    for (size_t i = 0; i < 3; ++i)
        if (d.objGroups[2 * i] > d.objGroups[2 * i + 1] || d.objGroups[2 * i + 1] > counts.objCount)
            return fail("an object group is out of range");
    for (const SavedSubProc& p : d.subProcs) {
        if (!LockFits(p.lock)) return fail("a process lock is out of range");
        if (!p.hasState) continue;
        if (const char* bad = CheckProcState(p.state, engine)) return fail(bad);
        for (const SavedFrame& f : p.stack)
            if (const char* bad = CheckProcState(f.state, engine)) return fail(bad);
    }
    if (!LockFits(d.mainLock)) return fail("a process lock is out of range");
    for (const SavedFrame& f : d.mainStack)
        if (const char* bad = CheckProcState(f.state, engine)) return fail(bad);
    {
        std::vector<const std::vector<uint8_t>*> sets = {&d.buttons};
        for (const std::vector<uint8_t>& b : d.buttonStack) sets.push_back(&b);
        for (const std::vector<uint8_t>* block : sets)
            if (const char* bad = CheckButtonBlock(*block, counts)) return fail(bad);
    }
    {
        const double value = GetF64(d.waitState, SAVE_WAIT_ALL_COUNT_VALUE);
        const double speed = GetF64(d.waitState, SAVE_WAIT_ALL_COUNT_SPEED);
        // The finite test is needed besides the limits: a NaN is not greater than anything, so the
        // comparison with 1e15 alone would let it through.
        if (d.waitState[SAVE_WAIT_ALL_COUNT_FLAG] > 2 || !std::isfinite(value) || std::fabs(value) > 1e15 ||
            !std::isfinite(speed) || std::fabs(speed) > 1e9)
            return fail("the all-count counter is out of range");
        // The icons: "SetClickOBJ" takes only objects of the table; the shown bytes are 0 or 1.
        // The voice-repeat object and button may be any number (their users bound them).
        const std::vector<uint8_t>& w = d.waitState;
        if (w[SAVE_WAIT_CLICK_SHOWN] > 1 ||
            (w[SAVE_WAIT_CLICK_MODE] != CLICK_ICON_NONE && Get16(w, SAVE_WAIT_CLICK_OBJ) >= counts.objCount))
            return fail("the click icon is out of range");
        if (w[SAVE_WAIT_KOE_SHOWN] > 1) return fail("the voice-repeat icon's state is out of range");
        if (!HasZero(w, SAVE_WAIT_LAST_VOICE_FILE, SAVE_TEXT_FIELD)) return fail("the last voice file has no end");
    }
    for (const SavedBacklogEntry& e : d.backlog) {
        // Positions can be checked only against a loaded script, and an entry with both positions
        // at -1 points nowhere, so it may carry any Seen number.
        if (!engine || (e.textPos == -1 && e.namePos == -1)) continue;
        auto it = engine->seenByNumber.find(e.seenNo);
        // A Seen that is missing or not loaded counts as size 0, and the loop below then refuses
        // any position other than -1.
        const size_t size = it != engine->seenByNumber.end() && it->second->loaded ? it->second->Size() : 0;
        for (int32_t pos : {e.namePos, e.textPos})
            if (pos != -1 && (size == 0 || pos < 0 || size_t(pos) > size))
                return fail("a backlog entry lies outside its Seen");
    }
    {
        const size_t k = counts.selectionCapacity;
        if (d.messageState[SAVE_MSG_SEL_SHOWN] > k || Get32(d.messageState, SAVE_MSG_SEL_COUNT) > 4 * k)
            return fail("the selection's choice count is out of range");
    }
    for (size_t k = 0; k < SAVE_KEY_CODES; ++k) {
        if (Get16(d.keyTables, SAVE_KEYS_PROCS + 2 * k) >= SCRIPT_PROC_COUNT) return fail("a key names a process out of range");
        if (!HasZero(d.keyTables, SAVE_KEYS_LABELS + SAVE_TEXT_FIELD * k, SAVE_TEXT_FIELD))
            return fail("a key's label has no end");
    }
    for (const std::vector<uint8_t>& rec : d.keyStack)
        for (size_t k = 0; k < SAVE_KEY_CODES; ++k)
            if (Get16(rec, SAVE_KEYS_PROCS + 2 * k) >= SCRIPT_PROC_COUNT ||
                !HasZero(rec, SAVE_KEYS_LABELS + SAVE_TEXT_FIELD * k, SAVE_TEXT_FIELD))
                return fail("a key-input stack entry is damaged");
    {
        // The fields after the choice tables move with the selection's capacity, so their place is
        // worked out from it. Font number and face are found from this start, while the window
        // numbers lie before the tables at fixed places.
        const size_t tail = SaveMessageTail(counts.selectionCapacity);
        if (Get16(d.messageState, SAVE_MSG_WND_NO) >= SYSTEMDAT_MSGWND_COUNT)
            return fail("the message window number is out of range");
        if (Get16(d.messageState, SAVE_MSG_SEL_WND_NO) >= SYSTEMDAT_SELWND_COUNT)
            return fail("the selection window number is out of range");
        if (Get16(d.messageState, tail + SAVE_MSG_FONT_NO) >= SYSTEMDAT_FONT_COUNT)
            return fail("the font number is out of range");
        if (!HasZero(d.messageState, tail + SAVE_MSG_FONT_FACE, SAVE_TEXT_FIELD)) return fail("the font face has no end");
    }
    // Block 7 is one run of bytes holding two texts: the speaker name in the first 256 and the
    // message in the 512 after it. Each part must have its own zero, since one in the second would
    // not end the first.
    if (!std::memchr(d.messageAgain.data(), 0, 256) || !std::memchr(d.messageAgain.data() + 256, 0, 512) ||
        !std::memchr(d.speakerName.data(), 0, d.speakerName.size()) ||
        !std::memchr(d.messageText.data(), 0, d.messageText.size()))
        return fail("the speaker name or the message text has no end");
    // An empty name is accepted and means the arrow cursor. A relative name such as "cur\a.cur"
    // passes, while "\cur\a.cur" is refused for its leading separator.
    if (d.cursorFile.find("..") != std::string::npos || d.cursorFile.find(':') != std::string::npos ||
        (!d.cursorFile.empty() && (d.cursorFile[0] == '\\' || d.cursorFile[0] == '/')))
        return fail("the cursor file lies outside the program folder");
    // A channel's file is played again by its stored name: a loose file of the game folder or
    // one of its archives (named with the range of the sound), never a path out of the folder.
    for (const SavedAudioChannel& a : d.channels)
        if (!IsSafeGameRelativePath(a.file)) return fail("an audio channel's file lies outside the game folder");
    return true;
}

}  // namespace

bool ParseLocalSave(const uint8_t* bytes, size_t size, const LocalSaveCounts& counts, std::string_view identity,
                    const ScriptEngine* engine, LocalSaveData* out, std::string* why) {
    SaveInput in(bytes, size);
    return ParseLocalSaveInput(in, counts, identity, engine, out, why);
}

bool ParseLocalSaveFile(HostFileReader& file, const LocalSaveCounts& counts, std::string_view identity,
                        const ScriptEngine* engine, LocalSaveData* out, std::string* why) {
    SaveInput in(&file);
    return ParseLocalSaveInput(in, counts, identity, engine, out, why);
}

namespace {

SavedTimer CaptureTimer(PreciseTimer* t) {
    SavedTimer s;
    s.count = t->count.load();
    s.countScaled = t->countScaled.load();
    s.exempt = t->tick.exempt.load();
    s.speed = t->tick.speed.load();
    return s;
}

SavedProcState CaptureProcState(ProcState& p) {
    SavedProcState s;
    // The counters as they read now (reading brings a polled counter up to date first).
    s.savedWaitMs = ReadTimerMs(p.waitCounter.get());
    s.savedCount = ReadTimerMsScaled(p.secondCounter.get());
    s.savedSpeed = p.secondCounter->tick.speed.load();
    s.seenNo = p.seenNo;
    s.cursor = p.cursor;
    s.debugLine = p.debugLine;
    s.ifFlag = p.ifFlag;
    s.waitFlag = p.waitFlag;
    // Copied after the two counters were read above, since reading them brings them up to date.
    // Taken earlier, the copy could hold an older count than savedWaitMs.
    s.waitCounter = CaptureTimer(p.waitCounter.get());
    s.countFlag = p.countFlag;
    s.secondCounter = CaptureTimer(p.secondCounter.get());
    s.dispWaitFlag = p.dispWaitFlag;
    s.origin = p.origin;
    return s;
}

// Innermost first.
std::vector<SavedFrame> CaptureStack(const std::vector<CallFrame>& stack) {
    std::vector<SavedFrame> out;
    // The running stack has its newest call at the back, the file has it first: outer, middle,
    // inner is stored as inner, middle, outer. RestoreStack turns the order round again. A frame
    // without a state keeps the blank one.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        SavedFrame f;
        f.kind = it->kind;
        if (it->state) f.state = CaptureProcState(*it->state);
        out.push_back(f);
    }
    return out;
}

// A thumbnail of the presented screen picture, width x height: the picture drawn bicubic at
// (width + 1) x (height + 1) and copied from its second column, so that its first column and
// its last row fall away. Without a screen picture the thumbnail stays black.
void MakeThumbnail(CGImage* thumb, uint16_t width, uint16_t height) {
    // The image is created before the screen is looked at, so the later early returns still leave
    // a picture of the right size to be stored.
    if (!CreateCGImage(thumb, width, height, false)) return;
    const CGImage* screen = gScreen.screenImage;
    if (!screen || !screen->HasImage()) return;
    CGImage scaled;
    const int32_t sw = int32_t(screen->Width()), sh = int32_t(screen->Height());
    if (!RotateIntoCGBuffer(&scaled, *screen, nullptr, nullptr, int32_t(width) + 1, int32_t(height) + 1, 0, 0, sw, sh,
                            0.0, 7))
        return;
    // For a thumbnail of 160 x 120 the scaled picture is 161 x 121. Placed at -1, its columns 1 to
    // 160 land on 0 to 159, and row 120 lies below the target.
    CopyImageRect(thumb, -1, 0, scaled, RECT{0, 0, int32_t(width) + 1, int32_t(height) + 1});
}

void CopyText(uint8_t* to, size_t n, std::string_view text) {
    std::memset(to, 0, n);
    // The field was filled with zeros and at most n - 1 bytes are copied, so the closing zero the
    // parse asks for is there even for a text that is too long. A name of 300 bytes in a field of
    // 256 keeps 255.
    std::memcpy(to, text.data(), std::min(text.size(), n - 1));
}

// The speaker name and the page's text, in the header and again in block 7.
void CaptureHeaderTexts(LocalSaveData* d) {
    CopyText(d->speakerName.data(), d->speakerName.size(), gMessage.name);
    CopyText(d->messageText.data(), d->messageText.size(), gMessage.pageText);
    std::memcpy(d->messageAgain.data(), d->speakerName.data(), 256);
    std::memcpy(d->messageAgain.data() + 256, d->messageText.data(), 512);
}

void CaptureModes(LocalSaveData* d) {
    d->modes[SAVE_MODE_BUTTON_UP_DOWN] = gDecideOnRelease.load();
    d->modes[SAVE_MODE_MOUSE_CAPTURE] = gMouseCaptured.load();
    d->modes[SAVE_MODE_MOUSE_ON] = gMouseOn.load();
    // Stored the other way round from the running flag: the file says whether skipping is enabled,
    // the program whether it is forbidden.
    d->modes[SAVE_MODE_SKIP_ENABLED] = gSkipForbidden.load() ? 0 : 1;
    d->modes[SAVE_MODE_MSGWND_STATE] = gMsgWndState.load();
    d->modes[SAVE_MODE_MSGWND_MODE] = gMsgWndMode.load();
    d->modes[SAVE_MODE_MSGWND_OBJ_SHOWN] = gMessage.wndObjShown;
    d->skipLockCount = gSkipLockCount.load();
    d->cursorFile = GetWindowCursorFile();  // the scenario's cursor ("SetMouseCursor"), empty for the arrow
}

// Block 4 and each entry of block 5: the key roles, then the process, the Seen and the label of
// every key's call or jump (an entry of block 5 adds two spare bytes and a link written as 0).
template <typename RoleAt>
std::vector<uint8_t> EncodeKeyTables(RoleAt role, const KeyJumpEntry* jumps, size_t size) {
    // The caller gives the size because a stack entry is longer than the running table; the extra
    // bytes stay zero. The roles come through a function since the running ones are read by load()
    // and those of a snapshot directly.
    std::vector<uint8_t> b(size, 0);
    for (size_t k = 0; k < SAVE_KEY_CODES; ++k) {
        const KeyJumpEntry& e = jumps[k];
        Put8(b, SAVE_KEYS_ROLES + k, role(k));
        Put16(b, SAVE_KEYS_PROCS + 2 * k, e.proc);
        Put16(b, SAVE_KEYS_SEENS + 2 * k, e.seen);
        PutText(b, SAVE_KEYS_LABELS + SAVE_TEXT_FIELD * k, e.label, SAVE_TEXT_FIELD);
    }
    return b;
}

// Blocks 4 and 5: the running key tables, then the key-input stack bottom first (caller holds
// gButtonLock).
void CaptureKeyTables(LocalSaveData* d) {
    d->keyTables = EncodeKeyTables([](size_t k) { return gKeyRole[k].load(); }, gKeyJumpTable, SAVE_KEY_TABLES_SIZE);
    d->keyStack.clear();
    for (const std::unique_ptr<KeyInputSnapshot>& snap : gKeyInputStack)
        d->keyStack.push_back(
            EncodeKeyTables([&snap](size_t k) { return snap->roles[k]; }, snap->jumps, SAVE_KEY_STACK_RECORD));
}

void PutColor(std::vector<uint8_t>& b, size_t at, const ColorBGR& c) {
    b[at] = c.b;
    b[at + 1] = c.g;
    b[at + 2] = c.r;
}

// Block 6 as far as this player keeps it (docs/formats.md lists the fields).
void CaptureMessageState(const ScriptEngine& engine, LocalSaveData* d, uint32_t k) {
    std::vector<uint8_t>& b = d->messageState;
    b.assign(320 + 12 * size_t(k), 0);
    const MessageState& m = gMessage;
    Put32(b, SAVE_MSG_SEL_COUNT, gSelObjCount.load());
    Put16(b, SAVE_MSG_WND_NO, gEngineText.msgWndNo);
    Put16(b, SAVE_MSG_SEL_WND_NO, gEngineText.selWndNo);
    const SelectionState& sel = gSelection;
    Put8(b, SAVE_MSG_SEL_SHOWN, sel.count);
    Put32(b, SAVE_MSG_SEL_READ_INDEX, sel.readIndex);
    Put8(b, SAVE_MSG_SEL_MODE, sel.flags);
    for (uint32_t i = 0; i < k && i < sel.choices.size(); ++i) {
        // The three values of a choice lie in three tables of k entries, not side by side. With k
        // = 8, choice 2 has its x at 8, its y at 40 and its extra value at 72, counted from the
        // start of the first table. Choices not in use stay zero.
        Put32(b, SAVE_MSG_SEL_CHOICES + 4 * i, uint32_t(sel.choices[i].x));
        Put32(b, SAVE_MSG_SEL_CHOICES + 4 * (k + i), uint32_t(sel.choices[i].y));
        Put32(b, SAVE_MSG_SEL_CHOICES + 4 * (2 * k + i), uint32_t(sel.choices[i].extra));
    }
    const size_t at = SaveMessageTail(k);
    Put32(b, at + SAVE_MSG_SEL_VALUE, uint32_t(sel.extraMax));
    Put16(b, at + SAVE_MSG_SEL_SEEN, sel.seenNo);
    Put16(b, at + SAVE_MSG_FONT_NO, m.fontNo);
    PutText(b, at + SAVE_MSG_FONT_FACE, gEngineText.fonts.face.c_str(), SAVE_TEXT_FIELD);
    PutColor(b, at + SAVE_MSG_PANEL_COLOR, m.panelColor);
    Put8(b, at + SAVE_MSG_PANEL_SWITCH, 1);
    Put8(b, at + SAVE_MSG_COLOR_ON, m.colorOn);
    PutColor(b, at + SAVE_MSG_DEFAULT_COLOR, m.defaultColor);
    PutColor(b, at + SAVE_MSG_CURRENT_COLOR, m.currentColor);
    PutColor(b, at + SAVE_MSG_SAVED_COLOR, m.savedColor);
    Put8(b, at + SAVE_MSG_COLOR_LOCK, m.colorLock);
    PutColor(b, at + SAVE_MSG_LOCKED_COLOR, m.lockedColor);
    Put8(b, at + SAVE_MSG_KEY_BUTTON_SWITCH, engine.keyButtonSwitch);
    Put8(b, at + SAVE_MSG_PANEL_ALPHA, m.panelAlpha);
    PutColor(b, at + SAVE_MSG_NAME_COLOR, m.nameColor);
    Put8(b, at + SAVE_MSG_NAME_SHOWN, m.nameShown);
    Put8(b, at + SAVE_MSG_NAME_WND_SHOWN, m.nameWndShown);
}

// Block 9: the message wait state, the click and voice-repeat icons, and the all-count counter
// ("AllCountStart": 0 stopped, 1 running, 2 paused) with its value and speed, and the last
// voice started ("KoeRepeat" plays it again).
void CaptureWaitState(ScriptEngine& engine, LocalSaveData* d) {
    std::vector<uint8_t>& b = d->waitState;
    b.assign(SAVE_WAIT_BYTES, 0);
    Put8(b, SAVE_WAIT_MSG_STATE, gMessage.waitState);
    Put16(b, SAVE_WAIT_CLICK_OBJ, gClickObj.load());
    Put8(b, SAVE_WAIT_CLICK_MODE, gClickObjMode.load());
    Put32(b, SAVE_WAIT_CLICK_X, uint32_t(gClickObjX.load()));
    Put32(b, SAVE_WAIT_CLICK_Y, uint32_t(gClickObjY.load()));
    Put8(b, SAVE_WAIT_CLICK_SHOWN, gClickObjShown.load());
    Put32(b, SAVE_WAIT_KOE_OBJ, gKoeRepeatObj.load());
    Put32(b, SAVE_WAIT_KOE_BUTTON, gKoeRepeatButton.load());
    Put16(b, SAVE_WAIT_LAST_VOICE_NO, gLastVoice.voiceNo);
    PutText(b, SAVE_WAIT_LAST_VOICE_FILE, gLastVoice.file.c_str(), SAVE_TEXT_FIELD);
    Put8(b, SAVE_WAIT_KOE_SHOWN, gKoeRepeatShown.load());
    Put8(b, SAVE_WAIT_ALL_COUNT_FLAG, engine.allCountFlag);
    // Read as of now, so a running counter is saved with the time that has passed up to the save
    // and not with its last polled value.
    PutF64(b, SAVE_WAIT_ALL_COUNT_VALUE, ReadTimerMsScaled(engine.allCountTimer.get()));
    PutF64(b, SAVE_WAIT_ALL_COUNT_SPEED, engine.allCountTimer.get()->tick.speed.load());
}

// Block 8's backlog: the entries in use, oldest first, ending with the one before the entry
// being filled (ring slots index - N to index - 1).
void CaptureBacklog(LocalSaveData* d) {
    const BacklogState& b = gBacklog;
    const size_t count = b.ring.size();
    d->backlogRecording = b.on;
    d->backlogIndex = count ? uint32_t(b.index % count) : 0;
    d->backlog.clear();
    if (count == 0) return;
    const size_t n = std::min<size_t>(b.fill, count);
    for (size_t k = n; k > 0; --k) {
        // Adding count before subtracting keeps the unsigned sum from going below zero. With a
        // ring of 10, index 2 and 4 entries in use, the slots are 8, 9, 0 and 1, from oldest to
        // newest.
        const BacklogEntry& e = b.ring[(d->backlogIndex + count - k) % count];
        SavedBacklogEntry s;
        s.seenNo = e.seenNo;
        s.namePos = e.namePos;
        s.textPos = e.textPos;
        s.voiceNo = e.voiceNo;
        s.hasVoice = e.hasVoiceFile;
        s.voiceFile = e.voiceFile.substr(0, 254);
        d->backlog.push_back(std::move(s));
    }
}

// Block 14: the shadow switch of the message text, and the spare text pictures of the message
// and the name window (the shown ones are the windows' objects).
void CaptureMessageImages(LocalSaveData* d) {
    // Before the text layers are built there is no switch to read, and the shadow is stored as on.
    d->shadowFlag = gEngineText.constructed ? gEngineText.layers[TEXT_LAYER_MESSAGE].shadowOn : 1;
    // Block 14 can hold only plain pictures. One of another form is left out, and the file then
    // has a length of 0 in its place.
    if (gScreen.msgShadowImage.IsPlain()) d->msgImage1 = gScreen.msgShadowImage;
    if (gScreen.nameShadowImage.IsPlain()) d->msgImage2 = gScreen.nameShadowImage;
}

}  // namespace

bool CaptureLocalSave(const ScriptEngine& cengine, LocalSaveData* out) {
    ScriptEngine& engine = const_cast<ScriptEngine&>(cengine);  // the counters are read, not changed
    // The caller holds gButtonLock and gObjLock, as WriteLocalSave does, so the tables do not
    // change between one block and the next. The output must be a new, empty structure, because
    // buffers, masks and objects are appended to what it holds.
    if (engine.procs[0].stack.empty()) return false;
    LocalSaveData& d = *out;
    d.definitionWord = gSystemDat.def.formatId;
    d.identity = LocalSaveIdentity();
    d.di = gDI;
    d.si = gSI;
    for (int i = 0; i < 3; ++i) {
        d.objGroups[2 * i] = uint32_t(gScreen.objRanges[i].first);
        d.objGroups[2 * i + 1] = uint32_t(gScreen.objRanges[i].end);
    }
    CaptureHeaderTexts(&d);
    CaptureModes(&d);
    CaptureKeyTables(&d);
    CaptureMessageState(engine, &d, CurrentLocalSaveCounts().selectionCapacity);
    CaptureMessageImages(&d);
    CaptureWaitState(engine, &d);
    // Block 10: the button stack and the current set (caller holds gButtonLock).
    // A set of another size (a table not built) is stored as an empty set of the game's count.
    const uint32_t buttonCount = gSystemDat.def.buttonCount;
    // The substitution matters for the file's layout: each stored set must have the block size
    // given by the game's button count, which the reader uses for all of them.
    auto encode = [buttonCount](const ButtonSet& set) {
        return EncodeButtonSet(set.buttons.size() == buttonCount ? set : MakeButtonSet(buttonCount));
    };
    d.buttonStack.clear();
    for (const ButtonSet& set : gButtonStack) d.buttonStack.push_back(encode(set));
    d.buttons = encode(gButtonSet);
    for (size_t i = 0; i < 26; ++i) {
        d.placeholderKinds[i] = engine.placeholders[i].kind;
        d.placeholderIndexes[i] = engine.placeholders[i].index;
    }
    std::memcpy(d.background.data(), gScreen.backgroundColor, 3);
    CaptureBacklog(&d);
    for (const CGBRecord& b : gScreen.cgbs) {
        SavedCgb s;
        if (b.image.HasImage()) {
            // A buffer with a name can be loaded again, so the name is enough. One without a name
            // has its picture only in memory, and the pixels themselves must go into the save.
            if (b.name[0]) {
                s.kind = 1;
                s.name.assign(b.name, strnlen(b.name, sizeof b.name));
            } else {
                s.kind = 2;
                s.image.image = b.image;
            }
        }
        d.cgbs.push_back(std::move(s));
    }
    for (const MskRecord& m : gScreen.msks) d.msks.emplace_back(m.name, strnlen(m.name, sizeof m.name));
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        const ObjRecord& o = gScreen.objs[i];
        SavedObj s;
        s.record = EncodeObjRecord(o);
        const ObjLayer& l = o.layerB.image.HasImage() ? o.layerB : o.layerA;
        s.hasImage = l.cgbNo == -2 && l.image.HasImage();
        // The record was encoded with -2, which would make the reader expect a picture. As none
        // will be written, the number becomes -1; otherwise the reader would take the following
        // bytes for one. The base number is treated the same way below.
        if (l.cgbNo == -2 && !s.hasImage) Put16(s.record, OBJ_CGB, uint16_t(-1));  // nothing to store
        if (s.hasImage) s.image.image = l.image;
        const double spin = GetF64(s.record, OBJ_SPIN);
        s.hasBase = spin != 0.0 && l.baseCgbNo == -2 && l.baseImage.HasImage();
        if (spin != 0.0 && l.baseCgbNo == -2 && !s.hasBase) Put16(s.record, OBJ_BASE_CGB, uint16_t(-1));
        if (s.hasBase) s.base.image = l.baseImage;
        d.objs.push_back(std::move(s));
    }
    // The list is sized before it is filled, so a channel that gives no snapshot keeps its default
    // entry and the later channels stay at their own numbers.
    d.channels.resize(gSystemDat.def.channelCount);
    for (uint32_t ch = 0; ch < d.channels.size(); ++ch) {
        AudioChannelSnapshot snap;
        if (!GetAudioChannelSnapshot(ch, &snap)) continue;
        SavedAudioChannel& a = d.channels[ch];
        a.resume = snap.resume ? 1 : 0;
        a.file = snap.file;
        a.displayName = snap.displayName;
        a.offset = snap.offset;
        a.size = snap.size;
        a.repeat = snap.repeat;
        a.fadeInTicks = snap.fadeInTicks;
        a.fadeOutTicks = snap.fadeOutTicks;
        a.fadeMode = snap.fadeMode;
        a.crossFadeInVolume = snap.crossFadeInVolume;
    }
    // Process 0 is stored apart at the end, so process p goes into entry p - 1. The lock is kept
    // even for a slot with no running state.
    for (uint16_t p = 1; p < SCRIPT_PROC_COUNT; ++p) {
        ProcSlot& slot = engine.procs[p];
        SavedSubProc& s = d.subProcs[p - 1];
        s.lock = slot.lock.load();
        s.hasState = slot.current != nullptr;
        if (!s.hasState) continue;
        s.state = CaptureProcState(*slot.current);
        s.stack = CaptureStack(slot.stack);
    }
    d.mainLock = engine.procs[0].lock.load();
    d.mainStack = CaptureStack(engine.procs[0].stack);
    return true;
}

namespace {

// The order matters: the timer is stopped and reset first and then given the saved counts, so
// nothing counts on while they are set. It is left stopped; RestoreProcState decides whether it
// runs again.
void RestoreTimer(PreciseTimer* t, const SavedTimer& s) {
    StopTimer(t);
    ResetTimer(t);
    {
        std::lock_guard<std::mutex> lock(t->countLock);
        t->count.store(s.count);
        t->countScaled.store(s.countScaled);
    }
    SetTimerSpeedExempt(t, s.exempt);
    SetTimerSpeed(t, s.speed);
}

std::unique_ptr<ProcState> RestoreProcState(ScriptEngine& engine, const SavedProcState& s, bool runnable) {
    std::unique_ptr<ProcState> p = NewProcState();
    p->seenNo = s.seenNo;
    // The file holds the script's number, not a pointer, so the entry is looked up again.
    // CheckProcState has made sure beforehand that the number names a loaded one.
    p->seen = FindSeen(engine, s.seenNo);
    p->cursor = s.cursor;
    p->debugLine = s.debugLine;
    p->ifFlag = s.ifFlag;
    p->waitFlag = s.waitFlag;
    p->countFlag = s.countFlag;
    p->dispWaitFlag = s.dispWaitFlag;
    p->savedWaitMs = s.savedWaitMs;
    p->savedCount = s.savedCount;
    p->savedSpeed = s.savedSpeed;
    p->origin = s.origin;
    // The wait counts on from the saved wait, the second counter from its saved value.
    SavedTimer wait = s.waitCounter, second = s.secondCounter;
    // The saved readings take the place of the counts copied with the timers, but only for a
    // counter in use. A wait that had reached 1500 ms goes on from 1500, so the script does not
    // wait the full time again.
    if (s.waitFlag) wait.count = s.savedWaitMs;
    if (s.countFlag) {
        second.countScaled = s.savedCount;
        second.speed = s.savedSpeed;
    }
    RestoreTimer(p->waitCounter.get(), wait);
    RestoreTimer(p->secondCounter.get(), second);
    // Started only after both timers have their values. A process held by a lock gets its counters
    // stopped, and so does a second counter with a flag other than 1: it keeps its value without
    // running.
    if (runnable && s.waitFlag) StartTimerMs(p->waitCounter.get(), 1);
    if (runnable && s.countFlag == 1) StartTimerMsScaled(p->secondCounter.get());
    return p;
}

void RestoreStack(ScriptEngine& engine, ProcSlot& slot, const std::vector<SavedFrame>& frames, bool runnable) {
    slot.stack.clear();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)  // stored innermost first
        slot.stack.push_back(CallFrame{RestoreProcState(engine, it->state, runnable), it->kind});
}

}  // namespace

void ApplyLocalSaveScript(ScriptEngine& engine, const LocalSaveData& d) {
    std::copy_n(d.di.begin(), std::min(d.di.size(), gDI.size()), gDI.begin());
    std::copy_n(d.si.begin(), std::min(d.si.size(), gSI.size()), gSI.begin());
    // String variables are stored as raw bytes and the parse does not look for their ends, so the
    // last byte of each is set to 0 here. The positions are STR_VAR_SIZE - 1 and every
    // STR_VAR_SIZE bytes after it.
    for (size_t at = STR_VAR_SIZE - 1; at < gSI.size(); at += STR_VAR_SIZE) gSI[at] = 0;
    for (size_t i = 0; i < 26; ++i) engine.placeholders[i] = PlaceholderSlot{d.placeholderKinds[i], d.placeholderIndexes[i]};
    for (uint16_t p = 1; p < SCRIPT_PROC_COUNT; ++p) {
        ProcSlot& slot = engine.procs[p];
        // Every sub process slot is cleared, also those the save leaves empty, so that no process
        // of the replaced game goes on running in the loaded one.
        ClearProcSlot(slot);
        const SavedSubProc& s = d.subProcs[p - 1];
        slot.lock.store(s.lock);
        if (!s.hasState) continue;
        const bool runnable = s.lock == -1;
        slot.current = RestoreProcState(engine, s.state, runnable);
        RestoreStack(engine, slot, s.stack, runnable);
    }
    UpdateLiveSubProcCount(engine);
    engine.procs[0].lock.store(d.mainLock);
    // Just the lock and the stack of process 0 are replaced. Its running state is left alone,
    // because that state is still executing the command that loads; its return leads into the
    // restored stack.
    RestoreStack(engine, engine.procs[0], d.mainStack, d.mainLock == -1);
}

// Makes the temporary save that CommitSaveFile later copies to a slot. The previous one is deleted
// first, even if this call is then blocked or fails, so an older state cannot be committed by
// mistake.
bool WriteLocalSave(ScriptEngine& engine, const std::string& hostPath, uint16_t width, uint16_t height, bool* blocked) {
    if (!engine.tempSavePath.empty()) {
        DeleteHostFile(engine.tempSavePath);
        engine.tempSavePath.clear();
    }
    if (blocked) *blocked = gSaveBlocked.load() != 0;
    // Being blocked is not an error: the result is true though nothing was written, and *blocked
    // is what tells the two apart. A caller that passes null cannot see the difference.
    if (gSaveBlocked.load() != 0) return true;
    if (hostPath.empty()) return false;
    LocalSaveData d;
    {
        // Buttons before objects, the order loading takes these locks in as well; the reverse
        // order in one place could deadlock. They are released before the file is written, so the
        // slow part does not hold up other threads.
        CriticalLockGuard buttons(gButtonLock);
        CriticalLockGuard objs(gObjLock);
        if (!CaptureLocalSave(engine, &d)) return false;
        MakeThumbnail(&d.thumbnail, width, height);
    }
    RemoveStraySaveTemps(hostPath);
    if (!StreamLocalSave(d, hostPath)) return false;
    // Set only after a complete write, so a path found here stands for a save that CommitSaveFile
    // can use.
    engine.tempSavePath = hostPath;
    return true;
}

bool CommitSaveFile(ScriptEngine& engine, const std::string& hostPath, std::array<uint16_t, 8>* timeOut) {
    if (engine.tempSavePath.empty() || hostPath.empty()) return false;
    std::vector<uint8_t> bytes;
    // The size is checked before the time is put in, as its place in the header must exist. The
    // temporary file is only read and its path kept, so the same state can be committed to several
    // slots.
    if (!ReadHostFile(engine.tempSavePath, &bytes) || bytes.size() < SAVE_HEADER_SIZE) return false;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The order is that of the Windows SYSTEMTIME structure, with the weekday before the day and 0
    // for the milliseconds. tm_year counts from 1900 and tm_mon from 0, so 125 and 2 become 2025
    // and 3.
    const std::array<uint16_t, 8> t = {uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_wday),
                                       uint16_t(tm.tm_mday), uint16_t(tm.tm_hour), uint16_t(tm.tm_min),
                                       uint16_t(tm.tm_sec), 0};
    for (size_t i = 0; i < 8; ++i) Put16(bytes, SAVE_TIME_OFFSET + 2 * i, t[i]);
    RemoveStraySaveTemps(hostPath);
    if (!WriteHostFileAtomic(hostPath, bytes.data(), bytes.size())) return false;
    if (timeOut) *timeOut = t;
    return true;
}

namespace {

// The header of a save of this game, up to the thumbnail; false for a missing, short or
// foreign file.
bool ReadOwnHeader(const std::string& hostPath, std::vector<uint8_t>* head) {
    // Only the header is read, so a menu that lists many saves does not load their pictures. An
    // empty path is refused before the file system is asked.
    if (hostPath.empty() || !ReadHostFileRange(hostPath, 0, SAVE_HEADER_SIZE, head) || head->size() < SAVE_HEADER_SIZE)
        return false;
    if (!HasZero(*head, SAVE_IDENTITY_OFFSET, SAVE_TEXT_FIELD)) return false;
    return LocalSaveIdentity() == reinterpret_cast<const char*>(head->data() + SAVE_IDENTITY_OFFSET);
}

}  // namespace

bool ReadSaveComment(const std::string& hostPath, std::array<uint8_t, 260>* comment) {
    std::vector<uint8_t> head;
    if (!ReadOwnHeader(hostPath, &head)) return false;
    std::memcpy(comment->data(), head.data() + SAVE_COMMENT_OFFSET, 260);
    return true;
}

bool WriteSaveComment(const std::string& hostPath, const uint8_t* comment260) {
    std::vector<uint8_t> head, bytes;
    // The header is checked first, so a file of another game is not rewritten. The whole file is
    // then read and written again with only the 260 comment bytes changed, and comment260 must
    // point to that many.
    if (!ReadOwnHeader(hostPath, &head) || !ReadHostFile(hostPath, &bytes) || bytes.size() < SAVE_HEADER_SIZE) return false;
    std::memcpy(bytes.data() + SAVE_COMMENT_OFFSET, comment260, 260);
    RemoveStraySaveTemps(hostPath);
    return WriteHostFileAtomic(hostPath, bytes.data(), bytes.size());
}

bool ReadSaveTime(const std::string& hostPath, std::array<uint16_t, 8>* time) {
    std::vector<uint8_t> head;
    if (!ReadOwnHeader(hostPath, &head)) return false;
    for (size_t i = 0; i < 8; ++i) (*time)[i] = Get16(head, SAVE_TIME_OFFSET + 2 * i);
    return true;
}

namespace {

RECT GetRect(const std::vector<uint8_t>& b, size_t at) {
    return RECT{int32_t(Get32(b, at)), int32_t(Get32(b, at + 4)), int32_t(Get32(b, at + 8)), int32_t(Get32(b, at + 12))};
}

void GetText(const std::vector<uint8_t>& b, size_t at, char* to, size_t n) {
    // The length is measured in the record and limited to n - 1, so the target keeps at least one
    // closing zero even if the stored field has none.
    const size_t len = strnlen(reinterpret_cast<const char*>(b.data() + at), n - 1);
    std::memset(to, 0, n);
    std::memcpy(to, b.data() + at, len);
}

}  // namespace

SavedObjBytes DecodeSavedObjLayer(const std::vector<uint8_t>& b, ObjLayer* l) {
    SavedObjBytes s;
    // A record that is too short changes nothing in the layer and gives the default bytes. Shown,
    // joined and hold belong to the object rather than to one of its layers, so they are returned
    // for the caller to apply.
    if (b.size() < SAVE_OBJ_RECORD) return s;
    s.shown = b[OBJ_SHOWN];
    s.joined = b[OBJ_JOINED];
    s.hold = b[OBJ_HOLD];
    l->aniPlayMode = b[OBJ_PLAY_MODE];
    l->cell = Get16(b, OBJ_CELL);
    l->cellCount = Get16(b, OBJ_CELL_COUNT);
    l->cells.Clear();
    for (int i = 0; i < ANI_CELL_COUNT; ++i) {
        const size_t at = OBJ_CELLS + 8 * size_t(i);
        const uint32_t wait = Get32(b, at);
        const uint16_t cgb = Get16(b, at + 4);
        const uint8_t skip = b[at + 6];
        if (wait == 0 && cgb == 0 && skip == 0) continue;  // the default of an unmade table
        // Only cells that differ from the default are put in, so an object without an animation
        // table gets none from the load. The repeats and list names below are handled in the same
        // way.
        AniCell& c = l->cells.Edit(size_t(i));
        c.waitMs = wait;
        c.cgbNo = cgb;
        c.skipOnRepeat = skip;
    }
    l->wrapped = b[OBJ_WRAPPED];
    GetText(b, OBJ_FILE, l->aniMoveFile, sizeof l->aniMoveFile);
    l->aniMoveSource = b[OBJ_SOURCE] != 0 ? 1 : 0;
    l->cgbNo = int16_t(Get16(b, OBJ_CGB));
    l->baseCgbNo = int16_t(Get16(b, OBJ_BASE_CGB));
    l->dest = GetRect(b, OBJ_DEST);
    l->scr = GetRect(b, OBJ_SCR);
    l->zoomMode = b[OBJ_ZOOM];
    l->spin = GetF64(b, OBJ_SPIN);
    l->alpha = b[OBJ_ALPHA];
    for (int i = 0; i < COLOR_PARAMS; ++i) l->color[i] = int16_t(Get16(b, OBJ_COLOR + 2 * size_t(i)));
    l->aniMoveMode = b[OBJ_ANI_MODE];
    l->aniMoveFrame = Get32(b, OBJ_ANI_FRAME);
    l->aniMoveLooped = b[OBJ_ANI_LOOPED];
    l->listRepeats.Clear();
    l->list.Clear();
    for (int i = 0; i < ANI_LIST_COUNT; ++i) {
        const uint32_t repeats = Get32(b, OBJ_REPEATS + 4 * size_t(i));
        if (repeats != 0) l->listRepeats.Edit(size_t(i)) = repeats;
        const size_t at = OBJ_LIST + ANI_LIST_NAME_BYTES * size_t(i);
        if (b[at] != 0) GetText(b, at, l->list.Edit(size_t(i)).data(), ANI_LIST_NAME_BYTES);
    }
    l->listIndex = b[OBJ_LIST_INDEX];
    l->listMode = b[OBJ_LIST_MODE];
    l->aniMoveSpeedAdd = int32_t(Get32(b, OBJ_SPEED_ADD));
    l->aniMoveSpeed = GetF64(b, OBJ_SPEED);
    l->efsSpeed = GetF64(b, OBJ_EFS_SPEED);
    l->efsPause = b[OBJ_EFS_PAUSE];
    for (int i = 0; i < 4; ++i) l->aniMoveTrans[i] = int32_t(Get32(b, OBJ_TRANS + 4 * size_t(i)));
    l->aniMoveTransAngle = GetF64(b, OBJ_TRANS_ANGLE);
    l->aniMoveInterpolation = b[OBJ_QUALITY];
    // The stored values are where the layer is now: nothing animates towards them.
    l->destTarget = l->dest;
    // With target and current value equal and the animating flags cleared below, saving again
    // right after a load gives the same values, whichever of the two EncodeObjRecord takes.
    l->scrTarget = l->scr;
    l->alphaTarget = l->alpha;
    std::copy_n(l->color, COLOR_PARAMS, l->colorTarget);
    l->spinTarget = l->spin;
    std::copy_n(l->aniMoveTrans, 4, l->transTarget);
    l->transAngleTarget = l->aniMoveTransAngle;
    l->destAnimating = l->scrAnimating = l->alphaAnimating = l->colorAnimating = l->spinAnimating = 0;
    l->transAnimating = 0;
    l->frameReady = 0;
    return s;
}

bool ReadSaveTextName(const std::string& hostPath, std::array<uint8_t, 256>* name) {
    std::vector<uint8_t> head;
    if (!ReadOwnHeader(hostPath, &head)) return false;
    std::memcpy(name->data(), head.data() + SAVE_NAME_OFFSET, name->size());
    return true;
}

bool ReadSaveText(const std::string& hostPath, std::array<uint8_t, 512>* text) {
    std::vector<uint8_t> head;
    if (!ReadOwnHeader(hostPath, &head)) return false;
    std::memcpy(text->data(), head.data() + SAVE_TEXT_OFFSET, text->size());
    return true;
}

namespace {

// The thumbnail of a save of this game, checked whole (an empty one is refused).
bool ReadSaveThumbnail(const std::string& hostPath, std::vector<uint8_t>* head, CGImage* thumb) {
    if (!ReadOwnHeader(hostPath, head)) return false;
    const uint32_t s = Get32(*head, SAVE_THUMB_OFFSET);
    if (s == 0) return false;
    std::vector<uint8_t> block;
    // The length comes from the header, so a file cut off inside the picture gives fewer bytes
    // than asked for and is refused before anything is decoded.
    if (!ReadHostFileRange(hostPath, SAVE_HEADER_SIZE, s, &block) || block.size() != s) return false;
    return AttachCg00Raw(thumb, block.data(), block.size()) && thumb->HasImage();
}

// The thumbnail as the object's new own image, staged (caller holds gObjLock).
void PutThumbnailIntoObj(int32_t objNo, CGImage&& thumb) {
    BeginSceneBatch();
    ObjRecord& o = gScreen.objs[objNo];
    o.dirty = 1;
    // Layer A in place while a committed visibility change is not drawn yet and only layer A
    // has an image; else layer B.
    const bool inA = o.shown != o.shownBefore && !o.layerB.image.HasImage() && o.layerA.image.HasImage();
    ObjLayer& l = inA ? o.layerA : o.layerB;
    // The area of the old picture has to be marked for redrawing while the layer still has it.
    // After the release its position and size are gone and the old picture could stay on the
    // screen.
    if (l.image.HasImage()) AddObjLayerDirtyRect(l);
    ReleaseObjLayer(&l);
    // The size is read before the image is moved away, as it is needed afterwards for the layer's
    // rectangles.
    const int32_t w = int32_t(thumb.Width()), h = int32_t(thumb.Height());
    l.image = std::move(thumb);
    ResetObjLayerForNewImage(&l, w, h);
    l.aniMoveFile[0] = 0;
    l.aniMoveSource = 0;
    // -2 marks a picture of the object's own, in no CG buffer. If the game is saved while it is
    // shown, its pixels go into the save with the object.
    l.cgbNo = -2;
    l.dest = RECT{0, 0, w, h};
    l.scr = RECT{0, 0, w, h};
}

}  // namespace

bool LoadSaveThumbnail(const std::string& hostPath, int32_t objNo) {
    std::vector<uint8_t> head;
    CGImage thumb;
    if (!ReadSaveThumbnail(hostPath, &head, &thumb)) return false;
    // Reading and decoding are finished before the lock is taken, so drawing does not wait for the
    // disk. The object number is checked under the lock, against the table that is then used.
    CriticalLockGuard lock(gObjLock);
    if (objNo < 0 || objNo >= gScreen.objCount || !gScreen.objs) return false;
    PutThumbnailIntoObj(objNo, std::move(thumb));
    return true;
}

bool ReadSaveHeadAll(const std::string& hostPath, std::array<uint8_t, 260>* comment, std::array<uint16_t, 8>* time,
                     int32_t objNo) {
    std::vector<uint8_t> head;
    CGImage thumb;
    if (!ReadSaveThumbnail(hostPath, &head, &thumb)) return false;
    CriticalLockGuard lock(gObjLock);
    if (objNo < 0 || objNo >= gScreen.objCount || !gScreen.objs) return false;
    // The outputs are written only after the picture and the object number have passed. When the
    // result is false, the caller's comment and time are as they were.
    std::memcpy(comment->data(), head.data() + SAVE_COMMENT_OFFSET, comment->size());
    for (size_t i = 0; i < 8; ++i) (*time)[i] = Get16(head, SAVE_TIME_OFFSET + 2 * i);
    PutThumbnailIntoObj(objNo, std::move(thumb));
    return true;
}

void RemoveStraySaveTemps(const std::string& hostPath) {
    // A path needs a folder and a name; without a slash, or with nothing after the last one, there
    // is nothing to look for.
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= hostPath.size()) return;
    const std::string folder = hostPath.substr(0, slash), name = hostPath.substr(slash + 1);
    // For "/g/save01.dat" the prefix is ".save01.dat.", so ".save01.dat.3fA0.tmp" is deleted.
    // ".save01.dat.x1.tmp" stays because x is no hex digit, and ".save01.dat.tmp" because nothing
    // stands between the name and the ending.
    const std::string prefix = "." + name + ".";
    for (const std::string& file : ListHostFiles(folder, ".", ".tmp")) {
        // Exactly "." NAME "." hex digits ".tmp": nothing else of the folder is touched.
        if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0) continue;
        // The length test above makes this subtraction possible without wrapping. The view points
        // into file and is used only while that string lives.
        const std::string_view middle(file.data() + prefix.size(), file.size() - prefix.size() - 4);
        if (file.compare(file.size() - 4, 4, ".tmp") != 0 || middle.empty() ||
            middle.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            continue;
        DeleteHostFile(folder + "/" + file);
    }
}
