// Scene operations of the object and CG buffer commands.
#include "graphics/SceneOps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/SystemDat.h"
#include "graphics/Blend.h"
#include "graphics/CgLoad.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"

namespace {

bool ValidObj(int32_t n) { return n >= 0 && n < gScreen.objCount; }
bool ValidCgb(int32_t n) { return n >= 0 && n < gScreen.cgbCount; }

void CopyName(char (&field)[260], std::string_view name) {
    const size_t n = std::min(name.size(), sizeof field - 1);
    if (n > 0) std::memmove(field, name.data(), n);
    field[n] = '\0';
}

ObjLayer& CurrentLayer(ObjRecord& o) { return o.layerB.image.HasImage() ? o.layerB : o.layerA; }

// The new image of a layer is in place: the layer's state for it. The layer's rectangles span
// the whole picture: the stored pixels sit at the header's offsets inside it, and a source
// rectangle of only the stored size would cut off as many columns and rows as the offsets.
void FinishNewImage(ObjLayer* l) {
    const CGHeader& h = *l->image.header;
    ResetObjLayerForNewImage(l, static_cast<int32_t>(h.offsetX) + h.width, static_cast<int32_t>(h.offsetY) + h.height);
}

// Staging, the object marked dirty and its AniMove hold dropped; then the layer that takes a
// new image (caller holds gObjLock).
ObjLayer* BeginNewObjImage(ObjRecord& o) {
    BeginSceneBatch();
    o.dirty = 1;
    o.aniMoveHold = 0;
    return ChooseNewImageLayer(o);
}

// right - left of scenario numbers, in 64 bits and kept inside an int (any two ints may come).
int32_t SpanOf(int32_t from, int32_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(to) - from, INT32_MIN, INT32_MAX));
}

// The part of source, scaled and turned, into the buffer, which is named name; a turned copy
// needs a mask, which a source without one gets first (opaque). False when the sizes make no
// image the toolkit accepts: the buffer is then empty and nameless.
bool TurnIntoCgb(CGBRecord& cgb, CGImage* source, const TurnedCopy& t, const std::string& name) {
    if (t.angle % 360 != 0 && !source->HasMask()) EnsureCgbMask(source);
    const bool drawn = RotateIntoCGBuffer(&cgb.image, *source, nullptr, nullptr, t.width, t.height, t.left, t.top,
                                          SpanOf(t.left, t.right), SpanOf(t.top, t.bottom),
                                          static_cast<double>(t.angle), static_cast<uint8_t>(t.interpolation & 0xFF));
    CopyName(cgb.name, drawn ? std::string_view(name) : std::string_view());
    return drawn;
}

void ReleaseCgbSlot(int32_t b) {
    CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(b)];
    if (!cgb.image.HasImage()) return;
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        for (ObjLayer* l : {&o.layerA, &o.layerB}) {
            if (l->cgbNo != b) continue;
            if (o.shown) {
                BeginSceneBatch();
                o.dirty = 1;
                AddObjLayerDirtyRect(*l);
                o.shownRequested = 0;
            }
            ReleaseObjLayer(l);
        }
    }
    FreeCGImage(&cgb.image);
    cgb.name[0] = '\0';
}

void ReleaseObjSlot(int32_t n) {
    ObjRecord& o = gScreen.objs[n];
    if (o.shown) {
        BeginSceneBatch();
        o.dirty = 1;
        if (o.layerB.image.HasImage()) AddObjLayerDirtyRect(o.layerB);
        if (o.layerA.image.HasImage()) AddObjLayerDirtyRect(o.layerA);
        o.shownRequested = o.shown = o.shownBefore = o.onScreen = 0;
    }
    o.aniMoveHold = 0;
    ReleaseObjLayer(&o.layerA);
    ReleaseObjLayer(&o.layerB);
}

// The old contents of a record that another one replaces: their rectangles are redrawn and
// both layers released.
void ReleaseReplacedRecord(ObjRecord& t) {
    if (t.layerA.image.HasImage()) AddObjLayerDirtyRect(t.layerA);
    if (t.layerB.image.HasImage()) AddObjLayerDirtyRect(t.layerB);
    ReleaseObjLayer(&t.layerA);
    ReleaseObjLayer(&t.layerB);
}

enum class RecordOp { Copy, Move, Swap };

