// The selection window's objects, the layout of the choices, their focus and read bits.
#include "text/Selection.h"

#include <algorithm>
#include <array>

#include "common/CriticalLock.h"
#include "graphics/Blend.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "text/EngineText.h"
#include "text/MessageText.h"

// Builds, lays out and repaints the choices of a selection as groups of four display objects, and
// works out which choice has the focus. The window's pictures are cached and its slots built
// hidden first; BeginChoices then empties the count, AddChoiceText draws and measures each text,
// and PlaceChoices turns the collected widenings into positions, so the calls must come in that
// order. Later picture swaps reuse the positions kept in gSelection. Loops over the count reach
// the current choices, loops over the capacity also reach leftover slots.
SelectionState gSelection;
std::atomic<uint32_t> gSelObjCount{0};

namespace {

constexpr int KEY_UP = 38;
constexpr int KEY_DOWN = 40;

// The four choice pictures of a record, loaded once per file name.
struct ChoicePicture {
    std::string name;
    CGImage image;
    // Kept apart from loaded so that a file that failed is not tried again under the same name,
    // and so that an empty name, equal to the initial one, still gets its blank made once.
    bool tried = false;
    bool loaded = false;
};
std::array<std::array<ChoicePicture, 4>, SYSTEMDAT_SELWND_COUNT> gChoicePictures;

const SelWndDef& Record(const SystemDat& sd) { return sd.selWnd[gEngineText.selWndNo % SYSTEMDAT_SELWND_COUNT]; }

// The picture an object shows (layer B when it has one, else layer A); null without object.
CGImage* ObjPicture(int32_t objNo) {
    if (objNo < 0) return nullptr;
    ObjRecord& o = gScreen.objs[objNo];
    return o.layerB.image.HasImage() ? &o.layerB.image : &o.layerA.image;
}

// Unlike ObjPicture, which may return layer A's empty image, this gives null when neither layer
// has a picture. Both check only for negative numbers; the upper bound is ChoiceObjNo's job.
ObjLayer* PictureLayer(int32_t objNo) {
    if (objNo < 0) return nullptr;
    ObjRecord& o = gScreen.objs[objNo];
    if (o.layerB.image.HasImage()) return &o.layerB;
    if (o.layerA.image.HasImage()) return &o.layerA;
    return nullptr;
}

// Moves the object's picture so that its left-top is at (x, y); width (when not negative) cuts
// the drawn part to that many columns of the picture.
void PlaceObjPicture(int32_t objNo, int32_t x, int32_t y, int32_t width = -1) {
    ObjLayer* layer = PictureLayer(objNo);
    if (layer == nullptr) return;
    // Must come before dest changes, since it records the rectangle the picture is leaving.
    AddObjLayerDirtyRect(*layer);
    const int32_t w = static_cast<int32_t>(layer->image.Width()), h = static_cast<int32_t>(layer->image.Height());
    // A width beyond the picture is cut to it: 280 asked of a 200-column panel shows 200.
    const int32_t shown = width < 0 ? w : std::min(width, w);
    layer->scr = MakeRect(0, 0, shown, h);
    layer->scrTarget = layer->scr;
    layer->dest = MakeRect(x, y, x + shown, y + h);
    layer->destTarget = layer->dest;
    gScreen.objs[objNo].dirty = 1;
}

// Picture source widened by extra columns at the record's widening column (a copy when not
// widening or extra is 0, or when the widened width would be below one column). *failed is set
// when the widening could not be drawn.
CGImage WidenedPicture(const SelWndDef& s, const CGImage& source, int32_t extra, bool widening, bool* failed) {
    if (!source.HasImage()) return CGImage{};
    // Summed in 64 bits so that a large extra cannot overflow. The range test below must precede
    // the cast to uint16_t, which would silently wrap a larger width.
    const int64_t width = static_cast<int64_t>(source.Width()) + extra;
    if (!widening || extra == 0 || width < 1) return CopyOf(&source);
    CGImage target;
    if (width > 0xFFFF || !CreateCGImage(&target, static_cast<uint16_t>(width), static_cast<uint16_t>(source.Height()), true)) {
        *failed = true;
        return CopyOf(&source);
    }
    FillImageAlpha(&target, 0);
    if (StretchImageColumns(&target, source, s.widenColumn, extra, false) <= 0) {
        *failed = true;
        return CopyOf(&source);
    }
    return target;
}

bool WideningMode(const SelWndDef& s) { return s.layoutMode <= 2; }

// A new press of the key since the last look (a held key counts once).
bool NewPress(int key, bool* latch) {
    const uint8_t r = gKeyRepeatState[key].load();
    const bool down = r == 1 || r == 2;
    const bool fresh = down && !*latch;
    *latch = down;
    return fresh;
}

void DropCgbLinks(ObjRecord& o) {
    // Only real links (0 and up) become -2; a layer whose number is already negative keeps it.
    for (ObjLayer* layer : {&o.layerA, &o.layerB})
        if (layer->cgbNo >= 0) layer->cgbNo = -2;
}

bool IsShownChoicePart(uint32_t choice, int part) { return choice < gSelection.count && part != SEL_PART_FOCUSED; }

}  // namespace

