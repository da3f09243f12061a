// The bundled demo game plays headless: it starts without a message, draws its scene and keeps
// moving, and quits cleanly when told to.
#include "E2E.h"

namespace {

using namespace e2e;

class DemoTest : public E2ETest {};

// The share of pixels of a frame that are not black.
double LitShare(const Frame& f) {
    size_t lit = 0;
    for (size_t i = 0; i + 2 < f.bgr.size(); i += 3) lit += (f.bgr[i] | f.bgr[i + 1] | f.bgr[i + 2]) != 0;
    return f.bgr.empty() ? 0.0 : static_cast<double>(lit) / static_cast<double>(f.bgr.size() / 3);
}

TEST_F(DemoTest, PlaysHeadlessAndKeepsMoving) {
    const fs::path built = ZARN_DEMO_GAME_DIR;
    if (!fs::exists(built / "system.dat")) GTEST_SKIP() << "the demo game was not built (python3 or oggenc missing)";
    // A copy, so that the run's files (saves, preferences) stay out of the build tree.
    const fs::path game = dir_ / "demo-game";
    fs::copy(built, game, fs::copy_options::recursive);

    Frame early, late;
    ASSERT_EQ(Play(game, 2000, dir_ / "early.png", {"ZARN_AUDIO_WAV=" + (dir_ / "demo.wav").string()}), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    ASSERT_TRUE(ReadFramePng(dir_ / "early.png", &early));
    EXPECT_EQ(early.width, 800u);
    EXPECT_EQ(early.height, 600u);
    EXPECT_GT(LitShare(early), 0.9);  // the backdrop covers the screen

    // The theme plays by the end of the run.
    Capture cap;
    ASSERT_TRUE(ReadWav(dir_ / "demo.wav", &cap));
    ASSERT_GT(cap.Seconds(), 1.0);
    EXPECT_GT(Measure(cap, cap.Seconds() - 0.5, cap.Seconds()).rms, 0.01);

    ASSERT_EQ(Play(game, 2700, dir_ / "late.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    ASSERT_TRUE(ReadFramePng(dir_ / "late.png", &late));
    ASSERT_EQ(late.bgr.size(), early.bgr.size());
    // The ball has moved on (and maybe the panels have traded places): the frames differ.
    size_t differing = 0;
    for (size_t i = 0; i < early.bgr.size(); i += 3) differing += std::memcmp(&early.bgr[i], &late.bgr[i], 3) != 0;
    EXPECT_GT(differing, 500u);
}

}  // namespace