// The record operations copy whole records: everything but the program-effect clock, which
// stays with its record.
void RecordCommand(RecordOp op, int32_t a, int32_t b) {
    if (!ValidObj(a) || !ValidObj(b) || a == b) return;
    {
        CriticalLockGuard lock(gObjLock);
        gAnimGo = 0;
        BeginSceneBatch();
        ObjRecord& t = gScreen.objs[a];
        ObjRecord& s = gScreen.objs[b];
        switch (op) {
            case RecordOp::Copy:
                ReleaseReplacedRecord(t);
                static_cast<ObjState&>(t) = static_cast<const ObjState&>(s);
                CopyObjLayerDeep(&t.layerA, s.layerA);
                CopyObjLayerDeep(&t.layerB, s.layerB);
                t.progEfMode = 0;
                t.dirty = 1;
                break;
            case RecordOp::Move:
                ReleaseReplacedRecord(t);
                static_cast<ObjState&>(t) = static_cast<const ObjState&>(s);
                DetachObjLayer(&s.layerA);
                DetachObjLayer(&s.layerB);
                s.shownRequested = s.shown = s.shownBefore = s.onScreen = 0;
                t.dirty = 1;
                break;
            case RecordOp::Swap: {
                const ObjState held = static_cast<const ObjState&>(t);
                static_cast<ObjState&>(t) = static_cast<const ObjState&>(s);
                static_cast<ObjState&>(s) = held;
                t.dirty = 1;
                s.dirty = 1;
                break;
            }
        }
    }
    RestartObjAniMove(a, false);
    if (op == RecordOp::Swap) RestartObjAniMove(b, false);
}

// An object qualifies for "BakToOBJ" when layer A has an image and, with keep, layer B has none.
bool CanBackUpLayer(const ObjRecord& o, uint8_t keep) {
    return o.layerA.image.HasImage() && !(keep != 0 && o.layerB.image.HasImage());
}

// Layer B becomes a copy of layer A, for an object that qualifies.
void BackUpLayer(ObjRecord& o) {
    o.dirty = 1;
    ReleaseObjLayer(&o.layerB);
    CopyObjLayerDeep(&o.layerB, o.layerA);
    o.layerB.effectCount = 0;
}

}  // namespace

ImageSource ImageFromFile(const ResolvedFile& file) {
    return [path = file.path, offset = file.offset, size = file.size](CGImage* into) {
        return LoadCgFromFileAny(into, path, offset, size);
    };
}

ImageSource ImageCopyOf(const CGImage& image) {
    return [&image](CGImage* into) {
        CloneCGImage(into, image);
        return into->HasImage();
    };
}

// ---------------------------------------------------------------------------------------
// Images into objects and buffers
// ---------------------------------------------------------------------------------------

bool LoadObjImage(int32_t objNo, const ImageSource& source, std::string_view fileName) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    ObjLayer* l = BeginNewObjImage(gScreen.objs[objNo]);
    if (!source(&l->image)) {
        ReleaseObjLayer(l);
        return false;
    }
    CopyName(l->aniMoveFile, fileName);
    l->cgbNo = -1;
    FinishNewImage(l);
    return true;
}

bool LoadCgbImage(int32_t cgbNo, const ImageSource& source, std::string_view name) {
    if (!ValidCgb(cgbNo)) return false;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(cgbNo)];
    if (cgb.image.HasImage()) RefreshCgbViewers(cgbNo);
    const bool loaded = source(&cgb.image);
    if (loaded) CopyName(cgb.name, name);
    else if (!cgb.image.HasImage()) cgb.name[0] = '\0';
    RelinkCgbViewers(cgbNo);
    return loaded;
}

namespace {

// "CGBLink" (link = true) and "CGBCopy".
bool PutCgbIntoObj(int32_t objNo, int32_t cgbNo, bool link) {
    if (!ValidObj(objNo) || !ValidCgb(cgbNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(cgbNo)];
    if (!cgb.image.HasImage()) return false;
    ObjLayer* l = BeginNewObjImage(gScreen.objs[objNo]);
    l->aniMoveSource = 0;
    if (link) {
        LinkCGImage(&l->image, cgb.image);
        l->cgbNo = static_cast<int16_t>(cgbNo);
        l->aniMoveFile[0] = '\0';
    } else {
        CloneCGImage(&l->image, cgb.image);
        if (cgb.name[0] != '\0') {
            std::memcpy(l->aniMoveFile, cgb.name, sizeof l->aniMoveFile);
            l->cgbNo = -1;
        } else {
            l->aniMoveFile[0] = '\0';
            l->cgbNo = -2;
        }
    }
    FinishNewImage(l);
    return true;
}

}  // namespace

bool LinkObjToCgb(int32_t objNo, int32_t cgbNo) { return PutCgbIntoObj(objNo, cgbNo, true); }
bool CopyCgbToObj(int32_t objNo, int32_t cgbNo) { return PutCgbIntoObj(objNo, cgbNo, false); }

void CopyObjToCgb(int32_t cgbNo, int32_t objNo) {
    if (!ValidCgb(cgbNo) || !ValidObj(objNo)) return;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(cgbNo)];
    if (cgb.image.HasImage()) RefreshCgbViewers(cgbNo);
    ObjRecord& o = gScreen.objs[objNo];
    if (!ObjHasImage(o)) return;
    const ObjLayer& src = CurrentLayer(o);
    CloneCGImage(&cgb.image, src.image);
    std::memmove(cgb.name, src.aniMoveFile, sizeof cgb.name);
    RelinkCgbViewers(cgbNo);
}

