// The Ogg Vorbis decoder on real encoded files: whole files, byte ranges of a packed file,
// and inputs that are missing, outside the file, not Vorbis, cut short or damaged.
#include "SoundTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsounds;

namespace {

uint64_t FileSize(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

TEST(VorbisDecoder, DecodesWholeFileWithItsRateLengthAndPitch) {
    std::string error;
    auto src = OpenVorbisFile(SoundDataPath(TONE_STEREO), 0, 0, &error);
    ASSERT_TRUE(src) << error;
    EXPECT_EQ(src->SampleRate(), TONE_STEREO_RATE);
    std::vector<float> pcm = DecodeAll(*src);
    EXPECT_EQ(pcm.size() / 2, static_cast<size_t>(TONE_STEREO_FRAMES));
    const double sineRms = TONE_AMPLITUDE / std::sqrt(2.0);
    EXPECT_NEAR(SideRms(pcm, 0, 0, pcm.size() / 2), sineRms, 0.02);
    EXPECT_NEAR(SideRms(pcm, 1, 0, pcm.size() / 2), sineRms, 0.02);
    // 440 Hz and 660 Hz for one second: two sign changes per period.
    EXPECT_NEAR(ZeroCrossings(pcm, 0, 0, pcm.size() / 2), 880, 6);
    EXPECT_NEAR(ZeroCrossings(pcm, 1, 0, pcm.size() / 2), 1320, 6);
    EXPECT_EQ(src->Read(pcm.data(), 16), 0) << "the end stays the end";
}

TEST(VorbisDecoder, MonoIsDoubledOntoBothSides) {
    auto src = OpenVorbisFile(SoundDataPath(TONE_MONO), 0, 0);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->SampleRate(), TONE_MONO_RATE);
    std::vector<float> pcm = DecodeAll(*src);
    ASSERT_EQ(pcm.size() / 2, static_cast<size_t>(TONE_MONO_FRAMES));
    for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
}

// Both entries of the pack decode exactly like their loose files; the noise around them and
// the other entry are never read (the stereo tone's range ends where the mono tone begins,
// so a read or a SEEK_END past the range would chain the two streams).
TEST(VorbisDecoder, ByteRangeOfPackedFileDecodesLikeTheLooseFile) {
    const uint32_t stereoSize = static_cast<uint32_t>(FileSize(SoundDataPath(TONE_STEREO)));
    const uint32_t monoSize = static_cast<uint32_t>(FileSize(SoundDataPath(TONE_MONO)));
    ASSERT_GT(stereoSize, 0u);
    struct Entry {
        const char* loose;
        uint32_t offset, size;
    } entries[] = {{TONE_STEREO, PACK_HEAD, stereoSize}, {TONE_MONO, PACK_HEAD + stereoSize, monoSize}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.loose);
        std::string error;
        auto packed = OpenVorbisFile(SoundDataPath(PACK), e.offset, e.size, &error);
        ASSERT_TRUE(packed) << error;
        auto loose = OpenVorbisFile(SoundDataPath(e.loose), 0, 0);
        ASSERT_TRUE(loose);
        EXPECT_EQ(packed->SampleRate(), loose->SampleRate());
        EXPECT_EQ(DecodeAll(*packed), DecodeAll(*loose));
    }
}

TEST(VorbisDecoder, RewindStartsAgainFromTheFirstFrame) {
    auto src = OpenVorbisFile(SoundDataPath(PACK), PACK_HEAD, static_cast<uint32_t>(FileSize(SoundDataPath(TONE_STEREO))));
    ASSERT_TRUE(src);
    std::vector<float> first = DecodeAll(*src);
    ASSERT_TRUE(src->Rewind());
    EXPECT_EQ(DecodeAll(*src), first);
}

TEST(VorbisDecoder, RefusesWhatIsNotAPlayableRange) {
    const std::string pack = SoundDataPath(PACK);
    const uint64_t packSize = FileSize(pack);
    struct Case {
        const char* what;
        std::string path;
        uint64_t offset, size;
    } cases[] = {
        {"missing file", SoundDataPath("no_such_sound.ogg"), 0, 0},
        {"a folder", std::string(ZARN_SOUND_DATA_DIR), 0, 0},
        {"range running past the end", pack, packSize - 10, 100},
        {"offset beyond the end", pack, packSize + 1, 10},
        {"size that wraps around", pack, PACK_HEAD, UINT64_MAX - 10},
        {"text named .ogg", SoundDataPath(NOT_OGG), 0, 0},
        {"the noise before the first entry", pack, 0, PACK_HEAD},
        {"the first 200 bytes of a stream", pack, PACK_HEAD, 200},
        {"one byte", pack, PACK_HEAD, 1},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenVorbisFile(c.path, c.offset, c.size, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    EXPECT_EQ(OpenVorbisMemory(nullptr, 0), nullptr);
}

// Cut-short and damaged streams either refuse to open or decode a bounded amount; none
// may read outside its bytes (the sanitizer build watches that).
TEST(VorbisDecoder, DamagedStreamsDecodeWhatTheyCan) {
    const std::vector<uint8_t> good = ReadBytes(SoundDataPath(NOISE));
    ASSERT_GT(good.size(), 40000u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool mustOpen;
        size_t minFrames;
    };
    std::vector<Case> cases;
    for (int percent : {25, 50, 90}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() * percent / 100);
        cases.push_back({"cut short", cut, true, static_cast<size_t>(NOISE_FRAMES) * (percent - 20) / 100});
    }
    std::vector<uint8_t> flipped = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) flipped[i] ^= 0x5A;
    cases.push_back({"damaged middle", flipped, true, NOISE_FRAMES / 3});
    std::vector<uint8_t> zeroed = good;
    for (size_t i = 4000; i < zeroed.size(); ++i) zeroed[i] = 0;
    cases.push_back({"zeroed after 4000 bytes", zeroed, false, 0});
    std::vector<uint8_t> badHeader = good;
    for (size_t i = 28; i < 120; ++i) badHeader[i] = static_cast<uint8_t>(i * 37);
    cases.push_back({"damaged header", badHeader, false, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto src = OpenVorbisMemory(c.bytes.data(), c.bytes.size());
        if (!src) {
            EXPECT_FALSE(c.mustOpen);
            continue;
        }
        std::vector<float> pcm = DecodeAll(*src);
        EXPECT_LE(pcm.size() / 2, static_cast<size_t>(NOISE_FRAMES));
        EXPECT_GE(pcm.size() / 2, c.minFrames);
        for (float x : pcm) ASSERT_TRUE(std::isfinite(x));
        src->Rewind();  // must not crash either way
    }
}
