// The message window's objects, their visibility and the speaker name.
#include "text/MessageWindow.h"

#include <algorithm>
#include <array>

#include "common/CriticalLock.h"
#include "graphics/Blend.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "input/InputState.h"
#include "text/EngineText.h"
#include "text/MessageText.h"

namespace {

// Frame pictures of the records, loaded once per record and file name.
struct CachedPicture {
    std::string name;
    CGImage image;
    // Tells a slot that was never used from one whose load failed.
    bool tried = false;
    bool loaded = false;
};
// Indexed by record number, so two records naming the same file each hold their own copy.
std::array<CachedPicture, SYSTEMDAT_MSGWND_COUNT> gFramePictures, gNameFramePictures;

const CGImage* CachedFramePicture(CachedPicture* slot, const char* name, const WindowPictureLoader& load, bool* failed) {
    // A failed load is remembered as well: the file is tried again only when the record's name
    // changes.
    if (!slot->tried || slot->name != name) {
        FreeCGImage(&slot->image);
        slot->name = name;
        slot->tried = true;
        // Without a loader, or when the loader reports success but delivers no image, the load
        // counts as failed.
        slot->loaded = load && load(slot->name, &slot->image) && slot->image.HasImage();
        if (!slot->loaded) FreeCGImage(&slot->image);
    }
    // The flag is only ever set, never cleared, so the caller must start it at false.
    if (!slot->loaded) *failed = true;
    // Points into the cache, which keeps ownership; BuildMessageWindow therefore gives the objects
    // copies.
    return slot->loaded ? &slot->image : nullptr;
}

}  // namespace

// The object's layers released, the picture put into layer B at (x, y).
void PutObjPicture(int32_t objNo, CGImage picture, int32_t x, int32_t y) {
    if (objNo < 0) return;
    ObjRecord& o = gScreen.objs[objNo];
    // Both areas are marked before the layers are released, while their rectangles still tell what
    // was on the screen.
    AddObjLayerDirtyRect(o.layerA);
    AddObjLayerDirtyRect(o.layerB);
    ReleaseObjLayer(&o.layerA);
    ReleaseObjLayer(&o.layerB);
    // An empty picture is a valid request: it leaves the object without an image, which is how
    // panels are removed.
    if (!picture.HasImage()) {
        o.dirty = 1;
        return;
    }
    // The size has to be read before the picture is moved into the layer.
    const int32_t w = static_cast<int32_t>(picture.Width()), h = static_cast<int32_t>(picture.Height());
    o.layerB.image = std::move(picture);
    ResetObjLayerForNewImage(&o.layerB, w, h);
    // Set after the layer's reset, like the place below, so these values are the ones that remain.
    o.layerB.cgbNo = -2;
    o.layerB.dest = MakeRect(x, y, x + w, y + h);
    // Kept equal to dest, here and wherever this code resizes a layer by way of a name.
    o.layerB.destTarget = o.layerB.dest;
    o.dirty = 1;
}

CGImage FilledPicture(uint16_t w, uint16_t h, ColorBGR colour) {
    CGImage image;
    // A zero size or a failed creation gives an empty picture, and PutObjPicture then empties the
    // object.
    if (w == 0 || h == 0 || !CreateCGImage(&image, w, h, false)) return CGImage{};
    const uint8_t bgr[3] = {colour.b, colour.g, colour.r};
    FillCgbRect(&image, MakeRect(0, 0, w, h), bgr);
    return image;
}

CGImage TextPicture(uint16_t w, uint16_t h) {
    CGImage image;
    if (w == 0 || h == 0 || !CreateCGImage(&image, w, h, true)) return CGImage{};
    // Starts fully transparent, so only what is drawn into it later shows over the panel.
    FillImageAlpha(&image, 0);
    return image;
}

CGImage CopyOf(const CGImage* source) {
    CGImage image;
    // A real copy rather than a link, so a change to the object's picture does not reach the
    // cached one.
    if (source != nullptr && source->HasImage()) CloneCGImage(&image, *source);
    return image;
}

namespace {

bool IsNameObject(const SystemDat& sd, int32_t objNo) {
    return objNo == sd.def.objNameBack || objNo == sd.def.objNameFrame || objNo == sd.def.objNameText;
}

}  // namespace

// Changes only the requested state and leaves shown alone, so the change waits for a commit.
// Objects without an image are skipped, and an unchanged request does not make the object dirty.
void StageObjShown(int32_t objNo, bool show) {
    if (objNo < 0) return;
    ObjRecord& o = gScreen.objs[objNo];
    if (!ObjHasImage(o)) return;
    const uint8_t v = show ? 1 : 0;
    if (o.shownRequested != v) {
        o.shownRequested = v;
        o.dirty = 1;
    }
}

