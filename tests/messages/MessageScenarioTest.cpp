// A game with a message window and a two-page Japanese message, built by zarntool and played
// by the headless player. Process 1 clicks ("Click") whenever "CheckMsgWait" reports that "R"
// waits; the command log shows each page's "R" let go only by a click, and the last frame
// shows the second page's ink only inside the window's text area.
#include "messages/HeadlessGame.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t GAME_W = 320, GAME_H = 240;
// The panel of window 0 and its text area, in screen coordinates.
constexpr int BACK_X = 10, BACK_Y = 140, BACK_W = 300, BACK_H = 90;
constexpr int TEXT_X = 20, TEXT_Y = 150, TEXT_W = 280, TEXT_H = 72;
constexpr uint8_t PANEL_B = 0x60, PANEL_G = 0x30, PANEL_R = 0x20;  // #203060

std::string GameDescription() {
    return headlessgame::MessageGameDescription("MessageScenario", "MSGTEST", "message key");
}

// Page 1 is paced at 10 ms a character; page 2 wraps onto a second line. With clicker,
// process 1 clicks while "R" waits; else the reader's clicks are the only way on.
std::string Scenario(bool clicker) {
    return std::string("seen 1\n") + (clicker ? "SubProcLabel 1, 1, *clicker\n" : "") +
           "MsgWndShow 2\n"
           "Disp\n"
           "SetTextSpeed 10\n"
           "> 一ページ目の文章です。\n"
           "R\n"
           "> 二ページ目の文章は長いので、次の行に続きます。\n"
           "R\n"
           "DI[5] = 1\n"
           "*idle\nWait 1000\nGOTO *idle\n"
           "*clicker\n"
           "Wait 150\n"
           "CheckMsgWait DI[0]\n"
           "if (DI[0] == 1) { Click }\n"
           "GOTO *clicker\n";
}

