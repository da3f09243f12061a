// "ZARNMSK00" decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/CgLoad.h"

// Reads one value back from each mask the decoder accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MskImage m;
    if (DecodeMsk(&m, data, size)) {
        // Both coordinates are one past the last index, so clamping is exercised.
        volatile uint8_t sink = ReadMskClamped(m, int32_t(m.Width()), int32_t(m.Height()));
        (void)sink;
    }
    return 0;
}
