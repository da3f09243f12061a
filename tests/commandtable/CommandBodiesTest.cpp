// Every opcode of the command table, run through the dispatcher with operands of its
// signature: with no body (the generic reader) and with its registered body, the command must
// read exactly its declared operands. Checked two ways: the cursor stands on the next command
// afterwards (the untagged operands, block offsets and label references included), and the
// traced arguments are the generic reader's (the tagged operands, in order and of their kind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/Dispatcher.h"
#include "graphics/Scene.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"
#include "text/MessageText.h"
#include "input/AutoMode.h"
#include "input/InputState.h"

namespace {

// Where a command leaves the cursor of its process when it read exactly its operands.
enum class Landing {
    Next,          // on the command after it (every block offset and label points there)
    SeenStart,     // at the code start of the Seen it jumped to (this Seen)
    CommandStart,  // back on itself: a command that waits, rewound to run again
};

// An operand value other than the default of its letter, by position among the letters
// outside the repeated group.
struct Value {
    enum Kind { Default, Number, Text, ThisSeen } kind = Default;
    int32_t number = 0;
    const char* text = "";
};
constexpr Value kDefault{};
constexpr Value Number(int32_t n) { return {Value::Number, n, ""}; }
constexpr Value Text(const char* t) { return {Value::Text, 0, t}; }
constexpr Value kThisSeen{Value::ThisSeen, 0, ""};

// Commands that need other operand values or land elsewhere, each with its reason.
struct Special {
    uint16_t code;
    std::vector<Value> values;
    Landing landing;
    const char* why;
    void (*prepare)() = nullptr;
};

const std::vector<Special>& Specials() {
    static const std::vector<Special> specials = {
        {0x0A44, {kThisSeen, Text("next")}, Landing::Next, "FarCallLabel: calls the label of the next command"},
        {0x0A45, {kThisSeen}, Landing::SeenStart, "FarCall: calls this Seen from its start"},
        {0x0A48, {kThisSeen}, Landing::SeenStart, "Jump: jumps to this Seen's start"},
        {0x0A49, {kThisSeen, Text("next")}, Landing::Next, "JumpLabel: jumps to the label of the next command"},
        {0x0A17, {Number(1), kThisSeen, Text("next")}, Landing::Next, "SubProcLabel: starts process 1"},
        {0x0A18, {Number(1), kThisSeen}, Landing::Next, "SubProc: starts process 1"},
        // An in-process call or jump aimed at an empty slot is dropped after the command.
        {0x0A75, {Number(1)}, Landing::Next, "InProcCallLabel: aimed at the empty slot 1"},
        {0x0A76, {Number(1)}, Landing::Next, "InProcCall: aimed at the empty slot 1"},
        {0x0A77, {Number(1)}, Landing::Next, "InProcJumpLabel: aimed at the empty slot 1"},
        {0x0A78, {Number(1)}, Landing::Next, "SetKeyInputJump (0x0A78): aimed at the empty slot 1"},
        {0x0A51, {}, Landing::CommandStart, "Loop: waits for ever"},
        {0x0A4E, {}, Landing::Next, "StopInput: ends at a decide press",
         [] { gScriptHooks.decidePulse = [] { return true; }; }},
        {0x0A4F, {}, Landing::Next, "StopInputNotSkip: ends at a decide press",
         [] { gScriptHooks.decidePulse = [] { return true; }; }},
        {0x0E01, {}, Landing::CommandStart, "MSGWNDTEXT: draws the message, and ends on its next run",
         [] { ResetMessageState(gSystemDat); }},
        {0x0E04, {}, Landing::Next, "R: ends at a decide press",
         [] { ResetMessageState(gSystemDat); gScriptHooks.decidePulse = [] { return true; }; }},
        {0x0E06, {}, Landing::Next, "PAUSE: ends at a decide press",
         [] { ResetMessageState(gSystemDat); gScriptHooks.decidePulse = [] { return true; }; }},
        {0x0A39, {}, Landing::Next, "GetMouseInputDT: ends while a mouse button is held",
         [] { gKeyState[1].store(KEY_HELD); }},
        {0x0A33, {}, Landing::Next, "StartAutoMode: starts once the thread of the run before has ended",
         [] { StopAutoMode(); WaitForAutoModeEnd(5000); }},
    };
    return specials;
}

const Special* FindSpecial(uint16_t code) {
    for (const Special& s : Specials())
        if (s.code == code) return &s;
    return nullptr;
}

constexpr uint16_t OP_NOP = 0xFFFF;

// One command with operands of its signature, then the label "next" on a few "Nop"s.
struct BuiltCommand {
    SeenBuilder seen;
    uint32_t next = 0;  // code offset of the command after it
};

// How the operands are written: literals, with each list repeated twice; or every value through
// a variable whose index is itself a tagged argument, nested expressions, and empty lists.
enum class Form { Literals, Indirect };

BuiltCommand BuildCommand(const CommandInfo& info, const Special* special, uint16_t seenNo, Form form) {
    BuiltCommand b;
    const int next = b.seen.AddLabel("next");
    std::vector<uint32_t> offsetFields;
    size_t position = 0;  // operand position outside the group
    auto valueAt = [&](bool inGroup) {
        if (inGroup || !special || position >= special->values.size()) return kDefault;
        return special->values[position];
    };
    const bool indirect = form == Form::Indirect;
    auto emit = [&](char letter, bool inGroup) {
        const Value v = valueAt(inGroup);
        if (!inGroup) ++position;
        if (indirect && v.kind == Value::Default) {
            switch (letter) {
                case 'i': b.seen.U8(ARG_DI_X).Int(3); return;
                case 'x': b.seen.Str("b"); return;
                case 'n': b.seen.U8(ARG_DI_X).Int(1); return;
                case 's': b.seen.U8(ARG_SI_X).Int(1); return;
                case 'v': b.seen.U8(ARG_SI_X).Int(2); return;
                case 't': b.seen.Var(ARG_SI, 3); return;
                case 'c':  // the condition "(1)"
                case 'e':  // the expression "(1)"
                    b.seen.U8(1).U8(0).Int(1).U8(0).U8(0);
                    return;
                default: break;
            }
        }
        switch (letter) {
            case 'i':
            case 'x':
                if (v.kind == Value::Text) b.seen.Str(v.text);
                else b.seen.Int(v.kind == Value::ThisSeen ? seenNo : v.number);
                break;
            case 'n': b.seen.Var(ARG_DI, 1); break;
            case 's': b.seen.Var(ARG_SI, 1); break;
            case 'v': b.seen.Var(ARG_DI, 2); break;
            case 't': b.seen.Str(v.kind == Value::Text ? v.text : "a"); break;
            case 'l': b.seen.U32(b.seen.LabelRef(next)); break;
            case 'm': b.seen.Scrambled("a"); break;
            case 'c':  // the condition "1"
            case 'e':  // the expression "1"
                b.seen.U8(0).Int(1).U8(0);
                break;
            case 'u':
                offsetFields.push_back(b.seen.Here());
                b.seen.U32(0);
                break;
            case 'w': b.seen.U16(0x1111); break;
            default: ADD_FAILURE() << info.name << ": letter " << letter;
        }
    };
    b.seen.Op(info.code);
    const std::string_view sig = info.signature;
    const size_t open = sig.find('(');
    for (size_t i = 0; i < std::min(open, sig.size()); ++i) emit(sig[i], false);
    if (open != std::string_view::npos) {
        const std::string_view group = sig.substr(open + 1, sig.size() - open - 2);
        for (int repeat = 0; repeat < (indirect ? 0 : 2); ++repeat)
            for (char letter : group) emit(letter, true);
        b.seen.U8(ARG_LIST_END);
    }
    b.next = b.seen.Here();
    for (uint32_t at : offsetFields) b.seen.PatchU32(at, b.next);
    b.seen.PlaceLabel(next);
    for (int i = 0; i < 4; ++i) b.seen.Op(OP_NOP);

    return b;
}

using CommandCase = std::tuple<CommandInfo, Form>;

std::string CaseName(const testing::TestParamInfo<CommandCase>& info) {
    const CommandInfo& c = std::get<0>(info.param);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X_", c.code);
    std::string name = buf;
    for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + (std::get<1>(info.param) == Form::Literals ? "_literals" : "_indirect");
}

class CommandBodies : public EngineTest, public testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.objCount = 8;
        gSystemDat.def.cgbCount = 8;
        gSystemDat.def.mskCount = 2;
        gDebugMode.store(true);  // every reader traces its operand
        ConstructScreenState();
        InitSceneTables(64, 48, 8, 8, 2, 4, 6);
        gRenderThreadRunning = 0;
        gProcPriority = 0;
        gInsCallLock = 0;
        gProgEFActive = 0;
        gSystemEvent = 0;
    }
    void TearDown() override {
        StopAutoMode();  // "StartAutoMode" leaves no thread behind its case
        WaitForAutoModeEnd(5000);
        DestroyScreenState();
        EngineTest::TearDown();
    }

    struct Outcome {
        uint32_t cursor = 0;       // code offset of the cursor after the call
        uint16_t seenNo = 0;
        std::string args;          // the traced arguments
    };

    // Runs the command at the start of Seen seenNo through the dispatcher.
    Outcome RunThroughDispatcher(const CommandBodyTable& bodies, uint16_t seenNo) {
        Outcome out;
        EXPECT_TRUE(Start(seenNo));
        gTrace.text.clear();
        gTrace.args.clear();
        ExecScriptCommandWith(bodies, engine, 0, gTrace);
        FreeRetiredProcStates();
        const ProcState* st = Main();
        if (st == nullptr || st->seen == nullptr) {
            ADD_FAILURE() << "the main process lost its Seen";
            return out;
        }
        out.cursor = st->cursor - st->seen->codeStart;
        out.seenNo = st->seenNo;
        out.args = gTrace.args;
        return out;
    }
};

