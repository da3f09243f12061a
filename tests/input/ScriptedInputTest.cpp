// The scripted input file of the harness: every line form, key names, time order, and the
// malformed lines that stop the start, each reported with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/ScriptedInput.h"
#include "platform/SystemMenu.h"

namespace {

using Kind = ScriptedInputEvent::Kind;

// For texts that must parse. A failure here is reported but does not stop the test, so callers
// check the number of events before they index the result.
std::vector<ScriptedInputEvent> Parse(const std::string& text) {
    std::vector<ScriptedInputEvent> events;
    std::string problem;
    EXPECT_TRUE(ParseScriptedInput(text, &events, &problem)) << problem;
    return events;
}

TEST(ScriptedInput, EveryLineFormBecomesItsEventsInTimeOrder) {
    // The lines are out of time order on purpose. A tap becomes a down and an up 50 ms later (100
    // and 150); a click becomes a move and a press together, then a release 50 ms later (200, 200,
    // 250). Events at equal times keep their file order, so the taps of A and 7 at 800 interleave:
    // A down, 7 down, A up, 7 up. A single digit names that character's key, while longer numbers
    // are decimal key codes: "7" gives '7', but "08" gives 8, VK_BACK.
    const auto ev = Parse(
        "# a comment line\n"
        "\n"
        "100 tap RETURN   # Enter, down and up\n"
        "40 key 13 down\r\n"
        "60 key F12 up\n"
        "200 click 10 20\n"
        "300 press 1 2 right\n"
        "310 release 1 2 middle\n"
        "400 move -3 7\n"
        "500 wheel -2\n"
        "600 menu 1007\n"
        "700 text a#b\n"
        "800 tap A\n"
        "800 tap 7\n"
        "900 key 08 down\n");
    struct Want {
        int64_t ms;
        Kind kind;
        uint32_t code;
    };
    // Button codes are 1 left, 2 right and 4 middle. The middle release at 310 has no press before
    // it: the parser does not pair them.
    const Want want[] = {
        {40, Kind::KeyDown, VK_RETURN}, {60, Kind::KeyUp, VK_F12},     {100, Kind::KeyDown, VK_RETURN},
        {150, Kind::KeyUp, VK_RETURN},  {200, Kind::Move, 1},           {200, Kind::Press, 1},
        {250, Kind::Release, 1},        {300, Kind::Press, 2},          {310, Kind::Release, 4},
        {400, Kind::Move, 0},           {500, Kind::Wheel, 0},          {600, Kind::Menu, 1007},
        {700, Kind::Text, 0},           {800, Kind::KeyDown, 'A'},      {800, Kind::KeyDown, '7'},
        {850, Kind::KeyUp, 'A'},        {850, Kind::KeyUp, '7'},        {900, Kind::KeyDown, VK_BACK},
    };
    ASSERT_EQ(ev.size(), std::size(want));
    for (size_t i = 0; i < ev.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i].ms, want[i].ms);
        EXPECT_EQ(ev[i].kind, want[i].kind);
        // Moves, wheel turns and texts carry their data in other fields, so the code in their rows
        // is only a filler and is not compared.
        if (want[i].kind != Kind::Move && want[i].kind != Kind::Wheel && want[i].kind != Kind::Text) {
            EXPECT_EQ(ev[i].code, want[i].code);
        }
    }
    // The indexes are places in the sorted list, not line numbers: 4 is the click's move, 9 the
    // move line, 10 the wheel and 12 the text.
    EXPECT_EQ(ev[4].x, 10);
    EXPECT_EQ(ev[4].y, 20);
    EXPECT_EQ(ev[9].x, -3);
    EXPECT_EQ(ev[10].notches, -2);
    EXPECT_EQ(ev[12].text, "a#b") << "a text line keeps its '#'";
}