bool CopyCgbToCgb(int32_t targetNo, int32_t sourceNo) {
    if (!ValidCgb(targetNo) || !ValidCgb(sourceNo)) return false;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& target = gScreen.cgbs[static_cast<size_t>(targetNo)];
    const CGBRecord& source = gScreen.cgbs[static_cast<size_t>(sourceNo)];
    if (!source.image.HasImage()) return false;
    if (target.image.HasImage()) RefreshCgbViewers(targetNo);
    CloneCGImage(&target.image, source.image);  // also onto itself: a fresh copy
    std::memmove(target.name, source.name, sizeof target.name);
    RelinkCgbViewers(targetNo);
    return true;
}

bool CopyObjToCgbTurned(int32_t cgbNo, int32_t objNo, const TurnedCopy& turn) {
    if (!ValidCgb(cgbNo) || !ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(cgbNo)];
    RefreshCgbViewers(cgbNo);
    ObjRecord& o = gScreen.objs[objNo];
    ObjLayer* src = o.layerB.image.IsStream() ? &o.layerB : o.layerA.image.HasImage() ? &o.layerA : nullptr;
    if (src == nullptr) return false;
    // Named after the image's own file name, which an image from an archive does not have.
    const std::string name = src->image.name;
    if (!TurnIntoCgb(cgb, &src->image, turn, name)) {
        RelinkCgbViewers(cgbNo);
        return false;
    }
    src->aniMoveMode = 0;
    src->aniMoveFrame = 0;
    src->aniMoveLooped = 0;
    src->aniMoveSpeedAdd = 0;
    src->aniMoveSpeed = 1.0;
    src->aniMoveTrans[0] = turn.left;
    src->aniMoveTrans[1] = turn.top;
    src->aniMoveTrans[2] = turn.right;
    src->aniMoveTrans[3] = turn.bottom;
    src->aniMoveTransAngle = turn.angle;
    src->aniMoveInterpolation = static_cast<uint8_t>(turn.interpolation & 0xFF);
    src->aniMoveRefresh = 0;
    src->frameReady = 0;
    RelinkCgbViewers(cgbNo);
    return true;
}

bool CopyCgbToCgbTurned(int32_t targetNo, int32_t sourceNo, const TurnedCopy& turn) {
    if (!ValidCgb(targetNo) || !ValidCgb(sourceNo)) return false;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& source = gScreen.cgbs[static_cast<size_t>(sourceNo)];
    if (!source.image.IsStream()) return false;
    CGBRecord& target = gScreen.cgbs[static_cast<size_t>(targetNo)];
    RefreshCgbViewers(targetNo);
    const bool drawn = TurnIntoCgb(target, &source.image, turn, std::string(source.name));
    RelinkCgbViewers(targetNo);
    if (sourceNo != targetNo) RelinkCgbViewers(sourceNo);  // a mask added to the source is seen by its viewers
    return drawn;
}

// ---------------------------------------------------------------------------------------
// Releasing
// ---------------------------------------------------------------------------------------

void ReleaseCgb(int32_t cgbNo) {
    if (!ValidCgb(cgbNo)) return;
    CriticalLockGuard lock(gObjLock);
    ReleaseCgbSlot(cgbNo);
}

void ReleaseCgbRange(int32_t a, int32_t b) {
    if (!ValidCgb(a) || !ValidCgb(b)) return;
    CriticalLockGuard lock(gObjLock);
    for (int32_t i = std::min(a, b); i < std::max(a, b); ++i) ReleaseCgbSlot(i);
}

void ReleaseObj(int32_t objNo) {
    if (!ValidObj(objNo)) return;
    CriticalLockGuard lock(gObjLock);
    ReleaseObjSlot(objNo);
}

