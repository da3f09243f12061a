// The engine's text parts built from a game definition.
#include "TextFixture.h"
#include "text/EngineText.h"

namespace {

// Fills just the fields the two tests look at and leaves the rest as SystemDat constructs them.
// Window 1 gets a text area but no name area, which the window switch in the first test depends
// on.
SystemDat TextDefinition(uint8_t putFade, int32_t defaultHeight) {
    SystemDat sd;
    std::snprintf(sd.def.fontFace, sizeof(sd.def.fontFace), "%s", Sj("ＭＳ ゴシック").c_str());
    sd.def.fonts[2].height = defaultHeight;
    sd.def.fonts[5].height = 20;
    // The message pitch follows this font: height 28 in fonts[2] gives a pitch of 28, while the 20
    // of fonts[5] has no effect on it.
    sd.def.defaultFontNo = 2;
    sd.def.textPutFade = putFade;
    sd.msgWnd[0].textSize[0] = 600;
    sd.msgWnd[0].textSize[1] = 120;
    sd.msgWnd[0].nameTextSize[0] = 200;
    sd.msgWnd[0].nameTextSize[1] = 30;
    sd.msgWnd[1].textSize[0] = 500;
    sd.msgWnd[1].textSize[1] = 90;
    sd.selWnd[0].itemTextSize[0] = 300;
    sd.selWnd[0].itemTextSize[1] = 28;
    return sd;
}

TEST(EngineTextTest, LayersFromTheRecordsInUse) {
    SystemDat sd = TextDefinition(1, 28);
    // The result lands in the global gEngineText, so each test ends with DestroyEngineText to keep
    // its state out of the next one.
    ConstructEngineText(sd);
    EngineText& t = gEngineText;
    struct Case { int layer; int32_t w, h, pitch; uint8_t shadow, reveal; bool setUp; };
    // Only the message layers have a pitch and, with textPutFade at 1, a reveal mask; the second
    // message and name pair differs from the first only in having no shadow.
    const Case cases[] = {
        {TEXT_LAYER_MESSAGE, 600, 120, 28, 1, 1, true}, {TEXT_LAYER_NAME, 200, 30, 0, 1, 0, true},
        {TEXT_LAYER_MESSAGE2, 600, 120, 28, 0, 1, true}, {TEXT_LAYER_NAME2, 200, 30, 0, 0, 0, true},
        {TEXT_LAYER_CHOICE, 300, 28, 0, 1, 0, true}, {TEXT_LAYER_BACKLOG, 0, 0, 0, 1, 0, false},
        {TEXT_LAYER_SPARE, 0, 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        const TextLayer& l = t.layers[size_t(c.layer)];
        EXPECT_EQ(l.layerRect, MakeRect(0, 0, c.w, c.h)) << c.layer;
        EXPECT_EQ(l.linePitch, c.pitch) << c.layer;
        EXPECT_EQ(l.shadowOn, c.shadow) << c.layer;
        EXPECT_EQ(l.revealOn, c.reveal) << c.layer;
        EXPECT_EQ(l.revealMask.HasImage(), c.reveal != 0) << c.layer;
        EXPECT_EQ(l.setUp, c.setUp) << c.layer;
    }
    // A font exists where the record was given a height; record 0 was not.
    EXPECT_TRUE(t.fonts.fonts[2] && t.fonts.fonts[5]);
    EXPECT_FALSE(t.fonts.fonts[0]);
    // A new message window: the four message and name layers take its sizes and keep their pitch.
    t.msgWndNo = 1;
    // Reads msgWndNo, so the number has to be changed before this call.
    SetupMessageTextLayers(&t, sd);
    EXPECT_EQ(t.layers[TEXT_LAYER_MESSAGE].layerRect, MakeRect(0, 0, 500, 90));
    EXPECT_EQ(t.layers[TEXT_LAYER_MESSAGE2].linePitch, 28);
    EXPECT_TRUE(t.layers[TEXT_LAYER_MESSAGE].revealMask.HasImage());
    EXPECT_FALSE(t.layers[TEXT_LAYER_NAME].setUp);  // the record has no name area
    DestroyEngineText();
    EXPECT_FALSE(t.constructed);
}

TEST(EngineTextTest, NoRevealMaskWithoutPutFadeAndPitchOfAnEmHeight) {
    // The negative height must still come out as a positive pitch.
    ConstructEngineText(TextDefinition(0, -24));
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].revealOn, 0);
    // An em of 24 in the substitute face: a cell of 24.
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].linePitch, 24);
    DestroyEngineText();
}

}  // namespace
