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
#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "commands/CommandTable.h"
#include "script/Readers.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <filesystem>

using namespace testsounds;
namespace fs = std::filesystem;

namespace {

// Plays sounds on a small set of channels, or runs voice commands from script code, then carries
// the state through a save file. A test captures the state into a LocalSaveData while holding the
// button and object locks, writes the serialized bytes to a slot file, and changes the live state
// before loading that file back. Results are read from two places: the live channel or voice
// state, and gCreated, the names the recording library noted. Plays counts those names, so a
// started sound shows as a difference between two counts. The fixture supplies the sound files,
// the sound system, a loaded scene and the screen state.
constexpr uint32_t CHANNELS = 3;

class SaveAudio : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.channelCount = CHANNELS;
        gSystemDat.def.buttonCount = 0;
        std::strcpy(gSystemDat.def.groupNames[GROUP_BGM], "bgm");
        // The folder carries the test's name, so the tests of this fixture do not share sound
        // files or the slot file.
        folder_ = std::string(ZARN_SOUND_DATA_DIR) + "/save_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removing what an earlier run left is required: fs::copy_file without options fails when
        // its destination already exists.
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/bgm");
        fs::copy_file(SoundDataPath(TONE_STEREO), folder_ + "/bgm/tone.ogg");
        fs::copy_file(SoundDataPath(BLIP), folder_ + "/bgm/blip.ogg");
        ResetRecording();
        // The library table has to be in place before the sound system starts on it. The start
        // takes the same channel count as gSystemDat above.
        ASSERT_TRUE(LoadSoundLibrary(&kRecordingLibrary));
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, folder_));
        PrepareScriptEngine(&engine);
        // Scene 1 is only sixteen zero bytes. The first test runs none of it; it gives the engine
        // a scene to stand in.
        SeenBuilder s;
        for (int i = 0; i < 16; ++i) s.U8(0);
        SeenEntry* seen = Load(1, s);
        ASSERT_TRUE(Start(1));
        // Process 0 gets a call frame with its own state. The scene number, entry and cursor must
        // agree, so all of them are taken from the scene loaded above.
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        engine.procs[0].stack.back().state->seenNo = 1;
        engine.procs[0].stack.back().state->seen = seen;
        engine.procs[0].stack.back().state->cursor = seen->codeStart;
        ConstructScreenState();
        InitSceneTables(32, 24, 1, 1, 1, 1, 1);
    }
    // Goes through SetUp in reverse: the screen state first, then the sound system, and the engine
    // of the base fixture last.
    void TearDown() override {
        DestroyScreenState();
        StopRecordedSoundSystem();
        EngineTest::TearDown();
    }
    size_t Plays(const std::string& name) const {
        // Matches at the start of the name only, because rfind with position 0 cannot find a later
        // occurrence. Whatever follows the file name in a record is ignored.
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
        // The locks cover only the capture. The block ends before the file is written and loaded,
        // so the load runs without this thread holding them.
        CriticalLockGuard buttons(gButtonLock);
        CriticalLockGuard objs(gObjLock);
        ASSERT_TRUE(CaptureLocalSave(engine, &d));
    }
    ASSERT_EQ(d.channels.size(), CHANNELS);
    EXPECT_EQ(d.channels[0].resume, 1);
    EXPECT_EQ(d.channels[0].repeat, -1);
    // The save marks this channel for resuming too, although its sound plays once. The load tells
    // the two apart, and resume is false there afterwards.
    EXPECT_EQ(d.channels[1].resume, 1);
    const std::string path = folder_ + "/slot.sav";
    const std::vector<uint8_t> bytes = SerializeLocalSave(d);
    zarntest::WriteBytes(path, bytes);

    // Another game: the channels stopped and set otherwise.
    for (uint32_t ch = 0; ch < CHANNELS; ++ch) StopAudioChannel(ch, 0);
    // Each value differs from the saved one (3 against -1, 90 against 20, 90 against 7), so a
    // match after the load can only come from the save.
    SetAudioRepeat(0, 3);
    SetAudioFadeInTime(0, 90);
    SetAudioFadeOutTime(1, 90);
    ASSERT_TRUE(PlayAudioChannel(2, "bgm\\blip.ogg", 0, 0));
    // Counted after channel 2 has started its blip, so that play is part of the baseline and only
    // sounds started by the load show up.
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

