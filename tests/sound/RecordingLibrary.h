// A sound library that records the calls it receives, for the channel and command tests.
#pragma once

#include "TestSounds.h"
#include "sound/AudioManager.h"
#include "sound/SoundLibrary.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// One log shared by all instances, so it also shows the order of calls between different sounds.
inline std::vector<std::string> gCalls;  // "tone_stereo#1 Play(-1)" ...
inline bool gInitializeSucceeds = true;
// Copied into an instance when Play is called; changing it later does not affect sounds already
// started.
inline bool gNewInstancesReportPlaying = true;

class RecordingInstance final : public SoundInstance {
public:
    explicit RecordingInstance(std::string name) : name_(std::move(name)) {}
    ~RecordingInstance() override = default;
    bool IsPlaying() override { return playing; }
    void OptionCallB() override {}
    void OptionCallA() override {}
    void Play(int32_t loops, int32_t, int32_t) override {
        Log("Play(" + std::to_string(loops) + ")");
        playing = gNewInstancesReportPlaying;
    }
    void Stop() override {
        Log("Stop");
        playing = false;
    }
    void SetVolume(float v) override { level = v; }
    // Only marks the instance. The object stays in gInstances, so a test can still inspect it
    // after the release.
    void Release() override {
        Log("Release");
        released = true;
    }
    void Log(const std::string& what) { gCalls.push_back(name_ + " " + what); }

    bool playing = false;
    bool released = false;
    // Volume changes are kept here and not logged; -1 means SetVolume was never called.
    float level = -1;

private:
    std::string name_;
};

inline std::vector<std::unique_ptr<RecordingInstance>> gInstances;
inline std::vector<std::string> gCreated;  // "path offset size"

// The request is recorded before the refusal check, so a refused file appears in gCreated but uses
// up no instance number. The returned pointer is not owned by the caller, and it stays valid as
// gInstances grows because the vector holds pointers.
inline SoundInstance* CreateRecording(const char* path, uint32_t offset, uint32_t size, uint32_t) {
    std::string p = path;
    std::ostringstream desc;
    desc << p.substr(p.rfind('/') + 1) << " " << offset << " " << size;
    gCreated.push_back(desc.str());
    if (p.find(testsounds::NOT_OGG) != std::string::npos) return nullptr;
    std::string base = p.substr(p.rfind('/') + 1);
    base = base.substr(0, base.find('.'));
    gInstances.push_back(std::make_unique<RecordingInstance>(base + "#" + std::to_string(gInstances.size() + 1)));
    return gInstances.back().get();
}

inline const SoundLibTable kRecordingLibrary = {
    [] { return 7u; },
    [](uint32_t* r) {
        *r = gInitializeSucceeds ? 1 : 0;
        return gInitializeSucceeds;
    },
    [] {},
    [](uint8_t caps[96]) { std::fill(caps, caps + 96, 0); },
    CreateRecording,
};

// Forgets what the recording library saw (before the sound system starts over it).
inline void ResetRecording() {
    // Clearing gInstances destroys the instances and restarts the numbering at #1, so no pointer
    // from an earlier run may still be in use.
    gCalls.clear();
    gCreated.clear();
    gInstances.clear();
    gInitializeSucceeds = true;
    gNewInstancesReportPlaying = true;
}

// Stops the sound system and goes back to the built-in library.
inline void StopRecordedSoundSystem() {
    // The system stops first, while the instances it may still call exist; they are destroyed
    // last. gCalls is kept, so calls made during the stop can be checked afterwards.
    StopSoundSystem();
    LoadSoundLibrary(GetBuiltinSoundLibrary());
    gInstances.clear();
}
