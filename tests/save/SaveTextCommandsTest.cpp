// "GetSaveTextNameOBJ" and "GetSaveTextOBJ": the speaker name and the message text stored in a
// save's header, drawn into an object as "TextOBJ" draws a text, without their line breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "common/Files.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/Scene.h"
#include "save/LocalSave.h"
#include "script/BodyRunHarness.h"
#include "text/EngineText.h"

namespace {

// Valid object numbers are 0 to 3, so OBJS itself is the first one out of range. The range case
// below passes it and expects the literal 4 in the box, so the two have to change together.
constexpr int OBJS = 4;
constexpr uint16_t OP_NAME = 0x060D, OP_TEXT = 0x060E;

// Every header is written into the fixture's own temporary directory, and gSaveFolder points
// there, so the bare file names in the commands resolve to those files.
class SaveTextCommands : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        // The count is set before ConstructEngineText receives gSystemDat, and the same constant
        // sizes the scene tables, so both agree on the number of objects.
        gSystemDat.def.objCount = OBJS;
        ConstructScreenState();
        InitSceneTables(64, 48, OBJS, 1, 1, 1, 1);
        gRenderThreadRunning = 0;
        ConstructEngineText(gSystemDat);
        gSaveFolder = dir_.str();
    }
    void TearDown() override {
        DestroyEngineText();
        DestroyScreenState();
        // gSaveFolder is a global: without this the path of this test's directory would carry over
        // into the next test.
        gSaveFolder.clear();
        BodyRunTest::TearDown();
    }
    // A save header of this game with the speaker name and message text (the header is all the
    // text commands read).
    void WriteHeader(const std::string& name, const std::string& text, const std::string& file = "slot.sav") {
        // The zero fill ends each string, since the copies below bring no terminator. Nothing here
        // checks lengths, so a name or text must be shorter than its field.
        std::vector<uint8_t> b(SAVE_HEADER_SIZE, 0);
        const std::string id = LocalSaveIdentity();
        std::memcpy(&b[SAVE_IDENTITY_OFFSET], id.data(), id.size());
        std::memcpy(&b[SAVE_NAME_OFFSET], name.data(), name.size());
        std::memcpy(&b[SAVE_TEXT_OFFSET], text.data(), text.size());
        zarntest::WriteBytes(dir_.path() / file, b);
    }
    // The command with white text, a 24-pixel real face, no shadow, into a 120 x 60 picture.
    void Draw(uint16_t op, const char* file, int obj) {
        SeenBuilder b;
        b.Op(op).Str(file).Int(obj).Int(120).Int(60).Int(0);
        b.Int(255).Int(255).Int(255);
        b.Int(24).Int(0).Int(400);
        b.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
        b.Str(Cp("ＭＳ ゴシック"));
        RunThroughBodies(b, GetCommandBodyTable(), 20, false);
    }
    // Rows of 24-pixel lines of the object's new picture that hold ink.
    int InkLines(int obj) {
        const CGImage& im = gScreen.objs[obj].layerB.image;
        int lines = 0;
        // The bands are rows 0 to 23 and 24 to 47, so the picture must exist and have at least 48
        // rows. Ink is looked for in the mask, not in the colours.
        for (int line = 0; line < 2; ++line) {
            bool ink = false;
            for (int y = line * 24; y < line * 24 + 24 && !ink; ++y)
                for (int x = 0; x < int(im.Width()) && !ink; ++x) ink = ReadCgbMaskValue(im, x, y) != 0;
            lines += ink ? 1 : 0;
        }
        return lines;
    }

    zarntest::TempDir dir_;
};

// A break that was obeyed would put the second character into the second band and give 2 ink
// lines, while a text that drew nothing would give 0.
TEST_F(SaveTextCommands, StoredTextIsDrawnWithoutItsLineBreaks) {
    const struct {
        const char* what;
        uint16_t op;
        std::string name, text;
    } cases[] = {
        {"message text", OP_TEXT, "", Cp("あ") + "\\R" + Cp("い")},
        {"message text, small r", OP_TEXT, Cp("名前") + "\\R" + Cp("前"), Cp("あ") + "\\r" + Cp("い")},
        {"speaker name", OP_NAME, Cp("名") + "\\r" + Cp("前"), Cp("あ") + "\\R" + Cp("い")},
    };
    for (const auto& c : cases) {
        WriteHeader(c.name, c.text);
        gBoxes.clear();
        // Without the release, a picture left by the previous case could satisfy the HasImage
        // check.
        ReleaseObjLayer(&gScreen.objs[2].layerB);
        Draw(c.op, "slot.sav", 2);
        const ObjLayer& l = gScreen.objs[2].layerB;
        ASSERT_TRUE(l.image.HasImage()) << c.what;
        EXPECT_EQ(l.image.Width(), 120u) << c.what;
        EXPECT_EQ(l.cgbNo, -2) << c.what;
        EXPECT_EQ(InkLines(2), 1) << c.what << ": both characters on the first line";
        EXPECT_TRUE(BoxTexts().empty()) << c.what;
    }
}

TEST_F(SaveTextCommands, FailuresAreReportedAndTheObjectStays) {
    WriteHeader(Cp("名前"), Cp("本文"));
    WriteHeader(Cp("名前"), Cp("本文"), "other.sav");
    std::vector<uint8_t> other = zarntest::ReadBytes(dir_.path() / "other.sav");
    // Flipping one bit always changes the byte, so this file differs from the good header in its
    // identity alone.
    other[SAVE_IDENTITY_OFFSET + 1] ^= 0x20;
    zarntest::WriteBytes(dir_.path() / "other.sav", other);
    const struct {
        const char* what;
        uint16_t op;
        const char* file;
        int obj;
        const char* box;
    } cases[] = {
        {"missing file", OP_TEXT, "missing.sav", 1, "ローカルセーブデータのテキスト読み込みに失敗しました"},
        {"another game", OP_NAME, "other.sav", 1, "ローカルセーブデータのテキスト読み込みに失敗しました"},
        {"outside the save folder", OP_TEXT, "..\\slot.sav", 1, "ローカルセーブデータのテキスト読み込みに失敗しました"},
        {"object out of range", OP_TEXT, "slot.sav", OBJS, "指定レイヤー番号「4」が範囲外です"},
    };
    for (const auto& c : cases) {
        gBoxes.clear();
        Draw(c.op, c.file, c.obj);
        // Comparing the whole list also fails on a second box.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(c.box)}) << c.what;
        // Object 1 is checked in the range case too, because object 4 has no entry to look at.
        EXPECT_FALSE(gScreen.objs[1].layerB.image.HasImage()) << c.what;
    }
}

}  // namespace
