// Object property commands: where and how an object is drawn (its destination and source
// rectangles, zoom mode, alpha, colour parameters, spin angle), its recolouring, and the
// queries of its position, size and rectangle. The bodies read and check their operands and
// report errors; the scene operations (graphics/SceneOps.h) make the changes under gObjLock,
// and no error box is shown while it is held.
#include <cstdint>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/Rect.h"
#include "graphics/SceneOps.h"
#include "script/Readers.h"
#include "script/ScriptError.h"

namespace {

constexpr const char* SPIN_WITHOUT_IMAGE = "画像の設定されていないレイヤー「%d」に対して回転処理を実行しました";

// The values of a property after the object number or range mask.
ObjPropertyChange ReadPropertyValues(ScriptContext& ctx, ObjProperty property) {
    ObjPropertyChange change;
    change.property = property;
    const int n = ObjPropertyArgCount(property);
    for (int i = 0; i < n; ++i) change.values[i] = ReadIntArg(ctx);
    return change;
}

// A single-object setter: object, values.
template <ObjProperty P>
void BodySetProperty(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const ObjPropertyChange change = ReadPropertyValues(ctx, P);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    SetObjProperty(n, change);
}

// An "All" setter: range mask, values.
template <ObjProperty P>
void BodySetPropertyAll(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const auto mask = static_cast<uint32_t>(ReadIntArg(ctx));
    const ObjPropertyChange change = ReadPropertyValues(ctx, P);
    if (ctx.fault) return;
    SetObjPropertyRanges(mask, change);
}

void BodyObjSpin(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t angle = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    if (!SpinObj(n, angle)) ShowScriptError(ctx, FormatCp932(SPIN_WITHOUT_IMAGE, static_cast<int>(n)));
}

void BodyObjReColor(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t r = ReadIntArg(ctx);
    const int32_t g = ReadIntArg(ctx);
    const int32_t b = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    RecolorObj(n, static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(g & 0xFF), static_cast<uint8_t>(b & 0xFF));
}

void BodyGetObjPos(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* x = ReadNumVarRef(ctx);
    int32_t* y = ReadNumVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    int32_t vx = 0, vy = 0;
    if (!GetObjPosition(n, &vx, &vy)) return;
    *x = vx;
    *y = vy;
}

// The number is checked here too: a number beyond the table is refused with the range message
// and leaves the variables as they are.
void BodyGetObjSize(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* w = ReadNumVarRef(ctx);
    int32_t* h = ReadNumVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    int32_t vw = 0, vh = 0;
    if (!GetObjImageSize(n, &vw, &vh)) return;
    *w = vw;
    *h = vh;
}

void BodyGetObjRect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* left = ReadNumVarRef(ctx);
    int32_t* top = ReadNumVarRef(ctx);
    int32_t* right = ReadNumVarRef(ctx);
    int32_t* bottom = ReadNumVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    RECT r;
    if (!GetObjDestRect(n, &r)) return;
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
}

}  // namespace

void RegisterPropertyCommands(CommandBodyTable& t) {
    using P = ObjProperty;
    t.Attach(0x0D1D, BodySetProperty<P::PosDest>);
    t.Attach(0x0D1E, BodySetProperty<P::PosDestOffset>);
    t.Attach(0x0D1F, BodySetProperty<P::PosScr>);
    t.Attach(0x0D20, BodySetProperty<P::PosScrOffset>);
    t.Attach(0x0D21, BodySetProperty<P::SizDest>);
    t.Attach(0x0D22, BodySetProperty<P::SizDestOffset>);
    t.Attach(0x0D23, BodySetProperty<P::SizScr>);
    t.Attach(0x0D24, BodySetProperty<P::SizScrOffset>);
    t.Attach(0x0D25, BodySetProperty<P::Siz>);
    t.Attach(0x0D26, BodySetProperty<P::SizOffset>);
    t.Attach(0x0D27, BodySetProperty<P::RectDest>);
    t.Attach(0x0D28, BodySetProperty<P::RectDestOffset>);
    t.Attach(0x0D29, BodySetProperty<P::RectScr>);
    t.Attach(0x0D2A, BodySetProperty<P::RectScrOffset>);
    t.Attach(0x0D2B, BodySetProperty<P::Rect>);
    t.Attach(0x0D2C, BodySetProperty<P::RectOffset>);
    t.Attach(0x0D2D, BodySetProperty<P::ZoomMode>);
    t.Attach(0x0D2E, BodySetProperty<P::Alpha>);
    t.Attach(0x0D2F, BodySetProperty<P::Color>);
    t.Attach(0x0D30, BodySetProperty<P::Value>);
    t.Attach(0x0D31, BodySetProperty<P::Light>);
    t.Attach(0x0D32, BodySetProperty<P::Sai>);
    t.Attach(0x0D38, BodySetPropertyAll<P::PosDestOffset>);
    t.Attach(0x0D39, BodySetPropertyAll<P::PosScrOffset>);
    t.Attach(0x0D3A, BodySetPropertyAll<P::SizDestOffset>);
    t.Attach(0x0D3B, BodySetPropertyAll<P::SizScrOffset>);
    t.Attach(0x0D3C, BodySetPropertyAll<P::SizOffset>);
    t.Attach(0x0D3D, BodySetPropertyAll<P::RectDestOffset>);
    t.Attach(0x0D3E, BodySetPropertyAll<P::RectScrOffset>);
    t.Attach(0x0D3F, BodySetPropertyAll<P::RectOffset>);
    t.Attach(0x0D40, BodySetPropertyAll<P::Alpha>);
    t.Attach(0x0D41, BodySetPropertyAll<P::Color>);
    t.Attach(0x0D42, BodySetPropertyAll<P::Value>);
    t.Attach(0x0D43, BodySetPropertyAll<P::Light>);
    t.Attach(0x0D44, BodySetPropertyAll<P::Sai>);
    t.Attach(0x0D46, BodyObjSpin);
    t.Attach(0x0D53, BodyObjReColor);
    t.Attach(0x0D51, BodyGetObjPos);
    t.Attach(0x0D5B, BodyGetObjSize);
    t.Attach(0x0D60, BodyGetObjRect);
}
