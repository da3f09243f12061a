// The engine's fonts and text layers.
#include "text/EngineText.h"

EngineText gEngineText;

// A height of 0 or more is the pitch itself. A negative one means the height the built font
// reports, or its absolute value when that font is absent: -24 then gives 24. A font number out of
// range gives 0.
int32_t MessageLinePitch(const ScriptFontTable& fonts, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], uint32_t fontNo) {
    if (fontNo >= uint32_t(SYSTEMDAT_FONT_COUNT)) return 0;
    const int32_t height = records[fontNo].height;
    if (height >= 0) return height;
    return fonts.fonts[fontNo] ? fonts.fonts[fontNo]->Metrics().height : -height;
}

void SetupMessageTextLayers(EngineText* text, const SystemDat& sd) {
    // A window number at or past the record count wraps round to an existing record.
    const MsgWndDef& w = sd.msgWnd[text->msgWndNo % SYSTEMDAT_MSGWND_COUNT];
    for (int i : {TEXT_LAYER_MESSAGE, TEXT_LAYER_MESSAGE2}) {
        TextLayer& l = text->layers[size_t(i)];
        // Hands the layer its present linePitch again, so a change of window takes new sizes
        // without working out the pitch from the fonts.
        SetupTextLayer(&l, w.textSize[0], w.textSize[1], l.linePitch, false);
    }
    for (int i : {TEXT_LAYER_NAME, TEXT_LAYER_NAME2}) {
        TextLayer& l = text->layers[size_t(i)];
        SetupTextLayer(&l, w.nameTextSize[0], w.nameTextSize[1], l.linePitch, false);
    }
}

void SetupChoiceTextLayer(EngineText* text, const SystemDat& sd) {
    const SelWndDef& s = sd.selWnd[text->selWndNo % SYSTEMDAT_SELWND_COUNT];
    TextLayer& l = text->layers[TEXT_LAYER_CHOICE];
    SetupTextLayer(&l, s.itemTextSize[0], s.itemTextSize[1], 0, true);
}

void ConstructEngineText(const SystemDat& sd) {
    // Frees the fonts and layers of an earlier construction before they are built anew; does
    // nothing if none stands.
    DestroyEngineText();
    EngineText& t = gEngineText;
    // Comes before MessageLinePitch, which reads the built font when the default font's height is
    // negative.
    BuildScriptFonts(&t.fonts, sd.def.fonts, sd.def.fontFace);
    for (TextLayer& l : t.layers) ConstructTextLayer(&l);
    t.msgWndNo = 0;
    t.selWndNo = 0;
    t.msgPutFade = sd.def.textPutFade ? 1 : 0;
    const int32_t pitch = MessageLinePitch(t.fonts, sd.def.fonts, sd.def.defaultFontNo);
    const MsgWndDef& w = sd.msgWnd[0];
    SetupTextLayer(&t.layers[TEXT_LAYER_MESSAGE], w.textSize[0], w.textSize[1], pitch, true);
    SetupTextLayer(&t.layers[TEXT_LAYER_NAME], w.nameTextSize[0], w.nameTextSize[1], 0, true);
    SetupTextLayer(&t.layers[TEXT_LAYER_MESSAGE2], w.textSize[0], w.textSize[1], pitch, true);
    SetupTextLayer(&t.layers[TEXT_LAYER_NAME2], w.nameTextSize[0], w.nameTextSize[1], 0, true);
    // Reads selWndNo, so it has to follow the reset to 0 above.
    SetupChoiceTextLayer(&t, sd);
    t.layers[TEXT_LAYER_MESSAGE2].shadowOn = 0;
    t.layers[TEXT_LAYER_NAME2].shadowOn = 0;
    SetMsgWndPartVisible(&t.layers[TEXT_LAYER_MESSAGE], t.msgPutFade != 0);
    SetMsgWndPartVisible(&t.layers[TEXT_LAYER_MESSAGE2], t.msgPutFade != 0);
    // Until this is set, DestroyEngineText returns without freeing anything.
    t.constructed = true;
}

void DestroyEngineText() {
    EngineText& t = gEngineText;
    // Makes a repeated call harmless and leaves layers alone that were never constructed.
    if (!t.constructed) return;
    for (TextLayer& l : t.layers) DestroyTextLayer(&l);
    FreeScriptFonts(&t.fonts);
    t.constructed = false;
}
