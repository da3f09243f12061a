// The sound library: Ogg Vorbis sounds from a file or a byte range of one, played by our
// own mixer on its own thread into the platform's sound output. The audio manager reaches
// it only through a SoundLibTable and the SoundInstance interface, so that tests can put
// a recording library in its place.
//
// The library is part of the program: nothing is loaded by name and no file is written
// anywhere (in particular not to the temporary folder).
#pragma once

#include "platform/AudioOutput.h"

#include <cstdint>

// One sound. Every call is made under gAudioLock; none of them waits for the mixer.
class SoundInstance {
public:
    // True from Play until the mixer has mixed the last frame (an endless loop stays true
    // until Stop); false before the first Play.
    virtual bool IsPlaying() = 0;
    virtual void OptionCallB() = 0;  // no effect in our library
    virtual void OptionCallA() = 0;  // no effect in our library
    // Plays from the first frame. loopCount -1 loops without end and without a gap,
    // 0 plays once, n > 0 plays once and then repeats n times. The other two are 0.
    virtual void Play(int32_t loopCount, int32_t reserved1, int32_t reserved2) = 0;
    virtual void Stop() = 0;  // silent at once; IsPlaying is false afterwards
    // 0..100 on the curve of VolumeToGain (Mixer.h); may come before Play; the mixer moves
    // to the new level smoothly over its next block.
    virtual void SetVolume(float volume) = 0;
    // Destroys the handle; the mixer lets go of the sound on its own thread.
    virtual void Release() = 0;

protected:
    virtual ~SoundInstance() = default;
};

// The library's functions, as the audio manager calls them.
struct SoundLibTable {
    uint32_t (*getVersion)();
    // Opens the output and starts the mixer; *result receives a nonzero status when sound
    // is available. False when the library cannot run.
    bool (*initialize)(uint32_t* result);
    void (*uninitialize)();
    void (*getDeviceCaps)(uint8_t caps[96]);
    // path: host path; offset 0 and size 0 mean the whole file, otherwise the sound is the
    // size bytes at offset. flag is ignored. Null when the file, the range or the stream
    // is bad, or the library is not initialised.
    SoundInstance* (*createInstanceFromFile)(const char* path, uint32_t offset, uint32_t size, uint32_t flag);
};

// Our library, built into the program.
const SoundLibTable* GetBuiltinSoundLibrary();

uint32_t SoundLibGetVersion();
bool SoundLibInitialize(uint32_t* result);  // output options from the headless harness
bool SoundLibInitializeWith(const AudioOutputOptions& options, uint32_t* result);
void SoundLibUninitialize();
void SoundLibGetDeviceCaps(uint8_t caps[96]);
SoundInstance* SoundLibCreateInstanceFromFile(const char* path, uint32_t offset, uint32_t size, uint32_t flag);
bool IsSoundLibInitialized();
int GetSoundLibOutputRate();

// The mixer thread: mixes blocks while the output has room, until the library stops.
class Mixer;
void RunAudioMixThread(Mixer* mixer);
