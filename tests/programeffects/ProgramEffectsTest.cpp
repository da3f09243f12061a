// The program-effect commands and their two workers on the test's clock: the switch on and off
// with the counts they keep, groups, the setters and their checks, the alpha fade and the mask
// move at chosen milliseconds, skipping and "EffectEnd", the waits (rewinding to their own
// start), and a group put onto the screen through its alpha.
#include <array>

#include "animation/ProgramEffects.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "input/InputState.h"
#include "script/ScriptGlobals.h"
#include "transforms/TimedScene.h"

namespace timed {
namespace {

using Bgr = std::array<uint8_t, 3>;

CGImage Solid(int w, int h, Bgr c) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(GetCgbPixelPtr(im, x, y), c.data(), 3);
    return im;
}

Bgr PixelAt(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

class ProgramEffects : public TimedScene {
protected:
    void SetUp() override {
        TimedScene::SetUp();
        gSaveBlocked = 0;
        gProgEFActive = 0;
        gSkipLockCount = 0;
        for (auto& c : gProcEffectCount) c = 0;  // as a new script engine has them
    }
    void TearDown() override {
        TimedScene::TearDown();
        gSaveBlocked = 0;
        gProgEFActive = 0;
        gSkipLockCount = 0;
        for (auto& c : gProcEffectCount) c = 0;  // as a new script engine has them
    }

    // The counts a switched-on effect keeps: save block, active effects, skip lock, process 0's
    // running effects.
    std::array<uint32_t, 4> Counts() {
        return {gSaveBlocked.load(), gProgEFActive.load(), gSkipLockCount.load(), ProcEffectCount(0)};
    }
    // Switch on, then the commit that restarts the clock.
    void On(int obj) {
        SeenBuilder b;
        b.Op(0x0F3E).Int(obj).Op(0x0D00);
        Run(b);
        commitMs_ = gEffectStartTime.load();
    }
    std::vector<std::string> Boxes() { return BoxTexts(); }
    // The commands, then the frame they asked for (the render thread's part).
    void Run(SeenBuilder& code) {
        TimedScene::Run(code);
        if (gScreen.composeNow.load()) ComposeFrameNow();
    }
};

// A repeated "ProgEFON" counts once; "ProgEFOFF" gives every count back, and an "OFF" of an
// effect that is not on changes nothing, also not the counts of another effect.
TEST_F(ProgramEffects, SwitchCountsOnceAndOffOnlyWhatIsOn) {
    SeenBuilder b;
    b.Op(0x0F3E).Int(2).Op(0x0F3E).Int(2);
    Run(b);
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(Obj(2).progEfMode, PROG_EF_ON);
    EXPECT_EQ(Obj(2).effectCount, 1u);
    EXPECT_EQ(Obj(2).progEfAlpha, 0);
    EXPECT_EQ(Obj(2).progEfMsk, PROG_EF_NO_MASK);
    EXPECT_EQ(Obj(2).progEfRestart, 1);
    SeenBuilder on5;
    on5.Op(0x0F3E).Int(5);
    Run(on5);
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{2, 2, 2, 2}));
    SeenBuilder off;
    off.Op(0x0F40).Int(2).Op(0x0F40).Int(2).Op(0x0F40).Int(3);
    Run(off);
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(Obj(2).progEfMode, 0);
    EXPECT_EQ(Obj(2).progEfAlpha, 255);
    EXPECT_EQ(Obj(2).effectCount, 0u);
    EXPECT_EQ(Obj(5).progEfMode, PROG_EF_ON);
    SeenBuilder off5;
    off5.Op(0x0F40).Int(5);
    Run(off5);
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(Boxes().empty());
}

