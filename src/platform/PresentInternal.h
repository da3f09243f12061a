// The presenter's frame, shared by Present.cpp and the presenter back ends (PresentSdl.cpp).
// Only files in src/platform/ include this.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct PresenterFrame {
    std::mutex lock;                       // the frame, the pending rectangle and the flags below
    int gameWidth = 0, gameHeight = 0;
    int renderMode = 1;
    std::vector<uint32_t> frame;           // the picture, 0x00RRGGBB, top-down rows
    int pendingLeft = 0, pendingTop = 0, pendingRight = 0, pendingBottom = 0;  // not yet uploaded
    bool pendingAny = false;
    bool uploadWhole = true;
    std::atomic<bool> hold{false};
    std::atomic<uint64_t> presented{0};
    std::atomic<uint32_t> background{0};   // 0x00RRGGBB: the bars around the picture
};
PresenterFrame& GetPresenterFrame();
// The game picture placed in an output of w x h keeping its aspect ratio: x, y, width, height
// (FitGameView with the presenter's game size).
void FitPresenterView(int w, int h, bool neverEnlarge, int* x, int* y, int* vw, int* vh);
