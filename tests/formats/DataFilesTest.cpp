// Data file resolution over archives whose bytes are written out here by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "FormatsTestUtil.h"
#include "common/KeyScheme.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"
#include "common/DataFiles.h"

using namespace formatstest;

namespace {

using Bytes = std::vector<uint8_t>;

// The order of entries in a vector of these fixes both the record order and where each entry's
// data lands.
struct HandEntry {
    std::string name;
    std::string data;
};

// The scramble value, from its formula.
uint32_t HandScramble(const std::string& name, uint32_t keyCode) {
    // This is FNV-1a with the key code mixed into its start value, so the mask of a record depends
    // on both its name and the key.
    uint32_t h = keyCode ^ 0x811C9DC5u;
    // Reading the bytes as unsigned char matters for names with bytes from 0x80 up: a signed char
    // would sign-extend and change the upper bits of the hash.
    for (unsigned char c : name) h = (h ^ c) * 0x01000193u;
    return h ^ (h >> 13);
}

// An archive laid out by hand: [0][n] or [n], 268-byte records, then the data back to back.
Bytes HandArchive(const std::vector<HandEntry>& entries, bool scrambled, uint32_t keyCode) {
    Bytes a;
    // n is the byte length of the index, not a record count: a record is 260 name bytes plus two
    // 4-byte fields, so two entries give 536.
    const uint32_t n = static_cast<uint32_t>(268 * entries.size());
    // The leading zero is what marks a scrambled archive. A plain one starts with n itself, so an
    // empty entry list would make the two forms look alike; callers pass at least one entry.
    if (scrambled) AppendLe(a, 0, 4);
    AppendLe(a, n, 4);
    uint32_t offset = 0;
    for (const HandEntry& e : entries) {
        AppendName(a, e.name, 260);
        // A zero mask turns the XORs below into no-ops, so both forms share one path.
        uint32_t v = scrambled ? HandScramble(e.name, keyCode) : 0;
        // Offsets count from the start of the data, not of the file: "AAAA" then "BB" get 0 and 4.
        // The same mask covers offset and size.
        AppendLe(a, offset ^ v, 4);
        AppendLe(a, static_cast<uint32_t>(e.data.size()) ^ v, 4);
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (const HandEntry& e : entries) a.insert(a.end(), e.data.begin(), e.data.end());
    return a;
}

constexpr uint32_t KEY = 0x5EEDC0DE;

class DataFilesTest : public ::testing::Test {
protected:
    // The code under test reads its folder, group names, key and variant slots from globals, so
    // each test starts by pointing them at a fresh temporary folder and known values.
    void SetUp() override {
        savedFolder = gDataFolder;
        gDataFolder = dir.str();
        gSystemDat = SystemDat{};
        const char* groups[7] = {"seen", "cg", "msk", "bgm", "koe", "se", "anm"};
        for (int k = 0; k < 7; ++k) std::strcpy(gSystemDat.def.groupNames[k], groups[k]);
        // Scrambled archives written to disk must be built with KEY, because the resolvers take
        // the key from this global.
        gKeyCode = KEY;
        for (auto& s : gSelectCG) s.store(0);
    }
    // The group flags in gGroupInArchive are not reset here; a test that runs the probe has to
    // clear them itself.
    void TearDown() override {
        gDataFolder = savedFolder;
        gSystemDat = SystemDat{};
        gKeyCode = 0;
        for (auto& s : gSelectCG) s.store(0);
    }
    std::string Content(const ResolvedFile& r) {
        Bytes b;
        // A size of 0 means a loose file, read whole; otherwise only the entry's range is read. A
        // failed read becomes a marker string, so the caller's comparison fails and shows it.
        if (r.size == 0 ? !ReadHostFile(r.path, &b) : !ReadHostFileRange(r.path, r.offset, r.size, &b)) return "<unreadable>";
        return std::string(b.begin(), b.end());
    }
    TempDir dir;
    std::string savedFolder;
};

TEST_F(DataFilesTest, PlainAndScrambledArchivesResolveToTheirEntries) {
    for (bool scrambled : {false, true}) {
        // A new folder per round keeps the plain and the scrambled cg.dat apart.
        TempDir game;
        gDataFolder = game.str();
        WriteBytes(game / "cg.dat", HandArchive({{"a.bmp", "AAAA"}, {"b.bmp", "BB"}}, scrambled, KEY));
        // The head is n alone or the zero plus n, so the data starts at 540 or 544, and "BB" sits
        // 4 bytes further on.
        const uint64_t dataStart = (scrambled ? 8 : 4) + 2 * 268;

        std::string archive;
        uint64_t offset = 0;
        uint32_t size = 0;
        // The last argument picks the form of the archive path: false gives the bare file name,
        // true the full path.
        ASSERT_TRUE(FindInArchives("cg\\b.bmp", &archive, &offset, &size, false)) << scrambled;
        EXPECT_EQ(archive, "cg.dat");
        EXPECT_EQ(offset, dataStart + 4);
        EXPECT_EQ(size, 2u);
        ASSERT_TRUE(FindInArchives("cg\\a.bmp", &archive, &offset, &size, true));
        EXPECT_EQ(archive, (game / "cg.dat").string());
        EXPECT_EQ(offset, dataStart);

        ResolvedFile r = ResolveDataPath(true, "cg", "a.bmp");
        EXPECT_TRUE(r.inArchive);
        EXPECT_EQ(Content(r), "AAAA");
        // ResolveFilePath applies the same lookup but reports a path relative to the game folder.
        ResolvedFile rel = ResolveFilePath(true, "cg", "b.bmp");
        EXPECT_EQ(rel.path, "cg.dat");
        EXPECT_EQ(rel.offset, dataStart + 4);

        // Names compare byte for byte; a name without a backslash never matches.
        EXPECT_FALSE(FindInArchives("cg\\A.bmp", &archive, &offset, &size, false));
        EXPECT_FALSE(FindInArchives("a.bmp", &archive, &offset, &size, false));
        // Missing from the archives: the loose path, offset and size 0.
        r = ResolveDataPath(true, "cg", "c.bmp");
        EXPECT_FALSE(r.inArchive);
        EXPECT_EQ(r.path, (game / "cg" / "c.bmp").string());
        EXPECT_EQ(r.offset, 0u);
        EXPECT_EQ(r.size, 0u);
    }
}

TEST_F(DataFilesTest, ScrambledIndexReadWithAnotherKeyLosesItsEntries) {
    // With the wrong key code the unscrambled offsets and sizes point outside the file.
    Bytes a = HandArchive({{"a.bmp", "AAAA"}}, true, KEY);
    ArchiveIndex index;
    std::string error;
    ASSERT_TRUE(ParseArchiveIndex(a.data(), a.size(), a.size(), KEY, &index, &error)) << error;
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_TRUE(index.scrambled);
    // Parsing still succeeds because n is stored unmasked; only the records turn out unusable and
    // are dropped. The index still holds the entry of the parse before, so this also shows that
    // old entries are cleared.
    ASSERT_TRUE(ParseArchiveIndex(a.data(), a.size(), a.size(), KEY + 1, &index, &error));
    EXPECT_TRUE(index.entries.empty());
}

TEST_F(DataFilesTest, LaterArchiveOfTheListingWins) {
    WriteBytes(dir / "cg.dat", HandArchive({{"a.bmp", "old"}, {"only1.bmp", "one"}}, false, KEY));
    // By raw bytes "CG2.DAT" would sort before "cg.dat". It wins here only because the listing
    // order ignores case, where '.' comes before '2'.
    WriteBytes(dir / "CG2.DAT", HandArchive({{"a.bmp", "new"}}, true, KEY));
    EXPECT_EQ(Content(ResolveDataPath(true, "cg", "a.bmp")), "new");
    // An entry that the later archive lacks is still found in the earlier one.
    EXPECT_EQ(Content(ResolveDataPath(true, "cg", "only1.bmp")), "one");
    EXPECT_TRUE(ArchiveGroupExists("cg"));
    EXPECT_FALSE(ArchiveGroupExists("msk"));
    EXPECT_FALSE(ArchiveGroupExists(""));
}

TEST_F(DataFilesTest, ListingByExtensionKeepsOneEntryPerName) {
    WriteBytes(dir / "seen.dat",
               HandArchive({{"seen0001.sdt", "s1"}, {"seen0002.sdt", "old"}, {"readme.txt", "x"}, {"a.b.sdt", "y"}}, false, KEY));
    WriteBytes(dir / "seen2.dat", HandArchive({{"seen0002.sdt", "new2"}, {"seen0003.sdt", "s3"}}, false, KEY));
    std::vector<ArchiveListEntry> list;
    // Six records shrink to three: two fail the extension test, and seen0002.sdt counts once, with
    // the later archive's data. Its size of 4 rather than 3 shows which copy was kept.
    ASSERT_TRUE(FindInArchivesAnyExt("seen", &list, "sdt", false));
    ASSERT_EQ(list.size(), 3u);  // "a.b.sdt" has the extension "b.sdt"
    EXPECT_EQ(list[0].name, "seen0001.sdt");
    EXPECT_EQ(list[1].name, "seen0002.sdt");
    EXPECT_EQ(list[1].archive, "seen2.dat");
    EXPECT_EQ(list[1].size, 4u);
    EXPECT_EQ(list[2].name, "seen0003.sdt");
    Bytes b;
    ASSERT_TRUE(ReadHostFileRange((dir / list[1].archive).string(), list[1].offset, list[1].size, &b));
    EXPECT_EQ(std::string(b.begin(), b.end()), "new2");
    // The list still holds three entries here, so a search without a match must empty it as well
    // as return false.
    EXPECT_FALSE(FindInArchivesAnyExt("seen", &list, "ogg", false));
    EXPECT_TRUE(list.empty());
}

TEST_F(DataFilesTest, GroupsThatShareAPrefixKeepTheirOwnArchives) {
    std::strcpy(gSystemDat.def.groupNames[5], "se");
    WriteBytes(dir / "seen.dat", HandArchive({{"x.ogg", "seen's"}}, false, KEY));
    WriteBytes(dir / "se.dat", HandArchive({{"y.ogg", "se's"}}, false, KEY));
    std::string archive;
    uint64_t offset;
    uint32_t size;
    // "seen.dat" also begins with "se", but the longer group name claims it, so its entry must not
    // turn up under "se".
    EXPECT_FALSE(FindInArchives("se\\x.ogg", &archive, &offset, &size, false));
    EXPECT_TRUE(FindInArchives("se\\y.ogg", &archive, &offset, &size, false));
    EXPECT_EQ(ListGroupArchives("se"), std::vector<std::string>{"se.dat"});
    // system.dat is never an archive, whatever the group is called.
    WriteBytes(dir / "system.dat", Bytes(SYSTEMDAT_FILE_SIZE, 0));
    EXPECT_TRUE(ListGroupArchives("sys").empty());
}

TEST_F(DataFilesTest, StartUpProbeMarksTheGroupsWithArchives) {
    std::strcpy(gSystemDat.def.groupNames[5], "se");
    std::strcpy(gSystemDat.def.groupNames[6], "");
    WriteBytes(dir / "SEEN.DAT", HandArchive({{"x.sdt", "s"}}, false, KEY));
    WriteBytes(dir / "cg2.dat", HandArchive({{"a.bmp", "c"}}, false, KEY));
    WriteBytes(dir / "system.dat", Bytes(SYSTEMDAT_FILE_SIZE, 0));
    WriteBytes(dir / "koe.txt", Bytes(4, 0));
    std::filesystem::create_directories(dir / "bgm.dat");
    // Starting from 9, neither 0 nor 1, exposes any slot that the probe fails to write.
    for (uint8_t& g : gGroupInArchive) g = 9;
    ProbeArchiveGroups();
    // seen and cg only: "se" leaves SEEN.DAT to "seen", a folder and other extensions are no
    // archives, and an empty group name has none.
    const uint8_t expected[7] = {1, 1, 0, 0, 0, 0, 0};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(gGroupInArchive[k], expected[k]) << gSystemDat.def.groupNames[k];
        // The probe's flags and the direct query must agree for every group.
        EXPECT_EQ(gGroupInArchive[k] != 0, ArchiveGroupExists(gSystemDat.def.groupNames[k])) << gSystemDat.def.groupNames[k];
    }
    for (uint8_t& g : gGroupInArchive) g = 0;
}

TEST_F(DataFilesTest, IndexBoundsAreCheckedAgainstTheFile) {
    std::string error;
    ArchiveIndex index;
    // Entry 0 fits, entry 1 claims bytes past the end, entry 2's start is past the end, entry 3
    // has an unterminated name; 10 stray bytes after the records are ignored.
    Bytes a;
    // 1082 bytes is four whole records and a remainder of 10, so the record count has to round
    // down while the data start uses the full n.
    const uint32_t n = 4 * 268 + 10;
    AppendLe(a, n, 4);
    AppendName(a, "ok", 260), AppendLe(a, 0, 4), AppendLe(a, 3, 4);
    // Bytes 1 to 4 are claimed, but there are only 3 data bytes.
    AppendName(a, "long", 260), AppendLe(a, 1, 4), AppendLe(a, 3, 4);
    // In 32 bits this offset plus size wraps round to 0x10, which would look like a small, valid
    // end in a file of 1089 bytes.
    AppendName(a, "far", 260), AppendLe(a, 0xFFFFFFF0u, 4), AppendLe(a, 0x20, 4);
    // The range is valid, so only the missing terminator in the full 260-byte name rules this
    // entry out.
    AppendName(a, std::string(260, 'N'), 260), AppendLe(a, 0, 4), AppendLe(a, 1, 4);
    a.resize(a.size() + 10, 0xCC);
    // Entry "ok" covers exactly these three bytes, so an end equal to the end of the file must be
    // accepted.
    a.insert(a.end(), {'x', 'y', 'z'});
    ASSERT_TRUE(ParseArchiveIndex(a.data(), a.size(), a.size(), 0, &index, &error)) << error;
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_STREQ(index.entries[0].name, "ok");
    EXPECT_EQ(index.dataStart, 4u + n);

    // An index larger than the file is refused outright; so is a head cut short.
    Bytes big;
    AppendLe(big, 0, 4);
    AppendLe(big, 0xFFFFFFF0u, 4);
    EXPECT_FALSE(ParseArchiveIndex(big.data(), big.size(), big.size(), 0, &index, &error));
    EXPECT_NE(error.find("larger than the file"), std::string::npos) << error;
    Bytes tiny = {0, 0, 0};
    EXPECT_FALSE(ParseArchiveIndex(tiny.data(), tiny.size(), tiny.size(), 0, &index, &error));
    // The zero announces a scrambled archive, but only one byte of the length follows.
    Bytes scrambledHead = {0, 0, 0, 0, 5};
    EXPECT_FALSE(ParseArchiveIndex(scrambledHead.data(), scrambledHead.size(), scrambledHead.size(), 0, &index, &error));

    // On disk: the resolver skips such archives and entries and falls back to loose files.
    WriteBytes(dir / "cg.dat", big);
    WriteBytes(dir / "cg2.dat", a);
    // The unusable cg.dat does not stop the search from reaching cg2.dat.
    EXPECT_EQ(Content(ResolveDataPath(true, "cg", "ok")), "xyz");
    ResolvedFile r = ResolveDataPath(true, "cg", "long");
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.path, (dir / "cg" / "long").string());
}

