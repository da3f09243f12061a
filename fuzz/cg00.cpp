// "ZARNCG00" decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/CgLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGImage img;
    if (DecodeCg00(&img, data, size)) {
        // Touch the far corners of the pixels and the mask.
        volatile uint8_t sink = GetCgbPixelPtr(img, int32_t(img.Width()) - 1, 0)[2];
        sink = sink + ReadCgbMaskValue(img, int32_t(img.Width()) - 1, 0);
        (void)sink;
    }
    return 0;
}
