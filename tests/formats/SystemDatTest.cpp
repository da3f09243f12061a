// The game definition: every field through the tool's writer and the runtime's parser, against
// offsets written out here by hand; and the checks that refuse a broken file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "FormatsTestUtil.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"

using namespace formatstest;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives v as exactly w bytes, lowest first: Le(0x1234, 2) is 34 12. Negative values are cast to
// uint32_t by the callers, so -24 in four bytes becomes E8 FF FF FF.
Bytes Le(uint64_t v, int w) {
    Bytes b;
    PutLe(b, 0, v, w);
    return b;
}
// Adds no NUL. The terminator comes from the zero fill of the image the bytes are copied into.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Takes the colour in the order of the description but returns it in file order, blue first:
// #102030 becomes 30 20 10.
Bytes Bgr(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r}; }

// One expectation: this description line must produce these bytes at this offset. A line that
// fills several slots, such as a list of names, appears once per slot with a different offset.
struct FieldCase {
    std::string section;  // description section
    std::string line;     // description line
    size_t offset;        // absolute file offset, from the layout in docs/formats.md
    Bytes bytes;          // what the file holds there
};

// A font record takes 28 bytes, so font 49 starts at 0x15F0 and ends at 0x160C, where the speaker
// names begin.
constexpr size_t FONT0 = 0x1094, FONT49 = 0x1094 + 28 * 49;
// Twenty message windows of 716 bytes follow: 8596 + 716 * 20 = 22916, which is where the
// selection windows start.
constexpr size_t MSG0 = 8596, MSG19 = 8596 + 716 * 19;
// Selection windows take 1364 bytes each, so the last of the twenty ends at 22916 + 1364 * 20 =
// 50196.
constexpr size_t SEL0 = 22916, SEL19 = 22916 + 1364 * 19;