class MessageScenario : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarn_msg_" + std::to_string(getpid()));
        fs::remove_all(dir_);
    }
    // Builds the game folder `name` with the scenario.
    void Build(bool clicker, const std::string& name = "game") {
        std::string errors;
        ASSERT_TRUE(headlessgame::BuildGame(dir_, GameDescription(), Scenario(clicker), name, &errors)) << errors;
    }
    // Plays the game headless until quitMs, with the scripted input when given; returns the
    // command log (UTF-8) and keeps the player's standard error.
    std::string Play(const std::string& name, int quitMs, const std::string& input = "") {
        const headlessgame::Played p = headlessgame::PlayGame(dir_, name, quitMs, input);
        err_ = p.err;
        EXPECT_EQ(p.status, 0) << err_;
        return p.log;
    }
    std::string err_;
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(MessageScenario, TwoPagesWaitForTheirClicksAndInkStaysInTheTextArea) {
    ASSERT_NO_FATAL_FAILURE(Build(true));
    const std::string log = Play("game", 2500);
    EXPECT_EQ(err_.find("msgbox: "), std::string::npos) << err_;

    // The command log: each page's "R" lets go only after a "Click" of process 1, which clicks
    // only while "CheckMsgWait" reports the wait of "R"; the scenario runs on past the second
    // page.
    const std::string p0 = "000,[Proc=0000 Seen0001 -MainProcSeen=0001-]   ";
    const std::string p1 = "001,[Proc=0001 Seen0001 -MainProcSeen=0001-]   ";
    const size_t page1 = log.find(p0 + "MSGWNDTEXT( \"一ページ目の文章です。\" )");
    ASSERT_NE(page1, std::string::npos) << log;
    // The line of an "R" of process 0 (the line ends after the name).
    auto findR = [&](size_t from) {
        for (size_t at = log.find(p0 + "R", from); at != std::string::npos; at = log.find(p0 + "R", at + 1)) {
            const size_t end = at + p0.size() + 1;
            if (end >= log.size() || log[end] == '\r' || log[end] == '\n') return at;
        }
        return std::string::npos;
    };
    const size_t firstR = findR(page1);
    ASSERT_NE(firstR, std::string::npos) << log;
    const size_t page2 = log.find(p0 + "MSGWNDTEXT( \"二ページ目の文章は長いので、次の行に続きます。\" )", firstR);
    ASSERT_NE(page2, std::string::npos) << "the first R never let go:\n" << log;
    const size_t secondR = findR(page2);
    ASSERT_NE(secondR, std::string::npos) << log;
    const size_t after = log.find(p0 + "[] = Num  = 1( DI[5]; 1 )", secondR);
    ASSERT_NE(after, std::string::npos) << "the second R never let go:\n" << log;
    auto clicksBetween = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t at = log.find(p1 + "Click", from); at != std::string::npos && at < to; at = log.find(p1 + "Click", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(clicksBetween(0, firstR), 0u) << "no click before the first wait:\n" << log;
    EXPECT_EQ(clicksBetween(firstR, page2), 1u) << log;
    EXPECT_EQ(clicksBetween(page2, secondR), 0u) << log;
    EXPECT_EQ(clicksBetween(secondR, after), 1u) << log;
    EXPECT_EQ(clicksBetween(after, std::string::npos), 0u) << "nothing waits after the second page:\n" << log;

    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> frame = headlessgame::ReadFrame(dir_, "game", &w, &h);
    ASSERT_EQ(w, GAME_W);
    ASSERT_EQ(h, GAME_H);
    size_t inkInside = 0, inkBelowFirstLine = 0, wrongOutside = 0;
    for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
            const uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * 3];
            const bool inBack = x >= BACK_X && x < BACK_X + BACK_W && y >= BACK_Y && y < BACK_Y + BACK_H;
            const bool inText = x >= TEXT_X && x < TEXT_X + TEXT_W && y >= TEXT_Y && y < TEXT_Y + TEXT_H;
            const bool panel = p[0] == PANEL_B && p[1] == PANEL_G && p[2] == PANEL_R;
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            if (inText) {
                if (!panel) {
                    ++inkInside;
                    if (y >= TEXT_Y + 24) ++inkBelowFirstLine;
                }
            } else if (inBack ? !panel : !black) {
                ++wrongOutside;
            }
        }
    EXPECT_EQ(wrongOutside, 0u) << "ink or colour outside the text area";
    EXPECT_GT(inkInside, 500u) << "the second page is on the screen";
    EXPECT_GT(inkBelowFirstLine, 50u) << "the second page wraps onto its second line";
}

}  // namespace

namespace {

// The reader's clicks (scripted mouse input through the window, the input thread's decide
// pulse) take the pages on; without them the first "R" waits until the player quits. The
// clicks come every 250 ms, so that some arrive while each "R" waits however fast the player
// starts; a click that comes while a page is drawn finishes it, and "R" still waits for the
// next.
TEST_F(MessageScenario, TheReadersClicksTakeThePagesOn) {
    ASSERT_NO_FATAL_FAILURE(Build(false, "clicked"));
    ASSERT_NO_FATAL_FAILURE(Build(false, "unclicked"));
    std::string input;
    for (int ms = 400; ms <= 3400; ms += 250) input += std::to_string(ms) + " click 100 100\n";
    const std::string clicked = Play("clicked", 4000, input);
    EXPECT_NE(clicked.find("MSGWNDTEXT( \"二ページ目の文章は長いので、次の行に続きます。\" )"), std::string::npos) << clicked;
    EXPECT_NE(clicked.find("[] = Num  = 1( DI[5]; 1 )"), std::string::npos) << "both pages passed:\n" << clicked;

    const std::string unclicked = Play("unclicked", 1500);
    EXPECT_NE(unclicked.find("MSGWNDTEXT( \"一ページ目の文章です。\" )"), std::string::npos) << unclicked;
    EXPECT_EQ(unclicked.find("二ページ目"), std::string::npos) << "the first R waits without a click:\n" << unclicked;
}

}  // namespace
