// The engine on hand-written Seens: the loader and key test, the command log of a run, jumps,
// calls, blocks, processes, events and bad input.
#include <filesystem>
#include <fstream>

#include "LoggedEngine.h"
#include "commands/CommandBodies.h"
#include "script/Readers.h"
#include "script/ScriptError.h"

namespace {

namespace fs = std::filesystem;

// Checks the script engine from the outside: each test writes bytecode with SeenBuilder, loads it
// as a Seen, runs it command by command or pass by pass, and compares script variables, log lines
// and recorded message boxes with exact expectations. Block commands hold code offsets that are
// not known while they are written, so the tests note Here(), write a 0 and patch it later. Many
// Seens end in a Loop command, because running past the last command is itself an error that stops
// the engine. Step counts are therefore often larger than needed, the rest being spent in that
// Loop.
constexpr uint16_t OP_IF = 0x0A3D, OP_ELSE = 0x0A3E, OP_WHILE = 0x0A3F, OP_BREAK = 0x0A40, OP_CONTINUE = 0x0A41,
                   OP_GOTO = 0x0A42, OP_CALL = 0x0A43, OP_FARCALLLABEL = 0x0A44, OP_FARCALL = 0x0A45,
                   OP_RETURN = 0x0A47, OP_JUMP = 0x0A48, OP_JUMPLABEL = 0x0A49, OP_WAIT = 0x0A4A,
                   OP_END = 0xFFFE, OP_SETNUM = 0x0B07, OP_ADD = 0x0B08, OP_SUBPROC = 0x0A18,
                   OP_SUBPROCLABEL = 0x0A17, OP_RELEASEPROC = 0x0A19, OP_LOCKPROC = 0x0A1C,
                   OP_LOOP = 0x0A51, OP_INPROCCALL = 0x0A76, OP_PRIO_ON = 0x0A1D, OP_PRIO_OFF = 0x0A1E;

// A one-operand condition "var == value".
void CondEq(SeenBuilder& b, uint8_t tag, uint32_t index, int32_t value) {
    // The byte after the variable selects the comparison: 1 is "==" here, and the while test
    // further down uses 2 for "!=".
    b.U8(0).Var(tag, index).U8(1).U8(0).Int(value).U8(0);
}
void SetNum(SeenBuilder& b, uint32_t di, int32_t v) { b.Op(OP_SETNUM).Var(1, di).Int(v); }

// Ten digits with leading zeros, the form in which the log prints the code offsets of blocks.
std::string Num(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%010u", v);
    return buf;
}

TEST_F(LoggedEngineTest, HandWrittenSeenLeavesItsExactCommandLog) {
    SeenBuilder b;
    int sub = b.AddLabel("sub");
    SetNum(b, 0, 5);                                     // 0
    uint32_t ifAt = b.Here();
    b.Op(OP_IF);
    CondEq(b, 1, 0, 3);
    uint32_t ifEnd = b.Here();
    // Place for the false target, filled in once the end of the block is known. DI[0] is 5, so
    // "DI[0] == 3" gives 0 and the jump is taken; the log still gets a "}(if)" line although the
    // target lies behind the "}".
    b.U32(0);
    SetNum(b, 1, 1);
    b.Op(OP_END).U16(OP_IF).U32(ifAt);
    b.PatchU32(ifEnd, b.Here());                          // false target: behind the "}"
    uint32_t elseAt = b.Here();
    b.Op(OP_ELSE);
    uint32_t elseEnd = b.Here();
    b.U32(0);
    SetNum(b, 1, 2);
    b.Op(OP_END).U16(OP_ELSE).U32(elseAt);
    b.PatchU32(elseEnd, b.Here());
    b.Op(OP_WAIT).Int(0);
    b.Op(OP_CALL).U32(b.LabelRef(sub));
    b.Op(OP_JUMP).Int(2);
    b.PlaceLabel(sub);
    SetNum(b, 2, 9);
    b.Op(OP_RETURN);
    SeenEntry* s1 = Load(1, b);
    SeenBuilder b2;
    b2.Op(OP_ADD).Var(1, 3).Var(1, 0).Int(1);           // the last command: the code ends
    Load(2, b2);
    ASSERT_TRUE(s1->loaded);
    ASSERT_TRUE(Start(1));
    // An upper bound: Seen 2 has nothing after its addition, so the next fetch runs off the end
    // and stops the engine, which also ends Step.
    Step(20);
    EXPECT_TRUE(engine.stopped.load());
    EXPECT_EQ(DI(0), 5);
    EXPECT_EQ(DI(1), 2);
    EXPECT_EQ(DI(2), 9);
    EXPECT_EQ(DI(3), 6);

    const std::string p1 = "[Proc=0000 Seen0001 -MainProcSeen=0001-]   ";
    const std::string p2 = "[Proc=0000 Seen0002 -MainProcSeen=0002-]   ";
    // Here() counts from the start of the code while the log prints offsets within the image, so
    // the expected lines add codeStart.
    uint32_t cs = s1->codeStart;
    std::vector<std::string> expected = {
        "0000000000,000," + p1 + "[] = Num  = 5( DI[0]; 5 )",
        "0000000001,000," + p1 + "if{ -" + Num(cs + ifAt) + "- ( 0 )",
        "0000000002,000," + p1 + "}(if) -" + Num(cs + ifAt) + "- ",
        "0000000003,000," + p1 + "else{ -" + Num(cs + elseAt) + "- ",
        "0000000004,000," + p1 + "[] = Num  = 2( DI[1]; 2 )",
        "0000000005,000," + p1 + "}(else) -" + Num(cs + elseAt) + "- ",
        "0000000006,000," + p1 + "Wait( 0 )",
        "0000000007,000," + p1 + "Call",
        "0000000008,000," + p1 + "[] = Num  = 9( DI[2]; 9 )",
        "0000000009,000," + p1 + "return",
        "0000000010,000," + p1 + "Jump( 2 )",
        "0000000011,000," + p2 + "Num + Num  = 6( DI[3]; 5; 1 )",
        "0000000012,000,ErrMessage," + Cp("テキストデータの終端をポイントしました　『seen0002』"),
    };
    EXPECT_EQ(Log(), expected);
    ASSERT_EQ(gBoxes.size(), 1u);
    // The box shows the process prefix without its three trailing spaces and puts the message on a
    // second line; the log line of the same error has no prefix.
    EXPECT_EQ(gBoxes[0].text, p2.substr(0, p2.size() - 3) + "\r\n" + Cp("テキストデータの終端をポイントしました　『seen0002』"));
    EXPECT_EQ(gBoxes[0].style & 0xF, static_cast<uint32_t>(MB_RETRYCANCEL));
}

TEST_F(LoggedEngineTest, RepeatsFiltersAndRotation) {
    SeenBuilder b;
    b.Op(OP_WAIT).Int(50);
    SetNum(b, 0, 1);
    b.Op(OP_LOOP);
    Load(1, b);
    ASSERT_TRUE(Start(1));
    // Twenty steps move the clock by 100 ms, twice the 50 ms of the Wait, so the run gets past it,
    // sets DI[0] and spends the remaining steps in Loop.
    for (int i = 0; i < 20; ++i) {
        Step();
        clock_.Advance(5);
    }
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 3u);  // the waiting "Wait" and "Loop" give one line each
    EXPECT_NE(log[0].find("Wait( 50 )"), std::string::npos);
    EXPECT_NE(log[2].find("Loop"), std::string::npos);