// The table drives both the description text and the hand-made image, so a new field needs just
// one entry. Keep the entries of a section together, because a change of section starts a new
// header. The values must also be valid as a set: the selection range 60 to 80 and the message
// objects 91 to 96 fit within objCount = 100, and channels 6 and 7 fit within channelCount = 8.
const std::vector<FieldCase>& Cases() {
    static const std::vector<FieldCase> cases = {
        {"system", "formatId = 0x11223344", 0x0000, Le(0x11223344, 4)},
        {"system", "sysModeNo = 7", 0x0004, Le(7, 4)},
        {"system", "stretchBarOff = 1", 0x0008, Le(1, 1)},
        {"system", "english = 2", 0x0009, Le(2, 1)},
        {"system", "title = \"Zarn, デモ\"", 0x000A, Str("Zarn, \x83\x66\x83\x82")},
        {"system", "gameCode = ZARNDEMO", 0x010E, Str("ZARNDEMO")},
        {"system", "gameWidth = 640", 0x0212, Le(640, 2)},
        {"system", "gameHeight = 480", 0x0214, Le(480, 2)},
        {"system", "diCount = 1001", 0x0218, Le(1001, 4)},
        {"system", "dgCount = 1002", 0x021C, Le(1002, 4)},
        {"system", "dtCount = 1003", 0x0220, Le(1003, 4)},
        {"system", "siCount = 1004", 0x0224, Le(1004, 4)},
        {"system", "sgCount = 1005", 0x0228, Le(1005, 4)},
        {"system", "stCount = 1006", 0x022C, Le(1006, 4)},
        {"system", "objCount = 100", 0x0230, Le(100, 4)},
        {"system", "mskCount = 11", 0x0234, Le(11, 4)},
        {"system", "cgbCount = 12", 0x0238, Le(12, 4)},
        {"system", "buttonCount = 13", 0x023C, Le(13, 4)},
        {"system", "textBoxCount = 14", 0x0240, Le(14, 4)},
        {"system", "backlogCount = 15", 0x0244, Le(15, 4)},
        {"system", "objRangeSplit1 = 10", 0x0248, Le(10, 4)},
        {"system", "objRangeSplit2 = 50", 0x024C, Le(50, 4)},
        {"system", "groupNames = seen, cg", 0x0250, Str("seen")},
        {"system", "groupNames = seen, cg", 0x0250 + 260, Str("cg")},
        {"system", "groupNames[6] = anm", 0x0250 + 260 * 6, Str("anm")},
        {"system", "dataFolder = data", 0x096C, Str("data")},
        {"system", "saveSubFolder = save", 0x0A70, Str("save")},
        {"system", "prefsFile = prefs.dat", 0x0B74, Str("prefs.dat")},
        {"system", "closeHandlerMode = 1", 0x0C78, Le(1, 1)},
        {"system", "closeSeen = 0x1234", 0x0C7A, Le(0x1234, 2)},
        {"system", "closeLabel = onclose", 0x0C7C, Str("onclose")},
        {"system", "event252Seen = none", 0x0D80, Le(0xFFFFFFFF, 4)},
        {"system", "event252Label = full", 0x0D84, Str("full")},
        {"system", "event253Seen = 0x00050003", 0x0E88, Le(0x00050003, 4)},
        {"system", "event253Label = win", 0x0E8C, Str("win")},
        {"system", "fontFace = IPAGothic", 0x0F90, Str("IPAGothic")},
        {"system", "speakerNames[0] = Ann", 0x160C, Str("Ann")},
        {"system", "speakerNames[49] = 花子", 0x160C + 50 * 49, Str("\x89\xD4\x8E\x71")},
        {"system", "speakerColors[0] = #102030", 0x1FD0, Bgr(0x10, 0x20, 0x30)},
        {"system", "speakerColors[49] = #405060", 0x1FD0 + 3 * 49, Bgr(0x40, 0x50, 0x60)},
        {"system", "defaultTextColor = #A1A2A3", 0x2066, Bgr(0xA1, 0xA2, 0xA3)},
        {"system", "textColorLock = 1", 0x2069, Le(1, 1)},
        {"system", "lockedTextColor = #B1B2B3", 0x206A, Bgr(0xB1, 0xB2, 0xB3)},
        {"system", "msgBackColor = #C1C2C3", 0x206D, Bgr(0xC1, 0xC2, 0xC3)},
        {"system", "msgBackAlpha = 200", 0x2070, Le(200, 1)},
        {"system", "textChangeFade = 21", 0x2071, Le(21, 1)},
        {"system", "textPutFade = 22", 0x2072, Le(22, 1)},
        {"system", "textSpeed = 30", 0x2074, Le(30, 2)},
        {"system", "defaultFontNo = 3", 0x2076, Le(3, 2)},
        {"system", "objMsgBack = 91", 0x2078, Le(91, 2)},
        {"system", "objMsgFrame = 92", 0x207A, Le(92, 2)},
        {"system", "objMsgText = 93", 0x207C, Le(93, 2)},
        {"system", "objNameBack = 94", 0x207E, Le(94, 2)},
        {"system", "objNameFrame = 95", 0x2080, Le(95, 2)},
        {"system", "objNameText = 96", 0x2082, Le(96, 2)},
        {"system", "objSelFirst = 60", 0x2084, Le(60, 2)},
        {"system", "objSelEnd = 80", 0x2086, Le(80, 2)},
        {"system", "channelCount = 8", 0x2088, Le(8, 2)},
        {"system", "bgmChannel = 6", 0x208A, Le(6, 2)},
        {"system", "voiceChannel = 7", 0x208C, Le(7, 2)},
        {"system", "voiceVolumeCount = 9", 0x208E, Le(9, 2)},
        // The game compares "ABC"; with a game code of 8 bytes the file holds 'A' rotated right
        // by 1 + 8 % 5 = 4 bits and 'C' rotated right by 1 + 8 % 7 = 2 bits.
        {"system", "keyString = ABC", 0x2090, {0x14, 0x42, 0xD0}},

        {"font 0", "height = 16", FONT0, Le(16, 4)},
        {"font 49", "height = -24", FONT49 + 0, Le(static_cast<uint32_t>(-24), 4)},
        {"font 49", "width = 12", FONT49 + 4, Le(12, 4)},
        {"font 49", "weight = 700", FONT49 + 8, Le(700, 4)},
        {"font 49", "shadowX = -2", FONT49 + 12, Le(static_cast<uint32_t>(-2), 4)},
        {"font 49", "shadowY = 3", FONT49 + 16, Le(3, 4)},
        {"font 49", "shadowPercent = 75", FONT49 + 20, Le(75, 1)},
        {"font 49", "shadowColor = #010203", FONT49 + 21, Bgr(1, 2, 3)},

        {"msgwnd 0", "hasBack = 1", MSG0, Le(1, 1)},
        {"msgwnd 19", "hasBack = 1", MSG19 + 0x000, Le(1, 1)},
        {"msgwnd 19", "framePos = -1, -2", MSG19 + 0x002, Le(0xFFFEFFFF, 4)},
        {"msgwnd 19", "textPos = 3, 4", MSG19 + 0x006, Le(0x00040003, 4)},
        {"msgwnd 19", "textSize = 500, 120", MSG19 + 0x00A, Le((120u << 16) | 500u, 4)},
        {"msgwnd 19", "backPos = 5, 6", MSG19 + 0x00E, Le(0x00060005, 4)},
        {"msgwnd 19", "backSize = 600, 130", MSG19 + 0x012, Le((130u << 16) | 600u, 4)},
        {"msgwnd 19", "frameImage = frame.bmp", MSG19 + 0x016, Str("frame.bmp")},
        {"msgwnd 19", "nameFontNo = 49", MSG19 + 0x11A, Le(49, 2)},
        {"msgwnd 19", "hasNameBack = 1", MSG19 + 0x11C, Le(1, 1)},
        {"msgwnd 19", "nameFramePos = 7, 8", MSG19 + 0x11E, Le(0x00080007, 4)},
        {"msgwnd 19", "nameTextPos = 9, 10", MSG19 + 0x122, Le(0x000A0009, 4)},
        {"msgwnd 19", "nameTextSize = 11, 12", MSG19 + 0x126, Le(0x000C000B, 4)},
        {"msgwnd 19", "nameBackPos = 13, -14", MSG19 + 0x12A, Le(0xFFF2000D, 4)},
        {"msgwnd 19", "nameFrameWidth = 15", MSG19 + 0x12E, Le(15, 2)},
        {"msgwnd 19", "nameHeight = 16", MSG19 + 0x130, Le(16, 2)},
        {"msgwnd 19", "nameWidth = 17", MSG19 + 0x132, Le(17, 2)},
        {"msgwnd 19", "nameWidenColumn = 18", MSG19 + 0x134, Le(18, 2)},
        {"msgwnd 19", "nameNoWiden = 1", MSG19 + 0x136, Le(1, 1)},
        {"msgwnd 19", "nameFrameImage = name.bmp", MSG19 + 0x137, Str("name.bmp")},

        {"selwnd 0", "layoutMode = 1", SEL0, Le(1, 1)},
        {"selwnd 19", "layoutMode = 5", SEL19 + 0x000, Le(5, 1)},
        {"selwnd 19", "itemFontNo = 48", SEL19 + 0x002, Le(48, 2)},
        {"selwnd 19", "itemTextColor = #FF8001", SEL19 + 0x004, Bgr(0xFF, 0x80, 0x01)},
        {"selwnd 19", "hasItemBack = 1", SEL19 + 0x007, Le(1, 1)},
        {"selwnd 19", "itemTextMargin = 1, 2", SEL19 + 0x008, Le(0x00020001, 4)},
        {"selwnd 19", "itemTextSize = 3, 4", SEL19 + 0x00C, Le(0x00040003, 4)},
        {"selwnd 19", "itemBackOffset = -5, 6", SEL19 + 0x010, Le(0x0006FFFB, 4)},
        {"selwnd 19", "itemSize = 7, 8", SEL19 + 0x014, Le(0x00080007, 4)},
        {"selwnd 19", "itemBackWidth = 9", SEL19 + 0x018, Le(9, 2)},
        {"selwnd 19", "widenColumn = -10", SEL19 + 0x01A, Le(0xFFF6, 2)},
        {"selwnd 19", "itemGap = 11", SEL19 + 0x01C, Le(11, 2)},
        {"selwnd 19", "anchor = 12, -13", SEL19 + 0x01E, Le(0xFFF3000C, 4)},
        {"selwnd 19", "itemImages = a.bmp, b.bmp, c.bmp, d.bmp", SEL19 + 0x022, Str("a.bmp")},
        {"selwnd 19", "itemImages = a.bmp, b.bmp, c.bmp, d.bmp", SEL19 + 0x022 + 260 * 1, Str("b.bmp")},
        {"selwnd 19", "itemImages = a.bmp, b.bmp, c.bmp, d.bmp", SEL19 + 0x022 + 260 * 2, Str("c.bmp")},
        {"selwnd 19", "itemImages = a.bmp, b.bmp, c.bmp, d.bmp", SEL19 + 0x022 + 260 * 3, Str("d.bmp")},
    };
    return cases;
}

