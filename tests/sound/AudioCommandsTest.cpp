// The audio commands run from hand-built Seens against a recording sound library: the reports
// under the debug dummy mode, out-of-range channels, waits that rewind to their own start,
// the voice commands and the parameter sets.
#include "RecordingLibrary.h"
#include "SoundTestUtil.h"
#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "common/CriticalLock.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "sound/SoundSystem.h"

#include <filesystem>

using namespace testsounds;
namespace fs = std::filesystem;

namespace {

// Hand-assembled script bytes go through the real audio command bodies, and the effects are read
// back from recorded state. A test fills a SeenBuilder, Begin loads it as a new Seen and starts
// the main process on it, and RunOne then executes the one command at the cursor, so state can be
// checked or changed between two commands. Message boxes collect in gBoxes, created sounds in
// gCreated and calls on them in gCalls. No fader thread runs, so fades and the clearing of ended
// sounds advance only when a test calls StepAudioFader.
constexpr uint32_t CHANNELS = 4;
constexpr uint16_t BGM = 0, VOICE = 1, SE = 2;

// Gives each test its own game folder, a four-channel sound system over the recording library and
// a table of audio command bodies. The system definition is filled in before the sound system and
// the script audio are set up.
class AudioCommands : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.channelCount = CHANNELS;
        gSystemDat.def.bgmChannel = BGM;
        gSystemDat.def.voiceChannel = VOICE;
        gSystemDat.def.voiceVolumeCount = 10;
        std::strcpy(gSystemDat.def.groupNames[GROUP_BGM], "bgm");
        std::strcpy(gSystemDat.def.groupNames[GROUP_VOICE], "koe");
        std::strcpy(gSystemDat.def.groupNames[GROUP_SE], "se");

        // The folder carries the name of the running test, so two tests never work on the same
        // files.
        folder_ = std::string(ZARN_SOUND_DATA_DIR) + "/game_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run have to go first, because copy_file without options fails
        // when its target already exists.
        fs::remove_all(folder_);
        for (const char* sub : {"bgm", "koe", "se"}) fs::create_directories(folder_ + "/" + sub);
        fs::copy_file(SoundDataPath(TONE_STEREO), folder_ + "/bgm/tone.ogg");
        fs::copy_file(SoundDataPath(BLIP), folder_ + "/se/blip.ogg");
        // This file exists but is refused as a sound, which lets a test tell a refused file from
        // an absent one.
        fs::copy_file(SoundDataPath(NOT_OGG), folder_ + "/se/" + NOT_OGG);
        fs::copy_file(SoundDataPath(TONE_MONO), folder_ + "/koe/v001.ogg");
        // gDataFolder is global, so the old value is kept here and put back in TearDown.
        savedDataFolder_ = gDataFolder;
        gDataFolder = folder_;

        ResetRecording();
        ASSERT_TRUE(LoadSoundLibrary(&kRecordingLibrary));
        ASSERT_TRUE(StartSoundSystemWithoutFader(CHANNELS, folder_));
        ConstructScriptAudio();
        gSoundReady = 1;
        gSoundDummyMode = 0;
        RegisterAudioCommands(bodies_);
    }
    void TearDown() override {
        StopRecordedSoundSystem();
        gSoundReady = 0;
        gSoundDummyMode = 0;
        gDataFolder = savedDataFolder_;
        EngineTest::TearDown();
    }

    // Loads the code as a Seen of its own and starts the main process on it.
    void Begin(SeenBuilder& code) {
        code.Op(0xFFFF);  // something after the last command, so the cursor stays inside
        // Counting up before the load gives each call a fresh number, starting at 1, so a test
        // that calls Begin in a loop never loads two Seens under one number.
        ++seenNo_;
        ASSERT_NE(Load(seenNo_, code), nullptr);
        ASSERT_TRUE(Start(seenNo_));
    }
    // Runs the audio command at the main process's cursor.
    void RunOne() {
        ScriptContext ctx(engine, 0, gTrace);
        // Taken before ReadU16 moves the cursor over the two opcode bytes. Taken later, it would
        // point at the operands instead of the command's start.
        ctx.commandStart = Main()->cursor;
        ctx.opcode = ReadU16(ctx);
        const CommandInfo* info = FindCommandByCode(ctx.opcode);
        CommandBody body = bodies_.Find(ctx.opcode);
        ASSERT_TRUE(info && body) << "no audio command " << ctx.opcode;
        body(ctx, *info);
    }
    uint32_t Cursor() { return Main()->cursor; }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const auto& b : gBoxes) t.push_back(b.text);
        return t;
    }
    std::vector<std::string> Texts(std::initializer_list<const char*> utf8) {
        std::vector<std::string> t;
        // The boxes hold CP932 text, so the UTF-8 literals are converted before the comparison.
        for (const char* s : utf8) t.push_back(Utf8ToCp932(s));
        return t;
    }

    CommandBodyTable bodies_;
    std::string folder_, savedDataFolder_;
    uint16_t seenNo_ = 0;
};

}  // namespace