void ResetSelectionState(const SystemDat& sd) {
    SelectionState& s = gSelection;
    // Subtracted as signed numbers, so a range that ends before it starts gives a negative span
    // and capacity 0. A span of 42 gives 10 choices with two objects left over. The limit of 255
    // keeps choice indices at 254 or below, so none equals SEL_NO_FOCUS.
    const int32_t span = static_cast<int32_t>(sd.def.objSelEnd) - static_cast<int32_t>(sd.def.objSelFirst);
    s = SelectionState{};
    s.capacity = static_cast<uint8_t>(std::clamp(span / SEL_PARTS, 0, 255));
    s.choices.assign(s.capacity, ChoiceLayout{});
    gSelObjCount.store(0);
}

int32_t ChoiceObjNoUnchecked(uint32_t choice, int part) {
    return static_cast<int32_t>(gSystemDat.def.objSelFirst) + static_cast<int32_t>(SEL_PARTS * choice) + part;
}

// The -1 for a slot without an object is what callers test before indexing gScreen.objs. Parts are
// consecutive: with a first object of 100, part 3 of choice 2 is 100 + 8 + 3 = 111.
int32_t ChoiceObjNo(uint32_t choice, int part) {
    if (choice >= gSelection.capacity || part < 0 || part >= SEL_PARTS || !gScreen.tablesReady) return -1;
    const int32_t n = ChoiceObjNoUnchecked(choice, part);
    return n < gScreen.objCount ? n : -1;
}

// Returns a reference into the cache of the window in use, so a caller that gives the picture to
// an object copies it first.
const CGImage& SelectionPicture(int i) {
    static const CGImage none;
    if (i < 0 || i > 3) return none;
    const ChoicePicture& p = gChoicePictures[gEngineText.selWndNo % SYSTEMDAT_SELWND_COUNT][static_cast<size_t>(i)];
    return p.loaded ? p.image : none;
}

void LoadSelectionPictures(const SystemDat& sd, uint16_t n, const WindowPictureLoader& load, bool failed[4]) {
    n %= SYSTEMDAT_SELWND_COUNT;
    const SelWndDef& s = sd.selWnd[n];
    for (size_t i = 0; i < 4; ++i) {
        ChoicePicture& p = gChoicePictures[n][i];
        const char* name = s.itemImages[i];
        if (!p.tried || p.name != name) {
            FreeCGImage(&p.image);
            p.name = name;
            p.tried = true;
            if (p.name.empty()) p.image = TextPicture(s.itemSize[0], s.itemSize[1]);
            else if (!(load && load(p.name, &p.image))) FreeCGImage(&p.image);
            p.loaded = p.image.HasImage();
        }
        // Worked out from the cache on every call, so an earlier failure is reported again
        // although the file is not retried.
        failed[i] = !p.name.empty() && !p.loaded;
    }
}

