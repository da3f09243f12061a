// The audio channels and the fader over a recording sound library, the fader stepped by
// hand: volume sequences of fades, cross-fades and ducking, and the play / replay / stop
// sequences as the calls the library sees.
#include "RecordingLibrary.h"
#include "SoundTestUtil.h"
#include "common/CriticalLock.h"
#include "sound/AudioManager.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace testsounds;

namespace {

// The real channel and fader code runs over a library that only records, and each StepAudioFader
// call makes one fader pass, so levels can be checked pass by pass. A channel has two voices,
// which lets an old sound fade out while its successor starts. Tests set a channel up, play or
// stop something on it, step the fader and compare levels with worked-out numbers, or compare
// gCalls with an expected list. Instances are addressed by order of creation, from 1. Tests with
// case tables restart the sound system for each case, because channels and recordings are global.
constexpr uint32_t CHANNELS = 4;
constexpr uint32_t BGM = 0, VOICE = 1, SE = 2;

// Starts each test with an empty recording and four channels, with the voice channel as the one
// that holds linked channels down. Its static helpers can also be called from the lambdas in the
// case tables, which have no fixture object.
class AudioChannels : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRecording();
        ASSERT_TRUE(LoadSoundLibrary(&kRecordingLibrary));
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
        ASSERT_TRUE(SetVoiceLinkSource(VOICE));
        // At link volume 0 a linked channel is silent while the voice plays; tests that need an
        // audible level set their own.
        SetVoiceLinkVolume(0);
    }
    void TearDown() override { StopRecordedSoundSystem(); }

    // Fade times, mode and cross-fade level of a channel.
    static void Configure(uint32_t c, int32_t fadeIn, int32_t fadeOut, uint8_t mode = 0, int32_t crossIn = 20,
                          int32_t repeat = 0) {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(SetAudioFadeInTime(c, fadeIn));
        ASSERT_TRUE(SetAudioFadeOutTime(c, fadeOut));
        ASSERT_TRUE(SetAudioFadeMode(c, mode));
        ASSERT_TRUE(SetAudioCrossFadeInVolume(c, crossIn));
        ASSERT_TRUE(SetAudioRepeat(c, repeat));
    }

    // The level of the voice that holds instance i (1-based), or -1 once it is released.
    static float Level(size_t i) {
        // Keeps the voices from changing while they are searched.
        CriticalLockGuard lock(gAudioLock);
        for (uint32_t c = 0; c < gAudioManager.channelCount; ++c)
            for (const AudioVoice* v : {&gAudioManager.channels[c].voiceA, &gAudioManager.channels[c].voiceB})
                if (v->instance == gInstances.at(i - 1).get()) return v->volume;
        return -1;
    }

    // Steps the fader n times and records the level of instance i after each step.
    static std::vector<float> StepAndRecord(size_t i, int n) {
        std::vector<float> levels;
        for (int k = 0; k < n; ++k) {
            StepAudioFader();
            // Read after the pass, so the first entry is the level after one step, not the
            // starting level.
            levels.push_back(Level(i));
        }
        return levels;
    }

    static void ExpectLevels(const std::vector<float>& got, const std::vector<float>& want) {
        // Checked first, because the loop indexes both lists by the length of got.
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << "step " << k + 1;
    }
};

}  // namespace

