// Variable commands, the printf formatter, random ranges, waits and counters on a fake clock.
#include "EngineHarness.h"
#include "commands/CommandBodies.h"
#include "script/ScriptFormat.h"
#include "script/ScriptRandom.h"

#include <functional>
#include <set>

namespace {

// Base for the command tests. A test writes code bytes with SeenBuilder, Run loads and starts them
// as a new seen, and the results are read back from the variables and gBoxes. Run may be called
// repeatedly within one test.
class CommandTest : public EngineTest {
protected:
    // Runs the commands written by fill, then a "Loop"; returns the engine's boxes count.
    void Run(const std::function<void(SeenBuilder&)>& fill, int steps) {
        SeenBuilder b;
        fill(b);
        // Steps left over after the test's own commands stay on this Loop instead of running past
        // the end of the code.
        b.Op(0x0A51);
        // The number is one above the count of loaded seens, so repeated runs on one engine get 1,
        // 2, 3 and so on without a clash.
        Load(static_cast<uint16_t>(1 + engine.seens.size()), b);
        ASSERT_TRUE(Start(engine.seens.back()->number));
        Step(steps);
        ASSERT_FALSE(engine.stopped.load());
    }
};

// One command with a DI destination followed by plain integer operands. what names the case in a
// failure message.
struct IntCase {
    const char* what;
    uint16_t op;
    std::vector<int32_t> args;
    int32_t expected;
};

// The results one short of the exact value fit truncation with a single-precision pi, which is
// slightly larger than pi. 100 * cos(60.0 degrees) comes out just under 50 and gives 49, and
// straight down is just under 90 and gives 89. The last operand is a number of decimals: 600 with
// 1 means 60.0, and 45 degrees with 2 reads 4499.
TEST_F(CommandTest, IntegerCommands) {
    // Overflow wraps in 32 bits: 65536 * 65536 is 2^32, which leaves 0. Division truncates toward
    // zero, so -7 / 2 is -3 and -7 % 3 is -1. INT32_MIN / -1 is listed because its true result
    // does not fit in an int32 and the plain C++ division is undefined.
    const IntCase cases[] = {
        {"set", 0x0B07, {-5}, -5},
        {"add wraps", 0x0B08, {INT32_MAX, 1}, INT32_MIN},
        {"sub wraps", 0x0B09, {INT32_MIN, 1}, INT32_MAX},
        {"mul wraps", 0x0B0A, {65536, 65536}, 0},
        {"div truncates", 0x0B0B, {-7, 2}, -3},
        {"div by zero", 0x0B0B, {7, 0}, 0},
        {"INT_MIN / -1", 0x0B0B, {INT32_MIN, -1}, INT32_MIN},
        {"mod sign of left", 0x0B0C, {-7, 3}, -1},
        {"mod by zero", 0x0B0C, {7, 0}, 0},
        {"INT_MIN % -1", 0x0B0C, {INT32_MIN, -1}, 0},
        {"and", 0x0B0D, {6, 3}, 2},
        {"or", 0x0B0E, {5, 2}, 7},
        {"xor", 0x0B0F, {5, 1}, 4},
        {"CircleY 100, 90", 0x0B13, {100, 90, 0}, -99},
        {"CircleX 100, 90", 0x0B12, {100, 90, 0}, 0},
        {"CircleX, single-precision pi", 0x0B12, {100, 600, 1}, 49},
        {"Angle down", 0x0B14, {0, 0, 0, 10, 0}, 89},
        {"Angle left", 0x0B14, {0, 0, -10, 0, 0}, 179},
        {"Angle up", 0x0B14, {0, 0, 0, -10, 0}, 270},
        {"Angle right", 0x0B14, {0, 0, 10, 0, 0}, 0},
        {"Angle decimals", 0x0B14, {0, 0, 10, 10, 2}, 4499},
        {"mdpL", 0x0B15, {12345, 2}, 123},
        {"mdpL none", 0x0B15, {-12345, 0}, -12345},
        {"mdpR", 0x0B16, {-12, 3}, -12000},
        {"mdpR overflow", 0x0B16, {5, 20}, INT32_MIN},
        {"RAND equal bounds", 0x0B11, {9, 9}, 9},
    };
    for (const auto& c : cases) {
        // A nonzero start value makes the cases that expect 0 prove that the command stored it.
        gDI[0] = 12345678;
        Run([&](SeenBuilder& b) {
            // Tag 1 with index 0 is DI[0], the destination, which comes before the operands in the
            // code.
            b.Op(c.op).Var(1, 0);
            for (int32_t a : c.args) b.Int(a);
        }, 1);
        EXPECT_EQ(DI(0), c.expected) << c.what;
        // Division by zero and overflow must give their result quietly, without a message box.
        EXPECT_TRUE(gBoxes.empty()) << c.what;
    }
}

TEST_F(CommandTest, RandStaysInsideEveryRange) {
    // A fixed seed gives the same draws on each run, so a failure can be repeated.
    SeedScriptRandom(12345);
    // The ends may come in either order. The full int32 range holds 2^32 values, a count that does
    // not fit in 32 bits, and the narrow ranges at both limits would show an overflow in adding
    // the offset.
    const std::pair<int32_t, int32_t> ranges[] = {{5, 1}, {-3, 3}, {0, 0}, {INT32_MIN, INT32_MAX},
                                                  {INT32_MAX - 1, INT32_MAX}, {INT32_MIN, INT32_MIN + 2}};
    for (auto [a, b] : ranges) {
        int64_t lo = std::min(a, b), hi = std::max(a, b);
        for (int i = 0; i < 300; ++i) {
            int32_t v = ScriptRandomRange(a, b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
    // Every value of a small range comes up.
    std::set<int32_t> seen;
    // With five values and 500 draws, missing one by chance is practically impossible. The exact
    // set also shows that both ends are included.
    for (int i = 0; i < 500; ++i) seen.insert(ScriptRandomRange(5, 1));
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(CommandTest, ExpressionAssignmentAndRanges) {
    Run([](SeenBuilder& b) {
        // DI0 = 7 / 2 * 2 + DI3
        gDI[3] = 10;
        // Each operand follows a zero byte, and the byte after it is the operator: 4 divides, 3
        // multiplies, 1 adds and 0 ends the expression. The fraction survives the division: 3.5 *
        // 2 + 10 is 17, where whole-number steps would give 16.
        b.Op(0x0B10).Var(1, 0).U8(0).Int(7).U8(4).U8(0).Int(2).U8(3).U8(0).Int(2).U8(1).U8(0).Var(1, 3).U8(0);
        b.Op(0x0B06).Var(1, 8).Var(1, 5).Int(3);   // DI5..DI8 = 3, ends in either order
        b.Op(0x0B06).Var(1, 1).Var(2, 2).Int(9);   // two stores: ignored
        b.Op(0x0B10).Var(1, 2).U8(0).Int(1).U8(4).U8(0).Int(0).U8(0);  // 1 / 0
    }, 4);
    EXPECT_EQ(DI(0), 17);
    for (int i = 5; i <= 8; ++i) EXPECT_EQ(DI(i), 3);
    // DI[4] and DI[9] are the neighbours of the filled range and must stay untouched.
    EXPECT_EQ(DI(4), 0);
    EXPECT_EQ(DI(9), 0);
    EXPECT_EQ(DI(1), 0);
    // Division by zero inside an expression yields INT32_MIN, unlike the division command 0x0B0B,
    // which yields 0.
    EXPECT_EQ(DI(2), INT32_MIN);
}

TEST_F(CommandTest, StringCommandsCutAtTheVariableSize) {
    std::string big(200, 'b');
    // Tag 9 is an SI destination. The nine commands get one step each, so adding a command means
    // raising the step count as well.
    Run([&](SeenBuilder& b) {
        b.Op(0x0B17).Var(9, 0).Str("hello");
        b.Op(0x0B18).Var(9, 1).Str(big).Str(big);
        b.Op(0x0B19).Var(9, 2).Int(-42);
        b.Op(0x0B1A).Var(9, 3).Int(-12);
        b.Op(0x0A5A).Var(1, 0).Str("abc").Str("abc");
        b.Op(0x0A5A).Var(1, 1).Str("abc").Str("abd");
        b.Op(0x0A5A).Var(1, 2).Str("\xE0").Str("a");  // bytes compare unsigned
        b.Op(0x0B1A).Var(9, 4).Int(INT32_MIN);
        std::string dbcs;
        for (int i = 0; i < 130; ++i) dbcs += "\x82\xA0";
        b.Op(0x0B17).Var(9, 5).Str(dbcs.substr(0, 258));  // cut at 259 bytes: 129 whole pairs kept
    }, 9);
    EXPECT_EQ(SI(0), "hello");
    // The two halves make 400 bytes, of which 249 are kept.
    EXPECT_EQ(SI(1), std::string(249, 'b'));
    EXPECT_EQ(SI(2), "-42");
    // The CP932 full-width minus, 1 and 2, two bytes each. INT32_MIN has 11 characters, hence the
    // 22 bytes expected for SI[4].
    EXPECT_EQ(SI(3), "\x81\x7C\x82\x50\x82\x51");
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(DI(1), -1);
    // 0xE0 is above 'a' as an unsigned byte. As a signed char it would be negative and the result
    // would be -1.
    EXPECT_EQ(DI(2), 1);
    EXPECT_EQ(SI(4).size(), 22u);
    EXPECT_EQ(SI(5).size(), 248u);  // 124 pairs: no half character at the cut
}

TEST_F(CommandTest, PrintfChecksEveryConversionAgainstItsArgument) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        std::string expected;
    };
    // The first field of FormatArg says whether the argument is a string. These helpers fill the
    // matching value and leave the other one empty or zero.
    auto I = [](int32_t v) { return FormatArg{false, v, {}}; };
    auto S = [](const char* s) { return FormatArg{true, 0, s}; };
    // %n still uses up its argument, which is why "%n%d" prints the second one. A negative width
    // from * aligns to the left, so -3 gives "1" and two spaces. Unknown conversions and a lone %
    // at the end are copied as they stand.
    const Case cases[] = {
        {"%d/%05d/%-4d|/%+d", {I(1), I(42), I(7), I(3)}, "1/00042/7   |/+3"},
        {"%x %X %o %u", {I(255), I(255), I(8), I(-1)}, "ff FF 10 4294967295"},
        {"%s and %s", {S("a"), I(12)}, "a and 12"},       // %s given an int: its digits
        {"%d", {S("text")}, "0"},                          // an int conversion given a string
        {"%n%d", {I(1), I(2)}, "2"},                       // %n writes nothing
        {"%s%s%s", {}, ""},                                // missing arguments
        {"%5.2s|", {S("abcdef")}, "   ab|"},
        {"%c%c", {I('A'), S("Bc")}, "AB"},
        {"%.2f", {I(3)}, "3.00"},
        {"%lld %hd %I64d", {I(1), I(2), I(3)}, "1 2 3"},
        {"100%% %q %", {}, "100% %q %"},
        {"%*d|", {I(-3), I(1)}, "1  |"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatScriptString(c.format, c.args, 1024), c.expected) << c.format;
    // Huge widths and precisions are bounded.
    std::string wide = FormatScriptString("%999999999d%.999999999d%*s", {I(1), I(2), I(INT32_MIN), S("x")}, 4096);
    // The limit passed is 4096, so a result within 2048 shows that the fields themselves are
    // bounded and not just the finished text. INT32_MIN as a width is included because its
    // negation does not fit in an int32.
    EXPECT_LE(wide.size(), 2048u);
    EXPECT_EQ(FormatScriptString(std::string(5000, 'x'), {}, 1024).size(), 1024u);

    // Through the command: values beyond 255 are read and dropped; the result cut at 249.
    Run([](SeenBuilder& b) {
        // The argument list has no count and runs up to the 0xFF byte. All 302 arguments must be
        // read past, or the next command would start in the middle of them.
        b.Op(0x0B1B).Var(9, 0).Str("%s=%d");
        b.Str("n").Int(5);
        for (int i = 0; i < 300; ++i) b.Int(i);
        b.U8(0xFF);
        b.Op(0x0B1B).Var(9, 1).Str("%300d").Int(1).U8(0xFF);
        b.Op(0x0B1C).Var(9, 2).Str("A-%d").Int(7).U8(0xFF);
        // Half-width katakana become full width; a byte without a full-width form is left out.
        b.Op(0x0B1C).Var(9, 3).Str("\xB1\xDE\t%s").Str("\xA4").U8(0xFF);
    }, 4);
    EXPECT_EQ(SI(0), "n=5");
    EXPECT_EQ(SI(1).size(), 249u);
    EXPECT_EQ(SI(2), Cp("Ａ－７"));
    // The voiced sound mark stays a separate character after its kana, the tab is dropped, and the
    // argument is widened like the format text.
    EXPECT_EQ(SI(3), Cp("ア゛、"));
}

TEST_F(CommandTest, WaitsRunOnTheClock) {
    Run([](SeenBuilder& b) {
        b.Op(0x0A4A).Int(100);   // Wait 100
        b.Op(0x0B07).Var(1, 0).Int(1);
        b.Op(0x0A4A).Int(0);     // Wait 0 ends at once
        b.Op(0x0B07).Var(1, 1).Int(1);
        b.Op(0x0A4B).U8(5).Int(2).Op(0x0B07).Var(1, 2).Int(1);  // WaitNotSkip DI[DI[2]]: a longer operand
    }, 1);
    // Five advances of 10 ms make 50 of the 100 ms, so the first wait is still pending and the
    // waiting flag is set.
    for (int i = 0; i < 5; ++i) {
        clock_.Advance(10);
        Step();
    }
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(gMainProcWaiting.load(), 1);
    // The total is now 110 ms, enough for Wait 100. Wait 0 and both assignments then follow
    // without further time.
    clock_.Advance(60);
    Step(4);
    EXPECT_EQ(DI(0), 1);
    EXPECT_EQ(DI(1), 1);
    EXPECT_EQ(gMainProcWaiting.load(), 0);
    // Skipping does not end a NotSkip wait; it rewinds to its own start whatever its length.
    gDI[5] = 40;
    // DI[2] is both index and witness: DI[DI[2]] reads DI[5], a wait of 40 ms, and DI[2] stays 5
    // until the command after the wait stores 1.
    gDI[2] = 5;
    gScriptHooks.skipping = [] { return true; };
    Step(3);
    EXPECT_EQ(DI(2), 5);
    // 45 ms is past the 40 ms target, so time ends the wait that skipping could not.
    clock_.Advance(45);
    Step(2);
    EXPECT_EQ(DI(2), 1);
}

TEST_F(CommandTest, CountersStartPauseScaleAndSet) {
    Run([](SeenBuilder& b) {
        b.Op(0x0A5C).Int(1);          // CountPouse on a counter never started: nothing
        b.Op(0x0A52);                 // CountStart
        b.Op(0x0A5E).Int(2000);       // CountXspeed 2000
    }, 3);
    ProcState* st = Main();
    EXPECT_EQ(st->countFlag, 1);
    for (int i = 0; i < 10; ++i) {
        // Speed 2000 counts double: ten advances of 10 ms read as 200. Reading after each one
        // checks that scaling in small pieces still adds up exactly.
        clock_.Advance(10);
        ReadTimerMsScaled(st->secondCounter.get());
    }
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(st->secondCounter.get()), 200.0);

    // The next script gets a newly prepared engine, not the one whose counter was set to speed
    // 2000.
    DestroyScriptEngine(&engine);
    PrepareScriptEngine(&engine);
    Run([](SeenBuilder& b) {
        b.Op(0x0A52);                               // CountStart
        b.Op(0x0A54).Int(50);                       // Count 50
        b.Op(0x0A58).Var(1, 0);                     // GetCountTime DI0
        b.Op(0x0A5C).Int(1);                        // pause
        b.Op(0x0A58).Var(1, 1);
        b.Op(0x0A5C).Int(0);                        // resume
        b.Op(0x0A61).Int(0).Int(5000);              // SetCountTimeEx 0, 5000
        b.Op(0x0A60).Int(0).Var(1, 2);              // GetCountTimeEx
        b.Op(0x0A60).Int(300).Var(1, 3);            // a process outside the table: ignored
        b.Op(0x0A62).Op(0x0A67).Int(77).Op(0x0A66).Var(1, 4);  // the all-count timer
    }, 2);
    for (int i = 0; i < 4; ++i) {
        clock_.Advance(10);
        Step();
    }
    EXPECT_EQ(DI(0), 0);  // still counting
    // 40 ms plus 15 ms passes the target of 50, so Count ends and GetCountTime stores at least 50.
    clock_.Advance(15);
    Step(2);
    EXPECT_GE(DI(0), 50);
    Step(2);
    clock_.Advance(30);
    EXPECT_EQ(DI(1), DI(0));
    // The remaining commands run without any clock movement, so the value set by SetCountTimeEx is
    // read back as exactly 5000.
    Step(9);
    EXPECT_EQ(DI(2), 5000);
    EXPECT_EQ(DI(3), 0);
    EXPECT_EQ(DI(4), 77);

    // Skipping ends "Count" and leaves the count at its target.
    DestroyScriptEngine(&engine);
    PrepareScriptEngine(&engine);
    gScriptHooks.skipping = [] { return true; };
    Run([](SeenBuilder& b) {
        b.Op(0x0A52).Op(0x0A54).Int(5000).Op(0x0A58).Var(1, 0);
        b.Op(0x0A54).Int(-1).Op(0x0A58).Var(1, 1);  // the target taken as unsigned: 4294967295
    }, 5);
    // The clock has not moved since Count began, so 5000 comes from the skip and not from elapsed
    // time.
    EXPECT_EQ(DI(0), 5000);
    EXPECT_EQ(DI(1), INT32_MIN);  // a count beyond int32 reads as the x86 conversion gives it
}

TEST_F(CommandTest, DebugCommands) {
    Run([](SeenBuilder& b) {
        b.Op(0x0004).Var(1, 0);                  // GetSysModeNo
        b.Op(0x0002).Str("hidden");              // DebugMessage outside debug mode: nothing
        // The block is linked both ways: the opening command holds the offset just past the block,
        // and the closing mark holds the offset of the opening command. The first is unknown until
        // the block is written, so a zero holds its place until PatchU32 fills it.
        uint32_t at = b.Here();
        b.Op(0x0001);                            // DebugIF{ skipped outside debug mode
        uint32_t end = b.Here();
        b.U32(0);
        b.Op(0x0B07).Var(1, 1).Int(1);
        b.Op(0xFFFE).U16(0x0001).U32(at);
        b.PatchU32(end, b.Here());
    }, 3);
    EXPECT_EQ(DI(0), 7);
    EXPECT_EQ(DI(1), 0);
    EXPECT_TRUE(gBoxes.empty());
    gDebugMode.store(true);
    // Going back to the start runs the same bytes again with debug mode on. Now the message shows
    // a box and the block stores 1.
    Main()->cursor = Main()->seen->codeStart;
    Step(5);
    EXPECT_EQ(DI(1), 1);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].caption, "DebugMessage");
    EXPECT_EQ(gBoxes[0].text, "hidden");
}

}  // namespace

