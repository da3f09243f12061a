// The message text of the scenario on the screen: the engine's message state (text speed,
// colours, font, the page and wait bytes), the message in progress with its reveal clock, and
// the drawing of message characters into the message window's text picture.
//
// Every character is drawn twice: by the message text layer into the picture shown by the
// message text object, and by the second message layer (without shadow) into the spare text
// picture (gScreen.msgShadowImage), so that "TxtShadow" can swap the two at once.
//
// Pacing: "MSGWNDTEXT" runs again on every pass of its script thread; the reveal clock (a
// PreciseTimer with the text speed as its period, so it counts on the script clock) lets one
// character through per period. Its count is set to 1 when a message starts (the first
// character comes at once) and to 0 after each character.
//
// Drawing into the text pictures happens under gObjLock (the callers hold it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/PreciseTimer.h"
#include "common/Rect.h"
#include "common/SystemDat.h"
#include "graphics/CGImage.h"

struct ObjRecord;

constexpr size_t MSG_PAGE_TEXT_BYTES = 512;   // gMsgWndText, NUL included
constexpr size_t MSG_NAME_BYTES = 256;        // gMsgWndName, NUL included
constexpr uint16_t MSG_NO_SEEN = 0xFFFF;

// msgWaitState values.
enum : uint8_t { MSG_WAIT_NONE = 0, MSG_WAIT_R = 1, MSG_WAIT_PAUSE = 2 };

struct MessageState {
    // Text settings.
    int32_t textSpeed = 0;         // ms per character; 0 = the whole message at once
    uint8_t changeFade = 0;        // fade the old page out before a new page
    uint8_t kidokuSpeed = 0;       // already-read messages appear at once
    ColorBGR defaultColor, currentColor, savedColor, lockedColor;
    uint8_t colorOn = 0;           // "TxtColorON" in force
    uint8_t colorLock = 0;         // "TxtColorLock" in force
    uint16_t fontNo = 0;
    // The page and its waits.
    uint8_t newPage = 1;           // the next "MSGWNDTEXT" starts a new page
    uint8_t afterPause = 0;        // "PAUSE" ended on a press
    uint8_t waitState = MSG_WAIT_NONE;
    uint8_t showAll = 0;           // "SetTextAllShow": the rest of the page at once
    uint8_t finishNow = 0;         // the current message is finished at once
    uint8_t nameShown = 0;         // 1 a name is set for this page, 2 with a speaker colour
    uint8_t alreadyRead = 0;       // the current message was read before
    uint8_t restart = 0;           // the next "MSGWNDTEXT" starts over instead of resuming
    std::atomic<uint8_t> instant{0};  // gMsgInstant: the message was finished at once (read by effect workers)
    uint8_t decideHoldFast = 0;    // the decide key held past its repeat advances the pages
    RECT lastCharRect;             // pen rectangle of the last character, screen coordinates
    // The message in progress (one for the whole program).
    uint16_t progressSeen = MSG_NO_SEEN;
    int64_t progressPos = -1;      // position of its opcode
    uint32_t afterText = 0;        // cursor after its text
    size_t textIndex = 0;
    uint8_t lastResult = 0;        // of the last DrawTextChar
    std::string text;              // the message (CP932, at most 259 bytes)
    uint8_t skipLatch = 0;
    uint8_t firstRun = 0;          // 0 = the next run of a message command is its first
    std::unique_ptr<ScopedPreciseTimer> revealTimer;  // built on first use
    // The characters drawn on the current page (gMsgWndText, at most 511 bytes) and the whole
    // text of the page.
    std::string pageText;
    std::string pageBuffer;
    // Message window.
    uint8_t wndObjShown = 1;       // gMsgWndObjShown
    uint8_t nameWndShown = 0;      // gNameWndShown
    std::string name;              // gMsgWndName (at most 255 bytes)
    ColorBGR nameColor;
    ColorBGR panelColor;
    uint8_t panelAlpha = 255;
    bool windowBuilt = false;      // the objects of msgWnd[msgWndNo] exist
    uint16_t builtWndNo = 0xFFFF;
};

extern MessageState gMessage;
// The current message was finished at once (any thread: effect workers end their process 0
// effects on it).
bool IsMessageShownAtOnce();

// The state of a new engine: settings from the game definition, a new page, no message.
void ResetMessageState(const SystemDat& sd);

// The colour of a message character: the locked colour while the lock is on and "TxtColorON"
// is not, else the current colour.
ColorBGR MessageCharColor(const MessageState& m);

// ---------------------------------------------------------------------------------------------
// The message window's text pictures (caller holds gObjLock)
// ---------------------------------------------------------------------------------------------
// Object numbers of the message window (the definition's numbers; -1 when outside the table).
int32_t MessageObjNo(uint16_t definitionNo);
ObjRecord* MessageObj(uint16_t definitionNo);
// The picture an object shows: layer B when it has an image, else layer A (null: no object).
CGImage* ShownObjPicture(uint16_t definitionNo);
CGImage* MessageTextPicture();   // of objMsgText
CGImage* SpareTextPicture();     // gScreen.msgShadowImage
// The text object changed: its dirty byte and a frame request.
void MarkMessageTextChanged();
// Asks the composer for a frame (the caller waits with WaitFrameIdle after leaving the lock).
void RequestMessageFrame();

// Both message layers reset on their pictures (pen home, masks cleared).
void ResetMessageLayers();
// One character (or escape) through both message layers; lastCharRect follows the shown one,
// moved to screen coordinates by the window's text position. Returns the shown layer's result.
uint8_t DrawMessageChar(std::string_view ch, ColorBGR colour);
// One reveal stage on both layers; true when anything moved.
bool ApplyMessageReveal();
bool MessageRevealPending();
// "D": a new line on both message layers.
void StartMessageLine();
// Appends to gMsgWndText within its 511 bytes (a character that does not fit is left out).
void AppendPageText(std::string_view ch);
