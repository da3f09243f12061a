// Sound end to end: a BGM from a scrambled archive of the independent writer fades in, plays,
// fades out when stopped, and a voice plays after a silence; the capture (ZARN_AUDIO_WAV) shows
// each of them in its time and at its pitch.
#include "E2E.h"

namespace {

using namespace e2e;

class SoundTest : public E2ETest {
protected:
    // A sine tone encoded as Ogg Vorbis.
    void Tone(const fs::path& ogg, int hz, double seconds) {
        const fs::path wav = dir_ / (ogg.stem().string() + ".wav");
        Expect(RunChild(ZARN_PYTHON, {std::string(ZARN_TEST_SOURCE_DIR) + "/make_tone.py", wav.string(),
                                      std::to_string(hz), std::to_string(seconds)},
                        {}, dir_ / "tone.out"),
               "make_tone.py", dir_ / "tone.out");
        fs::create_directories(ogg.parent_path());
        Expect(RunChild(ZARN_OGGENC, {"-Q", "-o", ogg.string(), wav.string()}, {}, dir_ / "oggenc.out"), "oggenc",
               dir_ / "oggenc.out");
    }
};

constexpr double kStep = 0.05;      // measuring window
constexpr double kAudible = 0.02;   // RMS of a sound that plays (the tones play at about 0.35)
constexpr double kSilent = 0.002;

TEST_F(SoundTest, BgmFadesOutAndTheVoiceFollows) {
    if (std::string(ZARN_OGGENC).empty()) GTEST_SKIP() << "oggenc (vorbis-tools) is missing";
    const fs::path game = dir_ / "game";
    fs::create_directories(game / "seen");
    Python("write_systemdat.py", {(game / "system.dat").string()});
    Tone(dir_ / "bgm.ogg", 440, 4.0);
    Tone(game / "koe" / "voice.ogg", 1200, 1.0);
    Python("write_archive.py",
           {(game / "bgm.dat").string(), "scrambled", (game / "system.dat").string(), (dir_ / "bgm.ogg").string()});
    WriteText(dir_ / "s.zsc",
              "seen 0\nBgmPlay \"bgm.ogg\"\nWait 1500\nBgmStop\nWait 2000\nKoePlay 0, \"voice.ogg\"\n"
              "*idle\nWait 100\nGOTO *idle\n");
    Tool({"compile", (game / "system.dat").string(), (game / "seen").string(), (dir_ / "s.zsc").string()});
    ASSERT_EQ(Play(game, 7000, {}, {"ZARN_AUDIO_WAV=" + (dir_ / "out.wav").string()}), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;

    Capture cap;
    ASSERT_TRUE(ReadWav(dir_ / "out.wav", &cap));
    const double end = cap.Seconds();
    auto at = [&](double t) { return Measure(cap, t, t + kStep); };
    auto firstFrom = [&](double from, auto pred) {
        for (double t = from; t + kStep <= end; t += kStep)
            if (pred(at(t))) return t;
        return -1.0;
    };

    // The BGM: its pitch while it plays at full level.
    const double bgm = firstFrom(0, [](const Window& w) { return w.rms > kAudible; });
    ASSERT_GE(bgm, 0) << "no sound in " << end << " s of capture";
    const Window full = Measure(cap, bgm + 0.7, bgm + 1.3);
    EXPECT_GT(full.rms, 0.2);
    EXPECT_NEAR(full.hz, 440, 40);

    // The stop fades: between full level and silence lie windows of middle loudness.
    const double quiet = firstFrom(bgm + 1.0, [](const Window& w) { return w.rms < kSilent; });
    ASSERT_GT(quiet, 0) << "the BGM never stopped";
    EXPECT_LT(quiet - bgm, 3.0);
    int middle = 0;
    for (double t = bgm + 1.0; t < quiet; t += kStep) {
        const double r = at(t).rms;
        middle += r > 0.15 * full.rms && r < 0.85 * full.rms;
    }
    EXPECT_GE(middle, 2) << "the BGM was cut, not faded";

    // Silence, then the voice at its own pitch, then silence again.
    const double voice = firstFrom(quiet, [](const Window& w) { return w.rms > kAudible; });
    ASSERT_GT(voice, 0) << "no voice";
    EXPECT_GT(voice - quiet, 0.5);
    EXPECT_GT(voice - bgm, 3.0);
    EXPECT_LT(voice - bgm, 5.0);
    EXPECT_LT(Measure(cap, quiet, voice - kStep).rms, kSilent);
    const Window v = Measure(cap, voice + 0.2, voice + 0.7);
    EXPECT_GT(v.rms, 0.2);
    EXPECT_NEAR(v.hz, 1200, 100);
    ASSERT_GT(end, voice + 1.5) << "the capture ends too early";
    EXPECT_LT(Measure(cap, voice + 1.3, end).rms, kSilent);
}

}  // namespace
