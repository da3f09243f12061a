// Reading, checking and writing the game definition "system.dat".
//
// One field listing (VisitSystemDat) drives both the reader and the writer, so the two can
// never disagree about an offset; the tests check the listing against hand-written offsets.
#include "common/SystemDat.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/KeyScheme.h"
#include "platform/Platform.h"
#include "common/DataFiles.h"

// The functions below do not touch this instance by themselves; they work on the object the caller
// passes in.
SystemDat gSystemDat;
// Stays 0 until FormKeyCode has run.
uint32_t gKeyCode = 0;

namespace {

// The message windows directly follow the first block and the selection windows the second, so
// changing either block size moves the records behind it.
constexpr size_t MSGWND_BASE = SYSTEMDAT_BLOCK1_SIZE;
constexpr size_t SELWND_BASE = SYSTEMDAT_BLOCK1_SIZE + SYSTEMDAT_BLOCK2_SIZE;
// The table starts right behind the 260-byte fontFace field: 0x0F90 + 0x104 = 0x1094. Fifty
// records of 28 bytes end at 0x160C, where the speaker names begin.
constexpr size_t FONT_BASE = 0x1094;
constexpr size_t FONT_SIZE = 28;

// Calls the visitor once per file field with its absolute file offset. A visitor provides
// u8/u16/i16/u32/i32 (offset, field&), color(offset, ColorBGR&) and str(offset, char*, width, name).
template <class V, class SD>
void VisitSystemDat(V& v, SD& sd) {
    // SD is deduced as const when the writer visits and as non-const for the reader, so one
    // listing can both fill the structure and read from it.
    auto& d = sd.def;
    v.u32(0x0000, d.formatId);
    v.u32(0x0004, d.sysModeNo);
    v.u8(0x0008, d.stretchBarOff);
    v.u8(0x0009, d.english);
    v.str(0x000A, d.title, 260, "title");
    v.str(0x010E, d.gameCode, 260, "gameCode");
    v.u16(0x0212, d.gameWidth);
    v.u16(0x0214, d.gameHeight);
    v.u32(0x0218, d.diCount);
    v.u32(0x021C, d.dgCount);
    v.u32(0x0220, d.dtCount);
    v.u32(0x0224, d.siCount);
    v.u32(0x0228, d.sgCount);
    v.u32(0x022C, d.stCount);
    v.u32(0x0230, d.objCount);
    v.u32(0x0234, d.mskCount);
    v.u32(0x0238, d.cgbCount);
    v.u32(0x023C, d.buttonCount);
    v.u32(0x0240, d.textBoxCount);
    v.u32(0x0244, d.backlogCount);
    v.u32(0x0248, d.objRangeSplit1);
    v.u32(0x024C, d.objRangeSplit2);
    for (int k = 0; k < SYSTEMDAT_GROUP_COUNT; ++k) v.str(0x0250 + 260 * k, d.groupNames[k], 260, "groupNames");
    v.str(0x096C, d.dataFolder, 260, "dataFolder");
    v.str(0x0A70, d.saveSubFolder, 260, "saveSubFolder");
    v.str(0x0B74, d.prefsFile, 260, "prefsFile");
    v.u8(0x0C78, d.closeHandlerMode);
    // The byte at 0x0C79 is not listed: the reader ignores it and the writer leaves it 0. The same
    // holds for the other gaps in the listing, such as 0x2073.
    v.u16(0x0C7A, d.closeSeen);
    v.str(0x0C7C, d.closeLabel, 260, "closeLabel");
    v.u32(0x0D80, d.event252Seen);
    v.str(0x0D84, d.event252Label, 260, "event252Label");
    v.u32(0x0E88, d.event253Seen);
    v.str(0x0E8C, d.event253Label, 260, "event253Label");
    v.str(0x0F90, d.fontFace, 260, "fontFace");
    for (int k = 0; k < SYSTEMDAT_FONT_COUNT; ++k) {
        auto& f = d.fonts[k];
        const size_t o = FONT_BASE + FONT_SIZE * k;
        v.i32(o + 0, f.height);
        v.i32(o + 4, f.width);
        v.i32(o + 8, f.weight);
        v.i32(o + 12, f.shadowX);
        v.i32(o + 16, f.shadowY);
        v.u8(o + 20, f.shadowPercent);
        // The colour takes three bytes, o + 21 to o + 23, and the four bytes left of the 28 belong
        // to the handle.
        v.color(o + 21, f.shadowColor);
        // o + 24: the run-time font handle, not read
    }
    // Fifty names of 50 bytes fill the space up to 0x1FD0, and fifty colours of 3 bytes fill it
    // from there to 0x2066. A larger speaker count would run into the fields behind.
    for (int k = 0; k < SYSTEMDAT_SPEAKER_COUNT; ++k) v.str(0x160C + 50 * k, d.speakerNames[k], 50, "speakerNames");
    for (int k = 0; k < SYSTEMDAT_SPEAKER_COUNT; ++k) v.color(0x1FD0 + 3 * k, d.speakerColors[k]);
    v.color(0x2066, d.defaultTextColor);
    v.u8(0x2069, d.textColorLock);
    v.color(0x206A, d.lockedTextColor);
    v.color(0x206D, d.msgBackColor);
    v.u8(0x2070, d.msgBackAlpha);
    v.u8(0x2071, d.textChangeFade);
    v.u8(0x2072, d.textPutFade);
    v.u16(0x2074, d.textSpeed);
    v.u16(0x2076, d.defaultFontNo);
    v.u16(0x2078, d.objMsgBack);
    v.u16(0x207A, d.objMsgFrame);
    v.u16(0x207C, d.objMsgText);
    v.u16(0x207E, d.objNameBack);
    v.u16(0x2080, d.objNameFrame);
    v.u16(0x2082, d.objNameText);
    v.u16(0x2084, d.objSelFirst);
    v.u16(0x2086, d.objSelEnd);
    v.u16(0x2088, d.channelCount);
    v.u16(0x208A, d.bgmChannel);
    v.u16(0x208C, d.voiceChannel);
    v.u16(0x208E, d.voiceVolumeCount);
    v.str(0x2090, d.keyString, 260, "keyString");

    for (int w = 0; w < SYSTEMDAT_MSGWND_COUNT; ++w) {
        auto& m = sd.msgWnd[w];
        const size_t o = MSGWND_BASE + SYSTEMDAT_MSGWND_RECORD_SIZE * w;
        v.u8(o + 0x000, m.hasBack);
        // The two elements of a pair are neighbours in the file: framePos lies at 0x002 and 0x004,
        // textPos at 0x006 and 0x008. The calls therefore do not come in file order, which is
        // harmless because each one carries its own offset.
        for (int i = 0; i < 2; ++i) {
            v.i16(o + 0x002 + 2 * i, m.framePos[i]);
            v.i16(o + 0x006 + 2 * i, m.textPos[i]);
            v.u16(o + 0x00A + 2 * i, m.textSize[i]);
            v.i16(o + 0x00E + 2 * i, m.backPos[i]);
            v.u16(o + 0x012 + 2 * i, m.backSize[i]);
        }
        v.str(o + 0x016, m.frameImage, 260, "frameImage");
        v.u16(o + 0x11A, m.nameFontNo);
        v.u8(o + 0x11C, m.hasNameBack);
        for (int i = 0; i < 2; ++i) {
            v.i16(o + 0x11E + 2 * i, m.nameFramePos[i]);
            v.i16(o + 0x122 + 2 * i, m.nameTextPos[i]);
            v.u16(o + 0x126 + 2 * i, m.nameTextSize[i]);
            v.i16(o + 0x12A + 2 * i, m.nameBackPos[i]);
        }
        v.u16(o + 0x12E, m.nameFrameWidth);
        v.u16(o + 0x130, m.nameHeight);
        v.u16(o + 0x132, m.nameWidth);
        v.u16(o + 0x134, m.nameWidenColumn);
        v.u8(o + 0x136, m.nameNoWiden);
        v.str(o + 0x137, m.nameFrameImage, 260, "nameFrameImage");
        // o + 0x23C and o + 0x284: the run-time frame images, not read
    }
    for (int w = 0; w < SYSTEMDAT_SELWND_COUNT; ++w) {
        auto& s = sd.selWnd[w];
        const size_t o = SELWND_BASE + SYSTEMDAT_SELWND_RECORD_SIZE * w;
        v.u8(o + 0x000, s.layoutMode);
        v.u16(o + 0x002, s.itemFontNo);
        v.color(o + 0x004, s.itemTextColor);
        v.u8(o + 0x007, s.hasItemBack);
        for (int i = 0; i < 2; ++i) {
            v.i16(o + 0x008 + 2 * i, s.itemTextMargin[i]);
            v.u16(o + 0x00C + 2 * i, s.itemTextSize[i]);
            v.i16(o + 0x010 + 2 * i, s.itemBackOffset[i]);
            v.u16(o + 0x014 + 2 * i, s.itemSize[i]);
        }
        v.u16(o + 0x018, s.itemBackWidth);
        v.i16(o + 0x01A, s.widenColumn);
        v.i16(o + 0x01C, s.itemGap);
        v.i16(o + 0x01E, s.anchor[0]);
        v.i16(o + 0x020, s.anchor[1]);
        // Four names of 260 bytes reach from 0x022 to 0x432, so two unlisted bytes remain before
        // the images at 0x434.
        for (int k = 0; k < 4; ++k) v.str(o + 0x022 + 260 * k, s.itemImages[k], 260, "itemImages");
        // o + 0x434: the four run-time choice images, not read
    }
}

// Begins with the highest byte and shifts each lower one in behind it: the bytes 34 12 with n = 2
// give 0x1234. Going byte by byte makes the result independent of the host's byte order and of the
// alignment of p. n may be at most 4, or the upper bytes are shifted out.
uint32_t ReadLe(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
// The inverse of ReadLe: stores the low n bytes of v, lowest first, and drops the rest. n must not
// exceed 4, since a shift by 32 bits is undefined for a 32-bit value.
void WriteLe(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The visitor that fills the structure from the file's bytes. It does no bounds checks, so
// ParseSystemDat has to make sure that SYSTEMDAT_FILE_SIZE bytes are there before the visit
// starts.
struct Reader {
    const uint8_t* data;
    std::string error;  // first problem found
    void u8(size_t o, uint8_t& f) { f = data[o]; }
    void u16(size_t o, uint16_t& f) { f = static_cast<uint16_t>(ReadLe(data + o, 2)); }
    // The cast restores the sign: the bytes FE FF are read as 65534 and become -2.
    void i16(size_t o, int16_t& f) { f = static_cast<int16_t>(ReadLe(data + o, 2)); }
    void u32(size_t o, uint32_t& f) { f = ReadLe(data + o, 4); }
    void i32(size_t o, int32_t& f) { f = static_cast<int32_t>(ReadLe(data + o, 4)); }
    void color(size_t o, ColorBGR& c) { c.b = data[o]; c.g = data[o + 1]; c.r = data[o + 2]; }
    void str(size_t o, char* f, size_t width, const char* name) {
        // A text without a NUL inside its field would let later string code run past the array.
        // Such a field is cleared and the visit goes on, but the recorded error makes
        // ParseSystemDat refuse the whole file. Only the first such field is named.
        if (!std::memchr(data + o, 0, width)) {
            if (error.empty()) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "system.dat: the text field %s at offset %zu is not terminated", name, o);
                error = buf;
            }
            std::memset(f, 0, width);
            return;
        }
        // Copies the full width, including whatever follows the NUL. The writer stops at the NUL,
        // so a file that is read and written again can differ in those bytes.
        std::memcpy(f, data + o, width);
    }
};

// The visitor that stores the structure into a file image. It writes listed fields only and relies
// on a zeroed buffer for the gaps and for the rest of each text field. It takes its fields by
// const reference because SerializeSystemDat visits a const structure.
struct Writer {
    uint8_t* data;
    void u8(size_t o, const uint8_t& f) { data[o] = f; }
    void u16(size_t o, const uint16_t& f) { WriteLe(data + o, f, 2); }
    void i16(size_t o, const int16_t& f) { WriteLe(data + o, static_cast<uint16_t>(f), 2); }
    void u32(size_t o, const uint32_t& f) { WriteLe(data + o, f, 4); }
    void i32(size_t o, const int32_t& f) { WriteLe(data + o, static_cast<uint32_t>(f), 4); }
    void color(size_t o, const ColorBGR& c) { data[o] = c.b; data[o + 1] = c.g; data[o + 2] = c.r; }
    void str(size_t o, const char* f, size_t width, const char*) {
        // Up to the NUL, which always fits: the last byte of the field stays 0.
        size_t n = BoundedLength(f, width - 1);
        std::memcpy(data + o, f, n);
    }
};

// Both values are passed on as unsigned long long, so each number in fmt has to be written as
// %llu, and there can be at most two. Values the format does not use are ignored. Messages that
// contain a field name are formatted separately by their callers.
std::string Fail(const char* fmt, unsigned long long a = 0, unsigned long long b = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return std::string("system.dat: ") + buf;
}

// A folder or file name of the definition: relative, no ".." component.
bool IsSafeName(const char* s, size_t width) { return IsSafeGameRelativePath(std::string_view(s, BoundedLength(s, width))); }

}  // namespace

