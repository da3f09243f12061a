// The presenters: how the composed screen picture reaches the window.
//
// Threads: the render thread composes and calls PublishPresenterFrame, which copies the
// changed part of the picture into the presenter's own frame (a 32-bit top-down copy of the
// whole picture) under the presenter's lock and marks it pending. All SDL work (renderer,
// texture, window surface) happens on the main thread in ServePresenter, which the message
// pump calls on every turn: it uploads the pending part and presents, outside every scene
// lock, so a present that waits for the display never holds up the composer or the script.
//
// Kinds, chosen by CreatePresenter from the window back end (BackEnds.h):
//   headless     - no window output; every published frame is handed to StoreLastFrame
//                  (ZARN_FRAME_PNG writes the last one at exit);
//   software     - render mode 0: the window surface, the picture placed in it at most at
//                  the game size (shrunk to fit a smaller window), the bars around it filled
//                  with the scene's background colour;
//   accelerated  - render modes 1 and 2: an SDL_Renderer with one streaming texture (mode 1
//                  the game size, mode 2 a square power of two from 128 to 4096 that holds the
//                  game size, else the game size); only the changed part is uploaded, and the
//                  texture is drawn scaled into the window keeping the aspect ratio (black bars,
//                  as the cleared render target of the desktop presenter).
//                  When it cannot be created the software presenter is used instead.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PresenterKind : uint8_t { None, Headless, Software, Accelerated };

// Main thread, after the main window exists. renderMode: 0 software, 1 or 2 accelerated.
// Returns the kind made (Headless when the platform runs headless).
PresenterKind CreatePresenter(int gameWidth, int gameHeight, int renderMode);
void DestroyPresenter();
PresenterKind GetPresenterKind();

// Any thread (the render thread): copies the rectangle [left, right) x [top, bottom) of the
// picture (24-bit BGR, bottom-up rows of `stride` bytes, width x height) and marks it for
// presentation. Nothing happens before CreatePresenter or for an empty rectangle.
void PublishPresenterFrame(const uint8_t* bits, int width, int height, int stride, int left, int top, int right,
                           int bottom);

// Main thread: uploads and presents what was published since the last call; with
// `repaint`, presents the whole picture again (exposed window, size change).
void ServePresenter(bool repaint = false);
// Main thread: the renderer lost its textures (SDL_RENDER_TARGETS_RESET / DEVICE_RESET): the
// texture is made again and the whole picture uploaded at the next ServePresenter.
void NotifyPresenterReset();

// The colour of the bars around the picture in the software presenter (the scene's
// background colour). Any thread; used from the next present on.
void SetPresenterBackgroundColor(uint8_t blue, uint8_t green, uint8_t red);
uint32_t GetPresenterBackgroundColor();  // 0x00RRGGBB

// One row of 24-bit BGR pixels into 32-bit texels 0x00RRGGBB (blue in the lowest byte, the
// fourth byte 0): the presenter's conversion, vectorised where the processor allows, and its
// plain reference.
void ConvertBgrRowToXrgb(const uint8_t* bgr, uint32_t* xrgb, size_t pixels);
void ConvertBgrRowToXrgbScalar(const uint8_t* bgr, uint32_t* xrgb, size_t pixels);

// The view of the game picture in a client area of clientW x clientH: the picture keeps its
// aspect ratio and is centred. Scaled (the accelerated presenter): it fills the height, or the
// width with bars above and below when the height would make it too wide. neverEnlarge (the
// software presenter): it is at most the game size. Returns true when the bars are above and
// below. A size of 0 gives the whole client.
bool FitGameView(int clientW, int clientH, int gameW, int gameH, bool neverEnlarge, int* x, int* y, int* w, int* h);

// While set, frames are presented black (the window is being re-sized or switched).
void SetPresenterHold(bool hold);
// The texture side chosen for render mode 2 (128 .. 4096, or 0 when none holds the size).
int GetPowerOfTwoTextureSide(int gameWidth, int gameHeight);
// Test view: the size of the texture made (0 x 0 without one) and the frames presented.
void GetPresenterTextureSize(int* width, int* height);
uint64_t GetPresentedFrameCount();
// Test view: the texture is drawn scaled with linear filtering (false without a texture).
bool IsPresenterTextureSmooth();
// Test view, main thread: one pixel of the window as the software presenter last drew it
// (0x00RRGGBB); false for the other presenters or outside the window.
bool ReadPresenterOutputPixel(int x, int y, uint32_t* xrgb);