void SetObjShownNow(int32_t objNo, bool show) {
    if (objNo < 0) return;
    ObjRecord& o = gScreen.objs[objNo];
    const uint8_t v = show ? 1 : 0;
    // All three values are set alike, so no difference between requested, shown and previous state
    // is left for a later commit. There is no image test here; callers that need one make it
    // themselves.
    o.shownRequested = v;
    o.shown = v;
    o.shownBefore = v;
    o.dirty = 1;
    AddObjLayerDirtyRect(o.layerA);
    AddObjLayerDirtyRect(o.layerB);
    // The composer walks the objects up to the last shown one.
    if (show && objNo > gScreen.lastShownObj) gScreen.lastShownObj = objNo;
}

bool IsMessageWindowObject(const SystemDat& sd, int32_t objNo) {
    return objNo == sd.def.objMsgBack || objNo == sd.def.objMsgFrame || objNo == sd.def.objMsgText || IsNameObject(sd, objNo);
}

bool BuildMessageWindow(const SystemDat& sd, uint16_t msgWndNo, const WindowPictureLoader& load, bool openBatch,
                        bool* nameFrameFailed) {
    // The reduced number picks the record and both cache slots and is stored in builtWndNo, so an
    // oversized number cannot index outside the arrays.
    const uint16_t n = msgWndNo % SYSTEMDAT_MSGWND_COUNT;
    const MsgWndDef& w = sd.msgWnd[n];
    if (openBatch) BeginSceneBatch();
    bool frameFailed = false, nameFailed = false;
    // An empty file name means the record has no frame and is not a failure; only a named picture
    // that cannot be loaded is.
    const CGImage* frame = w.frameImage[0] ? CachedFramePicture(&gFramePictures[n], w.frameImage, load, &frameFailed) : nullptr;
    const CGImage* nameFrame =
        w.nameFrameImage[0] ? CachedFramePicture(&gNameFramePictures[n], w.nameFrameImage, load, &nameFailed) : nullptr;
    if (nameFrameFailed) *nameFrameFailed = nameFailed;

    PutObjPicture(MessageObjNo(sd.def.objMsgFrame), CopyOf(frame), w.framePos[0], w.framePos[1]);
    if (w.hasBack) {
        PutObjPicture(MessageObjNo(sd.def.objMsgBack), FilledPicture(w.backSize[0], w.backSize[1], gMessage.panelColor),
                      w.backPos[0], w.backPos[1]);
        // Applied after PutObjPicture, because that call releases the old layer and resets the new
        // one.
        if (ObjRecord* o = MessageObj(sd.def.objMsgBack)) o->layerB.alpha = gMessage.panelAlpha;
    } else {
        PutObjPicture(MessageObjNo(sd.def.objMsgBack), CGImage{}, 0, 0);
    }
    PutObjPicture(MessageObjNo(sd.def.objMsgText), TextPicture(w.textSize[0], w.textSize[1]), w.textPos[0], w.textPos[1]);
    FreeCGImage(&gScreen.msgShadowImage);
    // Same size as the text object's picture, so the two can be swapped.
    gScreen.msgShadowImage = TextPicture(w.textSize[0], w.textSize[1]);

    CGImage nameFramePicture = CopyOf(nameFrame);
    // Without a frame picture a transparent one takes its place, provided both sizes are above 0.
    // The object then has an image, and StageObjShown does not pass over it.
    if (!nameFramePicture.HasImage() && w.nameFrameWidth > 0 && w.nameHeight > 0)
        nameFramePicture = TextPicture(w.nameFrameWidth, w.nameHeight);
    PutObjPicture(MessageObjNo(sd.def.objNameFrame), std::move(nameFramePicture), w.nameFramePos[0], w.nameFramePos[1]);
    if (w.hasNameBack) {
        // The panel is made as wide as it may ever need to be, and the lines below cut the visible
        // part back to nameFrameWidth. With nameWidth 300 and nameFrameWidth 200 the picture is
        // 300 wide and 200 of it show, until DrawMessageName widens that part.
        const uint16_t panelW = std::max(w.nameWidth, w.nameFrameWidth);
        PutObjPicture(MessageObjNo(sd.def.objNameBack), FilledPicture(panelW, w.nameHeight, gMessage.panelColor),
                      w.nameBackPos[0], w.nameBackPos[1]);
        if (ObjRecord* o = MessageObj(sd.def.objNameBack)) {
            o->layerB.alpha = gMessage.panelAlpha;
            o->layerB.scr.right = std::min<int32_t>(o->layerB.scr.right, o->layerB.scr.left + w.nameFrameWidth);
            o->layerB.dest.right = o->layerB.dest.left + (o->layerB.scr.right - o->layerB.scr.left);
        }
    } else {
        PutObjPicture(MessageObjNo(sd.def.objNameBack), CGImage{}, 0, 0);
    }
    PutObjPicture(MessageObjNo(sd.def.objNameText), TextPicture(w.nameTextSize[0], w.nameTextSize[1]), w.nameTextPos[0],
                  w.nameTextPos[1]);
    FreeCGImage(&gScreen.nameShadowImage);
    gScreen.nameShadowImage = TextPicture(w.nameTextSize[0], w.nameTextSize[1]);
    gMessage.windowBuilt = true;
    gMessage.builtWndNo = n;
    // False reports a frame that could not be loaded; the window has been built all the same,
    // without that picture.
    return !frameFailed && !nameFailed;
}

