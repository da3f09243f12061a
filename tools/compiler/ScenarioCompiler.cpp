// Scenario source to Seen file. Layout of a Seen file and of every operand: docs/formats.md;
// the source language: docs/scenario-language.md.
#include "compiler/ScenarioCompiler.h"

#include "commands/CommandTable.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <variant>

namespace {

// Caps the list that Error appends to. The list belongs to the caller, and CompileScenarioFiles
// passes the same one for each source, so messages from earlier sources count towards the cap too.
constexpr size_t MAX_ERRORS = 100;
constexpr size_t MAX_OPERANDS_PER_LEVEL = 256;
// Opcodes the compiler handles itself; the others come from the command table by name. PutU16
// writes the low byte first, so OP_R appears in the code as 04 0E, which the pattern check in
// Compile relies on.
constexpr uint16_t OP_IF = 0x0A3D, OP_ELSE = 0x0A3E, OP_WHILE = 0x0A3F, OP_BREAK = 0x0A40,
                   OP_CONTINUE = 0x0A41, OP_DEBUGIF = 0x0001, OP_BLOCK_END = 0xFFFE, OP_MSGWNDTEXT = 0x0E01,
                   OP_R = 0x0E04, OP_NOWAITR = 0x0E2C, OP_SEL = 0x0E02, OP_SELEXSET = 0x0E1C,
                   OP_SELEXPULSSET = 0x0E2A, OP_SET_NUM = 0x0B07, OP_SET_EXPR = 0x0B10, OP_SET_STR = 0x0B17;
// Follows the opcode of message text, R and NOWAITR instructions. Together with OP_R it forms the
// bytes 04 0E 11 11 that Compile searches for, so a change here needs the same change in that
// pattern.
constexpr uint16_t MESSAGE_TAG = 0x1111;
// Ends the repeated operands of a command that has a group in its signature. The tags written by
// PutVarRef, PutIntArg and EmitArgument lie between 0 and 15, so 0xFF cannot be mistaken for one.
constexpr uint8_t LIST_END = 0xFF;

// A compile error that ends the statement being compiled.
struct CompileError {
    std::string what;
};

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

enum class Tok { End, Ident, Number, String, Label, Op };

struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifier, operator, string contents (UTF-8), label name
    // From 0 to 0xFFFFFFFF. A minus sign is a separate token that the parsers apply, and 64 bits
    // leave room for that before ToInt32 narrows the result.
    int64_t value = 0;  // numbers
};

// Plain ASCII ranges, so the bytes of a multi-byte UTF-8 character do not belong to identifiers.
// They are accepted in strings and label names; elsewhere Lex reports an unexpected character.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Turns a statement, or what follows its keyword, into tokens. The list ends with an End token
// even for blank input, so callers may read toks[0] without a size check and Cursor can rest on
// the last element. The first bad character throws and ends the whole statement.
std::vector<Token> Lex(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    // A '*' starts a label where an operand can begin: at the start of the text or after ',', '('
    // or '='. In "DI[0] * 3" the token before it is ']', so there it is the multiplication
    // operator.
    auto labelPosition = [&] {
        return out.empty() || (out.back().kind == Tok::Op &&
                               (out.back().text == "," || out.back().text == "(" || out.back().text == "="));
    };
    while (i < s.size()) {
        char c = s[i];
        if (IsSpace(c)) { ++i; continue; }
        Token t;
        if (IsIdentStart(c)) {
            size_t j = i;
            while (j < s.size() && IsIdentChar(s[j])) ++j;
            t.kind = Tok::Ident;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c >= '0' && c <= '9') {
            size_t j = i;
            int base = 10;
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; j += 2; }
            // Marks where the digits proper begin, so "0x" with nothing behind it is rejected as
            // malformed.
            size_t digits = j;
            uint64_t v = 0;
            while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) {
                char d = s[j];
                // For a letter, d | 0x20 gives the lower-case form, so 'F' yields 15. In a decimal
                // number a hex letter stops the loop, and the test behind the loop then rejects
                // "12ab".
                int dv = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                if (dv >= base) break;
                v = v * base + dv;
                // Checked after each digit, so v is at most 0xFFFFFFFF before the next
                // multiplication and the 64-bit value cannot overflow.
                if (v > 0xFFFFFFFFull) throw CompileError{"number too large: " + std::string(s.substr(i, j + 1 - i))};
                ++j;
            }
            if (j == digits || (j < s.size() && IsIdentChar(s[j])))
                throw CompileError{"malformed number near \"" + std::string(s.substr(i, std::min<size_t>(12, s.size() - i))) + "\""};
            t.kind = Tok::Number;
            t.value = static_cast<int64_t>(v);
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '"') {
            // "" inside a string stands for one quote; nothing else is an escape here.
            std::string text;
            size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == '"') {
                    if (j + 1 < s.size() && s[j + 1] == '"') { text += '"'; j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                text += s[j++];
            }
            if (!closed) throw CompileError{"string is not closed"};
            t.kind = Tok::String;
            t.text = std::move(text);
            i = j;
        } else if (c == '*' && labelPosition()) {
            size_t j = i + 1;
            while (j < s.size() && !IsSpace(s[j]) && !std::strchr(",;(){}\"", s[j])) ++j;
            if (j == i + 1) throw CompileError{"label name missing after '*'"};
            t.kind = Tok::Label;
            // Stored without the '*', so definitions and references compare by the bare name.
            t.text = std::string(s.substr(i + 1, j - i - 1));
            i = j;
        } else {
            // The first match wins, so the two-character operators come first: with "<" ahead of
            // "<=", the text "<=" would split into "<" and "=".
            static const char* const ops[] = {"==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "+", "-", "*", "/",
                                               "%",  "&",  "|",  "^",  "~",  "!",  "<",  ">",  "(", ")", "[", "]",
                                               ",",  "="};
            bool found = false;
            for (const char* op : ops) {
                size_t n = std::strlen(op);
                if (s.substr(i, n) == op) {
                    t.kind = Tok::Op;
                    t.text = op;
                    i += n;
                    found = true;
                    break;
                }
            }
            if (!found) throw CompileError{std::string("unexpected character '") + c + "'"};
        }
        out.push_back(std::move(t));
    }
    out.push_back(Token{});
    return out;
}

// ---------------------------------------------------------------------------
// Operands
// ---------------------------------------------------------------------------

enum class Store : uint8_t { DI, DG, DT, SI, SG, ST };

// Exact, case-sensitive match. *s is left alone when the name is not a store.
bool StoreFromName(const std::string& n, Store* s) {
    static const std::pair<const char*, Store> names[] = {{"DI", Store::DI}, {"DG", Store::DG}, {"DT", Store::DT},
                                                          {"SI", Store::SI}, {"SG", Store::SG}, {"ST", Store::ST}};
    for (auto& [name, store] : names)
        if (n == name) { *s = store; return true; }
    return false;
}
// Relies on the enum order, with the numeric stores ahead of SI. StoreName, CheckIndex and
// PutVarRef also use the enum value as a number, so reordering Store would change the emitted
// tags.
bool IsStringStore(Store s) { return s >= Store::SI; }
const char* StoreName(Store s) {
    static const char* const n[] = {"DI", "DG", "DT", "SI", "SG", "ST"};
    return n[static_cast<int>(s)];
}

struct VarRef;
// An integer operand: a literal or a variable.
struct IntArg {
    int32_t literal = 0;
    std::shared_ptr<VarRef> var;  // null: the literal
};
// DI[5] uses index; DI[DG[2]] uses nested and leaves index at 0, unwritten. The inner variable can
// itself be indexed by a variable. IntArg and VarRef contain each other, which is why IntArg holds
// its variable through a pointer.
struct VarRef {
    Store store = Store::DI;
    uint32_t index = 0;                // direct index
    std::optional<IntArg> nested;      // index given by a variable
};

using ConstValue = std::variant<int64_t, std::string>;

// The arithmetic tree of an expression argument.
struct ExprNode {
    char op = 0;  // 0: leaf; otherwise one of + - * / % & | ^
    IntArg leaf;
    std::unique_ptr<ExprNode> left, right;
};

// The tree of a condition.
struct CondNode {
    // A Chain has one more item than it has ops, a Logic node two items and one op, a Not one item
    // and no op. FlattenCond relies on these sizes without checking them.
    enum Kind { Leaf, Chain, Logic, Not } kind = Leaf;
    IntArg leaf;
    std::vector<std::unique_ptr<CondNode>> items;  // Chain: operands; Logic: two sides; Not: one
    std::vector<uint8_t> ops;                      // Chain: comparison codes; Logic: one code
};

// EngineRank derives the rank from these numbers: 1 and 2 additive, 3 to 5 multiplicative, 6 to 8
// bitwise. 0 is no operator; PutLevel writes it after the last operand of a level.
uint8_t ArithCode(char op) {
    switch (op) {
        case '+': return 1; case '-': return 2; case '*': return 3; case '/': return 4;
        case '%': return 5; case '&': return 6; case '|': return 7; case '^': return 8;
    }
    return 0;
}
// How tightly the engine binds an operator: bitwise above multiplicative above additive; equal
// ranks fold left to right.
int EngineRank(uint8_t code) { return code >= 6 ? 3 : code >= 3 ? 2 : 1; }

// ---------------------------------------------------------------------------
// Byte output
// ---------------------------------------------------------------------------

