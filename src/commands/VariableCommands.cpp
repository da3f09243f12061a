// Variable commands: store initialisation, integer arithmetic, expressions, random numbers,
// circle and angle functions, decimal shifts, strings and formatting.
#include <cmath>
#include <cstring>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "script/Readers.h"
#include "script/ScriptFormat.h"
#include "script/ScriptRandom.h"

namespace {

// pi as the single-precision value the angle functions use.
constexpr double SCRIPT_PI = static_cast<double>(3.1415927410125732f);

// Clears a whole store with one memset, which needs its elements to lie in one block from element
// 0. The count is tested first, so element 0 of an empty store is not looked up.
void BodyInit(ScriptContext& ctx, const CommandInfo& info, uint8_t store) {
    TraceCommand(ctx, info.name);
    // Relies on the numbering of the stores: integer stores go up to STORE_DT, string stores come
    // after it.
    if (store <= STORE_DT) {
        uint32_t n = GetVarCount(store);
        if (n) std::memset(FindIntVar(store, 0), 0, n * sizeof(int32_t));
    } else {
        uint32_t n = GetVarCount(store);
        // Zero bytes leave each string empty, as its first byte is the terminator. The count is
        // widened before it is multiplied by the element size.
        if (n) std::memset(FindStrVar(store, 0), 0, static_cast<size_t>(n) * STR_VAR_SIZE);
    }
}

// A body in the table receives only the context and the command, so each store gets a small
// wrapper that supplies its number.
void BodyInitDI(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_DI); }
void BodyInitDG(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_DG); }
void BodyInitDT(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_DT); }
void BodyInitSI(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_SI); }
void BodyInitSG(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_SG); }
void BodyInitST(ScriptContext& c, const CommandInfo& i) { BodyInit(c, i, STORE_ST); }

// The store and index of an element pointer; false for a scratch element.
bool LocateIntVar(const int32_t* p, uint8_t* store, uint32_t* index) {
    // Walks the integer stores by number, so STORE_DI to STORE_DT must stay consecutive.
    for (uint8_t s = STORE_DI; s <= STORE_DT; ++s) {
        uint32_t n = GetVarCount(s);
        const int32_t* base = n ? FindIntVar(s, 0) : nullptr;
        // The end is exclusive: with n = 100, base + 99 gives index 99 and base + 100 is not in
        // this store. When no store matches, the two outputs keep their old values.
        if (base && p >= base && p < base + n) {
            *store = s;
            *index = static_cast<uint32_t>(p - base);
            return true;
        }
    }
    return false;
}

void BodyHenSetRange(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* a = ReadNumVarRef(ctx);
    uint8_t sa = 0, sb = 0;
    uint32_t ia = 0, ib = 0;
    bool okA = LocateIntVar(a, &sa, &ia);  // before the second reference reuses a scratch
    int32_t* b = ReadNumVarRef(ctx);
    bool okB = LocateIntVar(b, &sb, &ib);
    int32_t v = ReadIntArg(ctx);
    // LocateIntVar also fails for scratch elements, so a range with such an end writes nothing and
    // shows no error here.
    if (ctx.fault || !okA || !okB || sa != sb) return;  // both ends must lie in one store
    int32_t* base = FindIntVar(sa, 0);
    // The ends may come in either order and both are included: indexes 9 and 5 fill the five
    // elements 5 to 9. The value was read once beforehand, so overwriting its own variable does
    // not change it.
    for (uint32_t i = std::min(ia, ib); i <= std::max(ia, ib); ++i) base[i] = v;
}

// Common ending of the calculating commands: after a fault the variable keeps its value and no
// result is traced. Callers may therefore compute first and leave the test to this function.
void Store(ScriptContext& ctx, int32_t* var, int32_t v) {
    if (ctx.fault) return;
    *var = v;
    TraceResult(ctx, v);
}

void BodySetNum(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t v = ReadIntArg(ctx);
    Store(ctx, var, v);
}

