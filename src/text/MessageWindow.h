// The message window: the system display objects built from the message-window record in use
// (panel objMsgBack, frame objMsgFrame, text objMsgText, and the name window objNameBack,
// objNameFrame, objNameText), their visibility for the window's state bytes, and the speaker
// name drawn into the name text picture.
//
// The objects get their pictures in layer B; the text picture and the spare text picture
// (gScreen.msgShadowImage) have the record's text size with a mask of 0, and the message
// layers draw into them. Object numbers are the game definition's.
//
// Every function here is called with gObjLock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/SystemDat.h"
#include "graphics/CGImage.h"

// Loads a window picture by its file name from the CG group (false: not loaded).
using WindowPictureLoader = std::function<bool(const std::string& name, CGImage* into)>;

// Builds the objects of msgWnd[msgWndNo] anew (both layers of each released first), loading
// the frame pictures through load (an empty name: no frame picture; the name frame becomes a
// transparent blank of nameFrameWidth x nameHeight). Opens a scene batch when openBatch (not at
// engine construction, where nothing is shown yet). Returns false when
// a named frame picture could not be loaded (the window is built without it); *nameFrameFailed
// tells which one.
bool BuildMessageWindow(const SystemDat& sd, uint16_t msgWndNo, const WindowPictureLoader& load, bool openBatch,
                        bool* nameFrameFailed);

// Stages every message-window object's visibility for gMsgWndState, gMsgWndObjShown and
// gNameWndShown (hidden in states 0 and 1) and opens the batch.
void RestageMessageWindow(const SystemDat& sd);

// The reader's window key, after the input thread changed gMsgWndState to newState: the window's
// objects that hold a picture are shown at once in state 2 (the name objects only while a name
// may show, none while gMsgWndObjShown is 0) and hidden at once otherwise; then a frame is
// requested and awaited (the caller does not hold gObjLock).
void ApplyMessageWindowToggle(uint8_t newState);

// Shows (shown, staged and previous bytes 1) or hides the name objects at once, dirty.
void SetNameObjectsShownNow(const SystemDat& sd, bool show);
// Stages the name objects hidden.
void StageNameObjectsHidden(const SystemDat& sd);

// Draws the name into the name text picture and the spare name picture with the record's name
// font in the name colour, resizing the name panel and frame to it. Returns DrawTextToCgb's
// result (3: the name is wider than its layer; nothing drawn).
uint8_t DrawMessageName(const SystemDat& sd, std::string_view cp932Name, ColorBGR colour);

// Fills the panels of the message and name windows with the panel colour and sets their alpha.
void RepaintMessagePanels(const SystemDat& sd);

// Pictures and visibility of window objects (also used by the selection window's objects).
// The object's layers released, then the picture put into layer B at (x, y) as the object's own
// (an empty picture leaves both layers empty).
void PutObjPicture(int32_t objNo, CGImage picture, int32_t x, int32_t y);
CGImage FilledPicture(uint16_t w, uint16_t h, ColorBGR colour);  // plain, the colour
CGImage TextPicture(uint16_t w, uint16_t h);                     // masked, transparent
CGImage CopyOf(const CGImage* source);                           // deep copy; empty for none
// Stages the visibility of an object that has a picture (dirty when it changes).
void StageObjShown(int32_t objNo, bool show);
// Shown, staged and previous bytes all set at once, dirty.
void SetObjShownNow(int32_t objNo, bool show);

// Is object definitionNo one of the message window's six objects?
bool IsMessageWindowObject(const SystemDat& sd, int32_t objNo);