void ReleaseObjRanges(uint32_t rangeMask) {
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i)
        if (IsObjInRanges(i, rangeMask)) ReleaseObjSlot(i);
}

void ReleaseHiddenObjRanges(uint32_t rangeMask) {
    CriticalLockGuard lock(gObjLock);
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        if (!IsObjInRanges(i, rangeMask) || o.shown) continue;
        o.shownRequested = o.shown = o.shownBefore = o.onScreen = o.aniMoveHold = 0;
        ReleaseObjLayer(&o.layerA);
        ReleaseObjLayer(&o.layerB);
    }
}

// ---------------------------------------------------------------------------------------
// Whole objects
// ---------------------------------------------------------------------------------------

void CopyObj(int32_t targetNo, int32_t sourceNo) { RecordCommand(RecordOp::Copy, targetNo, sourceNo); }
void MoveObj(int32_t targetNo, int32_t sourceNo) { RecordCommand(RecordOp::Move, targetNo, sourceNo); }
void SwapObjs(int32_t a, int32_t b) { RecordCommand(RecordOp::Swap, a, b); }

bool BackUpObjLayer(int32_t objNo, uint8_t keep) {
    if (!ValidObj(objNo)) return false;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[objNo];
        if (!CanBackUpLayer(o, keep)) return false;
        gAnimGo = 0;
        BeginSceneBatch();
        BackUpLayer(o);
    }
    RestartObjAniMove(objNo, true);
    return true;
}

void BackUpObjLayerRanges(uint32_t rangeMask, uint8_t keep) {
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i)
        if (IsObjInRanges(i, rangeMask) && CanBackUpLayer(gScreen.objs[i], keep)) BackUpLayer(gScreen.objs[i]);
}

// ---------------------------------------------------------------------------------------
// Visibility, position and queries
// ---------------------------------------------------------------------------------------

bool ShowObj(int32_t objNo, bool show) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[objNo];
    if (!ObjHasImage(o)) return false;
    BeginSceneBatch();
    o.dirty = 1;
    o.shownRequested = show ? 1 : 0;
    return true;
}

void ShowObjRanges(uint32_t rangeMask, bool show) {
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        if (!IsObjInRanges(i, rangeMask) || !ObjHasImage(o)) continue;
        o.dirty = 1;
        o.shownRequested = show ? 1 : 0;
    }
}

bool IsObjShown(int32_t objNo) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[objNo];
    return ObjHasImage(o) && (o.shown || o.shownRequested || o.shownBefore);
}

void SetObjDestPosition(int32_t objNo, int32_t x, int32_t y) {
    if (!ValidObj(objNo)) return;
    CriticalLockGuard lock(gObjLock);
    gAnimGo = 0;
    BeginSceneBatch();
    ObjRecord& o = gScreen.objs[objNo];
    o.dirty = 1;
    PromoteObjLayer(objNo);
    ObjLayer& l = o.layerB;
    OffsetRect(&l.dest, x - l.dest.left, y - l.dest.top);
    l.destTarget = l.dest;
}

std::string GetObjFileName(int32_t objNo) {
    if (!ValidObj(objNo)) return {};
    CriticalLockGuard lock(gObjLock);
    return CurrentLayer(gScreen.objs[objNo]).aniMoveFile;
}

// ---------------------------------------------------------------------------------------
// Object properties
// ---------------------------------------------------------------------------------------

namespace {

// How a rectangle changes (v: the command's values).
enum class RectChange : uint8_t { None, Pos, PosOffset, Siz, SizOffset, Set, SetOffset };

struct PropertyShape {
    RectChange rect;
    bool dest, scr;
    int args;
};

PropertyShape ShapeOf(ObjProperty p) {
    using R = RectChange;
    switch (p) {
        case ObjProperty::PosDest: return {R::Pos, true, false, 2};
        case ObjProperty::PosDestOffset: return {R::PosOffset, true, false, 2};
        case ObjProperty::PosScr: return {R::Pos, false, true, 2};
        case ObjProperty::PosScrOffset: return {R::PosOffset, false, true, 2};
        case ObjProperty::SizDest: return {R::Siz, true, false, 2};
        case ObjProperty::SizDestOffset: return {R::SizOffset, true, false, 2};
        case ObjProperty::SizScr: return {R::Siz, false, true, 2};
        case ObjProperty::SizScrOffset: return {R::SizOffset, false, true, 2};
        case ObjProperty::Siz: return {R::Siz, true, true, 2};
        case ObjProperty::SizOffset: return {R::SizOffset, true, true, 2};
        case ObjProperty::RectDest: return {R::Set, true, false, 4};
        case ObjProperty::RectDestOffset: return {R::SetOffset, true, false, 4};
        case ObjProperty::RectScr: return {R::Set, false, true, 4};
        case ObjProperty::RectScrOffset: return {R::SetOffset, false, true, 4};
        case ObjProperty::Rect: return {R::Set, true, true, 4};
        case ObjProperty::RectOffset: return {R::SetOffset, true, true, 4};
        case ObjProperty::ZoomMode:
        case ObjProperty::Alpha: return {R::None, false, false, 1};
        case ObjProperty::Color: return {R::None, false, false, 9};
        case ObjProperty::Value:
        case ObjProperty::Light:
        case ObjProperty::Sai: return {R::None, false, false, 3};
    }
    return {R::None, false, false, 0};
}

int32_t Coord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -OBJ_COORD_LIMIT, OBJ_COORD_LIMIT)); }

