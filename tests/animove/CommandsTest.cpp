// The AniMove commands through the command table's bodies: the layer state a play leaves, the
// stop by mode 0, the failure and list messages with bounded names, the play's setters and
// their ranges, the state query, the waits, the transformed play, the pause, rewind and resume
// of "D_AniMovePlayControl", and the players that property commands start again.
#include <cstdint>
#include <string>
#include <vector>

#include "animove/AniMoveFixture.h"
#include "graphics/SceneOps.h"

namespace anm {
namespace {

// The play is run but not committed, so everything it sets up is still staged in layer B. The file
// is given sizes that differ from the encoder helper's defaults, so the rectangle checks can only
// pass with the 12 x 9 read from the file itself.
TEST_F(AniMoveTest, PlaySetsTheLayerUpAndShowsFrameZero) {
    Write("walk.anm", AniFile(3, {50, 50, 50}, 1, 0, 12, 9));
    SeenBuilder b;
    b.Op(0x0D5F).Int(2).Int(1);                       // a hold set before: the play drops it
    b.Op(0x0D11).Int(2).Str("walk.anm").Int(2);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    // The fixture opens this barrier with 1, so the 0 comes from the play. Players hold at frame 0
    // until a commit lets them go, which is why the tests that watch frames call Disp first.
    EXPECT_EQ(gAnimGo.load(), 0) << "the start barrier is closed";
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[2];
    EXPECT_EQ(o.aniMoveHold, 0);
    const ObjLayer& l = o.layerB;
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_EQ(l.aniMoveSource, 1);
    EXPECT_STREQ(l.aniMoveFile, "walk.anm");
    EXPECT_EQ(l.cgbNo, -1);
    EXPECT_EQ(l.aniMoveMode, 2);
    EXPECT_EQ(l.aniMoveFrame, 0u);
    EXPECT_EQ(l.aniMoveSpeed, 1.0);
    EXPECT_EQ((std::vector<int32_t>(l.aniMoveTrans, l.aniMoveTrans + 4)), (std::vector<int32_t>{0, 0, 12, 9}));
    EXPECT_EQ(l.aniMoveInterpolation, 2);
    EXPECT_TRUE(l.dest == MakeRect(0, 0, 12, 9));
    EXPECT_TRUE(l.scr == MakeRect(0, 0, 12, 9));
    // A single-file play leaves the first list entry empty; the list command fills the entries
    // instead.
    EXPECT_EQ(l.list[0][0], '\0');
    EXPECT_EQ(AniMovePlayerCount(), 1u);
}

TEST_F(AniMoveTest, ModeZeroStopsWithoutReadingTheFile) {
    PlayCommitted(5, "walk.anm", AniFile(1, {10, 10, 10}, 0), 2);
    // After a commit the first frame change comes with the first millisecond and the later ones at
    // the 10 ms frame times: frame 1 at 1 ms, frame 2 at 11 ms. At 12 ms frame 2 is therefore on
    // show, which the check below relies on.
    Watch(5, 12);
    SeenBuilder b;
    // The name has no file behind it, so an attempt to load it would bring up the message box that
    // the missing file case of the error test expects.
    b.Op(0x0D11).Int(5).Str("missing.anm").Int(0);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    // The player ends on its own thread, so the count is only meaningful after every player has
    // looked at the stop.
    Settle();
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    const Seen s = Shown(5);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.frame, 2) << "the frame shown stays";
    // A plain running play carries -1 here; once stopped, the layer holds a still picture of its
    // own, marked -2 like the made text and number pictures.
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(Current(5).cgbNo, -2);
}

TEST_F(AniMoveTest, ErrorsAndRanges) {
    Write("walk.anm", AniFile(1, {10, 10, 10}, 0));
    // Object 3 gets a real looping play first, so that the refused loop value 3 and skip value 2
    // have a state they could have changed.
    Play(3, "walk.anm", 2);
    gBoxes.clear();
    // Each row holds one command and the one message it must give. Object numbers run from 0 to 7,
    // so OBJS itself (8) is the first refused number and appears in the text.
    struct Case {
        const char* name;
        void (*code)(SeenBuilder&);
        std::string box;
    } cases[] = {
        {"missing file", [](SeenBuilder& b) { b.Op(0x0D11).Int(1).Str("none.anm").Int(1); },
         Cp("アニメーションファイルが読み込めません　『none.anm』")},
        {"object number", [](SeenBuilder& b) { b.Op(0x0D11).Int(OBJS).Str("walk.anm").Int(1); },
         Cp("指定レイヤー番号「8」が範囲外です")},
        {"loop value", [](SeenBuilder& b) { b.Op(0x0D52).Int(3).Int(3); },
         Cp("AniMoveLoop で指定されたLoop設定値が範囲外です")},
        {"skip switch", [](SeenBuilder& b) { b.Op(0x0D5F).Int(3).Int(2); },
         Cp("AniMoveSkipONOFF で指定された設定値が範囲外です")},
        {"wait object", [](SeenBuilder& b) { b.Op(0x0D13).Int(OBJS + 1); }, Cp("指定レイヤー番号「9」が範囲外です")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        SeenBuilder b;
        c.code(b);
        Run(b);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
    }
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(Current(3).aniMoveMode, 2) << "\"AniMoveLoop\" (3, 3) changed nothing";
    EXPECT_EQ(gScreen.objs[3].aniMoveHold, 0);
    // Both layers are looked at because a picture could be staged in B or already current in A.
    EXPECT_FALSE(gScreen.objs[1].layerA.image.HasImage());
    EXPECT_FALSE(gScreen.objs[1].layerB.image.HasImage()) << "a file that cannot be loaded leaves the layer empty";
}

TEST_F(AniMoveTest, ListOfTwelveKeepsTenBoundedNamesAndReadsOn) {
    for (int i = 0; i < 12; ++i) Write("f" + std::to_string(i) + ".anm", AniFile(i, {10, 10}, 0));
    const std::string longName(150, 'x');
    SeenBuilder b;
    // The list command takes the object, the play mode and the list mode, then pairs of repeat
    // count and name up to a 0xFF byte. Entries 10 and 11 exceed the table, but they must still be
    // read: otherwise the script would resume inside the list and the command after it would not
    // run.
    b.Op(0x0D63).Int(4).Int(2).Int(0);
    b.Int(1).Str("f0.anm").Int(2).Str(longName);
    for (int i = 2; i < 12; ++i) b.Int(i).Str("f" + std::to_string(i) + ".anm");
    b.U8(0xFF);
    b.Op(0x0D47).Int(4).Int(33);  // the command after the list
    Run(b);
    // Two entries are too many, yet one message appears, and it names the first file of the list.
    // The cut name in entry 1 has no file either and is not reported here, because only the first
    // file is played at this point.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp("連結アニメーションファイルの登録数がオーバーしました　『f0.anm』")});
    CriticalLockGuard lock(gObjLock);
    const ObjLayer& l = Current(4);
    EXPECT_EQ(l.aniMoveSpeedAdd, 33);
    EXPECT_EQ(AniMoveListLast(l), 9);
    EXPECT_EQ(std::string(l.list[1].data()), std::string(99, 'x')) << "names are cut to their 100-byte entries";
    EXPECT_EQ(l.listRepeats[1], 2u);
    EXPECT_EQ(std::string(l.list[9].data()), "f9.anm");
    EXPECT_EQ(l.listRepeats[9], 9u);
    EXPECT_STREQ(l.aniMoveFile, "f0.anm");
}

TEST_F(AniMoveTest, ListModesFourAndFiveShuffleAfterEntryZero) {
    for (int i = 0; i < 5; ++i) Write("f" + std::to_string(i) + ".anm", AniFile(i, {10, 10}, 0));
    for (int mode : {4, 5}) {
        // Seeding again for each mode makes the order repeatable. A shuffle may by chance return
        // the original order, so the last check of the loop holds for this seed and not for any
        // seed.
        SeedScriptRandom(99);
        SeenBuilder b;
        b.Op(0x0D63).Int(1).Int(2).Int(mode);
        // The repeat count equals the number in the file name, so a count separated from its name
        // by the shuffle shows up as a mismatch.
        for (int i = 0; i < 5; ++i) b.Int(i).Str("f" + std::to_string(i) + ".anm");
        b.U8(0xFF);
        Run(b);
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = Current(1);
        EXPECT_EQ(std::string(l.list[0].data()), "f0.anm") << "entry 0 plays first";
        std::vector<std::string> rest;
        for (int i = 1; i < 5; ++i) {
            rest.push_back(l.list[static_cast<size_t>(i)].data());
            EXPECT_EQ("f" + std::to_string(l.listRepeats[static_cast<size_t>(i)]) + ".anm", rest.back())
                << "repeat counts move with their names";
        }
        // Sorting the shuffled names shows that none was lost or doubled.
        std::vector<std::string> sorted = rest;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"f1.anm", "f2.anm", "f3.anm", "f4.anm"}));
        EXPECT_NE(rest, sorted) << "mode " << mode << " shuffled";
    }
}

