// Rules of jumps, calls and processes on hand-written Seens: empty label names, the bound on the
// call depth, the indexes of Seens and labels, the StopInput first-run bytes, each thread's own
// random generator, and the sub-process thread around a blocking command of process 0.
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "EngineHarness.h"
#include "common/ArchiveFormat.h"
#include "common/DataFiles.h"
#include "common/KeyScheme.h"
#include "script/ScriptError.h"
#include "script/ScriptRandom.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t OP_GAMEEND = 0x0A01, OP_SUBPROCLABEL = 0x0A17, OP_SUBPROC = 0x0A18, OP_GOTO = 0x0A42,
                   OP_CALL = 0x0A43, OP_FARCALLLABEL = 0x0A44, OP_FARCALL = 0x0A45, OP_RETURN = 0x0A47,
                   OP_JUMP = 0x0A48, OP_JUMPLABEL = 0x0A49, OP_STOPINPUT = 0x0A4E, OP_LOOP = 0x0A51,
                   OP_SETNUM = 0x0B07, OP_ADD = 0x0B08;

void SetNumTo(SeenBuilder& b, uint32_t di, int32_t v) { b.Op(OP_SETNUM).Var(1, di).Int(v); }

std::string LabelMissing(uint16_t seen, const std::string& label) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "seen%04d \"%s\"", seen, label.c_str());
    return Utf8ToCp932("ジャンプ先ラベルが見つかりません　『") + buf + Utf8ToCp932("』");
}

// An empty label name is looked up like any other in "JumpLabel", "FarCallLabel" and
// "SubProcLabel"; only the jumps of keys, events and in-process commands read it as the Seen's
// code start.
TEST_F(EngineTest, EmptyLabelNameIsLookedUpLikeAnyOther) {
    struct Case {
        const char* what;
        std::function<void(SeenBuilder&)> code;
        uint16_t failingProc;  // the process left without a Seen
        bool stops;            // the engine stops
    };
    const Case cases[] = {
        {"JumpLabel", [](SeenBuilder& b) { b.Op(OP_JUMPLABEL).Int(2).Str(""); }, 0, true},
        {"FarCallLabel", [](SeenBuilder& b) { b.Op(OP_FARCALLLABEL).Int(2).Str(""); }, 0, true},
        {"SubProcLabel", [](SeenBuilder& b) { b.Op(OP_SUBPROCLABEL).Int(3).Int(2).Str(""); }, 3, false},
    };
    for (const Case& c : cases) {
        DestroyScriptEngine(&engine);
        PrepareScriptEngine(&engine);
        gBoxes.clear();
        SeenBuilder m;
        c.code(m);
        m.Op(OP_LOOP);
        SeenBuilder target;  // labels, none of them empty
        int a = target.AddLabel("a");
        SetNumTo(target, 0, 99);
        target.PlaceLabel(a);
        target.Op(OP_LOOP);
        Load(1, m);
        Load(2, target);
        ASSERT_TRUE(Start(1)) << c.what;
        Step();
        ASSERT_EQ(gBoxes.size(), 1u) << c.what;
        EXPECT_EQ(gBoxes[0].text, LabelMissing(2, "")) << c.what;
        EXPECT_EQ(engine.stopped.load() != 0, c.stops) << c.what;
        ASSERT_NE(engine.procs[c.failingProc].current, nullptr) << c.what;
        EXPECT_EQ(engine.procs[c.failingProc].current->seen, nullptr) << c.what;
        Passes(3);
        EXPECT_EQ(DI(0), 0) << c.what;  // the Seen's start never ran
    }

    // A Seen whose table holds an empty name: the jump reaches that label.
    DestroyScriptEngine(&engine);
    PrepareScriptEngine(&engine);
    gBoxes.clear();
    SeenBuilder m;
    m.Op(OP_JUMPLABEL).Int(2).Str("");
    SeenBuilder target;
    int empty = target.AddLabel("");
    SetNumTo(target, 0, 1);
    target.Op(OP_LOOP);
    target.PlaceLabel(empty);
    SetNumTo(target, 1, 2);
    target.Op(OP_LOOP);
    Load(1, m);
    Load(2, target);
    ASSERT_TRUE(Start(1));
    Step(2);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(DI(1), 2);

    // The jumps of keys, events and in-process commands: empty means the code start.
    ScriptContext ctx(engine, 0, gTrace);
    ASSERT_TRUE(JumpProcToTarget(ctx, 0, 2, {}, true));
    EXPECT_EQ(Main()->cursor, Main()->seen->codeStart);
    FreeRetiredProcStates();
}