    // Another process filter: nothing more for process 0.
    gDebugLogSettings.procNo = 5;
    // Going back to the Wait gives the engine a command that differs from the last one logged.
    // Staying in Loop would add no line even without the filter, and the check would prove
    // nothing.
    Main()->cursor = Main()->seen->codeStart;
    Step(3);
    EXPECT_EQ(Log().size(), 3u);
    // With -1 no single process is selected, so from here on the flag of process 0 alone decides
    // whether it is logged.
    gDebugLogSettings.procNo = -1;
    gDebugLogSettings.procFlags[0] = 0;
    Step(3);
    EXPECT_EQ(Log().size(), 3u);

    // Rotation once the file is larger than the limit.
    gDebugLogSettings.procFlags[0] = 1;
    gDebugLogSettings.fileSizeLimit = 0;
    Main()->cursor = Main()->seen->codeStart;
    Step();  // Wait 50 again: rotates (file holds lines), then writes
    // The three old lines are now in the second file and the first holds only the new one. Its
    // number is 3, not 0: numbering goes on across the rotation, and the filtered commands used up
    // no numbers.
    EXPECT_EQ(Log(2).size(), 3u);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].substr(0, 15), "0000000003,000,");
}

TEST_F(LoggedEngineTest, SameErrorTwiceGivesOneErrorLine) {
    SeenBuilder b;
    b.Op(OP_JUMP).Int(77).Op(OP_JUMP).Int(77);
    Load(1, b);
    ASSERT_TRUE(Start(1));
    ScriptContext ctx(engine, 0, gTrace);
    // The failures are raised by direct calls, one right after the other, so no Step runs the Jump
    // commands of the Seen. Both give the same text, and the repeat adds no line.
    JumpProcToSeen(ctx, 0, 77);
    JumpProcToSeen(ctx, 0, 77);
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "0000000000,000,ErrMessage," + Cp("ジャンプ先テキストデータが見つかりません　『seen0077』"));
}