void PutU16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that are already in b, for fields written as 0 before their value was
// known. at + 3 must lie inside the vector; nothing is checked here.
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The NUL is masked as well, and 0 XOR the mask is the mask itself, hence the plain push at the
// end. The text must not hold a NUL of its own, or it would end early.
void PutMasked(std::vector<uint8_t>& b, std::string_view cp932) {
    for (char c : cp932) b.push_back(static_cast<uint8_t>(c) ^ gSeenTextMask);
    b.push_back(gSeenTextMask);  // the NUL
}

void PutIntArg(std::vector<uint8_t>& b, const IntArg& a);
void PutVarRef(std::vector<uint8_t>& b, const VarRef& v) {
    // Numeric stores get tags 1 to 3 and string stores 9 to 11; adding 4 marks an index held in a
    // variable. DG[7] becomes 02 07 00 00 00. DI[DG[2]] becomes 05 followed by the inner operand
    // 02 02 00 00 00.
    uint8_t tag = IsStringStore(v.store) ? static_cast<uint8_t>(9 + static_cast<int>(v.store) - 3)
                                         : static_cast<uint8_t>(1 + static_cast<int>(v.store));
    if (v.nested) {
        b.push_back(tag + 4);
        PutIntArg(b, *v.nested);
    } else {
        b.push_back(tag);
        PutU32(b, v.index);
    }
}
void PutIntArg(std::vector<uint8_t>& b, const IntArg& a) {
    if (a.var) {
        PutVarRef(b, *a.var);
    } else {
        // Tag 0 marks a literal, written as 32 bits with the low byte first: -1 becomes 00 FF FF
        // FF FF.
        b.push_back(0);
        PutU32(b, static_cast<uint32_t>(a.literal));
    }
}

// CP932 text of a UTF-8 string; fails on characters the code page cannot write.
std::string ToCp932(std::string_view utf8) {
    // A character without a CP932 form is expected to come back as '?', which makes the two counts
    // differ. A '?' typed by the author appears in both counts and passes. 0x3F is not a valid
    // second byte in CP932, so converted Japanese text adds none.
    std::string out = Utf8ToCp932(utf8);
    if (std::count(out.begin(), out.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
        throw CompileError{"text holds a character that the Japanese code page cannot write: \"" + std::string(utf8) + "\""};
    if (out.find('\0') != std::string::npos) throw CompileError{"text holds a NUL character"};
    return out;
}

// Message text: "{k}" (k = 1..26) becomes placeholder byte k, "{{" a "{"; the runtime's own
// escapes ("\R", "\U1234", "\\") pass through unchanged. Returns CP932 bytes (not masked).
std::string EncodeMessageText(std::string_view utf8) {
    // segment gathers UTF-8 text and out receives converted bytes. A placeholder byte goes
    // straight to out, so flush must run before it to keep the order: "Hi {2}!" gives "Hi ", byte
    // 02 and "!".
    std::string out, segment;
    auto flush = [&] { out += ToCp932(segment); segment.clear(); };
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Bytes 1 to 26 mean placeholders in the output, so a tab typed in the source would turn
        // into placeholder 9.
        if (c < 0x20 || c == 0x7F)
            throw CompileError{"message text holds a control character (write placeholders as {1}..{26})"};
        if (c == '{') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '{') { segment += '{'; ++i; continue; }
            // At most three digits are read, so k stays small. {27} and {100} are reported as out
            // of range, while {}, {abc} and {1234} do not fit the form and keep their '{' as
            // ordinary text.
            size_t j = i + 1;
            int k = 0;
            while (j < utf8.size() && utf8[j] >= '0' && utf8[j] <= '9' && j - i <= 3) k = k * 10 + (utf8[j++] - '0');
            if (j > i + 1 && j < utf8.size() && utf8[j] == '}') {
                if (k < 1 || k > 26) throw CompileError{"placeholder {" + std::to_string(k) + "} is outside {1}..{26}"};
                flush();
                out += static_cast<char>(k);
                i = j;
                continue;
            }
        }
        segment += static_cast<char>(c);
    }
    flush();
    return out;
}

// ---------------------------------------------------------------------------
// The compiler of one source
// ---------------------------------------------------------------------------

struct Statement {
    std::string text;
    // Counted from 1. For message text it is also written into the compiled code.
    int line = 0;
};

// Splits a source line into statements: ';' separates, '{' ends a statement (and stays in it),
// '}' is a statement of its own, "//" starts a comment; a statement that starts with '>' is a
// message line and takes the rest of the line.
void SplitLine(std::string_view line, int lineNo, std::vector<Statement>* out) {
    std::string cur;
    bool inString = false;
    // Stores the collected text without surrounding blanks, or nothing if it is blank. Statements
    // are therefore never empty, and CompileStatement may read the first character unchecked.
    auto push = [&] {
        size_t a = cur.find_first_not_of(" \t\r");
        if (a != std::string::npos) {
            size_t b = cur.find_last_not_of(" \t\r");
            out->push_back({cur.substr(a, b - a + 1), lineNo});
        }
        cur.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Tested before quotes, separators and comments, so a message keeps its ';', '{' and "//"
        // as text. cur must still be blank: '>' inside a condition stays an operator, while "if
        // (DI[0]) { > Hello" gives an opener and a message.
        if (!inString && cur.find_first_not_of(" \t") == std::string::npos && c == '>') {
            std::string_view rest = line.substr(i);
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
                rest.remove_suffix(1);
            out->push_back({std::string(rest), lineNo});
            cur.clear();
            return;
        }
        // Nothing separates inside quotes. A doubled quote is copied whole and keeps the string
        // open; Lex reduces it to one. A string still open at the end of the line goes out as it
        // is, and Lex reports it.
        if (inString) {
            cur += c;
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') cur += line[++i];
                else inString = false;
            }
            continue;
        }
        if (c == '"') { inString = true; cur += c; continue; }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == ';') { push(); continue; }
        if (c == '{') { cur += c; push(); continue; }
        // Text before the '}' becomes its own statement first. "} else {" thus yields "}" and
        // "else {", so CompileElse runs right after the close.
        if (c == '}') { push(); cur = "}"; push(); continue; }
        cur += c;
    }
    push();
}

// The order matches the kinds table in Compile, which is indexed by this value.
enum class BlockKind { If, Else, While, DebugIF };

// An open block on the blocks_ stack. openerPos is the code offset of its opcode; the block-end
// instruction repeats it, and break and continue carry that of their while.
struct Block {
    BlockKind kind;
    uint16_t opcode;
    uint32_t openerPos;
    std::vector<size_t> endPatches;  // code offsets of u32 fields that receive the position after "}"
    bool chain = false;              // opened by "else if": its enclosing else closes with it
    int line;
};

// A label operand still to be filled in. References are resolved after the whole source has been
// read, so a command may name a label defined further down. patchAt is the offset of the four zero
// bytes that EmitLabelRef writes.
struct LabelRef {
    size_t patchAt;
    std::string name;
    int line;
};

struct Label {
    std::string name;  // UTF-8 as written
    std::string cp932;
    // Where the next instruction will start, counted from the beginning of the code and not of the
    // file.
    uint32_t offset;
    int line;
};

// Kept in ascending order of pos, because code_ grows at its end and is otherwise patched in
// place. Compile depends on that order to find the instruction a byte belongs to.
struct Instruction {
    size_t pos;
    uint16_t opcode;
    int line;
};

// Compiles one source per object, as code, labels, constants and counters are not reset.
// Statements append to code_ in source order, and positions not yet known are written as 0:
// CloseTopBlock fills in block ends, the end of Compile fills in labels. A CompileError may leave
// part of a statement in code_; those bytes never reach the result, because an error makes Compile
// return false.
class SeenCompiler {
public:
    SeenCompiler(const std::string& displayName, const ScenarioCompileOptions& options, std::vector<std::string>* errors)
        : name_(displayName), options_(options), errors_(errors) {}

    bool Compile(std::string_view source, CompiledSeen* out);

private:
    // --- statements
    void CompileStatement(const Statement& st);
    void CompileMessageLine(const Statement& st);
    void CompileLabelDefinition(const Statement& st);
    void CompileBlockClose(int line);
    // An if (kind If) or while (kind While) block opener; rest is "(condition) {".
    void CompileConditionBlock(BlockKind kind, std::string_view rest, int line, bool chain);
    void CompileElse(std::string_view rest, int line);
    void CompileBreakContinue(bool isBreak, int line);
    void CompileAssignment(const std::vector<Token>& toks, int line);
    void CompileConst(std::string_view rest);
    void CompileSeenNumber(std::string_view rest);
    void CompileCommand(const Statement& st);
    void FlushChainCloses();
    void CloseTopBlock();

