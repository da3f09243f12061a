// The audio commands (opcodes 0x0800-0x0820) and the script's audio state: the per-voice
// volumes, the current voice (the last one started is in sound/LastVoice.h), whether "R" stops the voice, and the debug replay
// flags and voice of the text log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptContext;

struct ScriptAudioState {
    std::vector<uint8_t> voiceVolumes;  // 0..100 per voice number; 0 = never played
    uint8_t koeStopR = 1;               // the message end "R" stops the voice
    uint8_t audioPresent = 0;           // the game defines audio channels
    uint16_t currentVoiceNo = 0;        // whose volume "KoeVolume" re-applies
};
extern ScriptAudioState gScriptAudio;

// Debug mode only: one byte per channel, set by the plays and "KoeStop", cleared by
// "AudioStop" and "BgmStop" (and by "R" and "NoWaitR"); the SE repeat and the dumps read it.
extern std::vector<uint8_t> gAudioReplayFlags;
// The current message's voice for the text log: -1 and empty when there is none.
extern int32_t gDebugVoiceNo;
extern std::string gDebugVoiceFile;

// What the audio commands ask of the backlog: record (or with file null clear) the voice of
// the current backlog entry. Empty = nothing recorded.
struct AudioCommandHooks {
    void (*backlogVoice)(ScriptContext& ctx, uint16_t voiceNo, const char* file) = nullptr;
};
extern AudioCommandHooks gAudioCommandHooks;

// The audio part of the script engine's construction: the voice volumes (each 100), every
// channel's defaults (repeat 0, fade-in 0, fade-out 50, cross-fade, cross-fade-in 20), the BGM
// channel looping with 50-step fades, the voice channel sequential, the voice channel as the
// link source with link volume 0. Call after StartSoundSystem.
void ConstructScriptAudio();
// The backlog's replay of a page's voice ("BakLogKoe"): at the voice's volume on the voice
// channel, the file resolved in the voice folder as "KoePlay" does; nothing plays at volume 0.
// False when the play failed and the voice commands' rules report such a failure.
bool ReplayBacklogVoice(ScriptContext& ctx, uint16_t voiceNo, const std::string& file);
// Allocates the debug replay flags (one per channel, all 0); debug mode only.
void AllocateAudioReplayFlags();
void ClearAudioReplayFlags();
