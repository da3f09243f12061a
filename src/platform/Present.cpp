// The presenter: the published frame, its conversion, and the choice of the presenter back
// end (BackEnds.h: the headless base here, the SDL presenters in PresentSdl.cpp).
#include "platform/Present.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZARN_PRESENT_SSSE3 1
#endif

#include "platform/BackEnds.h"
#include "platform/Frame.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PresentInternal.h"

namespace {

// State shared by the publishing side, which converts pixels into it, and the back end, which gets
// at it through GetPresenterFrame. The pixels, game size and pending rectangle are touched under
// its lock here.
PresenterFrame gFrame;
// The back end in use (main thread writes; the render thread reads the kind).
std::unique_ptr<PresenterBackEnd> gBackEnd;
// Lets PublishPresenterFrame choose its path without touching gBackEnd, which the main thread may
// be replacing at that moment.
std::atomic<PresenterKind> gKind{PresenterKind::None};

// Grows the pending rectangle to the bounding box of the old one and the new one; right and bottom
// are exclusive. (0,0,10,10) and (100,100,110,110) become (0,0,110,110), so untouched pixels
// between them are included. The caller holds gFrame.lock.
void UnitePending(int l, int t, int r, int b) {
    PresenterFrame& f = gFrame;
    if (!f.pendingAny) {
        f.pendingLeft = l;
        f.pendingTop = t;
        f.pendingRight = r;
        f.pendingBottom = b;
        f.pendingAny = true;
        return;
    }
    f.pendingLeft = std::min(f.pendingLeft, l);
    f.pendingTop = std::min(f.pendingTop, t);
    f.pendingRight = std::max(f.pendingRight, r);
    f.pendingBottom = std::max(f.pendingBottom, b);
}

#ifdef ZARN_PRESENT_SSSE3
// 16 pixels a step: three 16-byte loads hold 48 bytes (16 blue, green, red triples); each
// group of 4 triples is shuffled into 4 texels whose fourth byte is 0.
__attribute__((target("ssse3"))) size_t ConvertSsse3(const uint8_t* src, uint32_t* dst, size_t pixels) {
    // An index of -1 makes the shuffle write a zero byte, which becomes the unused top byte of
    // each texel.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    size_t i = 0;
    // Runs only while 16 whole pixels remain, so the three loads never read past the source row.
    for (; i + 16 <= pixels; i += 16, src += 48, dst += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(a, spread));
        // Triples straddle the loads: texels 4 to 7 start at byte 12, texels 8 to 11 at byte 24 (8
        // into b), and the last four at byte 36 (4 into c).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    // The count converted is a multiple of 16; the caller must finish the rest.
    return i;
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

PresenterFrame& GetPresenterFrame() { return gFrame; }

// Centres the game picture in the client area with its proportions kept. Returns true only when
// the width was the limit, so that spare room lies above and below; bars at the sides give false.
// 640x480 in 1280x720 gives 960x720 at x 160, false; in 800x800 it gives 800x600 at y 100, true.
bool FitGameView(int clientW, int clientH, int gameW, int gameH, bool neverEnlarge, int* x, int* y, int* w, int* h) {
    if (gameW <= 0 || gameH <= 0 || clientW <= 0 || clientH <= 0) {
        *x = *y = 0;
        *w = std::max(clientW, 0);
        *h = std::max(clientH, 0);
        return false;
    }
    // Exact integer quotients: the truncation of gameW / gameH x height without the rounding
    // error of a floating-point ratio (1280 / 720 x 720 must give 1280, not 1279).
    const int64_t gw = gameW, gh = gameH;
    if (!neverEnlarge) {
        int vw = static_cast<int>(gw * clientH / gh);
        if (vw <= clientW) {
            *x = (clientW - vw) / 2;
            *y = 0;
            *w = vw;
            *h = clientH;
            return false;
        }
        const int vh = static_cast<int>(gh * clientW / gw);
        *x = 0;
        *y = (clientH - vh) / 2;
        *w = clientW;
        *h = vh;
        return true;
    }
    // Without enlargement the game's own size caps both sides. 640x480 in 1280x720 stays 640x480
    // at (320,120); in 500x1000 the width limits it to 500x375.
    const int h0 = std::min(gameH, clientH), w0 = std::min(gameW, clientW);
    int vh = h0, vw = static_cast<int>(gw * h0 / gh);
    bool bars = false;
    if (vw > w0) {
        vw = w0;
        vh = static_cast<int>(gh * w0 / gw);
        bars = true;
    }
    *x = (clientW - vw) / 2;
    *y = (clientH - vh) / 2;
    *w = vw;
    *h = vh;
    return bars;
}

void FitPresenterView(int w, int h, bool neverEnlarge, int* x, int* y, int* vw, int* vh) {
    FitGameView(w, h, gFrame.gameWidth, gFrame.gameHeight, neverEnlarge, x, y, vw, vh);
}

// The base window back end ignores the render mode and yields the headless presenter.
std::unique_ptr<PresenterBackEnd> WindowBackEnd::MakePresenter(int) { return std::make_unique<PresenterBackEnd>(); }

uint8_t PresenterBackEnd::Kind() const { return static_cast<uint8_t>(PresenterKind::Headless); }

void PresenterBackEnd::TextureSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
}

// Puts blue in the lowest byte and leaves the top byte 0, matching the vector version's result.
void ConvertBgrRowToXrgbScalar(const uint8_t* src, uint32_t* dst, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x, src += 3)
        dst[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) | (static_cast<uint32_t>(src[2]) << 16);
}

