// The message state and the drawing of message characters.
#include "text/MessageText.h"

#include "graphics/Scene.h"
#include "text/EngineText.h"

// Keeps the one message state and sends each text operation to two layers in step, so the shown
// and the spare picture receive the same characters. The pens and reveal masks live in
// gEngineText's layers, so an operation on one layer alone would put the two out of step. Objects
// are reached through MessageObjNo, which turns a number from the definition into a usable index
// or -1. Each character drawn also moves lastCharRect, from which the click icon takes its place.
MessageState gMessage;

bool IsMessageShownAtOnce() { return gMessage.instant.load() != 0; }

void ResetMessageState(const SystemDat& sd) {
    MessageState& m = gMessage;
    m.textSpeed = sd.def.textSpeed;
    m.changeFade = sd.def.textChangeFade ? 1 : 0;
    m.kidokuSpeed = 0;
    m.defaultColor = m.currentColor = m.savedColor = sd.def.defaultTextColor;
    m.lockedColor = sd.def.lockedTextColor;
    m.colorOn = 0;
    m.colorLock = sd.def.textColorLock ? 1 : 0;
    m.fontNo = sd.def.defaultFontNo;
    m.newPage = 1;
    m.afterPause = m.waitState = m.showAll = m.finishNow = m.nameShown = 0;
    m.alreadyRead = m.restart = m.instant = m.decideHoldFast = 0;
    m.lastCharRect = RECT{};
    m.progressSeen = MSG_NO_SEEN;
    m.progressPos = -1;
    m.afterText = 0;
    m.textIndex = 0;
    m.lastResult = 0;
    m.text.clear();
    m.skipLatch = 0;
    m.firstRun = 0;
    // The timer is built on first use and may not exist yet; it is stopped here but kept for the
    // next message.
    if (m.revealTimer) StopTimer(m.revealTimer->get());
    m.pageText.clear();
    m.pageBuffer.clear();
    m.wndObjShown = 1;
    m.nameWndShown = 0;
    m.name.clear();
    // Takes the default colour set above, so it has to follow that assignment.
    m.nameColor = m.currentColor;
    m.panelColor = sd.def.msgBackColor;
    m.panelAlpha = sd.def.msgBackAlpha;
    m.windowBuilt = false;
    m.builtWndNo = 0xFFFF;
}

ColorBGR MessageCharColor(const MessageState& m) {
    return (m.colorLock && m.colorOn != 1) ? m.lockedColor : m.currentColor;
}

// The -1 can be passed straight on: PutObjPicture, StageObjShown and SetObjShownNow return at once
// on a negative number.
int32_t MessageObjNo(uint16_t definitionNo) {
    if (!gScreen.tablesReady || definitionNo >= gScreen.objCount) return -1;
    return definitionNo;
}

ObjRecord* MessageObj(uint16_t definitionNo) {
    const int32_t n = MessageObjNo(definitionNo);
    return n < 0 ? nullptr : &gScreen.objs[n];
}

CGImage* ShownObjPicture(uint16_t definitionNo) {
    ObjRecord* o = MessageObj(definitionNo);
    if (o == nullptr) return nullptr;
    // Layer A's address is returned even when that layer is empty, so a non-null result does not
    // prove there is a picture.
    return o->layerB.image.HasImage() ? &o->layerB.image : &o->layerA.image;
}

CGImage* MessageTextPicture() { return ShownObjPicture(gSystemDat.def.objMsgText); }
CGImage* SpareTextPicture() { return &gScreen.msgShadowImage; }

void MarkMessageTextChanged() {
    if (ObjRecord* o = MessageObj(gSystemDat.def.objMsgText)) o->dirty = 1;
    RequestMessageFrame();
}

void RequestMessageFrame() { gScreen.composeNow = 1; }

namespace {

// A picture to draw into that never aliases a scene picture (no scene yet: nothing drawn).
CGImage* OrEmpty(CGImage* p) {
    static CGImage none;
    return p != nullptr ? p : &none;
}

}  // namespace

void ResetMessageLayers() {
    ResetTextLayer(&gEngineText.layers[TEXT_LAYER_MESSAGE], MessageTextPicture());
    ResetTextLayer(&gEngineText.layers[TEXT_LAYER_MESSAGE2], SpareTextPicture());
}

uint8_t DrawMessageChar(std::string_view ch, ColorBGR colour) {
    // Looked up for each character, so a change of fontNo takes effect from the next one.
    const TextFont font = GetScriptTextFont(gEngineText.fonts, gSystemDat.def.fonts, gMessage.fontNo);
    RECT out{};
    const uint8_t result =
        DrawTextChar(&gEngineText.layers[TEXT_LAYER_MESSAGE], OrEmpty(MessageTextPicture()), font, colour, false, ch, &out, true);
    DrawTextChar(&gEngineText.layers[TEXT_LAYER_MESSAGE2], OrEmpty(SpareTextPicture()), font, colour, false, ch, nullptr, true);
    // A new-line escape leaves the out rectangle as it was: the icon stays after the last
    // character drawn.
    if (!(out.left == 0 && out.top == 0 && out.right == 0 && out.bottom == 0)) {
        const MsgWndDef& w = gSystemDat.msgWnd[gEngineText.msgWndNo % SYSTEMDAT_MSGWND_COUNT];
        // With textPos (100, 400), a character at left 10, top 0, right 34, bottom 24 becomes 110,
        // 400, 134, 424.
        OffsetRect(&out, w.textPos[0], w.textPos[1]);
        gMessage.lastCharRect = out;
    }
    return result;
}

bool ApplyMessageReveal() {
    // Both calls are made before the results are joined; writing them directly around || would
    // skip the second layer whenever the first one moved.
    const bool a = ApplyTextReveal(&gEngineText.layers[TEXT_LAYER_MESSAGE], OrEmpty(MessageTextPicture()));
    const bool b = ApplyTextReveal(&gEngineText.layers[TEXT_LAYER_MESSAGE2], OrEmpty(SpareTextPicture()));
    return a || b;
}

bool MessageRevealPending() {
    return HasPendingTextReveal(gEngineText.layers[TEXT_LAYER_MESSAGE]) ||
           HasPendingTextReveal(gEngineText.layers[TEXT_LAYER_MESSAGE2]);
}

void StartMessageLine() {
    StartNewTextLine(&gEngineText.layers[TEXT_LAYER_MESSAGE]);
    StartNewTextLine(&gEngineText.layers[TEXT_LAYER_MESSAGE2]);
}

void AppendPageText(std::string_view ch) {
    // The limit is 511 bytes. At 510 a two-byte character is left out whole, never split, while a
    // one-byte character still fits.
    if (gMessage.pageText.size() + ch.size() <= MSG_PAGE_TEXT_BYTES - 1) gMessage.pageText.append(ch);
}
