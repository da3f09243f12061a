// The ring of AudioOutput.h, the WAV capture, and the choice of the sound device back end
// (BackEnds.h: the silent sink in AudioDeviceSilent.cpp, SDL's device in AudioDeviceSdl.cpp).
#include "platform/AudioOutput.h"

#include "platform/AudioOutputInternal.h"
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr size_t RING_FRAMES = 4096;  // a power of two; about 85 ms at 48 kHz

// The capture file: frames are gathered and written at each flush, after which the header is
// rewritten to count exactly the frames the file holds. The first failed write ends the
// capture (with a true header) and is reported once.
struct WavCapture {
    int fd = -1;
    std::string path;
    int rate = 0;
    uint64_t frames = 0;             // frames in the file
    std::vector<int16_t> buffer;     // frames not yet written
    size_t flushFrames = 0;          // flush when this many wait
    bool failed = false;
};

struct OutputState {
    std::atomic<bool> open{false};
    std::atomic<bool> silent{false};  // read from any thread
    std::atomic<int> rate{0};
    std::unique_ptr<AudioDeviceBackEnd> device;

    // The ring: frames [readPos, writePos) are waiting; positions only grow.
    std::vector<int16_t> ring = std::vector<int16_t>(RING_FRAMES * 2);
    std::atomic<uint64_t> writePos{0};
    std::atomic<uint64_t> readPos{0};
    std::atomic<uint64_t> played{0};

    std::mutex waitMutex;
    std::condition_variable spaceFreed;

    WavCapture wav;
};

OutputState gOut;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void MakeWavHeader(uint8_t (&h)[44], int rate, uint64_t frames) {
    uint64_t dataBytes64 = frames * 4;
    uint32_t dataBytes = dataBytes64 > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes64);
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
}

void FailCapture(WavCapture& w, int error) {
    w.failed = true;
    w.buffer.clear();
    const double seconds = w.rate > 0 ? static_cast<double>(w.frames) / w.rate : 0.0;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", seconds);
    WritePlatformLogLine("zarn: the sound capture " + w.path + " could not be written (" + std::strerror(error) +
                         "); it ends after " + secs + " s");
}

// Writes all of data at offset; false (errno set) when the file takes less.
bool WriteAllAt(int fd, const uint8_t* data, size_t size, uint64_t offset, size_t* written) {
    *written = 0;
    while (*written < size) {
        const ssize_t n = pwrite(fd, data + *written, size - *written, static_cast<off_t>(offset + *written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        *written += static_cast<size_t>(n);
    }
    return true;
}

bool WriteHeader(WavCapture& w) {
    uint8_t h[44];
    MakeWavHeader(h, w.rate, w.frames);
    size_t written = 0;
    return WriteAllAt(w.fd, h, sizeof h, 0, &written);
}

void FlushCapture(WavCapture& w) {
    if (w.fd < 0 || w.failed || w.buffer.empty()) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(w.buffer.data());
    const size_t size = w.buffer.size() * sizeof(int16_t);
    size_t written = 0;
    const bool ok = WriteAllAt(w.fd, bytes, size, 44 + w.frames * 4, &written);
    const int error = errno;
    w.frames += written / 4;
    w.buffer.clear();
    if (!ok) {
        // Only whole frames count; a torn last frame is cut off.
        if (ftruncate(w.fd, static_cast<off_t>(44 + w.frames * 4)) != 0) {
        }
        WriteHeader(w);
        FailCapture(w, error);
        return;
    }
    if (!WriteHeader(w)) FailCapture(w, errno);
}

void OpenCapture(WavCapture& w, const std::string& path, int rate) {
    w = WavCapture{};
    if (path.empty()) return;
    w.path = path;
    w.rate = rate;
    w.flushFrames = static_cast<size_t>(std::max(rate / 4, 1));  // a quarter of a second
    w.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w.fd < 0) {
        WritePlatformLogLine("audio: cannot write the capture file " + path);
        return;
    }
    if (!WriteHeader(w)) FailCapture(w, errno);
}

void CloseCapture(WavCapture& w) {
    if (w.fd < 0) return;
    FlushCapture(w);
    ::close(w.fd);
    w.fd = -1;
}

}  // namespace

// Takes up to count frames out of the ring into out (or drops them when out is null);
// the rest of out is silence. Returns the frames taken.
size_t DrainAudioRing(int16_t* out, size_t count) {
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
    // Passing through the waiter's lock orders this wake after its check of the space, so
    // the wake cannot fall between its check and its wait. The lock is held for no work.
    { std::lock_guard<std::mutex> lock(gOut.waitMutex); }
    gOut.spaceFreed.notify_one();
    return take;
}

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
    int rate = options.preferredRate > 0 ? options.preferredRate : 48000;
    gOut.device.reset();
    if (!options.silent) {
        auto device = MakeSdlAudioDevice();
        int deviceRate = rate;
        if (device->Open(&deviceRate)) {
            gOut.device = std::move(device);
            rate = deviceRate;
        }
    }
    if (!gOut.device) {
        gOut.device = std::make_unique<AudioDeviceBackEnd>();
        gOut.device->Open(&rate);
    }
    gOut.silent = gOut.device->Silent();
    gOut.rate = rate;
    OpenCapture(gOut.wav, options.wavPath, rate);
    gOut.open = true;
    gOut.device->Start();
    return true;
}

void CloseAudioOutput() {
    if (!gOut.open.load()) return;
    if (gOut.device) gOut.device->Close();
    gOut.device.reset();
    CloseCapture(gOut.wav);
    {
        std::lock_guard<std::mutex> lock(gOut.waitMutex);
        gOut.open = false;
    }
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
    WavCapture& cap = gOut.wav;
    if (cap.fd >= 0 && !cap.failed && count) {
        // The capture is little-endian 16-bit, as the host's samples are.
        cap.buffer.insert(cap.buffer.end(), frames, frames + 2 * count);
        if (cap.buffer.size() / 2 >= cap.flushFrames) FlushCapture(cap);
    }
    return count;
}

void WaitAudioOutputSpace(size_t frames, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(gOut.waitMutex);
    gOut.spaceFreed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !gOut.open.load() || GetAudioOutputSpace() >= frames; });
}

uint64_t GetAudioOutputPlayedFrames() { return gOut.played.load(); }