// The vector pass takes whole groups of 16 and the scalar loop the remainder: of 35 pixels, 32 and
// then 3. Without SSSE3, done stays 0 and the scalar loop does the whole row.
void ConvertBgrRowToXrgb(const uint8_t* src, uint32_t* dst, size_t pixels) {
    size_t done = 0;
#ifdef ZARN_PRESENT_SSSE3
    if (HasSsse3()) done = ConvertSsse3(src, dst, pixels);
#endif
    ConvertBgrRowToXrgbScalar(src + 3 * done, dst + done, pixels - done);
}

// The smallest power of two from 128 to 4096 that holds the longer side: 640x480 gives 1024.
// Returns 0 when even 4096 is too small.
int GetPowerOfTwoTextureSide(int gameWidth, int gameHeight) {
    const int need = std::max(gameWidth, gameHeight);
    for (int side = 128; side <= 4096; side *= 2)
        if (side >= need) return side;
    return 0;
}

// The old back end goes first, then the frame is resized and blackened, and the kind is stored
// last, so a publisher that sees a windowed kind finds a frame of the right size.
PresenterKind CreatePresenter(int gameWidth, int gameHeight, int renderMode) {
    DestroyPresenter();
    {
        std::lock_guard<std::mutex> g(gFrame.lock);
        gFrame.gameWidth = std::max(0, gameWidth);
        gFrame.gameHeight = std::max(0, gameHeight);
        gFrame.renderMode = renderMode;
        gFrame.frame.assign(static_cast<size_t>(gFrame.gameWidth) * gFrame.gameHeight, 0);
        gFrame.pendingAny = false;
        // A new back end has none of the picture yet, so a partial upload would not be enough.
        gFrame.uploadWhole = true;
    }
    std::unique_ptr<PresenterBackEnd> chosen = GetWindowBackEnd().MakePresenter(renderMode);
    if (!chosen) chosen = std::make_unique<PresenterBackEnd>();
    const PresenterKind kind = static_cast<PresenterKind>(chosen->Kind());
    gBackEnd = std::move(chosen);
    gKind.store(kind);
    return kind;
}

void DestroyPresenter() {
    // Cleared before the back end is torn down, so later publications take the windowless path.
    gKind.store(PresenterKind::None);
    if (gBackEnd) gBackEnd->Destroy();
    gBackEnd.reset();
}

PresenterKind GetPresenterKind() { return gKind.load(); }

void SetPresenterBackgroundColor(uint8_t blue, uint8_t green, uint8_t red) {
    gFrame.background.store(static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) |
                            (static_cast<uint32_t>(red) << 16));
}

uint32_t GetPresenterBackgroundColor() { return gFrame.background.load(); }

// Takes a bottom-up image of 3 bytes per pixel and a changed rectangle in top-down coordinates. It
// converts and records the change; drawing is left to the main thread's turn.
void PublishPresenterFrame(const uint8_t* bits, int width, int height, int stride, int left, int top, int right,
                           int bottom) {
    if (bits == nullptr || width <= 0 || height <= 0) return;
    const PresenterKind kind = gKind.load();
    if (kind == PresenterKind::None || kind == PresenterKind::Headless) {
        // Without a window the last frame is kept for the harness.
        StoreLastFrameRect(bits, width, height, stride, left, top, right, bottom);
        ++gFrame.presented;
        return;
    }
    // ZARN_FRAME_PNG asks for the last frame in the windowed mode too.
    if (!GetHarnessSettings().framePngPath.empty())
        StoreLastFrameRect(bits, width, height, stride, left, top, right, bottom);
    {
        std::lock_guard<std::mutex> g(gFrame.lock);
        const int gw = gFrame.gameWidth, gh = gFrame.gameHeight;
        left = std::max(left, 0);
        top = std::max(top, 0);
        // Clipped to both the image and the game frame, as either may be the smaller; an empty
        // result returns without waking the pump.
        right = std::min({right, width, gw});
        bottom = std::min({bottom, height, gh});
        if (right <= left || bottom <= top) return;
        for (int y = top; y < bottom; ++y) {
            // Row 0 of the picture is the last one in memory: with height 480, y 0 reads stored
            // row 479.
            const uint8_t* s = bits + static_cast<size_t>(height - 1 - y) * stride + 3 * static_cast<size_t>(left);
            ConvertBgrRowToXrgb(s, gFrame.frame.data() + static_cast<size_t>(y) * gw + left,
                                static_cast<size_t>(right - left));
        }
        UnitePending(left, top, right, bottom);
    }
    // The main thread presents it on its next turn: wake its wait.
    WakePump();
}

void ServePresenter(bool repaint) {
    if (gBackEnd) gBackEnd->Serve(repaint);
}

void NotifyPresenterReset() {
    if (gBackEnd) gBackEnd->Reset();
}

void SetPresenterHold(bool hold) {
    gFrame.hold = hold;
    std::lock_guard<std::mutex> g(gFrame.lock);
    // Ending a hold asks for a whole upload; starting one leaves an earlier request standing.
    gFrame.uploadWhole = gFrame.uploadWhole || !hold;
}

// Either pointer may be null; with no back end both sizes are 0.
void GetPresenterTextureSize(int* width, int* height) {
    int w = 0, h = 0;
    if (gBackEnd) gBackEnd->TextureSize(&w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

uint64_t GetPresentedFrameCount() { return gFrame.presented.load(); }

bool IsPresenterTextureSmooth() { return gBackEnd && gBackEnd->TextureSmooth(); }

// With no back end this returns false and leaves xrgb unwritten.
bool ReadPresenterOutputPixel(int x, int y, uint32_t* xrgb) { return gBackEnd && gBackEnd->ReadOutputPixel(x, y, xrgb); }