// Turns the table into the tool's input, in table order, with a section header wherever the
// section changes.
std::string Description() {
    std::string text = "# every field\n";
    std::set<std::string> lines;
    std::string current;
    for (const FieldCase& c : Cases()) {
        if (c.section != current) {
            text += "\n[" + c.section + "]\n";
            current = c.section;
        }
        // Writes a repeated line once: the four itemImages entries give a single line. The section
        // is part of the lookup key because the same text, such as "hasBack = 1", has to appear
        // under both msgwnd 0 and msgwnd 19.
        if (lines.insert(c.section + "/" + c.line).second) text += c.line + "\n";
    }
    return text;
}

// Builds the expected file without the tool or the serializer, so an error they share cannot hide.
// Bytes that no entry covers stay zero, which also ends every string shorter than its field.
Bytes HandFile() {
    Bytes file(SYSTEMDAT_FILE_SIZE, 0);
    // Nothing checks the range here, so each offset plus its bytes must lie within
    // SYSTEMDAT_FILE_SIZE.
    for (const FieldCase& c : Cases()) std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.offset);
    return file;
}

// Checks the two directions separately: the tool's output against the table and the hand-made
// image, then the parser and serializer against that same image. A layout mistake made by both
// writer and parser therefore still shows up.
TEST(SystemDat, EveryFieldRoundTripsThroughToolAndParser) {
    TempDir dir;
    WriteText(dir / "sys.txt", Description());
    std::string err;
    ASSERT_EQ(RunTool("sysdat " + Quote((dir / "sys.txt").string()) + " " + Quote((dir / "system.dat").string()), &err), 0)
        << err;
    const Bytes file = ReadBytes(dir / "system.dat");
    const Bytes hand = HandFile();
    // Must stop the test on a mismatch, because the loops below index the file by fixed offsets.
    ASSERT_EQ(file.size(), SYSTEMDAT_FILE_SIZE);
    // Goes field by field first, so a failure names the section and line rather than a bare
    // offset.
    for (const FieldCase& c : Cases())
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin() + c.offset))
            << "[" << c.section << "] " << c.line << " at offset " << c.offset;
    // Catches what the table cannot name, such as a string written past its end or padding that is
    // not zero. It stops at the first difference, since one misplaced field can shift thousands of
    // bytes.
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] != hand[i]) {
            ADD_FAILURE() << "bytes outside the listed fields must be zero; first difference at offset " << i;
            break;
        }

    // The runtime's parser reads the hand-made image into the right fields and writes it back
    // unchanged.
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    ASSERT_TRUE(ParseSystemDat(hand.data(), hand.size(), sd.get(), &error)) << error;
    EXPECT_TRUE(ValidateSystemDat(*sd, &error)) << error;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both images.
    EXPECT_TRUE(SerializeSystemDat(*sd) == hand);

    // A reference, not a copy, so the key check at the end sees the corrected string.
    const SystemDef& d = sd->def;
    EXPECT_EQ(d.formatId, 0x11223344u);
    EXPECT_STREQ(d.title, "Zarn, \x83\x66\x83\x82");
    EXPECT_EQ(d.gameWidth, 640);
    EXPECT_EQ(d.stCount, 1006u);
    EXPECT_STREQ(d.groupNames[1], "cg");
    // The description says "none", which is stored as all bits set.
    EXPECT_EQ(d.event252Seen, 0xFFFFFFFFu);
    EXPECT_EQ(d.fonts[49].height, -24);
    EXPECT_EQ(d.fonts[49].shadowColor.b, 3);
    // The handle is a run-time slot, not a file value, so parsing leaves it null.
    EXPECT_EQ(d.fonts[49].font, nullptr);
    EXPECT_EQ(d.speakerColors[49].r, 0x40);
    EXPECT_EQ(d.voiceVolumeCount, 9);
    // A pair is two signed 16-bit halves with the first value in the low one. "-1, -2" is stored
    // as 0xFFFEFFFF, so index 1 reads 0xFFFE, which is -2.
    EXPECT_EQ(sd->msgWnd[19].framePos[1], -2);
    EXPECT_EQ(sd->msgWnd[19].nameBackPos[1], -14);
    EXPECT_STREQ(sd->msgWnd[19].nameFrameImage, "name.bmp");
    EXPECT_EQ(sd->msgWnd[19].frameImageData, nullptr);
    EXPECT_EQ(sd->selWnd[19].anchor[1], -13);
    EXPECT_STREQ(sd->selWnd[19].itemImages[3], "d.bmp");
    EXPECT_EQ(sd->selWnd[0].layoutMode, 1);

    // Start-up correction gives back the key the game compares.
    CorrectKeyString(sd.get());
    // 0x14 rotated left by 4 bits is 0x41, 'A', and 0xD0 rotated left by 2 is 0x43, 'C'. The
    // middle byte is stored unchanged.
    EXPECT_STREQ(d.keyString, "ABC");
}