// Runaway recursion of the scenario's calls ends with the script error and a stop once the
// call stack holds MAX_CALL_DEPTH frames; the frames are given back.
TEST_F(EngineTest, CallDepthIsBoundedWithAScriptError) {
    struct Case {
        const char* what;
        std::function<void(SeenBuilder&, int)> code;  // the recursion at label "top"
    };
    const Case cases[] = {
        {"Call", [](SeenBuilder& b, int top) { b.Op(OP_CALL).U32(b.LabelRef(top)); }},
        {"FarCall", [](SeenBuilder& b, int) { b.Op(OP_FARCALL).Int(1); }},
        {"FarCallLabel", [](SeenBuilder& b, int) { b.Op(OP_FARCALLLABEL).Int(1).Str("top"); }},
    };
    const std::string tooDeep =
        FormatCp932(script_text::CALL_TOO_DEEP, static_cast<unsigned>(MAX_CALL_DEPTH), 1);
    for (const Case& c : cases) {
        for (uint16_t proc : {0, 4}) {
            DestroyScriptEngine(&engine);
            PrepareScriptEngine(&engine);
            gBoxes.clear();
            SeenBuilder b;
            int top = b.AddLabel("top");
            b.PlaceLabel(top);
            c.code(b, top);
            Load(1, b);
            SeenBuilder idle;
            idle.Op(OP_LOOP);
            Load(2, idle);
            ASSERT_TRUE(Start(2));
            if (proc != 0) {
                ScriptContext ctx(engine, 0, gTrace);
                ASSERT_TRUE(StartSubProc(ctx, proc, 1, {}, false));
                FreeRetiredProcStates();
            } else {
                ASSERT_TRUE(Start(1));
            }
            Step(static_cast<int>(MAX_CALL_DEPTH), proc);
            EXPECT_EQ(engine.procs[proc].stack.size(), MAX_CALL_DEPTH) << c.what;
            EXPECT_TRUE(gBoxes.empty()) << c.what;
            Step(1, proc);
            ASSERT_EQ(gBoxes.size(), 1u) << c.what << " " << proc;
            EXPECT_EQ(gBoxes[0].text, tooDeep) << c.what;
            EXPECT_EQ(gBoxes[0].style & 0xF, static_cast<uint32_t>(MB_RETRYCANCEL)) << c.what;
            EXPECT_TRUE(engine.procs[proc].stack.empty()) << c.what;
            ASSERT_NE(engine.procs[proc].current, nullptr) << c.what;
            EXPECT_EQ(engine.procs[proc].current->seen, nullptr) << c.what;
            // Process 0 stops the machine; a sub process only stops itself.
            EXPECT_EQ(engine.stopped.load() != 0, proc == 0) << c.what;
            if (proc != 0) {
                Passes(2);
                EXPECT_EQ(gBoxes.size(), 1u) << c.what;
                EXPECT_FALSE(engine.stopped.load()) << c.what;
            }
        }
    }
    // A deep but finite recursion returns all the way.
    DestroyScriptEngine(&engine);
    PrepareScriptEngine(&engine);
    gBoxes.clear();
    SeenBuilder b;
    int down = b.AddLabel("down");
    b.Op(OP_CALL).U32(b.LabelRef(down));
    b.Op(OP_LOOP);
    b.PlaceLabel(down);
    b.Op(OP_ADD).Var(1, 0).Var(1, 0).Int(1);
    uint32_t ifAt = b.Here();
    b.Op(0x0A3D).U8(0).Var(1, 0).U8(3).U8(0).Int(static_cast<int32_t>(MAX_CALL_DEPTH)).U8(0);  // if (DI0 < max)
    uint32_t ifEnd = b.Here();
    b.U32(0);
    b.Op(OP_CALL).U32(b.LabelRef(down));
    b.Op(0xFFFE).U16(0x0A3D).U32(ifAt);
    b.PatchU32(ifEnd, b.Here());
    b.Op(OP_RETURN);
    Load(1, b);
    ASSERT_TRUE(Start(1));
    Step(5 * static_cast<int>(MAX_CALL_DEPTH) + 10);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(engine.stopped.load());
    EXPECT_EQ(DI(0), static_cast<int32_t>(MAX_CALL_DEPTH));
    EXPECT_TRUE(engine.procs[0].stack.empty());
}

