// The system.dat writer: a readable text description becomes the game definition file.
//
// Description syntax (UTF-8 text):
//   # comment            ; comment        blank lines are ignored
//   [system]             section: [system], [font N] (N 0-49), [msgwnd N], [selwnd N] (N 0-19)
//   key = value          a field of the section
//   key[i] = value       element i of an array field
//   key = v0, v1, ...    the leading elements of an array field
// Values: integers in decimal or 0x hex (negative where the field is signed), range-checked
// against the field; colours as #RRGGBB; texts bare (trimmed) or in double quotes (with \" and
// \\), converted to CP932 and checked against the field's width. "none" stands for 0xFFFFFFFF
// in the u32 fields. keyString is given as the game compares it (the corrected form); the
// file stores it in its stored form. Fields not mentioned are 0 / empty.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "ToolFiles.h"
#include "ToolRegistry.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"

namespace {

// Tells SetElement how to read a value and which type to write through the untyped pointer. The
// compiler cannot compare a table row with the struct member, so a row's kind must match the
// member's real type, or the write has the wrong size.
enum class Kind { U8, U16, I16, U32, I32, Str, Color };

// One row of a section's table. The parser finds a row by name, calls at() for the address and
// passes both to SetElement, so a new key of an existing kind needs only a new row.
struct FieldInfo {
    const char* name;
    Kind kind;
    int count;    // elements (1 = scalar)
    int width;    // string field width in bytes
    // Pointer to element `elem` of the field in record `rec` of the section.
    std::function<void*(SystemDat&, int rec, int elem)> at;
};

// The key in a description is the member's own name, turned into text by #member, so renaming a
// struct member also changes the description syntax. The record number is ignored because there is
// one system section.
#define SYS_FIELD(kind, count, width, member) \
    FieldInfo{#member, Kind::kind, count, width, [](SystemDat& s, int, int e) -> void* { return FieldElem(s.def.member, e); }}
// Font fields are single values, so the element number is unused. The record number indexes fonts
// without a check here; the parser has already limited it to the number of fonts.
#define FONT_FIELD(kind, member) \
    FieldInfo{#member, Kind::kind, 1, 0, [](SystemDat& s, int r, int) -> void* { return &s.def.fonts[r].member; }}
#define MSG_FIELD(kind, count, width, member) \
    FieldInfo{#member, Kind::kind, count, width, [](SystemDat& s, int r, int e) -> void* { return FieldElem(s.msgWnd[r].member, e); }}
#define SEL_FIELD(kind, count, width, member) \
    FieldInfo{#member, Kind::kind, count, width, [](SystemDat& s, int r, int e) -> void* { return FieldElem(s.selWnd[r].member, e); }}

// Overload resolution picks the most specific form. A scalar ignores the element number, a numeric
// array yields element e, and a two-dimensional char array yields row e because T becomes a whole
// char row. A single char array matches the last overload and yields its start.
template <class T>
void* FieldElem(T& field, int) { return &field; }
template <class T, size_t N>
void* FieldElem(T (&field)[N], int e) { return &field[e]; }
// A plain char[N] is one string, not an array.
template <size_t N>
void* FieldElem(char (&field)[N], int) { return field; }

// The table is built on the first call and the same object is returned afterwards. The parser
// relies on that, as it compares the address to recognise the system section. Count and width
// repeat the struct's dimensions and must stay in step with them, because they are the bounds for
// element numbers and for string writes.
const std::vector<FieldInfo>& SystemFields() {
    static const std::vector<FieldInfo> f = {
        SYS_FIELD(U32, 1, 0, formatId), SYS_FIELD(U32, 1, 0, sysModeNo), SYS_FIELD(U8, 1, 0, stretchBarOff),
        SYS_FIELD(U8, 1, 0, english), SYS_FIELD(Str, 1, 260, title), SYS_FIELD(Str, 1, 260, gameCode),
        SYS_FIELD(U16, 1, 0, gameWidth), SYS_FIELD(U16, 1, 0, gameHeight), SYS_FIELD(U32, 1, 0, diCount),
        SYS_FIELD(U32, 1, 0, dgCount), SYS_FIELD(U32, 1, 0, dtCount), SYS_FIELD(U32, 1, 0, siCount),
        SYS_FIELD(U32, 1, 0, sgCount), SYS_FIELD(U32, 1, 0, stCount), SYS_FIELD(U32, 1, 0, objCount),
        SYS_FIELD(U32, 1, 0, mskCount), SYS_FIELD(U32, 1, 0, cgbCount), SYS_FIELD(U32, 1, 0, buttonCount),
        SYS_FIELD(U32, 1, 0, textBoxCount), SYS_FIELD(U32, 1, 0, backlogCount), SYS_FIELD(U32, 1, 0, objRangeSplit1),
        SYS_FIELD(U32, 1, 0, objRangeSplit2), SYS_FIELD(Str, 7, 260, groupNames), SYS_FIELD(Str, 1, 260, dataFolder),
        SYS_FIELD(Str, 1, 260, saveSubFolder), SYS_FIELD(Str, 1, 260, prefsFile), SYS_FIELD(U8, 1, 0, closeHandlerMode),
        SYS_FIELD(U16, 1, 0, closeSeen), SYS_FIELD(Str, 1, 260, closeLabel), SYS_FIELD(U32, 1, 0, event252Seen),
        SYS_FIELD(Str, 1, 260, event252Label), SYS_FIELD(U32, 1, 0, event253Seen), SYS_FIELD(Str, 1, 260, event253Label),
        SYS_FIELD(Str, 1, 260, fontFace), SYS_FIELD(Str, 50, 50, speakerNames), SYS_FIELD(Color, 50, 0, speakerColors),
        SYS_FIELD(Color, 1, 0, defaultTextColor), SYS_FIELD(U8, 1, 0, textColorLock), SYS_FIELD(Color, 1, 0, lockedTextColor),
        SYS_FIELD(Color, 1, 0, msgBackColor), SYS_FIELD(U8, 1, 0, msgBackAlpha), SYS_FIELD(U8, 1, 0, textChangeFade),
        SYS_FIELD(U8, 1, 0, textPutFade), SYS_FIELD(U16, 1, 0, textSpeed), SYS_FIELD(U16, 1, 0, defaultFontNo),
        SYS_FIELD(U16, 1, 0, objMsgBack), SYS_FIELD(U16, 1, 0, objMsgFrame), SYS_FIELD(U16, 1, 0, objMsgText),
        SYS_FIELD(U16, 1, 0, objNameBack), SYS_FIELD(U16, 1, 0, objNameFrame), SYS_FIELD(U16, 1, 0, objNameText),
        SYS_FIELD(U16, 1, 0, objSelFirst), SYS_FIELD(U16, 1, 0, objSelEnd), SYS_FIELD(U16, 1, 0, channelCount),
        SYS_FIELD(U16, 1, 0, bgmChannel), SYS_FIELD(U16, 1, 0, voiceChannel), SYS_FIELD(U16, 1, 0, voiceVolumeCount),
        SYS_FIELD(Str, 1, 260, keyString),
    };
    return f;
}

const std::vector<FieldInfo>& FontFields() {
    static const std::vector<FieldInfo> f = {
        FONT_FIELD(I32, height), FONT_FIELD(I32, width), FONT_FIELD(I32, weight), FONT_FIELD(I32, shadowX),
        FONT_FIELD(I32, shadowY), FONT_FIELD(U8, shadowPercent), FONT_FIELD(Color, shadowColor),
    };
    return f;
}

const std::vector<FieldInfo>& MsgWndFields() {
    static const std::vector<FieldInfo> f = {
        MSG_FIELD(U8, 1, 0, hasBack), MSG_FIELD(I16, 2, 0, framePos), MSG_FIELD(I16, 2, 0, textPos),
        MSG_FIELD(U16, 2, 0, textSize), MSG_FIELD(I16, 2, 0, backPos), MSG_FIELD(U16, 2, 0, backSize),
        MSG_FIELD(Str, 1, 260, frameImage), MSG_FIELD(U16, 1, 0, nameFontNo), MSG_FIELD(U8, 1, 0, hasNameBack),
        MSG_FIELD(I16, 2, 0, nameFramePos), MSG_FIELD(I16, 2, 0, nameTextPos), MSG_FIELD(U16, 2, 0, nameTextSize),
        MSG_FIELD(I16, 2, 0, nameBackPos), MSG_FIELD(U16, 1, 0, nameFrameWidth), MSG_FIELD(U16, 1, 0, nameHeight),
        MSG_FIELD(U16, 1, 0, nameWidth), MSG_FIELD(U16, 1, 0, nameWidenColumn), MSG_FIELD(U8, 1, 0, nameNoWiden),
        MSG_FIELD(Str, 1, 260, nameFrameImage),
    };
    return f;
}

const std::vector<FieldInfo>& SelWndFields() {
    static const std::vector<FieldInfo> f = {
        SEL_FIELD(U8, 1, 0, layoutMode), SEL_FIELD(U16, 1, 0, itemFontNo), SEL_FIELD(Color, 1, 0, itemTextColor),
        SEL_FIELD(U8, 1, 0, hasItemBack), SEL_FIELD(I16, 2, 0, itemTextMargin), SEL_FIELD(U16, 2, 0, itemTextSize),
        SEL_FIELD(I16, 2, 0, itemBackOffset), SEL_FIELD(U16, 2, 0, itemSize), SEL_FIELD(U16, 1, 0, itemBackWidth),
        SEL_FIELD(I16, 1, 0, widenColumn), SEL_FIELD(I16, 1, 0, itemGap), SEL_FIELD(I16, 2, 0, anchor),
        SEL_FIELD(Str, 4, 260, itemImages),
    };
    return f;
}

// Carriage return counts as blank, so lines of a CRLF file, which getline leaves ending in one,
// parse like LF lines. A text of blanks only becomes empty.
std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits a value into comma-separated items; quotes protect commas. Each item is unquoted.
bool SplitValues(const std::string& v, std::vector<std::string>* items, std::string* error) {
    // For example, the value "a, b", c gives the two items a, b and c. An empty value gives one
    // empty item, and a trailing comma adds an empty item at the end.
    items->clear();
    std::string cur;
    bool quoted = false, wasQuoted = false;
    // The loop runs one step past the last character, so the end of the text closes the final item
    // through the same branch as a comma.
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || (!quoted && v[i] == ',')) {
            if (quoted) {
                *error = "unterminated quote";
                return false;
            }
            // Quoted text keeps its leading and trailing blanks, which is the way to store them;
            // bare text loses them.
            items->push_back(wasQuoted ? cur : Trim(cur));
            cur.clear();
            wasQuoted = false;
            continue;
        }
        char c = v[i];
        if (c == '"') {
            // Only blanks may stand before an opening quote. They are dropped below so that they
            // do not become part of the quoted text.
            if (!quoted && !Trim(cur).empty()) {
                *error = "a quote inside a bare value";
                return false;
            }
            if (!quoted) cur.clear();
            quoted = !quoted;
            wasQuoted = true;
            continue;
        }
        // A backslash is special only before a quote or another backslash and is otherwise kept as
        // it is. Taking the escaped character here stops an escaped quote from ending the text.
        if (quoted && c == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) {
            cur.push_back(v[++i]);
            continue;
        }
        // Once the quote has closed, blanks up to the next comma are skipped instead of being
        // added to the item.
        if (!quoted && wasQuoted) {
            if (c != ' ' && c != '\t' && c != '\r') {
                *error = "text after a closing quote";
                return false;
            }
            continue;
        }
        cur.push_back(c);
    }
    return true;
}

// Both limits are inclusive, and *out is written only on success.
bool ParseInteger(const std::string& text, long long lo, long long hi, long long* out, std::string* error) {
    std::string t = Trim(text);
    // The word is tied to the upper limit, so it works just for callers that allow the full u32
    // range; in a U16 field it falls through and is rejected as a bad number.
    if (t == "none" && hi == 0xFFFFFFFFll) {
        *out = 0xFFFFFFFFll;
        return true;
    }
    if (t.empty()) {
        *error = "missing number";
        return false;
    }
    bool neg = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // The prefix is taken even if no digit follows, so "0x" ends up with nothing left to read and
    // fails in the check below, as a lone sign does. A single "0" stays decimal.
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) {
        *error = "bad number '" + t + "'";
        return false;
    }
    long long v = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = t[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else {
            *error = "bad number '" + t + "'";
            return false;
        }
        v = v * base + d;
        // Checking after each digit keeps the sum far from overflow: v is at most 2^40 before the
        // next step, and 2^40 * 16 + 15 fits easily in 64 bits. The limit lies above the ranges
        // that callers pass.
        if (v > (1ll << 40)) {
            *error = "number out of range '" + t + "'";
            return false;
        }
    }
    // The sign is applied before the range check, so -0x10 becomes -16 and passes for an I16 field
    // but is refused for a U16 one.
    if (neg) v = -v;
    if (v < lo || v > hi) {
        *error = "value " + t + " out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return false;
    }
    *out = v;
    return true;
}

// The pointer must address an element of the type that f.kind names. Each case checks the value
// before storing it, so the casts lose nothing and a refused value leaves the element as it was.
bool SetElement(const FieldInfo& f, void* p, const std::string& value, std::string* error) {
    long long v = 0;
    switch (f.kind) {
        case Kind::U8:
            if (!ParseInteger(value, 0, 255, &v, error)) return false;
            *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
            return true;
        case Kind::U16:
            if (!ParseInteger(value, 0, 65535, &v, error)) return false;
            *static_cast<uint16_t*>(p) = static_cast<uint16_t>(v);
            return true;
        case Kind::I16:
            if (!ParseInteger(value, -32768, 32767, &v, error)) return false;
            *static_cast<int16_t*>(p) = static_cast<int16_t>(v);
            return true;
        case Kind::U32:
            if (!ParseInteger(value, 0, 0xFFFFFFFFll, &v, error)) return false;
            *static_cast<uint32_t*>(p) = static_cast<uint32_t>(v);
            return true;
        case Kind::I32:
            if (!ParseInteger(value, -2147483648ll, 2147483647ll, &v, error)) return false;
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
            return true;
        case Kind::Color: {
            std::string t = Trim(value);
            // The length test demands exactly six digits after the '#'; ParseInteger then rejects
            // those that are not hexadecimal.
            if (t.size() != 7 || t[0] != '#') {
                *error = "colour '" + t + "' is not #RRGGBB";
                return false;
            }
            long long rgb = 0;
            if (!ParseInteger("0x" + t.substr(1), 0, 0xFFFFFF, &rgb, error)) return false;
            auto* c = static_cast<ColorBGR*>(p);
            // Each cast keeps the low eight bits. #FF8000 is read as 0xFF8000 and gives r = 255, g
            // = 128 and b = 0. Assigning by member name makes the byte order of ColorBGR
            // irrelevant here.
            c->r = static_cast<uint8_t>(rgb >> 16);
            c->g = static_cast<uint8_t>(rgb >> 8);
            c->b = static_cast<uint8_t>(rgb);
            return true;
        }
        case Kind::Str: {
            std::string cp = Utf8ToCp932(value);
            // The length is measured after conversion because the field holds CP932 bytes, not
            // characters. One byte is kept for the terminator, so a width of 260 takes at most 259
            // bytes.
            if (cp.size() >= static_cast<size_t>(f.width)) {
                *error = std::string("text too long for ") + f.name + " (at most " + std::to_string(f.width - 1) +
                         " bytes in CP932)";
                return false;
            }
            if (cp.find('\0') != std::string::npos) {
                *error = "text holds a NUL";
                return false;
            }
            char* dst = static_cast<char*>(p);
            // Clearing the full width supplies the terminator and removes the tail of a longer
            // text if the same key was set earlier.
            std::memset(dst, 0, static_cast<size_t>(f.width));
            std::memcpy(dst, cp.data(), cp.size());
            return true;
        }
    }
    return false;
}

}  // namespace

// Parses a description into *out (file form: the key string stored as the file holds it) and
// validates the result.
bool ParseSystemDatDescription(const std::string& text, SystemDat* out, std::string* error) {
    *out = SystemDat{};
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    const std::vector<FieldInfo>* fields = nullptr;
    int record = 0;
    std::string sectionName;
    bool keyGiven = false;
    std::string plainKey;
    // Returns false so that a parse error can be reported and returned in one statement. It
    // captures by reference and so uses the line number current at the time of the call.
    auto fail = [&](const std::string& msg) {
        *error = "line " + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        // A UTF-8 byte order mark is three bytes long. Left in place, it would hide a '[' or '#'
        // at the start of the first line.
        if (lineNo == 1 && t.size() >= 3 && static_cast<uint8_t>(t[0]) == 0xEF) t = Trim(t.substr(3));  // BOM
        // Comments are recognised only at the start of a line. A later '#' belongs to the value,
        // as colours need.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos || Trim(t.substr(close + 1)).size() > 0) return fail("bad section line");
            std::string inner = Trim(t.substr(1, close - 1));
            // "[font 12]" splits into kind "font" and num "12", while "[system]" leaves num empty.
            // "[font]" without a number reaches ParseInteger with an empty text and is refused.
            std::string kind = inner, num;
            size_t sp = inner.find_first_of(" \t");
            if (sp != std::string::npos) {
                kind = inner.substr(0, sp);
                num = Trim(inner.substr(sp + 1));
            }
            long long n = 0;
            // Collects the reason for a bad record number. It stays empty when the section name
            // itself is unknown, and the message then omits the bracketed part.
            std::string e;
            if (kind == "system" && num.empty()) {
                fields = &SystemFields();
                record = 0;
            } else if (kind == "font" && ParseInteger(num, 0, SYSTEMDAT_FONT_COUNT - 1, &n, &e)) {
                fields = &FontFields();
                record = static_cast<int>(n);
            } else if (kind == "msgwnd" && ParseInteger(num, 0, SYSTEMDAT_MSGWND_COUNT - 1, &n, &e)) {
                fields = &MsgWndFields();
                record = static_cast<int>(n);
            } else if (kind == "selwnd" && ParseInteger(num, 0, SYSTEMDAT_SELWND_COUNT - 1, &n, &e)) {
                fields = &SelWndFields();
                record = static_cast<int>(n);
            } else {
                return fail("unknown section [" + inner + "]" + (e.empty() ? "" : " (" + e + ")"));
            }
            sectionName = inner;
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        if (!fields) return fail("a key before the first section");
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // -1 means that the key came without an index, which is different from an explicit [0].
        int index = -1;
        size_t br = key.find('[');
        if (br != std::string::npos) {
            // With the last character known to be ']', the length computed below cannot go
            // negative. For "itemImages[2]" the bracket is at 10 and the size is 13, so one
            // character is taken from position 11: "2".
            if (key.back() != ']') return fail("bad key '" + key + "'");
            long long n = 0;
            std::string e;
            // The limit of 1000 only keeps the number small enough for an int; the field's own
            // element count is checked once the field is known.
            if (!ParseInteger(key.substr(br + 1, key.size() - br - 2), 0, 1000, &n, &e)) return fail(e);
            index = static_cast<int>(n);
            key = Trim(key.substr(0, br));
        }
        const FieldInfo* f = nullptr;
        for (const FieldInfo& fi : *fields)
            if (key == fi.name) f = &fi;
        if (!f) return fail("unknown key '" + key + "' in [" + sectionName + "]");
        std::vector<std::string> items;
        std::string e;
        // A scalar or an indexed key takes exactly one value. A bare text with a comma splits in
        // two and is refused, so such a text needs quotes. A scalar also accepts the index 0.
        if (index >= 0 || f->count == 1) {
            if (!SplitValues(value, &items, &e)) return fail(e);
            if (items.size() != 1) return fail(key + " takes one value");
            if (index >= f->count) return fail(key + "[" + std::to_string(index) + "]: index out of range");
        } else {
            if (!SplitValues(value, &items, &e)) return fail(e);
            // A shorter list is allowed and sets only the leading elements. The others keep what
            // they had, which is zero unless an earlier line set them.
            if (items.size() > static_cast<size_t>(f->count))
                return fail(key + " takes at most " + std::to_string(f->count) + " values");
        }
        // Comparing the table's address limits this to the system section. The text is only
        // remembered here, so a repeated keyString replaces the earlier one.
        if (fields == &SystemFields() && key == "keyString") {
            keyGiven = true;
            plainKey = items[0];
            continue;  // stored once gameCode is known
        }
        int first = index >= 0 ? index : 0;
        // Elements are stored as they are parsed, so a failure can leave *out partly filled;
        // callers must not use it after false. "framePos = 10, 20" writes elements 0 and 1 of the
        // current record.
        for (size_t k = 0; k < items.size(); ++k) {
            void* p = f->at(*out, record, first + static_cast<int>(k));
            if (!SetElement(*f, p, items[k], &e)) return fail(key + ": " + e);
        }
    }
    // The gameCode line may come after keyString, and UncorrectKeyString needs both, so the
    // conversion waits until the whole text has been read. Without a keyString line the field
    // stays zeroed.
    if (keyGiven) {
        lineNo = 0;
        std::string cp = Utf8ToCp932(plainKey);
        if (cp.size() >= sizeof out->def.keyString) return fail("keyString too long (at most 259 bytes)");
        std::memset(out->def.keyString, 0, sizeof out->def.keyString);
        std::memcpy(out->def.keyString, cp.data(), cp.size());
        UncorrectKeyString(out->def.keyString, out->def.gameCode);
    }
    std::string verr;
    // Validation sees the complete definition with the key already in its stored form, so checks
    // across fields do not depend on the order of the lines.
    if (!ValidateSystemDat(*out, &verr)) {
        *error = verr;
        return false;
    }
    return true;
}

namespace {

// Owns the definition that ctx.systemDat points to, which keeps it alive after the directive
// returns. Another sysdat directive frees the old one, so no other pointer to it may be kept.
std::unique_ptr<SystemDat> gManifestSystemDat;  // runtime form (corrected key) for later directives

// Parsing and validation finish before the output is opened, so a bad description leaves an
// existing file untouched. On success *parsed still holds the key in its stored form.
bool BuildSystemDatFile(const std::string& descPath, const std::string& outPath, SystemDat* parsed,
                        std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadToolFile(descPath, &bytes, error)) return false;
    std::string e;
    if (!ParseSystemDatDescription(std::string(bytes.begin(), bytes.end()), parsed, &e)) {
        *error = descPath + ": " + e;
        return false;
    }
    return WriteToolFile(outPath, SerializeSystemDat(*parsed), error);
}

// Returns 2 for wrong usage and 1 for a failed build. The parsed definition is dropped afterwards,
// so its key needs no correction here.
ZARN_TOOL_COMMAND("sysdat", "DESC OUT  - write system.dat from a text description", [](const std::vector<std::string>& args) -> int {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zarntool sysdat DESC OUT\n");
        return 2;
    }
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    if (!BuildSystemDatFile(args[0], args[1], sd.get(), &error)) {
        std::fprintf(stderr, "zarntool sysdat: %s\n", error.c_str());
        return 1;
    }
    return 0;
});

ZARN_MANIFEST_DIRECTIVE("sysdat", "DESC  - write OUTDIR/system.dat from a text description",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() != 1) {
        *error = "usage: sysdat DESC";
        return false;
    }
    auto sd = std::make_unique<SystemDat>();
    if (!BuildSystemDatFile(ctx.ResolveInput(args[0]), (ctx.outDir / "system.dat").string(), sd.get(), error))
        return false;
    // This must follow the build, which serializes the stored form. Later directives such as
    // debugini read the key from this object and expect the corrected form.
    CorrectKeyString(sd.get());
    gManifestSystemDat = std::move(sd);
    // Set only after everything has succeeded, and directly after the old object is freed, so the
    // context does not keep a stale pointer.
    ctx.systemDat = gManifestSystemDat.get();
    return true;
});

}  // namespace