TEST_F(AniMoveTest, SettersOfARunningPlay) {
    Write("walk.anm", AniFile(1, {10, 10, 10}, 0));
    Play(5, "walk.anm", 1);
    // The rows build on each other: values not touched by a row are those left by the rows before,
    // so their order matters. Setting the speed addition to 20 twice gives 20, not 40. Speed is in
    // thousandths, so 500 gives 0.5 and -250 gives -0.25, while 0 means normal speed, 1.0. Loop
    // value 0x101 passes the range check as 1.
    struct Case {
        void (*code)(SeenBuilder&);
        int32_t add;
        double speed;
        uint8_t mode;
    } cases[] = {
        {[](SeenBuilder& b) { b.Op(0x0D47).Int(5).Int(20).Op(0x0D47).Int(5).Int(20); }, 20, 1.0, 1},
        {[](SeenBuilder& b) { b.Op(0x0D48).Int(5).Int(500); }, 20, 0.5, 1},
        {[](SeenBuilder& b) { b.Op(0x0D48).Int(5).Int(0); }, 20, 1.0, 1},
        {[](SeenBuilder& b) { b.Op(0x0D48).Int(5).Int(-250); }, 20, -0.25, 1},
        {[](SeenBuilder& b) { b.Op(0x0D52).Int(5).Int(2); }, 20, -0.25, 2},
        {[](SeenBuilder& b) { b.Op(0x0D52).Int(5).Int(0x101); }, 20, -0.25, 1},  // the low byte
    };
    for (const Case& c : cases) {
        SeenBuilder b;
        c.code(b);
        Run(b);
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = Current(5);
        EXPECT_EQ(l.aniMoveSpeedAdd, c.add);
        EXPECT_EQ(l.aniMoveSpeed, c.speed);
        EXPECT_EQ(l.aniMoveMode, c.mode);
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(AniMoveTest, PlayCheckAndWaits) {
    Write("walk.anm", AniFile(1, {10, 10, 10}, 0));
    // The query writes its answer into integer variable 0, which is read back after the run.
    auto check = [&](int obj) {
        SeenBuilder q;
        q.Op(0x0D5D).Int(obj).Var(ARG_DI, 0);
        Run(q);
        return DI(0);
    };
    EXPECT_EQ(check(6), 0) << "no image";
    Play(6, "walk.anm", 2);
    EXPECT_EQ(check(6), 2);
    // Each wait on the looping play: rewound (waiting) or not, by skipping and the decide pulse.
    static bool skipping = false, decide = false;
    // The hooks are lambdas without captures, so they can read the two flags only because these
    // are static.
    gScriptHooks.skipping = [] { return skipping; };
    gScriptHooks.decidePulse = [] { return decide; };
    // The four waits differ in what ends them early: 0x0D13 yields to skipping, 0x0D16 to the
    // decide pulse, 0x0D15 to either and 0x0D14 to neither.
    struct Case {
        uint16_t op;
        bool skip, decide, waits;
    } cases[] = {
        {0x0D13, false, false, true}, {0x0D13, true, false, false}, {0x0D13, false, true, true},
        {0x0D14, true, false, true},  {0x0D14, false, true, true},
        {0x0D15, true, false, false}, {0x0D15, false, true, false}, {0x0D15, false, false, true},
        {0x0D16, true, false, true},  {0x0D16, false, true, false},
    };
    for (const Case& c : cases) {
        skipping = c.skip;
        decide = c.decide;
        SeenBuilder b;
        b.Op(c.op).Int(6);
        // The body runs a single time because the clock stands still: the looping play would never
        // end and a waiting command would rewind again and again.
        EXPECT_EQ(RunOnceRewinds(b), c.waits) << std::hex << c.op << " skip " << c.skip << " decide " << c.decide;
        // The flag has to follow in both directions; the second row, for example, must clear what
        // the first one set.
        EXPECT_EQ(gMainProcWaiting.load(), c.waits ? 1 : 0) << std::hex << c.op;
    }
    skipping = decide = false;
    Disp();
    // Frames 1 and 2 come at 1 and 11 ms and frame 0 again at 21 ms, so 21 is the shortest time
    // that includes a wrap. The query then answers 3 instead of the mode 2.
    Watch(6, 21);
    EXPECT_EQ(check(6), 3) << "wrapped once";
    SeenBuilder stop;
    stop.Op(0x0D12).Int(6).Op(0x0D13).Int(6);
    Run(stop);
    EXPECT_EQ(gMainProcWaiting.load(), 0) << "the wait ends when the play stops";
    EXPECT_EQ(check(6), 0);
    CriticalLockGuard lock(gObjLock);
    EXPECT_STREQ(Current(6).aniMoveFile, "");
}

TEST_F(AniMoveTest, TransformedPlayTurnsEveryFrame) {
    Write("turn.anm", AniFile(1, {10, 10, 10}, 0, 1, 40, 20));
    SeenBuilder b;
    // The left half of each 40 x 20 frame stretched over the frame's size, not turned.
    b.Op(0x0D56).Int(2).Str("turn.anm").Int(2).Int(0).Int(0).Int(20).Int(20).Int(0).Int(0);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    {
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = Current(2);
        ASSERT_TRUE(l.image.HasImage());
        // Transformed frames are drawn into a picture of the layer's own, hence -2 where a plain
        // play has -1.
        EXPECT_EQ(l.cgbNo, -2);
        EXPECT_EQ(l.image.Width(), 40u);
        EXPECT_EQ((std::vector<int32_t>(l.aniMoveTrans, l.aniMoveTrans + 4)), (std::vector<int32_t>{0, 0, 20, 20}));
        EXPECT_EQ((std::vector<int32_t>(l.transTarget, l.transTarget + 4)), (std::vector<int32_t>{0, 0, 20, 20}));
        EXPECT_EQ(l.aniMoveInterpolation, 0);
    }
    Disp();
    Watch(2, 1);
    EXPECT_EQ(Shown(2).frame, 1);
    // Turned by 90 degrees: the frame's box of 40 x 20 becomes 20 wide and 40 high, with a mask.
    // (A rectangle of the whole frame would put the frame as it is, whatever the angle.)
    SeenBuilder t;
    // The command goes to a running play and the clock is not moved, so the turned picture can
    // only be the current frame drawn again. The solid colour survives turning and stretching, so
    // the centre pixel still names the frame.
    t.Op(0x0D55).Int(2).Int(0).Int(0).Int(20).Int(20).Int(90).Int(0);
    Run(t);
    Settle();
    {
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = Current(2);
        EXPECT_EQ(l.aniMoveRefresh, 0) << "the frame shown was turned again at once";
        EXPECT_EQ(l.image.Width(), 20u);
        EXPECT_EQ(l.image.Height(), 40u);
        EXPECT_TRUE(l.image.HasMask());
        EXPECT_EQ(l.aniMoveFrame, 1u);
    }
    EXPECT_EQ(Shown(2).frame, 1) << "the frame shown, not the next one";
    Frame();
    // This reaches 11 ms, when frame 2 is due, and shows that the new transform also applies to
    // frames that follow.
    Watch(2, 10);
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(Current(2).image.Height(), 40u);
    EXPECT_EQ(Current(2).aniMoveFrame, 2u);
}

TEST_F(AniMoveTest, PlayControlPausesRewindsAndResumes) {
    PlayCommitted(3, "walk.anm", AniFile(1, {10, 10, 10, 10}, 0), 2);
    Watch(3, 22);
    ASSERT_EQ(Shown(3).frame, 3);
    // Pause: the frame stays.
    SeenBuilder pause;
    // The second argument keeps the position when 1 and rewinds when 0; the third is the play
    // mode, with 0 for standing still.
    pause.Op(0x0D62).Int(3).Int(1).Int(0);
    Run(pause);
    Settle();
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    EXPECT_EQ(Shown(3).frame, 3);
    EXPECT_EQ(Shown(3).mode, 0);
    // Resume where it was, looping: frame 0 (after 3) is next.
    SeenBuilder resume;
    resume.Op(0x0D62).Int(3).Int(1).Int(2);
    Run(resume);
    EXPECT_EQ(Shown(3).mode, 2);
    // The resumed player waits at the start barrier like a new one, so a commit is needed before
    // the clock can move it.
    Disp();
    Watch(3, 1);
    EXPECT_EQ(Shown(3).frame, 0);
    // Rewind and stop: frame 0 again, index 0.
    Watch(3, 10);
    EXPECT_EQ(Shown(3).frame, 1);
    SeenBuilder rewind;
    rewind.Op(0x0D62).Int(3).Int(0).Int(0);
    Run(rewind);
    Settle();
    // The whole state is compared, so the picture itself must be frame 0 of file 1 and not just
    // the index reset.
    EXPECT_EQ(Shown(3), (Seen{1, 0, 0, 0}));
    // An object without an AniMove image: nothing happens.
    SeenBuilder other;
    other.Op(0x0D62).Int(4).Int(0).Int(1);
    Run(other);
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    EXPECT_FALSE(gScreen.objs[4].layerB.image.HasImage());
}

TEST_F(AniMoveTest, PlayOverABufferImageLeavesTheBufferIntact) {
    Write("walk.anm", AniFile(1, {10, 10}, 0));
    {
        CriticalLockGuard lock(gObjLock);
        // The buffer has the same 8 x 6 size as the frames, so frames drawn into it by mistake
        // would fit. Its value 200 cannot come from the file, whose frames have blue 5 and 15.
        CreateCGImage(&gScreen.cgbs[1].image, 8, 6, false);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 8; ++x) std::memset(GetCgbPixelPtr(gScreen.cgbs[1].image, x, y), 200, 3);
    }
    SeenBuilder b;
    b.Op(0x0D09).Int(2).Int(1);  // "CGBLink"
    b.Op(0x0D11).Int(2).Str("walk.anm").Int(2);
    Run(b);
    Disp();
    // Twelve milliseconds put both frames, 1 at 1 ms and 0 at 11 ms, so the buffer is tested
    // against real frame changes.
    Watch(2, 12);
    SeenBuilder stop;
    stop.Op(0x0D12).Int(2).Op(0x0D0B).Int(2);
    Run(stop);
    Settle();
    CriticalLockGuard lock(gObjLock);
    const CGImage& buffer = gScreen.cgbs[1].image;
    ASSERT_TRUE(buffer.HasImage());
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(GetCgbPixelPtr(buffer, x, y)[0], 200);
}

TEST_F(AniMoveTest, PropertyCommandRestartsThePlayFromTheFrameShown) {
    PlayCommitted(1, "walk.anm", AniFile(1, {10, 10, 10, 10}, 0), 2);
    Watch(1, 12);
    ASSERT_EQ(Shown(1).frame, 2);
    SeenBuilder b;
    b.Op(0x0D1D).Int(1).Int(7).Int(3);  // "ObjPosDest"
    Run(b);
    Disp();
    EXPECT_EQ(AniMovePlayerCount(), 1u);
    // Without a restart frame 3 would be due at 21 ms, nine milliseconds from here. A new player
    // makes its first change at once, so seeing frame 3 after one millisecond proves both the
    // restart and that it went on from frame 2.
    Watch(1, 1);
    EXPECT_EQ(Shown(1).frame, 3);
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(Current(1).dest.left, 7);
}

}  // namespace
}  // namespace anm