TEST_F(AudioChannels, FadeInClimbsFromTwentyOverItsSteps) {
    // A fade starts at 20 and climbs by (target - 20) / steps, where the target is channel volume
    // times master volume / 100. Channel volume 60 over 5 steps gives (60 - 20) / 5 = 8, so 28, 36
    // and so on, and then it stays at 60. Master volume 50 over 3 steps gives 10 per pass.
    struct Case {
        const char* what;
        int32_t fadeIn;
        float channelVolume, masterVolume;
        // With this flag a fade time of 0 still gives a slow climb: 0.5333 per pass covers the 80
        // from 20 to 100 in 150 passes.
        uint8_t rampFlag;
        std::vector<float> levels;
    } cases[] = {
        {"no fade: full level on the first pass", 0, 100, 100, 0, {100, 100}},
        {"four steps", 4, 100, 100, 0, {40, 60, 80, 100, 100}},
        {"channel volume 60", 5, 60, 100, 0, {28, 36, 44, 52, 60, 60}},
        {"master volume 50", 3, 100, 50, 0, {30, 40, 50, 50}},
        {"ramp flag ignores a zero fade", 0, 100, 100, 1, {20.5333f, 21.0667f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The system stops before gInstances is emptied, because the voices still point at those
        // instances. The restart also keeps one case's channel settings out of the next.
        StopSoundSystem();
        gInstances.clear();
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
        Configure(SE, c.fadeIn, 50);
        SetAudioChannelVolume(SE, c.channelVolume);
        SetAudioMasterVolume(c.masterVolume);
        ASSERT_TRUE(PlayAudioChannel(SE, TONE_STEREO, 0, c.rampFlag));
        EXPECT_FLOAT_EQ(gInstances.at(0)->level, 20.0f) << "every sound starts at 20";
        ExpectLevels(StepAndRecord(1, static_cast<int>(c.levels.size())), c.levels);
        // The level kept in the voice and the one handed to the library must agree after the last
        // pass.
        EXPECT_NEAR(gInstances.at(0)->level, c.levels.back(), 1e-3) << "the library got the level";
    }
}

TEST_F(AudioChannels, CrossFadeJumpsToItsStartAndTheOldSoundFallsThenGoes) {
    // The new sound enters at crossIn and covers the rest in 4 steps: from 60 that is (100 - 60) /
    // 4 = 10 per pass, from 20 it is 20. With 60 the first pass only jumps to the start level;
    // with 20 it already climbs to 40. The old sound loses (100 - 20) / 4 = 20 per pass, so it
    // needs a fifth pass to get from 20 to 0, where it is released and reads as -1.
    struct Case {
        int32_t crossIn;
        std::vector<float> newLevels, oldLevels;
    } cases[] = {
        {60, {60, 70, 80, 90, 100, 100}, {80, 60, 40, 20, -1, -1}},
        {20, {40, 60, 80, 100, 100, 100}, {80, 60, 40, 20, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crossIn);
        StopSoundSystem();
        gInstances.clear();
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
        Configure(BGM, 4, 4, 0, c.crossIn, -1);
        ASSERT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
        // Five passes bring the first sound to 100 (40, 60, 80, 100, 100), so the fall that
        // follows starts from the full level.
        StepAndRecord(1, 5);
        ASSERT_FLOAT_EQ(Level(1), 100);
        ASSERT_TRUE(PlayAudioChannel(BGM, TONE_MONO, 0, 0));
        std::vector<float> newLevels, oldLevels;
        for (size_t k = 0; k < c.newLevels.size(); ++k) {
            StepAudioFader();
            newLevels.push_back(Level(2));
            oldLevels.push_back(Level(1));
        }
        ExpectLevels(newLevels, c.newLevels);
        ExpectLevels(oldLevels, c.oldLevels);
        EXPECT_TRUE(gInstances[0]->released);
        EXPECT_TRUE(IsAudioChannelPlaying(BGM));
    }
}

TEST_F(AudioChannels, StopFadesOutThenReleasesAndClearsTheChannel) {
    Configure(SE, 0, 4);
    ASSERT_TRUE(PlayAudioChannel(SE, TONE_STEREO, 0, 0));
    // With a fade-in of 0 this one pass takes the sound from 20 to 100, the level the fade-out
    // starts from.
    StepAudioFader();
    EXPECT_TRUE(IsAudioChannelSounding(SE));
    ASSERT_TRUE(StopAudioChannel(SE, 0));
    // At 0 the sound is released in the same pass.
    ExpectLevels(StepAndRecord(1, 6), {80, 60, 40, 20, -1, -1});
    EXPECT_FALSE(IsAudioChannelPlaying(SE));
    EXPECT_FALSE(IsAudioChannelSounding(SE));
    std::string name, last;
    ASSERT_TRUE(GetAudioChannelNames(SE, &name, &last));
    // The current name is cleared with the channel, while the name of the last sound played
    // outlives its release.
    EXPECT_EQ(name, "");
    EXPECT_EQ(last, TONE_STEREO);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"tone_stereo#1 Play(0)", "tone_stereo#1 Stop", "tone_stereo#1 Release"}));
}

