// The hit test of buttons against a game point (rectangles, object masks, scaled and
// overlapping objects, object 0), the gates of the hit thread, and the Up/Down focus chain with
// its repeat on a driven clock.
#include <array>

#include "buttons/ButtonFixture.h"

namespace buttontest {
namespace {

struct Def {
    int n;
    uint8_t kind;
    RECT rect;    // rectangle buttons
    int object;   // object buttons
};
Def Rect(int n, RECT r) { return {n, BUTTON_KIND_RECT, r, 0}; }
Def Obj(int n, int object) { return {n, BUTTON_KIND_OBJECT, RECT{}, object}; }

struct HitCase {
    const char* name;
    std::vector<Def> buttons;
    std::vector<std::array<int32_t, 3>> points;  // x, y -> the focused button
};

class ButtonHits : public ButtonTest {
protected:
    void SetUp() override {
        ButtonTest::SetUp();
        // Object 2 and 5 overlap over (5, 5)-(10, 10).
        PlaceObject(2, PlainPicture(10, 10), RECT{0, 0, 10, 10}, RECT{0, 0, 10, 10});
        PlaceObject(5, PlainPicture(10, 10), RECT{5, 5, 15, 15}, RECT{0, 0, 10, 10});
        // Object 0: only its left half can be hit.
        PlaceObject(0, MaskedPicture(10, 10, [](int x, int) { return x < 5; }), RECT{20, 0, 30, 10}, RECT{0, 0, 10, 10});
        // Object 3: the same picture drawn twice its size.
        PlaceObject(3, MaskedPicture(10, 10, [](int x, int) { return x < 5; }), RECT{30, 20, 50, 40}, RECT{0, 0, 10, 10});
        // Object 4: the right half of a picture whose mask is open only at x 7.
        PlaceObject(4, MaskedPicture(10, 4, [](int x, int) { return x == 7; }), RECT{0, 40, 5, 44}, RECT{5, 0, 10, 4});
    }
    void Define(const std::vector<Def>& defs) {
        CriticalLockGuard guard(gButtonLock);
        for (const Def& d : defs) {
            ButtonRecord& b = gButtonSet.buttons[d.n];
            b.kind = d.kind;
            b.rect = d.rect;
            b.object = static_cast<uint16_t>(d.object);
            ++gButtonSet.definedCount;
        }
    }
};

TEST_F(ButtonHits, PointsFindTheButtonOnTop) {
    const HitCase cases[] = {
        {"rectangle, right and bottom exclusive",
         {Rect(0, RECT{40, 0, 50, 10})},
         {{40, 0, 0}, {49, 9, 0}, {50, 5, -1}, {45, 10, -1}, {39, 5, -1}}},
        {"the higher object wins whatever the table order",
         {Obj(1, 5), Obj(2, 2)},
         {{7, 7, 1}, {2, 2, 2}, {12, 12, 1}}},
        {"the higher object wins, other order",
         {Obj(1, 2), Obj(2, 5)},
         {{7, 7, 2}, {2, 2, 1}}},
        {"a rectangle under a later object button loses to it",
         {Rect(0, RECT{0, 0, 10, 10}), Obj(1, 2)},
         {{3, 3, 1}}},
        {"an object button before a later rectangle loses to it",
         {Obj(0, 2), Rect(1, RECT{0, 0, 10, 10})},
         {{3, 3, 1}}},
        {"object 0 is hit where its mask is open",
         {Obj(0, 0)},
         {{22, 3, 0}, {24, 9, 0}, {25, 3, -1}, {29, 3, -1}}},
        {"a doubled object is hit where its visible pixels are drawn",
         {Obj(6, 3)},
         {{30, 20, 6}, {39, 39, 6}, {40, 20, -1}, {49, 39, -1}, {50, 30, -1}}},
        {"the source rectangle moves the mask",
         {Obj(0, 4)},
         {{2, 41, 0}, {1, 41, -1}, {3, 41, -1}}},
        {"an object without an image is never hit",
         {Obj(0, 1), Obj(1, 7)},
         {{0, 0, -1}, {60, 40, -1}}},
        {"an object number beyond the table is never hit",
         {Obj(0, 300)},
         {{0, 0, -1}}},
    };
    for (const HitCase& c : cases) {
        ConstructButtonTable(BUTTONS);
        Define(c.buttons);
        for (const auto& [x, y, want] : c.points) {
            CriticalLockGuard guard(gButtonLock);
            EXPECT_EQ(HitTestButtons(x, y, BUTTON_NONE), want) << c.name << " at " << x << ", " << y;
        }
    }
}

TEST_F(ButtonHits, TheHiddenVoiceRepeatButtonIsNeverFocused) {
    Define({Rect(0, RECT{0, 0, 10, 10}), Rect(3, RECT{0, 0, 10, 10})});
    static int32_t hidden = 3;
    gInputQueries.hiddenButton = [] { return hidden; };
    EXPECT_EQ(PointAt(5, 5), -1);
    EXPECT_EQ(Focus(), 0) << "the later button 3 is hidden";
    hidden = BUTTON_NONE;
    ResetButtonHitPosition();
    Cycle();
    EXPECT_EQ(Focus(), 3);
}

TEST_F(ButtonHits, TheCursorFocusesAndTheHitFlagFollows) {
    Define({Rect(0, RECT{0, 0, 10, 10}), Rect(1, RECT{20, 0, 30, 10})});
    PointAt(5, 5);
    EXPECT_EQ(Focus(), 0);
    EXPECT_TRUE(CursorOnButton());
    PointAt(25, 5);
    EXPECT_EQ(Focus(), 1);
    PointAt(15, 5);
    EXPECT_EQ(Focus(), -1);
    EXPECT_FALSE(CursorOnButton());
    // The cursor does not move: the table may change without a new test...
    {
        CriticalLockGuard guard(gButtonLock);
        gButtonSet.buttons[1].rect = RECT{10, 0, 20, 10};
    }
    Cycle();
    EXPECT_EQ(Focus(), -1);
    // ... until the last hit position is reset (a decide from the mouse, a new definition).
    ResetButtonHitPosition();
    Cycle();
    EXPECT_EQ(Focus(), 1);
}

TEST_F(ButtonHits, ClosedGatesKeepEveryButtonUnfocused) {
    struct Gate {
        const char* name;
        void (*close)();
        void (*open)();
    };
    const Gate gates[] = {
        {"a selection waits", [] { gSelectionWait = 1; }, [] { gSelectionWait = 0; }},
        {"program effects are on", [] { gProgEFActive = 1; }, [] { gProgEFActive = 0; }},
        {"the system menu is open", [] { gSysMenuOpen = 1; }, [] { gSysMenuOpen = 0; }},
        {"the reader hid the message window",
         [] {
             gMsgWndMode = 1;
             gMsgWndState = 1;
         },
         [] { gMsgWndState = 0; }},
    };
    Define({Rect(0, RECT{0, 0, 10, 10})});
    for (const Gate& g : gates) {
        PointAt(5, 5);
        ASSERT_EQ(Focus(), 0) << g.name;
        g.close();
        EXPECT_GT(Cycle(), 0) << g.name << ": the gate is looked at again";
        EXPECT_EQ(Focus(), -1) << g.name;
        EXPECT_FALSE(CursorOnButton()) << g.name;
        g.open();
        Cycle();
        EXPECT_EQ(Focus(), 0) << g.name << ": the test runs again when the gate opens";
        PointAt(40, 40);
    }
    // A close handler running lets the buttons work behind the hidden window.
    gMsgWndMode = 1;
    gMsgWndState = 1;
    gEventHandlerDepth = 1;
    PointAt(5, 5);
    EXPECT_EQ(Focus(), 0);
    gEventHandlerDepth = 0;
    gMsgWndState = 0;
}

TEST_F(ButtonHits, StoppedButtonsKeepTheFocusTheyHadAndNothingDefinedBlocks) {
    Define({Rect(0, RECT{0, 0, 10, 10}), Rect(1, RECT{20, 0, 30, 10})});
    PointAt(5, 5);
    {
        CriticalLockGuard guard(gButtonLock);
        gButtonSet.stopped = 1;
        gButtonSet.focus = 1;
    }
    EXPECT_EQ(PointAt(25, 5), -1) << "nothing to do until woken";
    EXPECT_EQ(PointAt(5, 5), -1);
    EXPECT_EQ(Focus(), 1);
    ConstructButtonTable(BUTTONS);
    EXPECT_EQ(PointAt(6, 6), -1) << "no button defined: the thread blocks";
}

// ---------------------------------------------------------------------------
// The chain
// ---------------------------------------------------------------------------

class ButtonChain : public ButtonHits {
protected:
    void SetUp() override {
        ButtonHits::SetUp();
        // Three rectangle buttons far from the cursor, which stays where it is.
        Define({Rect(1, RECT{0, 0, 1, 1}), Rect(3, RECT{2, 0, 3, 1}), Rect(5, RECT{4, 0, 5, 1})});
        SetChain({1, 3, 5});
        Cycle();
    }
    void SetChain(std::vector<uint32_t> chain) {
        CriticalLockGuard guard(gButtonLock);
        for (size_t i = 0; i < chain.size(); ++i) gButtonSet.order[i] = chain[i];
        gButtonSet.orderCount = static_cast<uint32_t>(chain.size());
    }
    // A tap: the input thread notes the press; the key is up again before the hit cycle.
    void Tap(int key) {
        nowMs_ += 40;
        NoteNavigationPress(key);
        Cycle();
    }
};

TEST_F(ButtonChain, TapsStepAlongTheChainAndWrap) {
    struct Step {
        int key;
        int32_t focus;
    };
    const std::vector<std::vector<Step>> runs = {
        {{40, 1}, {40, 3}, {40, 5}, {40, 1}},  // Down from no focus: the first, then on, wrapping
        {{38, 5}, {38, 3}, {38, 1}, {38, 5}},  // Up from no focus: the last, then back, wrapping
        {{40, 1}, {38, 5}, {40, 1}},
    };
    for (const auto& run : runs) {
        {
            CriticalLockGuard guard(gButtonLock);
            gButtonSet.focus = gButtonSet.prevFocus = BUTTON_NONE;
        }
        std::string seq;
        for (const Step& s : run) {
            Tap(s.key);
            EXPECT_EQ(Focus(), s.focus) << "after " << seq << s.key;
            seq += std::to_string(s.key) + " ";
        }
    }
}

TEST_F(ButtonChain, HoldingDownStepsOnceThenRepeatsAfterTheDelay) {
    struct Case {
        uint32_t speedLevel;
        uint32_t delayMs;
    };
    for (const Case c : {Case{0, 300}, Case{1, 600}}) {
        gGameSpeedLevel = c.speedLevel;
        {
            CriticalLockGuard guard(gButtonLock);
            gButtonSet.focus = gButtonSet.prevFocus = BUTTON_NONE;
        }
        nowMs_ += 100;
        const uint32_t start = nowMs_;
        gKeyState[40] = KEY_HELD;
        NoteNavigationPress(40);
        Cycle();
        EXPECT_EQ(Focus(), 1) << "level " << c.speedLevel;
        std::vector<std::pair<uint32_t, int32_t>> changes;
        int32_t last = Focus();
        while (nowMs_ < start + c.delayMs + 70) {
            ++nowMs_;
            Cycle();
            if (Focus() != last) changes.push_back({nowMs_ - start, last = Focus()});
        }
        // Steps come after more than 30 ms each once the delay has passed.
        const std::vector<std::pair<uint32_t, int32_t>> want = {
            {c.delayMs, 3}, {c.delayMs + 31, 5}, {c.delayMs + 62, 1}};
        EXPECT_EQ(changes, want) << "level " << c.speedLevel;
        gKeyState[40] = KEY_IDLE;
        Cycle();
        const int32_t held = Focus();
        CyclesFor(100);
        EXPECT_EQ(Focus(), held) << "the release ends the repeat";
    }
}

TEST_F(ButtonChain, TheRepeatWaitsWithoutHoldingTheButtonLock) {
    nowMs_ += 100;
    gKeyState[40] = KEY_HELD;
    NoteNavigationPress(40);
    const int32_t due = Cycle();
    // The thread returns to wait for the delay's end; meanwhile others take the lock freely.
    EXPECT_EQ(due, 300);
    EXPECT_FALSE(HoldsCriticalLock(&gButtonLock));
    gKeyState[40] = KEY_IDLE;
}

TEST_F(ButtonChain, HoldsAndBadEntriesStopTheSteps) {
    RaiseButtonKeyHold();
    Tap(40);
    EXPECT_EQ(Focus(), -1) << "the button-key hold (a selection) stops the keys";
    LowerButtonKeyHold();
    LowerButtonKeyHold();  // never below 0
    Tap(40);
    EXPECT_EQ(Focus(), 1);

    // The voice-repeat button is stepped over while its icon is hidden.
    gInputQueries.hiddenButton = [] { return int32_t{3}; };
    Tap(40);
    EXPECT_EQ(Focus(), 5);
    gInputQueries.hiddenButton = nullptr;

    // A chain entry that is not defined, or outside the table, gives no focus.
    SetChain({1, 2, 100});
    Tap(40);  // from 5, not in the chain: the first entry
    EXPECT_EQ(Focus(), 1);
    Tap(40);
    EXPECT_EQ(Focus(), -1);
    {
        CriticalLockGuard guard(gButtonLock);
        gButtonSet.focus = 2;
    }
    Tap(40);
    EXPECT_EQ(Focus(), -1) << "entry 100 lies outside the table";
}

TEST_F(ButtonChain, TheCursorMovingTakesOverFromTheKeys) {
    Tap(40);
    EXPECT_EQ(Focus(), 1);
    PointAt(2, 0);  // onto button 3
    EXPECT_EQ(Focus(), 3);
    Tap(40);
    EXPECT_EQ(Focus(), 5) << "the keys go on from the focus the cursor gave";
}

}  // namespace
}  // namespace buttontest
