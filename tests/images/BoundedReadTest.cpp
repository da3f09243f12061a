// Reads bounded by what each format's head allows: sparse 1 GiB files and archive entries
// whose heads declare small pictures (or pictures beyond the limit) are loaded or refused
// without reading them whole, and the stream decoder refuses a GIF whose image is larger than
// the limit before the decoder allocates it. Each load runs in a child process whose peak
// resident memory is measured (a fork starts the child's peak afresh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "Fixtures.h"
#include "common/DataFiles.h"
#include "common/KeyScheme.h"
#include "graphics/CgLoad.h"
#include "platform/ImageDecode.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

// fn's result and the growth of the child's peak resident memory in MiB (-1: the child died).
struct Outcome {
    bool result = false;
    int64_t growthMiB = -1;
};
Outcome RunMeasured(const std::function<bool()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const bool ok = fn();
        getrusage(RUSAGE_SELF, &after);
        const int64_t report[2] = {ok ? 1 : 0, int64_t(after.ru_maxrss - before.ru_maxrss) / 1024};
        const ssize_t n = write(fds[1], report, sizeof report);
        _exit(n == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    int64_t report[2] = {0, -1};
    const ssize_t n = read(fds[0], report, sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {report[0] != 0, report[1]};
}

// The bytes at the start of a file that is then extended, as a hole, to `size` bytes.
std::string WriteSparse(const std::string& name, const std::vector<uint8_t>& head, uint64_t size) {
    const std::string path = WriteTempFile(name, head);
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
    return path;
}

// 2 x 2 "ZARNCG00" with a mask: one repeat run of 4 pixels, one repeat run of 4 mask bytes.
std::vector<uint8_t> SmallCg00(uint16_t w = 2, uint16_t h = 2) {
    Bytes b = Cg00Head(w, h, true);
    b.U16(4).Px(10, 20, 30).U16(4).U8(200);
    return b.v;
}

// "ZARNCG02" with a plain head and a 1 x 1 PNG whose stream length the head declares as
// `declared` (the stream is scrambled by that length, so its first bytes read as a PNG).
std::vector<uint8_t> StreamFile(uint32_t declared) {
    const uint8_t px[3] = {1, 2, 3};
    std::vector<uint8_t> png;
    EncodePngStream(1, 1, px, 3, &png);
    ApplyImageStreamKeystream(png.data(), png.size(), declared, 0, true);
    Bytes b;
    b.Str("ZARNCG02").U32(declared).U32(0).Raw(png);
    return b.v;
}

// A GIF of a 1 x 1 screen whose image descriptor gives w x h (the image data is a 1-pixel
// code stream, so a decoder that trusts the descriptor allocates w x h first).
std::vector<uint8_t> GifWithImage(uint16_t w, uint16_t h, bool strayByte = false) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF};
    if (strayByte) g.push_back(0x00);  // not a block start: decoders skip it
    const std::vector<uint8_t> image = {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                                        0, 2, 2, 0x44, 1, 0, 0x3B};
    g.insert(g.end(), image.begin(), image.end());
    return g;
}

}  // namespace

