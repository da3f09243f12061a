// The key, mouse and skip commands run by the dispatcher on an engine of the test: their
// range rules, the key-input stack and its error, the skip waits and the mouse queries.
#include "input/InputState.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"

namespace {

constexpr uint16_t OP_LOOP = 0x0A51;

class InputCommandsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetInputState();
    }
    void TearDown() override {
        ResetInputState();
        EngineTest::TearDown();
    }
    // Loads Seen 1 with the commands, a "Loop" after them, and starts process 0 there.
    void Run(SeenBuilder& b, int commands) {
        b.Op(OP_LOOP);
        Load(1, b);
        ASSERT_TRUE(Start(1));
        Step(commands);
    }
    uint32_t Cursor() { return Main()->cursor - Main()->seen->codeStart; }
};

TEST_F(InputCommandsTest, SetKeyInputChangesOnlyKeysInTheTableToRolesZeroToThree) {
    struct Case {
        int32_t key, role;
        int checkKey;
        uint8_t expected;
    } cases[] = {
        {13, 4, 13, KEY_ROLE_DECIDE},   // role 4: nothing
        {146, 1, 145, KEY_ROLE_NONE},   // key 146: nothing (and nothing beside it)
        {-1, 1, 1, KEY_ROLE_DECIDE},    // below the table: nothing
        {65, 3, 65, KEY_ROLE_MSGWND_TOGGLE},
        {1, 0, 1, KEY_ROLE_NONE},
    };
    for (const Case& c : cases) {
        SeenBuilder b;
        b.Op(0x0A0E).Int(c.key).Int(c.role);
        ResetInputState();
        engine.stopped = 0;
        Run(b, 1);
        EXPECT_EQ(gKeyRole[c.checkKey].load(), c.expected) << c.key << ", " << c.role;
        DestroyScriptEngine(&engine);
        PrepareScriptEngine(&engine);
        engine.destroyPauseMs = 0;
    }
}

TEST_F(InputCommandsTest, KeyRegistrationsAndTheKeyInputStack) {
    SeenBuilder b;
    b.Op(0x0A0F).Int('F').Int(5).Str("lbl");  // SetKeyInputCallLabel
    b.Op(0x0A12).Int('G').Int(6);              // SetKeyInputJump
    b.Op(0x0A0F).Int(146).Int(5).Str("x");     // outside the table: ignored
    b.Op(0x0A14);                              // KeyInputPush: the default roles
    b.Op(0x0A0E).Int('F').Int(1);
    b.Op(0x0A15);                              // KeyInputPop: back
    b.Op(0x0A15);                              // KeyInputPop on an empty stack
    Run(b, 3);
    EXPECT_EQ(gKeyRole['F'].load(), KEY_ROLE_CALL);
    EXPECT_EQ(gKeyRole['G'].load(), KEY_ROLE_JUMP);
    EXPECT_EQ(gKeyJumpTable['F'].proc, 0);
    EXPECT_EQ(gKeyJumpTable['F'].seen, 5);
    EXPECT_STREQ(gKeyJumpTable['F'].label, "lbl");
    EXPECT_STREQ(gKeyJumpTable['G'].label, "");
    Step(1);
    EXPECT_EQ(gKeyRole['F'].load(), KEY_ROLE_NONE);
    EXPECT_EQ(gKeyRole[13].load(), KEY_ROLE_DECIDE);
    Step(2);
    EXPECT_EQ(gKeyRole['F'].load(), KEY_ROLE_CALL) << "the pop restores the pushed roles";
    EXPECT_EQ(gKeyJumpTable['F'].seen, 5);
    EXPECT_TRUE(gBoxes.empty());
    Step(1);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].text.find(Cp("割り込みキー設定スタックにデータが無いのに「KeyInputPop」が実行されました")),
              std::string::npos);
    EXPECT_EQ(gKeyRole['F'].load(), KEY_ROLE_CALL) << "the failed pop changes nothing";
}

