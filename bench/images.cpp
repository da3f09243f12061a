// Image decoding beside its yardsticks: "ZARNCG00" run decoding beside memcpy of the decoded
// bytes, and "ZARNCG02" loading (unscrambling + decode + copy) beside the bare PNG decode.
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/KeyScheme.h"
#include "graphics/CgEncode.h"
#include "graphics/CgLoad.h"
#include "platform/ImageDecode.h"

namespace {

// A 1280 x 720 picture: flat bands (repeat runs) beside a gradient (literal runs).
EncodePicture BenchPicture() {
    // Both planes are packed without row padding: pixel (x, y) has its colour at (y * 1280 + x) *
    // 3 and its alpha at y * 1280 + x. The encoders below rely on this layout.
    EncodePicture p;
    p.width = 1280;
    p.height = 720;
    p.bgr.resize(size_t(p.width) * p.height * 3);
    p.alpha.resize(size_t(p.width) * p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t* q = &p.bgr[(size_t(y) * p.width + x) * 3];
            // Bands are 160 pixels wide: x = 0 to 159 gives 0 and is flat, 160 to 319 gives 1 and
            // is gradient, so each row holds four of either kind.
            const bool flat = (x / 160) % 2 == 0;
            q[0] = flat ? 30 : uint8_t(x + y);
            q[1] = flat ? 60 : uint8_t(x * 3);
            q[2] = flat ? 90 : uint8_t(y * 5);
            // The left half is one long run of 255; the right half changes at every pixel and
            // wraps, x = 640 giving 128 and x = 768 giving 0.
            p.alpha[size_t(y) * p.width + x] = x < 640 ? 255 : uint8_t(x);
        }
    return p;
}

void BM_DecodeCg00(benchmark::State& state) {
    std::vector<uint8_t> file;
    EncodeCg00(BenchPicture(), true, &file);
    CGImage img;
    for (auto _ : state) {
        DecodeCg00(&img, file.data(), file.size());
        benchmark::DoNotOptimize(img.bits);
    }
    // The size is read from the last decoded image, so this must stay after the loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GetPlainBlockBytes(img)));
}
BENCHMARK(BM_DecodeCg00);

void BM_MemcpyDecodedBytes(benchmark::State& state) {
    // The picture's size is repeated here as literals; change it together with BenchPicture, or
    // the two throughputs no longer cover equal bytes.
    const size_t n = 40 + 44 + size_t(CgStride(1280)) * 720 + 1280 * 720;
    // Filling both buffers here touches their pages before timing starts.
    std::vector<uint8_t> a(n, 1), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_MemcpyDecodedBytes);

void BM_LoadCg02(benchmark::State& state) {
    std::vector<uint8_t> file;
    EncodeCgStreamFile(BenchPicture(), 2, true, false, &file);
    CGImage img;
    for (auto _ : state) {
        LoadCgFromMemoryAny(&img, file.data(), file.size());
        benchmark::DoNotOptimize(img.bits);
    }
}
BENCHMARK(BM_LoadCg02);

void BM_BarePngDecodeTwice(benchmark::State& state) {
    // The two PNG streams of the file above, decoded without unscrambling or copying.
    const EncodePicture p = BenchPicture();
    std::vector<uint8_t> colour, mask, grey(p.bgr.size());
    EncodePngStream(p.width, p.height, p.bgr.data(), size_t(p.width) * 3, &colour);
    // The alpha byte is repeated in all three channels because the mask goes through the same
    // 3-bytes-per-pixel encoder call as the colour.
    for (size_t i = 0; i < p.alpha.size(); ++i) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = p.alpha[i];
    EncodePngStream(p.width, p.height, grey.data(), size_t(p.width) * 3, &mask);
    DecodedImage out;
    for (auto _ : state) {
        DecodeImageStream(colour.data(), colour.size(), &out);
        // One iteration covers both streams, so its time compares directly with one iteration of
        // BM_LoadCg02.
        DecodeImageStream(mask.data(), mask.size(), &out);
        benchmark::DoNotOptimize(out.bgr.data());
    }
}
BENCHMARK(BM_BarePngDecodeTwice);

}  // namespace
BENCHMARK_MAIN();
