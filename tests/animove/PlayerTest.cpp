// The AniMove player on its own threads and the manual clock: the frame at each deadline with
// speed, offset and game speed, the loop frame, once mode, late passes, holds, the six list
// orders, the end of a player and its counters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "animove/AniMoveFixture.h"
#include "common/DataFiles.h"
#include "common/CriticalLock.h"
#include "graphics/CgLoad.h"

namespace anm {
namespace {

TEST(AniMoveFrameTime, OffsetDivisorAndTheOneMillisecondFloor) {
    struct Case {
        uint32_t fileMs;
        int32_t add;
        double speed;
        uint32_t expected;
    } cases[] = {
        {100, 0, 1.0, 100},
        {100, 20, 1.0, 120},
        {100, -150, 1.0, 1},         // a sum of 0 or less lasts 1 ms
        {100, -100, 1.0, 1},
        {100, 0, 2.0, 50},
        {1, 0, 2.0, 1},              // 0.5 ms would never move the deadline
        {3, 0, 4.0, 1},
        {0, 0, 1.0, 1},
        {100, 0, 0.5, 200},
        {100, 0, 0.0, 100},          // divisors that are no speed count as 1.0
        {100, 0, -2.0, 100},
        {100, 0, NAN, 100},
        {UINT32_MAX, 10, 1.0, UINT32_MAX},
        {100, 0, 1e-12, UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AniMoveFrameTimeMs(c.fileMs, c.add, c.speed), c.expected)
            << c.fileMs << " + " << c.add << " / " << c.speed;
}

// Frames 1, 2, 0, 1, 2, 0 ... of a three-frame loop, each for frameMs, the first one a
// millisecond after the commit.
int LoopFrameAt(uint32_t t, uint32_t frameMs) {
    static const int order[3] = {1, 2, 0};
    return order[((t - 1) / frameMs) % 3];
}

TEST_F(AniMoveTest, FrameAtEachDeadlineWithSpeedOffsetAndGameSpeed) {
    struct Case {
        const char* name;
        std::vector<uint32_t> times;
        int32_t speedAdd;       // "AniMoveSpeedPuls"
        int32_t thousandths;    // "AniMoveSpeedXX"
        uint32_t gameSpeed;
        uint8_t movieExempt;
        uint32_t frameMs;
    } cases[] = {
        {"file times", {100, 100, 100}, 0, 1000, 0, 0, 100},
        {"speed 2.0", {100, 100, 100}, 0, 2000, 0, 0, 50},
        {"offset -150", {100, 100, 100}, -150, 1000, 0, 0, 1},
        {"offset +20", {30, 30, 30}, 20, 1000, 0, 0, 50},
        {"speed 2.0 of 1 ms frames", {1, 1, 1}, 0, 2000, 0, 0, 1},
        {"speed 0 counts as 1.0", {40, 40, 40}, 0, 0, 0, 0, 40},
        {"game speed level 2", {100, 100, 100}, 0, 1000, 2, 0, 50},
        {"game speed level 2, movies exempt", {100, 100, 100}, 0, 1000, 2, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("loop.anm", AniFile(1, c.times, 0));
        gGameSpeedLevel = c.gameSpeed;
        SetTimerSpeedExempt(gAniMoveTimer.get(), c.movieExempt);
        SeenBuilder b;
        b.Op(0x0D11).Int(5).Str("loop.anm").Int(2);
        b.Op(0x0D47).Int(5).Int(c.speedAdd);
        b.Op(0x0D48).Int(5).Int(c.thousandths);
        Run(b);
        EXPECT_EQ(Shown(5).frame, 0);
        Disp();
        const std::vector<Seen> seen = Watch(5, 6 * c.frameMs);
        for (uint32_t t = 1; t <= seen.size(); ++t) {
            const Seen& s = seen[t - 1];
            ASSERT_EQ(s.frame, LoopFrameAt(t, c.frameMs)) << "at " << t << " ms";
            ASSERT_EQ(s.aniMoveFrame, static_cast<uint32_t>(s.frame)) << "at " << t << " ms";
            ASSERT_EQ(s.mode, 2);
        }
        Stop(5);
        EXPECT_EQ(AniMovePlayerCount(), 0u);
        gGameSpeedLevel = 0;
        SetTimerSpeedExempt(gAniMoveTimer.get(), 0);
    }
}

TEST_F(AniMoveTest, LoopReturnsToTheLoopFrameAndPlayCheckTellsTheWrap) {
    Write("walk.anm", AniFile(2, {10, 10, 10, 10}, 1));
    SeenBuilder b;
    b.Op(0x0D11).Int(3).Str("walk.anm").Int(2);
    Run(b);
    Disp();
    auto check = [&] {
        SeenBuilder q;
        q.Op(0x0D5D).Int(3).Var(ARG_DI, 0);
        Run(q);
        return DI(0);
    };
    std::vector<int> frames;
    std::vector<int> states;
    for (int i = 0; i < 8; ++i) {
        const std::vector<Seen> s = Watch(3, 10);
        frames.push_back(s.back().frame);
        EXPECT_EQ(s.back().file, 2);
        states.push_back(check());
    }
    // Frame 1 at 1 ms, 2 at 11, 3 at 21 (the end of the file: wrapped), then 1, 2, 3 again.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2}));
    EXPECT_EQ(states, (std::vector<int>{2, 2, 3, 3, 3, 3, 3, 3}));
}

TEST_F(AniMoveTest, OncePlaysToTheLastFrameWhichStays) {
    PlayCommitted(4, "once.anm", AniFile(1, {10, 10, 10}, 0), 1);
    const std::vector<Seen> s = Watch(4, 40);
    EXPECT_EQ(s[0].frame, 1);
    EXPECT_EQ(s[10].frame, 2);
    EXPECT_EQ(s[10].mode, 0) << "the last frame ends the play when it is shown";
    EXPECT_EQ(s.back().frame, 2);
    EXPECT_EQ(s.back().aniMoveFrame, 2u);
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    SeenBuilder q;
    q.Op(0x0D5D).Int(4).Var(ARG_DI, 0).Op(0x0D14).Int(4);
    Run(q);
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(gMainProcWaiting.load(), 0) << "the wait for the end ended";
}

TEST_F(AniMoveTest, LatePassShowsTheLatestDueFrameAndItsIndex) {
    PlayCommitted(2, "late.anm", AniFile(1, {100, 100, 100, 100, 100, 100}, 0), 2);
    Step(350);
    const Seen s = Shown(2);
    // Frames 1..4 came due; the frame decoded ahead (1) is not shown in frame 4's slot.
    EXPECT_EQ(s.frame, 4);
    EXPECT_EQ(s.aniMoveFrame, 4u);
    Frame();
    Step(51);  // 401: frame 5
    EXPECT_EQ(Shown(2).frame, 5);
    EXPECT_EQ(Shown(2).aniMoveFrame, 5u);
}

// A clock on which every reading by another thread than the test's takes `step` ms: each
// pass of a player finds its time moved on, as for a decoder slower than the frames.
class SlowDecoderClock : public Clock {
public:
    int64_t ReadCounter() override {
        if (std::this_thread::get_id() != owner_) return now_.fetch_add(step.load()) + step.load();
        return now_.load();
    }
    int64_t ReadFrequency() override { return 1000; }
    void Sleep(uint32_t) override {}
    std::atomic<int64_t> step{0};

private:
    std::atomic<int64_t> now_{5000000};
    const std::thread::id owner_ = std::this_thread::get_id();
};

TEST_F(AniMoveTest, DecoderSlowerThanTheFramesStillShowsFrames) {
    SlowDecoderClock slow;
    SetClock(&slow);
    PlayCommitted(1, "a.anm", AniFile(1, {10, 10, 10, 10, 10, 10, 10, 10}, 0), 2);
    slow.step = 25;  // every frame the player decodes is overtaken by two more before it is in
    int changes = 0;
    uint32_t last = Shown(1).aniMoveFrame;
    for (int round = 0; round < 20; ++round) {
        Settle();
        const Seen s = Shown(1);
        EXPECT_EQ(s.frame, static_cast<int>(s.aniMoveFrame));
        if (s.aniMoveFrame != last) ++changes;
        last = s.aniMoveFrame;
        Frame();
    }
    slow.step = 0;
    Stop(1);
    SetClock(&clock_);
    EXPECT_GE(changes, 10) << "a frame decoded because it was due is shown even when later ones came due meanwhile";
}

TEST_F(AniMoveTest, FrameWaitsForTheComposerAndIsThenDroppedForTheNextDueOne) {
    PlayCommitted(2, "slow.anm", AniFile(1, {20, 20, 20, 20, 20}, 0), 2);
    Step(1);
    EXPECT_EQ(Shown(2).frame, 1);
    Step(20);  // frame 2 due, but the composer has not taken frame 1
    EXPECT_EQ(Shown(2).frame, 1);
    EXPECT_EQ(Shown(2).aniMoveFrame, 1u);
    Frame();
    Step(20);  // frame 3 due: shown, frame 2 dropped
    EXPECT_EQ(Shown(2).frame, 3);
    EXPECT_EQ(Shown(2).aniMoveFrame, 3u);
}

TEST_F(AniMoveTest, HoldKeepsTheFramesRemainingTime) {
    struct Case {
        const char* name;
        bool screenEffect;
        int holdSwitch;   // "AniMoveSkipONOFF"
        bool skipKey;
        bool holds;
    } cases[] = {
        {"screen effect", true, 0, false, true},
        {"skip key with the hold on", false, 1, true, true},
        {"skip key with the hold off", false, 0, true, false},
        {"hold on without the skip key", false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("hold.anm", AniFile(1, {100, 100, 100}, 0));
        SeenBuilder b;
        b.Op(0x0D11).Int(6).Str("hold.anm").Int(2).Op(0x0D5F).Int(6).Int(c.holdSwitch);
        Run(b);
        Disp();
        Watch(6, 150);
        ASSERT_EQ(Shown(6).frame, 2);  // since 101 ms, due to end at 201
        gScreenEffectActive = c.screenEffect ? 1 : 0;
        gTestSkipRequest = c.skipKey;
        Step(500);
        const Seen during = Shown(6);
        gScreenEffectActive = 0;
        gTestSkipRequest = false;
        Frame();
        if (c.holds) {
            EXPECT_EQ(during.frame, 2);
            const std::vector<Seen> after = Watch(6, 51);
            EXPECT_EQ(after[49].frame, 2) << "700 ms: 50 ms of the frame were left";
            EXPECT_EQ(after[50].frame, 0) << "701 ms";
        } else {
            EXPECT_EQ(during.frame, 1) << "650 ms: frames 0 (201) and 1 (601) came due";
        }
        Stop(6);
    }
}

// ---- play lists ------------------------------------------------------------------------

// The classic generator from its initial state and the draw between lo and hi built on it,
// written out here so that the player's own generator is checked against it.
struct ModelRandom {
    uint32_t x = 1;
    uint32_t Draw() {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    }
    int Pick(int lo, int hi) {
        const int a = std::min(lo, hi), b = std::max(lo, hi);
        for (;;) {
            const uint32_t s = Draw() % 16;
            const uint32_t r2 = Draw(), r3 = Draw();
            const uint32_t v = (r2 << s) | (r3 & ((1u << s) - 1));
            const int c = a + static_cast<int>(v % static_cast<uint32_t>(b - a + 3));
            if (c != a && c != b + 2) return c - 1;
        }
    }
};

class AniMoveLists : public AniMoveTest {
protected:
    // Files 1.. of two 10 ms frames each.
    void WriteFiles(int n) {
        for (int i = 1; i <= n; ++i) Write("f" + std::to_string(i) + ".anm", AniFile(i, {10, 10}, 0));
    }
    // "AniMoveListPlay" on object 1, committed; returns the file of every pass (each pass shows
    // its frame 1 once) for `passes` passes.
    std::vector<int> PlayList(uint8_t mode, uint8_t listMode, const std::vector<std::pair<int, int>>& entries,
                              int passes) {
        SeenBuilder b;
        b.Op(0x0D63).Int(1).Int(mode).Int(listMode);
        for (const auto& [repeat, file] : entries) b.Int(repeat).Str("f" + std::to_string(file) + ".anm");
        b.U8(0xFF);
        Run(b);
        Disp();
        std::vector<int> out;
        for (int t = 0; t < passes * 20 + 20 && static_cast<int>(out.size()) < passes; ++t) {
            Step(1);
            const Seen s = Shown(1);
            if (s.frame == 1 && (out.empty() || lastFrame_ != 1)) out.push_back(s.file);
            lastFrame_ = s.frame;
            Frame();
        }
        return out;
    }
    int lastFrame_ = 0;
};

TEST_F(AniMoveLists, FixedOrders) {
    WriteFiles(3);
    struct Case {
        const char* name;
        uint8_t listMode;
        std::vector<std::pair<int, int>> entries;  // repeat, file
        std::vector<int> passes;
    } cases[] = {
        {"mode 0 with repeats", 0, {{3, 1}, {0, 2}}, {1, 1, 1, 2, 1, 1, 1, 2}},
        {"mode 1, three entries", 1, {{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3, 2, 3, 2, 3}},
        {"mode 1, one entry", 1, {{0, 1}}, {1, 1, 1, 1}},
        {"mode 3, two entries", 3, {{0, 1}, {0, 2}}, {1, 2, 2, 2, 2}},
        {"mode 4, two entries", 4, {{0, 1}, {0, 2}}, {1, 2, 1, 2, 1, 2}},
        {"other modes repeat the entry", 9, {{0, 2}, {0, 1}}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lastFrame_ = 0;
        EXPECT_EQ(PlayList(2, c.listMode, c.entries, static_cast<int>(c.passes.size())), c.passes);
        Stop(1);
    }
}

TEST_F(AniMoveLists, RandomOrdersDrawFromThePlayersOwnGenerator) {
    WriteFiles(4);
    // Mode 2: a draw of 0..last, drawn again while it is the entry just played.
    {
        ModelRandom m;
        std::vector<int> expected{1};
        int cur = 0;
        for (int i = 0; i < 7; ++i) {
            int j = m.Pick(0, 3);
            while (j == cur) j = m.Pick(0, 3);
            cur = j;
            expected.push_back(j + 1);
        }
        SeedScriptRandom(12345);  // the script thread's generator plays no part
        EXPECT_EQ(PlayList(2, 2, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 8), expected);
        Stop(1);
    }
    // Mode 3: entry 0 once, then draws of 1..last.
    {
        lastFrame_ = 0;
        ModelRandom m;
        std::vector<int> expected{1};
        int cur = 0;
        for (int i = 0; i < 7; ++i) {
            int j = m.Pick(1, 3);
            while (j == cur) j = m.Pick(1, 3);
            cur = j;
            expected.push_back(j + 1);
        }
        EXPECT_EQ(PlayList(2, 3, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 8), expected);
    }
}

TEST_F(AniMoveLists, ShuffledOrdersPlayEveryEntryOncePerRound) {
    WriteFiles(4);
    // Mode 5: entry 0 only at the start, then rounds of 1..3 in a shuffled order whose first
    // entry is never the one just played.
    SeedScriptRandom(7);
    const std::vector<int> p = PlayList(2, 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 13);
    ASSERT_EQ(p.size(), 13u);
    EXPECT_EQ(p[0], 1);
    for (int r = 0; r < 4; ++r) {
        std::vector<int> round(p.begin() + 1 + 3 * r, p.begin() + 4 + 3 * r);
        std::sort(round.begin(), round.end());
        EXPECT_EQ(round, (std::vector<int>{2, 3, 4})) << "round " << r;
        if (r > 0) {
            EXPECT_NE(p[1 + 3 * r], p[3 * r]) << "round " << r;
        }
    }
}

TEST_F(AniMoveLists, OnceModeStopsAfterTheLastEntry) {
    WriteFiles(2);
    const std::vector<int> p = PlayList(1, 0, {{2, 1}, {0, 2}}, 3);
    EXPECT_EQ(p, (std::vector<int>{1, 1, 2}));
    Watch(1, 40);
    const Seen s = Shown(1);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.file, 2);
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    CriticalLockGuard lock(gObjLock);
    EXPECT_STREQ(Current(1).aniMoveFile, "f2.anm") << "the entry being played";
}

TEST(AniMoveListOrder, NextEntryByMode) {
    ObjLayer l;
    for (int i = 0; i < 3; ++i) {
        AniListName& n = l.list.Edit(static_cast<size_t>(i));
        n.fill('\0');
        n[0] = static_cast<char>('a' + i);
        l.listRepeats.Edit(static_cast<size_t>(i)) = static_cast<uint32_t>(i);
    }
    EXPECT_EQ(AniMoveListLast(l), 2);
    auto lowest = [](int32_t lo, int32_t hi) { return std::min(lo, hi); };
    struct Case {
        uint8_t mode, index, next;
    } cases[] = {{0, 0, 1}, {0, 2, 0}, {1, 1, 2}, {1, 2, 1}, {3, 2, 1}, {5, 0, 1}, {7, 1, 1}};
    for (const Case& c : cases) {
        l.listMode = c.mode;
        l.listIndex = c.index;
        EXPECT_EQ(NextAniMoveListEntry(l, lowest), c.next) << int(c.mode) << " from " << int(c.index);
    }
    // Mode 4 at the end shuffles the whole list: with a pick that always gives its lowest value
    // entry 0 stays where it is and every later i exchanges with entry 1.
    l.listMode = 4;
    l.listIndex = 2;
    EXPECT_EQ(NextAniMoveListEntry(l, lowest), 0);
    EXPECT_EQ(l.list[0][0], 'a');
    EXPECT_EQ(l.list[1][0], 'c');
    EXPECT_EQ(l.list[2][0], 'b');
    EXPECT_EQ(l.listRepeats[1], 2u) << "repeat counts move with their names";
    EXPECT_EQ(AniMoveListLast(ObjLayer{}), -1);
}

// ---- ends and counters ----------------------------------------------------------------

TEST_F(AniMoveTest, PlayerEndsOnStopReleaseAndANewerPlayer) {
    Write("a.anm", AniFile(1, {10, 10, 10}, 0));
    Write("b.anm", AniFile(2, {10, 10, 10}, 0));
    Play(1, "a.anm", 2);
    Disp();
    Watch(1, 5);
    EXPECT_EQ(AniMovePlayerCount(), 1u);
    // A newer player of the object: the first ends at its next look.
    Play(1, "b.anm", 2);
    Disp();
    EXPECT_EQ(AniMovePlayerCount(), 1u);
    const std::vector<Seen> s = Watch(1, 12);
    EXPECT_EQ(s.back().file, 2);
    // The release of the layer.
    SeenBuilder rel;
    rel.Op(0x0D0B).Int(1);
    Run(rel);
    Step(1);
    EXPECT_EQ(AniMovePlayerCount(), 0u);
}

TEST_F(AniMoveTest, StartsHandOverTheirOwnFilesAndProcessorCountsReturnToZero) {
    const uint32_t savedCpus = gCpuCount;
    gCpuCount = 4;
    Write("a.anm", AniFile(1, {10, 10}, 0));
    Write("b.anm", AniFile(2, {10, 10}, 0));
    Play(1, "a.anm", 2);
    Play(2, "b.anm", 2);
    EXPECT_EQ(AniMovePlayerCount(), 2u) << "each start returns once its player has its file";
    Disp();
    EXPECT_EQ(gAniMoveCpuLoad[0].load(), 1);
    EXPECT_EQ(gAniMoveCpuLoad[1].load(), 1);
    Watch(1, 2);
    EXPECT_EQ(Shown(1).file, 1);
    EXPECT_EQ(Shown(2).file, 2);
    SeenBuilder stop;
    stop.Op(0x0D12).Int(1).Op(0x0D12).Int(2);
    Run(stop);
    Settle();
    EXPECT_EQ(AniMovePlayerCount(), 0u);
    EXPECT_EQ(gAniMoveCpuLoad[0].load(), 0);
    EXPECT_EQ(gAniMoveCpuLoad[1].load(), 0);
    gCpuCount = savedCpus;
}

TEST_F(AniMoveTest, StartReturnsOnceThePlayerHasItsTable) {
    Write("a.anm", AniFile(1, {10, 10}, 0));
    Play(1, "a.anm", 2);
    const ResolvedFile good = ResolveDataPath(false, "anm", "a.anm");
    const ResolvedFile missing = ResolveDataPath(false, "anm", "none.anm");
    struct Case {
        const char* name;
        int32_t obj;
        ResolvedFile file;
        bool holdSceneLock;
        bool started;
    } cases[] = {
        {"a readable file", 1, good, false, true},
        {"started by a caller that holds the scene lock", 1, good, true, true},
        {"a file that cannot be read", 1, missing, false, false},
        {"an object outside the table", OBJS, good, false, false},
    };
    for (const Case& c : cases) {
        if (c.holdSceneLock) EnterCriticalLock(&gObjLock);
        EXPECT_EQ(StartAniMovePlayer(c.obj, 1, c.file.path, c.file.offset, c.file.size), c.started) << c.name;
        if (c.holdSceneLock) LeaveCriticalLock(&gObjLock);
        Settle();
        EXPECT_LE(AniMovePlayerCount(), 1u) << c.name << ": each start ends the player before it";
    }
}

TEST_F(AniMoveTest, DecodingNeedsNoAudioLock) {
    PlayCommitted(1, "a.anm", AniFile(1, {10, 10, 10, 10}, 0), 2);
    EnterCriticalLock(&gAudioLock);
    const std::vector<Seen> s = Watch(1, 31);
    LeaveCriticalLock(&gAudioLock);
    EXPECT_EQ(s[0].frame, 1);
    EXPECT_EQ(s[10].frame, 2);
    EXPECT_EQ(s[20].frame, 3);
    EXPECT_EQ(s[30].frame, 0);
}

TEST_F(AniMoveTest, PlayersWaitForTheCommitOfTheirBatch) {
    Write("a.anm", AniFile(1, {10, 10, 10}, 0));
    Play(1, "a.anm", 2);
    Step(100);
    EXPECT_EQ(Shown(1).frame, 0) << "nothing plays before the commit";
    Disp();
    Step(1);
    EXPECT_EQ(Shown(1).frame, 1);
}

TEST_F(AniMoveTest, FramesWaitWhileABatchIsStagedAndComeWithItsCommit) {
    PlayCommitted(1, "a.anm", AniFile(1, {10, 10, 10, 10}, 0), 2);
    Watch(1, 1);
    ASSERT_EQ(Shown(1).frame, 1);
    {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();  // a command stages the next scene
    }
    Step(15);  // frame 2 came due at 11 ms
    EXPECT_EQ(Shown(1).frame, 1) << "nothing changes while a batch is staged";
    EXPECT_EQ(Shown(1).aniMoveFrame, 1u);
    Disp();
    EXPECT_EQ(Shown(1).frame, 2) << "the due frame comes with the commit's frame";
    EXPECT_EQ(Shown(1).aniMoveFrame, 2u);
}

TEST_F(AniMoveTest, UnreadableFramesAreSkippedAndAFileWithOneFrameEndsItsPlay) {
    // A file of one frame played once ends as played, so that a wait for it ends.
    Write("one.anm", AniFile(1, {10}, 0));
    Play(1, "one.anm", 1);
    Settle();
    EXPECT_EQ(Shown(1).mode, 0);
    EXPECT_EQ(Shown(1).frame, 0);
    // Frame 1 of three made unreadable (its bytes cut to nothing but a wrong magic).
    std::vector<uint8_t> f = AniFile(2, {10, 10, 10}, 0);
    AniMoveHeader hd;
    ASSERT_TRUE(ParseAniMoveHeader(f.data(), f.size(), &hd));
    std::memset(f.data() + hd.dataStart + hd.table[1].offset, 'X', 8);
    Write("bad.anm", f);
    Play(2, "bad.anm", 2);
    Disp();
    const std::vector<Seen> s = Watch(2, 12);
    EXPECT_EQ(s[0].frame, 0) << "frame 1 cannot be shown: frame 0 stays";
    EXPECT_EQ(s[0].aniMoveFrame, 0u);
    EXPECT_EQ(s[11].frame, 2) << "its time passed all the same";
}

}  // namespace
}  // namespace anm
