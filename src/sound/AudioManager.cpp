// The audio manager, its channels and the fader.
#include "sound/AudioManager.h"

#include "common/CriticalLock.h"
#include "platform/Platform.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <chrono>

// Runs numbered sound channels of two voices each, so that a new sound can start or wait while the
// one before it fades out. Play, stop and volume calls change channel state under gAudioLock and
// wake the fader. Its passes, through StepAudioFader and StepChannel, move the levels, release
// ended instances and start waiting sounds. StartSoundSystem must build the channel table first,
// since an operation on a channel outside it is refused. StopSoundSystem ends the fader thread
// before it frees the table.
AudioManager gAudioManager;
std::atomic<uint16_t> gVoiceLinkSource{0};
std::vector<uint16_t> gVoiceLinkList;
uint16_t gVoiceLinkCount = 0;
float gVoiceLinkVolume = 0.0f;

namespace {

AudioManager& M() { return gAudioManager; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Master scales channel: master 50 and channel volume 80 give 50 / 100 * 80 = 40. The index is not
// tested here, so callers check it against channelCount under the lock first.
float EffectiveVolume(uint32_t c) { return M().masterVolume / 100.0f * M().volumes[c]; }

bool InVoiceLinkList(uint32_t c) {
    // The list is sized to the channel count and filled with 0 at start, so without the
    // gVoiceLinkCount bound channel 0 would look linked while nothing was added.
    for (uint16_t i = 0; i < gVoiceLinkCount && i < gVoiceLinkList.size(); ++i)
        if (gVoiceLinkList[i] == c) return true;
    return false;
}

// Whether the voice link holds channel c down right now.
bool IsDucked(uint32_t c) {
    uint16_t src = gVoiceLinkSource.load();
    return src < M().channelCount && M().channels[src].playing.load() && InVoiceLinkList(c);
}

void SetInstanceVolume(AudioVoice& v) {
    if (v.instance && !M().noLibrary) v.instance->SetVolume(v.volume);
}

// Leaves target equal to volume, so ChannelNeedsFader sees nothing left to do for this voice. The
// flags go back to 0, ready for the next sound.
void ReleaseVoice(AudioVoice& v) {
    if (v.instance) {
        v.instance->Stop();
        v.instance->Release();
        v.instance = nullptr;
    }
    v.target = v.volume = 0.0f;
    v.stopRequested = v.sounding = v.started = 0;
}

// A channel counts as playing until both voices are empty, fade-outs included. The last* fields
// stay, because ReplayAudioChannel starts from them after the channel has emptied.
void ClearChannelIfEmpty(AudioChannel& ch) {
    if (ch.voiceA.instance || ch.voiceB.instance) return;
    ch.offset = ch.size = 0;
    ch.file.clear();
    ch.displayName.clear();
    ch.playing = 0;
}

void StartWaitingVoice(AudioVoice& v, float effective) {
    v.stopRequested = v.sounding = 0;
    v.target = effective;
    // The fader also ramps a voice that only waits, so its level is put back to 20 here, before
    // Play, and the fade-in is heard from its start.
    v.volume = AUDIO_RAMP_FLOOR;
    v.instance->SetVolume(v.volume);
    v.instance->Play(v.loopCount, 0, 0);
    v.started = 1;
}

// Tells the fader thread that a channel may have work again.
void WakeAudioFader() {
    AudioFadeControl& f = M().fadeControl;
    {
        std::lock_guard<std::mutex> lk(f.mutex);
        // Counted under the mutex so that RunAudioFadeThread, comparing it with the value read
        // before its pass, notices a wake that comes before it sleeps.
        ++f.generation;
    }
    f.wake.notify_one();
    AudioChannelSignal().Notify();
}

// Whether a fader pass would still change something on channel ch.
bool ChannelNeedsFader(const AudioChannel& ch) {
    for (const AudioVoice* v : {&ch.voiceA, &ch.voiceB})
        if (v->instance || v->target != v->volume) return true;
    return false;
}

// Applies a changed master or channel volume at once, without a ramp. An empty voice takes the
// level too.
void SetVoicesToVolume(uint32_t c) {
    AudioChannel& ch = M().channels[c];
    float eff = EffectiveVolume(c);
    bool ducked = IsDucked(c);
    for (AudioVoice* v : {ch.current, ch.previous}) {
        // A voice on its way out keeps fading: its target stays 0.
        if (v->stopRequested && v->instance) continue;
        // The target moves even while ducked, so the voice climbs to the new volume once the link
        // source ends.
        v->target = eff;
        // While ducked the fader holds the level; a jump to full level would be heard.
        if (!ducked) v->volume = eff;
        SetInstanceVolume(*v);
    }
}

// Starts file on channel c, with gAudioLock held and the channel checked: records the file,
// swaps the channel's two voices (the old one is asked to stop), sets the new voice's start
// volume, then opens the sound from hostPath (file resolved below the sound folder) and plays
// it, unless a fade mode leaves the start to the fader while the old voice still sounds.
bool StartChannelSound(uint32_t c, const std::string& displayName, const std::string& file,
                       const std::string& hostPath, uint32_t offset, uint32_t size, uint8_t rampFlag) {
    AudioManager& m = M();
    AudioChannel& ch = m.channels[c];
    float v = EffectiveVolume(c);

    ch.file = file;
    ch.displayName = displayName;
    ch.offset = offset;
    ch.size = size;
    // Recorded before the open, so a sound that fails to open can still be replayed.
    ch.lastFile = file;
    ch.lastDisplayName = displayName;
    ch.lastOffset = offset;
    ch.lastSize = size;

    // Only the pointers swap. The sound playing until now becomes previous and fades, while a
    // still older one lands in current and is cut off below, so a channel holds at most two
    // sounds.
    std::swap(ch.current, ch.previous);
    AudioVoice& cur = *ch.current;
    AudioVoice& prev = *ch.previous;
    prev.stopRequested = 1;
    prev.target = 0.0f;
    prev.rampFlag = rampFlag;

    if (!((m.noLibrary || ch.fadeMode != 0) && prev.instance)) {
        cur.stopRequested = 0;
        cur.sounding = 0;
        cur.target = v;
        // rampStart outlives this block: RaiseVoice lifts a voice without its ramp flag straight
        // to it. With crossFadeInVolume 60, effective volume 100 and 50 ticks, the level goes from
        // 20 to 60 in one pass, then rises by 40 / 50 = 0.8 per pass.
        ch.rampStart = prev.instance ? ch.crossFadeInVolume : AUDIO_RAMP_FLOOR;
        cur.volume = ((ch.fadeInTicks == 0 && rampFlag == 0) || ch.rampStart > cur.target) ? cur.target : ch.rampStart;
        SetInstanceVolume(cur);
    }

    // Reached when the library's initialize failed but the channel table exists. Only an endless
    // sound marks the channel as playing, since no fader pass would ever notice the end of a
    // finite one.
    if (m.noLibrary) {
        if (ch.repeat == -1) ch.playing = 1;
        return false;
    }

    if (cur.instance) {
        cur.instance->Stop();
        cur.instance->Release();
        cur.instance = nullptr;
    }
    cur.instance = m.lib->createInstanceFromFile(hostPath.c_str(), offset, size, 1);
    // The failed open does not bring the previous sound back: its stop request stands and it fades
    // out.
    if (!cur.instance) {
        ch.file.clear();
        ch.displayName.clear();
        ch.offset = ch.size = 0;
        ch.playing = 0;
        return false;
    }
    if (m.instanceOption.load()) {
        cur.instance->OptionCallA();
        cur.instance->OptionCallB();
    }
    cur.target = v;
    cur.volume = AUDIO_RAMP_FLOOR;
    cur.instance->SetVolume(cur.volume);
    cur.loopCount = ch.repeat;
    cur.rampFlag = rampFlag;
    // The new sound is not stopped and not yet heard, whatever this voice was before; a
    // stop that comes while it waits for the previous sound must find it so.
    cur.stopRequested = 0;
    cur.sounding = 0;
    cur.started = 0;
    // In sequential mode with a previous sound left, started stays 0, which tells CheckVoiceStatus
    // to hold this voice until the other is released.
    if (ch.fadeMode == 0 || !prev.instance) {
        cur.instance->Play(cur.loopCount, 0, 0);
        cur.started = 1;
    }
    ch.playing = 1;
    WakeAudioFader();
    return true;
}

// Overwrites the voices without releasing their instances, so it suits only channels that hold
// none, as right after allocation. current and previous point into the channel itself, which
// therefore must not be moved in memory.
void InitChannelDefaults(AudioChannel& ch) {
    ch.current = &ch.voiceA;
    ch.previous = &ch.voiceB;
    ch.voiceA = AudioVoice{};
    ch.voiceB = AudioVoice{};
    ch.fadeInTicks = ch.fadeOutTicks = AUDIO_DEFAULT_FADE_TICKS;
    ch.fadeMode = 0;
    ch.rampStart = ch.crossFadeInVolume = AUDIO_RAMP_FLOOR;
    ch.repeat = 0;
    ch.playing = 0;
    ch.file.clear();
    ch.displayName.clear();
    ch.lastFile.clear();
    ch.lastDisplayName.clear();
    ch.offset = ch.size = ch.lastOffset = ch.lastSize = 0;
}

// Rising rule: the current voice climbs toward its target.
void RaiseVoice(const AudioChannel& ch, AudioVoice& voice, float v) {
    // With rampStart 20, effective volume 100 and 50 ticks, each pass adds 80 / 50 = 1.6, about
    // half a second in all. With the ramp flag the step is 80 / 150, about 0.53.
    int32_t n = voice.rampFlag ? AUDIO_RAMP_STEPS : ch.fadeInTicks;
    float s = voice.rampFlag ? AUDIO_RAMP_FLOOR : ch.rampStart;
    float& c = voice.volume;
    const float t = voice.target;
    // Zero ticks jump to the target, which also keeps the division below from dividing by 0. An
    // effective volume at or below the ramp start, say 15 against 20, ends in the last branch and
    // jumps too.
    if (!voice.rampFlag && n <= 0)
        c = t;
    else if (s > c && t > s)
        c = s;
    else if (v > s)
        c = std::min(c + (v - s) / static_cast<float>(n), t);
    else
        c = t;
    SetInstanceVolume(voice);
}

// Falling rule: down to 20 over the fade-out, then at once to the target.
void LowerVoice(const AudioChannel& ch, AudioVoice& voice, float v) {
    // The step comes from the channel's effective volume, not from the voice's level: at 100 with
    // 50 ticks a voice loses 1.6 per pass. Once it is below 20 with target 0, the next pass sets
    // 0.
    int32_t n = voice.rampFlag ? AUDIO_RAMP_STEPS : ch.fadeOutTicks;
    float& c = voice.volume;
    const float t = voice.target;
    if (!voice.rampFlag && n <= 0)
        c = t;
    else if (c < AUDIO_RAMP_FLOOR && t < AUDIO_RAMP_FLOOR)
        c = t;
    else if (v > AUDIO_RAMP_FLOOR)
        c = std::max(c - (v - AUDIO_RAMP_FLOOR) / static_cast<float>(n), t);
    else
        c = t;
    SetInstanceVolume(voice);
}

// Status check: notes a voice heard, releases an ended one, starts a waiting sound.
void CheckVoiceStatus(AudioChannel& ch, AudioVoice& voice, float v) {
    if (!voice.instance) return;
    bool isPrevious = &voice == ch.previous;
    AudioVoice& other = isPrevious ? *ch.current : *ch.previous;
    bool r = voice.instance->IsPlaying();
    // A stopped voice is kept while it still fades. Once its level is 0 it falls through to the
    // release, even if the instance still plays.
    if (r && !(voice.stopRequested && voice.volume == 0.0f)) {
        voice.sounding = 1;
        return;
    }
    if (!voice.sounding && !voice.started) {
        // A sequential sound waiting for the previous one. Stopped before it began: it
        // goes at once. Nothing left to wait for: it starts.
        if (voice.stopRequested) {
            ReleaseVoice(voice);
            ClearChannelIfEmpty(ch);
        } else if (!other.instance) {
            StartWaitingVoice(voice, v);
        }
        return;
    }
    // Ended, or faded out after a stop. A sound that was started but ended before any pass
    // saw it playing is released too.
    ReleaseVoice(voice);
    // The previous sound has just gone, so the one waiting behind it starts in this same pass,
    // unless a stop reached it too.
    if (isPrevious && ch.fadeMode != 0 && other.instance && !other.started) {
        if (other.stopRequested) {
            ReleaseVoice(other);
            ClearChannelIfEmpty(ch);
        } else {
            StartWaitingVoice(other, v);
        }
    } else {
        ClearChannelIfEmpty(ch);
    }
}

void StepChannel(uint32_t c, bool sourcePlaying) {
    AudioChannel& ch = M().channels[c];
    float v = EffectiveVolume(c);
    if (sourcePlaying && InVoiceLinkList(c)) {
        for (AudioVoice* voice : {ch.current, ch.previous}) {
            if (!voice->instance) continue;
            // Ducking lowers, never raises: a channel quieter than the link volume stays so.
            float duck = std::min(gVoiceLinkVolume, voice->target);
            if (voice->volume != duck) {
                voice->volume = duck;
                voice->instance->SetVolume(voice->volume);
            }
        }
        // Under ducking a stopped voice is dropped without its fade-out. If it was the previous
        // one, the check of the current voice below then starts a waiting sound.
        if (ch.playing.load()) {
            for (AudioVoice* voice : {ch.current, ch.previous}) {
                if (!voice->stopRequested) continue;
                ReleaseVoice(*voice);
            }
            ClearChannelIfEmpty(ch);
        }
    } else {
        // After ducking the level lies below the target, so the current voice climbs back by the
        // normal fade-in from where it was held.
        AudioVoice& cur = *ch.current;
        if (cur.target > cur.volume)
            RaiseVoice(ch, cur, v);
        else if (cur.target < cur.volume)
            LowerVoice(ch, cur, v);
        AudioVoice& prev = *ch.previous;
        // Tests for any difference, not only a fall: a previous voice whose target lies above its
        // level gets the target at once through the max in LowerVoice.
        if (prev.target != prev.volume) LowerVoice(ch, prev, v);
    }
    // The previous voice goes first, so that its release is known when the current voice, perhaps
    // waiting for it, is checked.
    CheckVoiceStatus(ch, *ch.previous, v);
    CheckVoiceStatus(ch, *ch.current, v);
}

bool StartSoundSystemImpl(uint32_t count, const std::string& folder, bool withFader) {
    AudioManager& m = M();
    if (!m.constructed) ConstructAudioManager();
    if (!m.enabled) return m.disabledResult != 0;
    // Done before the lock is taken, because StopSoundSystem joins the fader thread, which needs
    // that lock to finish its pass.
    if (IsSoundSystemStarted()) StopSoundSystem();
    CriticalLockGuard lock(gAudioLock);
    m.soundFolder = folder;
    m.channels.reset(count ? new AudioChannel[count] : nullptr);
    m.volumes.assign(count, 100.0f);
    m.masterVolume = 100.0f;
    gVoiceLinkList.assign(count, 0);
    gVoiceLinkCount = 0;
    for (uint32_t c = 0; c < count; ++c) InitChannelDefaults(m.channels[c]);
    m.channelCount = count;
    m.initResult = 0;
    // Success needs both a true result and a nonzero low byte in initResult. On failure the
    // channel table stays and noLibrary remains 1, so channel settings still work without sound.
    if (!m.lib->initialize(&m.initResult) || (m.initResult & 0xFF) == 0) return false;
    m.libVersion = m.lib->getVersion();
    m.lib->getDeviceCaps(m.soundCaps);
    m.noLibrary = 0;
    if (withFader) {
        // Set before the thread exists, since RunAudioFadeThread returns at once when it finds 0.
        m.fadeControl.run = 1;
        m.fadeControl.passes = 0;
        m.fadeThread = std::thread(RunAudioFadeThread, &m.fadeControl);
    }
    return true;
}

}  // namespace

std::string BuildSoundHostPath(const std::string& folder, const std::string& gamePath) {
    return ResolveHostPath(folder, gamePath);
}

void ConstructAudioManager() {
    AudioManager& m = M();
    m.lib = GetBuiltinSoundLibrary();
    m.enabled = 1;
    m.disabledResult = 0;
    m.libVersion = 0;
    m.initResult = 0;
    m.instanceOption = 1;
    m.noLibrary = 1;
    m.channelCount = 0;
    m.constructed = 1;
}

void DestroyAudioManager() { StopSoundSystem(); }

bool LoadSoundLibrary(const SoundLibTable* table) {
    AudioManager& m = M();
    if (IsSoundSystemStarted()) return false;
    // Keeps StartSoundSystemImpl from putting the built-in library over the one bound here.
    m.constructed = 1;
    if (!table) {
        m.lib = nullptr;
        m.enabled = 0;
        m.disabledResult = 0;
        return true;
    }
    if (!table->getVersion || !table->initialize || !table->uninitialize || !table->getDeviceCaps ||
        !table->createInstanceFromFile)
        return false;
    m.lib = table;
    m.enabled = 1;
    m.disabledResult = 0;
    return true;
}

// The instance is recorded in no channel, so neither the fader nor StopSoundSystem releases it;
// that is left to the caller.
SoundInstance* CreateSoundInstance(const char* hostPath, uint32_t offset, uint32_t size, uint32_t flag) {
    CriticalLockGuard lock(gAudioLock);
    if (!M().lib || M().noLibrary || !hostPath) return nullptr;
    return M().lib->createInstanceFromFile(hostPath, offset, size, flag);
}

bool StartSoundSystem(uint32_t channelCount, const std::string& dataFolder) {
    return StartSoundSystemImpl(channelCount, dataFolder, true);
}

bool StartSoundSystemWithoutFader(uint32_t channelCount, const std::string& dataFolder) {
    return StartSoundSystemImpl(channelCount, dataFolder, false);
}

bool IsSoundSystemStarted() {
    CriticalLockGuard lock(gAudioLock);
    // Either sign is enough: a failed initialize leaves a table without a library, and a start
    // with 0 channels leaves a library without a table. Both need StopSoundSystem.
    return M().channels != nullptr || M().noLibrary == 0;
}

// Must not be called with gAudioLock held, as the join would wait for a fader that waits for the
// lock.
void StopSoundSystem() {
    AudioManager& m = M();
    if (!m.enabled) return;
    // The fader takes gAudioLock on every pass, so it is ended before the lock is taken.
    if (m.fadeControl.run.load() != 0) {
        {
            // The fader tests run under this mutex before it sleeps, so the change cannot slip in
            // between its test and its wait and be missed.
            std::lock_guard<std::mutex> lk(m.fadeControl.mutex);
            m.fadeControl.run = 0;
        }
        m.fadeControl.wake.notify_all();
        if (m.fadeThread.joinable()) m.fadeThread.join();
        // The thread leaves 0xFF behind; 0 marks it as not running for the next start or stop.
        m.fadeControl.run = 0;
    } else if (m.fadeThread.joinable()) {
        m.fadeThread.join();
    }
    CriticalLockGuard lock(gAudioLock);
    for (uint32_t c = 0; c < m.channelCount; ++c) {
        for (AudioVoice* v : {&m.channels[c].voiceA, &m.channels[c].voiceB}) {
            // Instances go back before the library that made them is uninitialized below.
            if (v->instance) v->instance->Release();
            v->instance = nullptr;
        }
    }
    m.channelCount = 0;
    m.channels.reset();
    m.volumes.clear();
    gVoiceLinkList.clear();
    gVoiceLinkCount = 0;
    if (!m.noLibrary && m.lib) m.lib->uninitialize();
    m.noLibrary = 1;
}

bool PlayAudioChannel(uint32_t channel, const char* file, uint8_t skipIfSame, uint8_t rampFlag) {
    return PlayAudioChannelRange(channel, nullptr, file, 0, 0, skipIfSame, rampFlag);
}

bool PlayAudioChannelRange(uint32_t channel, const char* displayName, const char* file, uint32_t offset,
                           uint32_t size, uint8_t skipIfSame, uint8_t rampFlag) {
    AudioManager& m = M();
    if (!m.enabled) return m.disabledResult != 0;
    if (!file) return false;
    // Size 0 is the whole file. A display name given is kept: the loose path that our
    // resolver gives uses slashes, but the name shown stays folder\file as for archives.
    if (size == 0) offset = 0;
    std::string fileName = file;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return false;
    std::string hostPath = BuildSoundHostPath(m.soundFolder, fileName);
    // A missing file is refused before the channel is touched, so the sound playing there goes on.
    if (!HostFileExists(hostPath)) return false;
    AudioChannel& ch = m.channels[channel];
    // The name is cleared when the channel empties, so a sound that has ended starts again. For a
    // range the offset counts too: the same archive at another offset is a different sound.
    if (skipIfSame && ch.file == fileName && (size == 0 || ch.offset == offset)) return true;
    return StartChannelSound(channel, displayName ? std::string(displayName) : fileName, fileName, hostPath, offset,
                             size, rampFlag);
}

bool ReplayAudioChannel(uint32_t channel, uint8_t rampFlag) {
    AudioManager& m = M();
    if (!m.enabled) return m.disabledResult != 0;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return false;
    AudioChannel& ch = m.channels[channel];
    if (ch.lastFile.empty()) return false;  // nothing was ever played here
    // StartChannelSound takes its names by reference and writes lastFile and lastDisplayName, so
    // copies keep its arguments apart from the fields it changes.
    std::string file = ch.lastFile, name = ch.lastDisplayName;
    return StartChannelSound(channel, name, file, BuildSoundHostPath(m.soundFolder, file), ch.lastOffset,
                             ch.lastSize, rampFlag);
}

// Only asks for the stop: true means the fade-out was requested, and the instances are released by
// later fader passes.
bool StopAudioChannel(uint32_t channel, uint8_t rampFlag) {
    AudioManager& m = M();
    if (!m.enabled) return m.disabledResult != 0;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return false;
    AudioChannel& ch = m.channels[channel];
    if (m.noLibrary) {
        // Without a library StepAudioFader skips the channels, so the flag must be cleared here.
        ch.playing = 0;
        return false;
    }
    for (AudioVoice* v : {&ch.voiceA, &ch.voiceB}) {
        v->stopRequested = 1;
        v->target = 0.0f;
        v->rampFlag = rampFlag;
    }
    WakeAudioFader();
    return true;
}

bool IsAudioChannelPlaying(uint32_t channel) {
    if (!M().enabled) return false;
    CriticalLockGuard lock(gAudioLock);
    return channel < M().channelCount && M().channels[channel].playing.load() != 0;
}

// sounding is set by a fader pass, so this is still false just after a play call, when
// IsAudioChannelPlaying is already true.
bool IsAudioChannelSounding(uint32_t channel) {
    if (!M().enabled) return false;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= M().channelCount) return false;
    const AudioChannel& ch = M().channels[channel];
    return ch.voiceA.sounding || ch.voiceB.sounding;
}