    // --- operands (parsers over a token list)
    struct Cursor {
        const std::vector<Token>* toks;
        size_t i = 0;
        // Clamped to the last token, which is the End added by Lex, so looking ahead past the
        // statement gives End.
        const Token& Peek(size_t ahead = 0) const { return (*toks)[std::min(i + ahead, toks->size() - 1)]; }
        // Stays on End once it is reached. The reference points into the token vector and remains
        // valid while the cursor moves on.
        const Token& Next() { const Token& t = Peek(); if (i < toks->size() - 1) ++i; return t; }
        bool IsOp(const char* op, size_t ahead = 0) const { return Peek(ahead).kind == Tok::Op && Peek(ahead).text == op; }
        bool AtArgEnd() const { return Peek().kind == Tok::End || IsOp(","); }
    };
    // Wants the name and the '[' together. A bare "DI" is therefore not a variable here and is
    // refused by the code that expected a number or variable.
    bool IsStoreAt(const Cursor& c) const {
        Store s;
        return c.Peek().kind == Tok::Ident && StoreFromName(c.Peek().text, &s) && c.IsOp("[", 1);
    }
    VarRef ParseVarRef(Cursor& c);
    IntArg ParseIndexArg(Cursor& c);
    int64_t ParseConstExpr(Cursor& c, int minPrec = 0);
    int64_t ParseConstPrimary(Cursor& c);
    std::optional<std::string> TryConstString(const Cursor& c) const;
    IntArg ParseIntArg(Cursor& c);
    std::unique_ptr<ExprNode> ParseExpr(Cursor& c, int minPrec = 0);
    std::unique_ptr<ExprNode> ParseExprPrimary(Cursor& c);
    std::unique_ptr<CondNode> ParseCondOr(Cursor& c);
    std::unique_ptr<CondNode> ParseCondAnd(Cursor& c);
    std::unique_ptr<CondNode> ParseCondChain(Cursor& c);
    std::unique_ptr<CondNode> ParseCondUnary(Cursor& c);
    void CheckIndex(Store s, uint32_t index);

    // --- emitters
    void EmitOpcode(uint16_t op, int line);
    void EmitArgument(char letter, Cursor& c, int argNo, const CommandInfo& cmd);
    void EmitExpr(const ExprNode& n);
    void EmitCondition(const CondNode& n);
    struct FlatItem;
    void EmitLabelRef(const std::string& name, int line);

    // Counts the error even when the list is full, because Compile decides by errorCount_ whether
    // to produce a file.
    void Error(int line, const std::string& what) {
        if (errors_->size() < MAX_ERRORS) errors_->push_back(name_ + ":" + std::to_string(line) + ": " + what);
        ++errorCount_;
    }

    std::string name_;
    ScenarioCompileOptions options_;
    std::vector<std::string>* errors_;
    size_t errorCount_ = 0;

    std::vector<uint8_t> code_;
    std::vector<Instruction> instructions_;
    std::vector<Block> blocks_;
    std::vector<Label> labels_;
    std::vector<LabelRef> labelRefs_;
    // Looked up while a statement is parsed, so a const has to stand above its first use and is
    // known in this source only.
    std::map<std::string, ConstValue> consts_;
    int seenNo_ = -1;
    int seenNoLine_ = 0;
    // Numbers the R and NOWAITR instructions from 0 in source order; the final count goes into the
    // header. Message text does not raise it.
    uint32_t messageCount_ = 0;
    uint32_t choiceCount_ = 0;
    // State between statements: the block closed by the previous statement (an else may follow
    // an if or DebugIF), and whether its enclosing blocks of an else-if chain still wait to close.
    std::optional<Block> justClosed_;
    bool chainClosePending_ = false;
};

// ----- operand parsers

void SeenCompiler::CheckIndex(Store s, uint32_t index) {
    // Indexed by the Store value, so the order must follow the enum. A count of 0 turns the check
    // off; with a count of 100 the last accepted index is 99. An index held in a variable is not
    // known here and is not checked.
    const uint32_t counts[] = {options_.counts.di, options_.counts.dg, options_.counts.dt,
                               options_.counts.si, options_.counts.sg, options_.counts.st};
    uint32_t n = counts[static_cast<int>(s)];
    if (n != 0 && index >= n)
        throw CompileError{std::string(StoreName(s)) + "[" + std::to_string(index) + "] is beyond the " +
                           std::to_string(n) + " " + StoreName(s) + " variables of the game definition"};
}

// Reads NAME[index] and leaves the cursor behind the ']'. The index is one variable or a constant
// calculation such as DI[BASE + 2]. ParseIndexArg calls back into this method, which is how
// DI[DG[DT[1]]] is read.
VarRef SeenCompiler::ParseVarRef(Cursor& c) {
    VarRef v;
    const Token& t = c.Next();
    if (t.kind != Tok::Ident || !StoreFromName(t.text, &v.store))
        throw CompileError{"a variable (DI, DG, DT, SI, SG, ST) was expected"};
    if (!c.IsOp("[")) throw CompileError{std::string(StoreName(v.store)) + " needs an index: " + StoreName(v.store) + "[n]"};
    c.Next();
    if (IsStoreAt(c)) {
        v.nested = ParseIndexArg(c);
    } else {
        int64_t idx = ParseConstExpr(c);
        if (idx < 0 || idx > 0xFFFFFFFFll) throw CompileError{"variable index " + std::to_string(idx) + " is out of range"};
        v.index = static_cast<uint32_t>(idx);
        CheckIndex(v.store, v.index);
    }
    if (!c.IsOp("]")) throw CompileError{"']' expected after the variable index"};
    c.Next();
    return v;
}

// The index of DI[...] given by a variable: a numeric variable (itself possibly indexed).
IntArg SeenCompiler::ParseIndexArg(Cursor& c) {
    VarRef inner = ParseVarRef(c);
    if (IsStringStore(inner.store)) throw CompileError{"a variable index must be a number or a numeric variable"};
    // Only looks at the ']'; the ParseVarRef call for the outer variable consumes it. DI[DG[0] +
    // 1] is refused because PutVarRef can write just one operand as the index.
    if (!c.IsOp("]")) throw CompileError{"a variable index is a number or one numeric variable"};
    IntArg a;
    a.var = std::make_shared<VarRef>(std::move(inner));
    return a;
}

