// The cursor file decoder on arbitrary bytes: directory, offsets, bitmap sizes, palettes and
// masks are checked before they are used.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CursorImage out;
    std::string problem;
    if (DecodeCursorFile(data, size, &out, &problem)) {
        volatile uint32_t sink = out.argb.empty() ? 0 : out.argb.back();
        (void)sink;
    }
    return 0;
}