// Parts of each record are room for handles and pointers that exist only at run time. The test
// fills them with 0xEE in the file and expects null after parsing, since a value taken from disk
// would be a wild pointer.
TEST(SystemDat, RunTimeSlotBytesOfTheFileAreIgnored) {
    Bytes file = HandFile();
    // Font handle of font 0, frame images of message window 0, choice images of selection window 0.
    std::fill(file.begin() + FONT0 + 24, file.begin() + FONT0 + 28, 0xEE);
    // The slots start at 0x23C, just behind the name frame image, whose 260 bytes run from 0x137
    // to 0x23A, and reach to the end of the 716-byte record.
    std::fill(file.begin() + MSG0 + 0x23C, file.begin() + MSG0 + 716, 0xEE);
    // The four image names end at 0x022 + 260 * 4 = 0x432; the slots fill the record from 0x434
    // on.
    std::fill(file.begin() + SEL0 + 0x434, file.begin() + SEL0 + 1364, 0xEE);
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    ASSERT_TRUE(ParseSystemDat(file.data(), file.size(), sd.get(), &error)) << error;
    EXPECT_EQ(sd->def.fonts[0].font, nullptr);
    EXPECT_EQ(sd->msgWnd[0].frameImageData, nullptr);
    EXPECT_EQ(sd->msgWnd[0].nameFrameImageData, nullptr);
    for (auto* p : sd->selWnd[0].itemImageData) EXPECT_EQ(p, nullptr);
    // The comparison is with a fresh image rather than with file, because the serializer writes
    // zeros into the slots instead of the 0xEE bytes.
    EXPECT_TRUE(SerializeSystemDat(*sd) == HandFile());
}

