// Audio commands: plays from the BGM, SE and voice folders, stops, volumes, fade settings,
// waits on channels, the voice with its per-character volumes, and the voice link.
#include "commands/AudioCommands.h"

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "common/ScriptHooks.h"
#include "common/DataFiles.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"

#include <cstdint>

// Each body here reads its arguments from the script context in the order the script encodes them,
// then calls the channel functions of the audio manager. Plays from the data folders meet in
// PlayFromGroup, which turns a folder and file name into a path, offset and size, and failed
// commands mostly end in the two report helpers. gScriptAudio holds the volumes by voice number
// and the current voice, so a voice command sets the channel's volume before it starts the file.
// ConstructScriptAudio must run before scripts do, and RegisterAudioCommands binds the opcodes to
// the bodies.
ScriptAudioState gScriptAudio;
std::vector<uint8_t> gAudioReplayFlags;
int32_t gDebugVoiceNo = -1;
std::string gDebugVoiceFile;
AudioCommandHooks gAudioCommandHooks;

namespace {

// The sound kinds of the reports under gSoundDummyMode.
enum SoundKindBit : uint8_t { KIND_NONE = 0, KIND_BGM = 1, KIND_SE = 2, KIND_VOICE = 4 };

// The arguments must follow the order of the placeholders: command name first, then the file or
// channel number. The two repeat texts carry their command name already and take one argument,
// which is why the report code branches on them.
constexpr const char* TEXT_NOT_FOUND = "%s:\u3000ファイル「%s」が見つかりません";
constexpr const char* TEXT_OUT_OF_RANGE = "%s:\u3000サウンドＮｏ「%d」が範囲外の値です";
constexpr const char* TEXT_REPEAT_NOT_FOUND = "KoeRepeat: ファイル「%s」が見つかりません";
constexpr const char* TEXT_REPEAT_OUT_OF_RANGE = "KoeRepeat: サウンドＮｏ「%d」が範囲外の値です";

uint16_t BgmChannel() { return gSystemDat.def.bgmChannel; }
uint16_t VoiceChannel() { return gSystemDat.def.voiceChannel; }

// Decides whether a failed play is shown. Mode 8 hides it for any kind, modes 0 and 9 show it for
// any kind, and other modes are a mask of the kind bits: mode 5 (1 + 4) reports BGM and voice but
// not SE. KIND_NONE matches no mask, so it is reported under modes 0 and 9 only.
bool DummyModeReports(uint8_t kindBit) {
    uint8_t mode = gSoundDummyMode.load();
    if (mode == 8) return false;
    if (mode == 0 || mode == 9) return true;
    return (mode & kindBit) != 0;
}

// Skipping plays no voice, unless the debug dummy mode 9 asks for it.
bool SkipSilencesVoice() { return HookSkipping() && gSoundDummyMode.load() != 9; }

// For failures of commands other than plays. It doesn't consult the dummy mode, and it stays
// silent until the sound system is ready.
void ReportOutOfRange(ScriptContext& ctx, const char* name, uint32_t channel) {
    if (!gSoundReady.load()) return;
    ShowScriptError(ctx, FormatCp932(TEXT_OUT_OF_RANGE, name, static_cast<int>(channel)));
}

// A failed play: out of range, or (by the dummy mode) the file not found or not accepted.
void ReportPlayFailure(ScriptContext& ctx, const char* name, uint32_t channel, const std::string& file,
                       uint8_t kindBit, bool repeatTexts = false) {
    if (!gSoundReady.load()) return;
    // The channel is tested before the dummy mode, so a bad channel number is reported even under
    // mode 8. Past this point the failure is put down to the file.
    if (channel >= GetAudioChannelCount()) {
        ShowScriptError(ctx, repeatTexts ? FormatCp932(TEXT_REPEAT_OUT_OF_RANGE, static_cast<int>(channel))
                                         : FormatCp932(TEXT_OUT_OF_RANGE, name, static_cast<int>(channel)));
        return;
    }
    if (!DummyModeReports(kindBit)) return;
    ShowScriptError(ctx, repeatTexts ? FormatCp932(TEXT_REPEAT_NOT_FOUND, file.c_str())
                                     : FormatCp932(TEXT_NOT_FOUND, name, file.c_str()));
}

void SetReplayFlag(uint32_t channel, uint8_t value) {
    // The size test covers bad channel numbers and also the time before AllocateAudioReplayFlags,
    // when the vector is empty. Callers can therefore pass a channel without checking it.
    if (gDebugMode.load() && channel < gAudioReplayFlags.size()) gAudioReplayFlags[channel] = value;
}

// Resolves file in a data group (loose or archived) and plays it on the channel; the display
// name is the group folder, a backslash and the file as the script gave it.
bool PlayFromGroup(ScriptContext& ctx, uint32_t channel, int group, const std::string& file, uint8_t skipIfSame) {
    // BodyAudioPlay passes -1 for a kind it doesn't know. The test must come before groupNames and
    // groupInArchive are indexed.
    if (group < 0 || group >= SYSTEMDAT_GROUP_COUNT) return false;
    const char* folder = gSystemDat.def.groupNames[group];
    std::string display = std::string(folder) + "\\" + file;
    bool inArchive = ctx.engine.groupInArchive[group] != 0;
    ResolvedFile r = ResolveFilePath(inArchive, folder, file);
    // An empty path means the file was not resolved. The offset is narrowed to 32 bits in the play
    // call below, so a larger one is refused here rather than cut to a wrong position.
    if (r.path.empty() || r.offset > UINT32_MAX) return false;
    // The resolved path is UTF-8 and is converted to CP932 for the play call. The display name is
    // passed on unconverted.
    std::string gamePath = Utf8ToCp932(r.path);
    return PlayAudioChannelRange(channel, display.c_str(), gamePath.c_str(), static_cast<uint32_t>(r.offset), r.size,
                                 skipIfSame, 0);
}

// Waits up to 500 ms while cond holds, woken whenever a channel may have changed.
template <typename F>
void WaitUpTo500Ms(F cond) {
    WaitAudioChannelsWhile(cond, 500);
}

// Gives the volume used by the voice plays. With a table of 10 entries, numbers 0 to 9 read their
// own entry and number 10 gives 100. Callers treat 0 as "do not play".
uint8_t VoiceVolume(uint16_t voiceNo) {
    // A voice number beyond the table has no volume of its own: it plays at full volume.
    return voiceNo < gScriptAudio.voiceVolumes.size() ? gScriptAudio.voiceVolumes[voiceNo] : 100;
}

// Only the low 16 bits remain: -1 becomes channel 65535, and 65536 becomes channel 0. Range checks
// further on see the narrowed number.
uint16_t ReadChannel(ScriptContext& ctx) { return static_cast<uint16_t>(ReadIntArg(ctx)); }

// ---------------------------------------------------------------------------

void BodyAudioPlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    int32_t kind = ReadIntArg(ctx);
    uint8_t skipIfSame = static_cast<uint8_t>(ReadIntArg(ctx));
    std::string file = ReadStrArg(ctx);
    // A fault while reading leaves the arguments unusable, so the command ends before it touches a
    // channel. The other bodies that read arguments keep the same order.
    if (ctx.fault) return;
    int group = -1;
    uint8_t bit = KIND_NONE;
    // The folder and the report bit are chosen together, so that a failure is filtered by the kind
    // that was asked for. Kind 1, for example, plays from the SE folder and is reported under mode
    // 2 but not under mode 4.
    switch (kind) {
    case 0: group = GROUP_BGM; bit = KIND_BGM; break;
    case 1: group = GROUP_SE; bit = KIND_SE; break;
    case 2: group = GROUP_VOICE; bit = KIND_VOICE; break;
    default: break;  // no folder: nothing plays, reported as not found
    }
    if (PlayFromGroup(ctx, channel, group, file, skipIfSame ? 1 : 0))
        SetReplayFlag(channel, 1);
    else
        ReportPlayFailure(ctx, "AudioPlay", channel, file, bit);
}

void BodyAudioStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    if (ctx.fault) return;
    if (!StopAudioChannel(channel, 0)) ReportOutOfRange(ctx, "AudioStop", channel);
    // The flag is cleared whether or not the stop succeeded. A channel beyond the flags is ignored
    // by SetReplayFlag.
    SetReplayFlag(channel, 0);
}

void BodyAudioPlayChk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *var = IsAudioChannelPlaying(channel) ? 1 : 0;
    TraceResult(ctx, *var);
}

void BodyAudioVolume(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    int32_t volume = ReadIntArg(ctx);
    if (ctx.fault) return;
    // The result of the call is not looked at, so this command shows no error box, unlike the
    // setter commands below.
    SetAudioChannelVolume(channel, static_cast<float>(volume));
}

// The one-setter commands: the setter's failure is the out-of-range report.
template <bool (*Setter)(uint32_t, int32_t)>
void SetterBody(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    int32_t value = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (!Setter(channel, value)) ReportOutOfRange(ctx, std::string(info.name).c_str(), channel);
}

// Gives the fade mode setter the signature SetterBody needs. Only the low byte counts, so 257 sets
// mode 1.
bool SetFadeModeLowByte(uint32_t channel, int32_t mode) { return SetAudioFadeMode(channel, static_cast<uint8_t>(mode)); }

void BodyAudioFadeTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    int32_t ticks = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Both results are stored before they are tested, so a failed fade-in doesn't keep the
    // fade-out from being set. The error appears only if both fail.
    bool in = SetAudioFadeInTime(channel, ticks);
    bool out = SetAudioFadeOutTime(channel, ticks);
    if (!in && !out) ReportOutOfRange(ctx, "AudioFadeTime", channel);
}

// The settings SetChannelParams writes to a channel in one go. The constants below use positional
// initialisers, so a change to the field order silently changes what they mean.
struct ParamSet {
    int32_t repeat, fadeIn, fadeOut;
    uint8_t mode;
    int32_t crossFadeIn;
};
// The sets a script can choose by command. They are not the same as the start sets: the BGM set
// differs from PARAMS_START_BGM in crossFadeIn (-1 against 1), and the voice set differs from
// PARAMS_START_VOICE in fadeOut (10 against -1).
constexpr ParamSet PARAMS_BGM{-1, -1, -1, 0, -1};
constexpr ParamSet PARAMS_SE{0, 0, -1, 0, 20};
constexpr ParamSet PARAMS_KOE{0, 0, 10, 1, 20};
// What the engine sets up before any script runs: every channel, then the BGM and voice channels.
constexpr ParamSet PARAMS_START_CHANNEL{0, 0, -1, 0, 20};
constexpr ParamSet PARAMS_START_BGM{-1, -1, -1, 0, 1};
constexpr ParamSet PARAMS_START_VOICE{0, 0, -1, 1, 20};

// Every setter runs; false when none of them took the channel.
bool SetChannelParams(uint32_t channel, const ParamSet& p) {
    bool any = SetAudioRepeat(channel, p.repeat);
    // The call stands left of the "||" on purpose. With "any" first, short-circuiting would skip
    // the remaining setters as soon as one had succeeded.
    any = SetAudioFadeInTime(channel, p.fadeIn) || any;
    any = SetAudioFadeOutTime(channel, p.fadeOut) || any;
    any = SetAudioFadeMode(channel, p.mode) || any;
    any = SetAudioCrossFadeInVolume(channel, p.crossFadeIn) || any;
    return any;
}

// Shared by the three set-parameter commands, which differ only in the constant they pass. The
// report takes the name from info, so it shows the command that was called.
void ApplyParamSet(ScriptContext& ctx, const CommandInfo& info, const ParamSet& p) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    if (ctx.fault) return;
    if (!SetChannelParams(channel, p)) ReportOutOfRange(ctx, std::string(info.name).c_str(), channel);
}

void BodyAudioSetParmBGM(ScriptContext& c, const CommandInfo& i) { ApplyParamSet(c, i, PARAMS_BGM); }
void BodyAudioSetParmSE(ScriptContext& c, const CommandInfo& i) { ApplyParamSet(c, i, PARAMS_SE); }
void BodyAudioSetParmKOE(ScriptContext& c, const CommandInfo& i) { ApplyParamSet(c, i, PARAMS_KOE); }

void BodyBgmPlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    // The last argument 0 turns skipIfSame off, so the script has no say in it here, whereas
    // "AudioPlay" reads it as an argument.
    if (PlayFromGroup(ctx, BgmChannel(), GROUP_BGM, file, 0))
        SetReplayFlag(BgmChannel(), 1);
    else
        ReportPlayFailure(ctx, "BgmPlay", BgmChannel(), file, KIND_BGM);
}

void BodyBgmStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (!StopAudioChannel(BgmChannel(), 0)) ReportOutOfRange(ctx, "BgmStop", BgmChannel());
    SetReplayFlag(BgmChannel(), 0);
}

// The play of the voice file on the voice channel and its report, shared by "KoePlay" (once the
// volume is set and a sounding voice stopped) and "KoePlayTest".
bool PlayVoice(ScriptContext& ctx, const std::string& file, const char* reportName) {
    if (PlayFromGroup(ctx, VoiceChannel(), GROUP_VOICE, file, 0)) return true;
    ReportPlayFailure(ctx, reportName, VoiceChannel(), file, KIND_VOICE);
    return false;
}

void BodyKoePlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t voiceNo = static_cast<uint16_t>(ReadIntArg(ctx));
    std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    // The backlog, the debug fields, the current voice and the last voice are all recorded before
    // the early return below. A voice that is muted or skipped can therefore still be repeated,
    // and "KoeVolume" knows which voice is current.
    if (gAudioCommandHooks.backlogVoice) gAudioCommandHooks.backlogVoice(ctx, voiceNo, file.c_str());
    if (gDebugMode.load()) {
        gDebugVoiceNo = voiceNo;
        gDebugVoiceFile = file;
    }
    gScriptAudio.currentVoiceNo = voiceNo;
    SetLastVoice(voiceNo, file);
    uint8_t volume = VoiceVolume(voiceNo);
    // This return comes before the stop further down, so a muted or skipped voice doesn't cut off
    // one that is still sounding.
    if (volume == 0 || SkipSilencesVoice()) return;
    const uint16_t voice = VoiceChannel();
    SetAudioChannelVolume(voice, volume);
    if (IsAudioChannelSounding(voice)) {
        StopAudioChannel(voice, 0);
        // Lets the old voice fall silent before the new one starts on the same channel. The wait
        // is bounded: after 500 ms the play goes ahead anyway.
        WaitUpTo500Ms([voice] { return IsAudioChannelSounding(voice); });
    }
    if (!PlayVoice(ctx, file, "KoePlay")) return;
    SetReplayFlag(voice, 1);
    // Holds the script until the new voice can be heard. The wait also ends if the channel stops
    // playing before it sounds, or after 500 ms.
    WaitUpTo500Ms([voice] { return !IsAudioChannelSounding(voice) && IsAudioChannelPlaying(voice); });
}

void BodyKoeStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // A null file tells the hook to clear the voice of the current backlog entry; 0xFFFF stands in
    // the number's place.
    if (gAudioCommandHooks.backlogVoice) gAudioCommandHooks.backlogVoice(ctx, 0xFFFF, nullptr);
    if (gDebugMode.load()) {
        gDebugVoiceNo = -1;
        gDebugVoiceFile.clear();
    }
    if (StopAudioChannel(VoiceChannel(), 0))
        SetReplayFlag(VoiceChannel(), 1);
    else
        ReportOutOfRange(ctx, "KoeStop", VoiceChannel());
}

void BodyKoeVolume(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t voiceNo = static_cast<uint16_t>(ReadIntArg(ctx));
    int32_t volume = ReadIntArg(ctx);
    if (ctx.fault) return;
    // A number beyond the table is ignored. The value is cut to its low byte, so 256 is stored as
    // 0, which mutes the voice.
    if (voiceNo < gScriptAudio.voiceVolumes.size()) gScriptAudio.voiceVolumes[voiceNo] = static_cast<uint8_t>(volume);
    // The channel gets the volume of the current voice, not necessarily the one just changed. If
    // voice 3 is set while voice 5 is current, voice 5's volume is applied again. A volume of 0 is
    // not applied, so a voice already sounding keeps its level and only later plays are affected.
    uint8_t current = VoiceVolume(gScriptAudio.currentVoiceNo);
    if (current != 0) SetAudioChannelVolume(VoiceChannel(), current);
}

void BodyKoeStopR(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t flag = ReadIntArg(ctx);
    if (ctx.fault) return;
    gScriptAudio.koeStopR = static_cast<uint8_t>(flag);
}

