// AniMove head and frame table, and the frames it points to, on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/CgLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AniMoveHeader hd;
    if (!ParseAniMoveHeader(data, size, &hd)) return 0;
    CGImage img;
    for (uint32_t n = 0; n < hd.frameCount && n < 4; ++n) LoadAniMoveFrameFromMemory(&img, data, size, n);
    LoadAniMoveFrameFromMemory(&img, data, size, hd.frameCount);
    return 0;
}