bool GetAudioChannelNames(uint32_t channel, std::string* name, std::string* lastName) {
    AudioManager& m = M();
    if (!m.enabled) return m.disabledResult != 0;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return false;
    if (name) *name = m.channels[channel].displayName;
    if (lastName) *lastName = m.channels[channel].lastDisplayName;
    return true;
}

void SetAudioChannelVolume(uint32_t channel, float volume) {
    AudioManager& m = M();
    if (!m.enabled) return;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return;
    m.volumes[channel] = Clamp(volume, 0.0f, 100.0f);
    SetVoicesToVolume(channel);
    WakeAudioFader();
}

void SetAudioMasterVolume(float volume) {
    AudioManager& m = M();
    if (!m.enabled) return;
    CriticalLockGuard lock(gAudioLock);
    m.masterVolume = Clamp(volume, 0.0f, 100.0f);
    for (uint32_t c = 0; c < m.channelCount; ++c) SetVoicesToVolume(c);
    WakeAudioFader();
}

float GetAudioChannelVolume(uint32_t channel) {
    CriticalLockGuard lock(gAudioLock);
    return channel < M().channelCount ? M().volumes[channel] : 0.0f;
}

uint32_t GetAudioChannelCount() {
    CriticalLockGuard lock(gAudioLock);
    return M().channelCount;
}

