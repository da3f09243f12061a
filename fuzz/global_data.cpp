// Fuzz target: the global data reader's whole validation path (identity, length against the
// counts, every field), no state applied. An accepted file must write back to bytes that read
// the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "save/GlobalData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const GlobalDataLayout layout = [] {
        GlobalDataLayout l;
        l.dgCount = 3;
        l.sgCount = 2;
        l.voiceVolumeCount = 2;
        l.messageCounts = {3, 0, 1};
        l.choiceCounts = {1, 2, 0};
        return l;
    }();
    // Inputs that are only the tail of a file get a valid head, so the blocks after the
    // identity are reached without the fuzzer having to find the game code.
    std::vector<uint8_t> withHead;
    const uint8_t* bytes = data;
    size_t n = size;
    if (size > 0 && (data[0] & 1)) {
        withHead.assign(GLOBAL_HEAD_SIZE, 0);
        withHead[28] = 'g';
        withHead[29] = 'F';
        withHead.insert(withHead.end(), data + 1, data + size);
        bytes = withHead.data();
        n = withHead.size();
    }
    GlobalDataImage image;
    if (!ParseGlobalData(bytes, n, layout, "gF", &image, nullptr)) return 0;
    if (n != layout.FileSize()) __builtin_trap();
    const std::vector<uint8_t> again = SerializeGlobalData(image);
    GlobalDataImage second;
    if (!ParseGlobalData(again.data(), again.size(), layout, "gF", &second, nullptr)) __builtin_trap();
    if (SerializeGlobalData(second) != again) __builtin_trap();
    return 0;
}
