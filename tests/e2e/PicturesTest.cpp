// Pictures of the independent image writers shown by the headless player, pixel for pixel.
#include "Independent.h"

#include <cstring>

namespace {

using namespace e2e;
using namespace e2e_independent;

// (c) A ZARNCG00 picture (runs across row ends, a repeat of 0, an empty literal, row padding,
// a mask, header offsets, a picture running past the screen's edge) and ZARNCG01/02 pictures
// (upside-down PNG streams, their keystreams, a scrambled or plain head, a grey mask stream)
// loaded into an object and shown: the frame holds exactly their pixels.
struct CgCase {
    int w, h;
    bool mask;
    int ox = 0, oy = 0;        // where the stored pixels lie in the picture (ZARNCG00 only)
    const char* format = "00";  // ZARNCG00, or the stream files ZARNCG01 and ZARNCG02
    bool plainHead = false;     // stream files: the head stored plain
};

class CgTest : public IndependentTest, public ::testing::WithParamInterface<CgCase> {};

TEST_P(CgTest, PictureIsShownPixelForPixel) {
    const CgCase c = GetParam();
    SystemDat();
    const bool stream = std::string(c.format) != "00";
    std::vector<std::string> args = {(Game() / "cg" / "pic.cg").string(), "--size", std::to_string(c.w),
                                     std::to_string(c.h), "--expect", (dir_ / "pic.rgba").string()};
    if (!c.mask) args.push_back("--no-mask");
    if (stream) {
        args.insert(args.begin(), c.format);
        if (c.plainHead) args.push_back("--plain-head");
    } else {
        args.insert(args.end(), {"--offset", std::to_string(c.ox), std::to_string(c.oy)});
    }
    fs::create_directories(Game() / "cg");
    Python(stream ? "write_cg_stream.py" : "write_cg00.py", args);
    Compile("seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    ASSERT_EQ(Play(Game(), kPlayMs, dir_ / "frame.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    Frame f;
    ASSERT_TRUE(ReadFramePng(dir_ / "frame.png", &f));
    ASSERT_EQ(f.width, 333u);
    ASSERT_EQ(f.height, 222u);

    // the expected picture: "W H X Y\n", then R, G, B, mask per pixel, top row first
    const std::string e = ReadAll(dir_ / "pic.rgba");
    const size_t nl = e.find('\n');
    ASSERT_NE(nl, std::string::npos);
    ASSERT_EQ(e.size(), nl + 1 + static_cast<size_t>(c.w) * c.h * 4);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(e.data() + nl + 1);

    // Nothing else is drawn: the screen stays black. A masked pixel moves toward its colour by
    // a = (mask * 255) >> 8 (so 254 for an opaque mask), then d + (((c - d) * a) >> 8).
    int wrong = 0;
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t want[3] = {0, 0, 0};  // blue, green, red
            const int sx = static_cast<int>(x) - c.ox, sy = static_cast<int>(y) - c.oy;
            if (sx >= 0 && sy >= 0 && sx < c.w && sy < c.h) {
                const uint8_t* p = px + (static_cast<size_t>(sy) * c.w + sx) * 4;
                const int a = c.mask ? (p[3] * 255) >> 8 : 255;
                for (int k = 0; k < 3; ++k) want[k] = static_cast<uint8_t>(a == 255 ? p[2 - k] : (p[2 - k] * a) >> 8);
            }
            const uint8_t* got = f.At(x, y);
            if (std::memcmp(got, want, 3) != 0 && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got BGR " << int(got[0]) << " " << int(got[1]) << " "
                              << int(got[2]) << ", want " << int(want[0]) << " " << int(want[1]) << " "
                              << int(want[2]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CgTest,
                         ::testing::Values(CgCase{7, 5, false}, CgCase{7, 5, true}, CgCase{13, 4, true},
                                           CgCase{4, 9, false}, CgCase{130, 61, true}, CgCase{7, 5, true, 3, 2},
                                           CgCase{13, 4, false, 325, 220}, CgCase{7, 5, true, 0, 0, "02"},
                                           CgCase{300, 5, true, 0, 0, "01"}, CgCase{9, 3, false, 0, 0, "01", true},
                                           CgCase{41, 6, false, 0, 0, "02", true}),
                         [](const auto& info) {
                             const CgCase& c = info.param;
                             return "cg" + std::string(c.format) + "_" + std::to_string(c.w) + "x" +
                                    std::to_string(c.h) + (c.mask ? "_mask" : "_opaque") +
                                    (c.plainHead ? "_plain_head" : "") + "_at_" + std::to_string(c.ox) + "_" +
                                    std::to_string(c.oy);
                         });

// A picture in a scrambled archive of the CG group is shown like the loose one.
TEST_F(IndependentTest, CgIsReadFromAScrambledArchive) {
    SystemDat();
    const std::string sys = (Game() / "system.dat").string();
    Python("write_cg00.py", {(dir_ / "pic.cg").string(), "--no-mask"});
    Python("write_archive.py", {(Game() / "cg.dat").string(), "scrambled", sys, (dir_ / "pic.cg").string()});
    Compile("seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    ASSERT_EQ(Play(Game(), kPlayMs, dir_ / "frame.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    Frame f;
    ASSERT_TRUE(ReadFramePng(dir_ / "frame.png", &f));
    // the top left pixel of the pattern: red 200, green 40, blue 10
    const uint8_t want[3] = {10, 40, 200};
    EXPECT_EQ(std::memcmp(f.At(1, 0), want, 3), 0);
}

}  // namespace
