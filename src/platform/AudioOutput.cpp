// SDL audio device, silent sink and WAV capture behind the ring of AudioOutput.h.
#include "platform/AudioOutput.h"

#include "platform/Platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t RING_FRAMES = 4096;  // a power of two; about 85 ms at 48 kHz

struct OutputState {
    std::atomic<bool> open{false};
    std::atomic<bool> silent{false};  // read from any thread
    std::atomic<int> rate{0};
    SDL_AudioDeviceID device = 0;
    bool sdlAudioInit = false;

    // The ring: frames [readPos, writePos) are waiting; positions only grow.
    std::vector<int16_t> ring = std::vector<int16_t>(RING_FRAMES * 2);
    std::atomic<uint64_t> writePos{0};
    std::atomic<uint64_t> readPos{0};
    std::atomic<uint64_t> played{0};

    std::mutex waitMutex;
    std::condition_variable spaceFreed;

    std::thread sinkThread;
    std::atomic<bool> sinkRun{false};

    FILE* wav = nullptr;
    uint64_t wavFrames = 0;
};

OutputState gOut;

// Takes up to count frames out of the ring into out (or drops them when out is null);
// the rest of out is silence. Returns the frames taken.
size_t DrainRing(int16_t* out, size_t count) {
    uint64_t r = gOut.readPos.load(std::memory_order_relaxed);
    uint64_t w = gOut.writePos.load(std::memory_order_acquire);
    size_t take = static_cast<size_t>(std::min<uint64_t>(w - r, count));
    if (out) {
        for (size_t i = 0; i < take; ++i) {
            size_t slot = static_cast<size_t>((r + i) & (RING_FRAMES - 1));
            out[2 * i] = gOut.ring[2 * slot];
            out[2 * i + 1] = gOut.ring[2 * slot + 1];
        }
        if (take < count) std::memset(out + 2 * take, 0, (count - take) * 2 * sizeof(int16_t));
    }
    gOut.readPos.store(r + take, std::memory_order_release);
    gOut.played.fetch_add(count, std::memory_order_relaxed);
    gOut.spaceFreed.notify_one();
    return take;
}

void SdlAudioCallback(void*, Uint8* stream, int len) {
    DrainRing(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / (2 * sizeof(int16_t)));
}

// Drains the ring at the pace of the real clock, as a device would.
void RunSilentSinkThread() {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    uint64_t consumed = 0;
    while (gOut.sinkRun.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        uint64_t due = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(gOut.rate.load()) / 1000000u;
        if (due > consumed) {
            DrainRing(nullptr, static_cast<size_t>(due - consumed));
            consumed = due;
        }
    }
}

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteWavHeader(FILE* f, int rate, uint64_t frames) {
    uint64_t dataBytes64 = frames * 4;
    uint32_t dataBytes = dataBytes64 > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes64);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);  // PCM
    PutLe16(h + 22, 2);  // stereo
    PutLe32(h + 24, static_cast<uint32_t>(rate));
    PutLe32(h + 28, static_cast<uint32_t>(rate) * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
}

bool OpenSdlDevice(int preferredRate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "audio: no sound device (%s); playing silently\n", SDL_GetError());
        return false;
    }
    gOut.sdlAudioInit = true;
    SDL_AudioSpec want{};
    want.freq = preferredRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = SdlAudioCallback;
    SDL_AudioSpec have{};
    gOut.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (gOut.device == 0 || have.freq <= 0) {
        std::fprintf(stderr, "audio: the sound device did not open (%s); playing silently\n", SDL_GetError());
        if (gOut.device) SDL_CloseAudioDevice(gOut.device);
        gOut.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gOut.sdlAudioInit = false;
        return false;
    }
    gOut.rate = have.freq;
    return true;
}

}  // namespace

AudioOutputOptions GetHarnessAudioOutputOptions() {
    const HarnessSettings& h = GetHarnessSettings();
    AudioOutputOptions o;
    o.silent = h.headless;
    o.wavPath = h.audioWavPath;
    return o;
}

bool OpenAudioOutput(const AudioOutputOptions& options) {
    if (gOut.open.load()) return false;
    gOut.writePos = 0;
    gOut.readPos = 0;
    gOut.played = 0;
    gOut.silent = true;
    gOut.rate = options.preferredRate > 0 ? options.preferredRate : 48000;
    if (!options.silent && OpenSdlDevice(gOut.rate.load())) gOut.silent = false;

    gOut.wavFrames = 0;
    if (!options.wavPath.empty()) {
        gOut.wav = std::fopen(options.wavPath.c_str(), "wb");
        if (gOut.wav)
            WriteWavHeader(gOut.wav, gOut.rate.load(), 0);
        else
            std::fprintf(stderr, "audio: cannot write the capture file %s\n", options.wavPath.c_str());
    }

    gOut.open = true;
    if (gOut.silent) {
        gOut.sinkRun = true;
        gOut.sinkThread = std::thread(RunSilentSinkThread);
    } else {
        SDL_PauseAudioDevice(gOut.device, 0);
    }
    return true;
}

void CloseAudioOutput() {
    if (!gOut.open.load()) return;
    if (gOut.sinkThread.joinable()) {
        gOut.sinkRun = false;
        gOut.sinkThread.join();
    }
    if (gOut.device) {
        SDL_CloseAudioDevice(gOut.device);
        gOut.device = 0;
    }
    if (gOut.sdlAudioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gOut.sdlAudioInit = false;
    }
    if (gOut.wav) {
        WriteWavHeader(gOut.wav, gOut.rate.load(), gOut.wavFrames);
        std::fclose(gOut.wav);
        gOut.wav = nullptr;
    }
    gOut.open = false;
    gOut.spaceFreed.notify_all();
    gOut.rate = 0;
}

bool IsAudioOutputOpen() { return gOut.open.load(); }
bool IsAudioOutputSilent() { return gOut.silent.load(); }
int GetAudioOutputRate() { return gOut.open.load() ? gOut.rate.load() : 0; }

size_t GetAudioOutputSpace() {
    uint64_t w = gOut.writePos.load(std::memory_order_relaxed);
    uint64_t r = gOut.readPos.load(std::memory_order_acquire);
    return RING_FRAMES - static_cast<size_t>(w - r);
}

size_t WriteAudioOutput(const int16_t* frames, size_t count) {
    if (!gOut.open.load()) return 0;
    count = std::min(count, GetAudioOutputSpace());
    uint64_t w = gOut.writePos.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        size_t slot = static_cast<size_t>((w + i) & (RING_FRAMES - 1));
        gOut.ring[2 * slot] = frames[2 * i];
        gOut.ring[2 * slot + 1] = frames[2 * i + 1];
    }
    gOut.writePos.store(w + count, std::memory_order_release);
    if (gOut.wav && count) {
        // The capture is little-endian 16-bit, as the host's samples are.
        std::fwrite(frames, sizeof(int16_t) * 2, count, gOut.wav);
        gOut.wavFrames += count;
    }
    return count;
}

void WaitAudioOutputSpace(size_t frames, uint32_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(gOut.waitMutex);
    while (gOut.open.load() && GetAudioOutputSpace() < frames) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        // Short slices: the device side wakes us without a lock, so a wake-up can be missed.
        gOut.spaceFreed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                      std::chrono::milliseconds(2)));
    }
}

uint64_t GetAudioOutputPlayedFrames() { return gOut.played.load(); }