float GetAudioMasterVolume() {
    CriticalLockGuard lock(gAudioLock);
    return M().masterVolume;
}

namespace {

// The shared frame of the channel setters: f runs under the lock on a checked channel, and the
// fader is woken afterwards because the setting may affect a running fade.
template <typename F>
bool WithChannel(uint32_t channel, F&& f) {
    AudioManager& m = M();
    if (!m.enabled) return m.disabledResult != 0;
    CriticalLockGuard lock(gAudioLock);
    if (channel >= m.channelCount) return false;
    f(m.channels[channel]);
    WakeAudioFader();
    return true;
}

}  // namespace

// StartChannelSound copies the count into the voice, so a change counts from the next play or
// replay and leaves the sounds already opened as they are.
bool SetAudioRepeat(uint32_t channel, int32_t count) {
    return WithChannel(channel, [&](AudioChannel& ch) { ch.repeat = count; });
}

bool SetAudioFadeInTime(uint32_t channel, int32_t ticks) {
    return WithChannel(channel, [&](AudioChannel& ch) { ch.fadeInTicks = ticks < 0 ? AUDIO_DEFAULT_FADE_TICKS : ticks; });
}

bool SetAudioFadeOutTime(uint32_t channel, int32_t ticks) {
    return WithChannel(channel,
                       [&](AudioChannel& ch) { ch.fadeOutTicks = ticks < 0 ? AUDIO_DEFAULT_FADE_TICKS : ticks; });
}