// Waits while the channel plays; skipping and the decide press end it where allowed. The
// command rewinds to its own start, whatever its encoded length.
void AudioWait(ScriptContext& ctx, const CommandInfo& info, bool skipEnds, bool decideEnds) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    if (ctx.fault) return;
    // Tested from left to right, so the decide press is asked for only where it may end the wait
    // and skipping hasn't already done so.
    bool done = (skipEnds && HookSkipping()) || (decideEnds && HookDecidePulse()) || !IsAudioChannelPlaying(channel);
    if (!done) {
        SetMainProcWaiting(ctx, true);
        // The script position goes back to the start of this command, so the next pass reads the
        // channel and tests again. No state is kept between passes except the waiting flag, which
        // must be lowered on the pass that finishes.
        ctx.Rewind();
        return;
    }
    SetMainProcWaiting(ctx, false);
}

// The two switches are skipEnds and decideEnds, in that order. The "NotSkip" forms turn off the
// first, and the "Input" forms turn on the second.
void BodyAudioWait(ScriptContext& c, const CommandInfo& i) { AudioWait(c, i, true, false); }
void BodyAudioWaitNotSkip(ScriptContext& c, const CommandInfo& i) { AudioWait(c, i, false, false); }
void BodyAudioWaitInput(ScriptContext& c, const CommandInfo& i) { AudioWait(c, i, true, true); }
void BodyAudioWaitInputNotSkip(ScriptContext& c, const CommandInfo& i) { AudioWait(c, i, false, true); }

void BodyAudioVolumeMain(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t volume = ReadIntArg(ctx);
    if (ctx.fault) return;
    SetAudioMasterVolume(static_cast<float>(volume));
}

// Plays gLastVoice again. It leaves the current voice and the backlog as they are, and unlike
// "KoePlay" it neither stops the old voice first nor waits for the new one to sound.
void BodyKoeRepeat(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (gDebugMode.load()) {
        gDebugVoiceNo = gLastVoice.voiceNo;
        gDebugVoiceFile = gLastVoice.file;
    }
    uint8_t volume = VoiceVolume(gLastVoice.voiceNo);
    // An empty name means there is no voice to repeat. The debug fields above have been updated by
    // then, even if nothing plays.
    if (gLastVoice.file.empty() || volume == 0 || SkipSilencesVoice()) return;
    SetAudioChannelVolume(VoiceChannel(), volume);
    std::string file = gLastVoice.file;
    if (!PlayFromGroup(ctx, VoiceChannel(), GROUP_VOICE, file, 0))
        ReportPlayFailure(ctx, "KoeRepeat", VoiceChannel(), file, KIND_VOICE, true);
}

void BodyVoiceLinkSet(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t channel = ReadChannel(ctx);
    if (ctx.fault) return;
    AddVoiceLinkChannel(channel);
}

void BodyVoiceLinkRelease(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ClearVoiceLink();
}

void BodyVoiceLinkSetVolume(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t volume = ReadIntArg(ctx);
    if (ctx.fault) return;
    SetVoiceLinkVolume(volume);
}

// A shorter "KoePlay": no backlog entry, last voice, debug fields or replay flag, no skip test and
// no waits. It does change the current voice, so "KoeVolume" follows it. Failures are reported
// under the name "KoePlay".
void BodyKoePlayTest(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t voiceNo = static_cast<uint16_t>(ReadIntArg(ctx));
    std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    gScriptAudio.currentVoiceNo = voiceNo;
    uint8_t volume = VoiceVolume(voiceNo);
    if (volume == 0) return;
    SetAudioChannelVolume(VoiceChannel(), volume);
    PlayVoice(ctx, file, "KoePlay");
}

void BodyKoeStopTest(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (!StopAudioChannel(VoiceChannel(), 0)) ReportOutOfRange(ctx, "KoeStop", VoiceChannel());
}

}  // namespace