// Wrapping int32 arithmetic; division and remainder by 0 give 0, INT32_MIN / -1 wraps.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t Divide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // Negates in unsigned arithmetic, because INT32_MIN / -1 overflows int32, which is undefined
    // in C++. Other quotients round toward zero: -7 / 2 gives -3.
    if (b == -1) return Wrap(0u - static_cast<uint32_t>(a));
    return a / b;
}
int32_t Modulo(int32_t a, int32_t b) {
    // The remainder by -1 is 0 for every number, and a % b would be undefined for INT32_MIN.
    // Otherwise the sign follows a: -7 % 3 gives -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// The operation is a template argument, so each instance has the plain signature of a body and can
// be attached directly.
template <int32_t (*Op)(int32_t, int32_t)>
void BodyBinary(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t a = ReadIntArg(ctx);
    int32_t b = ReadIntArg(ctx);
    // Op runs before Store tests for a fault, so each operation must be defined for every pair of
    // operands, zero divisors included.
    Store(ctx, var, Op(a, b));
}

// Signed overflow is undefined, so the sum is formed unsigned: 2147483647 + 1 gives -2147483648.
// Sub and Mul work the same way.
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int32_t And(int32_t a, int32_t b) { return a & b; }
int32_t Or(int32_t a, int32_t b) { return a | b; }
int32_t Xor(int32_t a, int32_t b) { return a ^ b; }

void BodyExpr(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    double v = EvalArithExpr(ctx);
    Store(ctx, var, TruncToInt32(v));
}

void BodyRand(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t a = ReadIntArg(ctx);
    int32_t b = ReadIntArg(ctx);
    // Store would test the fault too, but only after the random number had been drawn from the
    // operands of a failed read.
    if (ctx.fault) return;
    Store(ctx, var, ScriptRandomRange(a, b));
}

// The angle carries its decimals as an integer: 455 with decimals 1 is 45.5 degrees. With decimals
// of 0 or less it is taken as whole degrees.
double ScaledAngle(int32_t angle, int32_t decimals) {
    return decimals > 0 ? static_cast<double>(angle) / std::pow(10.0, decimals) : static_cast<double>(angle);
}

void BodyCircle(ScriptContext& ctx, const CommandInfo& info, bool sine) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t r = ReadIntArg(ctx);
    int32_t angle = ReadIntArg(ctx);
    int32_t decimals = ReadIntArg(ctx);
    // The negated angle changes only the sine, so positive angles turn counter-clockwise where y
    // grows downward. Radius 100, angle 300 and decimals 1 mean 30 degrees: X gives 86 and Y gives
    // -50.
    double a = -ScaledAngle(angle, decimals) * SCRIPT_PI / 180.0;
    Store(ctx, var, TruncToInt32(static_cast<double>(r) * (sine ? std::sin(a) : std::cos(a))));
}
void BodyCircleX(ScriptContext& c, const CommandInfo& i) { BodyCircle(c, i, false); }
void BodyCircleY(ScriptContext& c, const CommandInfo& i) { BodyCircle(c, i, true); }

void BodyAngle(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t x1 = ReadIntArg(ctx), y1 = ReadIntArg(ctx), x2 = ReadIntArg(ctx), y2 = ReadIntArg(ctx);
    int32_t decimals = ReadIntArg(ctx);
    // The differences are taken as doubles, so distant points cannot overflow int32. There is no
    // negation here, so angles grow in the opposite sense to BodyCircle. Two equal points give 0.
    double d = std::atan2(static_cast<double>(y2) - y1, static_cast<double>(x2) - x1) * 180.0 / SCRIPT_PI;
    // atan2 yields -180 to 180 degrees; this moves the negative half up. From (0, 0) to (10, -10)
    // the angle is -45, so 315, and with decimals 1 the stored result is 3150.
    if (d < 0) d += 360.0;
    if (decimals > 0) d *= std::pow(10.0, decimals);
    Store(ctx, var, TruncToInt32(d));
}

// Moves the decimal point by n digits: 1234 with n = 2 gives 12 to the left and 123400 to the
// right. The result is written directly, without the trace that Store makes.
void BodyMdp(ScriptContext& ctx, const CommandInfo& info, bool left) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    int32_t v = ReadIntArg(ctx);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    // A negative n does not reverse the direction; the value is copied unchanged.
    if (n <= 0) {
        *var = v;
        return;
    }
    double p = std::pow(10.0, n);
    *var = TruncToInt32(left ? static_cast<double>(v) / p : p * static_cast<double>(v));
}
void BodyMdpL(ScriptContext& c, const CommandInfo& i) { BodyMdp(c, i, true); }
void BodyMdpR(ScriptContext& c, const CommandInfo& i) { BodyMdp(c, i, false); }

void BodySetStr(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    std::string s = ReadStrArg(ctx);
    // The limit leaves one byte for the terminator. The source text is already a separate string,
    // so a variable can be assigned to itself.
    if (!ctx.fault) StoreStrVar(var, CutCp932(s, STR_VAR_SIZE - 1));
}

void BodySetStrCat(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    std::string a = ReadStrArg(ctx);
    std::string b = ReadStrArg(ctx);
    // Both parts are joined before the cut, so the limit applies to the whole text and the target
    // may also be one of the parts.
    if (!ctx.fault) StoreStrVar(var, CutCp932(a + b, STR_VAR_SIZE - 1));
}

