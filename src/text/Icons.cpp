// The click-wait and voice-repeat icons (see Icons.h).
#include "text/Icons.h"

#include "common/CriticalLock.h"
#include "common/Rect.h"
#include "graphics/CellAnime.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "script/ScriptGlobals.h"
#include "text/MessageText.h"

// Shows and hides both icons along one path: a state function checks the atomics below, takes
// gObjLock, finds the object with IconObj and lets ShowIconLocked or HideIconLocked change it and
// ask for a frame. The wait for that frame comes after the lock's block has ended. The shown flags
// pair the calls, so a second ICON_SHOW, or an ICON_END_OF_WAIT with no icon up, does nothing.
// SetClickObj and SetKoeRepeatObj choose the objects first; without a position mode, or without
// object and button, no icon is shown.
std::atomic<uint16_t> gClickObj{0};
std::atomic<uint8_t> gClickObjMode{CLICK_ICON_NONE};
std::atomic<uint8_t> gClickObjShown{0};
std::atomic<int32_t> gClickObjX{0}, gClickObjY{0};
std::atomic<uint32_t> gKoeRepeatObj{ICON_NONE};
std::atomic<uint32_t> gKoeRepeatButton{ICON_NONE};
std::atomic<uint8_t> gKoeRepeatShown{0};

namespace {

// Null before the tables are ready and for a number outside them, so callers need no range check
// of their own.
ObjRecord* IconObj(uint32_t objNo) {
    if (!gScreen.tablesReady || objNo >= static_cast<uint32_t>(gScreen.objCount)) return nullptr;
    return &gScreen.objs[objNo];
}

ObjLayer& WorkingLayer(ObjRecord& o) {
    if (o.layerB.image.HasImage()) return o.layerB;
    if (o.layerA.image.HasImage()) return o.layerA;
    return o.layerB;
}

// The layer shows its first cell's buffer (shared), caller holds gObjLock.
void LinkFirstCell(ObjLayer& l) {
    const AniCell c = GetAniCell(l, 0);
    l.cgbNo = static_cast<int16_t>(c.cgbNo);
    // The layer only links to the table's buffer. A cell number past the end of the table leaves
    // the layer without a picture instead of reading outside cgbs.
    if (c.cgbNo < gScreen.cgbs.size()) LinkCGImage(&l.image, gScreen.cgbs[c.cgbNo].image);
    else FreeCGImage(&l.image);
}

// A frame of its own for the icon's change (caller holds gObjLock).
void RequestIconFrame() {
    // The state functions test batchOpen too: until it is cleared, a further show or end of wait
    // is ignored.
    gScreen.batchOpen = 1;
    gScreen.frameOrdered = 1;
    gScreen.composeNow = 1;
}

void HideIconLocked(ObjRecord& o) {
    WorkingLayer(o).aniPlayMode = 0;
    o.shownRequested = 0;
    // The old value must be saved before the next line overwrites it.
    o.shownBefore = o.shown;
    o.shown = o.shownRequested;
    o.dirty = 1;
    RequestIconFrame();
}

// Shows the icon with its animation from the first cell (caller holds gObjLock). With a
// position mode the layer's destination is moved, its size kept: to the fixed place, or just
// right of the last character with its bottom gClickObjY above that character's bottom.
void ShowIconLocked(int32_t objNo, ObjRecord& o, uint8_t mode) {
    ObjLayer& l = WorkingLayer(o);
    // An object without cells is shown just as it is: its animation stays off and the position
    // mode has no effect.
    if (l.cellCount != 0) {
        // The area is marked before dest can move, so the place the icon leaves is covered.
        AddObjLayerDirtyRect(l);
        // Read before LinkFirstCell puts a picture in. Only a layer that had none takes its
        // rectangles from the cell; otherwise the destination it already has stays.
        const bool hadImage = l.image.HasImage();
        l.aniPlayMode = 2;
        l.cell = 0;
        l.wrapped = 0;
        LinkFirstCell(l);
        if (!hadImage) {
            const auto w = static_cast<int32_t>(l.image.Width()), h = static_cast<int32_t>(l.image.Height());
            l.dest = MakeRect(0, 0, w, h);
            l.scr = MakeRect(0, 0, w, h);
        }
        if (mode == CLICK_ICON_FIXED || mode == CLICK_ICON_AFTER_TEXT) {
            const int32_t w = RectWidth(l.dest), h = RectHeight(l.dest);
            int32_t x = gClickObjX.load(), y = gClickObjY.load();
            if (mode == CLICK_ICON_AFTER_TEXT) {
                const RECT& last = gMessage.lastCharRect;
                x = last.right + x;
                // With a last character ending at right 300 and bottom 200, an icon 24 high and
                // offsets 4 and 2, x is 304 and y is 200 - 24 - 2 = 174, so the icon's bottom lies
                // at 198.
                y = last.bottom - h - y;
            }
            l.dest = MakeRect(x, y, x + w, y + h);
        }
        StartAniPlayer(objNo);
    } else {
        l.aniPlayMode = 0;
    }
    o.shownRequested = 1;
    o.shownBefore = o.shown;
    o.shown = 1;
    // Only ever raised here, since the composer stops at this number and lower objects must stay
    // inside its walk.
    if (gScreen.lastShownObj < objNo) gScreen.lastShownObj = objNo;
    o.dirty = 1;
    RequestIconFrame();
}

}  // namespace

