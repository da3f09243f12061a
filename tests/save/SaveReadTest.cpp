// A local save read from its file: the pictures go straight from the file into their images,
// stream images come back with their whole head, and a file that changes length while it is
// read is refused as cut, never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/Files.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "save/SaveGameFixture.h"
#include "script/EngineHarness.h"

namespace {

namespace fs = std::filesystem;

// A picture with a pattern of its own in every byte, so that a row read to the wrong place or
// not read at all shows.
void Paint(CGImage* image, uint8_t seed) {
    uint8_t* colour = image->bits;
    const size_t bytes = image->IsStream() ? image->gdip->colourBytes : image->info->sizeImage;
    for (size_t i = 0; i < bytes; ++i) colour[i] = uint8_t(seed + i * 7 + (i >> 9));
    if (image->HasMask())
        for (size_t i = 0; i < image->header->maskBytes; ++i) image->mask[i] = uint8_t(seed ^ (i * 13));
}

// Same head, same colour rows, same mask.
void ExpectSameImage(const CGImage& got, const CGImage& want) {
    ASSERT_TRUE(got.HasImage());
    ASSERT_EQ(got.Kind(), want.Kind());
    const size_t head = got.IsStream() ? CG_HEAD_BLOCK_BYTES : CG_PIXEL_OFFSET;
    EXPECT_EQ(std::memcmp(got.header, want.header, head), 0);
    const size_t colour = got.IsStream() ? want.gdip->colourBytes : want.info->sizeImage;
    EXPECT_EQ(std::memcmp(got.bits, want.bits, colour), 0);
    ASSERT_EQ(got.HasMask(), want.HasMask());
    if (want.HasMask()) {
        EXPECT_EQ(std::memcmp(got.mask, want.mask, want.header->maskBytes), 0);
    }
}

class SaveReadTest : public SaveGameTest {
protected:
    // Object 0 shows a picture of its own, larger than the reader's window.
    void ShowOwnPicture(bool stream, bool mask) {
        ObjRecord& o = gScreen.objs[0];
        ASSERT_TRUE(stream ? CreateGdipCGImage(&o.layerA.image, 400, 300, mask)
                           : CreateCGImage(&o.layerA.image, 400, 300, mask));
        Paint(&o.layerA.image, 0x31);
        o.layerA.cgbNo = -2;
        o.layerA.dest = MakeRect(0, 0, 400, 300);
        o.layerA.scr = o.layerA.dest;
        o.shownRequested = 1;
    }
    bool ParseFile(HostFileReader& file, LocalSaveData* d, std::string* why) {
        return ParseLocalSaveFile(file, CurrentLocalSaveCounts(), LocalSaveIdentity(), &engine, d, why);
    }
};

// A stream picture is stored with its own head (its drawing offsets among it) and comes back
// as it was, with a mask or without; so does a plain picture beside it.
TEST_F(SaveReadTest, PicturesComeBackWithTheirWholeHead) {
    struct Case {
        const char* name;
        bool stream, mask;
    } cases[] = {
        {"stream picture with a mask", true, true},
        {"stream picture without a mask", true, false},
        {"plain picture with a mask", false, true},
        {"plain picture without a mask", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowOwnPicture(c.stream, c.mask);
        CGImage& shown = gScreen.objs[0].layerA.image;
        if (c.stream) {
            shown.header->gdipOffsetX = 7;
            shown.header->gdipOffsetY = -3;
        }
        // A CG buffer holding a small picture of the same kind, made in memory.
        CGImage& buffer = gScreen.cgbs[1].image;
        ASSERT_TRUE(c.stream ? CreateGdipCGImage(&buffer, 5, 3, c.mask) : CreateCGImage(&buffer, 5, 3, c.mask));
        Paint(&buffer, 0x77);
        buffer.header->marginX = 2;
        CGImage shownBefore, bufferBefore;
        CloneCGImage(&shownBefore, shown);
        CloneCGImage(&bufferBefore, buffer);
        Begin();
        const fs::path slot = dir / "slot.sav";
        ASSERT_TRUE(WriteLocalSave(engine, slot.string(), 16, 9));
        engine.tempSavePath.clear();
        FreeCGImage(&shown);
        FreeCGImage(&buffer);

        LocalLoadReport report;
        ASSERT_EQ(LoadSaveFile(engine, slot.string(), &report), LocalLoadResult::Loaded) << report.why;
        const ObjRecord& o = gScreen.objs[0];
        ExpectSameImage(o.layerB.image.HasImage() ? o.layerB.image : o.layerA.image, shownBefore);
        ExpectSameImage(gScreen.cgbs[1].image, bufferBefore);
        // Saved again, the file is the same.
        const std::vector<uint8_t> first = zarntest::ReadBytes(slot);
        ASSERT_TRUE(WriteLocalSave(engine, slot.string(), 16, 9));
        engine.tempSavePath.clear();
        EXPECT_TRUE(zarntest::ReadBytes(slot) == first);
        ReleaseObjLayer(&gScreen.objs[0].layerA);
        ReleaseObjLayer(&gScreen.objs[0].layerB);
        FreeCGImage(&gScreen.cgbs[1].image);
    }
}

// The reader takes the length the file had when it was opened. Cut afterwards, at any point
// (inside the header, in the short fields, inside a picture's rows, at the last byte), the
// read ends early and the save is refused as cut; grown afterwards, it is refused as too long.
TEST_F(SaveReadTest, AFileThatChangesLengthWhileItIsReadIsRefused) {
    ShowOwnPicture(false, true);
    Begin();
    const fs::path slot = dir / "slot.sav";
    ASSERT_TRUE(WriteLocalSave(engine, slot.string(), 16, 9));
    engine.tempSavePath.clear();
    const std::vector<uint8_t> whole = zarntest::ReadBytes(slot);
    // Where the object's picture rows lie in the file.
    const CGImage& shown = gScreen.objs[0].layerA.image;
    const auto rows = std::search(whole.begin(), whole.end(), shown.bits, shown.bits + 4096);
    ASSERT_NE(rows, whole.end());
    const size_t picture = size_t(rows - whole.begin());
    const size_t pictureEnd = picture + 360000 + 4 + 120000;  // colour rows, spare bytes, mask
    ASSERT_LT(pictureEnd, whole.size() - 1000);

    struct Case {
        const char* name;
        size_t length;
        const char* why;
    } cases[] = {
        {"cut inside the header", 700, "the file ends early"},
        {"cut in the short fields before the picture", 40000, "the file ends early"},
        {"cut inside a picture's rows", picture + 200000, "the file ends early"},
        {"cut in the short fields after the picture", pictureEnd + 500, "the file ends early"},
        {"cut at the last byte", whole.size() - 1, "the file ends early"},
        {"grown by a byte", whole.size() + 1, "the file is longer than this game's counts give"},
        {"unchanged", whole.size(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zarntest::WriteBytes(slot, whole);
        HostFileReader file;
        ASSERT_TRUE(file.Open(slot.string()));
        ASSERT_EQ(file.Size(), whole.size());
        fs::resize_file(slot, c.length);
        LocalSaveData d;
        std::string why;
        EXPECT_EQ(ParseFile(file, &d, &why), c.why[0] == 0);
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