TEST_F(EngineTest, KeyTestTiesSeensToTheirTitle) {
    SeenBuilder b;
    b.Op(0xFFFF);
    std::vector<uint8_t> good = b.Build(kKey, std::strlen(kGameCode));
    // Each wrong image differs in one thing: this one in the key text, the next in the code length
    // given to Build, 3 instead of the 8 characters of "TESTGAME". Either is enough for a refusal.
    std::vector<uint8_t> otherTitle = b.Build("OTHER-KEY", std::strlen(kGameCode));
    std::vector<uint8_t> otherCode = b.Build(kKey, 3);
    EXPECT_TRUE(AddSeenImage(&engine, 1, "seen0001.sdt", good)->loaded);
    EXPECT_FALSE(engine.stopped.load());
    EXPECT_TRUE(gBoxes.empty());
    SeenEntry* e = AddSeenImage(&engine, 2, "seen0002.sdt", otherTitle);
    EXPECT_FALSE(e->loaded);
    EXPECT_TRUE(e->image.empty());
    EXPECT_TRUE(engine.stopped.load());
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("[seen0002.sdt] キーコード不一致のため読み込みに失敗しました"));
    EXPECT_EQ(gBoxes[0].caption, "Test");
    EXPECT_FALSE(AddSeenImage(&engine, 3, "seen0003.sdt", otherCode)->loaded);
    // The image keeps the transformed key.
    SeenEntry* ok = engine.seens[0].get();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ok->image.data() + ok->keyOffset)), kKey);
}