void RestageMessageWindow(const SystemDat& sd) {
    const uint8_t state = gMsgWndState.load();
    for (int32_t objNo : {int32_t(sd.def.objMsgBack), int32_t(sd.def.objMsgFrame), int32_t(sd.def.objMsgText),
                          int32_t(sd.def.objNameBack), int32_t(sd.def.objNameFrame), int32_t(sd.def.objNameText)}) {
        const int32_t n = MessageObjNo(static_cast<uint16_t>(objNo));
        if (n < 0) continue;
        bool hidden = state == 0 || state == 1;
        // The name objects need both flags: hiding the window's objects hides the name too,
        // whatever nameWndShown says.
        if (IsNameObject(sd, n)) hidden = hidden || !(gMessage.wndObjShown && gMessage.nameWndShown);
        else hidden = hidden || gMessage.wndObjShown == 0;
        // States 0 and 1 stage every object as hidden, state 2 shows those that their flags allow.
        // In another state an object that is not hidden keeps the request it has.
        if (hidden) StageObjShown(n, false);
        else if (state == 2) StageObjShown(n, true);
    }
    BeginSceneBatch();
}

// Decides by newState alone and does not read gMsgWndState. The change is made directly in the
// shown state, not staged, and the wait follows once the lock's block has ended.
void ApplyMessageWindowToggle(uint8_t newState) {
    const SystemDat& sd = gSystemDat;
    {
        CriticalLockGuard lock(gObjLock);
        for (int32_t objNo : {int32_t(sd.def.objMsgBack), int32_t(sd.def.objMsgFrame), int32_t(sd.def.objMsgText),
                              int32_t(sd.def.objNameBack), int32_t(sd.def.objNameFrame), int32_t(sd.def.objNameText)}) {
            const int32_t n = MessageObjNo(static_cast<uint16_t>(objNo));
            if (n < 0 || !ObjHasImage(gScreen.objs[n])) continue;
            const bool outside = IsNameObject(sd, n) ? !(gMessage.wndObjShown && gMessage.nameWndShown) : !gMessage.wndObjShown;
            const bool show = newState == 2 && !outside;
            // Objects that already have the wanted state are left alone, so they are neither made
            // dirty nor redrawn for nothing.
            if ((gScreen.objs[n].shownRequested != 0) != show) SetObjShownNow(n, show);
        }
        gScreen.batchOpen = 1;
        gScreen.composeNow = 1;
    }
    WaitFrameIdle();
}

void SetNameObjectsShownNow(const SystemDat& sd, bool show) {
    for (uint16_t objNo : {sd.def.objNameText, sd.def.objNameFrame, sd.def.objNameBack}) {
        const int32_t n = MessageObjNo(objNo);
        if (n < 0) continue;
        // The panel only when it has a picture.
        if (objNo == sd.def.objNameBack && !ObjHasImage(gScreen.objs[n])) continue;
        SetObjShownNow(n, show);
    }
}

void StageNameObjectsHidden(const SystemDat& sd) {
    // A number outside the table arrives as -1, which StageObjShown ignores.
    for (uint16_t objNo : {sd.def.objNameText, sd.def.objNameFrame, sd.def.objNameBack}) StageObjShown(MessageObjNo(objNo), false);
}