// The rectangle change in 64 bits; the result saturated and never inverted (an edge that ends
// below its opposite one is moved onto it), so the composer sees no negative sizes.
void ChangeRect(RECT* r, RectChange op, const int32_t* v) {
    int64_t l = r->left, t = r->top, rt = r->right, b = r->bottom;
    switch (op) {
        case RectChange::None: return;
        case RectChange::Pos: {
            const int64_t w = rt - l, h = b - t;
            l = v[0];
            t = v[1];
            rt = l + w;
            b = t + h;
            break;
        }
        case RectChange::PosOffset:
            l += v[0];
            rt += v[0];
            t += v[1];
            b += v[1];
            break;
        case RectChange::Siz:
            rt = l + v[0];
            b = t + v[1];
            break;
        case RectChange::SizOffset:
            rt += v[0];
            b += v[1];
            if (rt < 1) rt = 0;
            if (b < 1) b = 0;
            break;
        case RectChange::Set:
            l = v[0];
            t = v[1];
            rt = v[2];
            b = v[3];
            break;
        case RectChange::SetOffset:
            l += v[0];
            t += v[1];
            rt += v[2];
            b += v[3];
            break;
    }
    r->left = Coord(l);
    r->top = Coord(t);
    r->right = std::max(Coord(rt), r->left);
    r->bottom = std::max(Coord(b), r->top);
}

// Colour parameters first..first+count from the values, each the low 16 bits, into the layer's
// colour and its target.
void SetColors(ObjLayer& l, int first, int count, const int32_t* v) {
    for (int i = 0; i < count; ++i) {
        const auto c = static_cast<int16_t>(static_cast<uint16_t>(v[i] & 0xFFFF));
        l.color[first + i] = c;
        l.colorTarget[first + i] = c;
    }
}

// The change on a layer and its mirror in the layer's effect targets.
void ApplyProperty(ObjLayer& l, const ObjPropertyChange& c) {
    const PropertyShape shape = ShapeOf(c.property);
    if (shape.dest) {
        ChangeRect(&l.dest, shape.rect, c.values);
        l.destTarget = l.dest;
    }
    if (shape.scr) {
        ChangeRect(&l.scr, shape.rect, c.values);
        l.scrTarget = l.scr;
    }
    switch (c.property) {
        case ObjProperty::ZoomMode: l.zoomMode = static_cast<uint8_t>(c.values[0] & 0xFF); break;
        case ObjProperty::Alpha:
            l.alpha = static_cast<uint8_t>(c.values[0] & 0xFF);
            l.alphaTarget = l.alpha;
            break;
        case ObjProperty::Color: SetColors(l, 0, 9, c.values); break;
        case ObjProperty::Light: SetColors(l, 0, 3, c.values); break;
        case ObjProperty::Value: SetColors(l, 3, 3, c.values); break;
        case ObjProperty::Sai: SetColors(l, 6, 3, c.values); break;
        default: break;
    }
}

// A layer B whose player must start again after a property change, by object.
struct AniMoveRestart {
    int32_t objNo;
    std::string file;
};

// The change on one object (caller holds gObjLock and has staged); notes its AniMove restart.
void ChangeObjProperty(int32_t n, const ObjPropertyChange& c, std::vector<AniMoveRestart>* restarts) {
    ObjRecord& o = gScreen.objs[n];
    o.dirty = 1;
    PromoteObjLayer(n);
    ObjLayer& l = o.layerB;
    ApplyProperty(l, c);
    if (l.image.HasImage() && l.aniMoveSource == 1 && l.aniMoveMode != 0) restarts->push_back({n, l.aniMoveFile});
}