TEST_F(EngineTest, BadSeenImagesAreRejectedWithoutReadingOutside) {
    SeenBuilder b;
    b.Op(0xFFFF);
    std::vector<uint8_t> good = b.Build(kKey, std::strlen(kGameCode));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    // Each case takes a valid image and damages one place, so that a refusal can be traced to one
    // check. The first keeps 12 bytes, too few to reach the key offset at byte 16.
    std::vector<Case> cases;
    cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    auto key = good;
    key[16] = 0xF0;  // key offset beyond the image
    cases.push_back({"key offset outside", key});
    auto code = good;
    code[0] = 0xFF;
    code[1] = 0xFF;  // code start beyond the image
    cases.push_back({"code start outside", code});
    auto cut = good;
    cut.resize(good.size() - 3);  // key bytes no longer match the size
    cases.push_back({"truncated", cut});
    auto counts = good;
    counts[7] = 0x7F;  // message count far beyond the image
    cases.push_back({"huge message count", counts});
    for (auto& c : cases) {
        // Cleared for each case, since every bad image must raise exactly one box of its own. The
        // same Seen number is used throughout, so a refused load must not get in the way of the
        // next.
        gBoxes.clear();
        SeenEntry* e = AddSeenImage(&engine, 9, "seen0009.sdt", c.image);
        EXPECT_FALSE(e->loaded) << c.what;
        EXPECT_EQ(gBoxes.size(), 1u) << c.what;
    }
    // An empty file is listed but empty, without a message.
    gBoxes.clear();
    EXPECT_FALSE(AddSeenImage(&engine, 8, "seen0008.sdt", {})->loaded);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(EngineTest, LooseSeensAreFoundCaseInsensitivelyAndNumbered) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder; removing it first clears what an aborted run with the same id left behind.
    fs::path dir = fs::temp_directory_path() / ("zarn_script_seens_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Scenario");
    // Lower case on purpose: the folder on disk is "Scenario", and one of the files is all
    // capitals, so both lookups have to ignore case.
    std::strcpy(gSystemDat.def.groupNames[0], "scenario");
    gDataFolder = dir.string();
    SeenBuilder b1;
    SetNum(b1, 0, 1);
    b1.Op(OP_JUMP).Int(12);
    SeenBuilder b12;
    SetNum(b12, 1, 12);
    b12.Op(OP_LOOP);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / "Scenario" / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      static_cast<std::streamsize>(bytes.size()));
    };
    write("SEEN0001.SDT", b1.Build(kKey, std::strlen(kGameCode)));
    write("seen0012.sdt", b12.Build(kKey, std::strlen(kGameCode)));
    write("seen12.sdt", {1, 2, 3});  // not four characters: ignored
    gStartSeen.store(1);
    // A separate engine, because ConstructScriptEngine reads the Seens from gDataFolder itself,
    // while the engine of the fixture gets its images from memory.
    ScriptEngine e;
    e.destroyPauseMs = 0;
    ConstructScriptEngine(&e);
    ASSERT_FALSE(e.stopped.load());
    // Construction starts the animation clock at 0; destruction stops it.
    EXPECT_TRUE(IsTimerStarted(gAnimTimer.get()));
    EXPECT_LT(ReadTimerMsScaled(gAnimTimer.get()), 1.0);
    clock_.Advance(40);
    EXPECT_GE(ReadTimerMsScaled(gAnimTimer.get()), 40.0);
    ASSERT_EQ(e.seens.size(), 2u);
    EXPECT_EQ(e.seens[0]->number, 1);
    EXPECT_EQ(e.seens[1]->number, 12);
    // Five commands cover both Seens: set DI[0], jump to 12, set DI[1], then Loop twice.
    for (int i = 0; i < 5; ++i) ExecScriptCommand(e, 0);
    EXPECT_EQ(gDI[0], 1);
    EXPECT_EQ(gDI[1], 12);
    DestroyScriptEngine(&e);
    EXPECT_FALSE(IsTimerStarted(gAnimTimer.get()));

    // No Seen at all: the load message, the engine stopped, the close posted once.
    fs::remove_all(dir / "Scenario");
    fs::create_directories(dir / "Scenario");
    gBoxes.clear();
    int closes = 0;
    // A lambda without captures cannot reach the local counter, but it can use a static pointer to
    // it.
    static int* sCloses;
    sCloses = &closes;
    gScriptHooks.postClose = [] { ++*sCloses; };
    ScriptEngine none;
    none.destroyPauseMs = 0;
    ConstructScriptEngine(&none);
    EXPECT_TRUE(none.stopped.load());
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("テキストデータの読み込みに失敗しました"));
    // Running a stopped engine posts the close instead of a command. The second call must not post
    // it again, so the counter stays at 1.
    ExecScriptCommand(none, 0);
    ExecScriptCommand(none, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(gQuitMode.load(), 1);
    DestroyScriptEngine(&none);
    // SetUp does not itself reset these globals, so they are put back here to keep them out of
    // later tests.
    gQuitMode.store(0);
    gStartSeen.store(0);
    gDataFolder.clear();
    fs::remove_all(dir);
}

