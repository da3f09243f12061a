// Text and number objects (see TextObjects.h).
#include "text/TextObjects.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/CriticalLock.h"
#include "common/Rect.h"
#include "graphics/Scene.h"

namespace {

// The layer a made picture goes to: layer A in place while a committed visibility change is
// not drawn yet and only layer A has an image; else layer B. Layer A is never released here (the
// composer retires it when it makes layer B current). Caller holds gObjLock and has staged.
ObjLayer& ChooseMadePictureLayer(ObjRecord& o) {
    if (o.shown != o.shownBefore && !o.layerB.image.HasImage() && o.layerA.image.HasImage()) {
        AddObjLayerDirtyRect(o.layerA);
        ReleaseObjLayer(&o.layerA);
        return o.layerA;
    }
    if (o.layerB.image.HasImage()) AddObjLayerDirtyRect(o.layerB);
    ReleaseObjLayer(&o.layerB);
    return o.layerB;
}

// The layer state of a made picture of w x h: the reset of a new image, except that the
// AniMove fields stay as the release left them (and the transform targets copy them).
void ResetForMadePicture(ObjLayer& l, int32_t w, int32_t h) {
    const ObjLayer kept = l;
    ResetObjLayerForNewImage(&l, w, h);
    l.aniMoveMode = kept.aniMoveMode;
    l.aniMoveFrame = kept.aniMoveFrame;
    l.aniMoveLooped = kept.aniMoveLooped;
    l.aniMoveSpeedAdd = kept.aniMoveSpeedAdd;
    l.aniMoveSpeed = kept.aniMoveSpeed;
    std::copy(std::begin(kept.aniMoveTrans), std::end(kept.aniMoveTrans), l.aniMoveTrans);
    l.aniMoveTransAngle = kept.aniMoveTransAngle;
    l.aniMoveInterpolation = kept.aniMoveInterpolation;
    l.aniMoveRefresh = kept.aniMoveRefresh;
    l.frameReady = kept.frameReady;
    std::copy(std::begin(l.aniMoveTrans), std::end(l.aniMoveTrans), l.transTarget);
    l.transAngleTarget = l.aniMoveTransAngle;
    l.cgbNo = -2;
}

// Stages the object and puts the picture into its new-image layer (caller holds gObjLock).
void PutMadePicture(ObjRecord& o, CGImage& picture) {
    BeginSceneBatch();
    o.dirty = 1;
    o.aniMoveHold = 0;
    ObjLayer& l = ChooseMadePictureLayer(o);
    const auto w = static_cast<int32_t>(picture.Width()), h = static_cast<int32_t>(picture.Height());
    ResetForMadePicture(l, w, h);
    l.image = picture;
}

// The buffer's picture is replaced, its name kept, and the layers showing it follow (caller
// holds gObjLock).
void ReplaceCgbPicture(int32_t cgbNo, CGImage& picture) {
    CGBRecord& b = gScreen.cgbs[static_cast<size_t>(cgbNo)];
    if (b.image.HasImage()) RefreshCgbViewers(cgbNo);
    b.image = picture;
    RelinkCgbViewers(cgbNo);
}

bool ValidObj(int32_t objNo) { return gScreen.tablesReady && objNo >= 0 && objNo < gScreen.objCount; }
bool ValidCgb(int32_t cgbNo) {
    return gScreen.tablesReady && cgbNo >= 0 && static_cast<size_t>(cgbNo) < gScreen.cgbs.size();
}

// One cell of the strip copied to x of the target: colour and mask where the strip has a
// stored pixel that its mask (if any) does not leave out.
void DrawStripCell(CGImage* target, const CGImage& strip, uint32_t cell, int32_t cw, int32_t x) {
    const int32_t h = static_cast<int32_t>(strip.Height());
    const int32_t offX = strip.IsPlain() ? strip.header->offsetX : 0;
    const int32_t offY = strip.IsPlain() ? strip.header->offsetY : 0;
    const bool mask = strip.HasMask();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int64_t sx = int64_t{cell} * cw + cx - offX;
            const int64_t sy = int64_t{y} - offY;
            if (sx < 0 || sy < 0 || sx > INT32_MAX) continue;
            const uint8_t* s = GetCgbPixelPtr(strip, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            if (s == nullptr) continue;
            const uint8_t m = mask ? ReadCgbMaskValue(strip, static_cast<int32_t>(sx), static_cast<int32_t>(sy)) : 255;
            if (m == 0) continue;
            uint8_t* d = GetCgbPixelPtr(*target, x + cx, y);
            uint8_t* dm = GetCgbMaskPtr(*target, x + cx, y);
            if (d == nullptr || dm == nullptr) continue;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            dm[0] = m;
        }
}

}  // namespace