TEST_P(CommandBodies, ReadExactlyTheDeclaredOperands) {
    const CommandInfo& info = std::get<0>(GetParam());
    const Special* special = FindSpecial(info.code);
    if (special && special->prepare) special->prepare();
    constexpr uint16_t SEEN = 7;
    const BuiltCommand built = BuildCommand(info, special, SEEN, std::get<1>(GetParam()));
    ASSERT_NE(Load(SEEN, built.seen), nullptr);

    // No body: the generic reader reads the signature.
    const auto none = std::make_unique<CommandBodyTable>();
    const Outcome generic = RunThroughDispatcher(*none, SEEN);
    EXPECT_EQ(generic.cursor, built.next) << "generic reader of " << info.signature;
    EXPECT_FALSE(engine.stopped.load()) << "generic reader";

    // The registered body.
    const CommandBody body = GetCommandBodyTable().Find(info.code);
    if (body == nullptr) return;
    gBoxes.clear();
    const Outcome ran = RunThroughDispatcher(GetCommandBodyTable(), SEEN);
    const Landing landing = special ? special->landing : Landing::Next;
    const uint32_t expected = landing == Landing::Next ? built.next : 0;
    EXPECT_EQ(ran.cursor, expected) << (special ? special->why : "lands on the next command");
    EXPECT_EQ(ran.seenNo, SEEN);
    EXPECT_EQ(ran.args, generic.args) << "the body's operands against the signature " << info.signature;
}