// One way to break a valid file: bytes replaces what stands at offset, and the error must contain
// expectInError.
struct BadCase {
    const char* what;
    size_t offset;  // SIZE_MAX: truncate the file instead
    Bytes bytes;
    const char* expectInError;
};

TEST(SystemDat, BrokenDefinitionsAreRefusedWithAMessage) {
    const Bytes good = HandFile();
    // 259 letters and the NUL fill the 260-byte field exactly, the longest title that is still
    // accepted.
    Bytes title259(259, 'T');
    title259.push_back(0);
    // Each case changes one thing in a valid file, so the refusal can be put down to that change.
    // Several values sit just past a limit set by the other fields: bgmChannel 8 with 8 channels,
    // objMsgText 100 with 100 objects, or a first range split of 51 above the second at 50. The
    // replacement names are at least as long as the old ones, so no old letters remain behind
    // them.
    const std::vector<BadCase> cases = {
        {"file one byte short", SIZE_MAX, {}, "too short"},
        {"zero width", 0x0212, Le(0, 2), "game size"},
        {"zero height", 0x0214, Le(0, 2), "game size"},
        {"title without NUL", 0x000A, Bytes(260, 'T'), "title"},
        {"speaker name without NUL", 0x160C + 50 * 3, Bytes(50, 'S'), "speakerNames"},
        {"item image without NUL", SEL19 + 0x022 + 260, Bytes(260, 'I'), "itemImages"},
        {"too many DI", 0x0218, Le(SYSTEMDAT_MAX_VARIABLES + 1, 4), "diCount"},
        {"too many SI", 0x0224, Le(0x40000000, 4), "siCount"},
        {"too many objects", 0x0230, Le(70000, 4), "objCount"},
        {"too many CG buffers", 0x0238, Le(0xFFFFFFFF, 4), "cgbCount"},
        {"too many channels", 0x2088, Le(257, 2), "channelCount"},
        {"bgm channel outside", 0x208A, Le(8, 2), "bgmChannel"},
        {"voice channel outside", 0x208C, Le(9, 2), "voiceChannel"},
        {"ranges crossed", 0x0248, Le(51, 4), "object ranges"},
        {"range beyond objects", 0x024C, Le(101, 4), "object ranges"},
        {"selection reversed", 0x2084, Le(81, 2), "objSelFirst"},
        {"selection beyond objects", 0x2086, Le(101, 2), "objSelEnd"},
        {"message object outside", 0x207C, Le(100, 2), "objMsgText"},
        {"default font outside", 0x2076, Le(50, 2), "defaultFontNo"},
        {"shadow above 100", FONT49 + 20, Le(101, 1), "shadowPercent"},
        {"group name climbs out", 0x0250 + 260, Str(".."), "group name"},
        {"group name with folder", 0x0250 + 260, Str("a\\b"), "group name"},
        {"absolute data folder", 0x096C, Str("/etc"), "dataFolder"},
        {"save folder climbs out", 0x0A70, Str("x\\..\\..\\y"), "saveSubFolder"},
        {"layout mode 6", SEL19, Le(6, 1), "layoutMode"},
    };
    for (const BadCase& c : cases) {
        // Starts from a fresh copy, so damage from one case does not reach the next.
        Bytes file = good;
        if (c.offset == SIZE_MAX) file.resize(SYSTEMDAT_FILE_SIZE - 1);
        else std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.offset);
        auto sd = std::make_unique<SystemDat>();
        std::string error;
        // Either step may refuse the file. Validation runs only after a successful parse, so error
        // holds the message of the step that failed.
        bool ok = ParseSystemDat(file.data(), file.size(), sd.get(), &error) && ValidateSystemDat(*sd, &error);
        EXPECT_FALSE(ok) << c.what;
        // The message has to name the file as well as the field, whichever step produced it.
        EXPECT_NE(error.find("system.dat"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.expectInError), std::string::npos) << c.what << ": " << error;
    }
    // A 259-byte title fills its field and is fine.
    Bytes file = good;
    // The copy includes the NUL at index 259. With 260 letters and no NUL, the same field is
    // refused in the cases above.
    std::copy(title259.begin(), title259.end(), file.begin() + 0x000A);
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    ASSERT_TRUE(ParseSystemDat(file.data(), file.size(), sd.get(), &error)) << error;
    EXPECT_EQ(std::strlen(sd->def.title), 259u);
    // A file longer than the three blocks reads the blocks and ignores the rest.
    file = good;
    // The extra 100 bytes are nonzero, so they would be noticed if the parser demanded an exact
    // length or an empty tail.
    file.resize(SYSTEMDAT_FILE_SIZE + 100, 0xAB);
    EXPECT_TRUE(ParseSystemDat(file.data(), file.size(), sd.get(), &error)) << error;
}