TEST_F(AudioCommands, MissingFilesAreReportedAsTheDummyModeSays) {
    // The AudioPlay rows all use the SE channel. Their second operand (0, 1 or 2) sets the kind,
    // and with it the folder and the mode bit that apply. KoePlayTest reports under the name
    // KoePlay.
    struct Command {
        const char* what;
        uint8_t kindBit;
        const char* text;
        void (*build)(SeenBuilder&);
    } commands[] = {
        {"AudioPlay BGM", 1, "AudioPlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x0800).Int(SE).Int(0).Int(0).Str("missing.ogg"); }},
        {"AudioPlay SE", 2, "AudioPlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x0800).Int(SE).Int(1).Int(0).Str("missing.ogg"); }},
        {"AudioPlay voice", 4, "AudioPlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x0800).Int(SE).Int(2).Int(0).Str("missing.ogg"); }},
        {"AudioPlay not Ogg", 2, "AudioPlay:　ファイル「not_ogg.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x0800).Int(SE).Int(1).Int(0).Str("not_ogg.ogg"); }},
        {"BgmPlay", 1, "BgmPlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x080E).Str("missing.ogg"); }},
        {"KoePlay", 4, "KoePlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x0811).Int(1).Str("missing.ogg"); }},
        {"KoePlayTest", 4, "KoePlay:　ファイル「missing.ogg」が見つかりません",
         [](SeenBuilder& b) { b.Op(0x081F).Int(1).Str("missing.ogg"); }},
    };
    for (uint8_t mode : {0, 2, 5, 8, 9}) {
        gSoundDummyMode = mode;
        SeenBuilder b;
        // One Seen holds all the commands in table order, so the loop below must run through the
        // same order for each RunOne to meet its own row.
        for (const Command& c : commands) c.build(b);
        Begin(b);
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            gBoxes.clear();
            RunOne();
            // Modes 0 and 9 report everything and 8 reports nothing; otherwise the mode is a mask
            // of kinds. Mode 5 is 1 + 4, so it reports BGM and voice but not SE (5 & 2 is 0). Mode
            // 9 needs its own test because 9 & 2 is 0 as well.
            bool reported = mode == 0 || mode == 9 || (mode != 8 && (mode & c.kindBit));
            EXPECT_EQ(BoxTexts(), reported ? Texts({c.text}) : std::vector<std::string>{});
        }
    }
    EXPECT_TRUE(gCalls.empty()) << "nothing played";
}

TEST_F(AudioCommands, ChannelsOutOfRangeAreReportedOnlyWithWorkingSound) {
    SeenBuilder b;
    b.Op(0x0802).Int(9);                              // AudioStop
    b.Op(0x0805).Int(9).Int(1);                       // AudioRepeat
    b.Op(0x0806).Int(9).Int(1);                       // AudioFadeTime
    b.Op(0x080C).Int(9);                              // AudioSetParmSE
    b.Op(0x0800).Int(9).Int(1).Int(0).Str("blip.ogg");  // AudioPlay
    b.Op(0x0804).Int(9).Int(50);                      // AudioVolume: never reports
    b.Op(0x0802).Int(9);                              // AudioStop again, without sound
    Begin(b);
    // Six commands run with sound ready and give only five boxes, since AudioVolume stays silent.
    // The seventh, the same AudioStop as the first, runs with gSoundReady at 0 and adds none.
    for (int i = 0; i < 6; ++i) RunOne();
    gSoundReady = 0;
    RunOne();
    EXPECT_EQ(BoxTexts(), Texts({"AudioStop:　サウンドＮｏ「9」が範囲外の値です",
                                 "AudioRepeat:　サウンドＮｏ「9」が範囲外の値です",
                                 "AudioFadeTime:　サウンドＮｏ「9」が範囲外の値です",
                                 "AudioSetParmSE:　サウンドＮｏ「9」が範囲外の値です",
                                 "AudioPlay:　サウンドＮｏ「9」が範囲外の値です"}));
}

// The wait is longer than 7 bytes when its channel comes from an indexed variable; it must
// still come back to its own start while the channel plays.
TEST_F(AudioCommands, WaitRewindsToItsOwnStartWhateverItsLength) {
    gDI[3] = SE;
    SeenBuilder b;
    // Two opcode bytes, one for U8 and five for Int make 8 bytes, one more than the 7 of a wait
    // with a plain number.
    b.Op(0x0816).U8(5).Int(3);  // AudioWaitNotSkip DI[3]
    Begin(b);
    ASSERT_TRUE(PlayAudioChannel(SE, "se\\blip.ogg", 0, 0));
    uint32_t start = Cursor();
    for (int i = 0; i < 3; ++i) {
        RunOne();
        EXPECT_EQ(Cursor(), start);
        EXPECT_EQ(gMainProcWaiting.load(), 1);
    }
    gScriptHooks.skipping = [] { return true; };
    RunOne();
    EXPECT_EQ(Cursor(), start) << "skipping does not end the NotSkip wait";
    gInstances[0]->playing = false;
    // The end of the sound reaches the channel only in a fader pass; without this step the wait
    // would rewind once more.
    StepAudioFader();
    RunOne();
    EXPECT_EQ(Cursor(), start + 2 + 1 + 5);
    EXPECT_EQ(gMainProcWaiting.load(), 0);
}

TEST_F(AudioCommands, WaitsEndOnSkipOrDecideWhereAllowed) {
    struct Case {
        uint16_t op;
        bool skip, decide, ends;
    } cases[] = {
        {0x0815, true, false, true},  {0x0815, false, true, false}, {0x0816, true, false, false},
        {0x0817, false, true, true},  {0x0817, true, false, true},  {0x0818, true, false, false},
        {0x0818, false, true, true},
    };
    // Repeating without end keeps the channel playing through all the cases, so a wait that ends
    // can only have been ended by a hook.
    ASSERT_TRUE(SetAudioRepeat(BGM, -1));
    ASSERT_TRUE(PlayAudioChannel(BGM, "bgm\\tone.ogg", 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + (c.skip ? " skip" : "") + (c.decide ? " decide" : ""));
        // Static, because the hook lambdas capture nothing and could not use automatic variables.
        static bool skip, decide;
        skip = c.skip;
        decide = c.decide;
        gScriptHooks.skipping = [] { return skip; };
        gScriptHooks.decidePulse = [] { return decide; };
        SeenBuilder b;
        b.Op(c.op).Int(BGM);
        Begin(b);
        uint32_t start = Cursor();
        RunOne();
        // A wait that goes on puts the cursor back to its start, so a moved cursor means it ended.
        // 0x0815 ends on skip only, 0x0817 on either, 0x0818 on decide only.
        EXPECT_EQ(Cursor() != start, c.ends);
    }
}

TEST_F(AudioCommands, VoiceVolumesDecideWhetherAndHowLoudAVoicePlays) {
    SeenBuilder b;
    b.Op(0x0813).Int(3).Int(0);           // KoeVolume 3 = 0
    b.Op(0x0811).Int(3).Str("v001.ogg");  // KoePlay at volume 0: recorded, not played
    b.Op(0x0813).Int(5).Int(70);          // KoeVolume 5 = 70
    b.Op(0x0811).Int(5).Str("v001.ogg");  // KoePlay: played at 70
    b.Op(0x081A);                         // KoeRepeat
    b.Op(0x0811).Int(42).Str("v001.ogg"); // a voice number beyond the table plays at 100
    Begin(b);
    RunOne();
    RunOne();
    // At volume 0 no sound is created, yet the voice is still remembered as the last one.
    EXPECT_TRUE(gCreated.empty());
    EXPECT_EQ(gLastVoice.voiceNo, 3);
    EXPECT_EQ(gLastVoice.file, "v001.ogg");
    RunOne();
    RunOne();
    ASSERT_EQ(gCreated.size(), 1u);
    // The recorded text is file, offset and size; 0 0 stands for the whole file.
    EXPECT_EQ(gCreated[0], "v001.ogg 0 0");
    // The volume of the voice number becomes the volume of the voice channel.
    EXPECT_EQ(GetAudioChannelVolume(VOICE), 70);
    std::string name;
    GetAudioChannelNames(VOICE, &name, nullptr);
    EXPECT_EQ(name, "koe\\v001.ogg");
    RunOne();
    EXPECT_EQ(gCreated.size(), 2u) << "KoeRepeat plays it again";
    RunOne();
    EXPECT_EQ(gCreated.size(), 3u);
    // Voice 42 lies outside the 10 entries set in SetUp, so it has no volume of its own and the 70
    // of the voice before does not linger.
    EXPECT_EQ(GetAudioChannelVolume(VOICE), 100);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(AudioCommands, SkippingPlaysNoVoiceUnlessDummyModeNine) {
    gScriptHooks.skipping = [] { return true; };
    SeenBuilder b;
    b.Op(0x0811).Int(1).Str("v001.ogg");
    b.Op(0x0811).Int(1).Str("v001.ogg");
    Begin(b);
    RunOne();
    EXPECT_TRUE(gCreated.empty());
    // The second, identical command differs only in this mode, so the mode alone makes the voice
    // play.
    gSoundDummyMode = 9;
    RunOne();
    EXPECT_EQ(gCreated.size(), 1u);
}

TEST_F(AudioCommands, ParameterSetsAndDefaults) {
    auto params = [](uint32_t c) {
        // The channel fields are read directly, so the lock that guards gAudioManager is held
        // while they are copied.
        CriticalLockGuard lock(gAudioLock);
        const AudioChannel& ch = gAudioManager.channels[c];
        return std::vector<int32_t>{ch.repeat, ch.fadeInTicks, ch.fadeOutTicks, ch.fadeMode,
                                    static_cast<int32_t>(ch.crossFadeInVolume)};
    };
    // Defaults of the engine: BGM endless with 50-step fades, the voice sequential.
    EXPECT_EQ(params(BGM), (std::vector<int32_t>{-1, 50, 50, 0, 20}));
    EXPECT_EQ(params(VOICE), (std::vector<int32_t>{0, 0, 50, 1, 20}));
    EXPECT_EQ(params(SE), (std::vector<int32_t>{0, 0, 50, 0, 20}));
    EXPECT_EQ(gVoiceLinkSource.load(), VOICE);

    // The sets go to channels whose defaults differ from them. Channel 1 starts as the sequential
    // voice channel, so its mode going from 1 to 0 shows that the SE set was written.
    SeenBuilder b;
    b.Op(0x080B).Int(3);  // AudioSetParmBGM
    b.Op(0x080D).Int(2);  // AudioSetParmKOE
    b.Op(0x080C).Int(1);  // AudioSetParmSE
    b.Op(0x0806).Int(3).Int(7);    // AudioFadeTime
    b.Op(0x0809).Int(3).Int(0x102);  // AudioFadeMode, low byte
    Begin(b);
    for (int i = 0; i < 5; ++i) RunOne();
    // AudioFadeTime replaced both 50-step fades with 7, and 0x102 left its low byte, 2, as the
    // mode.
    EXPECT_EQ(params(3), (std::vector<int32_t>{-1, 7, 7, 2, 20}));
    // The KOE set fades out in 10 steps, unlike the 50 the voice channel starts with.
    EXPECT_EQ(params(2), (std::vector<int32_t>{0, 0, 10, 1, 20}));
    EXPECT_EQ(params(1), (std::vector<int32_t>{0, 0, 50, 0, 20}));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(AudioCommands, PlayCheckAndStopFollowTheChannel) {
    SeenBuilder b;
    b.Op(0x0800).Int(SE).Int(1).Int(0).Str("BLIP.ogg");  // found whatever the case
    b.Op(0x0803).Int(SE).Var(1, 0);                     // AudioPlayChk -> DI[0]
    b.Op(0x0802).Int(SE);                               // AudioStop
    b.Op(0x081B).Int(SE).Var(1, 1);                     // CheckAudioPlay -> DI[1]
    Begin(b);
    RunOne();
    ASSERT_EQ(gCreated.size(), 1u);
    RunOne();
    // The channel counts as playing from the play command on, before any fader pass.
    EXPECT_EQ(DI(0), 1);
    RunOne();
    // Sixty passes outlast the channel's 50-step fade-out, so the sound is gone when the next
    // command asks.
    for (int i = 0; i < 60; ++i) StepAudioFader();
    RunOne();
    EXPECT_EQ(DI(1), 0);
    EXPECT_TRUE(gBoxes.empty());
}