// Seens by number and labels by name are found through indexes made at load; the first entry
// of a number and the first label of a name win, as a walk from the start would find them.
TEST_F(EngineTest, SeenAndLabelLookupsKeepTheirFirstEntry) {
    SeenBuilder first;
    int twice1 = first.AddLabel("twice");
    first.AddLabel("other");
    int twice2 = first.AddLabel("twice");
    first.PlaceLabel(twice1);
    SetNumTo(first, 0, 1);
    first.Op(OP_LOOP);
    first.PlaceLabel(twice2);
    SetNumTo(first, 0, 2);
    first.Op(OP_LOOP);
    SeenBuilder second;
    SetNumTo(second, 0, 3);
    second.Op(OP_LOOP);
    Load(7, first);
    Load(7, second);  // the same number again: never reached
    uint32_t offset = 0;
    SeenEntry* seven = FindSeen(engine, 7);
    ASSERT_EQ(seven, engine.seens[0].get());
    ASSERT_TRUE(FindSeenLabel(*seven, "twice", &offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(FindSeenLabel(*seven, "twic", &offset));
    EXPECT_FALSE(FindSeenLabel(*seven, "twice2", &offset));
    ScriptContext ctx(engine, 0, gTrace);
    ASSERT_TRUE(JumpToLabel(ctx, 7, "twice"));
    Step();
    EXPECT_EQ(DI(0), 1);

    // A first entry that could not be read hides a later loaded one of the same number.
    AddSeenImage(&engine, 8, "seen0008.sdt", {});
    Load(8, second);
    EXPECT_EQ(FindSeen(engine, 8), nullptr);
    EXPECT_EQ(FindSeen(engine, 9), nullptr);

    // A label count beyond the table: the labels before the end are found, nothing else, and
    // nothing is read outside the image.
    SeenBuilder counted;
    int only = counted.AddLabel("only");
    counted.PlaceLabel(only);
    counted.Op(OP_LOOP);
    std::vector<uint8_t> image = counted.Build(kKey, std::strlen(kGameCode));
    image[12] = 0xFF;
    image[13] = 0xFF;
    SeenEntry* big = AddSeenImage(&engine, 10, "seen0010.sdt", image);
    ASSERT_TRUE(big->loaded);
    EXPECT_TRUE(FindSeenLabel(*big, "only", &offset));
    EXPECT_FALSE(FindSeenLabel(*big, "none", &offset));

    // After the engine is destroyed no number is found.
    DestroyScriptEngine(&engine);
    EXPECT_EQ(FindSeen(engine, 7), nullptr);
    PrepareScriptEngine(&engine);
}

// Seens from the archive group: a later entry of a name, in the same archive or a later one,
// takes the earlier entry's place in the load order.
TEST_F(EngineTest, ArchivedSeensKeepOneEntryPerNameInListingOrder) {
    fs::path dir = fs::temp_directory_path() / ("zarn_script_archive_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::strcpy(gSystemDat.def.groupNames[GROUP_SEEN], "seen");
    gDataFolder = dir.string();
    auto seen = [](int32_t v) {
        SeenBuilder b;
        SetNumTo(b, 0, v);
        b.Op(OP_LOOP);
        return b.Build(kKey, std::strlen(kGameCode));
    };
    auto write = [&](const char* name, const std::vector<ArchiveSourceEntry>& entries) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(BuildArchive(entries, false, gKeyCode, &bytes, &error)) << error;
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("seen.dat", {{"seen0003.sdt", seen(30)}, {"seen0001.sdt", seen(10)}, {"seen0003.sdt", seen(31)}});
    write("seen2.dat", {{"seen0002.sdt", seen(20)}, {"seen0001.sdt", seen(11)}});
    ScriptEngine e;
    e.destroyPauseMs = 0;
    PrepareScriptEngine(&e);
    e.groupInArchive[GROUP_SEEN] = 1;
    ASSERT_TRUE(LoadAllSeens(&e));
    ASSERT_EQ(e.seens.size(), 3u);
    EXPECT_EQ(e.seens[0]->number, 3);
    EXPECT_EQ(e.seens[1]->number, 1);
    EXPECT_EQ(e.seens[2]->number, 2);
    const std::pair<uint16_t, int32_t> expected[] = {{3, 31}, {1, 11}, {2, 20}};
    for (auto [number, value] : expected) {
        ScriptContext ctx(e, 0, gTrace);
        ASSERT_TRUE(JumpToSeen(ctx, number));
        ExecScriptCommand(e, 0);
        EXPECT_EQ(gDI[0], value) << number;
    }
    DestroyScriptEngine(&e);
    gDataFolder.clear();
    fs::remove_all(dir);
}

// The first-run bytes of "StopInput" belong to the command, not to a process: while one
// process waits in it, another entering it does not clear the click flag again.
TEST_F(EngineTest, StopInputFirstRunByteIsSharedByAllProcesses) {
    SeenBuilder m;
    m.Op(OP_STOPINPUT);
    SetNumTo(m, 0, 1);
    m.Op(OP_LOOP);
    SeenBuilder s;
    s.Op(OP_STOPINPUT);
    SetNumTo(s, 1, 1);
    s.Op(OP_LOOP);
    Load(1, m);
    Load(2, s);
    ASSERT_TRUE(Start(1));
    ScriptContext ctx(engine, 0, gTrace);
    ASSERT_TRUE(StartSubProc(ctx, 1, 2, {}, false));
    FreeRetiredProcStates();
    Step(1, 1);  // process 1 enters and waits
    EXPECT_EQ(gStopInputFirstRun.load(), 1);
    EXPECT_EQ(DI(1), 0);
    engine.clickFlag = 1;  // a click
    Step(1, 0);            // process 0 enters: not a first run, so the click ends its wait
    Step(1, 0);
    EXPECT_EQ(DI(0), 1);
    EXPECT_EQ(engine.clickFlag, 0);
    EXPECT_EQ(gStopInputFirstRun.load(), 0);
    // The ended wait left the byte clear: process 1's next run is a first run again.
    engine.clickFlag = 1;
    Step(1, 1);
    EXPECT_EQ(engine.clickFlag, 0);
    EXPECT_EQ(DI(1), 0);
    EXPECT_EQ(gStopInputNotSkipFirstRun.load(), 0);
}

// Each thread draws from its own generator state: a thread that was never seeded starts at
// the initial state (41, 18467, 6334, ...), and its draws leave the seeded thread's sequence
// as it was.
TEST(ScriptRandomTest, EachThreadOwnsItsState) {
    auto sequence = [](uint32_t state, int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            state = state * 214013u + 2531011u;
            out.push_back(static_cast<int32_t>((state >> 16) & 0x7FFF));
        }
        return out;
    };
    SeedScriptRandom(777);
    std::vector<int32_t> mine;
    for (int i = 0; i < 3; ++i) mine.push_back(NextScriptRandom());
    std::vector<int32_t> other;
    std::thread t([&] {
        for (int i = 0; i < 1000; ++i) other.push_back(NextScriptRandom());
    });
    t.join();
    for (int i = 0; i < 3; ++i) mine.push_back(NextScriptRandom());
    EXPECT_EQ(mine, sequence(777, 6));
    EXPECT_EQ(other, sequence(1, 1000));
    EXPECT_EQ(std::vector<int32_t>(other.begin(), other.begin() + 3), (std::vector<int32_t>{41, 18467, 6334}));
}

// The sub-process thread around a blocking dispatcher call of process 0: started before the
// call when sub processes live and "GameEnd" is next or the close question is due, running the
// sub processes while process 0 blocks, and joined when the call has returned.
class SubProcThreadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetClock(nullptr);  // two threads pace on the clock: the real one
        sMainThread = std::this_thread::get_id();
        sSubCalls = 0;
        sRunAtEntry = -1;
        sRunAfter = -1;
        sSubCallsDuringBlock = 0;
        sWaitInBlock = true;
        gScriptHooks.execCommand = Exec;
    }

    static uint16_t NextOpcode(ScriptEngine& e) {
        const ProcState* st = e.procs[0].current.get();
        if (!st || !st->seen || st->cursor + 2 > st->seen->Size()) return 0;
        return static_cast<uint16_t>(st->seen->image[st->cursor] | (st->seen->image[st->cursor + 1] << 8));
    }
    // Blocks until the sub processes ran a few commands on the other thread (bounded, so that
    // a missing thread fails the test instead of hanging it).
    static void WaitForSubProcesses() {
        std::unique_lock<std::mutex> lock(sMutex);
        int before = sSubCalls;
        sCv.wait_for(lock, std::chrono::seconds(10), [&] { return sSubCalls >= before + 3; });
        sSubCallsDuringBlock = sSubCalls - before;
    }
    static void Exec(ScriptEngine& e, uint16_t p, TraceState& trace) {
        if (std::this_thread::get_id() != sMainThread) {
            {
                std::lock_guard<std::mutex> lock(sMutex);
                ++sSubCalls;
            }
            sCv.notify_all();
        }
        bool blocking = p == 0 && (NextOpcode(e) == OP_GAMEEND || gSystemEvent.load() == 254);
        if (blocking) {
            sRunAtEntry = gSubProcRun.load();
            if (gSystemEvent.load() != 254 && sWaitInBlock) WaitForSubProcesses();  // "GameEnd" blocks here
        } else if (p == 0 && sRunAtEntry >= 0 && sRunAfter < 0) {
            sRunAfter = gSubProcRun.load();  // the next call of process 0
        }
        ExecScriptCommand(e, p, trace);
    }

    // Process 0: start sub process 1 (when asked), then the blocking command, then idle.
    void Build(bool withSub, std::function<void(SeenBuilder&)> blocking) {
        SeenBuilder m;
        if (withSub) m.Op(OP_SUBPROC).Int(1).Int(2);
        blocking(m);
        SetNumTo(m, 0, 5);
        m.Op(OP_LOOP);
        SeenBuilder s;  // counts for ever
        int top = s.AddLabel("top");
        s.PlaceLabel(top);
        s.Op(OP_ADD).Var(1, 1).Var(1, 1).Int(1);
        s.Op(OP_GOTO).U32(s.LabelRef(top));
        Load(1, m);
        Load(2, s);
        ASSERT_TRUE(Start(1));
    }

    static inline std::thread::id sMainThread;
    static inline std::mutex sMutex;
    static inline std::condition_variable sCv;
    static inline int sSubCalls = 0;
    static inline int sSubCallsDuringBlock = 0;
    static inline int sRunAtEntry = -1;
    static inline int sRunAfter = -1;
    static inline bool sWaitInBlock = true;
};

