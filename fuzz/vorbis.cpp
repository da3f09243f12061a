// The sound decoder behind every instance, on arbitrary bytes: open, play through the
// mixer (once, then again with a repeat so that rewinding is exercised), bounded in time.
#include "platform/VorbisDecoder.h"
#include "sound/Mixer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<PcmSource> src = OpenVorbisMemory(data, size);
    if (!src) return 0;
    Mixer mixer(48000);
    auto voice = std::make_shared<MixVoice>(std::move(src));
    voice->SetVolume(100);
    std::vector<int16_t> out(2 * 512);
    for (int32_t loops : {0, 1}) {
        voice->Play(loops);
        mixer.Add(voice);
        for (int block = 0; block < 400 && voice->IsPlaying(); ++block) mixer.Render(out.data(), 512);
    }
    voice->Stop();
    voice->Release();
    mixer.Render(out.data(), 512);
    return 0;
}