void BuildSelectionWindow(const SystemDat& sd, uint16_t n, const WindowPictureLoader& load, bool openBatch,
                          bool failed[4]) {
    n %= SYSTEMDAT_SELWND_COUNT;
    // Set before the slots are built because SelectionPicture finds its window through this
    // number.
    gEngineText.selWndNo = n;
    const SelWndDef& s = sd.selWnd[n];
    if (openBatch) BeginSceneBatch();
    LoadSelectionPictures(sd, n, load, failed);
    for (uint32_t i = 0; i < gSelection.capacity; ++i) {
        const int32_t panel = ChoiceObjNo(i, SEL_PART_PANEL);
        if (s.hasItemBack) {
            PutObjPicture(panel, FilledPicture(s.itemBackWidth, s.itemSize[1], gMessage.panelColor), 0, 0);
            // The alpha belongs to the layer, so it can be set only once the panel picture is in
            // place.
            if (ObjLayer* l = PictureLayer(panel)) l->alpha = gMessage.panelAlpha;
        } else {
            PutObjPicture(panel, CGImage{}, 0, 0);
        }
        PutObjPicture(ChoiceObjNo(i, SEL_PART_PICTURE), CopyOf(&SelectionPicture(0)), 0, 0);
        PutObjPicture(ChoiceObjNo(i, SEL_PART_TEXT), TextPicture(s.itemTextSize[0], s.itemTextSize[1]), 0, 0);
        PutObjPicture(ChoiceObjNo(i, SEL_PART_FOCUSED), CGImage{}, 0, 0);
        for (int k = 0; k < SEL_PARTS; ++k)
            if (const int32_t o = ChoiceObjNo(i, k); o >= 0) SetObjShownNow(o, false);
    }
    SetupChoiceTextLayer(&gEngineText, sd);
}

uint32_t* SelectionReadWord(SeenEntry* seen, uint32_t index) {
    if (seen == nullptr || index >= seen->choiceMasks.size()) return nullptr;
    return &seen->choiceMasks[index];
}

bool ShowsReadPictures(uint8_t flags, bool read) {
    if (flags == 2 || flags == 3) return false;
    return read || flags == 4 || flags == 5;
}

// The limit of 32 is tested before the shift, because shifting a 32-bit word by 32 or more is
// undefined. Choice 5 is the bit 0x20.
bool IsChoiceRead(const uint32_t* word, uint32_t choice) {
    return word != nullptr && choice < SEL_READ_BITS && ((*word >> choice) & 1u) != 0;
}

void SetChoiceRead(uint32_t* word, uint32_t choice, bool on) {
    if (word == nullptr || choice >= SEL_READ_BITS) return;
    if (on) *word |= 1u << choice;
    else *word &= ~(1u << choice);
}

void BeginChoices() {
    SelectionState& s = gSelection;
    s.count = 0;
    // The start is the widening of an empty text without margin, not 0, so that the maximum can be
    // negative. With a picture of 200, a text of 100 and margins of 10 the extra is -80; starting
    // from 0 would hide that and shift the block.
    s.extraMax = -static_cast<int32_t>(SelectionPicture(0).Width());
    s.focus = s.prevFocus = SEL_NO_FOCUS;
    s.pointerKnown = false;
    s.upLatch = s.downLatch = false;
}

uint8_t AddChoiceText(const SystemDat& sd, std::string_view cp932Text, bool rebuildObjects) {
    SelectionState& st = gSelection;
    const SelWndDef& s = Record(sd);
    const uint32_t i = st.count;
    if (i >= st.capacity) return TEXT_NO_IMAGE;
    if (rebuildObjects) {
        const int32_t panel = ChoiceObjNo(i, SEL_PART_PANEL);
        PutObjPicture(panel, s.hasItemBack ? FilledPicture(s.itemBackWidth, s.itemSize[1], gMessage.panelColor) : CGImage{}, 0, 0);
        if (ObjLayer* l = PictureLayer(panel)) l->alpha = gMessage.panelAlpha;
        // Left empty here, because the widening is known only after the text is measured;
        // PlaceChoices puts the choice and focused pictures in.
        PutObjPicture(ChoiceObjNo(i, SEL_PART_PICTURE), CGImage{}, 0, 0);
        PutObjPicture(ChoiceObjNo(i, SEL_PART_TEXT), TextPicture(s.itemTextSize[0], s.itemTextSize[1]), 0, 0);
        PutObjPicture(ChoiceObjNo(i, SEL_PART_FOCUSED), CGImage{}, 0, 0);
        for (int k = 0; k < SEL_PARTS; ++k)
            if (const int32_t o = ChoiceObjNo(i, k); o >= 0) SetObjShownNow(o, false);
    }
    const int32_t textObj = ChoiceObjNo(i, SEL_PART_TEXT);
    static CGImage none;
    CGImage* picture = ObjPicture(textObj);
    TextLayer& layer = gEngineText.layers[TEXT_LAYER_CHOICE];
    // One text layer serves all the choices, so it is reset onto this slot's picture before each
    // text.
    ResetTextLayer(&layer, picture);
    const TextFont font = GetScriptTextFont(gEngineText.fonts, sd.def.fonts, s.itemFontNo);
    TextSize size;
    const uint8_t result = DrawTextToCgb(&layer, picture ? picture : &none, font, s.itemTextColor, cp932Text, &size);
    if (textObj >= 0) gScreen.objs[textObj].dirty = 1;
    const int32_t w0 = static_cast<int32_t>(SelectionPicture(0).Width());
    // Columns needed beyond picture 0: a text of 260 with margins of 10 on a picture of 200 gives
    // 260 + 20 - 200 = 80. A text that was not drawn gives 0, and the picture keeps its own width.
    st.choices[i].extra = result == TEXT_DRAWN ? size.cx + 2 * s.itemTextMargin[0] - w0 : 0;
    st.extraMax = std::max(st.extraMax, st.choices[i].extra);
    // Counted whatever the result, so that choice numbers, and with them the read bits, stay in
    // step with the order of the texts added.
    ++st.count;
    return result;
}