// Draws the name into the shown and the spare picture, then fits the panel and the frame to the
// measured width. The result is the one from the shown layer.
uint8_t DrawMessageName(const SystemDat& sd, std::string_view cp932Name, ColorBGR colour) {
    const MsgWndDef& w = sd.msgWnd[gEngineText.msgWndNo % SYSTEMDAT_MSGWND_COUNT];
    CGImage* picture = ShownObjPicture(sd.def.objNameText);
    static CGImage none;
    TextLayer& name = gEngineText.layers[TEXT_LAYER_NAME];
    TextLayer& name2 = gEngineText.layers[TEXT_LAYER_NAME2];
    // Both layers are reset first, so the new name starts from the pen's home instead of following
    // the last one.
    ResetTextLayer(&name, picture);
    ResetTextLayer(&name2, &gScreen.nameShadowImage);
    const TextFont font = GetScriptTextFont(gEngineText.fonts, sd.def.fonts, w.nameFontNo);
    TextSize size;
    const uint8_t result = DrawTextToCgb(&name, picture ? picture : &none, font, colour, cp932Name, &size);
    TextSize size2;
    DrawTextToCgb(&name2, &gScreen.nameShadowImage, font, colour, cp932Name, &size2);
    if (ObjRecord* o = MessageObj(sd.def.objNameText)) o->dirty = 1;

    // The text's width counts only when the drawing returned 0 and the record allows widening;
    // otherwise the panel goes back to its plain nameFrameWidth.
    const int32_t grow = (result == 0 && !w.nameNoWiden) ? size.cx : 0;
    if (ObjRecord* back = MessageObj(sd.def.objNameBack); back && back->layerB.image.HasImage()) {
        // Limited by the panel picture's real width. With nameFrameWidth 200 and a picture 300
        // wide, a name of 80 gives 280, while one of 150 would give 350 and is held at 300.
        const int32_t width = std::min<int32_t>(w.nameFrameWidth + grow, static_cast<int32_t>(back->layerB.image.Width()));
        back->layerB.scr.right = back->layerB.scr.left + width;
        // Marks the old extent before dest changes, so a panel that becomes narrower also has the
        // strip it gives up redrawn.
        AddObjLayerDirtyRect(back->layerB);
        back->layerB.dest.right = back->layerB.dest.left + width;
        back->layerB.destTarget = back->layerB.dest;
        back->dirty = 1;
    }
    const int32_t frameNo = MessageObjNo(sd.def.objNameFrame);
    // Widening starts from the cached original, not from the object's present picture, so the
    // growth of earlier names does not add up.
    const CachedPicture& cached = gNameFramePictures[gEngineText.msgWndNo % SYSTEMDAT_MSGWND_COUNT];
    if (frameNo >= 0 && grow > 0 && cached.loaded) {
        const CGImage& source = cached.image;
        CGImage widened;
        // At least nameWidth wide. With nameWidth 200 and a source of 160, a grow of 20 still
        // gives 200, and a grow of 60 gives 220.
        const uint32_t width = std::max<uint32_t>(w.nameWidth, source.Width() + static_cast<uint32_t>(grow));
        // Picture sizes are passed as 16-bit values, so a larger width must be refused before the
        // cast would cut it.
        if (width <= 0xFFFF && CreateCGImage(&widened, static_cast<uint16_t>(width), static_cast<uint16_t>(source.Height()), true)) {
            FillImageAlpha(&widened, 0);
            const int32_t made = StretchImageColumns(&widened, source, w.nameWidenColumn, grow, false);
            // When no columns were made, the object keeps the frame it has and the new picture is
            // dropped.
            if (made > 0) {
                ObjRecord& o = gScreen.objs[frameNo];
                // Copied by value, because PutObjPicture releases the layer this rectangle belongs
                // to.
                const RECT dest = o.layerB.dest;
                PutObjPicture(frameNo, std::move(widened), dest.left, dest.top);
                // The picture can be wider than the columns made, so source and destination are
                // narrowed to those columns.
                o.layerB.scr.right = made;
                o.layerB.dest.right = dest.left + made;
                o.layerB.destTarget = o.layerB.dest;
            }
        }
    }
    return result;
}

void RepaintMessagePanels(const SystemDat& sd) {
    const uint8_t bgr[3] = {gMessage.panelColor.b, gMessage.panelColor.g, gMessage.panelColor.r};
    for (uint16_t objNo : {sd.def.objMsgBack, sd.def.objNameBack}) {
        ObjRecord* o = MessageObj(objNo);
        // A record without a back panel leaves the object empty, and there is nothing to repaint
        // then.
        if (o == nullptr || !o->layerB.image.HasImage()) continue;
        FillCgbRect(&o->layerB.image, o->layerB.scr, bgr);
        // The colour is painted into the pixels, but the opacity belongs to the layer, so a change
        // of panel settings needs both steps.
        o->layerB.alpha = gMessage.panelAlpha;
        o->dirty = 1;
        AddObjLayerDirtyRect(o->layerB);
    }
}
