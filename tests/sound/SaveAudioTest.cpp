// The sound channels through a local save and load, against the recording sound library: an
// endless sound that played comes back from its start, anything else that played fades out,
// and each channel's repeat and fade settings come back.
#include "RecordingLibrary.h"
#include "SoundTestUtil.h"
#include "common/Files.h"
#include "common/ShellGlobals.h"
#include "graphics/Scene.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "script/EngineHarness.h"
#include "sound/AudioManager.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <filesystem>

using namespace testsounds;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t CHANNELS = 3;

class SaveAudio : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.channelCount = CHANNELS;
        gSystemDat.def.buttonCount = 0;
        std::strcpy(gSystemDat.def.groupNames[GROUP_BGM], "bgm");
        folder_ = std::string(ZARN_SOUND_DATA_DIR) + "/save_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/bgm");
        fs::copy_file(SoundDataPath(TONE_STEREO), folder_ + "/bgm/tone.ogg");
        fs::copy_file(SoundDataPath(BLIP), folder_ + "/bgm/blip.ogg");
        ResetRecording();
        ASSERT_TRUE(LoadSoundLibrary(&kRecordingLibrary));
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, folder_));
        PrepareScriptEngine(&engine);
        SeenBuilder s;
        for (int i = 0; i < 16; ++i) s.U8(0);
        SeenEntry* seen = Load(1, s);
        ASSERT_TRUE(Start(1));
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        engine.procs[0].stack.back().state->seenNo = 1;
        engine.procs[0].stack.back().state->seen = seen;
        engine.procs[0].stack.back().state->cursor = seen->codeStart;
        ConstructScreenState();
        InitSceneTables(32, 24, 1, 1, 1, 1, 1);
    }
    void TearDown() override {
        DestroyScreenState();
        StopRecordedSoundSystem();
        EngineTest::TearDown();
    }
    size_t Plays(const std::string& name) const {
        return size_t(std::count_if(gCreated.begin(), gCreated.end(),
                                    [&](const std::string& c) { return c.rfind(name, 0) == 0; }));
    }

    std::string folder_;
};

}  // namespace

TEST_F(SaveAudio, EndlessSoundComesBackFromItsStartAndTheRestFadesOut) {
    ASSERT_TRUE(SetAudioRepeat(0, -1));
    ASSERT_TRUE(SetAudioFadeInTime(0, 20));
    ASSERT_TRUE(PlayAudioChannel(0, "bgm\\tone.ogg", 0, 0));   // endless
    ASSERT_TRUE(SetAudioRepeat(1, 0));
    ASSERT_TRUE(SetAudioFadeOutTime(1, 7));
    ASSERT_TRUE(PlayAudioChannel(1, "bgm\\blip.ogg", 0, 0));   // once
    LocalSaveData d;
    {
        CriticalLockGuard buttons(gButtonLock);
        CriticalLockGuard objs(gObjLock);
        ASSERT_TRUE(CaptureLocalSave(engine, &d));
    }
    ASSERT_EQ(d.channels.size(), CHANNELS);
    EXPECT_EQ(d.channels[0].resume, 1);
    EXPECT_EQ(d.channels[0].repeat, -1);
    EXPECT_EQ(d.channels[1].resume, 1);
    const std::string path = folder_ + "/slot.sav";
    const std::vector<uint8_t> bytes = SerializeLocalSave(d);
    zarntest::WriteBytes(path, bytes);

    // Another game: the channels stopped and set otherwise.
    for (uint32_t ch = 0; ch < CHANNELS; ++ch) StopAudioChannel(ch, 0);
    SetAudioRepeat(0, 3);
    SetAudioFadeInTime(0, 90);
    SetAudioFadeOutTime(1, 90);
    ASSERT_TRUE(PlayAudioChannel(2, "bgm\\blip.ogg", 0, 0));
    const size_t tonesBefore = Plays("tone.ogg"), blipsBefore = Plays("blip.ogg");

    LocalLoadReport report;
    ASSERT_EQ(LoadSaveFile(engine, path, &report), LocalLoadResult::Loaded) << report.why;
    AudioChannelSnapshot s;
    ASSERT_TRUE(GetAudioChannelSnapshot(0, &s));
    EXPECT_TRUE(s.resume);
    EXPECT_EQ(s.repeat, -1);
    EXPECT_EQ(s.fadeInTicks, 20);
    EXPECT_EQ(Plays("tone.ogg"), tonesBefore + 1) << "the endless sound starts again";
    EXPECT_EQ(Plays("blip.ogg"), blipsBefore) << "the sound that played once is not started again";
    ASSERT_TRUE(GetAudioChannelSnapshot(1, &s));
    EXPECT_FALSE(s.resume);
    EXPECT_EQ(s.fadeOutTicks, 7);
    ASSERT_TRUE(GetAudioChannelSnapshot(2, &s));
    EXPECT_FALSE(s.resume) << "a sound the save did not have fades out";
}