bool PlaceChoices(const SystemDat& sd, bool extended, const std::vector<bool>& usePictures23) {
    SelectionState& st = gSelection;
    const SelWndDef& s = Record(sd);
    const int32_t w0 = static_cast<int32_t>(SelectionPicture(0).Width());
    const int32_t h = static_cast<int32_t>(SelectionPicture(0).Height());
    const int32_t max = st.extraMax;
    const uint8_t mode = s.layoutMode <= 5 ? s.layoutMode : 0;
    int32_t blockX;
    // Mode 0 with anchor 400, picture width 200 and extras 80 and 40: the block starts at 400 -
    // 140 = 260, the shifts are 0 and 20, and the pictures, 280 and 240 wide, are both centred on
    // 400. In mode 2 the block starts at 120, the shifts are 0 and 40, and both right edges lie at
    // 400.
    switch (mode) {
        case 1: case 4: blockX = s.anchor[0]; break;
        case 2: case 5: blockX = s.anchor[0] - w0 - max; break;
        default: blockX = s.anchor[0] - (w0 + max) / 2; break;
    }
    const int32_t blockY = s.anchor[1] - h / 2;
    const int32_t n = st.count, step = h + s.itemGap;
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        ChoiceLayout& c = st.choices[static_cast<size_t>(i)];
        int32_t shift = 0;
        switch (mode) {
            case 0: shift = (max - c.extra) / 2; break;
            case 2: shift = max - c.extra; break;
            case 3: shift = max / 2; break;
            case 5: shift = max; break;
            default: break;
        }
        c.x = blockX + shift;
        // Anchor y 300, height 40, gap 10 and three choices: the step is 50, the block y 280, and
        // the tops are 280 - 75 = 205, then 255 and 305.
        c.y = blockY - n * step / 2 + i * step;
        // A list shorter than the number of choices leaves the remaining ones on pictures 0 and 1.
        const bool read = extended && static_cast<size_t>(i) < usePictures23.size() && usePictures23[static_cast<size_t>(i)];
        const int first = read ? 2 : 0;
        bool failed = false;
        PutObjPicture(ChoiceObjNo(i, SEL_PART_PICTURE), WidenedPicture(s, SelectionPicture(first), c.extra, WideningMode(s), &failed),
                      c.x, c.y);
        if (extended)
            PutObjPicture(ChoiceObjNo(i, SEL_PART_FOCUSED),
                          WidenedPicture(s, SelectionPicture(first + 1), c.extra, WideningMode(s), &failed), c.x, c.y);
        ok = ok && !failed;
        // Panel and text already hold their pictures from the slot's building, so they are only
        // moved. The panel is cut to the widened choice width; the floor of 0 matters because a
        // negative width would mean uncut.
        PlaceObjPicture(ChoiceObjNo(i, SEL_PART_PANEL), c.x + s.itemBackOffset[0], c.y + s.itemBackOffset[1], std::max(0, w0 + c.extra));
        PlaceObjPicture(ChoiceObjNo(i, SEL_PART_TEXT), c.x + s.itemTextMargin[0], c.y + s.itemTextMargin[1]);
        // An extended selection stays hidden here and is shown by a later call, once its objects
        // are all in place.
        if (!extended)
            for (int k : {SEL_PART_PANEL, SEL_PART_PICTURE, SEL_PART_TEXT}) {
                const int32_t o = ChoiceObjNo(i, k);
                if (o >= 0 && ObjHasImage(gScreen.objs[o])) SetObjShownNow(o, true);
            }
    }
    // Stored last, so another thread that sees a count other than 0 does not see it before the
    // layout is done.
    gSelObjCount.store(SEL_PARTS * static_cast<uint32_t>(n));
    return ok;
}