bool SetAudioFadeMode(uint32_t channel, uint8_t mode) {
    return WithChannel(channel, [&](AudioChannel& ch) { ch.fadeMode = mode; });
}

// Taken over into rampStart when a sound starts over a previous one in cross-fade mode; a ramp
// already running keeps its start level.
bool SetAudioCrossFadeInVolume(uint32_t channel, int32_t volume) {
    return WithChannel(channel, [&](AudioChannel& ch) {
        ch.crossFadeInVolume = static_cast<float>(volume < 20 ? 20 : (volume > 100 ? 100 : volume));
    });
}

// The source survives a stop and restart of the sound system, perhaps with fewer channels, which
// is why its readers test it against channelCount again.
bool SetVoiceLinkSource(uint16_t channel) {
    CriticalLockGuard lock(gAudioLock);
    if (channel >= M().channelCount) return false;
    gVoiceLinkSource = channel;
    WakeAudioFader();
    return true;
}

bool AddVoiceLinkChannel(uint16_t channel) {
    CriticalLockGuard lock(gAudioLock);
    // A channel added twice takes two places. With 4 channels the fifth call is refused until
    // ClearVoiceLink.
    if (channel >= M().channelCount || gVoiceLinkCount >= M().channelCount || gVoiceLinkCount >= gVoiceLinkList.size())
        return false;
    gVoiceLinkList[gVoiceLinkCount++] = channel;
    WakeAudioFader();
    return true;
}

