// The mixer: 32 voices of 44.1 kHz stereo, 10 s of sound per iteration, mixed to a 48 kHz
// output (resampled) and to a 44.1 kHz output (same rate). The yardstick is the goal of
// under 2% of one core: the counter core_percent is CPU time per second of sound.
// With ZARN_BENCH_OGG set to an Ogg Vorbis file, a third case decodes that file in every
// voice as well (decoding included; libvorbis then dominates).
#include "common/MemoryPcm.h"
#include "platform/VorbisDecoder.h"
#include "sound/Mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int VOICES = 32;
constexpr int SECONDS = 10;
constexpr int BLOCK = 512;

// One second of a stereo tone at 44.1 kHz.
std::unique_ptr<PcmSource> ToneSource(double freq) {
    std::vector<float> pcm(2 * 44100);
    for (int i = 0; i < 44100; ++i) {
        pcm[2 * i] = static_cast<float>(0.2 * std::sin(2 * 3.14159265358979 * freq * i / 44100));
        pcm[2 * i + 1] = pcm[2 * i];
    }
    return std::make_unique<zarntest::MemoryPcmSource>(44100, std::move(pcm));
}

void MixTenSeconds(benchmark::State& state, int outputRate, bool decode) {
    const char* ogg = std::getenv("ZARN_BENCH_OGG");
    Mixer mixer(outputRate);
    std::vector<std::shared_ptr<MixVoice>> voices;
    for (int v = 0; v < VOICES; ++v) {
        std::unique_ptr<PcmSource> src;
        if (decode)
            src = OpenVorbisFile(ogg, 0, 0);
        else
            src = ToneSource(220.0 + 17 * v);
        if (!src) {
            state.SkipWithError("the Ogg file does not open");
            return;
        }
        voices.push_back(std::make_shared<MixVoice>(std::move(src)));
        voices.back()->SetVolume(80);
        voices.back()->Play(-1);
        mixer.Add(voices.back());
    }
    std::vector<int16_t> out(2 * BLOCK);
    const int blocks = outputRate * SECONDS / BLOCK;
    std::clock_t cpu = 0;
    for (auto _ : state) {
        std::clock_t start = std::clock();
        for (int b = 0; b < blocks; ++b) {
            if (b % 50 == 0) voices[b % VOICES]->SetVolume(60 + b % 40);  // volumes keep moving
            mixer.Render(out.data(), BLOCK);
        }
        cpu += std::clock() - start;
        benchmark::DoNotOptimize(out.data());
    }
    double cpuSeconds = static_cast<double>(cpu) / CLOCKS_PER_SEC;
    double soundSeconds = static_cast<double>(state.iterations()) * blocks * BLOCK / outputRate;
    state.counters["core_percent"] = soundSeconds > 0 ? 100.0 * cpuSeconds / soundSeconds : 0.0;
    state.counters["goal_percent"] = 2.0;
}

void BM_Mix32VoicesTo48k(benchmark::State& state) { MixTenSeconds(state, 48000, false); }
void BM_Mix32VoicesTo44k(benchmark::State& state) { MixTenSeconds(state, 44100, false); }
void BM_DecodeAndMix32VoicesTo48k(benchmark::State& state) { MixTenSeconds(state, 48000, true); }

}  // namespace

BENCHMARK(BM_Mix32VoicesTo48k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix32VoicesTo44k)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (std::getenv("ZARN_BENCH_OGG"))
        benchmark::RegisterBenchmark("BM_DecodeAndMix32VoicesTo48k", BM_DecodeAndMix32VoicesTo48k)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
