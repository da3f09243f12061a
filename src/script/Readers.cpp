// Operand readers, the expression and condition evaluators and message text.
#include "script/Readers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/KeyScheme.h"
#include "platform/Platform.h"
#include "script/ScriptError.h"

namespace {

// Where a reader reads: the image of the context's process (nullptr when it has no Seen).
const SeenEntry* CurrentSeen(ScriptContext& ctx) {
    ProcState* st = ctx.State();
    return st ? st->seen : nullptr;
}

// Marks a read past the image end: the cursor goes to the end and the command is faulty.
void FaultAtEnd(ScriptContext& ctx) {
    ctx.fault = true;
    ProcState* st = ctx.State();
    if (st && st->seen) st->cursor = st->seen->Size();
}

// The failing half of TakeBytes: no Seen, an earlier fault, or too few bytes left.
[[gnu::noinline]] bool FailTake(ScriptContext& ctx, ProcState* st) {
    if (!st || !st->seen || ctx.fault) {
        ctx.fault = true;
        return false;
    }
    FaultAtEnd(ctx);
    return false;
}

// n bytes at the cursor, which moves past them. Every operand read comes through here, so the
// common case is kept small enough to inline.
inline bool TakeBytes(ScriptContext& ctx, size_t n, const uint8_t** out) {
    ProcState* st = ctx.State();
    if (st && !ctx.fault) {
        if (const SeenEntry* seen = st->seen) {
            size_t size = seen->image.size();
            uint32_t cursor = st->cursor;
            if (cursor <= size && size - cursor >= n) {
                *out = seen->image.data() + cursor;
                st->cursor = cursor + static_cast<uint32_t>(n);
                return true;
            }
        }
    }
    return FailTake(ctx, st);
}

inline uint8_t TakeU8(ScriptContext& ctx) {
    const uint8_t* p = nullptr;
    return TakeBytes(ctx, 1, &p) ? p[0] : 0;
}

inline uint32_t TakeU32(ScriptContext& ctx) {
    const uint8_t* p = nullptr;
    if (!TakeBytes(ctx, 4, &p)) return 0;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reader nesting: the outermost reader traces its argument.
struct DepthScope {
    ScriptContext& ctx;
    explicit DepthScope(ScriptContext& c) : ctx(c) {
        if (++ctx.depth > MAX_OPERAND_NESTING) FaultAtEnd(ctx);
    }
    ~DepthScope() { --ctx.depth; }
    bool Outermost() const { return ctx.depth == 1; }
};

void TraceInt(DepthScope& d, int32_t v) {
    if (!d.Outermost() || !TraceOn()) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    AppendTraceArg(d.ctx, buf);
}

void TraceStr(DepthScope& d, const std::string& s) {
    if (!d.Outermost() || !TraceOn()) return;
    AppendTraceArg(d.ctx, "\"" + s + "\"");
}

void TraceVar(DepthScope& d, uint8_t store, uint32_t index) {
    if (!d.Outermost() || !TraceOn()) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s[%d]", GetVarStoreName(store), static_cast<int32_t>(index));
    AppendTraceArg(d.ctx, buf);
}

// A scrambled NUL-terminated literal, cut at max bytes (the rest is consumed).
std::string ReadScrambledText(ScriptContext& ctx, size_t max) {
    std::string s;
    for (;;) {
        const uint8_t* p = nullptr;
        if (!TakeBytes(ctx, 1, &p)) break;
        uint8_t b = static_cast<uint8_t>(*p ^ gSeenTextMask);
        if (b == 0) break;
        if (s.size() < max) s.push_back(static_cast<char>(b));
    }
    return s;
}

// An index outside its store; not reported when the read already ran past the image end.
void ReportVarOutOfRange(ScriptContext& ctx, uint8_t store, uint32_t index) {
    if (ctx.fault) return;
    ShowScriptError(ctx, FormatCp932(script_text::VAR_OUT_OF_RANGE, GetVarStoreName(store), index));
}

// Scratch elements for references that name no element; refilled before each use.
thread_local int32_t tIntScratch = 0;
thread_local char tStrScratch[STR_VAR_SIZE];

int32_t* IntScratch() {
    tIntScratch = 0;
    return &tIntScratch;
}
char* StrScratch() {
    std::memset(tStrScratch, 0, sizeof tStrScratch);
    return tStrScratch;
}

uint8_t IntStoreOfTag(uint8_t tag) { return static_cast<uint8_t>((tag & 3) - 1); }          // 1-3, 5-7
uint8_t StrStoreOfTag(uint8_t tag) { return static_cast<uint8_t>(STORE_SI + (tag & 3) - 1); }  // 9-11, 13-15
bool IsIntVarTag(uint8_t t) { return (t >= 1 && t <= 3) || (t >= 5 && t <= 7); }
bool IsStrVarTag(uint8_t t) { return (t >= 9 && t <= 11) || (t >= 13 && t <= 15); }
bool IsNestedTag(uint8_t t) { return (t & 4) != 0; }

// The index of a variable tag: a direct u32 (low 16 bits when lowBits) or a nested integer.
uint32_t ReadVarIndex(ScriptContext& ctx, uint8_t tag, bool lowBits) {
    if (IsNestedTag(tag)) return static_cast<uint32_t>(ReadIntArg(ctx));
    uint32_t idx = TakeU32(ctx);
    return lowBits ? (idx & 0xFFFF) : idx;
}

std::string VarText(const char* p) { return std::string(p, strnlen(p, STR_VAR_SIZE - 1)); }

// Consumes the payload of a tag the reader does not accept. Unknown tags carry no known
// payload; nothing more is consumed.
void SkipPayload(ScriptContext& ctx, uint8_t tag) {
    if (tag == ARG_INT) {
        TakeU32(ctx);
    } else if (tag == ARG_STR) {
        ReadScrambledText(ctx, 0);
    } else if (IsIntVarTag(tag) || IsStrVarTag(tag)) {
        ReadVarIndex(ctx, tag, false);
    }
}

// An integer operand (literal or numeric variable) after its tag was read.
int32_t ReadIntPayload(ScriptContext& ctx, uint8_t tag) {
    if (tag == ARG_INT) return static_cast<int32_t>(TakeU32(ctx));
    uint32_t idx = ReadVarIndex(ctx, tag, false);
    uint8_t store = IntStoreOfTag(tag);
    if (int32_t* p = FindIntVar(store, idx)) return *p;
    ReportVarOutOfRange(ctx, store, idx);
    return 0;
}

// A string operand after its tag was read.
std::string ReadStrPayload(ScriptContext& ctx, uint8_t tag) {
    if (tag == ARG_STR) return ReadScrambledText(ctx, STR_ARG_SIZE - 1);
    if (IsStrVarTag(tag)) {
        uint32_t idx = ReadVarIndex(ctx, tag, false);
        uint8_t store = StrStoreOfTag(tag);
        if (const char* p = FindStrVar(store, idx)) return VarText(p);
        ReportVarOutOfRange(ctx, store, idx);
        return std::string();
    }
    SkipPayload(ctx, tag);
    return std::string();
}

// A variable reference operand of an accepted kind: 1 numeric, 2 string, with its store and
// index (the index in its low 16 bits when direct). Any other tag gives 0 and its payload is
// skipped. The outermost reference traces as "DI[5]", or "Err" when refused.
int ReadVarRefOperand(ScriptContext& ctx, bool acceptNum, bool acceptStr, uint8_t* store, uint32_t* index) {
    DepthScope d(ctx);
    *store = 0;
    *index = 0;
    if (ctx.fault) return 0;
    uint8_t tag = TakeU8(ctx);
    int kind = (acceptNum && IsIntVarTag(tag)) ? 1 : (acceptStr && IsStrVarTag(tag)) ? 2 : 0;
    if (kind == 0) {
        SkipPayload(ctx, tag);
        if (d.Outermost()) AppendTraceArg(ctx, "Err");
        return 0;
    }
    *index = ReadVarIndex(ctx, tag, true);
    *store = kind == 1 ? IntStoreOfTag(tag) : StrStoreOfTag(tag);
    TraceVar(d, *store, *index);
    return kind;
}

}  // namespace

uint32_t CodeSize(const SeenEntry& seen) {
    return seen.Size() > seen.codeStart ? seen.Size() - seen.codeStart : 0;
}

void SetCursorToCode(ScriptContext& ctx, uint32_t offset) {
    ProcState* st = ctx.State();
    if (!st || !st->seen) return;
    uint64_t pos = static_cast<uint64_t>(st->seen->codeStart) + offset;
    st->cursor = static_cast<uint32_t>(std::min<uint64_t>(pos, st->seen->Size()));
}

int32_t TruncToInt32(double v) {
    if (std::isnan(v) || v >= 2147483648.0 || v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint8_t ReadU8(ScriptContext& ctx) { return TakeU8(ctx); }

uint16_t ReadU16(ScriptContext& ctx) {
    const uint8_t* p = nullptr;
    return TakeBytes(ctx, 2, &p) ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t ReadU32(ScriptContext& ctx) { return TakeU32(ctx); }

uint8_t PeekU8(ScriptContext& ctx) {
    const SeenEntry* seen = CurrentSeen(ctx);
    ProcState* st = ctx.State();
    if (!seen || st->cursor >= seen->Size()) return 0xFF;
    return seen->image[st->cursor];
}

int32_t ReadIntArg(ScriptContext& ctx) {
    DepthScope d(ctx);
    if (ctx.fault) return 0;
    uint8_t tag = TakeU8(ctx);
    int32_t v = 0;
    if (tag == ARG_INT || IsIntVarTag(tag)) v = ReadIntPayload(ctx, tag);
    else SkipPayload(ctx, tag);
    TraceInt(d, v);
    return v;
}

int32_t* ReadNumVarRef(ScriptContext& ctx) {
    uint8_t store;
    uint32_t idx;
    if (ReadVarRefOperand(ctx, true, false, &store, &idx) == 0) return IntScratch();
    if (int32_t* p = FindIntVar(store, idx)) return p;
    ReportVarOutOfRange(ctx, store, idx);
    return IntScratch();
}

char* ReadStrVarRef(ScriptContext& ctx) {
    uint8_t store;
    uint32_t idx;
    if (ReadVarRefOperand(ctx, false, true, &store, &idx) == 0) return StrScratch();
    if (char* p = FindStrVar(store, idx)) return p;
    ReportVarOutOfRange(ctx, store, idx);
    return StrScratch();
}

std::string ReadStrArg(ScriptContext& ctx) {
    DepthScope d(ctx);
    if (ctx.fault) return std::string();
    uint8_t tag = TakeU8(ctx);
    std::string s;
    if (tag == ARG_INT || IsIntVarTag(tag)) {
        // An integer where a string belongs: its decimal text.
        s = std::to_string(ReadIntPayload(ctx, tag));
    } else {
        s = ReadStrPayload(ctx, tag);
    }
    TraceStr(d, s);
    return s;
}

int ReadIntOrStrArg(ScriptContext& ctx, int32_t* value, std::string* text) {
    DepthScope d(ctx);
    *value = 0;
    text->clear();
    if (ctx.fault) return 0;
    uint8_t tag = TakeU8(ctx);
    if (tag == ARG_INT || IsIntVarTag(tag)) {
        *value = ReadIntPayload(ctx, tag);
        TraceInt(d, *value);
        return 0;
    }
    if (tag == ARG_STR || IsStrVarTag(tag)) {
        *text = ReadStrPayload(ctx, tag);
        TraceStr(d, *text);
        return 1;
    }
    TraceInt(d, 0);
    return 0;
}

int ReadVarRefArg(ScriptContext& ctx, uint8_t* store, uint32_t* index) {
    return ReadVarRefOperand(ctx, true, true, store, index);
}

uint32_t ReadLabelTarget(ScriptContext& ctx) {
    uint32_t k = TakeU32(ctx);
    const SeenEntry* seen = CurrentSeen(ctx);
    if (!seen || ctx.fault) return 0;
    uint64_t field = static_cast<uint64_t>(SEEN_HEADER_SIZE) + k;
    if (field + 4 > seen->Size()) return CodeSize(*seen);
    const uint8_t* p = seen->image.data() + field;
    uint32_t off = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return std::min(off, CodeSize(*seen));
}

bool HasMoreArgs(ScriptContext& ctx) {
    if (ctx.fault) return false;
    const SeenEntry* seen = CurrentSeen(ctx);
    ProcState* st = ctx.State();
    if (!seen || st->cursor >= seen->Size()) {
        FaultAtEnd(ctx);
        return false;
    }
    if (seen->image[st->cursor] < 0xFF) return true;
    ++st->cursor;
    return false;
}

namespace {

// Reads scrambled message bytes through next(), expanding the placeholders.
template <typename NextByte>
size_t DecodeMessage(ScriptEngine& engine, NextByte next, std::string* out, size_t limit) {
    out->clear();
    size_t max = limit > 0 ? limit - 1 : 0;
    bool afterLead = false;
    bool full = false;
    int b;
    while ((b = next()) > 0) {
        uint8_t c = static_cast<uint8_t>(b);
        if (!afterLead && c >= 1 && c <= MSG_PLACEHOLDER_COUNT) {
            const PlaceholderSlot& slot = engine.placeholders[c - 1];
            const char* p = FindStrVar(static_cast<uint8_t>(STORE_SI + std::min<uint8_t>(slot.kind, 2)), slot.index);
            std::string ins = p ? VarText(p) : std::string();
            if (!full) {
                if (out->size() + ins.size() >= max && !ins.empty()) full = true;
                else out->append(ins);
            }
            continue;
        }
        afterLead = !afterLead && IsCp932LeadByte(c);
        if (!full) {
            if (out->size() >= max) full = true;
            else out->push_back(static_cast<char>(c));
        }
    }
    return out->size();
}

}  // namespace

size_t ReadMessageText(ScriptContext& ctx, std::string* out, size_t limit) {
    DepthScope d(ctx);
    size_t n = DecodeMessage(ctx.engine, [&]() -> int {
        const uint8_t* p = nullptr;
        if (!TakeBytes(ctx, 1, &p)) return -1;
        return static_cast<uint8_t>(*p ^ gSeenTextMask);
    }, out, limit);
    TraceStr(d, *out);
    return n;
}

size_t ReadMessageTextAt(ScriptContext& ctx, const SeenEntry& seen, uint32_t* cursor, std::string* out, size_t limit) {
    DepthScope d(ctx);
    size_t n = DecodeMessage(ctx.engine, [&]() -> int {
        if (*cursor >= seen.Size()) return -1;
        return static_cast<uint8_t>(seen.image[(*cursor)++] ^ gSeenTextMask);
    }, out, limit);
    TraceStr(d, *out);
    return n;
}

namespace {

// The operands and operators of one expression level. Most levels hold a few operands, so
// they live on the stack; a longer level moves to the heap.
template <typename T, size_t N>
class LevelBuffer {
public:
    LevelBuffer() = default;
    LevelBuffer(const LevelBuffer&) = delete;
    LevelBuffer& operator=(const LevelBuffer&) = delete;

    void push_back(T v) {
        if (data_ == inline_ && size_ < N) inline_[size_++] = v;
        else Spill(v);
    }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    // Keeps the first n elements (n <= size()); no element is added afterwards.
    void shrink(size_t n) { size_ = n; }

private:
    [[gnu::noinline]] void Spill(T v) {
        if (data_ == inline_) heap_.assign(inline_, inline_ + size_);
        heap_.push_back(v);
        data_ = heap_.data();
        ++size_;
    }

    T inline_[N];
    std::vector<T> heap_;
    T* data_ = inline_;
    size_t size_ = 0;
};

constexpr size_t LEVEL_INLINE = 8;
using ExprValues = LevelBuffer<double, LEVEL_INLINE>;
using CondValues = LevelBuffer<int32_t, LEVEL_INLINE>;
using LevelOps = LevelBuffer<uint8_t, LEVEL_INLINE>;  // the operator after each operand; the last is 0

double EvalExprLevel(ScriptContext& ctx);
int32_t EvalCondLevel(ScriptContext& ctx);

template <typename Values, typename ReadOperand>
void ReadLevel(ScriptContext& ctx, Values& vals, LevelOps& ops, ReadOperand readOperand) {
    for (;;) {
        vals.push_back(readOperand());
        uint8_t op = ctx.fault ? 0 : TakeU8(ctx);
        ops.push_back(op);
        if (op == 0 || ctx.fault) break;
    }
    ops.back() = 0;
}

int32_t Remainder(int32_t a, int32_t b) {
    if (b == 0) return 0;              // defined: no remainder by zero
    if (b == -1) return 0;             // also covers INT32_MIN % -1
    return a % b;
}

// The passes below fold runs of operators in place: the folded list is written from the
// front while the reading index runs ahead of it, and the list ends with operator 0.
double EvalExprLevel(ScriptContext& ctx) {
    ExprValues vals;
    LevelOps ops;
    ReadLevel(ctx, vals, ops, [&]() -> double {
        uint8_t kind = TakeU8(ctx);
        if (ctx.fault) return 0.0;
        if (kind == 1) {
            if (++ctx.depth > MAX_OPERAND_NESTING) { --ctx.depth; FaultAtEnd(ctx); return 0.0; }
            double v = EvalExprLevel(ctx);
            --ctx.depth;
            return v;
        }
        return static_cast<double>(ReadIntArg(ctx));
    });
    if (vals.size() == 1) return vals[0];
    // Pass 1: & | ^ (equal rank, left to right) on values truncated to int32.
    size_t n = 0;
    for (size_t i = 0; i < vals.size();) {
        if (ops[i] >= 6 && ops[i] <= 8) {
            int32_t acc = TruncToInt32(vals[i]);
            size_t j = i;
            while (ops[j] >= 6 && ops[j] <= 8) {
                int32_t r = TruncToInt32(vals[j + 1]);
                acc = ops[j] == 6 ? (acc & r) : ops[j] == 7 ? (acc | r) : (acc ^ r);
                ++j;
            }
            vals[n] = acc;
            ops[n] = ops[j];
            ++n;
            i = j + 1;
        } else {
            vals[n] = vals[i];
            ops[n] = ops[i];
            ++n;
            ++i;
        }
    }
    vals.shrink(n);
    ops.shrink(n);
    // Pass 2: * / in doubles, % on int32.
    n = 0;
    for (size_t i = 0; i < vals.size();) {
        if (ops[i] >= 3 && ops[i] <= 5) {
            double acc = vals[i];
            size_t j = i;
            while (ops[j] >= 3 && ops[j] <= 5) {
                double r = vals[j + 1];
                if (ops[j] == 3) acc *= r;
                else if (ops[j] == 4) acc /= r;
                else acc = Remainder(TruncToInt32(acc), TruncToInt32(r));
                ++j;
            }
            vals[n] = acc;
            ops[n] = ops[j];
            ++n;
            i = j + 1;
        } else {
            vals[n] = vals[i];
            ops[n] = ops[i];
            ++n;
            ++i;
        }
    }
    // Pass 3: + and -.
    double result = vals[0];
    for (size_t i = 1; i < n; ++i) {
        if (ops[i - 1] == 1) result += vals[i];
        else if (ops[i - 1] == 2) result -= vals[i];
    }
    return result;
}

bool Compare(int32_t a, uint8_t op, int32_t b) {
    switch (op) {
        case 1: return a == b;
        case 2: return a != b;
        case 3: return a < b;
        case 4: return a > b;
        case 5: return a <= b;
        default: return a >= b;
    }
}

int32_t EvalCondLevel(ScriptContext& ctx) {
    CondValues vals;
    LevelOps ops;
    ReadLevel(ctx, vals, ops, [&]() -> int32_t {
        uint8_t kind = TakeU8(ctx);
        if (ctx.fault) return 0;
        if (kind == 1) {
            if (++ctx.depth > MAX_OPERAND_NESTING) { --ctx.depth; FaultAtEnd(ctx); return 0; }
            int32_t v = EvalCondLevel(ctx);
            --ctx.depth;
            return v;
        }
        return ReadIntArg(ctx);
    });
    if (vals.size() == 1) return vals[0] != 0 ? 1 : 0;
    // Pass 1: chains of comparisons; lone operands count as their truth.
    size_t n = 0;
    for (size_t i = 0; i < vals.size();) {
        if (ops[i] >= 1 && ops[i] <= 6) {
            bool ok = true;
            size_t j = i;
            while (ops[j] >= 1 && ops[j] <= 6) {
                ok = Compare(vals[j], ops[j], vals[j + 1]) && ok;
                ++j;
            }
            vals[n] = ok ? 1 : 0;
            ops[n] = ops[j];
            ++n;
            i = j + 1;
        } else {
            vals[n] = vals[i] != 0 ? 1 : 0;
            ops[n] = ops[i];
            ++n;
            ++i;
        }
    }
    // Pass 2: && and || with equal rank, left to right.
    int32_t result = vals[0];
    for (size_t i = 1; i < n; ++i) {
        if (ops[i - 1] == 7) result = (result && vals[i]) ? 1 : 0;
        else if (ops[i - 1] == 8) result = (result || vals[i]) ? 1 : 0;
    }
    return result;
}

}  // namespace

double EvalArithExpr(ScriptContext& ctx) {
    DepthScope d(ctx);
    double v = ctx.fault ? 0.0 : EvalExprLevel(ctx);
    TraceInt(d, TruncToInt32(v));
    return v;
}

int32_t EvalCondition(ScriptContext& ctx) {
    DepthScope d(ctx);
    int32_t v = ctx.fault ? 0 : EvalCondLevel(ctx);
    TraceInt(d, v);
    return v;
}