TEST(ScriptedInput, KeyNamesAndNumbers) {
    // "0" is the digit key, code 48, not key code 0. 254 is the highest number accepted; the
    // malformed lines below include 255.
    const std::pair<const char*, uint32_t> keys[] = {
        {"RETURN", 13}, {"SPACE", 32}, {"ESCAPE", 27}, {"TAB", 9}, {"SHIFT", 16}, {"CONTROL", 17},
        {"MENU", 18}, {"UP", 38}, {"DOWN", 40}, {"LEFT", 37}, {"RIGHT", 39}, {"PRIOR", 33}, {"NEXT", 34},
        {"HOME", 36}, {"END", 35}, {"INSERT", 45}, {"DELETE", 46}, {"BACK", 8}, {"Z", 'Z'}, {"0", '0'},
        {"F1", 0x70}, {"F10", 0x79}, {"145", 145}, {"254", 254},
    };
    for (const auto& [name, vk] : keys) {
        const auto ev = Parse(std::string("5 key ") + name + " down\n");
        ASSERT_EQ(ev.size(), 1u) << name;
        EXPECT_EQ(ev[0].code, vk) << name;
    }
}

struct BadLine {
    const char* text;
    int line;
    const char* reason;  // a part of the message
};

TEST(ScriptedInput, MalformedLineIsReportedWithItsNumber) {
    // One bad line fails the whole text, even after a good one, as the first row shows. Key names
    // are case-sensitive: "RETURN" is known, "return" is not.
    const BadLine bad[] = {
        {"10 tap RETURN\nabc tap RETURN\n", 2, "time"},
        {"-5 tap RETURN\n", 1, "time"},
        {"10\n", 1, "no event"},
        {"10 jump 3\n", 1, "unknown event \"jump\""},
        {"10 key RETURN sideways\n", 1, "down or up"},
        {"10 key RETURN\n", 1, "key wants"},
        {"10 key F13 down\n", 1, "unknown key"},
        {"10 key 255 down\n", 1, "unknown key"},
        {"10 key 0 0 down\n", 1, "key wants"},
        {"10 tap return\n", 1, "unknown key"},
        {"\n\n10 click 1\n", 3, "click wants"},
        {"10 click 1 2 thumb\n", 1, "unknown button"},
        {"10 move 1 two\n", 1, "two whole numbers"},
        {"10 move 1 2 left\n", 1, "move wants"},
        {"10 wheel 0\n", 1, "notches"},
        {"10 wheel 1.5\n", 1, "notches"},
        {"10 menu 70000\n", 1, "menu id"},
        {"10 text\n", 1, "text needs"},
    };
    for (const BadLine& b : bad) {
        std::vector<ScriptedInputEvent> events;
        std::string problem;
        EXPECT_FALSE(ParseScriptedInput(b.text, &events, &problem)) << b.text;
        EXPECT_NE(problem.find("line " + std::to_string(b.line) + ":"), std::string::npos) << problem;
        EXPECT_NE(problem.find(b.reason), std::string::npos) << problem;
    }
}

TEST(ScriptedInput, MissingFileIsRefused) {
    std::string problem;
    EXPECT_FALSE(LoadScriptedInput("/nonexistent/zarn-input.txt", &problem));
    EXPECT_NE(problem.find("/nonexistent/zarn-input.txt"), std::string::npos);
}

}  // namespace