// Starts the noted players (without gObjLock): the file from the AniMove group, through the
// player's start hand-off. With the start barrier closed by the change, they start playing at
// the next commit.
void StartAniMoveRestarts(const std::vector<AniMoveRestart>& restarts) {
    for (const AniMoveRestart& r : restarts) {
        const ResolvedFile rf = ResolveDataPath(gGroupInArchive[GROUP_ANIMOVE] != 0,
                                                gSystemDat.def.groupNames[GROUP_ANIMOVE], r.file);
        if (gAniMoveStartHook != nullptr) gAniMoveStartHook(r.objNo, 1, rf.path, rf.offset, rf.size);
    }
}

// The layer shows its unrotated image again.
void Unrotate(ObjLayer& l) {
    FreeCGImage(&l.image);
    l.image = l.baseImage;
    l.cgbNo = l.baseCgbNo;
    l.baseImage = CGImage{};
    l.baseCgbNo = -1;
}

// The layer a getter reads: layer B when it has an image, else layer A.
const ObjLayer& ShownLayer(const ObjRecord& o) { return o.layerB.image.HasImage() ? o.layerB : o.layerA; }

}  // namespace

int ObjPropertyArgCount(ObjProperty property) { return ShapeOf(property).args; }

void SetObjProperty(int32_t objNo, const ObjPropertyChange& change) {
    if (!ValidObj(objNo)) return;
    std::vector<AniMoveRestart> restarts;
    {
        CriticalLockGuard lock(gObjLock);
        gAnimGo = 0;
        BeginSceneBatch();
        ChangeObjProperty(objNo, change, &restarts);
    }
    StartAniMoveRestarts(restarts);
}

void SetObjPropertyRanges(uint32_t rangeMask, const ObjPropertyChange& change) {
    std::vector<AniMoveRestart> restarts;
    {
        CriticalLockGuard lock(gObjLock);
        gAnimGo = 0;
        BeginSceneBatch();
        for (int32_t i = 0; i < gScreen.objCount; ++i)
            if (IsObjInRanges(i, rangeMask)) ChangeObjProperty(i, change, &restarts);
    }
    StartAniMoveRestarts(restarts);
}

bool SpinObj(int32_t objNo, int32_t angle) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    ObjRecord& o = gScreen.objs[objNo];
    o.dirty = 1;
    PromoteObjLayer(objNo);
    ObjLayer& l = o.layerB;
    if (!l.image.HasImage()) return false;
    AddObjLayerDirtyRect(l);
    double spin = angle;
    if (angle != 0) {
        // A new angle always turns the unrotated image, so rotations do not add up.
        if (!l.baseImage.HasImage()) {
            l.baseImage = l.image;
            l.baseCgbNo = l.cgbNo;
            l.image = CGImage{};
            l.cgbNo = -2;
        }
        if (!RotateImage(l.baseImage, &l.image, angle)) {
            // No rotated image could be made (a picture the rotation does not take, or one too
            // large turned): the layer keeps showing its picture, unrotated.
            Unrotate(l);
            spin = 0.0;
        }
    } else if (l.baseImage.HasImage()) {
        Unrotate(l);
    }
    l.spin = spin;
    l.spinTarget = spin;
    return true;
}

void RecolorObj(int32_t objNo, uint8_t red, uint8_t green, uint8_t blue) {
    if (!ValidObj(objNo)) return;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    PromoteObjLayer(objNo);
    ObjRecord& o = gScreen.objs[objNo];
    ObjLayer& l = o.layerB;
    if (!l.image.HasImage()) return;
    // Copy on write: the pixels of a CG buffer (or of any other descriptor that shows the same
    // block) are never painted; the layer gets its own copy.
    if (l.cgbNo >= 0 || l.image.block.use_count() > 1) CloneCGImage(&l.image, l.image);
    // scr is in the picture's coordinates; the stored pixels sit at the header's offsets.
    RECT part = l.scr;
    OffsetRect(&part, -static_cast<int32_t>(l.image.header->offsetX), -static_cast<int32_t>(l.image.header->offsetY));
    const uint8_t bgr[3] = {blue, green, red};
    FillCgbRect(&l.image, part, bgr);
    l.cgbNo = -2;
    o.dirty = 1;
}

bool GetObjPosition(int32_t objNo, int32_t* x, int32_t* y) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[objNo];
    const ObjLayer& l = o.layerA.image.HasImage() && !o.layerB.image.HasImage() ? o.layerA : o.layerB;
    *x = l.dest.left;
    *y = l.dest.top;
    return true;
}