INSTANTIATE_TEST_SUITE_P(EveryOpcode, CommandBodies,
                         testing::Combine(testing::ValuesIn(GetCommandTable().begin(), GetCommandTable().end()),
                                          testing::Values(Form::Literals, Form::Indirect)),
                         CaseName);

// The table of bodies: attached only to opcodes of the table, one body each.
TEST(CommandBodyRegistry, BodiesAttachToTableEntriesOnly) {
    EXPECT_TRUE(GetCommandBodyTable().Mismatches().empty());
    for (uint32_t code = 0; code < 65536; ++code) {
        if (GetCommandBodyTable().Find(static_cast<uint16_t>(code)) != nullptr) {
            EXPECT_NE(FindCommandByCode(static_cast<uint16_t>(code)), nullptr) << std::hex << code;
        }
    }

    CommandBodyTable t;
    auto body = [](ScriptContext&, const CommandInfo&) {};
    t.Attach(0x0A4A, body);
    t.Attach(0x0A4A, body);  // a second body for "Wait"
    t.Attach(0x0003, body);  // names no command
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_EQ(t.Mismatches(), (std::vector<std::string>{"0x0A4A has two bodies", "0x0003 names no command"}));
}

// Every special case above names a command of the table that has a body.
TEST(CommandBodyRegistry, SpecialCasesNameBuiltCommands) {
    for (const Special& s : Specials()) {
        EXPECT_NE(FindCommandByCode(s.code), nullptr) << s.why;
        EXPECT_NE(GetCommandBodyTable().Find(s.code), nullptr) << s.why;
    }
}

}  // namespace

void PrintTo(const CommandInfo& c, std::ostream* os) { *os << c.name << " (" << c.signature << ")"; }