// The pass reads once, at its start, whether the voice plays: a linked channel numbered
// above the voice channel is still held down in the pass that ends the voice, as one
// numbered below it is.
TEST_F(AudioChannels, LinkedChannelDucksUnderTheVoiceAndClimbsBack) {
    // BGM is numbered below the voice channel and SE above it, so the linked channel comes both
    // before and after the voice.
    for (uint32_t linked : {BGM, SE}) {
        SCOPED_TRACE(linked);
        StopSoundSystem();
        gInstances.clear();
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
        ASSERT_TRUE(SetVoiceLinkSource(VOICE));
        Configure(linked, 5, 50, 0, 20, -1);
        Configure(VOICE, 0, 10, 1);
        ASSERT_TRUE(AddVoiceLinkChannel(linked));
        // While the voice plays, the linked channel is held at this level; it gets there in a
        // single pass, without a fade.
        SetVoiceLinkVolume(30);
        ASSERT_TRUE(PlayAudioChannel(linked, TONE_STEREO, 0, 0));
        StepAndRecord(1, 6);
        ASSERT_FLOAT_EQ(Level(1), 100);

        ASSERT_TRUE(PlayAudioChannel(VOICE, BLIP, 0, 0));
        ExpectLevels(StepAndRecord(1, 3), {30, 30, 30});
        // Only the flag changes here. The next pass still finds the voice playing at its start, so
        // the linked channel stays at 30 once more.
        gInstances[1]->playing = false;              // the voice ends
        ExpectLevels(StepAndRecord(1, 1), {30});     // the voice channel is released and cleared
        EXPECT_FALSE(IsAudioChannelPlaying(VOICE));
        // The way back uses the ordinary fade-in step, (100 - 20) / 5 = 16 per pass: 46, 62, 78,
        // 94, and then 100 instead of 110.
        ExpectLevels(StepAndRecord(1, 6), {46, 62, 78, 94, 100, 100});
    }
}

TEST_F(AudioChannels, DuckingNeverRaisesAQuietChannel) {
    Configure(BGM, 0, 50, 0, 20, -1);
    ASSERT_TRUE(AddVoiceLinkChannel(BGM));
    SetVoiceLinkVolume(50);
    // The channel's own 30 lies below the link volume of 50, and the lower of the two applies, so
    // the voice leaves the level as it is.
    SetAudioChannelVolume(BGM, 30);
    ASSERT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    StepAudioFader();
    ASSERT_TRUE(PlayAudioChannel(VOICE, BLIP, 0, 0));
    ExpectLevels(StepAndRecord(1, 2), {30, 30});
}

TEST_F(AudioChannels, StopOfALinkedChannelUnderTheVoiceEndsItAtOnce) {
    Configure(BGM, 0, 50, 0, 20, -1);
    ASSERT_TRUE(AddVoiceLinkChannel(BGM));
    ASSERT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    ASSERT_TRUE(PlayAudioChannel(VOICE, BLIP, 0, 0));
    StepAudioFader();
    ASSERT_TRUE(StopAudioChannel(BGM, 0));
    // One pass is enough despite the 50-step fade-out: with the link volume of 0 from SetUp, the
    // voice already holds this channel at silence, so nothing is left to fade.
    StepAudioFader();
    EXPECT_TRUE(gInstances[0]->released);
    EXPECT_FALSE(IsAudioChannelPlaying(BGM));
}