TEST_F(DataFilesTest, EmptyEntryFallsBackToTheLooseFile) {
    // Size 0 already stands for a loose file in ResolvedFile, so an empty entry could not be told
    // apart from one.
    WriteBytes(dir / "cg.dat", HandArchive({{"empty.bmp", ""}}, false, KEY));
    WriteText(dir / "cg" / "empty.bmp", "loose");
    ResolvedFile r = ResolveDataPath(true, "cg", "empty.bmp");
    EXPECT_FALSE(r.inArchive);
    EXPECT_EQ(Content(r), "loose");
}

TEST_F(DataFilesTest, LooseFilesAreFoundCaseInsensitively) {
    WriteText(dir / "CG" / "Face.BMP", "face");
    EXPECT_EQ(Content(ResolveDataPath(false, "cg", "face.bmp")), "face");
    // The result carries the spelling found on disk, with a forward slash. When nothing matches,
    // as in the next check, the name comes back as given, and an empty group adds no folder.
    EXPECT_EQ(ResolveFilePath(false, "cg", "face.bmp").path, "CG/Face.BMP");
    EXPECT_EQ(ResolveFilePath(false, "", "x.ogg").path, "x.ogg");
    // A two-byte character whose second byte is 0x5C stays one character: "表" is 0x95 0x5C.
    WriteText(dir / "cg" / "\xE8\xA1\xA8.bmp", "hyou");
    EXPECT_EQ(Content(ResolveDataPath(false, "cg", "\x95\x5C.bmp")), "hyou");
}