bool RepictureChoice(const SystemDat& sd, uint32_t i, bool usePictures23) {
    if (i >= gSelection.count) return true;
    const SelWndDef& s = Record(sd);
    // The widening and position stored by PlaceChoices are reused, so the new picture covers the
    // same place without measuring the text again.
    const ChoiceLayout& c = gSelection.choices[i];
    const int first = usePictures23 ? 2 : 0;
    bool failed = false;
    for (int k : {SEL_PART_PICTURE, SEL_PART_FOCUSED}) {
        const int32_t o = ChoiceObjNo(i, k);
        if (o < 0) continue;
        const int picture = k == SEL_PART_PICTURE ? first : first + 1;
        PutObjPicture(o, WidenedPicture(s, SelectionPicture(picture), c.extra, WideningMode(s), &failed), c.x, c.y);
    }
    return !failed;
}

uint8_t FindChoiceAt(int32_t x, int32_t y) {
    // The composer moves layers under gObjLock while the script waits here.
    CriticalLockGuard lock(gObjLock);
    for (uint32_t i = 0; i < gSelection.count; ++i) {
        const ObjLayer* layer = PictureLayer(ChoiceObjNo(i, SEL_PART_PICTURE));
        if (layer == nullptr) layer = PictureLayer(ChoiceObjNo(i, SEL_PART_PANEL));
        if (layer == nullptr) continue;
        const RECT& r = layer->dest;
        // Right and bottom are exclusive: a picture from 260 to 540 is hit at 539 but not at 540.
        // Where choices overlap, the lower number wins.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<uint8_t>(i);
    }
    return SEL_NO_FOCUS;
}

uint8_t NextChoiceFocus(uint8_t focus) {
    SelectionState& s = gSelection;
    // Both latches are updated before any return, so a press made while the menu is open or the
    // pointer moves is used up and does not step the focus later. For the same reason a key
    // already held when the choices appear does nothing on the first run.
    const bool up = NewPress(KEY_UP, &s.upLatch);
    const bool down = NewPress(KEY_DOWN, &s.downLatch);
    if (gSysMenuOpen.load() != 0) return focus;
    const int32_t x = gMousePosX.load(), y = gMousePosY.load();
    // The stored position is not updated while the system menu is open, so a move made meanwhile
    // counts on the first run after it closes. A moved pointer overrides the keys and clears the
    // focus when it is over no choice.
    if (!s.pointerKnown || x != s.lastPointerX || y != s.lastPointerY) {
        s.pointerKnown = true;
        s.lastPointerX = x;
        s.lastPointerY = y;
        return FindChoiceAt(x, y);
    }
    if (s.count == 0) return focus;
    // With three choices, Up goes from 0 to 2 and from 2 to 1, and Down from 2 to 0. Up wins when
    // both keys are newly pressed.
    if (up) return (focus == SEL_NO_FOCUS || focus == 0 || focus >= s.count) ? static_cast<uint8_t>(s.count - 1) : static_cast<uint8_t>(focus - 1);
    if (down) return (focus == SEL_NO_FOCUS || focus + 1 >= s.count) ? 0 : static_cast<uint8_t>(focus + 1);
    return focus;
}

void ShowChoiceFocusPicture(uint32_t i, bool focused) {
    if (i >= gSelection.count) return;
    const SelWndDef& s = Record(gSystemDat);
    const ChoiceLayout& c = gSelection.choices[i];
    // The flag is not passed on: when a widening fails, the unwidened copy is shown instead.
    bool failed = false;
    PutObjPicture(ChoiceObjNo(i, SEL_PART_PICTURE),
                  WidenedPicture(s, SelectionPicture(focused ? 1 : 0), c.extra, WideningMode(s), &failed), c.x, c.y);
}

void ShowChoiceFocusObject(uint32_t i, bool shown) {
    if (i >= gSelection.count) return;
    const int32_t o = ChoiceObjNo(i, SEL_PART_FOCUSED);
    // Without a picture the object is set hidden even when asked to show.
    if (o >= 0) SetObjShownNow(o, shown && ObjHasImage(gScreen.objs[o]));
}