uint32_t DrawTextPicture(CGImage* picture, const TextPictureRequest& request) {
    CGImage made;
    if (!CreateCGImage(&made, request.width, request.height, true)) {
        FreeCGImage(picture);
        return 0;
    }
    TextLayer layer;
    ConstructTextLayer(&layer);
    SetupTextLayer(&layer, request.width, request.height, request.linePitch, true);
    ResetTextLayer(&layer, &made);
    uint32_t overflow = 0;
    const std::string_view text = request.text;
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = std::min(TextCharLength(text.substr(i)), text.size() - i);
        if (n == 0) break;
        if (DrawTextChar(&layer, &made, request.font, request.colour, false, text.substr(i, n), nullptr, request.lineRules) ==
            TEXT_OUTSIDE)
            ++overflow;
        i += n;
    }
    DestroyTextLayer(&layer);
    *picture = made;
    return overflow;
}

uint32_t PutTextPictureIntoObj(int32_t objNo, const TextPictureRequest& request) {
    CriticalLockGuard lock(gObjLock);
    if (!ValidObj(objNo)) return 0;
    CGImage picture;
    const uint32_t overflow = DrawTextPicture(&picture, request);
    PutMadePicture(gScreen.objs[objNo], picture);
    return overflow;
}

uint32_t PutTextPictureIntoCgb(int32_t cgbNo, const TextPictureRequest& request) {
    CriticalLockGuard lock(gObjLock);
    if (!ValidCgb(cgbNo)) return 0;
    CGImage picture;
    const uint32_t overflow = DrawTextPicture(&picture, request);
    ReplaceCgbPicture(cgbNo, picture);
    return overflow;
}

bool RenderNumberImage(CGImage* target, const CGImage& strip, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                       int32_t number) {
    if (!strip.HasImage()) return false;
    const uint32_t cellsInStrip = kind == 0 ? 10 : kind == 1 ? 11 : kind == 2 ? 12 : 1;
    const auto cw = static_cast<int32_t>(strip.Width() / cellsInStrip);
    const bool signCell = kind != 0;
    const int places = std::max<int>(digits, 1);
    // The magnitude's decimal digits, right-aligned in the places with leading zeros.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(number));
    std::string decimal = std::to_string(magnitude);
    if (static_cast<int>(decimal.size()) > places) return false;
    decimal.insert(0, static_cast<size_t>(places) - decimal.size(), '0');
    const int64_t width = int64_t{cw} * (places + (signCell ? 1 : 0));
    if (cw == 0 || !CgSizeAllowed(static_cast<uint64_t>(width), strip.Height())) return false;
    CGImage made;
    const auto w16 = static_cast<uint16_t>(width), h16 = static_cast<uint16_t>(strip.Height());
    const bool created = strip.IsStream() ? CreateGdipCGImage(&made, w16, h16, true) : CreateCGImage(&made, w16, h16, true);
    if (!created) return false;
    // restZero[i]: every place after i is 0.
    std::vector<bool> restZero(static_cast<size_t>(places), true);
    for (int i = places - 2; i >= 0; --i)
        restZero[static_cast<size_t>(i)] = restZero[static_cast<size_t>(i) + 1] && decimal[static_cast<size_t>(i) + 1] == '0';
    int32_t x = 0;
    bool drawn = false;
    for (int i = 0; i < places; ++i) {
        const uint32_t d = static_cast<uint32_t>(decimal[static_cast<size_t>(i)] - '0');
        if (d == 0 && zeroFill == 0 && !drawn && i != places - 1) {
            x += cw;
            continue;
        }
        if (!drawn && signCell) {
            if (!(d == 0 && restZero[static_cast<size_t>(i)])) {
                if (number < 0) DrawStripCell(&made, strip, 10, cw, x);
                else if (kind == 2) DrawStripCell(&made, strip, 11, cw, x);
            }
            x += cw;
        }
        DrawStripCell(&made, strip, d, cw, x);
        x += cw;
        drawn = true;
    }
    *target = made;
    return true;
}

namespace {

// A number picture from the strip buffer handed to place (caller of place holds gObjLock);
// false, with place not called, when the target is outside its table or the number does not fit.
template <typename Place>
bool PutNumber(bool targetValid, int32_t stripCgbNo, uint8_t kind, uint8_t zeroFill, uint8_t digits, int32_t number,
               Place place) {
    if (!targetValid || !ValidCgb(stripCgbNo)) return false;
    CGImage picture;
    if (!RenderNumberImage(&picture, gScreen.cgbs[static_cast<size_t>(stripCgbNo)].image, kind, zeroFill, digits, number))
        return false;
    place(picture);
    return true;
}

}  // namespace

bool PutNumberIntoObj(int32_t objNo, int32_t stripCgbNo, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                      int32_t number) {
    CriticalLockGuard lock(gObjLock);
    return PutNumber(ValidObj(objNo), stripCgbNo, kind, zeroFill, digits, number,
                     [&](CGImage& picture) { PutMadePicture(gScreen.objs[objNo], picture); });
}

bool PutNumberIntoCgb(int32_t cgbNo, int32_t stripCgbNo, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                      int32_t number) {
    CriticalLockGuard lock(gObjLock);
    return PutNumber(ValidCgb(cgbNo), stripCgbNo, kind, zeroFill, digits, number,
                     [&](CGImage& picture) { ReplaceCgbPicture(cgbNo, picture); });
}
