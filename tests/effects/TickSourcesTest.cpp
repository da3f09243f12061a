// Where the effect tick comes from: the preference file read at start-up sets it, clamped, so a
// 0 in the file does not make every worker spin and a huge value does not stall them.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Files.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "save/Prefs.h"

namespace {

TEST(EffectTickSources, PreferenceFileSetsTheTickClamped) {
    zarntest::TempDir dir;
    const std::filesystem::path p = dir.path() / "prefs.bin";
    struct Case { const char* what; std::vector<uint8_t> bytes; uint32_t tick; };
    const Case cases[] = {
        {"7 ms", {0, 16, 0, 0, 0, 7, 0, 0, 0}, 7},
        {"35 ms, the slow step of the system menu", {0, 16, 0, 0, 0, 35, 0, 0, 0}, 35},
        {"0 would spin", {0, 16, 0, 0, 0, 0, 0, 0, 0}, EFFECT_TICK_MIN_MS},
        {"a huge value would stall", {0, 16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, EFFECT_TICK_MAX_MS},
        {"one byte keeps the tick", {0}, 9},
    };
    for (const Case& c : cases) {
        SetEffectTickMs(9);
        zarntest::WriteBytes(p, c.bytes);
        ReadPrefsFile(p.string());
        EXPECT_EQ(EffectTickMs(), c.tick) << c.what;
        EXPECT_EQ(gEffectTickMs.load(), c.tick) << c.what;
    }
    SetEffectTickMs(EFFECT_TICK_MS);
    gFrameIntervalMs.store(16);
}

}  // namespace