namespace {

// The messages each event puts into the window's queue (headless platform of this process).
class ScriptedInputMessages : public ::testing::Test {
protected:
    // The environment is set before the platform starts. ZARN_INPUT is removed so that a script
    // named in the caller's environment cannot add its own messages to the queue.
    void SetUp() override {
        ::setenv("ZARN_HEADLESS", "1", 1);
        ::unsetenv("ZARN_INPUT");
        ASSERT_TRUE(InitPlatform());
    }
    void TearDown() override {
        ShutdownPlatform();
        ::unsetenv("ZARN_HEADLESS");
    }
    // Posts the parsed events at once, without waiting for their times, then empties the queue so
    // that the next call starts from nothing. Paint messages are left out because no scripted
    // event stands for them. Held keys and the cursor position do carry over from one call to the
    // next.
    std::vector<WindowMessage> Posted(const std::string& line) {
        std::vector<ScriptedInputEvent> events;
        std::string problem;
        EXPECT_TRUE(ParseScriptedInput(line, &events, &problem)) << problem;
        for (const ScriptedInputEvent& ev : events) PostScriptedInputEvent(ev);
        std::vector<WindowMessage> out;
        while (PeekWindowMessage()) {
            WindowMessage m;
            if (!GetWindowMessage(&m)) break;
            if (m.message != WM_PAINT) out.push_back(m);
        }
        return out;
    }
};

TEST_F(ScriptedInputMessages, EventsBecomeTheHostsMessages) {
    auto m = Posted("0 tap RETURN\n");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].message, WM_KEYDOWN);
    EXPECT_EQ(m[0].wParam, VK_RETURN);
    EXPECT_EQ(m[1].message, WM_KEYUP);
    // The cast to unsigned keeps the shift from spreading the sign bit: with bits 30 and 31 set
    // the result is 3.
    EXPECT_EQ(static_cast<uint32_t>(m[1].lParam) >> 30, 3u) << "a release has bits 30 and 31";
    EXPECT_FALSE(IsKeyHeld(VK_RETURN));

    // All four events share time 0, so file order decides: Alt must be down before X for X to
    // become a system key.
    m = Posted("0 key MENU down\n0 key X down\n0 key X up\n0 key MENU up\n");
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(m[1].message, WM_SYSKEYDOWN) << "keys with Alt held are system keys";
    EXPECT_EQ(m[3].message, WM_SYSKEYUP);

    m = Posted("0 click 10 20 right\n");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(m[1].message, WM_RBUTTONDOWN);
    EXPECT_EQ(m[1].wParam & MK_RBUTTON, static_cast<uintptr_t>(MK_RBUTTON));
    EXPECT_EQ(GetXLParam(m[1].lParam), 10);
    EXPECT_EQ(GetYLParam(m[1].lParam), 20);
    EXPECT_EQ(m[2].message, WM_RBUTTONUP);

    // Three notches give three messages of -120 rather than one of -360. The expected x of 10 is
    // where the right click above left the cursor.
    m = Posted("0 wheel -3\n");
    ASSERT_EQ(m.size(), 3u) << "one message a notch";
    for (const WindowMessage& w : m) {
        EXPECT_EQ(w.message, WM_MOUSEWHEEL);
        EXPECT_EQ(GetWheelDeltaWParam(w.wParam), -WHEEL_DELTA);
        EXPECT_EQ(GetXLParam(w.lParam), 10) << "at the cursor";
    }

    // A menu choice goes through the window's system menu: an item it shows is chosen, a grey
    // one or one it lacks posts nothing.
    ASSERT_TRUE(CreateMainWindow("menu", 64, 48));
    SystemMenuItem item;
    item.id = 1007;
    item.textCp932 = "Full Screen";
    InsertSystemMenuItem(item);
    m = Posted("0 menu 1007\n");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(m[0].wParam, 1007u);
    SetSystemMenuItemGreyed(1007, true);
    // 1007 is now grey and 4242 was never inserted, so neither choice posts a message.
    EXPECT_TRUE(Posted("0 menu 1007\n0 menu 4242\n").empty());
    DestroyMainWindow();

    EXPECT_TRUE(Posted("0 text abc\n").empty()) << "no text-entry box takes typed text";
    // Typed text is posted only between this call and StopHostTextInput; the same kind of line
    // posted nothing just before.
    StartHostTextInput();
    m = Posted("0 text aあ\n");
    StopHostTextInput();
    const std::string cp932 = Utf8ToCp932("aあ");
    // One WM_CHAR is sent per CP932 byte, not per character: "aあ" is one byte plus two, so three
    // messages.
    ASSERT_EQ(m.size(), cp932.size());
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].message, WM_CHAR);
        // Without the cast a byte above 0x7F could be sign-extended where char is signed, and
        // would not equal the wParam.
        EXPECT_EQ(m[i].wParam, static_cast<uint8_t>(cp932[i]));
    }
}

}  // namespace
