// The SDL sound device: SDL's audio callback drains the ring.
#include "platform/AudioOutputInternal.h"
#include "platform/BackEnds.h"

#include <SDL.h>

#include <cstdio>
#include <memory>

namespace {

void SdlAudioCallback(void*, Uint8* stream, int len) {
    // A frame is two 16-bit samples, 4 bytes, so a len of 4096 asks for 1024 frames;
    // DrainAudioRing fills any shortfall with silence.
    DrainAudioRing(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / (2 * sizeof(int16_t)));
}

class SdlAudioDevice final : public AudioDeviceBackEnd {
public:
    bool Silent() const override { return false; }

    bool Open(int* rate) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "audio: no sound device (%s); playing silently\n", SDL_GetError());
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = *rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = SdlAudioCallback;
        SDL_AudioSpec have{};
        // Only the frequency may differ from the request; SDL converts the rest, so the callback
        // can rely on 16-bit stereo.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        // A failure leaves *rate untouched and gives the subsystem reference back; OpenAudioOutput
        // then falls back to the silent sink.
        if (device_ == 0 || have.freq <= 0) {
            std::fprintf(stderr, "audio: the sound device did not open (%s); playing silently\n", SDL_GetError());
            if (device_) SDL_CloseAudioDevice(device_);
            device_ = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        *rate = have.freq;
        return true;
    }

    void Start() override {
        // SDL opens a device paused, so no callback drains the ring before this call.
        if (device_) SDL_PauseAudioDevice(device_, 0);
    }

    void Close() override {
        // A zero device_ means closed, so a repeated Close cannot release the subsystem twice.
        if (!device_) return;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<AudioDeviceBackEnd> MakeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }
