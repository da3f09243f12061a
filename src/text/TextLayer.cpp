// The pen state of a text area.
#include "text/TextLayer.h"

TextFont MakeTextFont(const FontDef& def, std::shared_ptr<Font> face) {
    TextFont f;
    f.face = std::move(face);
    f.shadowX = def.shadowX;
    f.shadowY = def.shadowY;
    // BlendCoverage scales coverage by this percentage into a byte, so the cap keeps full coverage
    // at 255 or less; 200 percent would give 510 and wrap.
    f.shadowPercent = def.shadowPercent > 100 ? 100 : def.shadowPercent;
    f.shadowColor = def.shadowColor;
    return f;
}

void ConstructTextLayer(TextLayer* layer) { *layer = TextLayer{}; }

void DestroyTextLayer(TextLayer* layer) { FreeTextLayer(layer); }

// Leaves revealOn as it is, which is how SetupTextLayer knows to rebuild the mask at the new size.
// With setUp false, DrawCharCore clips glyphs to an empty area but still moves the cursor.
void FreeTextLayer(TextLayer* layer) {
    layer->setUp = false;
    FreeMsk(&layer->revealMask);
}

void SetupTextLayer(TextLayer* layer, int32_t width, int32_t height, int32_t pitch, bool setPitch) {
    FreeTextLayer(layer);
    layer->layerRect = MakeRect(0, 0, width, height);
    // A size the pictures cannot have leaves the layer without surfaces (nothing is drawn).
    layer->setUp = width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF;
    if (layer->setUp && layer->revealOn) {
        CreateMaskImage(&layer->revealMask, uint16_t(width), uint16_t(height));
    }
    if (setPitch) layer->linePitch = pitch;
    // Has to follow the layerRect assignment, because the right limit is taken from it.
    ResetTextLayer(layer, nullptr);
}

// Puts the limits back to the full layer width, so narrower ones must be set again afterwards. The
// line pitch and shadow switch are kept.
void ResetTextLayer(TextLayer* layer, CGImage* target) {
    layer->leftLimit = 0;
    layer->rightLimit = layer->layerRect.right;
    layer->cursorX = 0;
    layer->cursorY = 0;
    layer->drawnCount = 0;
    layer->indent.cx = 0;
    layer->kinsokuRun = 0;
    if (target) FillImageAlpha(target, 0);
    if (layer->revealMask.HasImage()) FillMaskImage(&layer->revealMask, 0);
}

// A zero drawnCount lets the next character, if it is an opening bracket, set a new hanging
// indent; the cursor stays put.
void ResetTextLayerIndent(TextLayer* layer) {
    layer->drawnCount = 0;
    layer->indent.cx = 0;
    layer->kinsokuRun = 0;
}

// With a left limit of 10 and an indent of 24, the new line starts at x = 34.
void StartNewTextLine(TextLayer* layer) {
    layer->cursorX = layer->leftLimit + layer->indent.cx;
    layer->cursorY += layer->linePitch;
    // A run of hanging punctuation belongs to its line: the next line starts a new one.
    layer->kinsokuRun = 0;
}

void SetTextLayerLinePitch(TextLayer* layer, int32_t pitch) { layer->linePitch = pitch; }

void SetBakLogTextLimitLR(TextLayer* layer, int32_t left, int32_t right) {
    layer->leftLimit = left;
    layer->rightLimit = right;
}

void SetBakLogTextPosX(TextLayer* layer, int32_t x) { layer->cursorX = x; }
void SetBakLogTextPosY(TextLayer* layer, int32_t y) { layer->cursorY = y; }
void SetBakLogShadow(TextLayer* layer, uint8_t on) { layer->shadowOn = on; }

void GetTextPos(const TextLayer& layer, int32_t* x, int32_t* y) {
    if (x) *x = layer.cursorX;
    if (y) *y = layer.cursorY;
}

void SetMsgWndPartVisible(TextLayer* layer, bool on) {
    // Repeating the current state must not recreate the mask, which would lose coverage still
    // waiting to be revealed.
    if (uint8_t(on) == layer->revealOn || !layer->setUp) return;
    layer->revealOn = on ? 1 : 0;
    if (!on) {
        FreeMsk(&layer->revealMask);
        return;
    }
    CreateMaskImage(&layer->revealMask, uint16_t(layer->layerRect.right), uint16_t(layer->layerRect.bottom));
    FillMaskImage(&layer->revealMask, 0);
}

// After DrawCharCore draws a cell, two more ApplyTextReveal calls finish it: the ramp from 255,
// then the plain copy.
bool HasPendingTextReveal(const TextLayer& layer) {
    return layer.revealOn &&
           (!IsRectEmpty(layer.revealNew) || !IsRectEmpty(layer.revealFading) || !IsRectEmpty(layer.revealFinishing));
}