// Leaves the cursor where it is, so callers advance it themselves after taking the value. Unknown
// names and numeric constants give nullopt alike.
std::optional<std::string> SeenCompiler::TryConstString(const Cursor& c) const {
    if (c.Peek().kind != Tok::Ident) return std::nullopt;
    auto it = consts_.find(c.Peek().text);
    if (it == consts_.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

// Precedence for calculations done while compiling; higher binds tighter, and -1 ends the loop in
// ParseConstExpr. Shifts are allowed here but not in ExprPrec, since ArithCode has no code for
// them.
int SeenConstPrec(const Token& t) {
    if (t.kind != Tok::Op) return -1;
    static const std::pair<const char*, int> p[] = {{"|", 1}, {"^", 2}, {"&", 3}, {"<<", 4}, {">>", 4},
                                                    {"+", 5}, {"-", 5}, {"*", 6}, {"/", 6}, {"%", 6}};
    for (auto& [op, prec] : p)
        if (t.text == op) return prec;
    return -1;
}

int64_t SeenCompiler::ParseConstPrimary(Cursor& c) {
    const Token& t = c.Peek();
    if (t.kind == Tok::Number) { c.Next(); return t.value; }
    // The recursion lets signs stack and bind tighter than a binary operator: -2 * 3 is (-2) * 3,
    // and ~~5 is 5.
    if (t.kind == Tok::Op && (t.text == "-" || t.text == "~" || t.text == "+")) {
        std::string op = t.text;
        c.Next();
        int64_t v = ParseConstPrimary(c);
        return op == "-" ? -v : op == "~" ? ~v : v;
    }
    if (t.kind == Tok::Op && t.text == "(") {
        c.Next();
        int64_t v = ParseConstExpr(c);
        if (!c.IsOp(")")) throw CompileError{"')' expected"};
        c.Next();
        return v;
    }
    if (t.kind == Tok::Ident) {
        auto it = consts_.find(t.text);
        if (it != consts_.end()) {
            if (!std::holds_alternative<int64_t>(it->second))
                throw CompileError{"constant " + t.text + " is a string, a number was expected"};
            c.Next();
            return std::get<int64_t>(it->second);
        }
        // Serves the error text only. "5 + DI[0]" in a number argument ends here, because
        // ParseIntArg takes a variable only at the start.
        Store s;
        if (StoreFromName(t.text, &s)) throw CompileError{"a variable cannot stand inside a constant calculation"};
        throw CompileError{"unknown name \"" + t.text + "\""};
    }
    if (t.kind == Tok::String) throw CompileError{"a string was given where a number was expected"};
    if (t.kind == Tok::End) throw CompileError{"a number was expected"};
    throw CompileError{"unexpected \"" + t.text + "\" where a number was expected"};
}

// Precedence climbing: takes operators of at least minPrec and reads the right side with prec + 1,
// so equal operators group to the left. 10 - 4 - 3 gives 3, and 2 + 3 * 4 reads 3 * 4 as the right
// side and gives 14.
int64_t SeenCompiler::ParseConstExpr(Cursor& c, int minPrec) {
    int64_t v = ParseConstPrimary(c);
    for (;;) {
        int prec = SeenConstPrec(c.Peek());
        if (prec < 0 || prec < minPrec) return v;
        std::string op = c.Next().text;
        int64_t r = ParseConstExpr(c, prec + 1);
        if (op == "+") v += r;
        else if (op == "-") v -= r;
        else if (op == "*") v *= r;
        else if (op == "/" || op == "%") {
            if (r == 0) throw CompileError{"division by zero in a constant"};
            v = op == "/" ? v / r : v % r;
        } else if (op == "&") v &= r;
        else if (op == "|") v |= r;
        else if (op == "^") v ^= r;
        else if (op == "<<") v = r < 0 || r > 62 ? 0 : v << r;
        else v = r < 0 || r > 62 ? 0 : v >> r;
        if (v > 0xFFFFFFFFll * 4 || v < -0xFFFFFFFFll * 4) throw CompileError{"constant calculation out of range"};
    }
}

// Accepts the signed and the unsigned spelling of a 32-bit value: -1 and 0xFFFFFFFF give the same
// bits, while 0x100000000 is refused.
int32_t ToInt32(int64_t v) {
    if (v < INT32_MIN || v > 0xFFFFFFFFll) throw CompileError{"value " + std::to_string(v) + " does not fit in 32 bits"};
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A tagged integer argument: one variable, or a constant calculation.
IntArg SeenCompiler::ParseIntArg(Cursor& c) {
    IntArg a;
    if (IsStoreAt(c)) {
        VarRef v = ParseVarRef(c);
        if (IsStringStore(v.store)) throw CompileError{std::string("a number was expected, not the string variable ") + StoreName(v.store)};
        a.var = std::make_shared<VarRef>(std::move(v));
        // Gives "DI[0] + 1" a message that says what to do. Other leftovers are caught by the
        // AtArgEnd check in EmitArgument.
        if (!c.AtArgEnd() && !c.IsOp(")") && !c.IsOp("]") && SeenConstPrec(c.Peek()) >= 0)
            throw CompileError{"a number argument is a constant or one variable; compute the value into a variable first"};
        return a;
    }
    size_t start = c.i;
    int64_t v = ParseConstExpr(c);
    (void)start;
    a.literal = ToInt32(v);
    return a;
}

// ----- expressions

std::unique_ptr<ExprNode> SeenCompiler::ParseExprPrimary(Cursor& c) {
    if (c.IsOp("(")) {
        c.Next();
        auto n = ParseExpr(c);
        if (!c.IsOp(")")) throw CompileError{"')' expected"};
        c.Next();
        return n;
    }
    if (c.IsOp("-")) {
        c.Next();
        auto x = ParseExprPrimary(c);
        // A minus before a literal is folded, so -5 stays one literal. Anything else becomes 0 -
        // x, as the operator codes have no unary minus; the left node is a default leaf, which is
        // the literal 0.
        if (!x->op && !x->leaf.var) {
            x->leaf.literal = ToInt32(-static_cast<int64_t>(x->leaf.literal));
            return x;
        }
        auto n = std::make_unique<ExprNode>();
        n->op = '-';
        n->left = std::make_unique<ExprNode>();
        n->right = std::move(x);
        return n;
    }
    auto n = std::make_unique<ExprNode>();
    if (IsStoreAt(c)) {
        VarRef v = ParseVarRef(c);
        if (IsStringStore(v.store)) throw CompileError{"string variables cannot be calculated with"};
        n->leaf.var = std::make_shared<VarRef>(std::move(v));
    } else {
        // Takes a single constant and not a constant calculation, so 2 + 3 in an expression is
        // emitted as two operands and an operator.
        n->leaf.literal = ToInt32(ParseConstPrimary(c));
    }
    return n;
}

// Precedence in the source language for calculations the engine carries out. It differs from
// EngineRank: & binds looser than + here but tighter in the engine. FlattenExpr makes up for that
// by nesting.
int ExprPrec(const Token& t) {
    if (t.kind != Tok::Op) return -1;
    static const std::pair<const char*, int> p[] = {{"|", 1}, {"^", 2}, {"&", 3}, {"+", 4},
                                                    {"-", 4}, {"*", 5}, {"/", 5}, {"%", 5}};
    for (auto& [op, prec] : p)
        if (t.text == op) return prec;
    return -1;
}

std::unique_ptr<ExprNode> SeenCompiler::ParseExpr(Cursor& c, int minPrec) {
    auto left = ParseExprPrimary(c);
    for (;;) {
        int prec = ExprPrec(c.Peek());
        if (prec < 0 || prec < minPrec) return left;
        // The operators in ExprPrec are one character long, so text[0] is the whole operator. The
        // prec + 1 below makes a - b - c group as (a - b) - c.
        char op = c.Next().text[0];
        auto right = ParseExpr(c, prec + 1);
        auto n = std::make_unique<ExprNode>();
        n->op = op;
        n->left = std::move(left);
        n->right = std::move(right);
        left = std::move(n);
    }
}

// A stream level: operands (a leaf or a nested level) and the operator after each but the last.
struct Level {
    // Either leaf or nested is set. leaf points into the parsed tree, or to the static zero in
    // FlattenCond, so the tree must outlive the Level.
    struct Operand {
        const IntArg* leaf = nullptr;
        std::unique_ptr<Level> nested;
    };
    std::vector<Operand> operands;
    std::vector<uint8_t> ops;
    // The loosest operator of the level. A single operand has none and gives 99, above the ranks 1
    // to 3, so it is not wrapped.
    int MinRank() const {
        int r = 99;
        for (uint8_t o : ops) r = std::min(r, EngineRank(o));
        return r;
    }
};

// Keeps a level flat if its operators may stand beside one of the given rank, else wraps it as one
// nested operand. The left side may hold equal ranks because the engine folds left to right; the
// right side (strict) must bind tighter. In a - (b - c) the right side has rank 1 against 1 and is
// nested.
std::unique_ptr<Level> WrapIfLooser(std::unique_ptr<Level> l, int rank, bool strict) {
    int min = l->MinRank();
    if (strict ? min > rank : min >= rank) return l;
    auto w = std::make_unique<Level>();
    w->operands.push_back({nullptr, std::move(l)});
    return w;
}

// Flattens the tree into engine levels: a side stays in its parent's level when the engine's
// left-to-right folding by rank gives the tree's grouping, else it becomes a nested level.
std::unique_ptr<Level> FlattenExpr(const ExprNode& n) {
    auto l = std::make_unique<Level>();
    if (!n.op) {
        l->operands.push_back({&n.leaf, nullptr});
        return l;
    }
    uint8_t code = ArithCode(n.op);
    int rank = EngineRank(code);
    // a & b + c parses as a & (b + c): & has rank 3 and the right side rank 1, so b + c is nested.
    // In a + b * c the right side has rank 2 against 1 and stays flat, giving operands a, b, c
    // with codes 1 and 3.
    auto left = WrapIfLooser(FlattenExpr(*n.left), rank, false);
    auto right = WrapIfLooser(FlattenExpr(*n.right), rank, true);
    for (auto& o : left->operands) l->operands.push_back(std::move(o));
    // Operators must stay in step with the operands: those of the left side, this node's, then
    // those of the right side. Each side has one operator fewer than operands, and so has the
    // joined level.
    l->ops = left->ops;
    l->ops.push_back(code);
    for (auto& o : right->operands) l->operands.push_back(std::move(o));
    l->ops.insert(l->ops.end(), right->ops.begin(), right->ops.end());
    return l;
}

// Writes for each operand a kind byte (0 plain, 1 nested), its content and the operator behind it;
// operator 0 ends the level. DI[0] + 5 becomes 00 01 00 00 00 00 01, then 00 00 05 00 00 00 00.
void PutLevel(std::vector<uint8_t>& b, const Level& l) {
    if (l.operands.size() > MAX_OPERANDS_PER_LEVEL)
        throw CompileError{"more than 256 operands at one level; split the calculation with parentheses"};
    for (size_t i = 0; i < l.operands.size(); ++i) {
        const auto& o = l.operands[i];
        if (o.nested) {
            b.push_back(1);
            PutLevel(b, *o.nested);
        } else {
            b.push_back(0);
            PutIntArg(b, *o.leaf);
        }
        b.push_back(i < l.ops.size() ? l.ops[i] : 0);
    }
}

void SeenCompiler::EmitExpr(const ExprNode& n) { PutLevel(code_, *FlattenExpr(n)); }

// ----- conditions

std::unique_ptr<CondNode> SeenCompiler::ParseCondUnary(Cursor& c) {
    // Applies to the next single item, so !DI[0] == 1 compares !DI[0] with 1.
    if (c.IsOp("!")) {
        c.Next();
        auto n = std::make_unique<CondNode>();
        n->kind = CondNode::Not;
        n->items.push_back(ParseCondUnary(c));
        return n;
    }
    // Parentheses hold a condition here, not a calculation, so (DI[0] + 1) > 2 ends in the message
    // about calculations below.
    if (c.IsOp("(")) {
        c.Next();
        auto n = ParseCondOr(c);
        if (!c.IsOp(")")) throw CompileError{"')' expected in the condition"};
        c.Next();
        return n;
    }
    auto n = std::make_unique<CondNode>();
    if (IsStoreAt(c)) {
        VarRef v = ParseVarRef(c);
        if (IsStringStore(v.store)) throw CompileError{"conditions compare numbers; compare strings with strcmp"};
        n->leaf.var = std::make_shared<VarRef>(std::move(v));
    } else {
        n->leaf.literal = ToInt32(ParseConstPrimary(c));
    }
    if (ExprPrec(c.Peek()) >= 0)
        throw CompileError{"conditions compare numbers and variables only; compute \"" + c.Peek().text +
                           "\" calculations into a variable first"};
    return n;
}

// Comparisons have codes 1 to 6; ParseCondAnd and ParseCondOr use 7 and 8 for && and ||, and
// CondRank separates the groups at 7. 0 means no comparison and ends the loop in ParseCondChain.
uint8_t CompareCode(const Token& t) {
    if (t.kind != Tok::Op) return 0;
    static const std::pair<const char*, uint8_t> p[] = {{"==", 1}, {"!=", 2}, {"<", 3}, {">", 4}, {"<=", 5}, {">=", 6}};
    for (auto& [op, code] : p)
        if (t.text == op) return code;
    return 0;
}

std::unique_ptr<CondNode> SeenCompiler::ParseCondChain(Cursor& c) {
    auto first = ParseCondUnary(c);
    // if (DI[0]) has no comparison and stays a bare leaf.
    if (!CompareCode(c.Peek())) return first;
    auto n = std::make_unique<CondNode>();
    n->kind = CondNode::Chain;
    n->items.push_back(std::move(first));
    // One node collects the whole run: a < b < c has three items and two codes and ends up in one
    // level.
    while (uint8_t code = CompareCode(c.Peek())) {
        c.Next();
        n->ops.push_back(code);
        n->items.push_back(ParseCondUnary(c));
    }
    return n;
}

std::unique_ptr<CondNode> SeenCompiler::ParseCondAnd(Cursor& c) {
    auto left = ParseCondChain(c);
    while (c.IsOp("&&")) {
        c.Next();
        // Builds pairs that lean left: a && b && c becomes (a && b) && c. ParseCondOr calls this
        // method for each of its sides, which makes && bind tighter than || in the source.
        auto n = std::make_unique<CondNode>();
        n->kind = CondNode::Logic;
        n->ops.push_back(7);
        n->items.push_back(std::move(left));
        n->items.push_back(ParseCondChain(c));
        left = std::move(n);
    }
    return left;
}

std::unique_ptr<CondNode> SeenCompiler::ParseCondOr(Cursor& c) {
    auto left = ParseCondAnd(c);
    while (c.IsOp("||")) {
        c.Next();
        auto n = std::make_unique<CondNode>();
        n->kind = CondNode::Logic;
        n->ops.push_back(8);
        n->items.push_back(std::move(left));
        n->items.push_back(ParseCondAnd(c));
        left = std::move(n);
    }
    return left;
}

// Condition levels: comparisons (rank 2) chain; && and || (rank 1) are equal and fold left to
// right in the engine, so an && on the right of || (or any logic on the right) is nested.
int CondRank(uint8_t code) { return code >= 7 ? 1 : 2; }
int CondMinRank(const Level& l) {
    int r = 99;
    for (uint8_t o : l.ops) r = std::min(r, CondRank(o));
    return r;
}
std::unique_ptr<Level> CondNested(std::unique_ptr<Level> l) {
    auto w = std::make_unique<Level>();
    w->operands.push_back({nullptr, std::move(l)});
    return w;
}

std::unique_ptr<Level> FlattenCond(const CondNode& n) {
    auto l = std::make_unique<Level>();
    switch (n.kind) {
        case CondNode::Leaf:
            l->operands.push_back({&n.leaf, nullptr});
            return l;
        case CondNode::Not: {
            // !x is x == 0; x nested unless it is one operand.
            static const IntArg zero;
            auto x = FlattenCond(*n.items[0]);
            if (x->operands.size() > 1) x = CondNested(std::move(x));
            // x holds a single operand at this point, so the comparison can be added to its own
            // level. The zero has to be static, because the level keeps its address and is written
            // after this function has returned.
            l = std::move(x);
            l->ops.push_back(1);
            l->operands.push_back({&zero, nullptr});
            return l;
        }
        case CondNode::Chain:
            for (size_t i = 0; i < n.items.size(); ++i) {
                auto x = FlattenCond(*n.items[i]);
                // An item such as !DI[0] or a parenthesised comparison has more than one operand
                // and is nested, so each item adds exactly one operand to the chain.
                if (x->operands.size() > 1) x = CondNested(std::move(x));
                l->operands.push_back(std::move(x->operands[0]));
                if (i < n.ops.size()) l->ops.push_back(n.ops[i]);
            }
            return l;
        case CondNode::Logic: {
            auto left = FlattenCond(*n.items[0]);
            auto right = FlattenCond(*n.items[1]);
            // In DI[0] || DI[1] && DI[2] the right side holds an && and gets its own level; left
            // flat, the engine would compute (DI[0] || DI[1]) && DI[2]. Logic on the left side
            // already has that left-to-right grouping and needs no nesting.
            if (CondMinRank(*right) <= 1) right = CondNested(std::move(right));
            for (auto& o : left->operands) l->operands.push_back(std::move(o));
            l->ops = left->ops;
            l->ops.push_back(n.ops[0]);
            for (auto& o : right->operands) l->operands.push_back(std::move(o));
            l->ops.insert(l->ops.end(), right->ops.begin(), right->ops.end());
            return l;
        }
    }
    return l;
}

void SeenCompiler::EmitCondition(const CondNode& n) { PutLevel(code_, *FlattenCond(n)); }

// ----- emitters

void SeenCompiler::EmitOpcode(uint16_t op, int line) {
    // Recorded before the opcode is written, so pos is the offset of its first byte. An
    // instruction that bypassed this method would be missing from the search in Compile.
    instructions_.push_back({code_.size(), op, line});
    PutU16(code_, op);
}

void SeenCompiler::EmitLabelRef(const std::string& name, int line) {
    labelRefs_.push_back({code_.size(), name, line});
    PutU32(code_, 0);
}

// Shared by EmitArgument and the describe step of CompileCommand, so both messages name an operand
// in the same words.
const char* LetterWords(char l) {
    switch (l) {
        case 'i': return "a number or numeric variable";
        case 'n': return "a numeric variable (DI, DG, DT)";
        case 's': return "a string variable (SI, SG, ST)";
        case 't': return "a string or string variable";
        case 'x': return "a number or a string";
        case 'v': return "a variable";
        case 'l': return "a label (*name)";
        case 'm': return "a message text in quotes";
        case 'e': return "a calculation";
        case 'c': return "a condition";
    }
    return "an operand";
}

// Parses one argument by its signature letter and appends its bytes. The cursor must stand on the
// argument's first token and is left on the comma or End behind it.
void SeenCompiler::EmitArgument(char letter, Cursor& c, int argNo, const CommandInfo& cmd) {
    auto fail = [&](const std::string& why) {
        throw CompileError{std::string(cmd.name) + ": argument " + std::to_string(argNo) + " must be " +
                           LetterWords(letter) + (why.empty() ? "" : " (" + why + ")")};
    };
    const Token& t = c.Peek();
    switch (letter) {
        case 'i': {
            // Caught here so that the message names the command and the argument, which the
            // constant parser does not know.
            if (t.kind == Tok::String || TryConstString(c)) fail("a string was given");
            if (t.kind == Tok::Label) fail("a label was given");
            PutIntArg(code_, ParseIntArg(c));
            break;
        }
        case 'n': case 's': case 'v': {
            if (!IsStoreAt(c)) fail("");
            VarRef v = ParseVarRef(c);
            if (letter == 'n' && IsStringStore(v.store)) fail(std::string(StoreName(v.store)) + " holds strings");
            if (letter == 's' && !IsStringStore(v.store)) fail(std::string(StoreName(v.store)) + " holds numbers");
            PutVarRef(code_, v);
            break;
        }
        case 't': case 'x': {
            // A label is taken as text too: *start gives the string "start", as Lex has dropped
            // the '*'. Tag 8 marks a string literal; the masked bytes and the masked NUL follow.
            if (t.kind == Tok::String || t.kind == Tok::Label || TryConstString(c)) {
                std::string text = t.kind == Tok::Ident ? *TryConstString(c) : t.text;
                c.Next();
                code_.push_back(8);
                PutMasked(code_, ToCp932(text));
            } else if (IsStoreAt(c)) {
                // Parses on a copy to learn the store. For a numeric variable c has not moved, and
                // ParseIntArg reads it again and also reports a calculation such as DI[0] + 1.
                Cursor probe = c;
                VarRef v = ParseVarRef(probe);
                if (letter == 't' && !IsStringStore(v.store)) fail(std::string(StoreName(v.store)) + " holds numbers");
                if (IsStringStore(v.store)) {
                    c = probe;
                    PutVarRef(code_, v);
                } else {
                    PutIntArg(code_, ParseIntArg(c));
                }
            } else {
                if (letter == 't') fail("");
                PutIntArg(code_, ParseIntArg(c));
            }
            break;
        }
        case 'l': {
            if (t.kind != Tok::Label) fail("");
            // The source line is not known here; CompileCommand sets it on the new entry after
            // this call.
            EmitLabelRef(t.text, 0);
            c.Next();
            break;
        }
        case 'm': {
            // Message text is written without a tag byte, and a string variable is not accepted,
            // just a quoted text or a string constant.
            std::optional<std::string> k = TryConstString(c);
            if (t.kind != Tok::String && !k) fail("");
            std::string text = k ? *k : t.text;
            c.Next();
            PutMasked(code_, EncodeMessageText(text));
            break;
        }
        case 'e': {
            auto n = ParseExpr(c);
            EmitExpr(*n);
            break;
        }
        default:
            fail("not written by hand");
    }
    if (!c.AtArgEnd()) throw CompileError{std::string(cmd.name) + ": unexpected \"" + c.Peek().text + "\" in argument " + std::to_string(argNo)};
}

// ----- statements

void SeenCompiler::CloseTopBlock() {
    // Ends the innermost block; blocks_ must not be empty. The block-end instruction takes 2 + 2 +
    // 4 = 8 bytes, and the code size is read after them, so the opener and each registered break
    // receive the position behind the whole instruction.
    Block b = std::move(blocks_.back());
    blocks_.pop_back();
    EmitOpcode(OP_BLOCK_END, b.line);
    PutU16(code_, b.opcode);
    PutU32(code_, b.openerPos);
    uint32_t end = static_cast<uint32_t>(code_.size());
    for (size_t at : b.endPatches) SetU32(code_, at, end);
    justClosed_.reset();
    // Remembered so that an else may follow. The flag below is set for a block of an else-if
    // chain, because the else around it has no '}' of its own in the source.
    if (b.kind == BlockKind::If || b.kind == BlockKind::DebugIF) justClosed_ = b;
    chainClosePending_ = b.chain;
}

void SeenCompiler::FlushChainCloses() {
    // if A {} else if B {} else {} has three '}' but four blocks, since the first else holds the
    // second if. This loop closes such hidden else blocks; closing one sets the flag again if that
    // else belongs to a longer chain.
    while (chainClosePending_) {
        chainClosePending_ = false;
        if (blocks_.empty() || blocks_.back().kind != BlockKind::Else) break;  // cannot happen
        CloseTopBlock();
        justClosed_.reset();
    }
}

void SeenCompiler::CompileBlockClose(int line) {
    if (blocks_.empty()) throw CompileError{"'}' without an open block"};
    (void)line;
    CloseTopBlock();
}

void SeenCompiler::CompileConditionBlock(BlockKind kind, std::string_view rest, int line, bool chain) {
    // rest: "(condition) {"
    const bool isIf = kind == BlockKind::If;
    const char* usage = isIf ? "write: if (condition) {" : "write: while (condition) {";
    const uint16_t opcode = isIf ? OP_IF : OP_WHILE;
    // SplitLine leaves the '{' at the end of the statement, so a '{' placed on the next line is
    // refused.
    if (rest.empty() || rest.back() != '{') throw CompileError{usage};
    rest.remove_suffix(1);
    std::vector<Token> toks = Lex(rest);
    Cursor c{&toks};
    if (!c.IsOp("(")) throw CompileError{usage};
    auto cond = ParseCondOr(c);
    if (c.Peek().kind != Tok::End) throw CompileError{"unexpected \"" + c.Peek().text + "\" after the condition"};
    // The offset must be taken before EmitOpcode appends. The condition is already parsed here, so
    // a syntax error leaves neither bytes nor an open block behind.
    Block b{kind, opcode, static_cast<uint32_t>(code_.size()), {}, chain, line};
    EmitOpcode(opcode, line);
    EmitCondition(*cond);
    b.endPatches.push_back(code_.size());
    PutU32(code_, 0);
    blocks_.push_back(std::move(b));
}

void SeenCompiler::CompileElse(std::string_view rest, int line) {
    if (!justClosed_) throw CompileError{"'else' must follow the '}' of an if or DebugIF block"};
    // The new else takes over the chain mark of the if it follows: if that came from an else if,
    // the outer else still has to be closed, but now after this one. Clearing chainClosePending_
    // puts that close off.
    bool chain = justClosed_->chain;
    justClosed_.reset();
    chainClosePending_ = false;
    size_t a = rest.find_first_not_of(" \t");
    rest = a == std::string_view::npos ? std::string_view() : rest.substr(a);
    bool elseIf = rest.size() >= 2 && rest.substr(0, 2) == "if" && (rest.size() == 2 || rest[2] == ' ' || rest[2] == '(');
    if (!elseIf && rest != "{") throw CompileError{"write: } else {   or   } else if (condition) {"};
    Block b{BlockKind::Else, OP_ELSE, static_cast<uint32_t>(code_.size()), {}, chain, line};
    EmitOpcode(OP_ELSE, line);
    b.endPatches.push_back(code_.size());
    PutU32(code_, 0);
    blocks_.push_back(std::move(b));
    // else if becomes an if inside the else just pushed. Its chain mark makes the close of the
    // inner if trigger the close of that else.
    if (elseIf) {
        std::string_view cond = rest.substr(2);
        size_t s = cond.find_first_not_of(" \t");
        CompileConditionBlock(BlockKind::If, s == std::string_view::npos ? std::string_view() : cond.substr(s), line, true);
    }
}

void SeenCompiler::CompileBreakContinue(bool isBreak, int line) {
    // Searches from the innermost block outwards, so a break within an if finds the while around
    // it.
    auto it = std::find_if(blocks_.rbegin(), blocks_.rend(), [](const Block& b) { return b.kind == BlockKind::While; });
    if (it == blocks_.rend()) throw CompileError{std::string(isBreak ? "break" : "continue") + " outside a while block"};
    if (isBreak) {
        EmitOpcode(OP_BREAK, line);
        PutU32(code_, it->openerPos);
        // Registered with the while, so CloseTopBlock fills it in together with the while's own
        // end field. A continue needs no patch, as the opener's position is already known.
        it->endPatches.push_back(code_.size());
        PutU32(code_, 0);
    } else {
        EmitOpcode(OP_CONTINUE, line);
        PutU32(code_, it->openerPos);
    }
}

void SeenCompiler::CompileMessageLine(const Statement& st) {
    std::string_view text = std::string_view(st.text).substr(1);
    // Drops one space after the '>'; further spaces belong to the text.
    if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    std::string bytes = EncodeMessageText(text);
    // Opcode, tag and line take 2 + 2 + 4 = 8 bytes before the text. The search in Compile starts
    // at pos + 8 and depends on this layout, which CompileCommand repeats for the command form.
    EmitOpcode(OP_MSGWNDTEXT, st.line);
    PutU16(code_, MESSAGE_TAG);
    PutU32(code_, static_cast<uint32_t>(st.line));
    PutMasked(code_, bytes);
}

void SeenCompiler::CompileLabelDefinition(const Statement& st) {
    std::vector<Token> toks = Lex(st.text);
    // If toks[0] is a label, an End or another token follows it, so toks[1] exists; for a lone End
    // the first test already decides.
    if (toks[0].kind != Tok::Label || toks[1].kind != Tok::End) throw CompileError{"a label line holds only *name"};
    const std::string& name = toks[0].text;
    for (const Label& l : labels_)
        if (l.name == name) throw CompileError{"label *" + name + " is already defined at line " + std::to_string(l.line)};
    // CompileStatement has closed a pending else-if chain before this, so the label stands behind
    // the implied block ends.
    labels_.push_back({name, ToCp932(name), static_cast<uint32_t>(code_.size()), st.line});
}

// Chooses the instruction by target and right side: OP_SET_STR for string variables, OP_SET_NUM
// for one literal or variable, OP_SET_EXPR for a calculation. DI[0] = -5 folds to a literal and
// uses OP_SET_NUM; DI[0] = 2 + 3 uses OP_SET_EXPR.
void SeenCompiler::CompileAssignment(const std::vector<Token>& toks, int line) {
    Cursor c{&toks};
    VarRef target = ParseVarRef(c);
    if (!c.IsOp("=")) throw CompileError{"'=' expected"};
    c.Next();
    if (IsStringStore(target.store)) {
        // Supplies the command name for error texts. The table must have an entry for this code,
        // as the pointer is used without a test.
        const CommandInfo* cmd = FindCommandByCode(OP_SET_STR);
        EmitOpcode(OP_SET_STR, line);
        PutVarRef(code_, target);
        EmitArgument('t', c, 2, *cmd);
    } else {
        auto n = ParseExpr(c);
        if (c.Peek().kind != Tok::End) throw CompileError{"unexpected \"" + c.Peek().text + "\" in the calculation"};
        if (!n->op) {
            EmitOpcode(OP_SET_NUM, line);
            PutVarRef(code_, target);
            PutIntArg(code_, n->leaf);
        } else {
            EmitOpcode(OP_SET_EXPR, line);
            PutVarRef(code_, target);
            EmitExpr(*n);
        }
    }
    // EmitArgument also stops at a comma, so SI[0] = "a", "b" is caught here.
    if (c.Peek().kind != Tok::End) throw CompileError{"unexpected \"" + c.Peek().text + "\""};
}

void SeenCompiler::CompileConst(std::string_view rest) {
    std::vector<Token> toks = Lex(rest);
    Cursor c{&toks};
    if (c.Peek().kind != Tok::Ident || !c.IsOp("=", 1)) throw CompileError{"write: const NAME = value"};
    std::string name = c.Next().text;
    Store s;
    if (StoreFromName(name, &s) || name == "const" || name == "seen")
        throw CompileError{"\"" + name + "\" cannot be a constant name"};
    if (consts_.count(name)) throw CompileError{"constant " + name + " is already defined"};
    c.Next();
    ConstValue v;
    // A string constant may copy another one. A number is calculated now and narrowed by ToInt32,
    // so const A = 0xFFFFFFFF holds -1.
    if (c.Peek().kind == Tok::String) v = c.Next().text;
    else if (auto k = TryConstString(c)) { v = *k; c.Next(); }
    else v = static_cast<int64_t>(ToInt32(ParseConstExpr(c)));
    if (c.Peek().kind != Tok::End) throw CompileError{"unexpected \"" + c.Peek().text + "\" after the constant"};
    // Stored last, so a faulty line leaves no entry and a constant cannot refer to itself.
    consts_[name] = std::move(v);
}

void SeenCompiler::CompileSeenNumber(std::string_view rest) {
    std::vector<Token> toks = Lex(rest);
    Cursor c{&toks};
    int64_t n = ParseConstExpr(c);
    if (c.Peek().kind != Tok::End || n < 0 || n > 9999) throw CompileError{"write: seen N   (N from 0 to 9999)"};
    // CompileStatement sets seenNoLine_ after this method returns, so a second seen statement
    // still reports the line of the first.
    if (seenNo_ >= 0) throw CompileError{"the Seen number is already set at line " + std::to_string(seenNoLine_)};
    seenNo_ = static_cast<int>(n);
}

// Names of the table, longest first, for matching a statement's head.
const std::vector<std::string_view>& NamesLongestFirst() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const CommandInfo& c : GetCommandTable())
            if (std::find(v.begin(), v.end(), c.name) == v.end()) v.push_back(c.name);
        // If one name continues another after a blank, the longer must be tried first; the shorter
        // would match and leave the remaining words to be read as arguments.
        std::stable_sort(v.begin(), v.end(), [](auto a, auto b) { return a.size() > b.size(); });
        return v;
    }();
    return names;
}

