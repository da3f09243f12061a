// The last presented frame and its PNG.
#include "platform/Frame.h"

#include "platform/Platform.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex gFrameMutex;
// Rows are stored without padding, and the size is gFrameWidth * gFrameHeight * 3. The three
// variables change together under gFrameMutex; both sizes are 0 while no frame is held.
std::vector<uint8_t> gFrame;  // BGR, bottom-up, rows of width * 3 bytes
int gFrameWidth = 0;
int gFrameHeight = 0;

// libpng hands over the encoded file in pieces, and the I/O pointer given to png_set_write_fn is
// the vector that collects them.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A null flush function would make libpng fall back on its default, which treats the I/O pointer
// as a FILE; here it is a vector.
void FlushNothing(png_structp) {}

}  // namespace

// Copies row by row to drop the source's padding: at a width of 3 and a stride of 12, 9 bytes of
// each row are kept. Arguments that fail the check leave the earlier frame in place.
void StoreLastFrame(const uint8_t* bgrBottomUp, int width, int height, int stride) {
    if (!bgrBottomUp || width <= 0 || height <= 0 || stride < width * 3) return;
    std::lock_guard<std::mutex> lock(gFrameMutex);
    gFrame.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(gFrame.data() + static_cast<size_t>(y) * width * 3,
                    bgrBottomUp + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width) * 3);
    }
    gFrameWidth = width;
    gFrameHeight = height;
}

// The source is a whole frame, not a cut-out: the rectangle selects which part of it is copied.
// Right and bottom are exclusive, and pixels outside keep what earlier calls stored.
void StoreLastFrameRect(const uint8_t* bgrBottomUp, int width, int height, int stride, int left, int top, int right,
                        int bottom) {
    if (!bgrBottomUp || width <= 0 || height <= 0 || stride < width * 3) return;
    {
        std::lock_guard<std::mutex> lock(gFrameMutex);
        if (gFrameWidth == width && gFrameHeight == height) {
            // Only the changed rows and columns (y counts from the top, rows are stored bottom-up).
            left = std::max(left, 0);
            top = std::max(top, 0);
            right = std::min(right, width);
            bottom = std::min(bottom, height);
            const size_t rowBytes = static_cast<size_t>(width) * 3;
            for (int y = top; y < bottom; ++y) {
                const size_t row = static_cast<size_t>(height - 1 - y);
                std::memcpy(gFrame.data() + row * rowBytes + 3 * static_cast<size_t>(left),
                            bgrBottomUp + row * static_cast<size_t>(stride) + 3 * static_cast<size_t>(left),
                            3 * static_cast<size_t>(std::max(0, right - left)));
            }
            return;
        }
    }
    // A first frame or a change of size needs a full copy. The block above has released the mutex
    // by now, which matters because StoreLastFrame locks it again and it is not recursive.
    StoreLastFrame(bgrBottomUp, width, height, stride);
}

void ClearLastFrame() {
    std::lock_guard<std::mutex> lock(gFrameMutex);
    gFrame.clear();
    gFrameWidth = gFrameHeight = 0;
}

bool WriteLastFramePng(const std::string& path, int gameWidth, int gameHeight) {
    if (gameWidth <= 0 || gameHeight <= 0 || gameWidth > 65535 || gameHeight > 65535) return false;
    const size_t rowBytes = static_cast<size_t>(gameWidth) * 3;
    // Starts out black. A smaller frame fills the top left corner, a larger one is cropped at the
    // right and bottom, and with no frame stored the picture is written entirely black.
    std::vector<uint8_t> rgb(rowBytes * static_cast<size_t>(gameHeight), 0);
    {
        std::lock_guard<std::mutex> lock(gFrameMutex);
        int w = std::min(gameWidth, gFrameWidth);
        int h = std::min(gameHeight, gFrameHeight);
        for (int y = 0; y < h; ++y) {
            // Row y from the top is row (height - 1 - y) of the bottom-up frame.
            const uint8_t* src = gFrame.data() + static_cast<size_t>(gFrameHeight - 1 - y) * gFrameWidth * 3;
            uint8_t* dst = rgb.data() + static_cast<size_t>(y) * rowBytes;
            for (int x = 0; x < w; ++x) {
                // Swaps blue and red, since the frame is BGR and the PNG is written as RGB.
                dst[3 * x + 0] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x + 0];
            }
        }
    }

    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(gameHeight));
    for (int y = 0; y < gameHeight; ++y) rows[static_cast<size_t>(y)] = rgb.data() + static_cast<size_t>(y) * rowBytes;
    // libpng reports errors by jumping back here. The vectors are built before this point, so the
    // jump skips no destructor, and nothing has yet been written to the host.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(gameWidth), static_cast<png_uint_32>(gameHeight), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The complete PNG is in memory by now, so an encoding error cannot leave a partial file at
    // the path.
    return WriteHostFileAtomic(path, file.data(), file.size());
}
