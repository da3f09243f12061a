// The sound output: 16-bit stereo frames pushed by the mixer thread into a ring that the
// device drains. Back ends: the SDL audio device, or a silent sink that drains the ring at
// real-time pace (headless, or no device). Either way the frames can also be written to a
// WAV capture file (16-bit stereo PCM, sizes patched in when the output closes).
//
// The device side never takes a lock of the program: the ring is single-producer
// (the mixer) single-consumer (the device callback or the sink thread), built on atomics.
// Pacing uses the real steady clock, since sound plays in real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct AudioOutputOptions {
    bool silent = false;        // the silent sink instead of a device
    int preferredRate = 48000;  // the device may choose another rate
    std::string wavPath;        // empty = no capture
};

// The options of the headless harness: ZARN_HEADLESS chooses the silent sink,
// ZARN_AUDIO_WAV the capture file.
AudioOutputOptions GetHarnessAudioOutputOptions();

// Opens the one output. False when it is already open. When no device opens, the silent
// sink takes its place (the program then runs without sound, at the same pace).
bool OpenAudioOutput(const AudioOutputOptions& options);
// Stops draining, closes the device and finishes the capture file.
void CloseAudioOutput();
bool IsAudioOutputOpen();
bool IsAudioOutputSilent();
int GetAudioOutputRate();  // frames per second of the open output, 0 when closed

// Mixer side. Frames the ring can take now.
size_t GetAudioOutputSpace();
// Appends up to count frames (interleaved left, right); returns how many were taken.
// They are also appended to the capture file.
size_t WriteAudioOutput(const int16_t* frames, size_t count);
// Blocks until at least frames of space are free, the output closes, or timeoutMs passes.
void WaitAudioOutputSpace(size_t frames, uint32_t timeoutMs);
// Frames consumed by the device or the sink since the output opened.
uint64_t GetAudioOutputPlayedFrames();
