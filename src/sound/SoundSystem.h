// Start and stop of the sound system: the channel table, the library and the fader thread.
#pragma once

#include <cstdint>
#include <string>

// Allocates channelCount channels with their defaults (every channel volume and the master
// volume 100), initialises the sound library and starts the fader thread. dataFolder is
// the host path of the game folder, the base of every sound path. False while sound is
// disabled (the disabled result) or when the library refuses to start: the channels then
// only keep their bookkeeping and no fader runs. A second start first stops the first.
bool StartSoundSystem(uint32_t channelCount, const std::string& dataFolder);
// The same without the fader thread; the caller steps StepAudioFader itself (tests).
bool StartSoundSystemWithoutFader(uint32_t channelCount, const std::string& dataFolder);
// Ends the fader, releases every sound, frees the channels and stops the library.
// Harmless when called again.
void StopSoundSystem();
bool IsSoundSystemStarted();