// A repeated group counts once: a signature of the form i(ts) gives 3.
size_t CountLetters(std::string_view sig) {
    return static_cast<size_t>(std::count_if(sig.begin(), sig.end(), [](char ch) { return ch != '(' && ch != ')'; }));
}

void SeenCompiler::CompileCommand(const Statement& st) {
    std::string_view s = st.text;
    std::string_view name;
    for (std::string_view n : NamesLongestFirst()) {
        // The name must end at a blank, an '@' or the end of the statement, so a command does not
        // match the start of a longer word.
        if (s.substr(0, n.size()) == n && (s.size() == n.size() || s[n.size()] == ' ' || s[n.size()] == '\t' || s[n.size()] == '@')) {
            name = n;
            break;
        }
    }
    if (name.empty()) {
        size_t e = s.find_first_of(" \t");
        throw CompileError{"unknown command \"" + std::string(s.substr(0, e)) + "\""};
    }
    std::string_view rest = s.substr(name.size());
    std::vector<const CommandInfo*> candidates;
    for (const CommandInfo& c : GetCommandTable())
        if (c.name == name) candidates.push_back(&c);
    // NAME@CODE picks one of several commands of the same name by its hexadecimal code. j also
    // counts the '@', so j <= 5 allows four digits. Otherwise code becomes 0x10000, which is above
    // any 16-bit opcode and matches no candidate.
    if (!rest.empty() && rest[0] == '@') {
        size_t j = 1;
        while (j < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[j]))) ++j;
        uint32_t code = j > 1 && j <= 5 ? static_cast<uint32_t>(std::stoul(std::string(rest.substr(1, j - 1)), nullptr, 16)) : 0x10000;
        auto it = std::find_if(candidates.begin(), candidates.end(), [&](const CommandInfo* c) { return c->code == code; });
        if (it == candidates.end()) throw CompileError{"\"" + std::string(name) + "\" has no code " + std::string(rest.substr(0, j))};
        candidates = {*it};
        rest = rest.substr(j);
    }
    std::vector<Token> toks = Lex(rest);
    // Top-level argument count, for the names whose two codes differ in arguments.
    size_t argCount = 0;
    // Counts commas outside brackets. A comma in a string is part of its token and does not count.
    if (toks[0].kind != Tok::End) {
        argCount = 1;
        int depth = 0;
        for (const Token& t : toks) {
            if (t.kind != Tok::Op) continue;
            if (t.text == "(" || t.text == "[") ++depth;
            else if (t.text == ")" || t.text == "]") --depth;
            else if (t.text == "," && depth == 0) ++argCount;
        }
    }
    const CommandInfo* cmd = candidates[0];
    // The first candidate in table order whose letters equal the argument count wins. Without a
    // match the first one stays and is judged by the count check below.
    for (const CommandInfo* c : candidates)
        if (CountLetters(c->signature) == argCount) { cmd = c; break; }

    switch (cmd->code) {
        case OP_IF: case OP_ELSE: case OP_WHILE: case OP_DEBUGIF:
            throw CompileError{"write blocks as  if (condition) {  ...  } else {  ...  },  while (condition) {  ...  },  DebugIF {  ...  }"};
        case OP_BREAK: case OP_CONTINUE:
            if (toks[0].kind != Tok::End) throw CompileError{std::string(cmd->name) + " takes no arguments"};
            // Must come before the EmitOpcode call below, because CompileBreakContinue writes the
            // opcode itself.
            CompileBreakContinue(cmd->code == OP_BREAK, st.line);
            return;
        default: break;
    }

    // The operands the author writes: the fixed and counted operands are the compiler's.
    std::string_view sig = cmd->signature;
    std::string userSig(sig);
    EmitOpcode(cmd->code, st.line);
    switch (cmd->code) {
        case OP_MSGWNDTEXT:
            PutU16(code_, MESSAGE_TAG);
            PutU32(code_, static_cast<uint32_t>(st.line));
            userSig = "m";
            break;
        // The author writes no arguments here; the tag and the running message number are filled
        // in, 0 for the first.
        case OP_R: case OP_NOWAITR:
            PutU16(code_, MESSAGE_TAG);
            PutU32(code_, messageCount_++);
            userSig = "";
            break;
        // The first letter of the signature stands for the choice number written here, so it is
        // cut off before the author's arguments are matched.
        case OP_SEL: case OP_SELEXSET: case OP_SELEXPULSSET:
            PutU32(code_, choiceCount_++);
            userSig = std::string(sig.substr(1));
            break;
        default:
            break;
    }
    // Splits the signature into letters used once and a group that repeats. The ')' has to be the
    // last character, since the - 2 below takes off both parentheses.
    size_t open = userSig.find('(');
    std::string fixed = userSig.substr(0, open);
    std::string group = open == std::string::npos ? "" : userSig.substr(open + 1, userSig.size() - open - 2);
    auto describe = [&] {
        std::string d;
        for (char ch : fixed) d += std::string(d.empty() ? "" : ", ") + LetterWords(ch);
        if (!group.empty()) {
            std::string g;
            for (char ch : group) g += std::string(g.empty() ? "" : ", ") + LetterWords(ch);
            d += std::string(d.empty() ? "" : ", then ") + "any number of (" + g + ")";
        }
        return d.empty() ? std::string("no arguments") : d;
    };
    // With two fixed operands and a group of three, 2, 5 or 8 arguments fit. The group may occur
    // zero times.
    bool countOk = group.empty() ? argCount == fixed.size()
                                 : argCount >= fixed.size() && (argCount - fixed.size()) % group.size() == 0;
    if (!countOk)
        throw CompileError{std::string(cmd->name) + " takes " + describe() + "; " + std::to_string(argCount) +
                           " argument" + (argCount == 1 ? "" : "s") + " given"};
    Cursor c{&toks};
    int argNo = 1;
    for (size_t i = 0; i < argCount; ++i, ++argNo) {
        // With two fixed operands and a group of three, the argument at i = 5 uses group[(5 - 2) %
        // 3], the first letter again.
        char letter = i < fixed.size() ? fixed[i] : group[(i - fixed.size()) % group.size()];
        size_t before = labelRefs_.size();
        EmitArgument(letter, c, argNo, *cmd);
        // EmitArgument records a label reference without its line. One argument adds at most one
        // reference, so the last entry is the right one.
        if (labelRefs_.size() > before) labelRefs_.back().line = st.line;
        if (i + 1 < argCount) c.Next();  // the comma
    }
    // Written even when the group does not occur, so the list still has its end mark.
    if (!group.empty()) code_.push_back(LIST_END);
}