// A volume change during a cross-fade sets the new sound; the old one keeps fading out and
// is released, instead of going back up to the new volume and playing on.
TEST_F(AudioChannels, VolumeChangeDoesNotCancelAFadeOut) {
    Configure(BGM, 0, 4, 0, 20, -1);
    ASSERT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    StepAudioFader();
    ASSERT_TRUE(PlayAudioChannel(BGM, TONE_MONO, 0, 0));
    StepAudioFader();
    ASSERT_FLOAT_EQ(Level(1), 80);
    SetAudioChannelVolume(BGM, 50);
    // The new level is there, and in the library, without a fader pass in between.
    EXPECT_FLOAT_EQ(Level(2), 50);
    EXPECT_FLOAT_EQ(gInstances[1]->level, 50);
    // v is now 50: the old sound falls by (50 - 20) / 4 per step.
    ExpectLevels(StepAndRecord(1, 4), {72.5f, 65, 57.5f, 50});
    // At 7.5 per pass the remaining 50 are gone after seven passes, so ten are enough for the
    // release.
    for (int k = 0; k < 10; ++k) StepAudioFader();
    EXPECT_TRUE(gInstances[0]->released);
    EXPECT_FLOAT_EQ(Level(2), 50);
}

// Each case checks the exact order of library calls. In an entry such as tone_mono#2 Play(0), the
// number after # is the order of creation and the one in brackets is the repeat count.
TEST_F(AudioChannels, PlayReplayAndStopSequences) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and work through globals and
        // static helpers.
        void (*run)();
        Calls calls;
        bool playingAfter;
    } cases[] = {
        {"same file with skipIfSame is left alone",
         [] {
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             // Returns true although nothing new starts: the wanted sound is already playing.
             EXPECT_TRUE(PlayAudioChannel(SE, TONE_STEREO, 1, 0));
             for (int k = 0; k < 10; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)"}, true},
        {"same file without skipIfSame starts anew while the old fades",
         [] {
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             // Both sounds overlap here, so the Play of the second is recorded before the Stop of
             // the first.
             EXPECT_TRUE(PlayAudioChannel(SE, TONE_STEREO, 0, 0));
             for (int k = 0; k < 10; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)", "tone_stereo#2 Play(0)", "tone_stereo#1 Stop", "tone_stereo#1 Release"}, true},
        {"sequential: the second waits until the first is released",
         [] {
             SetAudioFadeMode(SE, 1);
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             PlayAudioChannel(SE, TONE_MONO, 0, 0);
             // The second sound has been created, and so has its number, but its Play waits until
             // the first is released.
             EXPECT_EQ(gCalls.size(), 1u) << "nothing starts yet";
             for (int k = 0; k < 10; ++k) StepAudioFader();
             EXPECT_FLOAT_EQ(Level(2), 100);
         },
         {"tone_stereo#1 Play(0)", "tone_stereo#1 Stop", "tone_stereo#1 Release", "tone_mono#2 Play(0)"}, true},
        {"fade mode 2 also waits and then starts",
         [] {
             SetAudioFadeMode(SE, 2);
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             PlayAudioChannel(SE, TONE_MONO, 0, 0);
             for (int k = 0; k < 10; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)", "tone_stereo#1 Stop", "tone_stereo#1 Release", "tone_mono#2 Play(0)"}, true},
        {"stop while a sequential sound waits stops it too",
         [] {
             SetAudioFadeMode(SE, 1);
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             PlayAudioChannel(SE, TONE_MONO, 0, 0);
             StepAudioFader();
             // The waiting sound never got a Play and has no level to fade, so it is stopped and
             // released ahead of the one still fading out.
             StopAudioChannel(SE, 0);
             for (int k = 0; k < 10; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)", "tone_mono#2 Stop", "tone_mono#2 Release", "tone_stereo#1 Stop",
          "tone_stereo#1 Release"},
         false},
        {"a sound over before the fader saw it is still released",
         [] {
             // The sound reports its end from the very first pass, so the fader never sees it
             // playing and still has to release it.
             gNewInstancesReportPlaying = false;
             PlayAudioChannel(SE, BLIP, 0, 0);
             StepAudioFader();
         },
         {"blip#1 Play(0)", "blip#1 Stop", "blip#1 Release"}, false},
        {"a sound that ends by itself is released and clears the channel",
         [] {
             PlayAudioChannel(SE, BLIP, 0, 0);
             StepAudioFader();
             gInstances[0]->playing = false;
             StepAudioFader();
         },
         {"blip#1 Play(0)", "blip#1 Stop", "blip#1 Release"}, false},
        {"replay plays the last sound again from its start",
         [] {
             PlayAudioChannel(SE, BLIP, 0, 0);
             StepAudioFader();
             gInstances[0]->playing = false;
             StepAudioFader();
             // The channel was cleared in the pass before, so the replay relies on what the
             // channel remembers and creates a second instance.
             EXPECT_TRUE(ReplayAudioChannel(SE, 0));
             EXPECT_FALSE(ReplayAudioChannel(SE + 1, 0)) << "nothing was played there";
         },
         {"blip#1 Play(0)", "blip#1 Stop", "blip#1 Release", "blip#2 Play(0)"}, true},
        {"a file the library refuses leaves the channel empty, the old sound fading",
         [] {
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             // The file exists, so the change of sounds is under way when the library refuses it:
             // the old sound has begun its fade-out and nothing takes its place.
             EXPECT_FALSE(PlayAudioChannel(SE, NOT_OGG, 0, 0));
             EXPECT_FALSE(IsAudioChannelPlaying(SE));
             EXPECT_GE(Level(1), 0) << "still there, fading";
             for (int k = 0; k < 60; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)", "tone_stereo#1 Stop", "tone_stereo#1 Release"}, false},
        {"a missing file changes nothing",
         [] {
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
             StepAudioFader();
             // A file that cannot be found fails before the channel is touched, so the old sound
             // plays on, unlike with a refused file.
             EXPECT_FALSE(PlayAudioChannel(SE, "no_such_file.ogg", 0, 0));
             for (int k = 0; k < 60; ++k) StepAudioFader();
         },
         {"tone_stereo#1 Play(0)"}, true},
        {"the repeat count goes to Play",
         [] {
             SetAudioRepeat(SE, 3);
             PlayAudioChannel(SE, TONE_STEREO, 0, 0);
         },
         {"tone_stereo#1 Play(3)"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StopSoundSystem();
        gInstances.clear();
        // Must come after StopSoundSystem, which records a Release for each sound still held from
        // the case before.
        gCalls.clear();
        // One case turns this off, and the cases after it need sounds that report playing.
        gNewInstancesReportPlaying = true;
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
        // A fade-out of 2 steps takes (100 - 20) / 2 = 40 per pass: 60, 20, gone. The ten passes
        // in most cases leave ample room for that.
        Configure(SE, 0, 2);
        c.run();
        EXPECT_EQ(gCalls, c.calls);
        EXPECT_EQ(IsAudioChannelPlaying(SE), c.playingAfter);
    }
}

TEST_F(AudioChannels, ByteRangePlaysHandTheRangeToTheLibrary) {
    ASSERT_TRUE(PlayAudioChannelRange(BGM, "BGM\\tone", PACK, PACK_HEAD, 1234, 0, 0));
    ASSERT_EQ(gCreated.size(), 1u);
    // The offset and size reach the library unchanged, while the display name serves only as the
    // channel's name.
    EXPECT_EQ(gCreated[0], std::string(PACK) + " 1000 1234");
    std::string name;
    GetAudioChannelNames(BGM, &name, nullptr);
    EXPECT_EQ(name, "BGM\\tone");
    // The same file at another offset is another sound even with skipIfSame.
    ASSERT_TRUE(PlayAudioChannelRange(BGM, "BGM\\other", PACK, PACK_HEAD + 1234, 99, 1, 0));
    EXPECT_EQ(gCreated.size(), 2u);
    ASSERT_TRUE(PlayAudioChannelRange(BGM, "BGM\\other", PACK, PACK_HEAD + 1234, 99, 1, 0));
    EXPECT_EQ(gCreated.size(), 2u);
    // Size 0 is the whole file; without a display name the file names itself.
    ASSERT_TRUE(PlayAudioChannelRange(SE, "SE\\x", TONE_MONO, 55, 0, 0, 0));
    EXPECT_EQ(gCreated.back(), std::string(TONE_MONO) + " 0 0");
    GetAudioChannelNames(SE, &name, nullptr);
    EXPECT_EQ(name, "SE\\x");
    ASSERT_TRUE(PlayAudioChannel(SE + 1, TONE_MONO, 0, 0));
    GetAudioChannelNames(SE + 1, &name, nullptr);
    EXPECT_EQ(name, TONE_MONO);
}

TEST_F(AudioChannels, FileNamesAreFoundWhateverTheirCase) {
    ASSERT_TRUE(PlayAudioChannel(SE, "TONE_Stereo.OGG", 0, 0));
    ASSERT_EQ(gCreated.size(), 1u);
    // The library receives the name as it is spelled on disk, not as the caller wrote it.
    EXPECT_EQ(gCreated[0], std::string(TONE_STEREO) + " 0 0");
}

TEST_F(AudioChannels, ChannelAtTheCountIsOutOfRangeEverywhere) {
    // Channels run from 0 to CHANNELS - 1, so this is the first number out of range.
    const uint32_t c = CHANNELS;
    EXPECT_FALSE(PlayAudioChannel(c, TONE_STEREO, 0, 0));
    EXPECT_FALSE(PlayAudioChannelRange(c, nullptr, PACK, 1, 2, 0, 0));
    EXPECT_FALSE(ReplayAudioChannel(c, 0));
    EXPECT_FALSE(StopAudioChannel(c, 0));
    EXPECT_FALSE(IsAudioChannelPlaying(c));
    EXPECT_FALSE(IsAudioChannelSounding(c));
    EXPECT_FALSE(GetAudioChannelNames(c, nullptr, nullptr));
    EXPECT_FALSE(SetAudioRepeat(c, 1));
    EXPECT_FALSE(SetAudioFadeInTime(c, 1));
    EXPECT_FALSE(SetAudioFadeOutTime(c, 1));
    EXPECT_FALSE(SetAudioFadeMode(c, 1));
    EXPECT_FALSE(SetAudioCrossFadeInVolume(c, 50));
    EXPECT_FALSE(SetVoiceLinkSource(c));
    EXPECT_FALSE(AddVoiceLinkChannel(c));
    SetAudioChannelVolume(c, 10);  // nothing to change, nothing to crash
    EXPECT_TRUE(gCreated.empty());
}

TEST_F(AudioChannels, SettersClampTheirValues) {
    struct Case {
        int32_t in;
        int32_t fade, cross;
    } cases[] = {{-1, 50, 20}, {-100, 50, 20}, {0, 0, 20}, {19, 19, 20}, {60, 60, 60}, {101, 101, 100}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SetAudioFadeInTime(SE, c.in));
        ASSERT_TRUE(SetAudioFadeOutTime(SE, c.in));
        ASSERT_TRUE(SetAudioCrossFadeInVolume(SE, c.in));
        // Taken after the setters have run and given back at the end of each round.
        CriticalLockGuard lock(gAudioLock);
        const AudioChannel& ch = gAudioManager.channels[SE];
        EXPECT_EQ(ch.fadeInTicks, c.fade) << c.in;
        EXPECT_EQ(ch.fadeOutTicks, c.fade) << c.in;
        EXPECT_EQ(ch.crossFadeInVolume, static_cast<float>(c.cross)) << c.in;
    }
    SetAudioChannelVolume(SE, 150);
    EXPECT_EQ(GetAudioChannelVolume(SE), 100);
    SetAudioMasterVolume(-3);
    EXPECT_EQ(GetAudioMasterVolume(), 0);
}

TEST_F(AudioChannels, SnapshotTellsWhetherTheChannelShouldResume) {
    Configure(BGM, 0, 4, 0, 20, -1);
    ASSERT_TRUE(PlayAudioChannelRange(BGM, "BGM\\tone", PACK, PACK_HEAD, 500, 0, 0));
    AudioChannelSnapshot s;
    // The snapshot carries the file, offset, size, names and settings, enough to start the same
    // byte range again.
    ASSERT_TRUE(GetAudioChannelSnapshot(BGM, &s));
    EXPECT_TRUE(s.resume);
    EXPECT_EQ(s.file, PACK);
    EXPECT_EQ(s.displayName, "BGM\\tone");
    EXPECT_EQ(s.offset, PACK_HEAD);
    EXPECT_EQ(s.size, 500u);
    EXPECT_EQ(s.repeat, -1);
    EXPECT_EQ(s.fadeOutTicks, 4);
    // No fader pass follows, so resume goes false with the stop request itself, while the sound is
    // still fading.
    StopAudioChannel(BGM, 0);
    ASSERT_TRUE(GetAudioChannelSnapshot(BGM, &s));
    EXPECT_FALSE(s.resume) << "a stopping channel does not come back";
}

TEST_F(AudioChannels, StopSoundSystemReleasesEverySoundAndIsHarmlessTwice) {
    ASSERT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    ASSERT_TRUE(PlayAudioChannel(SE, BLIP, 0, 0));
    gCalls.clear();
    StopSoundSystem();
    // Shutting down skips the fade and the Stop call, and releases the sounds in channel order.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"tone_stereo#1 Release", "blip#2 Release"}));
    StopSoundSystem();
    EXPECT_FALSE(IsAudioChannelPlaying(BGM));
    EXPECT_FALSE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0)) << "no channels after the stop";
}

TEST_F(AudioChannels, WithoutALibraryOnlyTheBookkeepingRuns) {
    StopSoundSystem();
    // The library is present but fails to start, which differs from having none loaded: channels
    // still keep their names and repeat counts.
    gInitializeSucceeds = false;
    EXPECT_FALSE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
    SetAudioRepeat(BGM, -1);
    EXPECT_FALSE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    // With no sound to ask, only a repeat of -1 counts as playing. SE has no endless repeat and
    // therefore reads as silent.
    EXPECT_TRUE(IsAudioChannelPlaying(BGM)) << "an endless sound reads as playing";
    EXPECT_FALSE(PlayAudioChannel(SE, TONE_STEREO, 0, 0));
    EXPECT_FALSE(IsAudioChannelPlaying(SE));
    // Reports failure but still clears the channel, as the next check shows.
    EXPECT_FALSE(StopAudioChannel(BGM, 0));
    EXPECT_FALSE(IsAudioChannelPlaying(BGM));
    StepAudioFader();  // no fader work without a library
    EXPECT_TRUE(gCreated.empty());
}

TEST_F(AudioChannels, DisabledSoundAnswersEveryOperationWithItsResult) {
    StopSoundSystem();
    // Loading no library at all succeeds and switches sound off; play, stop and the repeat setter
    // then just return disabledResult.
    ASSERT_TRUE(LoadSoundLibrary(nullptr));
    EXPECT_FALSE(StartSoundSystemWithoutFader(CHANNELS, ZARN_SOUND_DATA_DIR));
    EXPECT_FALSE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    EXPECT_FALSE(StopAudioChannel(BGM, 0));
    EXPECT_FALSE(SetAudioRepeat(BGM, 1));
    EXPECT_FALSE(IsAudioChannelPlaying(BGM));
    gAudioManager.disabledResult = 1;  // the other disabled mode: success without effect
    EXPECT_TRUE(PlayAudioChannel(BGM, TONE_STEREO, 0, 0));
    EXPECT_TRUE(StopAudioChannel(BGM, 0));
    // Queries do not follow disabledResult: a play that reported success still leaves nothing
    // playing.
    EXPECT_FALSE(IsAudioChannelPlaying(BGM));
    // gAudioManager is global and outlives this test, so the usual answer is put back.
    gAudioManager.disabledResult = 0;
    EXPECT_TRUE(gCreated.empty());
}