void ClearVoiceLink() {
    CriticalLockGuard lock(gAudioLock);
    // Only the count is reset: the list must keep its size, which AddVoiceLinkChannel uses as its
    // limit.
    gVoiceLinkCount = 0;
    WakeAudioFader();
}

void SetVoiceLinkVolume(int32_t volume) {
    CriticalLockGuard lock(gAudioLock);
    gVoiceLinkVolume = static_cast<float>(volume < 0 ? 0 : (volume > 100 ? 100 : volume));
    WakeAudioFader();
}

bool GetAudioChannelSnapshot(uint32_t channel, AudioChannelSnapshot* out) {
    CriticalLockGuard lock(gAudioLock);
    if (channel >= M().channelCount || !out) return false;
    const AudioChannel& ch = M().channels[channel];
    out->resume = ch.playing.load() && !(ch.voiceA.stopRequested && ch.voiceB.stopRequested);
    out->file = ch.file;
    out->displayName = ch.displayName;
    out->offset = ch.offset;
    out->size = ch.size;
    out->repeat = ch.repeat;
    out->fadeInTicks = ch.fadeInTicks;
    out->fadeOutTicks = ch.fadeOutTicks;
    out->fadeMode = ch.fadeMode;
    out->crossFadeInVolume = static_cast<int32_t>(ch.crossFadeInVolume);
    return true;
}