bool GetObjImageSize(int32_t objNo, int32_t* width, int32_t* height) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const ObjLayer& l = ShownLayer(gScreen.objs[objNo]);
    *width = static_cast<int32_t>(l.image.Width());
    *height = static_cast<int32_t>(l.image.Height());
    return true;
}

bool GetObjDestRect(int32_t objNo, RECT* rect) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    *rect = ShownLayer(gScreen.objs[objNo]).dest;
    return true;
}

// ---------------------------------------------------------------------------------------
// Transformed images
// ---------------------------------------------------------------------------------------

ImageTurn TurnFromEdges(int32_t boxWidth, int32_t boxHeight, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t angle, uint8_t quality) {
    ImageTurn t;
    t.boxWidth = boxWidth;
    t.boxHeight = boxHeight;
    t.x = left;
    t.y = top;
    t.width = SpanOf(left, right);
    t.height = SpanOf(top, bottom);
    t.angle = angle;
    t.quality = quality;
    return t;
}

namespace {

// The turned picture of source into *into (which may be linked to the source). A turned
// picture needs a mask; a toolkit source without one gets an opaque one first, in a copy of
// its own (the descriptor is detached), so a buffer or object that shows it is not changed.
bool DrawImageTurn(CGImage* into, const CGImage& source, const ImageTurn& t) {
    CGImage src = source;
    if (t.angle % 360 != 0 && !src.HasMask()) EnsureCgbMask(&src);
    return RotateIntoCGBuffer(into, src, nullptr, nullptr, t.boxWidth, t.boxHeight, t.x, t.y, t.width, t.height,
                              static_cast<double>(t.angle), t.quality);
}

// The transform state of a layer after a turn (and its targets).
void SetLayerTurn(ObjLayer* l, int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, uint8_t quality) {
    l->aniMoveTrans[0] = x;
    l->aniMoveTrans[1] = y;
    l->aniMoveTrans[2] = w;
    l->aniMoveTrans[3] = h;
    l->aniMoveTransAngle = angle;
    l->aniMoveInterpolation = quality;
    std::copy(std::begin(l->aniMoveTrans), std::end(l->aniMoveTrans), l->transTarget);
    l->transAngleTarget = l->aniMoveTransAngle;
}

// Puts the picture (turned when turn is not null) into the object's new-image layer (caller
// holds gObjLock). The source is a descriptor of its own, so the layer released here may be
// the one it came from.
bool PutTurnedImage(int32_t objNo, const CGImage& picture, const ImageTurn* turn, const TurnedOrigin& origin) {
    ObjLayer* l = BeginNewObjImage(gScreen.objs[objNo]);
    bool drawn;
    if (turn != nullptr) {
        drawn = DrawImageTurn(&l->image, picture, *turn);
    } else {
        CloneCGImage(&l->image, picture);
        drawn = l->image.HasImage();
    }
    if (!drawn) {
        ReleaseObjLayer(l);
        return false;
    }
    FinishNewImage(l);
    l->cgbNo = -2;
    CopyName(l->aniMoveFile, origin.fileName);
    l->aniMoveSource = origin.aniMoveSource;
    l->aniMoveFrame = origin.frame;
    if (turn != nullptr) SetLayerTurn(l, turn->x, turn->y, turn->width, turn->height, turn->angle, turn->quality);
    return true;
}

ResolvedFile ResolveGroupFile(int group, std::string_view name) {
    return ResolveDataPath(gGroupInArchive[group] != 0, gSystemDat.def.groupNames[group], name);
}

// The layer's image replaced by a new picture of its own.
void ReplaceLayerImage(ObjLayer* l, CGImage* picture) {
    FreeCGImage(&l->image);
    l->image = std::move(*picture);
    l->cgbNo = -2;
}

}  // namespace

bool LoadObjImageTurned(int32_t objNo, const ImageSource& source, const ImageTurn* turn, const TurnedOrigin& origin) {
    if (!ValidObj(objNo)) return false;
    CriticalLockGuard lock(gObjLock);
    CGImage picture;
    const bool decoded = source(&picture);
    if (!decoded || !picture.HasImage()) {
        // The target layer is released all the same, as a failed "LoadOBJ" leaves it.
        ReleaseObjLayer(BeginNewObjImage(gScreen.objs[objNo]));
        return false;
    }
    return PutTurnedImage(objNo, picture, turn, origin);
}