// "ProgEFGroupON" (7, 4) makes 4 the head of 5, 6 and 7; the setters given a member change the
// head; "OFF" of a member switches the group's effect off and dissolves the group.
TEST_F(ProgramEffects, GroupsWorkOnTheirHead) {
    SeenBuilder b;
    b.Op(0x0F3F).Int(7).Int(4).Op(0x0D00).Op(0x0F43).Int(6).Int(0x180).Op(0x0F42).Int(7).Int(-3).Int(9);
    Run(b);
    EXPECT_EQ(Obj(4).joinPrev, 0);
    for (int m : {5, 6, 7}) EXPECT_EQ(Obj(m).joinPrev, 1) << m;
    EXPECT_EQ(Obj(4).progEfMode, PROG_EF_ON);
    EXPECT_EQ(Obj(6).progEfMode, 0);
    EXPECT_EQ(Obj(4).progEfAlpha, 0x80);
    EXPECT_EQ(Obj(4).progEfMskX, -3);
    EXPECT_EQ(Obj(4).progEfMskY, 9);
    SeenBuilder off;
    off.Op(0x0F40).Int(6);
    Run(off);
    EXPECT_EQ(Obj(4).progEfMode, 0);
    for (int m : {4, 5, 6, 7}) {
        EXPECT_EQ(Obj(m).joinPrev, 0) << m;
        EXPECT_EQ(Obj(m).progEfAlpha, 255) << m;
    }
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(Boxes().empty());
}

// The checks of the setters and their messages, with the texts as the system writes them.
TEST_F(ProgramEffects, SettersCheckTheirOperands) {
    On(2);
    struct Case {
        void (*build)(SeenBuilder&);
        const char* text;  // null: no message
        uint16_t mask;     // the head's mask after it
    };
    const Case cases[] = {
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(2).Int(1).Int(16); }, nullptr, 1},
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(2).Int(-1).Int(16); }, nullptr, PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(2).Int(-2).Int(16); }, "ProgEFSetMsk：　指定エフェクトマスク番号『-2』が範囲外です",
         PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(2).Int(0x10001).Int(16); },
         "ProgEFSetMsk：　指定エフェクトマスク番号『65537』が範囲外です", PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(2).Int(MSKS).Int(16); }, "ProgEFSetMsk：　指定エフェクトマスク番号『2』が範囲外です",
         PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F41).Int(OBJS).Int(0).Int(0); }, "指定レイヤー番号「8」が範囲外です", PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F43).Int(3).Int(10); },
         "「ProgSetMsk」 オブジェクト番号「3」はプログラムエフェクトに設定されていません ", PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F42).Int(3).Int(1).Int(1); },
         "「ProgSetMsk」 オブジェクト番号「3」はプログラムエフェクトに設定されていません ", PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F45).Int(3).Int(100).Int(10); },
         "「ProgSetMsk」 オブジェクト番号「3」はプログラムエフェクトに設定されていません ", PROG_EF_NO_MASK},
        {[](SeenBuilder& b) { b.Op(0x0F3F).Int(1).Int(OBJS); }, "指定レイヤー番号「8」が範囲外です", PROG_EF_NO_MASK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no message");
        gBoxes.clear();
        SeenBuilder b;
        c.build(b);
        Run(b);
        if (c.text == nullptr) EXPECT_TRUE(Boxes().empty());
        else EXPECT_EQ(Boxes(), (std::vector<std::string>{Cp(c.text)}));
        EXPECT_EQ(Obj(2).progEfMsk, c.mask);
        EXPECT_EQ(Obj(2).progEfEdge, 16u);
    }
    EXPECT_EQ(Obj(1).joinPrev, 0);
}