bool StepAudioFader() {
    // Whether the link source plays is read once per pass: every linked channel sees the
    // same answer, whether it comes before or after the source in the pass.
    bool sourcePlaying = false;
    {
        CriticalLockGuard lock(gAudioLock);
        AudioManager& m = M();
        uint16_t src = gVoiceLinkSource.load();
        sourcePlaying = src < m.channelCount && m.channels[src].playing.load() != 0;
    }
    bool busy = false;
    for (uint32_t c = 0;; ++c) {
        // Locked anew for each channel, so other threads can get in during a pass. The count is
        // therefore read again each time, and a table freed in between ends the loop.
        CriticalLockGuard lock(gAudioLock);
        AudioManager& m = M();
        if (c >= m.channelCount || m.noLibrary) break;
        StepChannel(c, sourcePlaying);
        busy = busy || ChannelNeedsFader(m.channels[c]);
    }
    AudioChannelSignal().Notify();
    return busy;
}

WakeSignal& AudioChannelSignal() {
    static WakeSignal signal;
    return signal;
}

// cond runs without gAudioLock held here, so it may call the channel queries. A caller holding
// that lock would keep the fader from making the change it waits for.
void WaitAudioChannelsWhile(const std::function<bool()>& cond, uint32_t boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        // Taken before cond is tested; taken after it, a change between the test and the wait
        // would go unnoticed.
        const uint64_t ticket = AudioChannelSignal().Ticket();
        if (!cond()) return;
        // The cast drops fractions, so less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        AudioChannelSignal().WaitFor(ticket, static_cast<uint32_t>(left.count()));
    }
}

uint64_t GetAudioFaderPassCount() { return M().fadeControl.passes.load(); }

void RunAudioFadeThread(AudioFadeControl* control) {
    if (control->run.load() == 0) return;
    while (control->run.load() != 0) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lk(control->mutex);
            // Read before the pass, so an operation that comes during it makes the count differ
            // and the idle wait below returns at once.
            seen = control->generation;
        }
        bool busy = StepAudioFader();
        control->passes.fetch_add(1);
        std::unique_lock<std::mutex> lk(control->mutex);
        auto woken = [&] { return control->run.load() == 0 || control->generation != seen; };
        // While busy only a stop cuts the 10 ms short. If operations did so too, frequent calls
        // would add passes and make the fades run faster.
        if (busy)
            control->wake.wait_for(lk, std::chrono::milliseconds(AUDIO_FADE_STEP_MS),
                                   [&] { return control->run.load() == 0; });
        else
            control->wake.wait(lk, woken);
    }
    control->run = 0xFF;
}
