// A game with a message window, a two-page Japanese message, a choice of three and a backlog
// screen, built by zarntool and played by the headless player with the reader's scripted
// clicks. The clicks take the pages on and pick the choice they land on; the result is in the
// command log, the backlog draws the first page again above the window, and the last frame
// shows ink only in the window's text area and in the backlog's object.
#include <regex>

#include "messages/HeadlessGame.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t GAME_W = 320, GAME_H = 240;
constexpr int TEXT_X = 20, TEXT_Y = 150, TEXT_W = 280, TEXT_H = 72;
constexpr int BACKLOG_X = 20, BACKLOG_Y = 0, BACKLOG_W = 280, BACKLOG_H = 60;
constexpr uint8_t PANEL_B = 0x60, PANEL_G = 0x30, PANEL_R = 0x20;  // #203060
// Selection window 0, mode 4: choices of 200 x 30 with their left edges at x 60, 40 apart,
// centred on y 80: tops at 5, 45 and 85.
constexpr int CHOICE_X = 160;
constexpr int CHOICE_Y[3] = {20, 60, 100};

std::string GameDescription() {
    return headlessgame::MessageGameDescription("SelectionScenario", "SELTEST", "selection key", 24, 24,
                                                "[selwnd 0]\nlayoutMode = 4\nitemFontNo = 0\nitemTextColor = #FFFFFF\nhasItemBack = 0\n"
                                                "itemTextMargin = 8, 3\nitemTextSize = 184, 24\nitemSize = 200, 30\nitemBackWidth = 200\n"
                                                "widenColumn = 10\nitemGap = 10\nanchor = 60, 80\n");
}

// The pages, the choice (its result into DI[5]) and the backlog screen: the first page drawn
// in yellow into object 8, its pen position into DI[7] and DI[8].
const char* kScenario =
    "seen 1\n"
    "MsgWndShow 2\n"
    "Disp\n"
    "SetTextSpeed 10\n"
    "> 一ページ目の文章です。\n"
    "R\n"
    "> 二ページ目の文章は長いので、次の行に続きます。\n"
    "R\n"
    "SEL DI[0], \"右へ行く\", \"左へ行く\", \"戻る\"\n"
    "DI[5] = DI[0]\n"
    "StartBakLog 8, 280, 60, 255, 255, 0, 24, 0, 400, 0, 0, 0, 0, 0, 0\n"
    "BakLogText 1\n"
    "BakLogGetTxtPos DI[7], DI[8]\n"
    "EndBakLog\n"
    "ObjPosDest 8, 20, 0\n"
    "ShowOBJ 8, 1\n"
    "Disp\n"
    "DI[6] = DI[7] + 0\n"
    "DI[6] = DI[8] + 1000\n"
    "*idle\nWait 1000\nGOTO *idle\n";

class SelectionScenario : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarn_sel_" + std::to_string(getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Builds the game as `run` and plays it headless with clicks every 250 ms at (x, y); returns
    // the command log.
    std::string Play(const std::string& run, int x, int y, int quitMs) {
        std::string errors;
        EXPECT_TRUE(headlessgame::BuildGame(dir_, GameDescription(), kScenario, run, &errors)) << errors;
        std::string input;
        for (int ms = 400; ms <= quitMs - 600; ms += 250)
            input += std::to_string(ms) + " click " + std::to_string(x) + " " + std::to_string(y) + "\n";
        const headlessgame::Played p = headlessgame::PlayGame(dir_, run, quitMs, input);
        err_ = p.err;
        EXPECT_EQ(p.status, 0) << err_;
        return p.log;
    }
    // The values the log shows stored into DI[n], in order.
    static std::vector<int> Stored(const std::string& log, int n) {
        const std::regex line("Num  = (-?[0-9]+)\\( DI\\[" + std::to_string(n) + "\\];");
        std::vector<int> values;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            values.push_back(std::stoi((*it)[1]));
        return values;
    }
    fs::path dir_;
    std::string err_;
};

TEST_F(SelectionScenario, TheReadersClickPicksTheChoiceItLandsOn) {
    for (int choice : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "clicks on choice " << choice);
        const std::string run = "choice" + std::to_string(choice);
        const std::string log = Play(run, CHOICE_X, CHOICE_Y[choice], 5000);
        EXPECT_EQ(err_.find("msgbox: "), std::string::npos) << err_;
        const size_t page2 = log.find("MSGWNDTEXT( \"二ページ目の文章は長いので、次の行に続きます。\" )");
        ASSERT_NE(page2, std::string::npos) << "the clicks take the first page on:\n" << log;
        const size_t sel = log.find("SEL( DI[0]; \"右へ行く\"; \"左へ行く\"; \"戻る\" )", page2);
        ASSERT_NE(sel, std::string::npos) << "the second page is let go by a click:\n" << log;
        EXPECT_NE(log.find("SEL  = " + std::to_string(choice), sel), std::string::npos) << "the pick:\n" << log;
        EXPECT_EQ(Stored(log, 5), std::vector<int>{choice}) << log;
    }

    // The backlog drew the first page (one line of it, the pen past most of the width) above the
    // window; the last frame shows ink only there and in the window's text area.
    const std::string log = Cp932ToUtf8(zarntest::ReadAll(dir_ / "choice1" / "Zarn_Debug" / "Zarn_Log1.csv"));
    const std::vector<int> pen = Stored(log, 6);  // x, then 1000 + y
    ASSERT_EQ(pen.size(), 2u) << log;
    EXPECT_GT(pen[0], 200) << "eleven characters of 24 pixels";
    EXPECT_LT(pen[0], BACKLOG_W);
    EXPECT_EQ(pen[1], 1000) << "on the first line: the first page, not the second, which wraps";
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> frame = headlessgame::ReadFrame(dir_, "choice1", &w, &h);
    ASSERT_EQ(w, GAME_W);
    ASSERT_EQ(h, GAME_H);
    size_t inText = 0, yellow = 0, notYellow = 0, elsewhere = 0;
    for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
            const uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * 3];
            const bool panel = p[0] == PANEL_B && p[1] == PANEL_G && p[2] == PANEL_R;
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const bool text = x >= TEXT_X && x < TEXT_X + TEXT_W && y >= TEXT_Y && y < TEXT_Y + TEXT_H;
            const bool backlog = x >= BACKLOG_X && x < BACKLOG_X + BACKLOG_W && y >= BACKLOG_Y && y < BACKLOG_Y + BACKLOG_H;
            const bool window = x >= 10 && x < 310 && y >= 140 && y < 230;
            if (text) {
                inText += !panel;
            } else if (backlog) {
                if (!black) ++(p[0] == 0 ? yellow : notYellow);
            } else if (window ? !panel : !black) {
                ++elsewhere;
            }
        }
    EXPECT_GT(inText, 500u) << "the second page stays in the window";
    EXPECT_GT(yellow, 300u) << "the backlog's page in its own colour";
    EXPECT_EQ(notYellow, 0u);
    EXPECT_EQ(elsewhere, 0u) << "no choice is left on the screen and nothing is drawn outside";
}

}  // namespace