void SeenCompiler::CompileStatement(const Statement& st) {
    std::string_view s = st.text;
    // The word must be followed by a blank, '(' or '{' or end the statement, so a longer command
    // name that starts with "if" is not taken for an if.
    auto startsWord = [&](std::string_view w) {
        return s.substr(0, w.size()) == w && (s.size() == w.size() || s[w.size()] == ' ' || s[w.size()] == '\t' ||
                                              s[w.size()] == '(' || s[w.size()] == '{');
    };
    auto after = [&](size_t n) {
        std::string_view r = s.substr(n);
        size_t a = r.find_first_not_of(" \t");
        return a == std::string_view::npos ? std::string_view() : r.substr(a);
    };
    // Has to come before the code below, which clears the justClosed_ that CompileElse depends on.
    if (startsWord("else")) {
        CompileElse(after(4), st.line);
        return;
    }
    // Anything but an else ends a pending else-if chain and forbids a later else.
    FlushChainCloses();
    justClosed_.reset();
    // The hidden else blocks are closed by now, so this '}' ends the block around them. Otherwise
    // the last '}' of while (..) { if A {} else if B {} } would close the hidden else and leave
    // the while open.
    if (s == "}") { CompileBlockClose(st.line); return; }
    if (s[0] == '>') { CompileMessageLine(st); return; }
    if (s[0] == '*') { CompileLabelDefinition(st); return; }
    if (startsWord("if")) { CompileConditionBlock(BlockKind::If, after(2), st.line, false); return; }
    if (startsWord("while")) { CompileConditionBlock(BlockKind::While, after(5), st.line, false); return; }
    if (startsWord("DebugIF")) {
        if (after(7) != "{") throw CompileError{"write: DebugIF {"};
        // Same layout as a condition block but without the condition: the opcode and then the end
        // field.
        Block b{BlockKind::DebugIF, OP_DEBUGIF, static_cast<uint32_t>(code_.size()), {}, false, st.line};
        EmitOpcode(OP_DEBUGIF, st.line);
        b.endPatches.push_back(code_.size());
        PutU32(code_, 0);
        blocks_.push_back(std::move(b));
        return;
    }
    if (startsWord("const")) { CompileConst(after(5)); return; }
    if (startsWord("seen")) { CompileSeenNumber(after(4)); seenNoLine_ = st.line; return; }
    Store store;
    // Compares the whole leading identifier, so a command name that merely begins with DI is not
    // read as an assignment.
    size_t identEnd = 0;
    while (identEnd < s.size() && IsIdentChar(s[identEnd])) ++identEnd;
    if (StoreFromName(std::string(s.substr(0, identEnd)), &store)) {
        std::vector<Token> toks = Lex(s);
        CompileAssignment(toks, st.line);
        return;
    }
    CompileCommand(st);
}

