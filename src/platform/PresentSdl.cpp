// The SDL presenters (see Present.h): the accelerated one over SDL_Renderer with one streaming
// texture, and the software one over the window surface.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PlatformSdl.h"
#include "platform/Present.h"
#include "platform/PresentInternal.h"
#include "platform/SystemMenu.h"

namespace {

// The pump serves the presenter on every turn; exposes and size changes ask for a whole
// repaint, lost render targets for a new texture.
std::atomic<bool> gRepaintWanted{false};

void ServePresenterOnPumpTurn() {
    // The exchange reads and clears the flag in one step, so an expose that comes in just after it
    // is kept for the next turn. It runs ahead of the || below, which would otherwise skip it
    // while the menu wants a frame and leave a stale request behind.
    const bool repaint = gRepaintWanted.exchange(false);
    ServePresenter(SystemMenuSdlWantsFrame() || repaint);
}

// Runs for SDL events while a presenter is attached. It draws nothing itself: several exposes
// before the next pump turn collapse into one repaint through the flag.
void WatchPresenterEvents(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        // The texture is made again from the presenter's copy of the picture, through a paint
        // of the window procedure (which marks the paint state for the frame ticker).
        NotifyPresenterReset();
        QueueMessage(WM_PAINT, 0, 0);
    } else if (event.type == SDL_WINDOWEVENT &&
               (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        gRepaintWanted.store(true);
    }
}

SDL_Rect FitView(int w, int h, bool neverEnlarge) {
    SDL_Rect r{0, 0, 0, 0};
    FitPresenterView(w, h, neverEnlarge, &r.x, &r.y, &r.w, &r.h);
    return r;
}

// Both presenters are served by the pump and watch the window's events.
class SdlPresenterBase : public PresenterBackEnd {
public:
    bool KeepsFrame() const override { return true; }
    // Takes both callbacks away. A derived presenter calls this before it frees its own SDL
    // objects, so that no pump turn or event reaches a half-destroyed presenter.
    void Destroy() override {
        SetPumpTurnHook(nullptr);
        SetSdlEventWatcher(nullptr);
    }

protected:
    // Create calls this as its last step, once nothing can fail any more, so a presenter that
    // could not be made leaves no callbacks behind.
    void Attach() {
        SetSdlEventWatcher(WatchPresenterEvents);
        SetPumpTurnHook(ServePresenterOnPumpTurn);
    }
};

class AcceleratedPresenter final : public SdlPresenterBase {
public:
    uint8_t Kind() const override { return static_cast<uint8_t>(PresenterKind::Accelerated); }

    bool Create(int renderMode) override {
        SDL_Window* window = GetMainSdlWindow();
        if (window == nullptr) return false;
        // Must be stored before MakeTexture runs, which picks the texture size from it.
        renderMode_ = renderMode;
        // A texture takes its scaling filter from the hint when it is made: set it first.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        // Release copes with either failure: a missing renderer, or a renderer whose texture could
        // not be made.
        if (renderer_ == nullptr || !MakeTexture()) {
            Release();
            return false;
        }
        Attach();
        return true;
    }

    void Destroy() override {
        SdlPresenterBase::Destroy();
        Release();
    }