// Checks the size and the text terminators only; whether the values make sense is left to
// ValidateSystemDat. On failure *out holds a default SystemDat rather than half a definition.
// error may be null, and it is left untouched on success.
bool ParseSystemDat(const uint8_t* data, size_t size, SystemDat* out, std::string* error) {
    if (!out) return false;
    *out = SystemDat{};
    // A longer file is accepted and its extra bytes are ignored. A null pointer is reported as a
    // file of 0 bytes.
    if (!data || size < SYSTEMDAT_FILE_SIZE) {
        if (error) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "system.dat: the file is too short (%zu bytes, %zu expected)", data ? size : 0,
                          SYSTEMDAT_FILE_SIZE);
            *error = buf;
        }
        return false;
    }
    Reader r{data, {}};
    VisitSystemDat(r, *out);
    // The visit does not stop at a bad text field, so by now the other fields are filled and have
    // to be reset.
    if (!r.error.empty()) {
        *out = SystemDat{};
        if (error) *error = r.error;
        return false;
    }
    return true;
}

// Builds an image of exactly SYSTEMDAT_FILE_SIZE bytes in which gaps and run-time handles are 0.
// The values are not validated here.
std::vector<uint8_t> SerializeSystemDat(const SystemDat& sd) {
    std::vector<uint8_t> file(SYSTEMDAT_FILE_SIZE, 0);
    Writer w{file.data()};
    VisitSystemDat(w, sd);
    return file;
}

