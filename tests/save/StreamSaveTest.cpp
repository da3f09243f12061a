// A local save streamed to its file: the bytes on the disk are exactly the bytes of the
// serialised save, whatever mixes of short fields and long picture runs the game holds; a
// write that fails part way (the file size limit standing in for a full disk) reports failure
// and leaves the old save and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Files.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "save/LocalSave.h"
#include "save/SaveGameFixture.h"
#include "script/EngineHarness.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class StreamSaveTest : public SaveGameTest {
protected:
};

// Pictures of both stored forms, below and above the length that is written straight from the
// image, and none at all.
TEST_F(StreamSaveTest, TheFileHoldsExactlyTheSerialisedBytes) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"no pictures", [] {}},
        {"short pictures of both forms",
         [] {
             ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[0].image, 8, 4, true));
             ASSERT_TRUE(CreateCGImage(&gScreen.objs[0].layerA.image, 5, 5, false));
             gScreen.objs[0].layerA.cgbNo = -2;
             gScreen.objs[0].shownRequested = 1;
         }},
        {"long pictures of both forms beside short ones",
         [] {
             ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[0].image, 320, 240, true));
             std::memset(gScreen.cgbs[0].image.bits, 0x5A, gScreen.cgbs[0].image.info->sizeImage);
             ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[1].image, 3, 2, true));
             for (int32_t i = 0; i < 3; ++i) {
                 ObjRecord& o = gScreen.objs[i];
                 o.shownRequested = 1;
                 ASSERT_TRUE(CreateCGImage(&o.layerA.image, i == 1 ? 7 : 400, i == 1 ? 3 : 300, i == 2));
                 std::memset(o.layerA.image.bits, 0x11 * (i + 1), o.layerA.image.info->sizeImage);
                 o.layerA.cgbNo = -2;
                 o.layerA.dest = MakeRect(0, 0, 400, 300);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        Begin();
        LocalSaveData d;
        ASSERT_TRUE(CaptureLocalSave(engine, &d));
        const std::vector<uint8_t> bytes = SerializeLocalSave(d);
        const fs::path slot = dir / "slot.sav";
        ASSERT_TRUE(StreamLocalSave(d, slot.string()));
        const std::vector<uint8_t> file = FileBytes(slot);
        ASSERT_EQ(file.size(), bytes.size());
        EXPECT_TRUE(file == bytes);
        // The whole game path writes the same way and the file reads back.
        ASSERT_TRUE(WriteLocalSave(engine, slot.string(), 16, 9));
        LocalSaveData back;
        std::string why;
        const std::vector<uint8_t> again = FileBytes(slot);
        EXPECT_TRUE(ParseLocalSave(again.data(), again.size(), CurrentLocalSaveCounts(), LocalSaveIdentity(), &engine,
                                   &back, &why))
            << why;
        engine.tempSavePath.clear();
    }
}

TEST_F(StreamSaveTest, AFullDiskLeavesTheOldSaveAndNoTemporaryFile) {
    ASSERT_TRUE(CreateCGImage(&gScreen.objs[0].layerA.image, 400, 300, false));
    gScreen.objs[0].layerA.cgbNo = -2;
    gScreen.objs[0].shownRequested = 1;
    Begin();
    const fs::path slot = dir / "slot.sav";
    {
        std::ofstream f(slot, std::ios::binary);
        f << "the old save";
    }
    LocalSaveData d;
    ASSERT_TRUE(CaptureLocalSave(engine, &d));
    // Fails within the header, within the short fields and within the picture.
    for (rlim_t limit : {rlim_t(100), rlim_t(200000), rlim_t(300000)}) {
        SCOPED_TRACE(limit);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        sighandler_t oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
        const bool wrote = StreamLocalSave(d, slot.string());
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);
        EXPECT_FALSE(wrote);
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"slot.sav"});
        const std::vector<uint8_t> file = FileBytes(slot);
        EXPECT_EQ(std::string(file.begin(), file.end()), "the old save");
    }
}

}  // namespace
