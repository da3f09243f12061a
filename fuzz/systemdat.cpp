// Fuzz target: the game definition parser and its checks. Short inputs are also tried padded
// with zeros to the full size, so that every field gets fuzzed without a huge corpus.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/KeyScheme.h"
#include "common/SystemDat.h"

namespace {

void Try(const uint8_t* data, size_t size) {
    static auto sd = std::make_unique<SystemDat>();
    std::string error;
    if (ParseSystemDat(data, size, sd.get(), &error) && ValidateSystemDat(*sd, &error)) {
        CorrectKeyString(sd.get());
        (void)FormKeyCode(sd->def.gameCode);
        std::vector<uint8_t> again = SerializeSystemDat(*sd);
        if (again.size() != SYSTEMDAT_FILE_SIZE) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Try(data, size);
    if (size < SYSTEMDAT_FILE_SIZE) {
        static std::vector<uint8_t> padded(SYSTEMDAT_FILE_SIZE);
        std::memset(padded.data(), 0, padded.size());
        std::memcpy(padded.data(), data, size);
        Try(padded.data(), padded.size());
    }
    return 0;
}
