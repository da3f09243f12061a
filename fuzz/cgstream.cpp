// "ZARNCG01"/"ZARNCG02" loader (head, scrambling, image and mask streams) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/CgLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGImage img;
    if (LoadCgFromMemoryAny(&img, data, size) && img.HasMask()) {
        volatile uint8_t sink = ReadCgbMaskValue(img, int32_t(img.Width()) - 1, 0);
        (void)sink;
    }
    // The same bytes read as a stream file whatever their head says about the keying size.
    DecodeGdipCg(&img, data, size, 0x1234);
    return 0;
}
