// The test sounds that MakeTestSounds writes at build time, and the layout of its pack file.
#pragma once

#include <cstdint>

namespace testsounds {

// 1 s at 44.1 kHz stereo: 440 Hz on the left, 660 Hz on the right, amplitude 0.5.
constexpr const char* TONE_STEREO = "tone_stereo.ogg";
constexpr int TONE_STEREO_RATE = 44100;
constexpr int TONE_STEREO_FRAMES = 44100;
// 0.5 s at 22.05 kHz mono, 330 Hz, amplitude 0.5.
constexpr const char* TONE_MONO = "tone_mono.ogg";
constexpr int TONE_MONO_RATE = 22050;
constexpr int TONE_MONO_FRAMES = 11025;
// 15 ms at 44.1 kHz stereo: shorter than one fader step.
constexpr const char* BLIP = "blip.ogg";
constexpr int BLIP_FRAMES = 661;
// A packed file: PACK_HEAD bytes of noise, the stereo tone, the mono tone, PACK_TAIL bytes.
constexpr const char* PACK = "pack.dat";
constexpr uint32_t PACK_HEAD = 1000;
constexpr uint32_t PACK_TAIL = 777;
// 2 s at 44.1 kHz stereo of noise at amplitude 0.3: many pages, for cut and damaged streams.
constexpr const char* NOISE = "noise.ogg";
constexpr int NOISE_FRAMES = 88200;
// Not a sound: text with an .ogg name.
constexpr const char* NOT_OGG = "not_ogg.ogg";

constexpr float TONE_AMPLITUDE = 0.5f;

}  // namespace testsounds