// Covers the three outcomes of loading in turn: no file, a file that fails the checks, and a good
// one. One SystemDat is used throughout, so the last load also shows that an earlier failure does
// not spoil a later success.
TEST(SystemDat, LoadTellsAMissingFileFromABrokenOne) {
    TempDir dir;
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    EXPECT_EQ(LoadSystemDatFile((dir / "system.dat").string(), sd.get(), &error), SystemDatLoadResult::CannotOpen);
    Bytes file = HandFile();
    // Sets just the width to zero and leaves the height in the file at 480.
    PutLe(file, 0x0212, 0, 2);
    WriteBytes(dir / "system.dat", file);
    EXPECT_EQ(LoadSystemDatFile((dir / "system.dat").string(), sd.get(), &error), SystemDatLoadResult::Invalid);
    // Since the file still holds 480 here, a height of 0 shows that the whole definition was
    // cleared and not merely the bad field.
    EXPECT_EQ(sd->def.gameHeight, 0) << "a refused file leaves the definition zeroed";
    WriteBytes(dir / "system.dat", HandFile());
    EXPECT_EQ(LoadSystemDatFile((dir / "system.dat").string(), sd.get(), &error), SystemDatLoadResult::Ok);
    EXPECT_EQ(sd->def.gameHeight, 480);
}