bool SeenCompiler::Compile(std::string_view source, CompiledSeen* out) {
    // A UTF-8 byte order mark would otherwise stick to the first statement and keep it from being
    // recognised.
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    std::vector<Statement> statements;
    int lineNo = 0;
    size_t pos = 0;
    // With <= the text behind the last newline is read as a line too, even if it is empty; the
    // break then ends the loop.
    while (pos <= source.size()) {
        size_t nl = source.find('\n', pos);
        std::string_view line = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        ++lineNo;
        SplitLine(line, lineNo, &statements);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    for (const Statement& st : statements) {
        // Each statement is tried on its own, so one run can report errors from several places.
        try {
            CompileStatement(st);
        } catch (const CompileError& e) {
            Error(st.line, e.what);
        }
    }
    // At the end of the source no further statement closes a pending chain. Without this call the
    // loop below would report its hidden else as unclosed.
    FlushChainCloses();
    for (const Block& b : blocks_) {
        static const char* const kinds[] = {"if", "else", "while", "DebugIF"};
        Error(b.line, std::string("the ") + kinds[static_cast<int>(b.kind)] + " block opened here is never closed with '}'");
    }

    // Label table, then references.
    std::vector<uint8_t> labelTable;
    std::map<std::string, uint32_t> labelK;
    for (const Label& l : labels_) {
        PutMasked(labelTable, l.cp932);
        // A reference holds the offset of the label's position field within the label table, not
        // the code position. For a first label "a", the name and NUL take 2 bytes, so the value is
        // 2; the field ends at 6, and a second label "bc" gets 6 + 3 = 9.
        labelK[l.name] = static_cast<uint32_t>(labelTable.size());
        PutU32(labelTable, l.offset);
    }
    for (const LabelRef& r : labelRefs_) {
        auto it = labelK.find(r.name);
        if (it == labelK.end()) Error(r.line, "label *" + r.name + " is not defined in this file");
        else SetU32(code_, r.patchAt, it->second);
    }

    // The already-read test of a message looks for the next bytes 04 0E 11 11 after its text;
    // they must be the start of a real "R".
    static const uint8_t pattern[] = {0x04, 0x0E, 0x11, 0x11};
    // Runs after the label references are filled in, since those change the bytes searched. It is
    // skipped once an error has been counted.
    for (const Instruction& ins : instructions_) {
        if (ins.opcode != OP_MSGWNDTEXT || errorCount_ > 0) continue;
        auto it = std::search(code_.begin() + ins.pos + 8, code_.end(), std::begin(pattern), std::end(pattern));
        if (it == code_.end()) continue;
        size_t at = static_cast<size_t>(it - code_.begin());
        // upper_bound finds the first instruction that starts behind the hit, so the one before it
        // contains the hit. That one exists, because the message itself starts before the hit.
        auto owner = std::upper_bound(instructions_.begin(), instructions_.end(), at,
                                      [](size_t p, const Instruction& i) { return p < i.pos; });
        --owner;
        // Accepts the hit only as the opcode of an R. A literal 0x11110E04 is written as 04 0E 11
        // 11 and is refused here.
        if (owner->pos != at || owner->opcode != OP_R)
            Error(owner->line, "the bytes of this line contain 04 0E 11 11, which the already-read test of the message at line " +
                                   std::to_string(ins.line) + " would take for \"R\"; change the value");
    }

    // A seen statement wins over the number in the options, which CompileScenarioFile may have
    // taken from the file name.
    int seenNo = seenNo_ >= 0 ? seenNo_ : options_.seenNo;
    if (seenNo < 0) Error(1, "no Seen number: write \"seen N\" or put four digits in the file name (seen0001.zsc)");
    if (options_.key.correctedKey.empty()) Error(1, "the game definition has an empty key string");
    if (errorCount_ > 0) {
        if (errorCount_ > errors_->size()) errors_->push_back(name_ + ": more errors not shown");
        return false;
    }

    // Five 32-bit header fields make 20 bytes; the label table, the key and the code follow. With
    // a 6-byte label table and an 8-character key, the key starts at 26 and the code at 26 + 9 =
    // 35.
    const uint32_t keyOffset = static_cast<uint32_t>(20 + labelTable.size());
    const size_t keySize = options_.key.correctedKey.size() + 1;
    const uint32_t codeStart = static_cast<uint32_t>(keyOffset + keySize);
    std::vector<uint8_t> file;
    file.reserve(codeStart + code_.size());
    PutU32(file, codeStart);
    PutU32(file, messageCount_);
    PutU32(file, choiceCount_);
    PutU32(file, static_cast<uint32_t>(labels_.size()));
    PutU32(file, keyOffset);
    file.insert(file.end(), labelTable.begin(), labelTable.end());
    // Reserves the key's space, so that file.size() is final when the key is encoded below.
    file.resize(file.size() + keySize);
    file.insert(file.end(), code_.begin(), code_.end());
    // The stored key depends on the final file size.
    std::vector<uint8_t> key = EncodeSeenKey(options_.key.correctedKey, options_.key.gameCodeLength, file.size());
    // The encoded key must not be longer than keySize, or it would overwrite the start of the
    // code.
    std::copy(key.begin(), key.end(), file.begin() + keyOffset);

    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "seen%04d.sdt", seenNo);
    // out is first touched here, so a failed compile leaves it as the caller passed it.
    out->seenNo = seenNo;
    out->fileName = fileName;
    out->bytes = std::move(file);
    out->messageCount = messageCount_;
    out->choiceCount = choiceCount_;
    out->labelCount = static_cast<uint32_t>(labels_.size());
    return true;
}

}  // namespace

