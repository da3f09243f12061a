// The audio manager: numbered channels of two voices over the sound library, their play,
// replay, stop, volumes, fades, repeat counts and the voice link (ducking of chosen
// channels while the voice channel plays), and the fader that moves the volumes every
// 10 ms and releases ended sounds.
//
// gAudioLock guards the channels, the channel volumes, the voice link and every call into
// an instance. Every operation below takes it for its whole work, its range test included,
// so a channel table freed by StopSoundSystem is never reached through a stale count.
// Volumes are on the 0..100 scale; fade lengths count 10 ms fader steps.
#pragma once

#include "common/WakeSignal.h"
#include "sound/SoundLibrary.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr float AUDIO_RAMP_FLOOR = 20.0f;   // new sounds start here; falling ramps jump below it
constexpr int32_t AUDIO_RAMP_STEPS = 150;   // fixed ramp length of a voice with its ramp flag set
constexpr uint32_t AUDIO_FADE_STEP_MS = 10;
constexpr int32_t AUDIO_DEFAULT_FADE_TICKS = 50;

struct AudioVoice {
    SoundInstance* instance = nullptr;  // null = empty
    float volume = 0.0f;                // current level
    float target = 0.0f;
    uint8_t sounding = 0;       // the fader has seen it playing
    uint8_t stopRequested = 0;
    int32_t loopCount = 0;
    uint8_t rampFlag = 0;       // ramp over AUDIO_RAMP_STEPS between 20 and the channel volume
    uint8_t started = 0;        // Play has been called on the instance
};

struct AudioChannel {
    AudioVoice voiceA, voiceB;
    AudioVoice* current = &voiceA;
    AudioVoice* previous = &voiceB;
    std::string file;           // as handed over (game path, relative to the sound folder)
    std::string displayName;
    float rampStart = AUDIO_RAMP_FLOOR;
    int32_t repeat = 0;         // -1 endless
    int32_t fadeInTicks = AUDIO_DEFAULT_FADE_TICKS;
    int32_t fadeOutTicks = AUDIO_DEFAULT_FADE_TICKS;
    uint8_t fadeMode = 0;       // 0 cross-fade, 1 sequential
    float crossFadeInVolume = AUDIO_RAMP_FLOOR;
    std::atomic<uint8_t> playing{0};  // plays or waits to play
    uint32_t offset = 0, size = 0;
    std::string lastFile, lastDisplayName;
    uint32_t lastOffset = 0, lastSize = 0;

    AudioChannel() = default;
    AudioChannel(const AudioChannel&) = delete;
    AudioChannel& operator=(const AudioChannel&) = delete;
};

// The fader thread steps every AUDIO_FADE_STEP_MS while a channel holds a sound or a level
// still moves, and otherwise sleeps until an operation that can give it work wakes it.
struct AudioFadeControl {
    std::atomic<uint8_t> run{0};  // 1 run, 0 stop requested, 0xFF the thread has ended
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t generation = 0;      // counted up, under mutex, by every wake
    std::atomic<uint64_t> passes{0};  // passes made by the thread
};

struct AudioManager {
    uint8_t noLibrary = 1;        // 1 until the library's initialize succeeded
    std::string soundFolder;      // host path of the folder all sound paths are relative to
    uint32_t channelCount = 0;
    AudioFadeControl fadeControl;
    std::thread fadeThread;
    const SoundLibTable* lib = nullptr;
    uint32_t libVersion = 0;
    uint8_t soundCaps[96] = {};
    uint32_t initResult = 0;
    std::unique_ptr<AudioChannel[]> channels;
    std::vector<float> volumes;   // per channel, 0..100
    float masterVolume = 100.0f;
    uint8_t enabled = 0;          // a library is bound; channel operations do nothing while 0
    uint8_t disabledResult = 0;   // what the channel operations return while enabled is 0
    std::atomic<uint8_t> instanceOption{1};  // OptionCallA and OptionCallB on new instances
    uint8_t constructed = 0;      // ConstructAudioManager or LoadSoundLibrary has run
};

extern AudioManager gAudioManager;

