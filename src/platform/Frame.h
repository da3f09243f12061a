// The last presented frame, kept for the headless harness (ZARN_FRAME_PNG).
#pragma once

#include <cstdint>
#include <string>

// The presenter calls this for every presented frame: 24-bit BGR pixels in bottom-up rows
// of stride bytes. Any thread; the pixels are copied.
void StoreLastFrame(const uint8_t* bgrBottomUp, int width, int height, int stride);
// The same for a frame of which only [left, right) x [top, bottom) (y from the top) changed
// since the last one stored: only that part is copied (all of it when the size differs).
void StoreLastFrameRect(const uint8_t* bgrBottomUp, int width, int height, int stride, int left, int top, int right,
                        int bottom);
// Writes the last stored frame as an RGB PNG of the game size (the frame's top-left part,
// black where it has no pixels; all black when no frame was stored). The file is replaced
// atomically. False when the file cannot be written.
bool WriteLastFramePng(const std::string& path, int gameWidth, int gameHeight);
// Drops the stored frame (tests).
void ClearLastFrame();