// Before the first commit after "ProgEFON" the timed commands and the waits say that a "Disp"
// is needed, with the texts the system uses (the wait for workers names "ProgEFCount"), and go
// on; a waiting command says it once, not at every pass.
TEST_F(ProgramEffects, DispIsNeededBeforeTheTimedCommands) {
    SeenBuilder b;
    b.Op(0x0F3E).Int(2).Op(0x0F44).Int(2).Int(100).Int(5).Int(5).Int(0).Op(0x0F45).Int(2).Int(100).Int(50)
        .Op(0x0F47).Int(2);
    Begin(b);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(RunOne());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{Cp("「ProgEFSetMskMove」の前に「Disp」が必要です"),
                                                 Cp("「ProgEFSetAlphaFade」の前に「Disp」が必要です")}));
    // Both workers run: the wait rewinds, with its message once.
    EXPECT_FALSE(RunOne());
    EXPECT_FALSE(RunOne());
    EXPECT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[2], Cp("「ProgEFCount」の前に「Disp」が必要です"));
    EXPECT_EQ(gMainProcWaiting.load(), 1);
    commitMs_ = Now();
    StepAt(100);
    StepAt(101);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
    EXPECT_TRUE(RunOne());
    EXPECT_EQ(gMainProcWaiting.load(), 0);
    EXPECT_EQ(Boxes().size(), 3u);
}

// The alpha fade at chosen milliseconds, and the mask move by easing (75 and 25 half-way).
TEST_F(ProgramEffects, WorkersAtChosenMilliseconds) {
    struct Fade {
        uint8_t from, to;
        uint32_t ms;
        uint8_t expected;
    };
    const Fade fades[] = {
        {0, 200, 500, 100}, {0, 200, 999, 199}, {200, 0, 250, 150}, {200, 0, 1000, 0}, {10, 255, 2000, 255},
    };
    On(2);
    for (const Fade& f : fades) {
        SCOPED_TRACE(testing::Message() << int(f.from) << " to " << int(f.to) << " at " << f.ms);
        SeenBuilder b;
        b.Op(0x0F43).Int(2).Int(f.from).Op(0x0F45).Int(2).Int(1000).Int(f.to);
        Run(b);
        commitMs_ = Now();
        EXPECT_EQ(Obj(2).progEfWorkers, 1);
        EXPECT_EQ(RunningEffectCount(), 0u);  // not among the running effects
        StepAt(f.ms);
        EXPECT_EQ(Obj(2).progEfAlpha, f.expected);
        StepAt(2001);
        StepAt(2002);
        EXPECT_EQ(Obj(2).progEfAlpha, f.to);
        EXPECT_EQ(Obj(2).progEfWorkers, 0);
    }
    struct Move {
        int easing;
        int32_t tx, ty;
        uint32_t ms;
        int32_t x, y;
    };
    const Move moves[] = {
        {0, 100, 0, 500, 50, 0}, {1, 100, 0, 500, 25, 0}, {2, 100, 0, 500, 75, 0}, {2, 100, -40, 250, 43, -17},
        {7, 0, 100, 500, 0, 50}, {1, 100, 100, 999, 99, 99},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << "easing " << m.easing << " at " << m.ms);
        SeenBuilder b;
        b.Op(0x0F42).Int(2).Int(0).Int(0).Op(0x0F44).Int(2).Int(1000).Int(m.tx).Int(m.ty).Int(m.easing);
        Run(b);
        commitMs_ = Now();
        StepAt(m.ms);
        EXPECT_EQ(Obj(2).progEfMskX, m.x);
        EXPECT_EQ(Obj(2).progEfMskY, m.y);
        StepAt(1001);
        StepAt(1002);
        EXPECT_EQ(Obj(2).progEfMskX, m.tx);
        EXPECT_EQ(Obj(2).progEfMskY, m.ty);
        EXPECT_EQ(Obj(2).progEfWorkers, 0);
    }
}