    // Works in two halves: the upload under the frame's lock, then the drawing and the present
    // without it, so a slow present does not block a publisher.
    void Serve(bool repaint) override {
        PresenterFrame& f = GetPresenterFrame();
        // The texture is missing after Reset or a failed attempt, and each later turn tries again.
        // This has to come before the lock is taken: MakeTexture locks the same non-recursive
        // mutex.
        if (texture_ == nullptr && !MakeTexture()) return;
        {
            std::lock_guard<std::mutex> g(f.lock);
            if (!f.pendingAny && !f.uploadWhole && !repaint) return;
            const int pitch = f.gameWidth * 4;
            // A whole upload includes whatever is pending, so it goes first and the pending mark
            // is cleared for both cases.
            if (f.uploadWhole) {
                const SDL_Rect all{0, 0, f.gameWidth, f.gameHeight};
                SDL_UpdateTexture(texture_, &all, f.frame.data(), pitch);
                f.uploadWhole = false;
            } else if (f.pendingAny) {
                // Right and bottom are exclusive. With a game width of 800 and a pending area of
                // [100, 300) x [50, 80), p is 200 x 30 at (100, 50) and first is texel 50 * 800 +
                // 100 = 40100. The pitch stays that of a full row, 3200 bytes, because the source
                // is a window into the whole frame.
                const SDL_Rect p{f.pendingLeft, f.pendingTop, f.pendingRight - f.pendingLeft, f.pendingBottom - f.pendingTop};
                const uint32_t* first = f.frame.data() + static_cast<size_t>(p.y) * f.gameWidth + p.x;
                SDL_UpdateTexture(texture_, &p, first, pitch);
            }
            f.pendingAny = false;
        }
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        // While held, just the black clear (and the menu) is shown. The upload above has still
        // happened, so the texture keeps up with the picture.
        if (!f.hold.load()) {
            // In mode 2 the texture can be larger than the picture; a null source would draw its
            // empty margin too.
            const SDL_Rect src{0, 0, f.gameWidth, f.gameHeight};
            const SDL_Rect dst = FitView(ow, oh, false);
            SDL_RenderCopy(renderer_, texture_, &src, &dst);
        }
        DrawSystemMenuSdl(renderer_);
        SDL_RenderPresent(renderer_);
        ++f.presented;
    }

    // Drops the texture but keeps the renderer. The next Serve finds the texture missing and makes
    // it again.
    void Reset() override {
        DestroyTexture();
        PresenterFrame& f = GetPresenterFrame();
        std::lock_guard<std::mutex> g(f.lock);
        f.uploadWhole = true;
    }

    void TextureSize(int* width, int* height) const override {
        *width = textureWidth_;
        *height = textureHeight_;
    }

    // Asks the texture itself, not the hint, since the hint is a mere request. A failed query
    // counts as not smooth.
    bool TextureSmooth() const override {
        SDL_ScaleMode mode = SDL_ScaleModeNearest;
        return texture_ != nullptr && SDL_GetTextureScaleMode(texture_, &mode) == 0 && mode == SDL_ScaleModeLinear;
    }

private:
    void DestroyTexture() {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        textureWidth_ = textureHeight_ = 0;
    }

    // The texture goes first: destroying an SDL renderer also frees its textures, which would
    // leave texture_ dangling.
    void Release() {
        DestroyTexture();
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }

    bool MakeTexture() {
        DestroyTexture();
        PresenterFrame& f = GetPresenterFrame();
        int w = f.gameWidth, h = f.gameHeight;
        if (renderMode_ == 2) {
            // A side of 0 means that no allowed square holds the picture; the texture then keeps
            // the game size.
            const int side = GetPowerOfTwoTextureSide(w, h);
            if (side != 0) w = h = side;
        }
        // RGB888 is a 32-bit format in SDL2 laid out as 0x00RRGGBB, the same as the frame's words,
        // so uploads need no conversion.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (texture_ == nullptr) return false;
        textureWidth_ = w;
        textureHeight_ = h;
        // A power-of-two texture is larger than the picture: clear the part it never covers.
        if (w != f.gameWidth || h != f.gameHeight) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
                // Cleared row by row because the pitch may be larger than the 4 * w bytes of
                // texels in a row.
                for (int y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, 4 * w, 0);
                SDL_UnlockTexture(texture_);
            }
        }
        // The new texture holds nothing of the picture yet, so a partial upload would not be
        // enough.
        std::lock_guard<std::mutex> g(f.lock);
        f.uploadWhole = true;
        return true;
    }

    int renderMode_ = 1;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
};

// Keeps no drawing state of its own: the window surface is fetched for each use and the picture is
// read straight from the shared frame.
class SoftwarePresenter final : public SdlPresenterBase {
public:
    uint8_t Kind() const override { return static_cast<uint8_t>(PresenterKind::Software); }

    bool Create(int) override {
        if (GetMainSdlWindow() == nullptr) return false;
        Attach();
        return true;
    }