// Changes nothing in sd and reports only the first rule that fails, in the order below. Some later
// rules depend on that order, because they are meaningful only once an earlier one has held.
bool ValidateSystemDat(const SystemDat& sd, std::string* error) {
    const SystemDef& d = sd.def;
    std::string e;
    // Keeps the first message and ignores later ones. The arguments are evaluated before the call,
    // so each Fail text is formatted even when its check passes.
    auto check = [&](bool ok, const std::string& msg) {
        if (!ok && e.empty()) e = msg;
    };
    check(d.gameWidth != 0 && d.gameHeight != 0, Fail("the game size %llux%llu is empty", d.gameWidth, d.gameHeight));
    check(d.gameWidth <= 16384 && d.gameHeight <= 16384,
          Fail("the game size %llux%llu is too large", d.gameWidth, d.gameHeight));
    // These are upper limits only, so a count of 0 passes. The rows also fix which count is
    // reported when several are too large.
    const struct { const char* name; uint32_t value; uint32_t max; } counts[] = {
        {"diCount", d.diCount, SYSTEMDAT_MAX_VARIABLES},   {"dgCount", d.dgCount, SYSTEMDAT_MAX_VARIABLES},
        {"dtCount", d.dtCount, SYSTEMDAT_MAX_VARIABLES},   {"siCount", d.siCount, SYSTEMDAT_MAX_STRINGS},
        {"sgCount", d.sgCount, SYSTEMDAT_MAX_STRINGS},     {"stCount", d.stCount, SYSTEMDAT_MAX_STRINGS},
        {"objCount", d.objCount, SYSTEMDAT_MAX_OBJ},       {"mskCount", d.mskCount, SYSTEMDAT_MAX_SLOTS},
        {"cgbCount", d.cgbCount, SYSTEMDAT_MAX_SLOTS},     {"buttonCount", d.buttonCount, SYSTEMDAT_MAX_SLOTS},
        {"textBoxCount", d.textBoxCount, SYSTEMDAT_MAX_SLOTS}, {"backlogCount", d.backlogCount, SYSTEMDAT_MAX_BACKLOG},
        {"channelCount", d.channelCount, SYSTEMDAT_MAX_CHANNELS},
    };
    for (const auto& c : counts) {
        if (c.value > c.max && e.empty()) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "system.dat: %s %u is out of range (at most %u)", c.name, c.value, c.max);
            e = buf;
        }
    }
    // The two splits must ascend and stay within the object count, with equality allowed: for 100
    // objects 30 and 60 pass, while 60 and 30 fail.
    check(d.objRangeSplit1 <= d.objRangeSplit2 && d.objRangeSplit2 <= d.objCount,
          Fail("the object ranges %llu, %llu do not fit the object count", d.objRangeSplit1, d.objRangeSplit2));
    check(d.objSelFirst <= d.objSelEnd, Fail("objSelFirst %llu lies after objSelEnd %llu", d.objSelFirst, d.objSelEnd));
    // The division rounds down, so a difference of 1023 gives 255 and passes, while 1024 gives 256
    // and fails. If the end lies before the start, the difference is negative and passes here, but
    // the check above has already recorded the error.
    check((d.objSelEnd - d.objSelFirst) / 4 <= 255, Fail("the selection objects %llu to %llu are too many", d.objSelFirst, d.objSelEnd));
    // With an object count of 0 no object number could be below it, so these checks apply only
    // when there are objects.
    if (d.objCount > 0) {
        const struct { const char* name; uint32_t value; } objs[] = {
            {"objMsgBack", d.objMsgBack}, {"objMsgFrame", d.objMsgFrame}, {"objMsgText", d.objMsgText},
            {"objNameBack", d.objNameBack}, {"objNameFrame", d.objNameFrame}, {"objNameText", d.objNameText},
            {"objSelFirst", d.objSelFirst},
        };
        for (const auto& o : objs) {
            if (o.value >= d.objCount && e.empty()) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "system.dat: %s %u is not below objCount %u", o.name, o.value, d.objCount);
                e = buf;
            }
        }
        // The end may equal the count, unlike the numbers above: with 100 objects objSelEnd may be
        // 100, but objSelFirst at most 99.
        check(d.objSelEnd <= d.objCount, Fail("objSelEnd %llu lies beyond objCount %llu", d.objSelEnd, d.objCount));
    }
    // As with the objects, a definition without channels skips these checks, because no channel
    // number could pass them.
    if (d.channelCount > 0) {
        check(d.bgmChannel < d.channelCount,
              Fail("bgmChannel %llu is not below channelCount %llu", d.bgmChannel, d.channelCount));
        check(d.voiceChannel < d.channelCount,
              Fail("voiceChannel %llu is not below channelCount %llu", d.voiceChannel, d.channelCount));
    }
    check(d.defaultFontNo < SYSTEMDAT_FONT_COUNT, Fail("defaultFontNo %llu is not a font (0 to 49)", d.defaultFontNo));
    for (int k = 0; k < SYSTEMDAT_FONT_COUNT; ++k) {
        const FontDef& f = d.fonts[k];
        check(f.shadowPercent <= 100, Fail("font %llu: shadowPercent %llu is above 100", k, f.shadowPercent));
        const int64_t h = f.height, w = f.width;
        // Sizes of either sign are accepted, both limits included. The limit is converted to
        // int64_t before it is negated, so the lower bound is a true negative number whatever type
        // the constant has.
        check(h >= -int64_t(SYSTEMDAT_MAX_FONT_HEIGHT) && h <= SYSTEMDAT_MAX_FONT_HEIGHT &&
                  w >= -int64_t(SYSTEMDAT_MAX_FONT_HEIGHT) && w <= SYSTEMDAT_MAX_FONT_HEIGHT,
              Fail("font %llu: the size is out of range", k));
    }
    for (int k = 0; k < SYSTEMDAT_GROUP_COUNT; ++k) {
        const char* g = d.groupNames[k];
        size_t n = BoundedLength(g, 260);
        // Stricter than the folder checks below: a group name must also be free of separators and
        // wildcards, so "a/b" is refused. The search covers the text up to its NUL, not the
        // leftover bytes behind it.
        bool ok = IsSafeName(g, 260) && std::string_view(g, n).find_first_of("\\/*?") == std::string_view::npos;
        check(ok, Fail("group name %llu is not a plain folder name", k));
    }
    check(IsSafeName(d.dataFolder, 260), Fail("dataFolder is not a relative folder"));
    check(IsSafeName(d.saveSubFolder, 260), Fail("saveSubFolder is not a relative folder"));
    check(IsSafeName(d.prefsFile, 260), Fail("prefsFile is not a relative file name"));
    for (int w = 0; w < SYSTEMDAT_MSGWND_COUNT; ++w)
        check(sd.msgWnd[w].nameFontNo < SYSTEMDAT_FONT_COUNT,
              Fail("message window %llu: nameFontNo %llu is not a font", w, sd.msgWnd[w].nameFontNo));
    for (int w = 0; w < SYSTEMDAT_SELWND_COUNT; ++w) {
        check(sd.selWnd[w].itemFontNo < SYSTEMDAT_FONT_COUNT,
              Fail("selection window %llu: itemFontNo %llu is not a font", w, sd.selWnd[w].itemFontNo));
        // The layout modes run from 0 to 5; the field is unsigned, so the upper limit is enough.
        check(sd.selWnd[w].layoutMode <= 5,
              Fail("selection window %llu: layoutMode %llu is not 0 to 5", w, sd.selWnd[w].layoutMode));
    }
    // e is still empty when each check has passed; error is then left as the caller had it.
    if (!e.empty()) {
        if (error) *error = e;
        return false;
    }
    return true;
}

