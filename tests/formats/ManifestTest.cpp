// zarntool's manifest builds a game folder that the runtime's readers accept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FormatsTestUtil.h"
#include "common/KeyScheme.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "common/DataFiles.h"

using namespace formatstest;

namespace {

// Becomes system.dat through the manifest's sysdat directive. A scrambled archive needs its game
// code, and its key string is the access key the debug ini is later checked against.
const char* kSysDesc =
    "[system]\n"
    "title = Demo\n"
    "gameCode = ZARNDEMO\n"
    "gameWidth = 640\n"
    "gameHeight = 480\n"
    "objCount = 64\n"
    "groupNames = seen, cg, msk, bgm, koe, se, anm\n"
    "keyString = \"demo key\"\n";

// Each test has its own source and output folders, but loading a game fills the runtime's globals.
// SetUp saves the data folder and TearDown puts the globals back, so no state leaks into the next
// test.
class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder = gDataFolder;
        WriteText(src / "sys.txt", kSysDesc);
        WriteText(src / "pics" / "a b.bmp", "AB");
        WriteText(src / "pics" / "x.bmp", "X1");
        // Same file name as in pics but different content, so a lookup of x.bmp shows which
        // archive served it.
        WriteText(src / "pics2" / "x.bmp", "X2");
        WriteText(src / "music" / "t.ogg", "OGG");
        WriteText(src / "notes.txt", "notes");
    }
    void TearDown() override {
        gDataFolder = savedFolder;
        gSystemDat = SystemDat{};
        gKeyCode = 0;
        ResetDebugConfig();
    }
    // Writes the manifest next to its inputs, which it names by relative paths, and returns the
    // tool's exit status; err receives the tool's stderr. A second call in one test overwrites the
    // manifest and reuses both folders.
    int Build(const std::string& manifest, std::string* err) {
        WriteText(src / "manifest.txt", manifest);
        return RunTool("game " + Quote((src / "manifest.txt").string()) + " " + Quote((out.path() / "game").string()), err);
    }
    TempDir src, out;
    std::string savedFolder;
};

TEST_F(ManifestTest, GameFolderIsReadByTheRuntime) {
    std::string err;
    ASSERT_EQ(Build("# a small game\n"
                    "sysdat sys.txt\n"
                    "add cg \"pics/a b.bmp\" face.bmp   # a quoted path\n"
                    "add cg pics/x.bmp\n"
                    "archive cg scrambled\n"
                    "add cg pics2/x.bmp\n"
                    "archive cg plain cg2.dat\n"
                    "\n"
                    "add bgm music/t.ogg\n"
                    "loose bgm\n"
                    "file notes.txt docs/notes.txt\n"
                    "debugini DebugON=1 SeenNo=12 DebugDefine_obj:OList_Kazu=1 \"DebugDefine_obj:OList_0001=3:back ground\"\n",
                    &err),
              0)
        << err;
    const std::filesystem::path game = out.path() / "game";
    // The file holds the key string in rotated form, so it must be corrected before it can equal
    // "demo key". The key code formed from the game code is needed further down to read the
    // scrambled archive.
    ASSERT_EQ(LoadSystemDatFile((game / "system.dat").string(), &gSystemDat, &err), SystemDatLoadResult::Ok) << err;
    CorrectKeyString(&gSystemDat);
    FormKeyCode(gSystemDat);
    EXPECT_STREQ(gSystemDat.def.keyString, "demo key");
    gDataFolder = game.string();

    // Size 0 selects reading the whole file; any other size reads just that range at the entry's
    // offset. A failed read gives "?", which matches none of the expected contents.
    auto content = [](const ResolvedFile& r) {
        std::vector<uint8_t> b;
        if (r.size == 0 ? !ReadHostFile(r.path, &b) : !ReadHostFileRange(r.path, r.offset, r.size, &b)) return std::string("?");
        return std::string(b.begin(), b.end());
    };
    ResolvedFile face = ResolveDataPath(true, "cg", "face.bmp");
    EXPECT_TRUE(face.inArchive);
    EXPECT_EQ(content(face), "AB");
    EXPECT_EQ(content(ResolveDataPath(true, "cg", "x.bmp")), "X2") << "cg2.dat patches cg.dat";
    ArchiveIndex index;
    ASSERT_TRUE(ReadArchiveIndex((game / "cg.dat").string(), gKeyCode, &index, &err)) << err;
    EXPECT_TRUE(index.scrambled);
    // These are face.bmp and the first x.bmp. An archive directive packs what was added since the
    // previous one, so the second x.bmp is not counted here but sits in cg2.dat.
    EXPECT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(content(ResolveDataPath(false, "bgm", "t.ogg")), "OGG");
    EXPECT_EQ(ReadBytes(game / "docs" / "notes.txt").size(), 5u);

    // The debug ini carries the access key of this game definition.
    EXPECT_TRUE(ReadDebugConfig(game.string(), gSystemDat.def.keyString, ""));
    EXPECT_TRUE(gDebugMode.load());
    EXPECT_EQ(gStartSeen.load(), 12);
    const std::string ini = (game / "Zarn_Debug" / "Zarn_Debug.ini").string();
    EXPECT_EQ(GetIniInt("DebugDefine_obj", "OList_Kazu", 0, ini), 1);
    // The manifest quotes this whole argument, so the space inside the value survives the
    // splitting into words.
    EXPECT_EQ(GetIniString("DebugDefine_obj", "OList_0001", "", ini), "3:back ground");
    // Another game's key is refused.
    EXPECT_FALSE(ReadDebugConfig(game.string(), "other key", ""));
}

TEST_F(ManifestTest, ErrorsNameTheManifestAndLine) {
    struct Case { const char* manifest; const char* expect; };
    const Case cases[] = {
        {"# fine\nsysdat sys.txt\nfrobnicate x\n", "manifest.txt:3: unknown directive 'frobnicate'"},
        {"add cg pics/x.bmp\narchive cg scrambled\n", "manifest.txt:2: archive: a scrambled archive needs the game code"},
        {"debugini\n", "manifest.txt:1: debugini"},
        {"add cg \"pics/x.bmp\n", "manifest.txt:1: unterminated quote"},
        {"add cg pics/missing.bmp\n", "manifest.txt:1: add: cannot open"},
        {"sysdat sys.txt\nadd cg pics/x.bmp\n", "never written"},
        {"file notes.txt ../escape.txt\n", "manifest.txt:1: file: destination"},
        {"add cg pics/x.bmp\narchive cg plain ../cg.dat\n", "manifest.txt:2: archive"},
    };
    // Each case must fail with a nonzero status and carry its text somewhere in stderr. A
    // substring search is used because a folder path may stand before manifest.txt.
    for (const Case& c : cases) {
        std::string err;
        EXPECT_NE(Build(c.manifest, &err), 0) << c.manifest;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.manifest << "\n-> " << err;
    }
}

}  // namespace