TEST_F(EngineTest, JumpFailuresReportAndStop) {
    SeenBuilder b;
    int here = b.AddLabel("here");
    b.PlaceLabel(here);
    b.Op(OP_JUMPLABEL).Int(1).Str("nowhere");
    Load(1, b);
    struct Case {
        std::function<void()> run;
        std::string text;
    };
    ASSERT_TRUE(Start(1));
    Step();
    EXPECT_TRUE(engine.stopped.load());
    EXPECT_EQ(Main()->seen, nullptr);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("ジャンプ先ラベルが見つかりません　『seen0001 \"nowhere\"』"));

    // A sub process's failed start leaves it without a Seen but the engine running.
    engine.stopped.store(0);
    gBoxes.clear();
    ScriptContext ctx(engine, 0, gTrace);
    EXPECT_FALSE(StartSubProc(ctx, 3, 44, {}, false));
    EXPECT_FALSE(engine.stopped.load());
    ASSERT_NE(engine.procs[3].current, nullptr);
    EXPECT_EQ(engine.procs[3].current->seen, nullptr);
    Step(2, 3);  // fetches nothing
    EXPECT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("ジャンプ先テキストデータが見つかりません　『seen0044』"));
    // Slot 0 belongs to the main process and 256 is outside the range of sub processes, so both
    // starts are refused although Seen 1 exists. Only the text of the second refusal is compared.
    EXPECT_FALSE(StartSubProc(ctx, 0, 1, {}, false));
    EXPECT_FALSE(StartSubProc(ctx, 256, 1, {}, false));
    EXPECT_EQ(gBoxes.back().text, Cp("メインプロセス又は存在しないプロセス番号ですサブプロセス作成に失敗しました"));
}

TEST_F(EngineTest, CallsReturnsAndLabelJumpsAcrossSeens) {
    SeenBuilder a;
    a.Op(OP_FARCALLLABEL).Int(2).Str("entry");
    a.Op(OP_FARCALL).Int(2);
    a.Op(OP_RETURN);  // empty stack: the box only
    a.Op(OP_LOOP);
    SeenBuilder b;
    int entry = b.AddLabel("entry");
    // This routine stands at the start of the code, where a FarCall without a label enters;
    // "entry" lies behind its return. The two add to different variables, so the results tell
    // which entry was used.
    b.Op(OP_ADD).Var(1, 0).Var(1, 0).Int(1).Op(OP_RETURN);
    b.PlaceLabel(entry);
    b.Op(OP_ADD).Var(1, 1).Var(1, 1).Int(10).Op(OP_RETURN);
    Load(1, a);
    Load(2, b);
    ASSERT_TRUE(Start(1));
    Step();
    EXPECT_EQ(Main()->seenNo, 2);
    EXPECT_EQ(engine.procs[0].stack.size(), 1u);
    // The addition at "entry" and its return. The next three steps are the FarCall, the addition
    // at the start and the return, which leaves the stack empty for the unmatched return.
    Step(2);
    EXPECT_EQ(Main()->seenNo, 1);
    EXPECT_TRUE(engine.procs[0].stack.empty());
    Step(3);
    EXPECT_EQ(DI(0), 1);
    EXPECT_EQ(DI(1), 10);
    EXPECT_TRUE(gBoxes.empty());
    Step();  // the unmatched return
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("『return』命令の帰り先が不明です"));
    EXPECT_EQ(gBoxes[0].style & 0xF, static_cast<uint32_t>(MB_OK));
    EXPECT_FALSE(engine.stopped.load());
}

TEST_F(EngineTest, WhileBreakAndContinue) {
    // DI0 = 0; while (DI0 != 10) { DI0 += 1; if (DI0 == 3) continue; DI1 += 1; if (DI0 == 7) break; }
    SeenBuilder b;
    SetNum(b, 0, 0);
    uint32_t whileAt = b.Here();
    b.Op(OP_WHILE).U8(0).Var(1, 0).U8(2).U8(0).Int(10).U8(0);
    uint32_t whileEnd = b.Here();
    b.U32(0);
    b.Op(OP_ADD).Var(1, 0).Var(1, 0).Int(1);
    uint32_t if1 = b.Here();
    b.Op(OP_IF);
    CondEq(b, 1, 0, 3);
    uint32_t if1End = b.Here();
    b.U32(0);
    b.Op(OP_CONTINUE).U32(whileAt);
    b.Op(OP_END).U16(OP_IF).U32(if1);
    b.PatchU32(if1End, b.Here());
    b.Op(OP_ADD).Var(1, 1).Var(1, 1).Int(1);
    uint32_t if2 = b.Here();
    b.Op(OP_IF);
    CondEq(b, 1, 0, 7);
    uint32_t if2End = b.Here();
    b.U32(0);
    uint32_t breakAt = b.Here();
    // Break holds two offsets: its while, known already, and the place to go on, still 0. The
    // second lies 6 bytes in, behind the 2-byte opcode and the first 4-byte offset, which is why
    // the patch goes to breakAt + 6.
    b.Op(OP_BREAK).U32(whileAt).U32(0);
    b.Op(OP_END).U16(OP_IF).U32(if2);
    b.PatchU32(if2End, b.Here());
    b.Op(OP_END).U16(OP_WHILE).U32(whileAt);
    b.PatchU32(whileEnd, b.Here());
    b.PatchU32(breakAt + 6, b.Here());
    b.Op(OP_LOOP);
    Load(1, b);
    ASSERT_TRUE(Start(1));
    Step(200);
    EXPECT_FALSE(engine.stopped.load());
    // DI[0] counts 1 to 7 and the break ends the loop before 10. DI[1] grows for 1, 2, 4, 5, 6 and
    // 7, as the continue skips 3, which makes 6.
    EXPECT_EQ(DI(0), 7);
    EXPECT_EQ(DI(1), 6);
}