void ShowChoiceObjectsNow(int firstPart, int endPart, bool shown) {
    for (uint32_t i = 0; i < gSelection.count; ++i)
        for (int k = firstPart; k < endPart; ++k) {
            const int32_t o = ChoiceObjNo(i, k);
            if (o < 0) continue;
            if (shown) {
                if (ObjHasImage(gScreen.objs[o])) SetObjShownNow(o, true);
            } else {
                // Links are dropped on hiding only; showing leaves them as they are.
                DropCgbLinks(gScreen.objs[o]);
                SetObjShownNow(o, false);
            }
        }
}

void StageChoiceObjects(bool shown) {
    BeginSceneBatch();
    for (uint32_t i = 0; i < gSelection.count; ++i)
        for (int k = 0; k < SEL_PARTS; ++k) StageObjShown(ChoiceObjNo(i, k), shown && k != SEL_PART_FOCUSED);
}

// Hides nothing and leaves the key hold alone. Functions that loop over the count no longer reach
// the objects afterwards, so a caller that wants them hidden through those has to do it first.
void EndChoices() {
    SelectionState& s = gSelection;
    s.count = 0;
    s.focus = s.prevFocus = SEL_NO_FOCUS;
    gSelObjCount.store(0);
    gSelectionWait.store(0);
}

// The selection's share of the buttons' key hold: while choices are up, Up, Down and keyboard
// decides go to the choices, not to the buttons. (Not under gObjLock: gButtonLock comes first.)
void RaiseSelectionKeyHold() {
    ++gSelection.keyHold;
    RaiseButtonKeyHold();
}

void LowerSelectionKeyHold() {
    // An unmatched call ends here, so the buttons' own hold is lowered only against a raise
    // counted in keyHold.
    if (gSelection.keyHold == 0) return;
    --gSelection.keyHold;
    LowerButtonKeyHold();
}

void RestageChoiceObjects(uint8_t windowState) {
    // Runs over the capacity so that slots beyond the current count, which may still hold pictures
    // of an earlier selection, are staged hidden.
    for (uint32_t i = 0; i < gSelection.capacity; ++i)
        for (int k = 0; k < SEL_PARTS; ++k) {
            const int32_t o = ChoiceObjNo(i, k);
            if (o < 0 || !ObjHasImage(gScreen.objs[o])) continue;
            StageObjShown(o, windowState == 2 && IsShownChoicePart(i, k));
        }
}

void ToggleChoiceObjectsNow(uint8_t newState) {
    for (uint32_t i = 0; i < gSelection.capacity; ++i)
        for (int k = 0; k < SEL_PARTS; ++k) {
            const int32_t o = ChoiceObjNo(i, k);
            if (o < 0 || !ObjHasImage(gScreen.objs[o])) continue;
            const bool show = newState == 2 && IsShownChoicePart(i, k);
            // Objects already in the wanted state are skipped, so they are not made dirty for
            // nothing.
            if ((gScreen.objs[o].shownRequested != 0) != show) SetObjShownNow(o, show);
        }
}

void RepaintChoicePanels(const SystemDat& sd) {
    if (!Record(sd).hasItemBack) return;
    // FillCgbRect takes the colour as bytes in the order blue, green, red.
    const uint8_t bgr[3] = {gMessage.panelColor.b, gMessage.panelColor.g, gMessage.panelColor.r};
    for (uint32_t i = 0; i < gSelection.capacity; ++i) {
        const int32_t o = ChoiceObjNo(i, SEL_PART_PANEL);
        ObjLayer* layer = PictureLayer(o);
        if (layer == nullptr) continue;
        // The whole picture is filled, including columns PlaceChoices cut from view, so a later,
        // wider placement shows the new colour as well. The layer's rectangles stay untouched.
        FillCgbRect(&layer->image, MakeRect(0, 0, static_cast<int32_t>(layer->image.Width()), static_cast<int32_t>(layer->image.Height())), bgr);
        layer->alpha = gMessage.panelAlpha;
        gScreen.objs[o].dirty = 1;
        AddObjLayerDirtyRect(*layer);
    }
}

void ClearSelectionObjects() {
    for (uint32_t i = 0; i < gSelection.capacity; ++i)
        for (int k = 0; k < SEL_PARTS; ++k)
            if (const int32_t o = ChoiceObjNo(i, k); o >= 0) SetObjShownNow(o, false);
    // Capacity and choice slots survive, so new choices can be added without ResetSelectionState.
    EndChoices();
    SelectionState& s = gSelection;
    s.selWaiting = false;
    s.exLoopRunning = false;
    s.keyHold = 0;
    s.seenNo = 0xFFFF;
}
