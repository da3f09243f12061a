/*
 * Runs sound playback by joining the mixer to the sound output: a start opens the output, builds
 * one shared Mixer and launches the thread that renders blocks into the output's free room. Each
 * created sound is a small handle over a MixVoice, which joins the mixer at its first Play.
 * gLibMutex guards the start, the stop and the reads of gMixer from other threads, while a handle
 * holds its own reference to the mixer and so may outlive a stop.
 */
#include "sound/SoundLibrary.h"

#include "platform/Platform.h"
#include "sound/Mixer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t SOUND_LIB_VERSION = 0x00010000;
constexpr int MIX_BLOCK_FRAMES = 512;

std::mutex gLibMutex;  // start and stop of the library
std::shared_ptr<Mixer> gMixer;
std::thread gMixThread;
std::atomic<bool> gMixRun{false};

class BuiltinSoundInstance final : public SoundInstance {
public:
    BuiltinSoundInstance(std::shared_ptr<Mixer> mixer, std::shared_ptr<MixVoice> voice)
        : mixer_(std::move(mixer)), voice_(std::move(voice)) {}

    bool IsPlaying() override { return voice_->IsPlaying(); }
    void OptionCallB() override {}
    void OptionCallA() override {}
    // Add ignores a voice that is already queued, so a replay only raises the play generation, and
    // the mixer starts the sound over when it sees the change.
    void Play(int32_t loopCount, int32_t, int32_t) override {
        voice_->Play(loopCount);
        mixer_->Add(voice_);
    }
    void Stop() override { voice_->Stop(); }
    void SetVolume(float volume) override { voice_->SetVolume(volume); }
    // The handle must not be used after this. A queued voice lives on in the mixer until it has
    // faded out; one that was never played dies here with its decoder.
    void Release() override {
        voice_->Release();
        delete this;
    }

private:
    ~BuiltinSoundInstance() override = default;
    std::shared_ptr<Mixer> mixer_;
    std::shared_ptr<MixVoice> voice_;
};

const SoundLibTable kBuiltinTable = {
    SoundLibGetVersion, SoundLibInitialize, SoundLibUninitialize, SoundLibGetDeviceCaps,
    SoundLibCreateInstanceFromFile,
};

}  // namespace

const SoundLibTable* GetBuiltinSoundLibrary() { return &kBuiltinTable; }

uint32_t SoundLibGetVersion() { return SOUND_LIB_VERSION; }

void SoundLibGetDeviceCaps(uint8_t caps[96]) { std::memset(caps, 0, 96); }

bool SoundLibInitialize(uint32_t* result) { return SoundLibInitializeWith(GetHarnessAudioOutputOptions(), result); }

bool SoundLibInitializeWith(const AudioOutputOptions& options, uint32_t* result) {
    std::lock_guard<std::mutex> lock(gLibMutex);
    if (result) *result = 0;
    // A start while running succeeds without looking at the options.
    if (gMixer) {
        if (result) *result = 1;
        return true;
    }
    if (!OpenAudioOutput(options)) return false;
    gMixer = std::make_shared<Mixer>(GetAudioOutputRate());
    // Set before the thread exists, since its loop would end at once on reading false.
    gMixRun = true;
    gMixThread = std::thread(RunAudioMixThread, gMixer.get());
    if (result) *result = 1;
    return true;
}

void SoundLibUninitialize() {
    std::lock_guard<std::mutex> lock(gLibMutex);
    if (!gMixer) return;
    gMixRun = false;
    // The thread uses both the output and a raw pointer to the mixer, so it has to end before
    // either goes.
    if (gMixThread.joinable()) gMixThread.join();
    CloseAudioOutput();
    gMixer.reset();  // instances still alive keep their own reference
}

bool IsSoundLibInitialized() {
    std::lock_guard<std::mutex> lock(gLibMutex);
    return gMixer != nullptr;
}

int GetSoundLibOutputRate() {
    std::lock_guard<std::mutex> lock(gLibMutex);
    return gMixer ? gMixer->OutputRate() : 0;
}

SoundInstance* SoundLibCreateInstanceFromFile(const char* path, uint32_t offset, uint32_t size, uint32_t) {
    std::shared_ptr<Mixer> mixer;
    {
        // Locked just for the copy: opening the file then holds up no start or stop, and the copy
        // keeps the mixer alive if the library stops meanwhile.
        std::lock_guard<std::mutex> lock(gLibMutex);
        mixer = gMixer;
    }
    if (!mixer || !path) return nullptr;
    std::string error;
    std::unique_ptr<PcmSource> source = OpenVorbisFile(path, offset, size, &error);
    if (!source) return nullptr;
    return new BuiltinSoundInstance(std::move(mixer), std::make_shared<MixVoice>(std::move(source)));
}

void RunAudioMixThread(Mixer* mixer) {
    SetCurrentThreadPriority(ThreadPriority::AboveNormal);
    std::vector<int16_t> block(2 * MIX_BLOCK_FRAMES);
    while (gMixRun.load()) {
        WaitAudioOutputSpace(MIX_BLOCK_FRAMES, 20);
        // Fills the room in whole blocks: with 1300 frames free and nothing played meanwhile, two
        // blocks go out and 276 frames stay free. Checking gMixRun per block lets a stop take
        // effect between blocks.
        while (gMixRun.load() && GetAudioOutputSpace() >= MIX_BLOCK_FRAMES) {
            mixer->Render(block.data(), MIX_BLOCK_FRAMES);
            WriteAudioOutput(block.data(), MIX_BLOCK_FRAMES);
        }
    }
}
