// The operand readers, expressions and conditions on hand-written operand bytes.
#include <cmath>
#include <functional>
#include <sstream>

#include "EngineHarness.h"
#include "script/Readers.h"

namespace {

// Writes an infix expression or condition ("7 / 2 * 2", "(1 < 2) && 0") as an operand stream:
// operand (kind 0 + tagged int, or kind 1 + nested stream), operator byte, ..., 0.
class StreamWriter {
public:
    StreamWriter(SeenBuilder& b, bool condition) : b_(b), cond_(condition) {}
    // Splits at white space only, so each bracket, number and operator needs spaces around it:
    // "(1" would reach std::stoi as one token and throw. Tokens are kept after writing, so every
    // text gets a fresh writer.
    void Write(const std::string& text) {
        std::istringstream in(text);
        std::string t;
        while (in >> t) tokens_.push_back(t);
        pos_ = 0;
        Level();
    }

private:
    // The code is the table position plus one, because 0 ends a level. The same byte depends on
    // the kind of stream: 3 is "*" in an expression and "<" in a condition.
    uint8_t OpCode(const std::string& t) const {
        static const char* kExpr[] = {"+", "-", "*", "/", "%", "&", "|", "^"};
        static const char* kCond[] = {"==", "!=", "<", ">", "<=", ">=", "&&", "||"};
        for (int i = 0; i < 8; ++i)
            if (t == (cond_ ? kCond : kExpr)[i]) return static_cast<uint8_t>(i + 1);
        ADD_FAILURE() << "unknown operator " << t;
        return 0;
    }
    // Writes one bracket level, calling itself for each "(". For "( 1 + 2 ) * 3" it writes 1, then
    // the inner level 0 1, 1, 0 2, 0, and then 3, 0 3, 0 for the outer one.
    void Level() {
        for (;;) {
            const std::string& t = tokens_[pos_++];
            if (t == "(") {
                b_.U8(1);
                Level();
            } else {
                // A sign belongs to its number when no space parts them: "-7" is one literal,
                // while a lone "-" is the operator.
                b_.U8(0).Int(std::stoi(t));
            }
            if (pos_ >= tokens_.size() || tokens_[pos_] == ")") {
                // The inner level swallows its own ")", so the outer level goes on at the operator
                // behind it.
                if (pos_ < tokens_.size()) ++pos_;
                b_.U8(0);
                return;
            }
            b_.U8(OpCode(tokens_[pos_++]));
        }
    }
    SeenBuilder& b_;
    bool cond_;
    std::vector<std::string> tokens_;
    size_t pos_ = 0;
};

class ReadersTest : public EngineTest {
protected:
    // A context whose process 0 reads the given code from its start.
    ScriptContext& At(const SeenBuilder& b) {
        // Numbers start at 100 in an engine without Seens and rise with each load, so a test can
        // call this repeatedly without two Seens sharing a number.
        SeenEntry* s = Load(static_cast<uint16_t>(100 + engine.seens.size()), b);
        Main()->seen = s;
        Main()->seenNo = s->number;
        Main()->cursor = s->codeStart;
        // Replaces the context of the previous call, so a reference returned earlier is dangling
        // from here on.
        ctx_ = std::make_unique<ScriptContext>(engine, 0, gTrace);
        return *ctx_;
    }
    // Counted from the code start, as SeenBuilder::Here() is, so both can be compared directly.
    uint32_t CodePos() { return Main()->cursor - Main()->seen->codeStart; }
    std::unique_ptr<ScriptContext> ctx_;
};

struct ExprCase {
    const char* text;
    double value;
};

// The bit operators bind tightest, then * / %, then + and -; equal ranks go left to right. So "1 +
// 2 * 3 & 1" is 1 + 2 * (3 & 1) = 3, where C would give 1, and "5 | 2 ^ 1" is 7 ^ 1 = 6. Division
// keeps its fraction (7 / 2 * 2 is 7), but a bit operator truncates its operands: 2.9 & 3 is 2. A
// remainder by zero gives 0.
TEST_F(ReadersTest, ExpressionsFollowTheThreeRanks) {
    const ExprCase cases[] = {
        {"7 / 2 * 2", 7},     {"7 % 2 * 2", 2},  {"1 + 2 & 3", 3},    {"6 & 3", 2},
        {"5 | 2 ^ 1", 6},     {"-7 % 3", -1},    {"( 29 / 10 ) & 3", 2}, {"10 - 2 - 3", 5},
        {"2 + 3 * 4", 14},    {"7 / 2", 3.5},    {"( ( ( 1 + 2 ) ) )", 3}, {"5 % 0", 0},
        {"-2147483648 % -1", 0}, {"1 + 2 * 3 & 1", 3}, {"8 - 2 * ( 1 + 2 )", 2}, {"42", 42},
    };
    for (const auto& c : cases) {
        SeenBuilder b;
        StreamWriter(b, false).Write(c.text);
        // Two bytes behind the stream, so that a reader running on would be seen in the position
        // check below.
        b.Op(0xFFFF);
        ScriptContext& ctx = At(b);
        EXPECT_DOUBLE_EQ(EvalArithExpr(ctx), c.value) << c.text;
        EXPECT_FALSE(ctx.fault) << c.text;
        EXPECT_EQ(CodePos(), b.Here() - 2) << c.text;  // stops right behind the stream
    }
}

TEST_F(ReadersTest, DivisionByZeroFollowsDoublesAndTruncationIsDefined) {
    SeenBuilder b;
    StreamWriter(b, false).Write("1 / 0");
    ScriptContext& ctx = At(b);
    double v = EvalArithExpr(ctx);
    EXPECT_TRUE(std::isinf(v));
    EXPECT_EQ(TruncToInt32(v), INT32_MIN);
    EXPECT_EQ(TruncToInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(TruncToInt32(-2.9), -2);
    // Larger than INT32_MAX as a double, yet its truncated value still fits, so it must not fall
    // into the INT32_MIN case of infinity and NaN.
    EXPECT_EQ(TruncToInt32(2147483647.9), 2147483647);
}

// Each comparison in a chain tests its two neighbours, unlike in C: "3 > 2 > 1" is 1, where C
// would compare 1 > 1, and "1 < 3 < 2" is 0 because 3 < 2 fails. A lone operand counts as true
// when nonzero, and the result is 0 or 1, so "0 || 7" gives 1.
TEST_F(ReadersTest, ConditionsChainComparisonsAndFoldLogicLeftToRight) {
    const ExprCase cases[] = {
        {"1 < 2 < 3", 1}, {"3 > 2 > 1", 1}, {"1 < 3 < 2", 0}, {"0 || 1 && 0", 0},
        {"5", 1},         {"0", 0},         {"( 1 == 1 ) && ( 2 != 2 )", 0}, {"1 <= 1 >= 0", 1},
        {"-1 < 0", 1},    {"0 || 7", 1},    {"2 == 2 && 3", 1}, {"( 0 || 1 ) && ( 1 < 2 < 2 )", 0},
    };
    for (const auto& c : cases) {
        SeenBuilder b;
        StreamWriter(b, true).Write(c.text);
        ScriptContext& ctx = At(b);
        EXPECT_EQ(EvalCondition(ctx), c.value) << c.text;
        EXPECT_EQ(CodePos(), b.Here()) << c.text;
    }
}

TEST_F(ReadersTest, ManyOperandsAndDeepNestingStayBounded) {
    std::string many = "1";
    for (int i = 0; i < 299; ++i) many += " + 1";
    SeenBuilder b;
    StreamWriter(b, false).Write(many);
    EXPECT_DOUBLE_EQ(EvalArithExpr(At(b)), 300);

    // Nesting beyond the limit stops the reader instead of recursing without end.
    SeenBuilder deep;
    for (int i = 0; i < 5000; ++i) deep.U8(1);
    ScriptContext& ctx = At(deep);
    EvalArithExpr(ctx);
    EXPECT_TRUE(ctx.fault);
    SeenBuilder deepIndex;
    // Tag 5 takes another operand as its index, so these bytes nest through the argument reader
    // instead of through brackets.
    for (int i = 0; i < 5000; ++i) deepIndex.U8(5);
    ScriptContext& ctx2 = At(deepIndex);
    ReadIntArg(ctx2);
    EXPECT_TRUE(ctx2.fault);
}

// Tags 1 to 3 name an element of DI, DG or DT directly; 5 to 7 name the same stores with an index
// that is itself an operand. A bad index or a string still consumes its bytes, which keeps the
// following arguments aligned.
TEST_F(ReadersTest, IntegerArgumentsOfEveryTag) {
    gDI[3] = 30;
    gDG[4] = 40;
    gDT[5] = 50;
    gDT[1] = 3;
    SeenBuilder b;
    b.Int(-9).Var(1, 3).Var(2, 4).Var(3, 5);
    b.U8(5).Var(3, 1);         // DI[DT[1]] = DI[3]
    b.U8(6).Int(4);            // DG[4]
    b.U8(7).U8(5).Var(3, 1);   // DT[DI[DT[1]]]: DT[30] lies outside the store
    b.Str("x");                // a string where an integer belongs reads 0
    ScriptContext& ctx = At(b);
    const int32_t expected[] = {-9, 30, 40, 50, 30, 40, 0, 0};
    for (int32_t e : expected) EXPECT_EQ(ReadIntArg(ctx), e);
    EXPECT_EQ(CodePos(), b.Here());
    ASSERT_EQ(gBoxes.size(), 1u);  // the index outside the store was reported
    EXPECT_EQ(gBoxes[0].text, Utf8ToCp932("変数番号が範囲外です　DT[30]"));
}

// 65537 is 0x10001, whose low sixteen bits are 1: the reference reaches DI[1] without a message,
// while the value read uses the whole index and is reported.
TEST_F(ReadersTest, DirectIndexUsesLowSixteenBitsOnlyInReferences) {
    gDI[1] = 11;
    SeenBuilder b;
    b.Var(1, 65537).Var(1, 65537);
    ScriptContext& ctx = At(b);
    EXPECT_EQ(ReadNumVarRef(ctx), &gDI[1]);
    EXPECT_EQ(ReadIntArg(ctx), 0);  // element 65537 does not exist: reported, 0
    EXPECT_EQ(gBoxes.size(), 1u);
}

TEST_F(ReadersTest, ReferencesOutsideTheirStoreNeverReachOutside) {
    SeenBuilder b;
    b.Var(1, 20).Var(9, 20).Int(5).Str("abc").Var(9, 2);
    ScriptContext& ctx = At(b);
    int32_t* n = ReadNumVarRef(ctx);
    *n = 77;  // a scratch element: no store changes
    char* s = ReadStrVarRef(ctx);
    // Fills the scratch string to its full size, as a command writing a whole string variable may
    // do.
    std::memset(s, 'x', STR_VAR_SIZE);
    EXPECT_EQ(std::count(gDI.begin(), gDI.end(), 77), 0);
    uint8_t store;
    uint32_t index;
    // A result of 0 means no variable was named, so store and index are looked at only after the
    // last call, which returns 2 for the string variable.
    EXPECT_EQ(ReadVarRefArg(ctx, &store, &index), 0);  // literal int: skipped
    EXPECT_EQ(ReadVarRefArg(ctx, &store, &index), 0);  // literal string: skipped
    EXPECT_EQ(ReadVarRefArg(ctx, &store, &index), 2);
    EXPECT_EQ(store, STORE_SI);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(CodePos(), b.Here());
}

TEST_F(ReadersTest, StringsAreUnscrambledAndCutSafely) {
    std::strcpy(FindStrVar(STORE_SG, 2), "global");
    std::string longText(300, 'a');
    SeenBuilder b;
    b.Str("hello").Var(10, 2).Str(longText).Int(12).Var(1, 0);
    ScriptContext& ctx = At(b);
    EXPECT_EQ(ReadStrArg(ctx), "hello");
    EXPECT_EQ(ReadStrArg(ctx), "global");
    EXPECT_EQ(ReadStrArg(ctx), std::string(259, 'a'));  // the rest consumed, not executed
    int32_t v;
    std::string t;
    // Returns 0 for an integer, whether it is a literal or, as in the next call, a variable.
    EXPECT_EQ(ReadIntOrStrArg(ctx, &v, &t), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(ReadIntOrStrArg(ctx, &v, &t), 0);
    EXPECT_EQ(CodePos(), b.Here());
}

// A byte n picks placeholders[n - 1], a pair of string store (0 is SI, 2 is ST) and index. In
// CP932, 0x82 is a lead byte, so the 0x03 behind it is half of a character and stays as it is.
TEST_F(ReadersTest, MessageTextExpandsPlaceholdersButNotTrailBytes) {
    std::strcpy(FindStrVar(STORE_SI, 4), "Aya");
    std::strcpy(FindStrVar(STORE_ST, 1), "Kei");
    engine.placeholders[2] = {0, 4};  // byte 3 -> SI[4]
    engine.placeholders[0] = {2, 1};  // byte 1 -> ST[1]
    SeenBuilder b;
    b.Scrambled(std::string("\x03:\x01 \x82\x03!"));
    b.Scrambled(std::string("0123456789\x03tail"));
    ScriptContext& ctx = At(b);
    std::string out;
    EXPECT_EQ(ReadMessageText(ctx, &out, 260), 11u);
    EXPECT_EQ(out, std::string("Aya:Kei \x82\x03!"));
    // The limit: an insertion that would reach it ends the text; the rest is consumed.
    EXPECT_EQ(ReadMessageText(ctx, &out, 12), 10u);
    EXPECT_EQ(out, "0123456789");
    EXPECT_EQ(CodePos(), b.Here());
}

TEST_F(ReadersTest, ListsLabelsAndRawReads) {
    SeenBuilder b;
    int l0 = b.AddLabel("start");
    int l1 = b.AddLabel("second");
    b.PlaceLabel(l0);
    b.U32(b.LabelRef(l1)).U32(999999).U8(0x00).U8(0xFF);
    b.PlaceLabel(l1);
    b.U16(0xBEEF);
    ScriptContext& ctx = At(b);
    // The label lies behind two 32-bit references and two single bytes: 4 + 4 + 1 + 1 = 10.
    EXPECT_EQ(ReadLabelTarget(ctx), 10u);
    EXPECT_EQ(ReadLabelTarget(ctx), CodeSize(*Main()->seen));  // outside the table: the end
    EXPECT_TRUE(HasMoreArgs(ctx));
    // HasMoreArgs leaves a byte other than 0xFF in place, so it has to be read here before the
    // next check can see the 0xFF.
    ReadU8(ctx);
    EXPECT_FALSE(HasMoreArgs(ctx));  // 0xFF consumed
    EXPECT_EQ(ReadU16(ctx), 0xBEEF);
    EXPECT_FALSE(ctx.fault);
    ReadU32(ctx);  // past the end
    EXPECT_TRUE(ctx.fault);
    EXPECT_EQ(Main()->cursor, Main()->seen->Size());
}

TEST_F(ReadersTest, TruncatedOperandsFaultAtTheEnd) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x00, 0x01, 0x02},         // int literal cut short
        {0x05, 0x00, 0x01},         // nested index cut short
        {0x08, 'a' ^ kMask},        // string without its end
        {},                         // nothing at all
    };
    for (const auto& bytes : cases) {
        SeenBuilder b;
        b.Raw(bytes);
        ScriptContext& ctx = At(b);
        ReadIntArg(ctx);
        // Reads on after the fault: the cursor must stay at the end of the image and the fault
        // must remain set.
        ReadStrArg(ctx);
        EXPECT_TRUE(ctx.fault);
        EXPECT_EQ(Main()->cursor, Main()->seen->Size());
    }
}

