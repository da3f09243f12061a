// In-process message tests: a script engine on the fake clock with the scene tables, the
// engine's text layers drawing with the stub font, and message window 0 built into objects 1
// to 6. The decide pulse and skipping are the input's own bytes, read through the script hooks.
//
// Window 0: text area 160 x 48 at (10, 20), pitch 16 (font 0, the stub: cell 16, full width 16);
// panel 180 x 60 at (0, 14); name text 64 x 16 at (10, 2).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/MessageCommands.h"
#include "graphics/Scene.h"
#include "input/InputState.h"
#include "script/EngineHarness.h"
#include "text/EngineText.h"
#include "text/MessageText.h"

namespace msgtest {

constexpr uint16_t OP_MSGWNDTEXT = 0x0E01, OP_R = 0x0E04, OP_NOWAITR = 0x0E2C, OP_PAUSE = 0x0E06, OP_LOOP = 0x0A51;
constexpr uint16_t TAG = 0x1111;
constexpr int32_t TEXT_X = 10, TEXT_Y = 20, TEXT_W = 160, TEXT_H = 48;
constexpr uint16_t OBJ_TEXT = 3;

class MessageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SystemDef& d = gSystemDat.def;
        d.objCount = 8;
        d.cgbCount = 4;
        d.mskCount = 1;
        d.fonts[0].height = 16;
        d.defaultFontNo = 0;
        d.defaultTextColor = ColorBGR{200, 210, 220};
        d.objMsgBack = 1;
        d.objMsgFrame = 2;
        d.objMsgText = OBJ_TEXT;
        d.objNameBack = 4;
        d.objNameFrame = 5;
        d.objNameText = 6;
        MsgWndDef& w = gSystemDat.msgWnd[0];
        w = MsgWndDef{};
        w.hasBack = 1;
        w.backPos[0] = 0;
        w.backPos[1] = 14;
        w.backSize[0] = 180;
        w.backSize[1] = 60;
        w.textPos[0] = TEXT_X;
        w.textPos[1] = TEXT_Y;
        w.textSize[0] = TEXT_W;
        w.textSize[1] = TEXT_H;
        w.nameTextPos[0] = 10;
        w.nameTextPos[1] = 2;
        w.nameTextSize[0] = 64;
        w.nameTextSize[1] = 16;
        ConstructScreenState();
        InitSceneTables(200, 100, 8, 4, 1, 4, 6);
        gRenderThreadRunning = 0;
        ResetInputState();
        gScriptHooks.decidePulse = [] { return gDecidePulse.load() != 0; };
        gScriptHooks.skipping = [] { return gSkipping.load() != 0; };
        ConstructEngineText(gSystemDat);
        gEngineText.fonts.fonts[0] = OpenStubFont(StubFontSpec{});
        ConstructMessageParts(engine);
        gMsgWndMode = 1;
        gMsgWndState = 2;
    }
    void TearDown() override {
        DestroyMessageParts();
        ResetMessageState(gSystemDat);
        DestroyEngineText();
        DestroyScreenState();
        ResetInputState();
        EngineTest::TearDown();
    }

    // Seen code pieces.
    static void Message(SeenBuilder& b, const char* utf8, uint32_t line = 1) {
        b.Op(OP_MSGWNDTEXT).U16(TAG).U32(line).Scrambled(Utf8ToCp932(utf8));
    }
    static void PageEnd(SeenBuilder& b, uint32_t index, uint16_t op = OP_R) { b.Op(op).U16(TAG).U32(index); }

    // Loads (in place of any earlier one) and starts Seen 1.
    void Play(SeenBuilder& b, uint32_t messages) {
        b.Op(OP_LOOP);
        b.SetCounts(messages, 0);
        ClearSeens(engine);
        seen_ = Load(1, b);
        ASSERT_NE(seen_, nullptr);
        ASSERT_TRUE(Start(1));
    }
    uint32_t Cursor() { return Main()->cursor - Main()->seen->codeStart; }
    uint16_t OpAtCursor() {
        const auto& img = Main()->seen->image;
        return static_cast<uint16_t>(img[Main()->cursor] | (img[Main()->cursor + 1] << 8));
    }
    // Runs commands until the cursor stands on an opcode (at most n commands).
    bool RunTo(uint16_t op, int n = 50) {
        for (int i = 0; i < n; ++i) {
            if (OpAtCursor() == op) return true;
            Step();
        }
        return OpAtCursor() == op;
    }
    // Characters drawn on the page so far (CP932).
    std::string Drawn() const { return gMessage.pageText; }
    const CGImage& TextPicture() const {
        const ObjRecord& o = gScreen.objs[OBJ_TEXT];
        return o.layerB.image.HasImage() ? o.layerB.image : o.layerA.image;
    }
    // Coverage anywhere in the text picture's columns [x0, x1).
    bool InkIn(int x0, int x1) const {
        const CGImage& p = TextPicture();
        for (int y = 0; y < static_cast<int>(p.Height()); ++y)
            for (int x = x0; x < x1; ++x)
                if (ReadCgbMaskValue(p, x, y) != 0) return true;
        return false;
    }

    SeenEntry* seen_ = nullptr;
};

}  // namespace msgtest
