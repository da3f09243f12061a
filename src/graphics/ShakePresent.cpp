// The screen shake's shifted present.
#include "graphics/ShakePresent.h"

#include <algorithm>

#include "graphics/Blend.h"
#include "graphics/Scene.h"
#include "platform/Present.h"

// Builds and publishes a moved copy of the screen picture while either bar offset is not 0.
// MakeShakenPicture first fills a frame of the same size with the border, then lays the clipped
// moved picture over it. PresentShakenPicture keeps that frame in gShaken and remembers in
// gShiftedShown that one unshifted publish is still owed when both offsets return to 0.
std::atomic<uint8_t> gShakeBorderTiled{1};

namespace {

CGImage gShaken;          // the last shifted picture (under gPaintLock)
bool gShiftedShown = false;  // the last published picture was shifted

}  // namespace

bool MakeShakenPicture(CGImage* out, const CGImage& picture, int32_t x, int32_t y, bool tiled, const uint8_t bgr[3]) {
    if (!picture.HasImage()) return false;
    const uint32_t w = picture.Width(), h = picture.Height();
    // The buffer is kept from call to call and made again only when its size differs or it carries
    // a mask.
    if (!out->HasImage() || out->Width() != w || out->Height() != h || out->HasMask()) {
        FreeCGImage(out);
        if (!CreateCGImage(out, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false)) return false;
    }
    const RECT whole = MakeRect(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (tiled) CopyImageRect(out, 0, 0, picture, whole);
    else FillCgbRect(out, whole, bgr);
    // The moved picture, clipped to the frame.
    RECT src = whole;
    // With width 800 and x = 10, columns 0 to 789 land at 10 to 799. With x = -10, columns 10 to
    // 799 land at 0 to 789. A shift of 800 or more empties src and leaves only the border.
    src.left = std::max(0, -x);
    src.top = std::max(0, -y);
    src.right = std::min<int32_t>(whole.right, whole.right - x);
    src.bottom = std::min<int32_t>(whole.bottom, whole.bottom - y);
    if (!IsRectEmpty(src)) CopyImageRect(out, src.left + x, src.top + y, picture, src);
    return true;
}

bool PresentShakenPicture() {
    const int32_t x = gScreen.barX, y = gScreen.barY;
    const CGImage& pic = *gScreen.screenImage;
    if (x == 0 && y == 0) {
        if (!gShiftedShown) return false;
        // Back at rest: the whole picture once, where it belongs.
        gShiftedShown = false;
        if (!pic.HasImage()) return true;
        PublishPresenterFrame(pic.bits, static_cast<int>(pic.Width()), static_cast<int>(pic.Height()),
                              static_cast<int>(pic.Stride()), 0, 0, static_cast<int>(pic.Width()),
                              static_cast<int>(pic.Height()));
        return true;
    }
    if (!MakeShakenPicture(&gShaken, pic, x, y, gShakeBorderTiled.load() != 0, gScreen.backgroundColor)) return false;
    gShiftedShown = true;
    PublishPresenterFrame(gShaken.bits, static_cast<int>(gShaken.Width()), static_cast<int>(gShaken.Height()),
                          static_cast<int>(gShaken.Stride()), 0, 0, static_cast<int>(gShaken.Width()),
                          static_cast<int>(gShaken.Height()));
    return true;
}

const CGImage& LastShakenPicture() { return gShaken; }