// A fade to the alpha it has ends at once without a change; a second fade ends the first
// before it changes anything; a setter ends the worker of its kind only.
TEST_F(ProgramEffects, NewerChangesEndOlderWorkers) {
    On(2);
    SeenBuilder same;
    same.Op(0x0F43).Int(2).Int(40).Op(0x0F45).Int(2).Int(500).Int(40);
    Run(same);
    Obj(2).dirty = 0;
    EXPECT_EQ(StepEffectWorkers(), 0u);
    EXPECT_EQ(Obj(2).progEfAlpha, 40);
    EXPECT_EQ(Obj(2).dirty, 0);

    SeenBuilder two;
    two.Op(0x0F45).Int(2).Int(1000).Int(240).Op(0x0F44).Int(2).Int(1000).Int(100).Int(0).Int(0);
    Run(two);
    commitMs_ = Now();
    StepAt(500);
    ASSERT_EQ(Obj(2).progEfAlpha, 140);
    SeenBuilder again;
    again.Op(0x0F45).Int(2).Int(100).Int(0);
    Run(again);
    commitMs_ = Now();
    EXPECT_EQ(Obj(2).progEfWorkers, 3);
    StepAt(10);
    EXPECT_EQ(Obj(2).progEfWorkers, 2);  // the first fade has ended
    EXPECT_EQ(Obj(2).progEfAlpha, 126);  // 140 - trunc(10 x 1.4)
    SeenBuilder set;
    set.Op(0x0F43).Int(2).Int(77);
    Run(set);
    StepAt(20);
    EXPECT_EQ(Obj(2).progEfAlpha, 77);
    EXPECT_EQ(Obj(2).progEfWorkers, 1);  // the mask move goes on
    EXPECT_EQ(Obj(2).progEfMskX, 52);
}

// Skipping in the main process, a duration of 0 and "EffectEnd": the target at once.
TEST_F(ProgramEffects, SkipZeroDurationAndEffectEndFinishAtTheTarget) {
    On(2);
    gTestSkipping = true;
    SeenBuilder skip;
    skip.Op(0x0F45).Int(2).Int(1000).Int(200).Op(0x0F44).Int(2).Int(1000).Int(30).Int(40).Int(2);
    Run(skip);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
    EXPECT_EQ(Obj(2).progEfAlpha, 200);
    EXPECT_EQ(Obj(2).progEfMskX, 30);
    EXPECT_EQ(Obj(2).progEfMskY, 40);
    gTestSkipping = false;
    SeenBuilder zero;
    zero.Op(0x0F45).Int(2).Int(0).Int(9).Op(0x0F44).Int(2).Int(-5).Int(1).Int(2).Int(0);
    Run(zero);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
    EXPECT_EQ(Obj(2).progEfAlpha, 9);
    EXPECT_EQ(Obj(2).progEfMskX, 1);
    SeenBuilder fade;
    fade.Op(0x0F45).Int(2).Int(1000).Int(250).Op(0x0F1C);
    Run(fade);
    StepEffectWorkers();
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
    EXPECT_EQ(Obj(2).progEfAlpha, 250);
    // Skipping that starts during a fade finishes it at its next step.
    SeenBuilder late;
    late.Op(0x0F45).Int(2).Int(1000).Int(0);
    Run(late);
    commitMs_ = Now();
    StepAt(100);
    EXPECT_EQ(Obj(2).progEfAlpha, 225);
    gTestSkipping = true;
    StepAt(101);
    EXPECT_EQ(Obj(2).progEfAlpha, 0);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
}

// A fade ended by a setter is not finished by skipping afterwards: the skip path looks at the
// generation first, so the setter's alpha stays.
TEST_F(ProgramEffects, SkipAfterASetterLeavesTheSettersValue) {
    On(2);
    SeenBuilder b;
    b.Op(0x0F45).Int(2).Int(1000).Int(200).Op(0x0F43).Int(2).Int(77);
    Run(b);
    gTestSkipping = true;
    StepEffectWorkers();
    EXPECT_EQ(Obj(2).progEfAlpha, 77);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
}