// Only the outer call adds to the trace, with nested reads folded into its result: the indexed
// reference appears as DI[8], without its index operand DI[3], and the expression as 16, without 8
// and 2.
TEST_F(ReadersTest, OutermostReaderTracesItsArgument) {
    gDebugMode.store(true);
    gDI[3] = 8;
    SeenBuilder b;
    // The expression is spelled out byte by byte because StreamWriter writes only integer literals
    // as operands, and this one needs a variable.
    b.Int(5).U8(5).Var(1, 3).Str("abc").U8(0).Var(1, 3).U8(3).U8(0).Int(2).U8(0);
    b.Int(1);
    ScriptContext& ctx = At(b);
    TraceCommand(ctx, "Test");
    ReadIntArg(ctx);
    ReadNumVarRef(ctx);  // DI[DI[3]] = DI[8]
    ReadStrArg(ctx);
    EvalArithExpr(ctx);  // DI[3] * 2
    uint8_t store;
    uint32_t index;
    ReadVarRefArg(ctx, &store, &index);  // a literal: Err
    EXPECT_EQ(ctx.trace.args, "; 5; DI[8]; \"abc\"; 16; Err");
    EXPECT_EQ(ctx.trace.text, "Test");
    EXPECT_EQ(ctx.trace.procText, "[Proc=0000 Seen0100 -MainProcSeen=0100-]");
}

}  // namespace
