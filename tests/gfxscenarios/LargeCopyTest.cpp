// The turned copies ("OBJCopyToCGB" and "CGBCopyToCGB" with ten arguments) with destination
// sizes at and past the image limits, played headless: a size the toolkit accepts (up to
// 64 Mi pixels, sides up to 65535) fills the buffer; a larger one is refused with the
// command's error and leaves the buffer empty (the two-argument "CGBCopyToCGB" after it says
// so); none of them crashes the player.
#include <gtest/gtest.h>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

using LargeCopy = GfxGameTest;

// The copies at the limit draw 64 Mi pixels and copy them once more: the players get time for
// that on a loaded machine, and much more in the unoptimised and sanitizer builds.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int kQuitMs = 10000;
#else
constexpr int kQuitMs = 40000;  // below the 60 s the fixture waits for a player
#endif

struct SizeCase {
    const char* name;
    const char* copy;    // the turned copy; its target is buffer 0
    bool refused;
    const char* error;   // the copy's error when refused
};

// Object 1 holds c.cg (14 x 14, a decoded stream with mask); buffer 2 holds b.cg (20 x 12, a decoded stream).
const char* const kObjError = "空のオブジェクト又は対応していない形式データを参照しました　『No:1』";
const char* const kCgbError = "ＣＧバッファ「No.2」空のバッファ又は対応していない形式データを参照しました";
const SizeCase kSizes[] = {
    {"obj_at_limit", "OBJCopyToCGB 0, 1, 8192, 8192, 0, 0, 14, 14, 0, 0", false, ""},
    {"obj_one_row_past", "OBJCopyToCGB 0, 1, 8192, 8193, 0, 0, 14, 14, 0, 0", true, kObjError},
    {"obj_40000_square", "OBJCopyToCGB 0, 1, 40000, 40000, 0, 0, 10, 10, 0, 0", true, kObjError},
    {"obj_max_sides", "OBJCopyToCGB 0, 1, 65535, 65535, 0, 0, 14, 14, 0, 0", true, kObjError},
    {"obj_side_past_16_bits", "OBJCopyToCGB 0, 1, 65536, 1, 0, 0, 14, 14, 0, 0", true, kObjError},
    // 6000 x 6000 turned by 45 degrees needs an 8485 x 8485 buffer.
    {"obj_turned_past", "OBJCopyToCGB 0, 1, 6000, 6000, 0, 0, 14, 14, 45, 0", true, kObjError},
    {"obj_negative", "OBJCopyToCGB 0, 1, -20, 10, 0, 0, 14, 14, 0, 0", true, kObjError},
    {"cgb_at_limit", "CGBCopyToCGB 0, 2, 16384, 4096, 0, 0, 20, 12, 0, 0", false, ""},
    {"cgb_40000_square", "CGBCopyToCGB 0, 2, 40000, 40000, 0, 0, 20, 12, 0, 0", true, kCgbError},
    {"cgb_turned_past", "CGBCopyToCGB 0, 2, 9000, 7500, 0, 0, 20, 12, 90, 2", true, kCgbError},
};

TEST_F(LargeCopy, SizesAtAndPastTheLimitsAreDrawnOrRefused) {
    std::vector<Child> players;
    for (const SizeCase& c : kSizes) {
        const std::string scenario = std::string("LoadOBJ 1, \"c.cg\"\nLoadCGB 2, \"b.cg\"\n") + c.copy +
                                     "\nCGBCopyToCGB 3, 0\n" + kIdle;
        ASSERT_NO_FATAL_FAILURE(Build(scenario, c.name));
        players.push_back(StartHeadless(c.name, kQuitMs));
    }
    for (size_t i = 0; i < players.size(); ++i) {
        const SizeCase& c = kSizes[i];
        SCOPED_TRACE(c.name);
        FinishHeadless(&players[i], c.name);
        ExpectIdleReached();
        if (!c.refused) {
            EXPECT_EQ(CountBoxes(), 0u) << stderr_;
            continue;
        }
        EXPECT_EQ(CountBoxes(), 2u) << stderr_;
        EXPECT_TRUE(HasBox(c.error)) << stderr_;
        EXPECT_TRUE(HasBox("ＣＧバッファ「No.0」空のバッファを参照しました")) << stderr_;
    }
}

}  // namespace
}  // namespace gfx