// Runs the tool on short faulty descriptions. Most fail while a line is being read, such as 70000
// for a 16-bit width or font 50 when the last one is 49. In the last case every line is well
// formed, and only the comparison of objSelEnd = 6 with objCount = 5 fails.
TEST(SystemDat, DescriptionErrorsNameTheLine) {
    struct Case { const char* text; const char* expect; };
    const Case cases[] = {
        {"[system]\ngameWidth = 70000\n", "line 2"},
        {"[system]\nnoSuchKey = 1\n", "unknown key"},
        {"[font 50]\n", "unknown section"},
        {"gameWidth = 1\n", "before the first section"},
        {"[system]\ndefaultTextColor = 12,3\n", "takes one value"},
        {"[msgwnd 0]\nframePos = 1, 2, 3\n", "at most 2"},
        {"[system]\ntitle = \"open\n", "quote"},
        {"[system]\ngameWidth = 640\ngameHeight = 480\nobjCount = 5\nobjSelEnd = 6\n", "objSelEnd"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteText(dir / "d.txt", c.text);
        std::string err;
        // Both the nonzero status and the text in stderr are required, so a message followed by a
        // normal exit would not pass.
        EXPECT_NE(RunTool("sysdat " + Quote((dir / "d.txt").string()) + " " + Quote((dir / "o.dat").string()), &err), 0)
            << c.text;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << " -> " << err;
    }
}

}  // namespace
