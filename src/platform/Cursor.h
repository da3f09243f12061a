// Cursor images: a cursor file of the desktop (".cur": an icon directory whose entries carry a
// hot spot, each image a device-independent bitmap with its AND mask, or a PNG stream) decoded
// to 32-bit pixels, and the main window's cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CursorImage {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;  // top-down rows, 0xAARRGGBB, not premultiplied
};

// Sides up to 256 (an entry's 0 means 256). The largest image of the file is taken. False with
// a reason for anything else: a file that is no cursor, truncated or out-of-range offsets, an
// unknown bit depth, a bitmap whose size disagrees with its entry.
constexpr int CURSOR_MAX_SIDE = 256;
bool DecodeCursorFile(const uint8_t* data, size_t size, CursorImage* out, std::string* problem);

// Any thread (the work is the main thread's): the window's cursor becomes the image, or the
// standard arrow for nullptr. Headless: only remembered (GetWindowCursorSize).
void SetWindowCursorImage(const CursorImage* image);
// "SetMouseCursor": a cursor file below the game folder (CP932 name, found as the data files
// are) becomes the window's cursor and its name is kept; an empty name gives the standard arrow.
// A file that cannot be read or decoded keeps the arrow and is reported on standard error.
// Returns whether an image cursor is in use afterwards.
bool SetWindowCursorFromFile(const std::string& hostFolder, const std::string& cp932Name);
std::string GetWindowCursorFile();  // CP932, empty for the arrow
// The size of the cursor image in use, 0 x 0 for the standard arrow.
void GetWindowCursorSize(int* width, int* height);
