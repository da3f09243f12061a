// The stream decoder (PNG, JPEG, BMP, GIF) and its size probe on arbitrary bytes: every size a
// stream declares, a GIF's images included, is checked before a decoder allocates for it.
#include <cstddef>
#include <cstdint>

#include "platform/ImageDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bound = 0;
    ProbeImageStreamBound(data, size, true, &bound);
    ProbeImageStreamBound(data, size / 2, false, &bound);
    DecodedImage out;
    if (DecodeImageStream(data, size, &out)) {
        volatile uint8_t sink = out.bgr.empty() ? 0 : out.bgr.back();
        (void)sink;
    }
    return 0;
}
