// The presenters over SDL (see Present.h for the threads and kinds).
#include "platform/Present.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Frame.h"
#include "platform/Platform.h"
#include "platform/PlatformSdl.h"

namespace {

struct PresenterState {
    std::mutex lock;                       // the published frame and the pending rectangle
    std::atomic<PresenterKind> kind{PresenterKind::None};
    int gameWidth = 0, gameHeight = 0;
    int renderMode = 1;
    std::vector<uint32_t> frame;           // the picture, 0x00RRGGBB, top-down rows
    SDL_Rect pending{0, 0, 0, 0};          // part of `frame` not yet uploaded
    bool pendingAny = false;
    bool uploadWhole = true;
    std::atomic<bool> hold{false};
    std::atomic<uint64_t> presented{0};
    // Main thread only.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
};

PresenterState gPresenter;

void UnitePending(int l, int t, int r, int b) {
    if (!gPresenter.pendingAny) {
        gPresenter.pending = SDL_Rect{l, t, r - l, b - t};
        gPresenter.pendingAny = true;
        return;
    }
    SDL_Rect& p = gPresenter.pending;
    const int nl = std::min(p.x, l), nt = std::min(p.y, t);
    const int nr = std::max(p.x + p.w, r), nb = std::max(p.y + p.h, b);
    p = SDL_Rect{nl, nt, nr - nl, nb - nt};
}

// The game picture placed in an output of w x h keeping its aspect ratio.
SDL_Rect FitView(int w, int h) {
    const int gw = gPresenter.gameWidth, gh = gPresenter.gameHeight;
    if (gw <= 0 || gh <= 0 || w <= 0 || h <= 0) return SDL_Rect{0, 0, w, h};
    int vw = w, vh = static_cast<int>(static_cast<int64_t>(w) * gh / gw);
    if (vh > h) {
        vh = h;
        vw = static_cast<int>(static_cast<int64_t>(h) * gw / gh);
    }
    return SDL_Rect{(w - vw) / 2, (h - vh) / 2, vw, vh};
}

void DestroyTexture() {
    if (gPresenter.texture != nullptr) SDL_DestroyTexture(gPresenter.texture);
    gPresenter.texture = nullptr;
    gPresenter.textureWidth = gPresenter.textureHeight = 0;
}

bool MakeTexture() {
    DestroyTexture();
    int w = gPresenter.gameWidth, h = gPresenter.gameHeight;
    if (gPresenter.renderMode == 2) {
        const int side = GetPowerOfTwoTextureSide(w, h);
        if (side != 0) w = h = side;
    }
    gPresenter.texture = SDL_CreateTexture(gPresenter.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (gPresenter.texture == nullptr) return false;
    gPresenter.textureWidth = w;
    gPresenter.textureHeight = h;
    // A power-of-two texture is larger than the picture: clear the part it never covers.
    if (w != gPresenter.gameWidth || h != gPresenter.gameHeight) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(gPresenter.texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, 4 * w, 0);
            SDL_UnlockTexture(gPresenter.texture);
        }
    }
    gPresenter.uploadWhole = true;
    return true;
}

void ServeAccelerated(bool repaint) {
    if (gPresenter.texture == nullptr && !MakeTexture()) return;
    {
        std::lock_guard<std::mutex> g(gPresenter.lock);
        if (!gPresenter.pendingAny && !gPresenter.uploadWhole && !repaint) return;
        const int pitch = gPresenter.gameWidth * 4;
        if (gPresenter.uploadWhole) {
            const SDL_Rect all{0, 0, gPresenter.gameWidth, gPresenter.gameHeight};
            SDL_UpdateTexture(gPresenter.texture, &all, gPresenter.frame.data(), pitch);
            gPresenter.uploadWhole = false;
        } else if (gPresenter.pendingAny) {
            const SDL_Rect& p = gPresenter.pending;
            const uint32_t* first = gPresenter.frame.data() + static_cast<size_t>(p.y) * gPresenter.gameWidth + p.x;
            SDL_UpdateTexture(gPresenter.texture, &p, first, pitch);
        }
        gPresenter.pendingAny = false;
    }
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(gPresenter.renderer, &ow, &oh);
    SDL_SetRenderDrawColor(gPresenter.renderer, 0, 0, 0, 255);
    SDL_RenderClear(gPresenter.renderer);
    if (!gPresenter.hold.load()) {
        const SDL_Rect src{0, 0, gPresenter.gameWidth, gPresenter.gameHeight};
        const SDL_Rect dst = FitView(ow, oh);
        SDL_RenderCopy(gPresenter.renderer, gPresenter.texture, &src, &dst);
    }
    SDL_RenderPresent(gPresenter.renderer);
    ++gPresenter.presented;
}

void ServeSoftware(bool repaint) {
    SDL_Window* window = GetMainSdlWindow();
    if (window == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    std::lock_guard<std::mutex> g(gPresenter.lock);
    if (!gPresenter.pendingAny && !gPresenter.uploadWhole && !repaint) return;
    gPresenter.pendingAny = false;
    gPresenter.uploadWhole = false;
    const SDL_Rect view = FitView(surface->w, surface->h);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (!gPresenter.hold.load()) {
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
            gPresenter.frame.data(), gPresenter.gameWidth, gPresenter.gameHeight, 32, gPresenter.gameWidth * 4,
            SDL_PIXELFORMAT_RGB888);
        if (picture != nullptr) {
            SDL_Rect dst = view;
            if (view.w == gPresenter.gameWidth && view.h == gPresenter.gameHeight)
                SDL_BlitSurface(picture, nullptr, surface, &dst);
            else
                SDL_BlitScaled(picture, nullptr, surface, &dst);
            SDL_FreeSurface(picture);
        }
    }
    SDL_UpdateWindowSurface(window);
    ++gPresenter.presented;
}