TEST_F(EngineTest, UnknownAndUnbuiltOpcodesKeepTheCursorOnCommandBounds) {
    SeenBuilder b;
    b.Op(0x1234);                                   // names no command: 2 bytes
    b.Op(0x0802).U8(5).Var(3, 2);                  // "AudioStop" (no body yet): reads its int
    b.Op(0x0B1B).Var(9, 0).Str("%d-%s").Int(4).Str("x").U8(0xFF);  // "StrPrintf"
    b.Op(0xFFFF);
    SetNum(b, 0, 42);
    b.Op(OP_LOOP);
    Load(1, b);
    ASSERT_TRUE(Start(1));
    // One step for each of the six commands. If one of them consumed too few or too many operand
    // bytes, the next fetch would start inside an operand or skip code, and DI[0] would not become
    // 42.
    Step(6);
    EXPECT_FALSE(engine.stopped.load());
    EXPECT_EQ(DI(0), 42);
    EXPECT_EQ(SI(0), "4-x");
    EXPECT_TRUE(GetCommandBodyTable().Mismatches().empty());
}

TEST_F(EngineTest, FaultyCommandStopsTheMachineWithTheEndMessage) {
    struct Case {
        const char* what;
        std::function<void(SeenBuilder&)> code;
    };
    const Case cases[] = {
        {"truncated operand", [](SeenBuilder& b) { b.Op(OP_SETNUM).Var(1, 0).U8(0).U8(1); }},
        {"jump operand cut short", [](SeenBuilder& b) { b.Op(OP_JUMP).U8(0).U8(2); }},
        {"label reference outside the table", [](SeenBuilder& b) { b.Op(OP_GOTO).U32(0x7FFFFFF0); }},
        {"block end outside the code", [](SeenBuilder& b) {
             // The condition is the constant 0, so the false target is used. An offset this close
             // to the 32-bit limit could wrap to a small one when the code start is added. The
             // Loop behind it would keep the engine running if the jump were ignored.
             b.Op(OP_IF).U8(0).Int(0).U8(0).U32(0xFFFFFFF0);
             b.Op(OP_LOOP);
         }},
        {"lone byte", [](SeenBuilder& b) { b.U8(0x4A); }},
    };
    for (const auto& c : cases) {
        // A stopped engine runs no further command, so every case gets a freshly prepared one.
        DestroyScriptEngine(&engine);
        PrepareScriptEngine(&engine);
        gBoxes.clear();
        SeenBuilder b;
        c.code(b);
        Load(1, b);
        ASSERT_TRUE(Start(1)) << c.what;
        Step(3);
        EXPECT_TRUE(engine.stopped.load()) << c.what;
        ASSERT_EQ(gBoxes.size(), 1u) << c.what;
        EXPECT_EQ(gBoxes[0].text, Cp("テキストデータの終端をポイントしました　『seen0001』")) << c.what;
    }
}