void BodySetStrNum(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    int32_t v = ReadIntArg(ctx);
    // No cut is made here: an int32 has at most 11 characters, as in -2147483648.
    if (!ctx.fault) StoreStrVar(var, std::to_string(v));
}

void BodySetStrNumZ(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    std::string out;
    for (char c : std::to_string(v)) {
        // Each character becomes two CP932 bytes, a digit being 0x82 followed by 0x4F plus its
        // value. For -7 the result is 0x81 0x7C 0x82 0x56.
        if (c == '-') out += "\x81\x7C";
        else out += {'\x82', static_cast<char>(0x4F + (c - '0'))};
    }
    StoreStrVar(var, CutCp932(out, STR_VAR_SIZE - 1));
}

constexpr size_t MAX_PRINTF_VALUES = 255;

std::string Printf(ScriptContext& ctx) {
    std::string format = ReadStrArg(ctx);
    std::vector<FormatArg> args;
    while (HasMoreArgs(ctx)) {
        FormatArg a;
        // Remembered to see whether the read below moves on; without a state the progress test is
        // skipped.
        uint32_t before = ctx.State() ? ctx.State()->cursor : 0;
        a.isString = ReadIntOrStrArg(ctx, &a.value, &a.text) == 1;
        // Values past the limit are dropped but still read, so the rest of the operand list is
        // consumed.
        if (args.size() < MAX_PRINTF_VALUES) args.push_back(std::move(a));
        // A read that neither faults nor moves the cursor would leave HasMoreArgs true and the
        // loop endless. After a fault the text is still formatted, and the callers discard it.
        if (ctx.fault || (ctx.State() && ctx.State()->cursor == before)) break;
    }
    return FormatScriptString(format, args, 1024);
}

void BodyStrPrintf(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    std::string s = Printf(ctx);
    if (!ctx.fault) StoreStrVar(var, CutCp932(s, STR_VAR_SIZE - 1));
}

void BodyStrPrintfZ(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    char* var = ReadStrVarRef(ctx);
    std::string s = Printf(ctx);
    // The conversion receives the size limit itself, since full-width text takes more bytes than
    // the text it is made from.
    if (!ctx.fault) StoreStrVar(var, ToFullWidthText(s, STR_VAR_SIZE - 1));
}

void BodyStrcmp(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    std::string a = ReadStrArg(ctx);
    std::string b = ReadStrArg(ctx);
    if (ctx.fault) return;
    // The order is by byte value, so "a" (0x61) comes after "B" (0x42). The C library fixes only
    // the sign of the result, hence the reduction to -1, 0 or 1 below.
    int c = std::strcmp(a.c_str(), b.c_str());  // compares as unsigned char
    *var = c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// The codes run without a gap from 0x0B00 to 0x0B1C; only the string comparison lies outside that
// block.
void RegisterVariableCommands(CommandBodyTable& t) {
    t.Attach(0x0B00, BodyInitDI);
    t.Attach(0x0B01, BodyInitDG);
    t.Attach(0x0B02, BodyInitDT);
    t.Attach(0x0B03, BodyInitSI);
    t.Attach(0x0B04, BodyInitSG);
    t.Attach(0x0B05, BodyInitST);
    t.Attach(0x0B06, BodyHenSetRange);
    t.Attach(0x0B07, BodySetNum);
    t.Attach(0x0B08, BodyBinary<Add>);
    t.Attach(0x0B09, BodyBinary<Sub>);
    t.Attach(0x0B0A, BodyBinary<Mul>);
    t.Attach(0x0B0B, BodyBinary<Divide>);
    t.Attach(0x0B0C, BodyBinary<Modulo>);
    t.Attach(0x0B0D, BodyBinary<And>);
    t.Attach(0x0B0E, BodyBinary<Or>);
    t.Attach(0x0B0F, BodyBinary<Xor>);
    t.Attach(0x0B10, BodyExpr);
    t.Attach(0x0B11, BodyRand);
    t.Attach(0x0B12, BodyCircleX);
    t.Attach(0x0B13, BodyCircleY);
    t.Attach(0x0B14, BodyAngle);
    t.Attach(0x0B15, BodyMdpL);
    t.Attach(0x0B16, BodyMdpR);
    t.Attach(0x0B17, BodySetStr);
    t.Attach(0x0B18, BodySetStrCat);
    t.Attach(0x0B19, BodySetStrNum);
    t.Attach(0x0B1A, BodySetStrNumZ);
    t.Attach(0x0B1B, BodyStrPrintf);
    t.Attach(0x0B1C, BodyStrPrintfZ);
    t.Attach(0x0A5A, BodyStrcmp);
}