// Clears the atomics alone; the display objects are not touched.
void ResetIconState() {
    gClickObj = 0;
    gClickObjMode = CLICK_ICON_NONE;
    gClickObjShown = 0;
    gClickObjX = 0;
    gClickObjY = 0;
    gKoeRepeatObj = ICON_NONE;
    gKoeRepeatButton = ICON_NONE;
    gKoeRepeatShown = 0;
}

void SetClickObjState(uint8_t state) {
    const uint8_t mode = gClickObjMode.load();
    const uint16_t objNo = gClickObj.load();
    // Handled before the batchOpen test below, so this hide also works while a redraw is open.
    if (state == ICON_HIDE_NOW) {
        gClickObjShown = 0;
        if (mode == CLICK_ICON_NONE) return;
        {
            CriticalLockGuard lock(gObjLock);
            ObjRecord* o = IconObj(objNo);
            if (o == nullptr) return;
            // Staged: the icon goes at the next commit.
            WorkingLayer(*o).aniPlayMode = 0;
            o->shownRequested = 0;
            o->dirty = 1;
            gScreen.batchOpen = 1;
            // Unlike RequestIconFrame, this orders no frame of its own; the open batch carries the
            // change.
            gScreen.frameOrdered = 0;
            gContinueProc = 1;
        }
        WaitFrameIdle();
        return;
    }
    if (gScreen.batchOpen.load() != 0 || mode == CLICK_ICON_NONE) return;
    if (state == ICON_END_OF_WAIT) {
        if (gClickObjShown.load() != 1) return;
        gClickObjShown = 0;
        {
            CriticalLockGuard lock(gObjLock);
            if (ObjRecord* o = IconObj(objNo)) HideIconLocked(*o);
        }
        WaitFrameIdle();
        return;
    }
    // The last of the show conditions: no icon up yet, and the message window in state 2.
    if (state != ICON_SHOW || gClickObjShown.load() != 0 || gMsgWndState.load() != 2) return;
    gClickObjShown = 1;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord* o = IconObj(objNo);
        if (o == nullptr) return;
        ShowIconLocked(objNo, *o, mode);
    }
    WaitFrameIdle();
}

void SetKoeRepeatObjState(uint8_t state) {
    const uint32_t objNo = gKoeRepeatObj.load();
    if (objNo == ICON_NONE || gKoeRepeatButton.load() == ICON_NONE) return;
    if (state == ICON_HIDE_NOW || state == ICON_END_OF_WAIT) {
        // ICON_HIDE_NOW skips both tests. Unlike the click icon, this one is taken off directly in
        // either case, not staged.
        if (state == ICON_END_OF_WAIT && (gScreen.batchOpen.load() != 0 || gKoeRepeatShown.load() != 1)) return;
        // Changed before the hit test restarts, because HiddenKoeRepeatButton decides by this
        // flag.
        gKoeRepeatShown = 0;
        {
            CriticalLockGuard lock(gObjLock);
            if (ObjRecord* o = IconObj(objNo)) HideIconLocked(*o);
        }
        // The button under the pointer may have changed: the hit test runs again.
        ResetButtonHitPosition();
        WaitFrameIdle();
        return;
    }
    if (state != ICON_SHOW || gScreen.batchOpen.load() != 0 || gKoeRepeatShown.load() != 0 ||
        gMsgWndState.load() != 2)
        return;
    gKoeRepeatShown = 1;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord* o = IconObj(objNo);
        if (o == nullptr) return;
        // With no position mode the icon keeps the place its object already has.
        ShowIconLocked(static_cast<int32_t>(objNo), *o, CLICK_ICON_NONE);
    }
    ResetButtonHitPosition();
    WaitFrameIdle();
}

bool SetClickObj(uint16_t objNo, uint8_t mode, int32_t x, int32_t y) {
    CriticalLockGuard lock(gObjLock);
    ObjRecord* o = IconObj(objNo);
    // Checked before anything is stored, so a bad number leaves the previous icon in force.
    if (o == nullptr) return false;
    gClickObj = objNo;
    gClickObjMode = mode;
    gClickObjX = x;
    gClickObjY = y;
    // The icon's first picture, in the layer that has its cells.
    auto give = [](ObjLayer& l) {
        LinkFirstCell(l);
        const auto w = static_cast<int32_t>(l.image.Width()), h = static_cast<int32_t>(l.image.Height());
        l.scr = MakeRect(0, 0, w, h);
        l.dest = MakeRect(0, 0, w, h);
    };
    // Layer B goes first. When both layers have cells and neither has a picture, B is filled, and
    // the next test then finds its picture and leaves A alone.
    if (!o->layerA.image.HasImage() && o->layerB.cellCount != 0) give(o->layerB);
    if (!o->layerB.image.HasImage() && o->layerA.cellCount != 0) give(o->layerA);
    return true;
}

void SetKoeRepeatObj(uint32_t objNo, uint32_t button) {
    gKoeRepeatObj = objNo;
    gKoeRepeatButton = button;
}

int32_t HiddenKoeRepeatButton() {
    const uint32_t b = gKoeRepeatButton.load();
    // A number above INT32_MAX would not fit the signed result and could be mistaken for the -1
    // that means none.
    if (b == ICON_NONE || b > uint32_t(INT32_MAX) || gKoeRepeatShown.load() != 0) return -1;
    return static_cast<int32_t>(b);
}