TEST_F(EngineTest, SubProcessesStartLockAndEnd) {
    SeenBuilder m;
    int worker = m.AddLabel("worker");
    m.Op(OP_SUBPROCLABEL).Int(5).Int(1).Str("worker");
    m.Op(OP_SUBPROC).Int(6).Int(2);
    m.Op(OP_LOCKPROC).Int(6).Int(1);
    m.Op(OP_LOCKPROC).Int(0).Int(1);  // itself: the message
    m.Op(OP_LOOP);
    m.PlaceLabel(worker);
    m.Op(OP_ADD).Var(1, 5).Var(1, 5).Int(1);
    m.Op(OP_RELEASEPROC);
    SeenBuilder s;
    s.Op(OP_ADD).Var(1, 6).Var(1, 6).Int(1);
    s.Op(OP_LOOP);
    Load(1, m);
    Load(2, s);
    ASSERT_TRUE(Start(1));
    // Step runs process 0 alone: both sub processes exist and are counted, but neither has run a
    // command yet.
    Step(2);
    EXPECT_EQ(engine.liveSubProcCount.load(), 2);
    Passes(1);  // main locks 6 before it ever runs; sub 5 adds
    // The lock field reads 0 while the process is locked, although the command was given a 1.
    EXPECT_EQ(engine.procs[6].lock.load(), 0);
    EXPECT_EQ(DI(5), 1);
    EXPECT_EQ(DI(6), 0);
    Passes(3);  // 5 releases itself; 6 is locked and never runs
    EXPECT_EQ(engine.procs[5].current, nullptr);
    EXPECT_EQ(engine.liveSubProcCount.load(), 1);
    EXPECT_EQ(DI(5), 1);
    EXPECT_EQ(DI(6), 0);
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_EQ(gBoxes[0].text, Cp("LockProc(0)：対象に自分のプロセスを指定しました"));
    // "SubProc" on a running slot replaces it; the count stays the number of live slots.
    ScriptContext ctx(engine, 0, gTrace);
    EXPECT_TRUE(StartSubProc(ctx, 6, 2, {}, false));
    EXPECT_TRUE(StartSubProc(ctx, 6, 2, {}, false));
    EXPECT_EQ(engine.liveSubProcCount.load(), 1);
}

TEST_F(EngineTest, ProcessStartingItselfAndPriority) {
    SeenBuilder s;
    s.Op(OP_ADD).Var(1, 0).Var(1, 0).Int(1);
    // The process replaces the very state that is running this command, so the engine must not
    // depend on the old one being the current state afterwards.
    s.Op(OP_SUBPROC).Int(4).Int(2);  // restarts its own slot
    SeenBuilder m;
    m.Op(OP_SUBPROC).Int(4).Int(2);
    m.Op(OP_PRIO_ON);
    m.Op(OP_ADD).Var(1, 1).Var(1, 1).Int(1);
    m.Op(OP_ADD).Var(1, 1).Var(1, 1).Int(1);
    m.Op(OP_PRIO_OFF);
    m.Op(OP_PRIO_OFF);  // never below 0
    m.Op(OP_LOOP);
    Load(1, m);
    Load(2, s);
    ASSERT_TRUE(Start(1));
    Passes(1);  // SubProc, then process 4 runs its first command
    EXPECT_EQ(DI(0), 1);
    Passes(1);  // priority: the main process runs to "ProcPriorityOFF" without the sub process
    EXPECT_EQ(DI(1), 2);
    EXPECT_EQ(gProcPriority.load(), 0u);
    EXPECT_EQ(DI(0), 1);
    Passes(4);
    // The second ProcPriorityOFF has run by now. Had it taken the unsigned counter below 0, the
    // priority would still be on and process 4 could not have reached its second addition.
    EXPECT_GE(DI(0), 2);
    EXPECT_FALSE(engine.stopped.load());
}