TEST_F(InputCommandsTest, SkipStartStopAndTheLockThatHoldsThem) {
    SeenBuilder b;
    b.Op(0x0A08);                 // SkipStart while forbidden: nothing
    b.Op(0x0A05).Int(1);          // SetSkip 1
    b.Op(0x0A09);                 // SkipStartSEL
    b.Op(0x0A0B).Int(1);          // SkipReleaseLock 1
    b.Op(0x0A0A);                 // SkipStop: waits for the lock
    b.Op(0x0A0B).Int(0);          // at 0 the count stays 0
    b.Op(0x0A05).Int(0);          // SetSkip 0
    gSkipForbidden = 1;
    gKeyState[13] = KEY_HELD;
    Run(b, 1);
    EXPECT_EQ(gSkipping.load(), 0);
    EXPECT_EQ(gKeyState[13].load(), KEY_HELD);
    Step(2);
    EXPECT_EQ(gSkipKeyRequest.load(), 1);
    EXPECT_EQ(gSkipping.load(), 1);
    EXPECT_EQ(gSkipThroughSel.load(), 1);
    EXPECT_EQ(gKeyState[13].load(), KEY_IDLE) << "skipping drops the held keys";
    Step(1);
    const uint32_t stop = Cursor();
    Step(3);
    EXPECT_EQ(Cursor(), stop) << "SkipStop waits while the skip lock is held";
    EXPECT_EQ(gSkipping.load(), 1);
    gSkipLockCount = 0;  // another process lets the lock go
    Step(1);
    EXPECT_EQ(gSkipping.load(), 0);
    EXPECT_EQ(gInputHoldoffMs.load(), 30) << "presses are ignored for 30 ms after skipping";
    Step(2);
    EXPECT_EQ(gSkipLockCount.load(), 0u);
    EXPECT_EQ(gSkipForbidden.load(), 1);
}

TEST_F(InputCommandsTest, MouseQueries) {
    SeenBuilder b;
    b.Op(0x0A3B).Var(ARG_DI, 0).Var(ARG_DI, 1).Var(ARG_DI, 2).Var(ARG_DI, 3).Var(ARG_DI, 4);  // GetMousePushDT
    b.Op(0x0A3B).Var(ARG_DI, 5).Var(ARG_DI, 6).Var(ARG_DI, 7).Var(ARG_DI, 8).Var(ARG_DI, 9);
    b.Op(0x0A35).Int(0x141).Var(ARG_DI, 10);                                                    // GetKey, low 8 bits 'A'
    b.Op(0x0A6E).Int(1).Int(10).Int(10).Var(ARG_DI, 11).Var(ARG_DI, 12).Var(ARG_DI, 13).Var(ARG_DI, 14);
    b.Op(0x0A6A).Int(1).Int(1000).Int(10).Var(ARG_DI, 15);  // MouseCheckBarrage left
    b.Op(0x0A6A).Int(4).Int(1000).Int(10).Var(ARG_DI, 16);  // button 4: the variable stays
    b.Op(0x0A6A).Int(1).Int(1000).Int(0).Var(ARG_DI, 17);   // n 0: 0
    gMousePush = 0;
    Run(b, 1);
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(DI(1), MOUSE_NOWHERE);
    EXPECT_EQ(DI(4), MOUSE_NOWHERE);
    gMousePush = 1;
    gKeyState[1] = KEY_HELD;
    gPressPosX = 3;
    gPressPosY = 4;
    Step(1);
    EXPECT_EQ(DI(5), 1);
    EXPECT_EQ(DI(6), 3);
    EXPECT_EQ(DI(7), 4);
    EXPECT_EQ(DI(8), -1) << "still held: no release position";
    EXPECT_EQ(DI(9), -1);
    gKeyRepeatState['A'] = 3;
    Step(1);
    EXPECT_EQ(DI(10), 2);
    gMouseTrailX[5] = 20;
    gMouseTrailY[5] = 5;
    Step(1);
    EXPECT_EQ(DI(11), 0);
    EXPECT_EQ(DI(12), 0);
    EXPECT_EQ(DI(13), 1) << "right of and above the point";
    EXPECT_EQ(DI(14), 0);
    EXPECT_EQ(gMouseTrailX[5].load(), MOUSE_NOWHERE) << "clear 1 empties the trail after it";
    gClickInterval[0] = 100;
    gDI[16] = 77;
    Step(3);
    EXPECT_EQ(DI(15), 100) << "10 clicks a second against 10";
    EXPECT_EQ(DI(16), 77);
    EXPECT_EQ(DI(17), 0);
}

}  // namespace
