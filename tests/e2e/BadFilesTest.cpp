// Damaged files of the independent writers: the player says what is wrong in a message box and
// ends normally; it never crashes, hangs or shows the damaged picture.
#include "E2E.h"

#include <functional>

namespace {

using namespace e2e;

using Bytes = std::string;

// Overwrites two bytes in place, low byte first, and leaves the size alone. Both positions must
// already lie inside the data.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

struct BadCase {
    const char* name;
    const char* file;  // which file of the game is damaged
    // Receives the whole file and may change bytes or the length.
    std::function<void(Bytes&)> damage;
    const char* message;  // a part of the message box line
};

class BadFilesTest : public E2ETest, public ::testing::WithParamInterface<BadCase> {};

// Builds a complete valid game first and then spoils one file, so the message can be traced to
// that damage alone.
TEST_P(BadFilesTest, AreRefusedWithAMessage) {
    const BadCase& c = GetParam();
    const fs::path game = dir_ / "game";
    fs::create_directories(game / "seen");
    fs::create_directories(game / "cg");
    const std::string sys = (game / "system.dat").string();
    Python("write_systemdat.py", {sys});
    Python("write_cg00.py", {(game / "cg" / "pic.cg").string(), "--size", "40", "30"});
    WriteText(dir_ / "s.zsc", "seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    Tool({"compile", sys, (game / "seen").string(), (dir_ / "s.zsc").string()});

    const fs::path target = game / c.file;
    Bytes b = ReadAll(target);
    // Must come after the compile step, which needs an intact system.dat to write the Seen.
    c.damage(b);
    // Truncation matters for the shortened cases: without it the old tail would remain on disk.
    // The temporary stream closes here, before the player starts.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << b;

    ASSERT_EQ(Play(game, kPlayMs, dir_ / "frame.png"), 0) << output_;
    const std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty()) << output_;
    EXPECT_NE(boxes.front().find(c.message), std::string::npos) << boxes.front();
    // Nothing of the picture reaches the screen.
    Frame f;
    // A missing frame is accepted, as a refused game may end before it draws one. If there is a
    // frame, each of its bytes must be black.
    if (ReadFramePng(dir_ / "frame.png", &f)) {
        for (size_t i = 0; i < f.bgr.size(); ++i) ASSERT_EQ(f.bgr[i], 0) << "byte " << i;
    }
}

const char* const kCgRefused = "画像ファイルが読み込めません　『pic.cg』";
// Also expected for a cut header and for a file grown by one byte. The stored key contains the low
// byte of the file size, so a single appended byte makes it wrong without touching the key.
const char* const kKeyRefused = "キーコード不一致のため読み込みに失敗しました";

INSTANTIATE_TEST_SUITE_P(
    Damage, BadFilesTest,
    ::testing::Values(
        BadCase{"system_dat_short", "system.dat", [](Bytes& b) { b.resize(50000); }, "system.dat"},
        BadCase{"system_dat_no_width", "system.dat", [](Bytes& b) { Put16(b, 0x212, 0); }, "system.dat"},
        BadCase{"system_dat_title_unterminated", "system.dat",
                [](Bytes& b) { std::fill(b.begin() + 0x0A, b.begin() + 0x0A + 260, 'T'); }, "title"},
        BadCase{"seen_key_byte", "seen/seen0000.sdt",
                [](Bytes& b) {
                    uint32_t keyOffset;
                    std::memcpy(&keyOffset, &b[16], 4);
                    // The key string's offset is the fifth header field, at byte 16. Flipping the
                    // lowest bit of the first key byte is the smallest possible damage, and the
                    // file size stays the same.
                    b[keyOffset] = static_cast<char>(b[keyOffset] ^ 1);
                },
                kKeyRefused},
        BadCase{"seen_grown_by_a_byte", "seen/seen0000.sdt", [](Bytes& b) { b.push_back('\0'); }, kKeyRefused},
        BadCase{"seen_header_cut", "seen/seen0000.sdt", [](Bytes& b) { b.resize(15); }, kKeyRefused},
        BadCase{"cg_cut_in_the_runs", "cg/pic.cg", [](Bytes& b) { b.resize(200); }, kCgRefused},
        BadCase{"cg_repeat_past_the_end", "cg/pic.cg", [](Bytes& b) { Put16(b, 80, 0x7FFF); }, kCgRefused},
        BadCase{"cg_literal_past_the_end", "cg/pic.cg", [](Bytes& b) { Put16(b, 80, 0x8000 | 2000); }, kCgRefused},
        BadCase{"cg_header_width_mismatch", "cg/pic.cg", [](Bytes& b) { Put16(b, 12, 41); }, kCgRefused}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