TEST_F(SubProcThreadTest, GameEndRunsTheSubProcessesOnTheSecondThread) {
    Build(true, [](SeenBuilder& m) { m.Op(OP_GAMEEND).Int(0); });
    Passes(4);
    EXPECT_EQ(sRunAtEntry, 1);            // started before the call
    EXPECT_GE(sSubCallsDuringBlock, 3);   // the sub process ran behind it
    EXPECT_EQ(sRunAfter, 0);              // and ended before process 0's next command
    EXPECT_EQ(gSubProcRun.load(), 0);
    EXPECT_EQ(DI(0), 5);
    EXPECT_FALSE(engine.stopped.load());
}

TEST_F(SubProcThreadTest, CloseQuestionRunsTheSubProcessesFromBeforeTheCall) {
    Build(true, [](SeenBuilder& m) { m.Op(OP_LOOP); });
    Passes(2);
    static int* sRunAtBox;
    int runAtBox = -1;
    sRunAtBox = &runAtBox;
    gScriptHooks.messageBox = [](std::string_view caption, std::string_view text, uint32_t style) {
        *sRunAtBox = gSubProcRun.load();
        WaitForSubProcesses();
        return RecordBox(caption, text, style);
    };
    gBoxAnswers = {IDNO};
    gSystemEvent.store(254);
    Passes(1);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("Test を終了しますか？"));
    EXPECT_EQ(sRunAtEntry, 1);  // running before the call that asks
    EXPECT_EQ(runAtBox, 1);
    EXPECT_GE(sSubCallsDuringBlock, 3);
    EXPECT_EQ(gSubProcRun.load(), 0);
    EXPECT_FALSE(engine.stopped.load());
}

TEST_F(SubProcThreadTest, NoSubProcessNoSecondThread) {
    Build(false, [](SeenBuilder& m) { m.Op(OP_GAMEEND).Int(0); });
    sWaitInBlock = false;  // nothing would run behind it
    Passes(3);
    EXPECT_EQ(sRunAtEntry, 0);
    EXPECT_EQ(sSubCalls, 0);
    EXPECT_EQ(DI(0), 5);
}

}  // namespace
