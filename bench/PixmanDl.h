// pixman opened at run time (libpixman-1.so.0) through its public C interface: the format
// codes, the OVER operator and the few calls the benchmarks use as their yardstick. A
// benchmark program needs no extra include or link flags; without the library ok is false
// and the pixman rows are skipped.
#pragma once

#include <dlfcn.h>

#include <cstdint>

namespace bench {

struct pixman_image_t;
using pixman_format_code_t = uint32_t;
constexpr pixman_format_code_t PixmanFormat(uint32_t bpp, uint32_t type, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (bpp << 24) | (type << 16) | (a << 12) | (r << 8) | (g << 4) | b;
}
constexpr uint32_t PIXMAN_TYPE_A = 1, PIXMAN_TYPE_ARGB = 2;
constexpr pixman_format_code_t PIXMAN_r8g8b8 = PixmanFormat(24, PIXMAN_TYPE_ARGB, 0, 8, 8, 8);
constexpr pixman_format_code_t PIXMAN_x8r8g8b8 = PixmanFormat(32, PIXMAN_TYPE_ARGB, 0, 8, 8, 8);
constexpr pixman_format_code_t PIXMAN_a8 = PixmanFormat(8, PIXMAN_TYPE_A, 8, 0, 0, 0);
constexpr int PIXMAN_OP_OVER = 3;

// 16 bits a channel, as pixman_color_t.
struct PixmanColor {
    uint16_t red, green, blue, alpha;
};

struct Pixman {
    bool ok = false;
    pixman_image_t* (*createBits)(pixman_format_code_t, int, int, uint32_t*, int) = nullptr;
    pixman_image_t* (*createSolidFill)(const PixmanColor*) = nullptr;
    void (*composite)(int, pixman_image_t*, pixman_image_t*, pixman_image_t*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, int32_t) = nullptr;
    int (*unref)(pixman_image_t*) = nullptr;
    Pixman() {
        void* lib = dlopen("libpixman-1.so.0", RTLD_NOW);
        if (lib == nullptr) return;
        createBits = reinterpret_cast<decltype(createBits)>(dlsym(lib, "pixman_image_create_bits"));
        createSolidFill = reinterpret_cast<decltype(createSolidFill)>(dlsym(lib, "pixman_image_create_solid_fill"));
        composite = reinterpret_cast<decltype(composite)>(dlsym(lib, "pixman_image_composite32"));
        unref = reinterpret_cast<decltype(unref)>(dlsym(lib, "pixman_image_unref"));
        ok = createBits && createSolidFill && composite && unref;
    }
};

inline Pixman& GetPixman() {
    static Pixman p;
    return p;
}

}  // namespace bench