// The switch off gives the counts back to the process that switched the effect on, whichever
// process switches it off; the skip lock only when the main process had taken it.
TEST_F(ProgramEffects, OffGivesTheCountsBackToTheProcessThatSwitchedOn) {
    const ProgEfSwitch on = SwitchProgEfOn(2, 5);
    EXPECT_TRUE(on.changed);
    EXPECT_EQ(on.proc, 5);
    EXPECT_EQ(ProcEffectCount(5), 1u);
    EXPECT_EQ(ProcEffectCount(0), 0u);
    SeenBuilder off;  // in the main process
    off.Op(0x0F40).Int(2);
    gSkipLockCount = 1;  // held by something else
    Run(off);
    EXPECT_EQ(ProcEffectCount(5), 0u);
    EXPECT_EQ(gSkipLockCount.load(), 1u);
    EXPECT_EQ(gSaveBlocked.load(), 0u);
}

// An object effect that takes over an object whose program effect is on gives the effect's
// counts back (saving is allowed again, the process's effect waits and the skip lock end), and
// a later "ProgEFOFF" finds nothing on.
TEST_F(ProgramEffects, AnObjectEffectTakingOverGivesTheCountsBack) {
    gProgramEffectTakenOverHook = ReleaseProgramEffectSkipLock;
    On(2);
    ASSERT_EQ(Counts(), (std::array<uint32_t, 4>{1, 1, 1, 1}));
    SeenBuilder fade;  // "EFObjAlpha" 2 over 100 ms, then "Disp"
    fade.Op(0x0F00).Int(2).Int(100).Op(0x0D00);
    Run(fade);
    StepAt(commitMs_ + 10);
    EXPECT_NE(Obj(2).progEfMode, PROG_EF_ON);
    EXPECT_EQ(gSaveBlocked.load(), 0u);
    EXPECT_EQ(gProgEFActive.load(), 0u);
    EXPECT_EQ(gSkipLockCount.load(), 0u);
    MoveClockTo(Now() + 200);
    EXPECT_EQ(ProcEffectCount(0), 0u) << "the object effect has ended; nothing is left counted";
    SeenBuilder off;
    off.Op(0x0F40).Int(2);
    Run(off);
    EXPECT_EQ(Counts(), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    gProgramEffectTakenOverHook = nullptr;
}

// "ProgEFOFF" while workers run ends them where they are.
TEST_F(ProgramEffects, OffEndsTheWorkers) {
    On(2);
    SeenBuilder b;
    b.Op(0x0F45).Int(2).Int(1000).Int(200).Op(0x0F44).Int(2).Int(1000).Int(100).Int(0).Int(0);
    Run(b);
    commitMs_ = Now();
    StepAt(300);
    SeenBuilder off;
    off.Op(0x0F40).Int(2);
    Run(off);
    StepAt(400);
    EXPECT_EQ(Obj(2).progEfWorkers, 0);
    EXPECT_EQ(Obj(2).progEfAlpha, 255);
    EXPECT_EQ(Obj(2).progEfMskX, 30);
}

// The waits rewind to their own start, also when their operands are longer than plain numbers
// (an indexed variable); "ProgEFCount" measures the effect's clock from the commit, and skipping
// sets the clock to the time waited for.
TEST_F(ProgramEffects, WaitsRewindToTheirOwnStart) {
    gDI[3] = 2;
    SeenBuilder b;
    b.Op(0x0F3E).Int(2).Op(0x0D00);
    // The object as DI[3], the index an operand of its own (one byte longer than a number).
    b.Op(0x0F46).U8(ARG_DI_X).Int(3).Int(500);
    b.Op(0x0F45).Int(2).Int(100).Int(10);
    b.Op(0x0F47).U8(ARG_DI_X).Int(3);
    b.Op(0x0F46).Int(2).Int(5000);
    Begin(b);
    ASSERT_TRUE(RunOne());
    ASSERT_TRUE(RunOne());
    ComposeFrameNow();
    const uint32_t countAt = Main()->cursor;
    MoveClockTo(Now() + 300);
    EXPECT_FALSE(RunOne());
    EXPECT_EQ(Main()->cursor, countAt);
    EXPECT_EQ(gMainProcWaiting.load(), 1);
    MoveClockTo(Now() + 250);
    EXPECT_TRUE(RunOne());
    EXPECT_EQ(gMainProcWaiting.load(), 0);
    ASSERT_TRUE(RunOne());
    const uint32_t waitAt = Main()->cursor;
    commitMs_ = Now();
    EXPECT_FALSE(RunOne());
    EXPECT_EQ(Main()->cursor, waitAt);
    StepAt(100);
    StepAt(101);
    EXPECT_TRUE(RunOne());
    gTestSkipping = true;
    EXPECT_TRUE(RunOne());
    uint32_t ms = 0;
    EXPECT_TRUE(ReadProgEfClock(2, &ms));
    EXPECT_EQ(ms, 5000u);
    EXPECT_TRUE(Boxes().empty());
}

// "ProgEFON" then "DispWait": the clock is not restarted and the effect waits for a "Disp".
TEST_F(ProgramEffects, DispWaitDoesNotRestartTheClock) {
    SeenBuilder b;
    b.Op(0x0F3E).Int(2);
    Run(b);
    MoveClockTo(Now() + 400);
    CommitScene(false, &gPendingTransitionMode);
    EXPECT_EQ(Obj(2).progEfRestart, 1);
    uint32_t ms = 0;
    ASSERT_TRUE(ReadProgEfClock(2, &ms));
    EXPECT_EQ(ms, 400u);
    CommitScene(true, &gPendingTransitionMode);
    EXPECT_EQ(Obj(2).progEfRestart, 0);
    ASSERT_TRUE(ReadProgEfClock(2, &ms));
    EXPECT_EQ(ms, 0u);
}

// A group on a backdrop, put through its alpha at a known point of a fade: the frame blends the
// group's picture over what lies below by the alpha, the rest of the screen stays; after
// "ProgEFOFF" the group is drawn plainly.
TEST_F(ProgramEffects, GroupIsPutThroughItsAlpha) {
    constexpr Bgr BACK = {40, 80, 120}, RED = {20, 30, 220}, GREEN = {10, 200, 30};
    ASSERT_TRUE(LoadObjImage(0, ImageCopyOf(Solid(SCREEN_W, SCREEN_H, BACK)), ""));
    ASSERT_TRUE(LoadObjImage(2, ImageCopyOf(Solid(40, 30, RED)), ""));
    ASSERT_TRUE(LoadObjImage(3, ImageCopyOf(Solid(40, 30, GREEN)), ""));
    SetObjDestPosition(2, 100, 100);
    SetObjDestPosition(3, 120, 110);
    for (int n : {0, 2, 3}) ASSERT_TRUE(ShowObj(n, true));
    SeenBuilder b;
    b.Op(0x0F3F).Int(2).Int(3).Op(0x0D00).Op(0x0F45).Int(2).Int(1000).Int(254);
    Run(b);
    ComposeFrameNow();
    commitMs_ = Now();
    EXPECT_EQ(PixelAt(Screen(), 105, 105), BACK);  // alpha 0: the group does not show
    StepAt(500);
    ASSERT_EQ(Obj(2).progEfAlpha, 127);
    Frame();
    auto blend = [](Bgr under, Bgr over) {
        Bgr r;
        for (int k = 0; k < 3; ++k) r[k] = static_cast<uint8_t>(under[k] + (((over[k] - under[k]) * 127) >> 8));
        return r;
    };
    EXPECT_EQ(PixelAt(Screen(), 105, 105), blend(BACK, RED));
    EXPECT_EQ(PixelAt(Screen(), 150, 130), blend(BACK, GREEN));  // the member, over its head
    EXPECT_EQ(PixelAt(Screen(), 125, 115), blend(BACK, GREEN));
    EXPECT_EQ(PixelAt(Screen(), 10, 10), BACK);
    SeenBuilder off;
    off.Op(0x0F40).Int(2);
    Run(off);
    ComposeFrameNow();
    EXPECT_EQ(PixelAt(Screen(), 105, 105), RED);
    EXPECT_EQ(PixelAt(Screen(), 125, 115), GREEN);
}

}  // namespace
}  // namespace timed
