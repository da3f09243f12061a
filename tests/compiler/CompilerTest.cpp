// The scenario compiler against hand-written bytes of the Seen format: operands of every
// kind, expression and condition streams, blocks with their offsets, labels, message text,
// header counts and the key string as the loader turns it back.
#include "compiler/ScenarioCompiler.h"

#include "commands/CommandTable.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
// A masked string ends with its NUL XORed like the rest, so the end byte in the file is M itself.
// B::masked writes it that way and SkipTagged searches for it.
constexpr uint8_t M = gSeenTextMask;

// Expected-byte builder.
struct B {
    // Each builder method appends here and returns *this, so a chain reads in file order and ends
    // with .b to hand over the bytes.
    Bytes b;
    // The low byte goes first: op(0x0A4A) appends 4A 0A.
    B& op(uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); return *this; }
    B& u8(uint8_t v) { b.push_back(v); return *this; }
    // Shifting writes the little-endian order whatever the host's own order is: 86 becomes 56 00
    // 00 00.
    B& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); return *this; }
    // Five bytes, tag and value. The value travels as its bit pattern, so -1 is FF FF FF FF, the
    // same bytes as 0xFFFFFFFF.
    B& lit(int32_t v) { return u8(0).u32(static_cast<uint32_t>(v)); }           // tag 0
    // The index follows the tag directly, again five bytes. In the cases below 1, 2, 3 stand for
    // DI, DG, DT and 9, 10, 11 for SI, SG, ST: var(2, 2) is DG[2], var(11, 7) is ST[7].
    B& var(uint8_t tag, uint32_t index) { return u8(tag).u32(index); }         // tags 1-3, 9-11
    // Takes text already in CP932, while the scenario sources in these tests are UTF-8. The last
    // push is the masked terminator, so an empty string still takes one byte.
    B& masked(const std::string& cp932) { for (char c : cp932) b.push_back(static_cast<uint8_t>(c) ^ M); b.push_back(M); return *this; }
    B& str(const std::string& cp932) { return u8(8).masked(cp932); }
    // Stream operands: kind 0 + tagged integer, or kind 1 + nested stream.
    B& sLit(int32_t v) { return u8(0).lit(v); }
    // Six bytes: the kind byte 0, the tag and the index. The offsets worked out in the block tests
    // count on this size.
    B& sVar(uint8_t tag, uint32_t i) { return u8(0).var(tag, i); }
};

