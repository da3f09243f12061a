// In-process selection tests: the message fixture's engine with objects for four choice slots
// (objects 8 to 23) and selection window 0 built from four pictures of 40 x 20, each of its own
// colour (picture i is blue i + 1), the choice text drawn with the stub font (full-width
// characters 16 pixels, one column of overlap).
//
// Window 0: layout mode 0, text margin (4, 2), text area 120 x 16, panels of 200 x 20, the
// picture's column 20 repeated to widen it, 4 pixels between choices, anchored at (160, 120).
#pragma once

#include "messages/MessageFixture.h"

#include "common/CriticalLock.h"
#include "graphics/Blend.h"
#include "script/Readers.h"
#include "text/Selection.h"

namespace seltest {

constexpr uint16_t OP_SEL = 0x0E02, OP_FLAGS = 0x0E1B, OP_EXSET = 0x0E1C, OP_EXLOOP = 0x0E1D, OP_EXEND = 0x0E1E,
                   OP_EXSHOW = 0x0E1F, OP_GETCOUNT = 0x0E20, OP_GETOBJNO = 0x0E21, OP_GETOBJPOS = 0x0E22,
                   OP_GETKIDOKU = 0x0E23, OP_EXPULSSET = 0x0E2A, OP_EXPULSRESET = 0x0E2B, OP_SELWND = 0x0E0B,
                   OP_MSGWNDSHOW = 0x0E08, OP_DISP = 0x0D00;
constexpr int32_t FIRST_CHOICE_OBJ = 8;
constexpr uint32_t PICTURE_W = 40, PICTURE_H = 20;

class SelectionTest : public msgtest::MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        DestroyMessageParts();
        DestroyScreenState();
        SystemDef& d = gSystemDat.def;
        d.objCount = 24;
        d.objSelFirst = FIRST_CHOICE_OBJ;
        d.objSelEnd = 24;
        SelWndDef& s = gSystemDat.selWnd[0];
        s = SelWndDef{};
        s.layoutMode = 0;
        s.itemFontNo = 0;
        s.itemTextColor = ColorBGR{250, 250, 250};
        s.hasItemBack = 1;
        s.itemTextMargin[0] = 4;
        s.itemTextMargin[1] = 2;
        s.itemTextSize[0] = 120;
        s.itemTextSize[1] = 16;
        s.itemSize[0] = PICTURE_W;
        s.itemSize[1] = PICTURE_H;
        s.itemBackWidth = 200;
        s.widenColumn = 20;
        s.itemGap = 4;
        s.anchor[0] = 160;
        s.anchor[1] = 120;
        ConstructScreenState();
        InitSceneTables(320, 240, 24, 4, 1, 8, 20);
        gRenderThreadRunning = 0;
        ConstructMessageParts(engine);
        // The pictures are named after construction, so that the window is built again with them.
        for (int i = 0; i < 4; ++i) std::snprintf(s.itemImages[i], sizeof s.itemImages[i], "p%d", i);
        Rebuild();
    }

    // Selection window 0 built again from the coloured pictures.
    static void Rebuild() {
        bool failed[4] = {};
        CriticalLockGuard lock(gObjLock);
        BuildSelectionWindow(gSystemDat, 0, ColouredPictures, false, failed);
    }
    static bool ColouredPictures(const std::string& name, CGImage* into) {
        if (name.size() != 2 || name[0] != 'p') return false;
        if (!CreateCGImage(into, PICTURE_W, PICTURE_H, true)) return false;
        const uint8_t bgr[3] = {static_cast<uint8_t>(name[1] - '0' + 1), 0, 0};
        FillCgbRect(into, MakeRect(0, 0, PICTURE_W, PICTURE_H), bgr);
        FillImageAlpha(into, 255);
        return true;
    }

    // "SEL index, DI[var], texts..."
    static void Sel(SeenBuilder& b, uint32_t index, uint32_t var, const std::vector<const char*>& texts) {
        b.Op(OP_SEL).U32(index).Var(ARG_DI, var);
        for (const char* t : texts) b.Str(Utf8ToCp932(t));
        b.U8(ARG_LIST_END);
    }
    static void Texts(SeenBuilder& b, const std::vector<const char*>& texts) {
        for (const char* t : texts) b.Str(Utf8ToCp932(t));
        b.U8(ARG_LIST_END);
    }
    // Loads and starts Seen 1 with that many selection points.
    void PlaySel(SeenBuilder& b, uint32_t choicePoints) {
        b.Op(msgtest::OP_LOOP);
        b.SetCounts(0, choicePoints);
        ClearSeens(engine);
        seen_ = Load(1, b);
        ASSERT_NE(seen_, nullptr);
        ASSERT_TRUE(Start(1));
    }

    static int32_t Obj(uint32_t choice, int part) { return FIRST_CHOICE_OBJ + 4 * static_cast<int32_t>(choice) + part; }
    static const ObjLayer& Layer(int32_t n) {
        const ObjRecord& o = gScreen.objs[n];
        return o.layerB.image.HasImage() ? o.layerB : o.layerA;
    }
    // The blue of a choice picture's first pixel: 1 + the number of the picture it shows.
    static int ShownPicture(uint32_t choice, int part = SEL_PART_PICTURE) {
        const CGImage& p = Layer(Obj(choice, part)).image;
        if (!p.HasImage()) return -1;
        return GetCgbPixelPtr(p, 0, 0)[0] - 1;
    }
    static void Point(int32_t x, int32_t y) {
        gMousePosX = x;
        gMousePosY = y;
    }
    // A decide press for one run.
    void Decide() {
        gDecidePulse = 1;
        Step();
        gDecidePulse = 0;
    }
    // Centre of a choice picture.
    static void PointAt(uint32_t choice) {
        const RECT& r = Layer(Obj(choice, SEL_PART_PICTURE)).dest;
        Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

}  // namespace seltest