// Copies the key string as it stands, so it has to be corrected beforehand. An empty key is a
// failure; error may be null.
bool SeenKeyFromSystemDat(const SystemDat& corrected, SeenKeyInfo* out, std::string* error) {
    out->correctedKey.assign(corrected.def.keyString, BoundedLength(corrected.def.keyString, sizeof corrected.def.keyString));
    out->gameCodeLength = BoundedLength(corrected.def.gameCode, sizeof corrected.def.gameCode);
    if (out->correctedKey.empty()) {
        if (error) *error = "system.dat: the key string is empty, so no Seen can be tied to the game";
        return false;
    }
    return true;
}

VariableCounts VariableCountsFromSystemDat(const SystemDat& sd) {
    // The order must match the members of VariableCounts. A count of 0 turns off the index check
    // for that store.
    return {sd.def.diCount, sd.def.dgCount, sd.def.dtCount, sd.def.siCount, sd.def.sgCount, sd.def.stCount};
}

bool CompileScenarioSource(std::string_view sourceUtf8, const std::string& displayName,
                           const ScenarioCompileOptions& options, CompiledSeen* out, std::vector<std::string>* errors) {
    SeenCompiler compiler(displayName, options, errors);
    return compiler.Compile(sourceUtf8, out);
}

int SeenNumberFromFileName(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    for (size_t i = 0; i + 4 <= stem.size(); ++i) {
        auto digit = [&](size_t k) { return k < stem.size() && stem[k] >= '0' && stem[k] <= '9'; };
        // Finds the first run of exactly four digits: seen0001 gives 1, and part12345_0070 gives
        // 70, as the run of five is passed over. i == 0 is tested first because i - 1 would wrap
        // around.
        if ((i == 0 || !digit(i - 1)) && digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4))
            return std::stoi(stem.substr(i, 4));
    }
    return -1;
}

bool CompileScenarioFile(const std::filesystem::path& path, const ScenarioCompileOptions& options, CompiledSeen* out,
                         std::vector<std::string>* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors->push_back(path.string() + ": cannot be read");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // A copy, so a number taken from one file name does not carry over to the next source.
    ScenarioCompileOptions o = options;
    if (o.seenNo < 0) o.seenNo = SeenNumberFromFileName(path);
    return CompileScenarioSource(ss.str(), path.string(), o, out, errors);
}

bool CompileScenarioFiles(const std::vector<std::filesystem::path>& paths, const ScenarioCompileOptions& options,
                          std::vector<CompiledSeen>* out, std::vector<std::string>* errors) {
    bool ok = true;
    std::map<int, std::string> numbers;
    for (const auto& p : paths) {
        CompiledSeen seen;
        // Goes on after a failed source, so the errors of the others are gathered too. *out may
        // then hold the sources that did compile; callers have to check the result before using
        // it.
        if (!CompileScenarioFile(p, options, &seen, errors)) {
            ok = false;
            continue;
        }
        // Keeps the first path for each Seen number. seen0001.zsc and another file that says "seen
        // 1" would both produce seen0001.sdt, so the second is refused.
        auto [it, fresh] = numbers.emplace(seen.seenNo, p.string());
        if (!fresh) {
            errors->push_back(p.string() + ": Seen " + std::to_string(seen.seenNo) + " is also compiled from " + it->second);
            ok = false;
            continue;
        }
        out->push_back(std::move(seen));
    }
    return ok;
}