// The five fields fill the first 20 bytes of a Seen in this order. The label table follows at 20,
// then the key string, then the code at codeStart.
struct Header {
    uint32_t codeStart, messageCount, choiceCount, labelCount, keyOffset;
};
// There is no bounds check, so the caller must know that four bytes exist at this place. The top
// byte is widened before its shift because a value of 0x80 or more would otherwise run into the
// sign bit of int.
uint32_t U32At(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Needs at least 20 bytes; CodeOf checks that before it calls this.
Header ReadHeader(const Bytes& f) { return {U32At(f, 0), U32At(f, 4), U32At(f, 8), U32At(f, 12), U32At(f, 16)}; }

const char* const KEY = "KEY123";
// The compiler receives this length through Options(), and the key test uses the same number in
// its own formula. The two must agree, or the stored key differs.
constexpr size_t GAME_CODE_LENGTH = 8;

// Other tests lean on these values: with 100 DI variables DI[99] is the last valid index, so "Wait
// DI[100]" must fail, and scene number 1 yields the name seen0001.sdt.
ScenarioCompileOptions Options() {
    ScenarioCompileOptions o;
    o.key = {KEY, GAME_CODE_LENGTH};
    o.counts.di = 100;
    o.seenNo = 1;
    return o;
}

// Compiles a source that is expected to be valid. A failure is reported with the source and the
// compiler's messages but doesn't stop the test: a fatal ASSERT can't be used in a function that
// returns a value. Callers therefore still get the result object and must cope with an incomplete
// one.
CompiledSeen MustCompile(const std::string& src) {
    CompiledSeen out;
    std::vector<std::string> errors;
    bool ok = CompileScenarioSource(src, "t.zsc", Options(), &out, &errors);
    std::string all;
    for (auto& e : errors) all += e + "\n";
    EXPECT_TRUE(ok) << src << "\n" << all;
    return out;
}
// Cuts off header, label table and key string, so the expected bytes of most cases hold commands
// alone. Output shorter than a header gives an empty vector, which makes the comparison fail
// instead of reading past the end.
Bytes CodeOf(const std::string& src) {
    CompiledSeen s = MustCompile(src);
    if (s.bytes.size() < 20) return {};
    return Bytes(s.bytes.begin() + ReadHeader(s.bytes).codeStart, s.bytes.end());
}

// The cases pin these rules. An indirect variable has its direct tag plus 4 and, in place of a
// u32, a whole integer operand: DI[DI[2]] is 5, then tag 1 and index 2. An open argument list ends
// in 0xFF even when it is empty, as in a bare SetButtonChain. One name may stand for several
// codes: OBJCopyToCGB with two arguments becomes 0x0D04, with ten 0x0D4C, and a suffix such as
// @0A78 picks the code directly.
TEST(ScenarioCompiler, EncodesEachArgumentKind) {
    struct Case { const char* src; Bytes code; };
    const Case cases[] = {
        {"Wait 1000", B().op(0x0A4A).lit(1000).b},
        {"Wait -1", B().op(0x0A4A).lit(-1).b},
        {"Wait 0xFFFFFFFF", B().op(0x0A4A).lit(-1).b},
        {"const N = 4 * (2 + 1)\nWait N", B().op(0x0A4A).lit(12).b},
        {"LoadOBJ 3, \"bg\"", B().op(0x0D08).lit(3).str("bg").b},
        {"LoadOBJ DG[2], ST[7]", B().op(0x0D08).var(2, 2).var(11, 7).b},
        {"[] = Num DI[3], 5", B().op(0x0B07).var(1, 3).lit(5).b},
        {"GetSysModeNo DI[DI[2]]", B().op(0x0004).u8(5).var(1, 2).b},
        {"GetSysModeNo DT[DG[DI[1]]]", B().op(0x0004).u8(7).u8(6).var(1, 1).b},
        {"SetStr SG[DT[1]], SI[2]", B().op(0x0B17).u8(14).var(3, 1).var(9, 2).b},
        {"StrPrintf SI[0], \"%d\", 5, SI[1]", B().op(0x0B1B).var(9, 0).str("%d").lit(5).var(9, 1).u8(0xFF).b},
        {"StrPrintf SI[0], \"x\"", B().op(0x0B1B).var(9, 0).str("x").u8(0xFF).b},
        {"SetButtonChain", B().op(0x0A22).u8(0xFF).b},
        {"SetButtonChain 1, DI[0]", B().op(0x0A22).lit(1).var(1, 0).u8(0xFF).b},
        {"ObjShake 2, 10, 1, 2, 20, 3, 4", B().op(0x0F14).lit(2).lit(10).lit(1).lit(2).lit(20).lit(3).lit(4).u8(0xFF).b},
        {"SetInsStrNo 1, SG[4]", B().op(0x0E03).lit(1).var(10, 4).b},
        {"SetKeyInputJump 1, 2", B().op(0x0A12).lit(1).lit(2).b},
        {"SetKeyInputJump@0A78 1, 2", B().op(0x0A78).lit(1).lit(2).b},
        {"SetKaigyouToFont@0E0E 5", B().op(0x0E0E).lit(5).b},
        {"OBJCopyToCGB 1, 2", B().op(0x0D04).lit(1).lit(2).b},
        {"OBJCopyToCGB 1, 2, 3, 4, 5, 6, 7, 8, 9, 10",
         B().op(0x0D4C).lit(1).lit(2).lit(3).lit(4).lit(5).lit(6).lit(7).lit(8).lit(9).lit(10).b},
        {"Num | Num DI[1], 6, 3", B().op(0x0B0E).var(1, 1).lit(6).lit(3).b},
        {"SI[3] = \"a\"\"b\"", B().op(0x0B17).var(9, 3).str("a\"b").b},
        {"JumpLabel 2, *start", B().op(0x0A49).lit(2).str("start").b},
        {"MSGWNDNAME \"N{2}\"", B().op(0x0E00).u8('N' ^ M).u8(2 ^ M).u8(M).b},
        {"ReleaseCallStack; return", B().op(0x0A46).op(0x0A47).b},
        {"D  // a new line", B().op(0x0E05).b},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeOf(c.src), c.code) << c.src;
}

// Operators are one byte each: 1 to 8 are + - * / % & | ^, and 0 ends a stream. A nested group
// starts with kind 1 and has its own 0, hence the double 0 where a group comes last. Grouping
// matters for the result: 5 | 2 ^ 1 written flat would fold as (5 | 2) ^ 1 = 6, while ordinary
// precedence gives 5 | (2 ^ 1) = 7.
TEST(ScenarioCompiler, ExpressionStreamsKeepOrdinaryPrecedence) {
    // The engine folds & | ^ before * / % before + -, left to right; the compiler nests
    // where ordinary precedence groups differently.
    auto expr = [](const B& body) {
        // Every computed assignment starts alike: the code 0x0B10 and the target DI[0], then the
        // stream. The last case goes without this helper because a single value uses 0x0B07 and a
        // bare operand.
        Bytes b = B().op(0x0B10).var(1, 0).b;
        b.insert(b.end(), body.b.begin(), body.b.end());
        return b;
    };
    struct Case { const char* src; Bytes code; };
    const Case cases[] = {
        {"DI[0] = 7 / 2 * 2", expr(B().sLit(7).u8(4).sLit(2).u8(3).sLit(2).u8(0))},
        {"DI[0] = DI[1] * 3 + 2", expr(B().sVar(1, 1).u8(3).sLit(3).u8(1).sLit(2).u8(0))},
        {"DI[0] = 1 + 2 & 3",  // (1 + 2) & 3
         expr(B().u8(1).sLit(1).u8(1).sLit(2).u8(0).u8(6).sLit(3).u8(0))},
        {"DI[0] = 1 & 2 * 3",  // 1 & (2 * 3)
         expr(B().sLit(1).u8(6).u8(1).sLit(2).u8(3).sLit(3).u8(0).u8(0))},
        {"DI[0] = 1 + 2 * 3", expr(B().sLit(1).u8(1).sLit(2).u8(3).sLit(3).u8(0))},
        {"DI[0] = (1 + 2) * 3", expr(B().u8(1).sLit(1).u8(1).sLit(2).u8(0).u8(3).sLit(3).u8(0))},
        {"DI[0] = DI[1] - (DI[2] - 3)",
         expr(B().sVar(1, 1).u8(2).u8(1).sVar(1, 2).u8(2).sLit(3).u8(0).u8(0))},
        {"DI[0] = (DI[1] - DI[2]) - 3", expr(B().sVar(1, 1).u8(2).sVar(1, 2).u8(2).sLit(3).u8(0))},
        {"DI[0] = -DI[1]", expr(B().sLit(0).u8(2).sVar(1, 1).u8(0))},
        {"DI[0] = 5 | 2 ^ 1",  // 5 | (2 ^ 1) in ordinary precedence
         expr(B().sLit(5).u8(7).u8(1).sLit(2).u8(8).sLit(1).u8(0).u8(0))},
        {"DI[0] = 6 & 3", expr(B().sLit(6).u8(6).sLit(3).u8(0))},
        {"DI[0] = DI[DI[1]] % -4", expr(B().u8(0).u8(5).var(1, 1).u8(5).sLit(-4).u8(0))},
        // A lone value is the plain assignment.
        {"DI[0] = (DI[4])", B().op(0x0B07).var(1, 0).var(1, 4).b},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeOf(c.src), c.code) << c.src;
}

// The framing is that of expressions, but the operator bytes have another meaning here: 1 to 6 are
// == != < > <= >=, 7 is && and 8 is ||. Evaluation runs left to right, so "a && b || c" can stay
// flat while "a || b && c" needs its && part nested. There is no byte for "!": !x is written as x
// == 0, with x nested when it is a comparison.
TEST(ScenarioCompiler, ConditionStreams) {
    // Wraps a condition into a complete if block with an empty body. The closing record is 0xFFFE,
    // the code of the opener and the opener's offset, which is 0 because the block is the first
    // thing in the code.
    auto ifWith = [](B cond) {
        Bytes b = B().op(0x0A3D).b;
        b.insert(b.end(), cond.b.begin(), cond.b.end());
        // The false target lies behind the closing record: 4 bytes for the target field itself and
        // 8 for the record (2 + 2 + 4). For "if (DI[0]) {}" the code and stream take 2 + 6 + 1 = 9
        // bytes, so the target is 21.
        uint32_t end = static_cast<uint32_t>(b.size() + 4 + 8);
        b = B{b}.u32(end).op(0xFFFE).op(0x0A3D).u32(0).b;
        return b;
    };
    struct Case { const char* src; Bytes code; };
    const Case cases[] = {
        {"if (DI[0]) {}", ifWith(B().sVar(1, 0).u8(0))},
        {"if (DI[0] == 1 && DI[1] < 3) {}",
         ifWith(B().sVar(1, 0).u8(1).sLit(1).u8(7).sVar(1, 1).u8(3).sLit(3).u8(0))},
        {"if (1 < DI[0] < 3) {}", ifWith(B().sLit(1).u8(3).sVar(1, 0).u8(3).sLit(3).u8(0))},
        {"if (DI[0] || DI[1] && DI[2]) {}",  // || then a nested &&
         ifWith(B().sVar(1, 0).u8(8).u8(1).sVar(1, 1).u8(7).sVar(1, 2).u8(0).u8(0))},
        {"if (DI[0] && DI[1] || DI[2]) {}", ifWith(B().sVar(1, 0).u8(7).sVar(1, 1).u8(8).sVar(1, 2).u8(0))},
        {"if (!DI[0]) {}", ifWith(B().sVar(1, 0).u8(1).sLit(0).u8(0))},
        {"if (!(DI[0] >= 2)) {}", ifWith(B().u8(1).sVar(1, 0).u8(6).sLit(2).u8(0).u8(1).sLit(0).u8(0))},
        {"if ((DI[0] != 2) == DT[1]) {}",
         ifWith(B().u8(1).sVar(1, 0).u8(2).sLit(2).u8(0).u8(1).sVar(3, 1).u8(0))},
        {"if (DI[0] <= -1 || DI[1] > 4) {}",
         ifWith(B().sVar(1, 0).u8(5).sLit(-1).u8(8).sVar(1, 1).u8(4).sLit(4).u8(0))},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeOf(c.src), c.code) << c.src;
}

// Offsets in block commands count from the start of the code, not of the file. An opener points
// forward behind its closing record, and the record points back to its opener, so a change in the
// size of one command shifts the targets around it.
TEST(ScenarioCompiler, BlocksCarryTheirOffsets) {
    const char* src =
        "while (DI[0] < 3) {\n"
        "  if (DI[0] == 1) {\n"
        "    break\n"
        "  } else {\n"
        "    continue\n"
        "  }\n"
        "}\n"
        "DebugIF {\n"
        "  D\n"
        "}\n";
    // The break and the continue stand inside an if and an else, yet their offsets belong to the
    // enclosing while. Break carries two, the start of the while and the end behind its closing
    // record; continue carries the start alone.
    Bytes expect = B()
        .op(0x0A3F).sVar(1, 0).u8(3).sLit(3).u8(0).u32(86)   // 0: while{, end behind its }
        .op(0x0A3D).sVar(1, 0).u8(1).sLit(1).u8(0).u32(58)   // 20: if{, false target behind its }
        .op(0x0A40).u32(0).u32(86)                           // 40: break: while block, its end
        .op(0xFFFE).op(0x0A3D).u32(20)                       // 50: } of the if
        .op(0x0A3E).u32(78)                                  // 58: else{
        .op(0x0A41).u32(0)                                   // 64: continue: the while{
        .op(0xFFFE).op(0x0A3E).u32(58)                       // 70: } of the else
        .op(0xFFFE).op(0x0A3F).u32(0)                        // 78: } of the while: back to it
        .op(0x0001).u32(102)                                 // 86: DebugIF{
        .op(0x0E05)                                          // 92: D
        .op(0xFFFE).op(0x0001).u32(86)                       // 94: } of DebugIF
        .b;
    EXPECT_EQ(CodeOf(src), expect);

    // An else-if chain closes every implied block at its last "}"; blocks on one line.
    Bytes chain = B()
        .op(0x0A3D).sVar(1, 0).u8(0).u32(23)                 // 0: if (DI[0])
        .op(0x0E05)                                          // 13
        .op(0xFFFE).op(0x0A3D).u32(0)                        // 15
        .op(0x0A3E).u32(74)                                  // 23: else{ of the chain
        .op(0x0A3D).sVar(1, 1).u8(0).u32(50)                 // 29: if (DI[1])
        .op(0xFFFE).op(0x0A3D).u32(29)                       // 42
        .op(0x0A3E).u32(66)                                  // 50: else{
        .op(0x0E06)                                          // 56: PAUSE
        .op(0xFFFE).op(0x0A3E).u32(50)                       // 58
        .op(0xFFFE).op(0x0A3E).u32(23)                       // 66: closes the chain's else
        .op(0x0E28)                                          // 74: Click
        .b;
    // An "else if" is written as an else block with an if block inside it, though the source shows
    // one brace. The last "}" therefore produces two closing records, inner else first (58, back
    // to 50), then the implied one (66, back to 23).
    EXPECT_EQ(CodeOf("if (DI[0]) { D } else if (DI[1]) {\n} else { PAUSE }\nClick"), chain);
}

// Labels emit no code. The offsets 0, 6 and 12 come from the two six-byte jumps between them, and
// the table keeps the order of definition. GOTO *b stands before the label it names, so a
// reference can be resolved after the whole source has been read.
TEST(ScenarioCompiler, LabelTableAndReferences) {
    CompiledSeen s = MustCompile("*a\nGOTO *b\n*\xE3\x81\x82\nCall *a\n*b\nCall *\xE3\x81\x82\n");
    Header h = ReadHeader(s.bytes);
    EXPECT_EQ(h.labelCount, 3u);
    // Names masked, NUL included, then the u32 offset from the code start. References are the
    // position of that u32 field counted from the table start (file offset 20).
    Bytes table = B().masked("a").u32(0).masked("\x82\xA0").u32(6).masked("b").u32(12).b;
    // Must hold before the slice below is taken, since its end iterator would otherwise lie
    // outside the vector.
    ASSERT_GE(s.bytes.size(), 20 + table.size());
    EXPECT_EQ(Bytes(s.bytes.begin() + 20, s.bytes.begin() + 20 + table.size()), table);
    EXPECT_EQ(h.keyOffset, 20 + table.size());
    Bytes code(s.bytes.begin() + h.codeStart, s.bytes.end());
    // Counting table bytes gives the references: "a" and its end byte take 0 to 1, so its offset
    // field is at 2. The second name takes 6 to 8 and its field is at 9; "b" takes 13 to 14 and
    // its field is at 15.
    EXPECT_EQ(code, B().op(0x0A42).u32(15).op(0x0A43).u32(2).op(0x0A43).u32(9).b);
}

// A placeholder {1} to {26} becomes one byte of that value, so {26} is 1A. A doubled "{{" gives a
// plain brace, after which "1}" is ordinary text. Backslash sequences pass through unchanged, and
// braces that hold more than a bare number, such as {0x}, stay as they are.
TEST(ScenarioCompiler, MessageTextPlaceholdersAndEscapes) {
    struct Case { const char* text; std::string cp932; };
    const Case cases[] = {
        // "メ" is 83 81: its second byte lies in the lead-byte range, the placeholder still follows.
        {"\xE3\x83\xA1{1}", "\x83\x81\x01"},
        {"\xE3\x81\x82{26}x", "\x82\xA0\x1Ax"},
        {"a{{1}", "a{1}"},
        {"a\\Rb\\\\c\\U3042", "a\\Rb\\\\c\\U3042"},
        {"{0x}{27 }", "{0x}{27 }"},
    };
    for (const Case& c : cases) {
        std::string src = std::string("seen 5\n> ") + c.text + "\n";
        Bytes expect = B().op(0x0E01).op(0x1111).u32(2).masked(c.cp932).b;
        EXPECT_EQ(CodeOf(src), expect) << c.text;
    }
    EXPECT_EQ(CodeOf("MSGWNDTEXT \"q\"\"\""), B().op(0x0E01).op(0x1111).u32(1).masked("q\"").b);
}

// Two separate counters run through a scene. R and NoWaitR take the read indexes 0, 1, 2, and SEL,
// SelEXSet and SelEXPulsSet share the choice indexes 0 to 3. A choice command takes one index
// however many options it lists, so the header ends with 3 and 4.
TEST(ScenarioCompiler, ReadIndexesAndHeaderCounts) {
    CompiledSeen s = MustCompile(
        "> one\nR\n> two\nNoWaitR\nSEL DI[1], \"a\", \"b\"\n> three\nR\n"
        "SelEXSet \"x\"\nSelEXPulsSet \"y\", 1, \"z\", -1\nSEL DI[2]\n");
    Header h = ReadHeader(s.bytes);
    EXPECT_EQ(h.messageCount, 3u);
    EXPECT_EQ(h.choiceCount, 4u);
    EXPECT_EQ(s.messageCount, 3u);
    EXPECT_EQ(s.choiceCount, 4u);
    Bytes code(s.bytes.begin() + h.codeStart, s.bytes.end());
    // The marker 0x1111 precedes both kinds of message number: behind a text it is followed by the
    // source line (1, 3, 6), behind R or NoWaitR by the read index. Choice commands carry their
    // index straight after the code, without the marker.
    Bytes expect = B()
        .op(0x0E01).op(0x1111).u32(1).masked("one").op(0x0E04).op(0x1111).u32(0)
        .op(0x0E01).op(0x1111).u32(3).masked("two").op(0x0E2C).op(0x1111).u32(1)
        .op(0x0E02).u32(0).var(1, 1).str("a").str("b").u8(0xFF)
        .op(0x0E01).op(0x1111).u32(6).masked("three").op(0x0E04).op(0x1111).u32(2)
        .op(0x0E1C).u32(1).str("x").u8(0xFF)
        .op(0x0E2A).u32(2).str("y").lit(1).str("z").lit(-1).u8(0xFF)
        .op(0x0E02).u32(3).var(1, 2).u8(0xFF)
        .b;
    EXPECT_EQ(code, expect);
}

// The stored key depends on the size of the finished file, so sources of different lengths are
// tried. With the empty source the file ends right behind the key string.
TEST(ScenarioCompiler, KeyStringDecodesToTheCorrectedKey) {
    for (const char* src : {"", "Wait 1", "*l\nGOTO *l\n> abc\nR\n"}) {
        CompiledSeen s = MustCompile(src);
        Header h = ReadHeader(s.bytes);
        const size_t n = std::strlen(KEY);
        ASSERT_EQ(h.codeStart, h.keyOffset + n + 1);
        // The stored form by the layout's formula, written out here.
        uint8_t low = static_cast<uint8_t>(s.bytes.size() & 0xFF);
        // One byte longer than the key: the last one stays 0 as a plain terminator, unlike the
        // masked end of other strings.
        Bytes stored(n + 1, 0);
        // Adds the low byte of the file size to each character; the cast lets the sum wrap at 256.
        // Two more corrections follow, on the last character and on the first.
        for (size_t i = 0; i < n; ++i) stored[i] = static_cast<uint8_t>(KEY[i] + low);
        stored[n - 1] = static_cast<uint8_t>(stored[n - 1] + GAME_CODE_LENGTH % KEY_CORRECTION_MODULUS);
        stored[0] = static_cast<uint8_t>(stored[0] + GAME_CODE_LENGTH);
        EXPECT_EQ(Bytes(s.bytes.begin() + h.keyOffset, s.bytes.begin() + h.codeStart), stored) << src;
        // And the loader's own test accepts it.
        Bytes image = s.bytes;
        EXPECT_TRUE(CheckSeenKey(image.data(), image.size(), h.keyOffset, KEY, GAME_CODE_LENGTH)) << src;
        EXPECT_EQ(s.fileName, "seen0001.sdt");
    }
}

// Reads one operand of a signature letter back from the bytes; false on anything malformed.
bool SkipTagged(const Bytes& b, size_t& p, bool allowInt, bool allowStr) {
    if (p >= b.size()) return false;
    uint8_t tag = b[p++];
    if (tag == 0 || (tag >= 1 && tag <= 3) || (tag >= 9 && tag <= 11)) {
        // Tags below 8 are numbers and those from 8 up are strings, so one comparison decides
        // whether the operand suits the signature letter.
        if ((tag < 8 && !allowInt) || (tag >= 8 && !allowStr)) return false;
        p += 4;
        // p may have moved beyond the end here; a cut-off operand is reported by this test and its
        // bytes are not read.
        return p <= b.size();
    }
    if ((tag >= 5 && tag <= 7) || (tag >= 13 && tag <= 15)) {
        if ((tag < 8 && !allowInt) || (tag >= 8 && !allowStr)) return false;
        // The index of an indirect variable is a number even when the variable is a string, so the
        // allowed kinds are reset for the recursion. SG[DT[1]] is 14, then 3 and the index.
        return SkipTagged(b, p, true, false);
    }
    if (tag == 8 && allowStr) {
        while (p < b.size() && b[p] != M) ++p;
        // Steps over the terminator as well. If the scan ran to the end without finding one, the
        // result is false.
        return p++ < b.size();
    }
    return false;
}

// Builds one call for each row of the command table from its signature letters, compiles it and
// reads the bytes back with the same letters. A new row is covered without a new case, but a new
// letter needs a branch in both places.
TEST(ScenarioCompiler, EveryCommandCompilesToItsSignature) {
    for (const CommandInfo& c : GetCommandTable()) {
        std::string sig(c.signature);
        if (sig.find_first_of("cuw") != std::string::npos || c.code == 0x0A40 || c.code == 0x0A41) continue;  // structured
        // The explicit code makes sure that this very row is compiled where a name has several
        // codes.
        std::string src = std::string(c.name) + "@" + [&] { char h[8]; std::snprintf(h, sizeof h, "%04X", c.code); return std::string(h); }();
        std::string args;
        bool group = false;
        for (char l : sig) {
            if (l == '(') { group = true; continue; }
            if (l == ')') continue;
            // A repeated group in parentheses gets its arguments once. The arguments for i, n, s
            // and v are variables, so the reading side can check the tag range and, for i, an
            // indirect index.
            const char* a = l == 'i' ? "DI[DI[1]]" : l == 'n' ? "DT[2]" : l == 's' ? "SG[3]" : l == 't' ? "\"f\""
                          : l == 'x' ? "7" : l == 'v' ? "ST[1]" : l == 'l' ? "*here" : l == 'm' ? "\"m\"" : "DI[1] * 2 + 1";
            args += std::string(args.empty() ? " " : ", ") + a;
        }
        (void)group;
        // The label in front gives the letter l something to refer to and adds no code, so the
        // command still starts at 0.
        CompiledSeen s = MustCompile("*here\n" + src + args);
        Header h = ReadHeader(s.bytes);
        Bytes code(s.bytes.begin() + h.codeStart, s.bytes.end());
        ASSERT_GE(code.size(), 2u) << c.name;
        EXPECT_EQ(code[0] | (code[1] << 8), c.code) << c.name;
        size_t p = 2;
        bool ok = true;
        for (char l : sig) {
            // An opening parenthesis writes no bytes. After a mismatch the remaining letters are
            // passed over, as p no longer points at the start of an operand.
            if (l == '(' || !ok) continue;
            if (l == ')') { ok = p < code.size() && code[p++] == 0xFF; continue; }
            switch (l) {
                case 'i': ok = SkipTagged(code, p, true, false); break;
                // A number variable is required here: tag 0, a literal, is refused. The string
                // branch below refuses the literal tag 8 in the same way by starting at 9.
                case 'n': ok = p < code.size() && code[p] >= 1 && code[p] <= 7 && SkipTagged(code, p, true, false); break;
                case 's': case 'v': ok = p < code.size() && code[p] >= 9 && SkipTagged(code, p, false, true); break;
                case 't': ok = SkipTagged(code, p, false, true); break;
                case 'x': ok = SkipTagged(code, p, true, true); break;
                // The table begins with "here" and its end byte, five bytes, so the offset field
                // lies at 5.
                case 'l': ok = U32At(code, p) == 5; p += 4; break;  // *here: the first label's field
                case 'm': ok = code[p] == ('m' ^ M) && code[p + 1] == M; p += 2; break;
                case 'e': {  // DI[1] * 2 + 1 is flat: three operands
                    Bytes e = B().sVar(1, 1).u8(3).sLit(2).u8(1).sLit(1).u8(0).b;
                    // The end is clamped to the code size, so output that is too short compares
                    // unequal instead of being read past its end.
                    ok = Bytes(code.begin() + p, code.begin() + std::min(code.size(), p + e.size())) == e;
                    p += e.size();
                    break;
                }
            }
        }
        // Requiring p at the very end also catches surplus bytes behind the last operand.
        EXPECT_TRUE(ok && p == code.size()) << c.name << " " << sig;
    }
}

TEST(ScenarioCompiler, ErrorsNameFileLineAndProblem) {
    struct Case { const char* line2; const char* message; };
    const Case cases[] = {
        {"Foo 1", "unknown command \"Foo\""},
        {"LoadOBJ 1", "LoadOBJ takes"},
        {"LoadOBJ \"a\", \"b\"", "LoadOBJ: argument 1 must be a number"},
        {"[] = Num SI[0], 1", "argument 1 must be a numeric variable"},
        {"SetStr DI[0], \"a\"", "argument 1 must be a string variable"},
        {"GOTO *nowhere", "label *nowhere is not defined"},
        {"}", "'}' without an open block"},
        {"if (DI[0]) {", "if block opened here is never closed"},
        {"break", "break outside a while block"},
        {"if (DI[0]) { continue }", "continue outside a while block"},
        {"else {", "'else' must follow"},
        {"if (DI[0] + 1 == 2) {}", "conditions compare numbers and variables only"},
        {"if (SI[0] == 1) {}", "compare strings with strcmp"},
        {"> {30}", "placeholder {30} is outside {1}..{26}"},
        {"DI[0] = DI[1] +", "a number was expected"},
        {"Wait DI[0] + 1", "compute the value into a variable first"},
        {"Wait 0x100000000", "number too large"},
        {"Wait DI[100]", "DI[100] is beyond the 100 DI variables"},
        {"*first", "label *first is already defined at line 1"},
        {"if{ DI[0]", "write: if (condition) {"},
        {"SetKeyInputJump@0A13 1, 2", "has no code @0A13"},
        {"LoadOBJ 1, \"\xF0\x9F\x98\x80\"", "cannot write"},
        {"DI[0] = \"s\"", "a string was given where a number was expected"},
        {"> a\nWait 0x11110E04\nR", "already-read test of the message at line 2"},
    };
    for (const Case& c : cases) {
        std::string src = std::string("*first\n") + c.line2 + "\nD\n";
        CompiledSeen out;
        std::vector<std::string> errors;
        EXPECT_FALSE(CompileScenarioSource(src, "dir/s.zsc", Options(), &out, &errors)) << c.line2;
        ASSERT_FALSE(errors.empty()) << c.line2;
        const std::string expectLine = std::string(c.line2).rfind("> a", 0) == 0 ? "dir/s.zsc:3: " : "dir/s.zsc:2: ";
        // Searching backwards from position 0 is a starts-with test. The first message alone is
        // compared, so any further errors caused by the same line don't matter.
        EXPECT_EQ(errors[0].rfind(expectLine, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
    // Several errors are all reported, each with its own line.
    CompiledSeen out;
    std::vector<std::string> errors;
    EXPECT_FALSE(CompileScenarioSource("Foo\nD\nBar\n", "x", Options(), &out, &errors));
    // Fatal, because the next line reads the second entry. The valid D between the faulty lines
    // shows that compiling goes on after an error.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].rfind("x:3: ", 0), 0u);
}

// The number comes from four digits in the file name itself: folder digits are ignored, leading
// zeros don't make it octal, and a run of five digits gives -1, as does a name without digits.
TEST(ScenarioCompiler, SeenNumbers) {
    EXPECT_EQ(SeenNumberFromFileName("seen0012.zsc"), 12);
    EXPECT_EQ(SeenNumberFromFileName("dir9999/0420-intro.txt"), 420);
    EXPECT_EQ(SeenNumberFromFileName("intro12345.zsc"), -1);
    EXPECT_EQ(SeenNumberFromFileName("intro.zsc"), -1);
    ScenarioCompileOptions o = Options();
    // With -1 the options give no number, so the "seen" line must supply it; the source without
    // one fails.
    o.seenNo = -1;
    CompiledSeen out;
    std::vector<std::string> errors;
    EXPECT_TRUE(CompileScenarioSource("seen 42\nD", "x", o, &out, &errors));
    EXPECT_EQ(out.fileName, "seen0042.sdt");
    EXPECT_FALSE(CompileScenarioSource("D", "x", o, &out, &errors));
}

// The tool end to end: system.dat from a description, then "compile"; the Seen passes the key
// test against the definition the runtime loads.
TEST(ScenarioCompiler, ToolCompilesAgainstSystemDat) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zarn_compiler_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary that closes at the end of its statement, so the complete file
        // is on disk before the tool starts.
        std::ofstream(dir / "sys.txt") << "[system]\ntitle = T\ngameCode = GAMECODE12\nkeyString = secretkey\n"
                                          "gameWidth = 640\ngameHeight = 480\ndiCount = 10\nobjCount = 4\n";
        std::ofstream(dir / "seen0007.zsc") << "> hello\nR\nJump 7\n";
    }
    std::string tool = ZARN_TOOL_PATH;
    // The redirection is added behind the arguments, so a call that ends in "> file" sends both
    // output streams into that file. The error check at the end of this test depends on it.
    auto run = [&](const std::string& args) { return std::system((tool + " " + args + " 2>&1").c_str()); };
    ASSERT_EQ(run("sysdat " + (dir / "sys.txt").string() + " " + (dir / "system.dat").string()), 0);
    ASSERT_EQ(run("compile " + (dir / "system.dat").string() + " " + (dir / "out").string() + " " +
                  (dir / "seen0007.zsc").string()), 0);
    // The source has no "seen" line; the 7 in the output name comes from the source's file name.
    std::ifstream in(dir / "out" / "seen0007.sdt", std::ios::binary);
    Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), 20u);
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    ASSERT_EQ(LoadSystemDatFile((dir / "system.dat").string(), sd.get(), &error), SystemDatLoadResult::Ok) << error;
    // The loaded definition is corrected before its key string is used. The check takes the length
    // of the game code and not its text: GAMECODE12 counts as 10.
    CorrectKeyString(sd.get());
    EXPECT_TRUE(CheckSeenKey(image.data(), image.size(), ReadHeader(image).keyOffset, sd->def.keyString,
                             std::strlen(sd->def.gameCode)));
    EXPECT_EQ(ReadHeader(image).messageCount, 1u);
    // A faulty source fails the tool with the file and line.
    { std::ofstream(dir / "seen0008.zsc") << "D\nGOTO *x\n"; }
    EXPECT_NE(run("compile " + (dir / "system.dat").string() + " " + (dir / "out").string() + " " +
                  (dir / "seen0008.zsc").string() + " > " + (dir / "err.txt").string()), 0);
    std::ifstream err(dir / "err.txt");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("seen0008.zsc:2: label *x is not defined"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

}  // namespace
