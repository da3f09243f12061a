// The text parts of the script engine: the script fonts and the engine's seven text layers,
// with the message-window and selection-window records in use that size them. One engine
// runs at a time, so they live here for the engine's life, built and destroyed with it (the
// shell's engine-parts hooks call ConstructEngineText and DestroyEngineText).
#pragma once

#include <array>
#include <cstdint>

#include "common/SystemDat.h"
#include "text/ScriptFonts.h"
#include "text/TextLayer.h"

enum EngineTextLayer : int {
    TEXT_LAYER_MESSAGE = 0,   // message text, drawn with shadow into the shown picture
    TEXT_LAYER_NAME = 1,      // speaker name
    TEXT_LAYER_MESSAGE2 = 2,  // the message text again, without shadow, into the spare picture
    TEXT_LAYER_NAME2 = 3,     // the name again, without shadow
    TEXT_LAYER_CHOICE = 4,    // choice text
    TEXT_LAYER_BACKLOG = 5,   // set up by the backlog
    TEXT_LAYER_SPARE = 6,     // never set up
    TEXT_LAYER_COUNT = 7,
};

struct EngineText {
    ScriptFontTable fonts;
    std::array<TextLayer, TEXT_LAYER_COUNT> layers;
    uint16_t msgWndNo = 0;     // MsgWndDef in use
    uint16_t selWndNo = 0;     // SelWndDef in use
    uint8_t msgPutFade = 0;    // reveal new characters (the message layers' reveal masks)
    bool constructed = false;
};

extern EngineText gEngineText;

// Builds the fonts from the definition's face and records, then the layers at the sizes of the
// records in use: message text and its twin at textSize with the pitch of the default font,
// the name layers at nameTextSize (pitch 0), the choice layer at itemTextSize (pitch 0); the
// message layers get their reveal masks when textPutFade asks for them. Shadows are on for the
// message, name and choice layers and off for the twins.
void ConstructEngineText(const SystemDat& sd);
void DestroyEngineText();
// The line pitch the message layers take from a font record: its height, or the cell of its
// font when the height is given as an em (negative).
int32_t MessageLinePitch(const ScriptFontTable& fonts, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], uint32_t fontNo);
// Sets the four message and name layers up at the sizes of msgWnd[msgWndNo], keeping their
// pitch ("SelectMsgWnd").
void SetupMessageTextLayers(EngineText* text, const SystemDat& sd);
// Sets the choice layer up at the size of selWnd[selWndNo] ("SelectSelWnd").
void SetupChoiceTextLayer(EngineText* text, const SystemDat& sd);