// The pump serves the presenter on every turn; exposes and size changes ask for a whole
// repaint, lost render targets for a new texture.
std::atomic<bool> gRepaintWanted{false};

void ServePresenterOnPumpTurn() { ServePresenter(gRepaintWanted.exchange(false)); }

void WatchPresenterEvents(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        NotifyPresenterReset();
    } else if (event.type == SDL_WINDOWEVENT &&
               (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        gRepaintWanted.store(true);
    }
}

}  // namespace

int GetPowerOfTwoTextureSide(int gameWidth, int gameHeight) {
    const int need = std::max(gameWidth, gameHeight);
    for (int side = 128; side <= 4096; side *= 2)
        if (side >= need) return side;
    return 0;
}

PresenterKind CreatePresenter(int gameWidth, int gameHeight, int renderMode) {
    DestroyPresenter();
    {
        std::lock_guard<std::mutex> g(gPresenter.lock);
        gPresenter.gameWidth = std::max(0, gameWidth);
        gPresenter.gameHeight = std::max(0, gameHeight);
        gPresenter.renderMode = renderMode;
        gPresenter.frame.assign(static_cast<size_t>(gPresenter.gameWidth) * gPresenter.gameHeight, 0);
        gPresenter.pendingAny = false;
        gPresenter.uploadWhole = true;
    }
    PresenterKind kind = PresenterKind::Headless;
    SDL_Window* window = IsHeadless() ? nullptr : GetMainSdlWindow();
    if (window != nullptr) {
        kind = PresenterKind::Software;
        if (renderMode != 0) {
            // A texture takes its scaling filter from the hint when it is made: set it first.
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
            gPresenter.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
            if (gPresenter.renderer != nullptr && MakeTexture()) {
                kind = PresenterKind::Accelerated;
            } else {
                DestroyTexture();
                if (gPresenter.renderer != nullptr) SDL_DestroyRenderer(gPresenter.renderer);
                gPresenter.renderer = nullptr;
            }
        }
    }
    gPresenter.kind = kind;
    SetSdlEventWatcher(WatchPresenterEvents);
    SetPumpTurnHook(ServePresenterOnPumpTurn);
    return kind;
}

void DestroyPresenter() {
    SetPumpTurnHook(nullptr);
    SetSdlEventWatcher(nullptr);
    gPresenter.kind = PresenterKind::None;
    DestroyTexture();
    if (gPresenter.renderer != nullptr) SDL_DestroyRenderer(gPresenter.renderer);
    gPresenter.renderer = nullptr;
}

PresenterKind GetPresenterKind() { return gPresenter.kind.load(); }

void PublishPresenterFrame(const uint8_t* bits, int width, int height, int stride, int left, int top, int right,
                           int bottom) {
    if (bits == nullptr || width <= 0 || height <= 0) return;
    const PresenterKind kind = gPresenter.kind.load();
    if (kind == PresenterKind::None || kind == PresenterKind::Headless) {
        // Without a window the last frame is kept for the harness.
        StoreLastFrame(bits, width, height, stride);
        ++gPresenter.presented;
        return;
    }
    // ZARN_FRAME_PNG asks for the last frame in the windowed mode too.
    if (!GetHarnessSettings().framePngPath.empty()) StoreLastFrame(bits, width, height, stride);
    std::lock_guard<std::mutex> g(gPresenter.lock);
    const int gw = gPresenter.gameWidth, gh = gPresenter.gameHeight;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min({right, width, gw});
    bottom = std::min({bottom, height, gh});
    if (right <= left || bottom <= top) return;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* s = bits + static_cast<size_t>(height - 1 - y) * stride + 3 * static_cast<size_t>(left);
        uint32_t* d = gPresenter.frame.data() + static_cast<size_t>(y) * gw + left;
        for (int x = left; x < right; ++x, s += 3) *d++ = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
                                                         (static_cast<uint32_t>(s[2]) << 16);
    }
    UnitePending(left, top, right, bottom);
}

void ServePresenter(bool repaint) {
    switch (gPresenter.kind.load()) {
    case PresenterKind::Accelerated:
        ServeAccelerated(repaint);
        break;
    case PresenterKind::Software:
        ServeSoftware(repaint);
        break;
    default:
        break;
    }
}

void NotifyPresenterReset() {
    if (gPresenter.kind.load() != PresenterKind::Accelerated) return;
    DestroyTexture();
    std::lock_guard<std::mutex> g(gPresenter.lock);
    gPresenter.uploadWhole = true;
}

void SetPresenterHold(bool hold) {
    gPresenter.hold = hold;
    std::lock_guard<std::mutex> g(gPresenter.lock);
    gPresenter.uploadWhole = gPresenter.uploadWhole || !hold;
}

void GetPresenterTextureSize(int* width, int* height) {
    if (width != nullptr) *width = gPresenter.textureWidth;
    if (height != nullptr) *height = gPresenter.textureHeight;
}

uint64_t GetPresentedFrameCount() { return gPresenter.presented.load(); }

bool IsPresenterTextureSmooth() {
    SDL_ScaleMode mode = SDL_ScaleModeNearest;
    return gPresenter.texture != nullptr && SDL_GetTextureScaleMode(gPresenter.texture, &mode) == 0 &&
           mode == SDL_ScaleModeLinear;
}