    void Serve(bool repaint) override {
        SDL_Window* window = GetMainSdlWindow();
        if (window == nullptr) return;
        // Fetched anew each time, since a size change of the window makes the earlier surface
        // invalid.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return;
        PresenterFrame& f = GetPresenterFrame();
        // Held through the blit below, which reads f.frame in place; a publisher writing meanwhile
        // would mix two pictures.
        std::lock_guard<std::mutex> g(f.lock);
        if (!f.pendingAny && !f.uploadWhole && !repaint) return;
        // Every present here redraws the whole picture, so the pending rectangle itself is not
        // needed, only the fact that there is one.
        f.pendingAny = false;
        f.uploadWhole = false;
        const SDL_Rect view = FitView(surface->w, surface->h, true);
        if (f.hold.load()) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        } else {
            // The bars beside or above and below the picture take the scene's background colour.
            const uint32_t bg = f.background.load();
            const uint32_t colour = SDL_MapRGB(surface->format, static_cast<uint8_t>(bg >> 16),
                                               static_cast<uint8_t>(bg >> 8), static_cast<uint8_t>(bg));
            // Top and bottom bars span the full width, the side bars just the height of the view,
            // so none overlap. For a view of 800 x 600 at (560, 240) in a surface of 1920 x 1080
            // they are 1920 x 240 at y 0 and y 840, and 560 x 600 at x 0 and x 1360. Empty bars
            // are skipped.
            const SDL_Rect bars[4] = {{0, 0, surface->w, view.y},
                                      {0, view.y + view.h, surface->w, surface->h - view.y - view.h},
                                      {0, view.y, view.x, view.h},
                                      {view.x + view.w, view.y, surface->w - view.x - view.w, view.h}};
            for (const SDL_Rect& r : bars)
                if (r.w > 0 && r.h > 0) SDL_FillRect(surface, &r, colour);
            // Wraps the frame's memory without copying it; SDL_FreeSurface below frees the
            // wrapper, not the pixels.
            SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(f.frame.data(), f.gameWidth, f.gameHeight, 32,
                                                                      f.gameWidth * 4, SDL_PIXELFORMAT_RGB888);
            if (picture != nullptr) {
                // SDL writes the clipped rectangle back into the one it is given, hence a copy of
                // view.
                SDL_Rect dst = view;
                if (view.w == f.gameWidth && view.h == f.gameHeight)
                    SDL_BlitSurface(picture, nullptr, surface, &dst);
                else
                    SDL_BlitScaled(picture, nullptr, surface, &dst);
                SDL_FreeSurface(picture);
            }
        }
        if (IsSystemMenuOpen() || IsTitleBarShown()) {
            // The menu is drawn into the window surface by a software renderer of its own.
            if (SDL_Renderer* menu = SDL_CreateSoftwareRenderer(surface)) {
                DrawSystemMenuSdl(menu);
                // SDL may batch drawing commands; presenting runs them, so the menu is in the
                // surface before the renderer goes and the window is updated.
                SDL_RenderPresent(menu);
                SDL_DestroyRenderer(menu);
            }
        }
        SDL_UpdateWindowSurface(window);
        ++f.presented;
    }

    // Reads back what is in the window surface, menu included. On false, *xrgb is left as it was.
    bool ReadOutputPixel(int x, int y, uint32_t* xrgb) override {
        SDL_Window* window = GetMainSdlWindow();
        SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
        if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return false;
        const int bpp = surface->format->BytesPerPixel;
        if (bpp < 1 || bpp > 4 || SDL_LockSurface(surface) != 0) return false;
        uint32_t raw = 0;
        // Copies just the bytes of one pixel: reading four for a narrower format would run past
        // the end of the last row. With a pitch of 3200 and 4 bytes a pixel, (10, 2) is at byte
        // 6440.
        std::memcpy(&raw, static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch +
                              static_cast<size_t>(x) * bpp,
                    static_cast<size_t>(bpp));
        SDL_UnlockSurface(surface);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(raw, surface->format, &r, &g, &b);
        *xrgb = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
        return true;
    }
};

}  // namespace

// Returns null when Create fails, so a caller that gets an object has one that is already
// attached.
std::unique_ptr<PresenterBackEnd> MakeSdlPresenter(bool accelerated, int renderMode) {
    std::unique_ptr<PresenterBackEnd> p;
    if (accelerated) p = std::make_unique<AcceleratedPresenter>();
    else p = std::make_unique<SoftwarePresenter>();
    if (!p->Create(renderMode)) return nullptr;
    return p;
}