TEST_F(DataFilesTest, NamesThatLeaveTheGameFolderResolveToNothing) {
    // The first two would still end up inside the game folder once "cg" is put in front, yet they
    // are refused: a ".." component is enough. The others are absolute or name a drive.
    for (const char* name : {"..\\system.dat", "a\\..\\..\\x", "/etc/passwd", "\\x", "C:\\x"}) {
        EXPECT_TRUE(ResolveDataPath(false, "cg", name).path.empty()) << name;
        EXPECT_TRUE(ResolveFilePath(false, "cg", name).path.empty()) << name;
    }
    EXPECT_TRUE(ResolveDataPath(false, "..", "x").path.empty());
    // Two dots inside a longer component are an ordinary name.
    EXPECT_FALSE(ResolveDataPath(false, "cg", "sub\\x..y.bmp").path.empty());
}

TEST(ChangeTag, ExpansionCases) {
    // Each digit of the tag picks the slot with that index: 1 gives 3, 7 gives 7, 9 gives 255 and
    // the rest 0.
    uint8_t slots[10] = {0, 3, 0, 0, 0, 0, 0, 7, 0, 255};
    struct Case { const char* in; const char* out; };
    // The slot values follow a new underscore in decimal, so "12" adds "_30". Only the spellings
    // change, Change and CHANGE count, and a tag without digits still gets the underscore.
    const Case cases[] = {
        {"bg_change_12.bmp", "bg_change_12_30.bmp"},
        {"CHANGE_7.bmp", "CHANGE_7_7.bmp"},
        {"Change_9x.bmp", "Change_9_255x.bmp"},
        {"ChAnGe_1.bmp", "ChAnGe_1.bmp"},
        {"x_change_.bmp", "x_change__.bmp"},
        {"plain.bmp", "plain.bmp"},
        {"a_Change_1_change_2.bmp", "a_Change_1_3_change_2.bmp"},  // the first tag only
        {"change_1234567899999.bmp", "change_123456789_30000070255" "9999.bmp"},  // nine digits at most
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandChangeTag(c.in, slots), c.out) << c.in;
    // A very long run of digits ends promptly and stays bounded.
    std::string longName = "change_" + std::string(100000, '1') + ".bmp";
    // Only the first nine digits are expanded, each to the single character "3", plus the
    // underscore: 10 characters more.
    EXPECT_EQ(ExpandChangeTag(longName, slots).size(), longName.size() + 1 + 9);
}

TEST_F(DataFilesTest, ResolversExpandTheChangeTagWithTheSelectedVariants) {
    // Slot 7 holding 7 turns CHANGE_7 into CHANGE_7_7 before the lookup, both in archives and for
    // loose paths, even when no such loose file exists.
    gSelectCG[7].store(7);
    WriteBytes(dir / "cg.dat", HandArchive({{"CHANGE_7_7.bmp", "variant"}}, false, KEY));
    EXPECT_EQ(Content(ResolveDataPath(true, "cg", "CHANGE_7.bmp")), "variant");
    EXPECT_EQ(ResolveDataPath(false, "cg", "CHANGE_7.bmp").path, (dir / "cg" / "CHANGE_7_7.bmp").string());
}

}  // namespace