TEST_F(EngineTest, InProcessCallWaitsForTheTargetAndRuns) {
    SeenBuilder m;
    m.Op(OP_SUBPROC).Int(2).Int(2);
    m.Op(OP_INPROCCALL).Int(2).Int(3);
    m.Op(OP_INPROCCALL).Int(2).Int(3);  // waits until process 2 took the first
    m.Op(OP_LOOP);
    SeenBuilder s;
    s.Op(OP_LOOP);
    SeenBuilder called;
    called.Op(OP_ADD).Var(1, 9).Var(1, 9).Int(1).Op(OP_RETURN);
    Load(1, m);
    Load(2, s);
    Load(3, called);
    ASSERT_TRUE(Start(1));
    Step(3);
    // SubProc and each InProcCall take 12 bytes: a 2-byte opcode and two 5-byte integers. Offset
    // 24 is thus the start of the second call, which is tried again until the first has been
    // taken.
    EXPECT_EQ(Main()->cursor - Main()->seen->codeStart, 24u);  // still on the second call
    Passes(1);   // process 2 takes the call
    EXPECT_EQ(engine.procs[2].current->seenNo, 3);
    Passes(6);
    EXPECT_EQ(DI(9), 2);
    EXPECT_EQ(engine.procs[2].current->seenNo, 2);
}

TEST_F(EngineTest, CloseEventsAskOrCallTheHandler) {
    SeenBuilder m;
    m.Op(OP_LOOP);
    SeenBuilder h;
    h.Op(OP_ADD).Var(1, 7).Var(1, 7).Int(1).Op(OP_RETURN);
    Load(1, m);
    Load(9, h);
    ASSERT_TRUE(Start(1));
    // 254: the question; No goes on.
    gSystemEvent.store(254);
    gBoxAnswers = {IDNO};
    Step();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("Test を終了しますか？"));
    // The mask keeps the button set in the lowest four bits and the default button in bits 8 to
    // 11; an icon flag would not matter. No has to be the default.
    EXPECT_EQ(gBoxes[0].style & 0xF0F, static_cast<uint32_t>(MB_YESNO | MB_DEFBUTTON2));
    EXPECT_FALSE(engine.stopped.load());
    EXPECT_EQ(gSystemEvent.load(), 0);
    // 255: the scenario's close handler, called as kind 1.
    gSystemDat.def.closeSeen = 9;
    gSystemEvent.store(255);
    Step();
    EXPECT_EQ(Main()->seenNo, 9);
    ASSERT_EQ(engine.procs[0].stack.size(), 1u);
    EXPECT_EQ(engine.procs[0].stack.back().kind, CALL_KIND_CLOSE_HANDLER);
    gSystemEvent.store(255);  // dropped while the handler runs
    // This step runs the addition of the handler. The close is cleared without a second call, so
    // the stack stays at one frame and the next step is the return.
    Step();
    EXPECT_EQ(gSystemEvent.load(), 0);
    EXPECT_EQ(engine.procs[0].stack.size(), 1u);
    Step();  // return
    EXPECT_EQ(Main()->seenNo, 1);
    EXPECT_EQ(gEventHandlerDepth.load(), 0u);
    EXPECT_EQ(DI(7), 1);
    // English question, Yes stops the machine.
    gSystemDat.def.english = 1;
    gSystemEvent.store(254);
    gBoxAnswers = {IDYES};
    Step();
    EXPECT_EQ(gBoxes.back().text, "Would you like to exit \"Test\"?");
    EXPECT_TRUE(engine.stopped.load());
}

TEST_F(EngineTest, ErrorBoxRepeatsOnRetryAndEscapeQuits) {
    SeenBuilder m;
    m.Op(OP_LOOP);
    Load(1, m);
    ASSERT_TRUE(Start(1));
    ScriptContext ctx(engine, 0, gTrace);
    gBoxAnswers = {IDRETRY, IDRETRY, IDCANCEL};
    int cleared = 0, closes = 0;
    static int* sCleared;
    static int* sCloses;
    sCleared = &cleared;
    sCloses = &closes;
    gScriptHooks.clearInput = [] { ++*sCleared; };
    gScriptHooks.postClose = [] { ++*sCloses; };
    // Two retries bring the box back twice, and the cancel ends it: three boxes, with the input
    // cleared once for the whole error and no close posted.
    ShowScriptError(ctx, "oops");
    EXPECT_EQ(gBoxes.size(), 3u);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(closes, 0);
    gScriptHooks.escapeHeld = [] { return true; };
    // The answer queue is empty now, so RecordBox replies IDCANCEL; with Escape held, that same
    // reply posts the close and sets quit mode 3.
    ShowScriptError(ctx, "oops");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(gQuitMode.load(), 3);
    gQuitMode.store(0);
}

}  // namespace