TEST(BoundedRead, SparseFilesAndEntriesAreReadOnlyAsFarAsTheirHeadsAllow) {
    const std::vector<uint8_t> cg00 = SmallCg00();
    Bytes msk;
    msk.Str("ZARNMSK00").U8(0).U16(2).U16(1).U16(2).U8(9);
    Bytes archive;
    archive.Str("xxxxx").Raw(cg00);
    // An AniMove entry claiming 80 million frames (a 960 MB table).
    Bytes anm;
    anm.U32(12 * 80000000u).U32(80000000u).U32(0);

    const std::string looseCg = WriteSparse("sparse.cg", cg00, kGiB);
    const std::string looseBig = WriteSparse("huge.cg", SmallCg00(65535, 65535), kGiB);
    const std::string looseMsk = WriteSparse("sparse.msk", msk.v, kGiB);
    const std::string looseStream = WriteSparse("claims.cg", StreamFile(uint32_t(kGiB - 64)), kGiB);
    const std::string pack = WriteSparse("sparse.dat", archive.v, kGiB);
    const std::string anmPath = WriteSparse("sparse.anm", anm.v, kGiB);
    // An archive with a plain index of 256 MiB: one real entry, then zeros; 4 KiB of data after
    // it. (Read whole and kept entry by entry, it once took twice its size.)
    Bytes index;
    index.U32(uint32_t(kGiB / 4 - 4)).Str("pic.cg").Zeros(260 - 6).U32(100).U32(24);
    const std::string bigIndex = WriteSparse("index.dat", index.v, kGiB / 4 + 4096);

    struct Case {
        const char* what;
        std::function<bool()> load;
        bool loads;
    };
    const Case cases[] = {
        {"loose ZARNCG00 followed by a hole",
         [&] {
             CGImage img;
             return LoadCgFromFileAny(&img, looseCg, 0, 0) && img.Width() == 2 && img.name == "sparse.cg" &&
                    ReadCgbMaskValue(img, 1, 1) == 200;
         },
         true},
        {"archive entry of 1 GiB holding a small ZARNCG00",
         [&] {
             CGImage img;
             return LoadCgFromFileAny(&img, pack, 5, kGiB - 5) && img.Width() == 2 && GetCgbPixelPtr(img, 0, 0)[2] == 30;
         },
         true},
        {"ZARNCG00 declaring 65535 x 65535", [&] {
             CGImage img;
             return LoadCgFromFileAny(&img, looseBig, 0, 0);
         },
         false},
        {"loose mask followed by a hole",
         [&] {
             MskImage m;
             return LoadMskFromFileRange(&m, looseMsk, 0, 0) && m.Width() == 2 && m.samples[1] == 9;
         },
         true},
        {"mask entry of 1 GiB",
         [&] {
             MskImage m;
             return LoadMskFromFileRange(&m, looseMsk, 0, kGiB) && m.samples[0] == 9;
         },
         true},
        {"stream file declaring a 1 GiB stream for a 1 x 1 picture", [&] {
             CGImage img;
             return LoadCgFromFileAny(&img, looseStream, 0, 0);
         },
         false},
        {"archive index of 256 MiB holding one entry",
         [&] {
             ArchiveIndex idx;
             return ReadArchiveIndex(bigIndex, 0, &idx, nullptr) && idx.entries.size() == 1 &&
                    std::strcmp(idx.entries[0].name, "pic.cg") == 0 && idx.entries[0].size == 24 &&
                    idx.dataStart == kGiB / 4;
         },
         true},
        {"AniMove table of 80 million frames", [&] {
             AniMoveHeader hd;
             return ReadAniMoveHeader(anmPath, 0, 0, &hd);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunMeasured(c.load);
        ASSERT_GE(o.growthMiB, 0) << "the child died";
        EXPECT_EQ(o.result, c.loads);
        EXPECT_LT(o.growthMiB, 64);
    }
    for (const std::string& p : {looseCg, looseBig, looseMsk, looseStream, pack, anmPath, bigIndex})
        std::filesystem::remove(p);
}

TEST(BoundedRead, StreamProbeGivesTheBoundOfTheDeclaredPicture) {
    const uint8_t px[3] = {1, 2, 3};
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePngStream(1, 1, px, 3, &png));
    const std::vector<uint8_t> bmp = MakeBmp(3, 2, std::vector<uint8_t>(18, 5));
    const std::vector<uint8_t> gif = GifWithImage(1, 1);
    // JPEG: an application segment before the frame header of 640 x 480.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F', 0xFF, 0xC0, 0x00, 0x11,
                                 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool complete;
        StreamProbe want;
        uint64_t w, h;
    };
    const Case cases[] = {
        {"png", png, true, StreamProbe::Bounded, 1, 1},
        {"png head only", std::vector<uint8_t>(png.begin(), png.begin() + 24), false, StreamProbe::Bounded, 1, 1},
        {"png cut in its magic", std::vector<uint8_t>(png.begin(), png.begin() + 12), false, StreamProbe::NeedMore, 0, 0},
        {"png cut, complete", std::vector<uint8_t>(png.begin(), png.begin() + 12), true, StreamProbe::Refused, 0, 0},
        {"bmp", bmp, true, StreamProbe::Bounded, 3, 2},
        {"gif", gif, true, StreamProbe::Bounded, 1, 1},
        {"jpeg", jpeg, false, StreamProbe::Bounded, 640, 480},
        {"jpeg before its frame header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 12), false,
         StreamProbe::NeedMore, 0, 0},
        {"jpeg without a frame header", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}, false, StreamProbe::Refused, 0, 0},
        {"unknown", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, false, StreamProbe::Refused, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t bound = 123;
        EXPECT_EQ(ProbeImageStreamBound(c.bytes.data(), c.bytes.size(), c.complete, &bound), c.want);
        if (c.want == StreamProbe::Bounded) {
            EXPECT_EQ(bound, GetImageStreamByteBound(c.w, c.h));
            EXPECT_GE(bound, 16 * c.w * c.h + (uint64_t(1) << 20));
        }
    }
    // Over the limit: a PNG of 8193 x 8192.
    std::vector<uint8_t> big = png;
    big[18] = 0x20;
    big[19] = 0x01;
    big[22] = 0x20;
    big[23] = 0x00;
    uint64_t bound = 0;
    EXPECT_EQ(ProbeImageStreamBound(big.data(), 24, false, &bound), StreamProbe::Refused);
}

// A 35-byte GIF of a 1 x 1 screen whose image is declared 20000 x 20000 (400 M pixels) once
// had the decoder allocate that image before anything was checked.
TEST(BoundedRead, GifImagesLargerThanTheLimitAreRefusedBeforeDecoding) {
    struct Case {
        const char* what;
        std::vector<uint8_t> gif;
        bool decodes;
    };
    std::vector<uint8_t> second = GifWithImage(1, 1);
    second.pop_back();  // no trailer yet: a second image follows, beyond the limit
    const std::vector<uint8_t> big = GifWithImage(20000, 20000);
    second.insert(second.end(), big.begin() + 19, big.end());
    const Case cases[] = {
        {"1 x 1 image", GifWithImage(1, 1), true},
        {"image larger than the screen, within the limit", GifWithImage(64, 64), true},
        {"image of 20000 x 20000", GifWithImage(20000, 20000), false},
        {"image of 8193 x 8192", GifWithImage(8193, 8192), false},
        {"oversized image after a stray byte", GifWithImage(20000, 20000, true), false},
        {"oversized second image", second, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunMeasured([&] {
            DecodedImage out;
            return DecodeImageStream(c.gif.data(), c.gif.size(), &out);
        });
        ASSERT_GE(o.growthMiB, 0) << "the child died";
        EXPECT_EQ(o.result, c.decodes);
        EXPECT_LT(o.growthMiB, 64);
    }
}