namespace {

// The families this engine owns run real bodies; none falls back to reading its operands only.
TEST(CommandBodies, EveryScriptFamilyCommandHasItsBody) {
    const CommandBodyTable& bodies = GetCommandBodyTable();
    EXPECT_TRUE(bodies.Mismatches().empty());
    // Counts the commands looked at, so the test cannot pass just because the table holds none of
    // these families.
    int checked = 0;
    for (const CommandInfo& c : GetCommandTable()) {
        switch (c.family) {
            case CommandFamily::F01Debug:
            case CommandFamily::F10Processes:
            case CommandFamily::F14Flow:
            case CommandFamily::F15Waits:
            case CommandFamily::F16Counters:
            case CommandFamily::F17Variables:
                ++checked;
                EXPECT_NE(bodies.Find(c.code), nullptr) << c.name;
                break;
            default: break;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// The hook lambdas capture nothing and read these variables directly. They outlive each fixture,
// so SetUp has to reset them.
bool gDecide = false, gSkip = false, gAutoRuns = false;
uint8_t gAdvanceMode = 0, gAutoState = 0;
uint32_t gEffects = 0;
int gEffectStops = 0;

// Replaces the engine's input, effect and auto-mode hooks with the variables above, so a test can
// set each input by hand between steps.
class InputWaitTest : public CommandTest {
protected:
    void SetUp() override {
        // The base runs first, so nothing it does can replace the hooks installed below.
        CommandTest::SetUp();
        gDecide = gSkip = gAutoRuns = false;
        gAdvanceMode = gAutoState = 0;
        gEffects = 0;
        gEffectStops = 0;
        gScriptHooks.decidePulse = [] { return gDecide; };
        gScriptHooks.skipping = [] { return gSkip; };
        gScriptHooks.autoAdvanceMode = [] { return gAdvanceMode; };
        gScriptHooks.procEffectCount = [](uint16_t) { return gEffects; };
        gScriptHooks.stopAllEffects = [] { ++gEffectStops; };
        gScriptHooks.autoModeRunning = [] { return gAutoRuns; };
        gScriptHooks.autoModeState = [] { return gAutoState; };
        gScriptHooks.setAutoModeState = [](uint8_t s) { gAutoState = s; };
    }
};

TEST_F(InputWaitTest, InputsEndOnlyTheWaitsThatListenToThem) {
    struct Case {
        const char* what;
        std::vector<uint8_t> command;
        bool decide, skip;
        uint8_t advanceMode;
        uint32_t effects;
        bool ends;
    };
    // Raw bytes, low byte first: 4C 0A is command 0x0A4C, then the integer tag 0, then 10 27 00
    // 00, which is 10000. The two Count forms start with CountStart and are 9 bytes long, a size
    // the loop below uses to recognise them.
    const std::vector<uint8_t> waitInput = {0x4C, 0x0A, 0, 0x10, 0x27, 0, 0};       // WaitInput 10000
    const std::vector<uint8_t> waitInputNS = {0x4D, 0x0A, 0, 0x10, 0x27, 0, 0};     // WaitInputNotSkip 10000
    const std::vector<uint8_t> countInput = {0x52, 0x0A, 0x56, 0x0A, 0, 0x10, 0x27, 0, 0};  // CountStart, CountInput
    const std::vector<uint8_t> countNS = {0x52, 0x0A, 0x55, 0x0A, 0, 0x10, 0x27, 0, 0};     // CountStart, CountNotSkip
    // The timed WaitInput ends on advance mode 3 but not on 1, while StopInput ends on 1.
    // WaitEffect ignores every input while an effect runs.
    const Case cases[] = {
        {"WaitInput, decide", waitInput, true, false, 0, 0, true},
        {"WaitInput, advance mode 3", waitInput, false, false, 3, 0, true},
        {"WaitInput, advance mode 1", waitInput, false, false, 1, 0, false},
        {"WaitInput, skipping", waitInput, false, true, 0, 0, true},
        {"WaitInputNotSkip, skipping", waitInputNS, false, true, 0, 0, false},
        {"WaitInputNotSkip, decide", waitInputNS, true, false, 0, 0, true},
        {"StopInput, advance mode 1", {0x4E, 0x0A}, false, false, 1, 0, true},
        {"StopInput, nothing", {0x4E, 0x0A}, false, false, 0, 0, false},
        {"StopInputNotSkip, skipping", {0x4F, 0x0A}, false, true, 0, 0, false},
        {"WaitEffect, an effect runs", {0x50, 0x0A}, true, true, 3, 1, false},
        {"WaitEffect, none", {0x50, 0x0A}, false, false, 0, 0, true},
        {"D_WaitEffectInput, decide", {0x7C, 0x0A}, true, false, 0, 1, true},
        {"D_WaitEffectInput, advance mode 1", {0x7C, 0x0A}, false, false, 1, 1, false},
        {"D_WaitEffectInputNotSkip, skipping", {0x7D, 0x0A}, false, true, 0, 1, false},
        {"CountInput, decide", countInput, true, false, 0, 0, true},
        {"CountNotSkip, skipping", countNS, false, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A case that ends leaves DI[0] at 1, and a later one may expect 0, so each case starts on
        // a newly prepared engine.
        DestroyScriptEngine(&engine);
        PrepareScriptEngine(&engine);
        gDecide = c.decide;
        gSkip = c.skip;
        gAdvanceMode = c.advanceMode;
        gEffects = c.effects;
        gEffectStops = 0;
        gMainProcWaiting.store(0);
        // The clock stands still throughout this test, so a wait of 10000 ms can end only through
        // one of the inputs. The assignment after it shows whether it did.
        Run([&](SeenBuilder& b) {
            b.Raw(c.command);
            b.Op(0x0B07).Var(1, 0).Int(1);
        }, static_cast<int>(c.command.size() == 9 ? 4 : 3));
        EXPECT_EQ(DI(0), c.ends ? 1 : 0) << c.what;
        bool effectWait = c.command[0] == 0x7C || c.command[0] == 0x7D;
        if (c.command[0] != 0x50 && !effectWait) {
            EXPECT_EQ(gMainProcWaiting.load(), c.ends ? 0 : 1) << c.what;
        }
        // Input that ends an effect wait must stop the effects exactly once. A wait still pending,
        // and the other commands, must not stop them.
        EXPECT_EQ(gEffectStops, effectWait && c.ends ? 1 : 0) << c.what;
        if (c.command.size() == 9 && c.ends) {
            EXPECT_EQ(ReadTimerMsScaled(Main()->secondCounter.get()), 10000.0) << c.what;  // cut short: set to ms
        }
    }
}

TEST_F(InputWaitTest, EachStopInputWaitsForItsOwnAutoModeAdvance) {
    // Auto mode runs with no other input set, so the state changes made by hand below stand in for
    // the auto-mode thread.
    gAutoRuns = true;
    Run([](SeenBuilder& b) {
        b.Op(0x0A4E).Op(0x0A4E);
        b.Op(0x0B07).Var(1, 0).Int(1);
    }, 2);
    EXPECT_EQ(gAutoState, 1);  // armed
    // Each StopInput is two bytes: cursor offset 0 means the first one is still waiting, and 2
    // means the second one is.
    EXPECT_EQ(Main()->cursor - Main()->seen->codeStart, 0u);
    gAutoState = 2;            // the auto-mode thread times the wait: no advance yet
    Step(2);
    EXPECT_EQ(gAutoState, 2);
    EXPECT_EQ(Main()->cursor - Main()->seen->codeStart, 0u);
    gAutoState = 3;            // the auto-mode thread advances
    Step();
    // The wait uses up the advance by setting the state back to 0. A 3 left in place would let the
    // second StopInput end at once.
    EXPECT_EQ(gAutoState, 0);
    Step(3);                   // the second one arms again and waits
    EXPECT_EQ(gAutoState, 1);
    EXPECT_EQ(Main()->cursor - Main()->seen->codeStart, 2u);
    // One step ends the second wait and the next one stores 1, with the state back at 0.
    gAutoState = 3;
    Step(2);
    EXPECT_EQ(DI(0), 1);
    EXPECT_EQ(gAutoState, 0);
}

}  // namespace