// The page's voice across a save and a load: "KoeRepeat" after the load plays the voice of the
// saved page, not the one of the page the load replaced.
TEST_F(SaveAudio, KoeRepeatAfterALoadPlaysTheSavedPagesVoice) {
    constexpr uint16_t VOICE = 1;
    gSystemDat.def.voiceChannel = VOICE;
    gSystemDat.def.voiceVolumeCount = 10;
    std::strcpy(gSystemDat.def.groupNames[GROUP_VOICE], "koe");
    fs::create_directories(folder_ + "/koe");
    // Both files hold the same tone. The recording tells them apart by name, so the content does
    // not matter.
    fs::copy_file(SoundDataPath(TONE_MONO), folder_ + "/koe/saved.ogg");
    fs::copy_file(SoundDataPath(TONE_MONO), folder_ + "/koe/later.ogg");
    // Puts the globals back when the test body ends, also when a failed ASSERT returns early. It
    // must be declared before gDataFolder is changed, since it copies the old value on
    // construction.
    struct Restore {
        std::string dataFolder = gDataFolder;
        ~Restore() {
            gDataFolder = dataFolder;
            gSoundReady = 0;
        }
    } restore;
    gDataFolder = folder_;
    ConstructScriptAudio();
    gSoundReady = 1;
    CommandBodyTable bodies;
    RegisterAudioCommands(bodies);

    SeenBuilder code;
    code.Op(0x0811).Int(5).Str("saved.ogg");  // KoePlay: the saved page's voice
    code.Op(0x0811).Int(6).Str("later.ogg");  // KoePlay: the page the load leaves
    code.Op(0x081A);                          // KoeRepeat
    code.Op(0xFFFF);
    ASSERT_NE(Load(2, code), nullptr);
    ASSERT_TRUE(Start(2));
    // Runs one command of process 0. The start is noted before ReadU16 takes the opcode, and the
    // body gets its arguments through the same context. A failed ASSERT in here leaves only the
    // lambda, not the test.
    auto runOne = [&] {
        ScriptContext ctx(engine, 0, gTrace);
        ctx.commandStart = engine.procs[0].current->cursor;
        ctx.opcode = ReadU16(ctx);
        const CommandInfo* info = FindCommandByCode(ctx.opcode);
        CommandBody body = bodies.Find(ctx.opcode);
        ASSERT_TRUE(info && body);
        body(ctx, *info);
    };

    runOne();
    LocalSaveData d;
    {
        CriticalLockGuard buttons(gButtonLock);
        CriticalLockGuard objs(gObjLock);
        ASSERT_TRUE(CaptureLocalSave(engine, &d));
    }
    // Block 9 holds the voice number at 21 and the file, with its end, at 23.
    EXPECT_EQ(d.waitState[SAVE_WAIT_LAST_VOICE_NO], 5);
    // The number takes two elements with the low part first, so 5 is stored as 5, 0.
    EXPECT_EQ(d.waitState[SAVE_WAIT_LAST_VOICE_NO + 1], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&d.waitState[SAVE_WAIT_LAST_VOICE_FILE]), "saved.ogg");
    const std::string path = folder_ + "/slot.sav";
    zarntest::WriteBytes(path, SerializeLocalSave(d));
    runOne();
    // Proves that the second page replaced the voice, so finding saved.ogg again below is the work
    // of the load.
    ASSERT_EQ(gLastVoice.file, "later.ogg");

    LocalLoadReport report;
    ASSERT_EQ(LoadSaveFile(engine, path, &report), LocalLoadResult::Loaded) << report.why;
    EXPECT_EQ(gLastVoice.voiceNo, 5);
    EXPECT_EQ(gLastVoice.file, "saved.ogg");
    // Counted after the load, so that only the repeat command can change the numbers.
    const size_t savedPlays = Plays("saved.ogg"), laterPlays = Plays("later.ogg");
    runOne();
    EXPECT_EQ(Plays("saved.ogg"), savedPlays + 1) << "KoeRepeat plays the saved page's voice";
    EXPECT_EQ(Plays("later.ogg"), laterPlays);
}