void ConstructScriptAudio() {
    const SystemDef& d = gSystemDat.def;
    gScriptAudio = ScriptAudioState{};
    ForgetLastVoice();
    if (d.channelCount > 0) {
        gScriptAudio.voiceVolumes.assign(d.voiceVolumeCount, 100);
        // The general defaults go to all channels first, because the two calls after the loop
        // overwrite them for the BGM and voice channels. In the opposite order the loop would wipe
        // out those special settings.
        for (uint32_t c = 0; c < d.channelCount; ++c) SetChannelParams(c, PARAMS_START_CHANNEL);
        SetChannelParams(d.bgmChannel, PARAMS_START_BGM);
        SetChannelParams(d.voiceChannel, PARAMS_START_VOICE);
        gScriptAudio.audioPresent = 1;
        gScriptAudio.koeStopR = 1;
    } else {
        // Needed because a fresh ScriptAudioState starts with koeStopR at 1. A game without
        // channels has no voice to stop.
        gScriptAudio.koeStopR = 0;
    }
    SetVoiceLinkSource(d.voiceChannel);
    SetVoiceLinkVolume(0);
}

// Sizes the flags to the channel count as well as zeroing them, so gSystemDat must be loaded
// first. ClearAudioReplayFlags only zeroes and keeps the size.
void AllocateAudioReplayFlags() { gAudioReplayFlags.assign(gSystemDat.def.channelCount, 0); }

void ClearAudioReplayFlags() { std::fill(gAudioReplayFlags.begin(), gAudioReplayFlags.end(), 0); }

// Doesn't test for skipping and leaves the current and last voice untouched. A failure counts as
// true while the sound system isn't ready or the dummy mode hides voice reports, as mode 3 does,
// so the caller shows no error then.
bool ReplayBacklogVoice(ScriptContext& ctx, uint16_t voiceNo, const std::string& file) {
    const uint8_t volume = VoiceVolume(voiceNo);
    if (volume == 0) return true;
    SetAudioChannelVolume(VoiceChannel(), volume);
    if (PlayFromGroup(ctx, VoiceChannel(), GROUP_VOICE, file, 0)) return true;
    return !(gSoundReady.load() && DummyModeReports(KIND_VOICE));
}

// BodyAudioPlayChk is attached twice, at 0x0803 and 0x081B, so a change to it affects both
// opcodes. The SetterBody entries take their error name from the command info.
void RegisterAudioCommands(CommandBodyTable& t) {
    t.Attach(0x0800, BodyAudioPlay);
    t.Attach(0x0802, BodyAudioStop);
    t.Attach(0x0803, BodyAudioPlayChk);
    t.Attach(0x0804, BodyAudioVolume);
    t.Attach(0x0805, SetterBody<SetAudioRepeat>);
    t.Attach(0x0806, BodyAudioFadeTime);
    t.Attach(0x0807, SetterBody<SetAudioFadeInTime>);
    t.Attach(0x0808, SetterBody<SetAudioFadeOutTime>);
    t.Attach(0x0809, SetterBody<SetFadeModeLowByte>);
    t.Attach(0x080A, SetterBody<SetAudioCrossFadeInVolume>);
    t.Attach(0x080B, BodyAudioSetParmBGM);
    t.Attach(0x080C, BodyAudioSetParmSE);
    t.Attach(0x080D, BodyAudioSetParmKOE);
    t.Attach(0x080E, BodyBgmPlay);
    t.Attach(0x0810, BodyBgmStop);
    t.Attach(0x0811, BodyKoePlay);
    t.Attach(0x0812, BodyKoeStop);
    t.Attach(0x0813, BodyKoeVolume);
    t.Attach(0x0814, BodyKoeStopR);
    t.Attach(0x0815, BodyAudioWait);
    t.Attach(0x0816, BodyAudioWaitNotSkip);
    t.Attach(0x0817, BodyAudioWaitInput);
    t.Attach(0x0818, BodyAudioWaitInputNotSkip);
    t.Attach(0x0819, BodyAudioVolumeMain);
    t.Attach(0x081A, BodyKoeRepeat);
    t.Attach(0x081B, BodyAudioPlayChk);
    t.Attach(0x081C, BodyVoiceLinkSet);
    t.Attach(0x081D, BodyVoiceLinkRelease);
    t.Attach(0x081E, BodyVoiceLinkSetVolume);
    t.Attach(0x081F, BodyKoePlayTest);
    t.Attach(0x0820, BodyKoeStopTest);
}