// Voice link (under gAudioLock).
extern std::atomic<uint16_t> gVoiceLinkSource;
extern std::vector<uint16_t> gVoiceLinkList;
extern uint16_t gVoiceLinkCount;
extern float gVoiceLinkVolume;

// Binds our built-in library (nothing is loaded by name).
void ConstructAudioManager();
void DestroyAudioManager();
// Binds another library table (tests); null leaves sound disabled as after a failed load.
// Refused (false) while the sound system runs or when the table lacks a function.
bool LoadSoundLibrary(const SoundLibTable* table);
// Null when no library runs or the path is null, else the library's result.
SoundInstance* CreateSoundInstance(const char* hostPath, uint32_t offset, uint32_t size, uint32_t flag);

// Channel operations. Those with a result return disabledResult while sound is disabled,
// false for a channel at or above the channel count, otherwise true unless stated.
// file is a game path (CP932, backslashes) relative to the sound folder.
bool PlayAudioChannel(uint32_t channel, const char* file, uint8_t skipIfSame, uint8_t rampFlag);
bool PlayAudioChannelRange(uint32_t channel, const char* displayName, const char* file, uint32_t offset,
                           uint32_t size, uint8_t skipIfSame, uint8_t rampFlag);
bool ReplayAudioChannel(uint32_t channel, uint8_t rampFlag);
bool StopAudioChannel(uint32_t channel, uint8_t rampFlag);
bool IsAudioChannelPlaying(uint32_t channel);
bool IsAudioChannelSounding(uint32_t channel);
// Told after every fader pass and every channel operation: the channels' states may have
// changed.
WakeSignal& AudioChannelSignal();
// Blocks while cond() holds, at most boundMs, waking when the channels' states may have changed
// (cond is tested again at each such wake, and once before any wait).
void WaitAudioChannelsWhile(const std::function<bool()>& cond, uint32_t boundMs);
bool GetAudioChannelNames(uint32_t channel, std::string* name, std::string* lastName);
void SetAudioChannelVolume(uint32_t channel, float volume);
void SetAudioMasterVolume(float volume);
bool SetAudioRepeat(uint32_t channel, int32_t count);
bool SetAudioFadeInTime(uint32_t channel, int32_t ticks);   // negative -> 50
bool SetAudioFadeOutTime(uint32_t channel, int32_t ticks);  // negative -> 50
bool SetAudioFadeMode(uint32_t channel, uint8_t mode);
bool SetAudioCrossFadeInVolume(uint32_t channel, int32_t volume);  // clamped to 20..100
bool SetVoiceLinkSource(uint16_t channel);
bool AddVoiceLinkChannel(uint16_t channel);
void ClearVoiceLink();
void SetVoiceLinkVolume(int32_t volume);  // clamped to 0..100
float GetAudioChannelVolume(uint32_t channel);  // 0 for a channel out of range
uint32_t GetAudioChannelCount();  // 0 while the sound system is stopped
float GetAudioMasterVolume();

// What a local save keeps of a channel.
struct AudioChannelSnapshot {
    bool resume = false;  // the channel plays and not both voices have a stop requested
    std::string file, displayName;
    uint32_t offset = 0, size = 0;
    int32_t repeat = 0, fadeInTicks = 0, fadeOutTicks = 0;
    uint8_t fadeMode = 0;
    int32_t crossFadeInVolume = 20;
};
bool GetAudioChannelSnapshot(uint32_t channel, AudioChannelSnapshot* out);

// The fader: one pass over every channel (ramps, ducking, ended sounds, the start of a
// waiting sequential sound). The thread calls it every 10 ms; tests call it directly.
// One fader pass; true while some channel still has work for the next pass.
bool StepAudioFader();
void RunAudioFadeThread(AudioFadeControl* control);
// Passes the fader thread has made since the sound system started.
uint64_t GetAudioFaderPassCount();

// Host path of a sound file: the game path (CP932, backslashes) below the folder, each
// component matched case-insensitively when the exact name is missing.
std::string BuildSoundHostPath(const std::string& folder, const std::string& gamePath);