bool CopyCgbToObjImageTurned(int32_t objNo, int32_t cgbNo, const ImageTurn& turn) {
    if (!ValidObj(objNo) || !ValidCgb(cgbNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const CGImage picture = gScreen.cgbs[static_cast<size_t>(cgbNo)].image;  // a link
    if (!picture.IsStream()) return false;
    PutTurnedImage(objNo, picture, &turn, {picture.name, 0, 0});
    return true;
}

bool CopyObjToObjTurned(int32_t targetNo, int32_t sourceNo, const ImageTurn& turn) {
    if (!ValidObj(targetNo) || !ValidObj(sourceNo)) return false;
    CriticalLockGuard lock(gObjLock);
    const ObjLayer& a = gScreen.objs[sourceNo].layerA;
    if (!a.image.IsStream()) return false;
    // Taken before the target layer is chosen and released: with the same object as source and
    // target the picture stays alive in this descriptor.
    const CGImage picture = a.image;
    const std::string file = a.aniMoveFile;
    PutTurnedImage(targetNo, picture, &turn, {file, 0, 0});
    return true;
}

void RetransformObj(int32_t objNo, int32_t x, int32_t y, int32_t width, int32_t height, int32_t angle,
                    uint8_t quality) {
    if (!ValidObj(objNo)) return;
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<AniMoveRestart> restarts;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[objNo];
        const ObjLayer& shown = CurrentLayer(o);
        const bool aniMove = shown.image.HasImage() && shown.aniMoveSource == 1;
        const bool playing = aniMove && shown.aniMoveMode != 0;
        if (playing) gAnimGo = 0;
        BeginSceneBatch();
        o.dirty = 1;
        PromoteObjLayer(objNo);
        ObjLayer& l = o.layerB;
        AddObjLayerDirtyRect(l);
        SetLayerTurn(&l, x, y, width, height, angle, quality);
        CGImage picture;
        bool loaded = false;
        if (aniMove) {
            const ResolvedFile rf = ResolveGroupFile(GROUP_ANIMOVE, l.aniMoveFile);
            loaded = LoadAniMoveFrame(&picture, rf.path, rf.offset, rf.size, l.aniMoveFrame);
        } else if (l.image.HasImage() && l.aniMoveFile[0] != '\0') {
            const ResolvedFile rf = ResolveGroupFile(GROUP_CG, l.aniMoveFile);
            loaded = LoadCgFromFileAny(&picture, rf.path, rf.offset, rf.size);
        }
        if (loaded) {
            // In place: the box is the picture's own size.
            ImageTurn t;
            t.boxWidth = static_cast<int32_t>(picture.Width());
            t.boxHeight = static_cast<int32_t>(picture.Height());
            t.x = x;
            t.y = y;
            t.width = width;
            t.height = height;
            t.angle = angle;
            t.quality = quality;
            CGImage turned;
            if (DrawImageTurn(&turned, picture, t)) ReplaceLayerImage(&l, &turned);
        }
        if (playing && l.image.HasImage()) restarts.push_back({objNo, l.aniMoveFile});
    }
    StartAniMoveRestarts(restarts);
}

void ResizeObjImage(int32_t objNo, int32_t width, int32_t height, int32_t angle, uint8_t quality) {
    if (!ValidObj(objNo)) return;
    width = std::max(width, 1);
    height = std::max(height, 1);
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[objNo];
    BeginSceneBatch();
    o.dirty = 1;
    PromoteObjLayer(objNo);
    ObjLayer& l = o.layerB;
    AddObjLayerDirtyRect(l);
    SetLayerTurn(&l, 0, 0, width, height, angle, quality);
    if (!l.image.HasImage() || l.aniMoveFile[0] == '\0') return;
    const ResolvedFile rf = ResolveGroupFile(GROUP_CG, l.aniMoveFile);
    CGImage picture;
    if (!LoadCgFromFileAny(&picture, rf.path, rf.offset, rf.size)) return;
    ImageTurn t;
    t.boxWidth = width;
    t.boxHeight = height;
    t.width = static_cast<int32_t>(picture.Width());
    t.height = static_cast<int32_t>(picture.Height());
    t.angle = angle;
    t.quality = quality;
    CGImage turned;
    if (!DrawImageTurn(&turned, picture, t)) return;
    ReplaceLayerImage(&l, &turned);
    l.scr = MakeRect(0, 0, width, height);
    l.dest = MakeRect(l.dest.left, l.dest.top, Coord(int64_t(l.dest.left) + width), Coord(int64_t(l.dest.top) + height));
    l.scrTarget = l.scr;
    l.destTarget = l.dest;
}