// Reads, parses and validates in that order, and the stage that fails supplies the error text.
// CannotOpen means the file could not be read, Invalid that its content was refused. A null out
// also gives Invalid, without a text.
SystemDatLoadResult LoadSystemDatFile(const std::string& hostPath, SystemDat* out, std::string* error) {
    if (!out) return SystemDatLoadResult::Invalid;
    *out = SystemDat{};
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(hostPath, &bytes)) {
        if (error) *error = "system.dat: the file cannot be read";
        return SystemDatLoadResult::CannotOpen;
    }
    // Parse into a scratch copy so that *out is either whole or zeroed.
    auto parsed = std::make_unique<SystemDat>();
    // Validation runs only after a successful parse, so it does not overwrite the parser's message
    // with one about a zeroed definition.
    if (!ParseSystemDat(bytes.data(), bytes.size(), parsed.get(), error) || !ValidateSystemDat(*parsed, error))
        return SystemDatLoadResult::Invalid;
    *out = *parsed;
    return SystemDatLoadResult::Ok;
}

// Hands the two text fields to the overload that works on them; a null sd is ignored.
// LoadSystemDatFile does not call this, so the correction is a separate step for its caller.
void CorrectKeyString(SystemDat* sd) {
    if (sd) CorrectKeyString(sd->def.keyString, sd->def.gameCode);
}

// Derives the code from gameCode alone and replaces the previous global value. After loading a
// definition with another gameCode it has to be called again, or gKeyCode still belongs to the old
// one.
uint32_t FormKeyCode(const SystemDat& sd) {
    gKeyCode = FormKeyCode(sd.def.gameCode);
    return gKeyCode;
}
