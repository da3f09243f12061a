// The blend primitives: rectangle set-up and row loops over the row kernels.
#include "graphics/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/BlendKernels.h"

namespace {

inline int32_t ImageW(const CGImage& im) { return static_cast<int32_t>(im.Width()); }
inline int32_t ImageH(const CGImage& im) { return static_cast<int32_t>(im.Height()); }

// Pixel row of picture row y (0 = top).
inline uint8_t* PixelRow(const CGImage& im, int32_t y) {
    return im.bits + static_cast<size_t>(ImageH(im) - 1 - y) * im.Stride();
}

// Mask byte address of picture row y, column x (8-bit or 24-bit masks).
inline const uint8_t* MaskAt(const CGImage& im, int32_t x, int32_t y) {
    return im.mask + static_cast<size_t>(ImageH(im) - 1 - y) * im.MaskStride() + static_cast<size_t>(x) * im.MaskStep();
}

struct ScratchRows {
    std::vector<uint8_t> mask;
    std::vector<uint8_t> pixels;
    std::vector<int32_t> columns;
    std::vector<float> rowA, rowB, wa, wb, nx;  // the smooth scale's source rows and column weights
    ScaledColumns scaled;                       // the nearest scale's columns for its pixel kernel
    std::vector<uint8_t> colourRow;             // the coloured rule wipe's coloured source row
    std::vector<uint8_t> colourMaps;            // and its channel maps (WeightedColours)
    bool colourMapBuilt[128] = {};
    int16_t colourMapParams[6] = {};
};

ScratchRows& Scratch() {
    thread_local ScratchRows s;
    return s;
}

// A contiguous 8-bit mask run of n pixels starting at (x, y): the mask row itself for 8-bit
// masks, a gathered copy for 24-bit ones.
const uint8_t* MaskRun(const CGImage& im, int32_t x, int32_t y, int32_t n, std::vector<uint8_t>& buf) {
    const uint8_t* m = MaskAt(im, x, y);
    if (im.MaskStep() == 1) return m;
    if (buf.size() < static_cast<size_t>(n)) buf.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) buf[static_cast<size_t>(i)] = m[3 * i];
    return buf.data();
}

// One run of n pixels; base = the run the target first takes, or null; mask = per-pixel mask
// bytes or null; color = null when neutral.
uint32_t BlendRun(uint8_t* d, const uint8_t* base, const uint8_t* s, const uint8_t* mask, uint32_t alpha, int32_t n,
                  const int16_t* color, bool after) {
    if (n <= 0) return 0;
    const BlendKernels& k = GetActiveBlendKernels();
    if (base != nullptr) {
        if (color == nullptr && mask != nullptr && k.maskedOver != nullptr)
            return k.maskedOver(d, base, s, mask, alpha, n);
        if (color == nullptr && mask == nullptr && k.constantOver != nullptr)
            return k.constantOver(d, base, s, alpha, n);
        if (color != nullptr && mask == nullptr && k.fxConstantOver != nullptr)
            return k.fxConstantOver(d, base, s, alpha, color, after, n);
        std::memcpy(d, base, 3 * static_cast<size_t>(n));
    }
    if (color == nullptr) return mask != nullptr ? k.masked(d, s, mask, alpha, n) : k.constant(d, s, alpha, n);
    return mask != nullptr ? k.fxMasked(d, s, mask, alpha, color, after, n) : k.fxConstant(d, s, alpha, color, after, n);
}

// The base picture of the "Over" blends, copied into the target in memory order as the blend
// goes: the rows before each blended row, and the parts of that row outside its run (the run
// itself the blend reads from base and writes whole); the rest by the end, also when the
// blend draws nothing. The target ends as CopyImageWhole(target, base) and the blend in turn
// would leave it.
class BaseRows {
public:
    BaseRows(CGImage* target, const CGImage* base)
        : target_(base != nullptr && base->bits != target->bits ? target : nullptr), base_(base) {}
    BaseRows(const BaseRows&) = delete;
    BaseRows& operator=(const BaseRows&) = delete;
    ~BaseRows() { CopyUpTo(target_ != nullptr ? target_->Height() : 0); }
    // Picture row y, about to be blended at pixels x .. x + w - 1: the base run the blend reads
    // for them, or null when the target is its own base (or has none).
    const uint8_t* TakeRow(int32_t y, int32_t x, int32_t w) {
        if (target_ == nullptr) return nullptr;
        const size_t row = static_cast<size_t>(ImageH(*base_) - 1 - y), stride = target_->Stride();
        CopyUpTo(row);
        uint8_t* t = target_->bits + row * stride;
        const uint8_t* b = base_->bits + row * stride;
        const size_t from = 3 * static_cast<size_t>(x), to = 3 * static_cast<size_t>(x + w);
        std::memcpy(t, b, from);
        std::memcpy(t + to, b + to, stride - to);
        done_ = row + 1;
        return b + from;
    }

private:
    void CopyUpTo(size_t memoryRows) {  // rows counted from the bottom row (memory order)
        if (target_ == nullptr || memoryRows <= done_) return;
        const size_t stride = target_->Stride();
        std::memcpy(target_->bits + done_ * stride, base_->bits + done_ * stride, (memoryRows - done_) * stride);
        done_ = memoryRows;
    }
    CGImage* target_;
    const CGImage* base_;
    size_t done_ = 0;
};

// Whether CopyImageWhole(target, base) copies (or has nothing to copy): the pairs the "Over"
// blends take.
bool CanCopyWhole(const CGImage* target, const CGImage& base) {
    return target != nullptr && target->HasImage() && base.HasImage() && !target->HasMask() && !base.HasMask() &&
           target->Width() == base.Width() && target->Height() == base.Height();
}

// The clipping shared by the unscaled primitives: the clipped source rectangle c (stored
// pixels) and the target corner (x, y). Returns false when the clipped area is empty.
bool ClipUnscaled(const CGImage& target, int32_t* x, int32_t* y, const CGImage& source, const RECT& srcRect, RECT* c) {
    const int32_t offX = source.header->offsetX, offY = source.header->offsetY;
    RECT r = srcRect;
    OffsetRect(&r, -offX, -offY);
    IntersectRect(c, r, MakeRect(0, 0, ImageW(source), ImageH(source)));
    if (offX - srcRect.left > 0) *x += offX - srcRect.left;
    if (offY - srcRect.top > 0) *y += offY - srcRect.top;
    const int32_t tw = ImageW(target), th = ImageH(target);
    if (*x - c->left + c->right > tw) c->right = tw - *x + c->left;
    if (*y - c->top + c->bottom > th) c->bottom = th - *y + c->top;
    if (*x < 0) {
        c->left -= *x;
        *x = 0;
    }
    if (*y < 0) {
        c->top -= *y;
        *y = 0;
    }
    return !IsRectEmpty(*c);
}

// base: null, or the picture the target first takes (the "Over" blends; CanCopyWhole holds).
bool BlendAtImpl(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                 const int16_t* color, bool after, RECT* outRect, uint8_t* status, const CGImage* base = nullptr) {
    if (target == nullptr || !target->HasImage()) return false;
    BaseRows baseRows(target, base);
    if (!source.HasImage()) return false;
    RECT c;
    const bool visible = ClipUnscaled(*target, &x, &y, source, srcRect, &c);
    if (outRect != nullptr) *outRect = MakeRect(x, y, x + std::max(0, RectWidth(c)), y + std::max(0, RectHeight(c)));
    if (!visible) {
        if (status != nullptr) *status = 3;
        return true;
    }
    const bool masked = source.HasMask();
    if (!masked && alpha == 0) {
        if (status != nullptr) *status = 0;
        return true;
    }
    ScratchRows& scratch = Scratch();
    const int32_t w = RectWidth(c);
    uint32_t out = 0;
    for (int32_t j = RectHeight(c) - 1; j >= 0; --j) {  // bottom row first (memory order)
        uint8_t* d = PixelRow(*target, y + j) + 3 * static_cast<size_t>(x);
        const uint8_t* s = PixelRow(source, c.top + j) + 3 * static_cast<size_t>(c.left);
        const uint8_t* m = masked ? MaskRun(source, c.left, c.top + j, w, scratch.mask) : nullptr;
        const uint8_t* b = base != nullptr ? baseRows.TakeRow(y + j, x, w) : nullptr;
        out |= BlendRun(d, b, s, m, alpha, w, color, after);
    }
    if (status != nullptr) *status = StatusFromOutcomes(out);
    return true;
}

// Rectangle set-up of the scaled primitives. d: destination clipped; r: source clipped
// (stored pixels); ratios from the unclipped rectangles. False when nothing is drawn.
struct ScaledSetup {
    RECT d, r;
    double sx = 0, sy = 0;   // source pixels per target pixel
    double qx = 0, qy = 0;   // target pixels per source pixel
};

bool SetUpScaled(const CGImage& target, const RECT& dest, const CGImage& source, const RECT& srcRect, ScaledSetup* s) {
    RECT r = srcRect;
    OffsetRect(&r, -static_cast<int32_t>(source.header->offsetX), -static_cast<int32_t>(source.header->offsetY));
    RECT d = dest;
    if (IsRectEmpty(r) || IsRectEmpty(d)) return false;
    s->sx = static_cast<double>(RectWidth(r)) / RectWidth(d);
    s->sy = static_cast<double>(RectHeight(r)) / RectHeight(d);
    s->qx = static_cast<double>(RectWidth(d)) / RectWidth(r);
    s->qy = static_cast<double>(RectHeight(d)) / RectHeight(r);
    const int32_t sw = ImageW(source), sh = ImageH(source), tw = ImageW(target), th = ImageH(target);
    if (r.left < 0) {
        d.left += static_cast<int32_t>(-r.left / s->sx);
        r.left = 0;
    }
    if (r.right > sw) {
        d.right -= static_cast<int32_t>((r.right - sw) / s->sx);
        r.right = sw;
    }
    if (r.top < 0) {
        d.top += static_cast<int32_t>(-r.top / s->sy);
        r.top = 0;
    }
    if (r.bottom > sh) {
        d.bottom -= static_cast<int32_t>((r.bottom - sh) / s->sy);
        r.bottom = sh;
    }
    if (d.left < 0) {
        r.left += static_cast<int32_t>(-d.left * s->sx);
        d.left = 0;
    }
    if (d.right > tw) {
        r.right -= static_cast<int32_t>((d.right - tw) * s->sx);
        d.right = tw;
    }
    if (d.top < 0) {
        r.top += static_cast<int32_t>(-d.top * s->sy);
        d.top = 0;
    }
    if (d.bottom > th) {
        r.bottom -= static_cast<int32_t>((d.bottom - th) * s->sy);
        d.bottom = th;
    }
    s->d = d;
    s->r = r;
    return !IsRectEmpty(d) && !IsRectEmpty(r);
}

bool BlendScaledImpl(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                     const int16_t* color, bool after, RECT* outRect, uint8_t* status, const RECT* clip) {
    if (target == nullptr || !target->HasImage() || !source.HasImage()) return false;
    ScaledSetup su;
    const bool any = SetUpScaled(*target, dest, source, srcRect, &su);
    if (outRect != nullptr) *outRect = any ? su.d : RECT{};
    if (!any) return true;  // an empty area leaves the status as it was
    const int32_t sw = ImageW(source), sh = ImageH(source);
    const int32_t dw = RectWidth(su.d);
    ScratchRows& scratch = Scratch();
    // Source column of every target column, stepped by accumulated fractions.
    scratch.columns.resize(static_cast<size_t>(dw));
    {
        int32_t col = su.r.left;
        double sum = 0.0;
        for (int32_t i = 0; i < dw; ++i) {
            scratch.columns[static_cast<size_t>(i)] = std::clamp(col, 0, sw - 1);
            const double next = sum + su.sx;
            col += static_cast<int32_t>(next) - static_cast<int32_t>(sum);
            sum = next;
        }
    }
    // Columns limited by the clip rectangle.
    int32_t x0 = su.d.left, x1 = su.d.right, y0 = su.d.top, y1 = su.d.bottom;
    if (clip != nullptr) {
        x0 = std::max(x0, clip->left);
        x1 = std::min(x1, clip->right);
        y0 = std::max(y0, clip->top);
        y1 = std::min(y1, clip->bottom);
    }
    const bool masked = source.HasMask();
    if (!masked && alpha == 0) {
        if (status != nullptr && x0 < x1 && y0 < y1) *status = 0;
        return true;
    }
    const int32_t n = x1 - x0;
    uint32_t out = 0;
    if (n > 0 && y0 < y1) {
        const BlendKernels& kernels = GetActiveBlendKernels();
        scratch.pixels.resize(static_cast<size_t>(n) * 3 + 16);  // the gathers' slack
        if (masked) scratch.mask.resize(static_cast<size_t>(n));
        const int32_t* cols = scratch.columns.data() + (x0 - su.d.left);
        scratch.scaled.col = cols;
        scratch.scaled.count = n;
        scratch.scaled.srcWidth = sw;
        scratch.scaled.ready = false;
        int32_t row = su.r.bottom - 1;
        double sum = 0.0;
        int32_t gathered = -1;  // the source row the scratch rows hold (an enlarging scale repeats rows)
        for (int32_t ty = su.d.bottom - 1; ty >= su.d.top; --ty) {  // bottom row first
            if (ty >= y0 && ty < y1) {
                const int32_t sr = std::clamp(row, 0, sh - 1);
                if (sr != gathered) {
                    gathered = sr;
                    const uint8_t* srow = PixelRow(source, sr);
                    uint8_t* p = scratch.pixels.data();
                    if (kernels.scaledPixels != nullptr)
                        kernels.scaledPixels(p, srow, scratch.scaled);
                    else
                        for (int32_t i = 0; i < n; ++i, p += 3) {
                            const uint8_t* sp = srow + 3 * static_cast<size_t>(cols[i]);
                            p[0] = sp[0];
                            p[1] = sp[1];
                            p[2] = sp[2];
                        }
                    if (masked) {
                        const uint8_t* mrow = MaskAt(source, 0, sr);
                        const uint32_t step = source.MaskStep();
                        if (kernels.scaledMask != nullptr)
                            kernels.scaledMask(scratch.mask.data(), mrow, static_cast<int32_t>(step), sw, cols, n);
                        else
                            for (int32_t i = 0; i < n; ++i)
                                scratch.mask[static_cast<size_t>(i)] = mrow[static_cast<size_t>(cols[i]) * step];
                    }
                }
                uint8_t* d = PixelRow(*target, ty) + 3 * static_cast<size_t>(x0);
                out |= BlendRun(d, nullptr, scratch.pixels.data(), masked ? scratch.mask.data() : nullptr, alpha, n, color,
                                after);
            }
            const double next = sum + su.sy;
            row -= static_cast<int32_t>(next) - static_cast<int32_t>(sum);
            sum = next;
        }
    }
    // Nothing visited (the clip rectangle left no pixel): the status stays as it was.
    if (status != nullptr && out != 0) *status = StatusFromOutcomes(out);
    return true;
}

// Source pixel (x, y) of the image, or the pixel (px, py) itself when outside.
inline const uint8_t* PixelOr(const CGImage& im, int32_t x, int32_t y, const uint8_t* self) {
    if (x < 0 || y < 0 || x >= ImageW(im) || y >= ImageH(im)) return self;
    return PixelRow(im, y) + 3 * static_cast<size_t>(x);
}
inline uint32_t MaskOr(const CGImage& im, int32_t x, int32_t y, uint32_t self) {
    if (x < 0 || y < 0 || x >= ImageW(im) || y >= ImageH(im)) return self;
    return *MaskAt(im, x, y);
}

// Source row y as 4 floats a column (blue, green, red, mask or 255) for columns x0..x1
// inclusive, column min(x, width - 1) of the image.
void BuildSmoothSourceRow(float* out, const CGImage& source, int32_t y, int32_t x0, int32_t x1) {
    const int32_t last = ImageW(source) - 1;
    const int32_t inside = std::min(x1, last);
    const uint8_t* p = PixelRow(source, y) + 3 * static_cast<size_t>(x0);
    float* o = out;
    for (int32_t x = x0; x <= inside; ++x, o += 4, p += 3) {
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
    }
    if (source.HasMask()) {
        const uint32_t step = source.MaskStep();
        const uint8_t* m = MaskAt(source, x0, y);
        o = out;
        if (step == 1)
            for (int32_t x = x0; x <= inside; ++x, o += 4) o[3] = *m++;
        else
            for (int32_t x = x0; x <= inside; ++x, o += 4, m += 3) o[3] = *m;
    } else {
        o = out;
        for (int32_t x = x0; x <= inside; ++x, o += 4) o[3] = 255;
    }
    // Columns beyond the image repeat the last one.
    for (int32_t x = inside + 1; x <= x1; ++x) std::memcpy(out + 4 * (x - x0), out + 4 * (inside - x0), 4 * sizeof(float));
}

// The smooth scale row by row through the row kernels: the same spans, samples and integer
// quotients as the reference loop, which walks source pixels instead (spans never overlap,
// so the order of the pixels does not matter). False, drawing nothing, when a span is too
// large for the kernels' float arithmetic. color: null or colour operations (the same for
// every pixel), ordered by after.
bool BlendScaledSmoothRows(CGImage* target, const ScaledSetup& su, const RECT& limit, const CGImage& source,
                           uint8_t alpha, const int16_t* color, bool after, const BlendKernels& kernels,
                           uint32_t* outcomes) {
    const int32_t sw = ImageW(source), sh = ImageH(source);
    const int32_t srcW = RectWidth(su.r);
    const int32_t lw = RectWidth(limit);
    ScratchRows& scratch = Scratch();
    scratch.columns.resize(static_cast<size_t>(lw));
    scratch.wa.resize(4 * static_cast<size_t>(lw));
    scratch.wb.resize(4 * static_cast<size_t>(lw));
    scratch.nx.resize(4 * static_cast<size_t>(lw));
    // Columns: spans follow one another without gaps, so the columns drawn are one run.
    int32_t xs = limit.right, xe = limit.left, maxNx = 0;
    {
        double u = su.d.left;
        for (int32_t sx = su.r.left; sx < su.r.right; ++sx) {
            const int32_t tx0 = static_cast<int32_t>(u), tx1 = static_cast<int32_t>(u + su.qx);
            u += su.qx;
            const int32_t nx = tx1 - tx0;
            if (nx <= 0 || tx1 <= limit.left || tx0 >= limit.right) continue;
            const int32_t a = std::max(tx0, limit.left), b = std::min(tx1, limit.right);
            maxNx = std::max(maxNx, nx);
            xs = std::min(xs, a);
            xe = std::max(xe, b);
            for (int32_t tx = a; tx < b; ++tx) {
                const size_t t = static_cast<size_t>(tx - limit.left);
                scratch.columns[t] = sx - su.r.left;
                for (int k = 0; k < 4; ++k) {
                    scratch.wa[4 * t + k] = static_cast<float>(nx - (tx - tx0));
                    scratch.wb[4 * t + k] = static_cast<float>(tx - tx0);
                    scratch.nx[4 * t + k] = static_cast<float>(nx);
                }
            }
        }
    }
    int32_t maxNy = 0;
    {
        double v = su.d.top;
        for (int32_t sy = su.r.top; sy < su.r.bottom; ++sy) {
            const int32_t ty0 = static_cast<int32_t>(v), ty1 = static_cast<int32_t>(v + su.qy);
            v += su.qy;
            if (ty1 - ty0 > 0 && ty1 > limit.top && ty0 < limit.bottom) maxNy = std::max(maxNy, ty1 - ty0);
        }
    }
    if (static_cast<int64_t>(maxNx) * maxNy >= 65536) return false;
    uint32_t out = 0;
    const int32_t n = xe - xs;
    if (n <= 0 || maxNy == 0) {
        *outcomes = 0;
        return true;
    }
    const bool masked = source.HasMask();
    const size_t first = static_cast<size_t>(xs - limit.left);
    scratch.pixels.resize(3 * static_cast<size_t>(n) + 16);
    if (masked) scratch.mask.resize(static_cast<size_t>(n));
    const size_t rowFloats = 4 * (static_cast<size_t>(srcW) + 1);
    scratch.rowA.resize(rowFloats);
    scratch.rowB.resize(rowFloats);
    float* upper = scratch.rowA.data();
    float* lower = scratch.rowB.data();
    int32_t upperRow = -1, lowerRow = -1;  // the source row each buffer holds
    const bool padSelf = su.r.right >= sw;  // the column right of the last is the last itself
    SmoothRow row{};
    row.col = scratch.columns.data() + first;
    row.wa = scratch.wa.data() + 4 * first;
    row.wb = scratch.wb.data() + 4 * first;
    row.nx = scratch.nx.data() + 4 * first;
    row.pixels = scratch.pixels.data();
    row.mask = masked ? scratch.mask.data() : nullptr;
    row.count = n;
    double v = su.d.top;
    for (int32_t sy = su.r.top; sy < su.r.bottom; ++sy) {
        const int32_t ty0 = static_cast<int32_t>(v), ty1 = static_cast<int32_t>(v + su.qy);
        v += su.qy;
        const int32_t ny = ty1 - ty0;
        if (ny <= 0 || ty1 <= limit.top || ty0 >= limit.bottom) continue;
        if (lowerRow == sy) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (upperRow != sy) {
            BuildSmoothSourceRow(upper, source, sy, su.r.left, su.r.right);
            upperRow = sy;
        }
        if (padSelf) std::memcpy(upper + 4 * srcW, upper + 4 * (srcW - 1), 4 * sizeof(float));
        row.a0 = upper;
        if (sy + 1 < sh) {
            if (lowerRow != sy + 1) {
                BuildSmoothSourceRow(lower, source, sy + 1, su.r.left, su.r.right);
                lowerRow = sy + 1;
            }
            // The lower-right neighbour beyond the last column is the pixel itself.
            if (padSelf) std::memcpy(lower + 4 * srcW, upper + 4 * (srcW - 1), 4 * sizeof(float));
            row.a1 = lower;
            row.a1r = lower;
            row.lowerOff = 1;
        } else {
            row.a1 = upper;
            row.a1r = upper;
            row.lowerOff = 0;
        }
        row.ny = static_cast<float>(ny);
        for (int32_t ty = std::max(ty0, limit.top); ty < std::min(ty1, limit.bottom); ++ty) {
            row.y0 = static_cast<float>(ny - (ty - ty0));
            row.y1 = static_cast<float>(ty - ty0);
            kernels.smoothRow(row);
            uint8_t* d = PixelRow(*target, ty) + 3 * static_cast<size_t>(xs);
            if (color == nullptr)
                out |= masked ? kernels.masked(d, row.pixels, row.mask, alpha, n)
                              : kernels.constant(d, row.pixels, alpha, n);
            else
                out |= masked ? kernels.fxMasked(d, row.pixels, row.mask, alpha, color, after, n)
                              : kernels.fxConstant(d, row.pixels, alpha, color, after, n);
        }
    }
    *outcomes = out;
    return true;
}

bool BlendScaledSmoothImpl(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect,
                           uint8_t alpha, const int16_t* color, bool after, RECT* outRect, uint8_t* status,
                           const RECT* clip) {
    if (target == nullptr || !target->HasImage() || !source.HasImage()) return false;
    ScaledSetup su;
    const bool any = SetUpScaled(*target, dest, source, srcRect, &su);
    if (outRect != nullptr) *outRect = any ? su.d : RECT{};
    // An empty area (also one the clip rectangle leaves empty) leaves the status as it was.
    if (!any) return true;
    RECT limit = su.d;
    if (clip != nullptr && !IntersectRect(&limit, limit, *clip)) return true;
    const bool masked = source.HasMask();
    uint32_t out = 0;
    {
        const BlendKernels& kernels = GetActiveBlendKernels();
        if (kernels.smoothRow != nullptr &&
            BlendScaledSmoothRows(target, su, limit, source, alpha, color, after, kernels, &out)) {
            if (status != nullptr && out != 0) *status = StatusFromOutcomes(out);
            return true;
        }
    }
    const double qx = su.qx, qy = su.qy;
    double v = su.d.top;
    for (int32_t sy = su.r.top; sy < su.r.bottom; ++sy) {
        const int32_t ty0 = static_cast<int32_t>(v), ty1 = static_cast<int32_t>(v + qy);
        v += qy;
        const int32_t ny = ty1 - ty0;
        if (ny <= 0 || ty1 <= limit.top || ty0 >= limit.bottom) continue;
        double u = su.d.left;
        for (int32_t sx = su.r.left; sx < su.r.right; ++sx) {
            const int32_t tx0 = static_cast<int32_t>(u), tx1 = static_cast<int32_t>(u + qx);
            u += qx;
            const int32_t nx = tx1 - tx0;
            if (nx <= 0 || tx1 <= limit.left || tx0 >= limit.right) continue;
            const uint8_t* p = PixelRow(source, sy) + 3 * static_cast<size_t>(sx);
            const uint32_t pm = masked ? *MaskAt(source, sx, sy) : 255;
            if (nx == 1 && ny == 1) {
                uint8_t* d = PixelRow(*target, ty0) + 3 * static_cast<size_t>(tx0);
                const uint32_t a = masked ? (pm * alpha) >> 8 : alpha;
                if (a == 0) {
                    out |= BLEND_OUT_SKIPPED;
                    continue;
                }
                out |= color != nullptr ? BlendPixelFx(d, p, a, color, after) : BlendPixelToward(d, p, a);
                continue;
            }
            const uint8_t* pr = PixelOr(source, sx + 1, sy, p);
            const uint8_t* pl = PixelOr(source, sx, sy + 1, p);
            const uint8_t* plr = PixelOr(source, sx + 1, sy + 1, p);
            const uint32_t mr = masked ? MaskOr(source, sx + 1, sy, pm) : 255;
            const uint32_t ml = masked ? MaskOr(source, sx, sy + 1, pm) : 255;
            const uint32_t mlr = masked ? MaskOr(source, sx + 1, sy + 1, pm) : 255;
            // 64-bit weights: one source pixel may cover more target pixels than 32-bit sums hold.
            const int64_t area = static_cast<int64_t>(nx) * ny;
            for (int32_t ty = std::max(ty0, limit.top); ty < std::min(ty1, limit.bottom); ++ty) {
                const int32_t j = ty - ty0;
                uint8_t* drow = PixelRow(*target, ty);
                for (int32_t tx = std::max(tx0, limit.left); tx < std::min(tx1, limit.right); ++tx) {
                    const int32_t i = tx - tx0;
                    const int64_t w00 = static_cast<int64_t>(nx - i) * (ny - j), w10 = static_cast<int64_t>(i) * (ny - j),
                                  w01 = static_cast<int64_t>(nx - i) * j, w11 = static_cast<int64_t>(i) * j;
                    uint8_t c[3];
                    for (int k = 0; k < 3; ++k)
                        c[k] = static_cast<uint8_t>((p[k] * w00 + pr[k] * w10 + pl[k] * w01 + plr[k] * w11) / area);
                    uint32_t a = alpha;
                    if (masked) {
                        const uint32_t mv = static_cast<uint32_t>((pm * w00 + mr * w10 + ml * w01 + mlr * w11) / area);
                        a = (mv * alpha) >> 8;
                    }
                    if (a == 0) {
                        out |= BLEND_OUT_SKIPPED;
                        continue;
                    }
                    uint8_t* d = drow + 3 * static_cast<size_t>(tx);
                    out |= color != nullptr ? BlendPixelFx(d, c, a, color, after) : BlendPixelToward(d, c, a);
                }
            }
        }
    }
    if (status != nullptr && out != 0) *status = StatusFromOutcomes(out);
    return true;
}

// Rule value table for one progress and edge.
void BuildRuleTable(uint32_t edge, uint8_t progress, uint8_t table[256]) {
    const double k = 1.0 + edge / 10.0;
    const double shift = (255.0 * k - 255.0) / 2.0;
    for (int m = 0; m < 256; ++m) {
        const int32_t a = 2 * progress - 255 + m;
        const double v = std::trunc(k * a - shift);
        table[m] = v > 255.0 ? 255 : (v <= 0.0 ? 0 : static_cast<uint8_t>(v));
    }
}

// The rule alphas of one row of w pixels through the row kernels: rule column mx0 + i of
// rule row my, both clamped into the rule, the same samples as the reference loop reads
// (the clamped ends are runs of one value).
void RuleAlphaRow(uint8_t* alphaRow, const MskImage& rule, int32_t mw, int32_t mh, bool ruleUsable, int64_t mx0,
                  int64_t my, int32_t w, const uint8_t table[256], const BlendKernels& kernels) {
    if (!ruleUsable) {
        std::memset(alphaRow, table[255], static_cast<size_t>(w));
        return;
    }
    const int64_t row = std::clamp<int64_t>(my, 0, mh - 1);
    const uint8_t* mrow = rule.samples + static_cast<size_t>(mh - 1 - row) * mw;
    const int32_t i0 = static_cast<int32_t>(std::clamp<int64_t>(-mx0, 0, w));
    const int32_t i1 = static_cast<int32_t>(std::clamp<int64_t>(mw - mx0, i0, w));
    std::memset(alphaRow, table[mrow[0]], static_cast<size_t>(i0));
    if (i1 > i0) kernels.ruleAlpha(alphaRow + i0, mrow + (mx0 + i0), table, i1 - i0);
    std::memset(alphaRow + i1, table[mrow[mw - 1]], static_cast<size_t>(w - i1));
}

// Whether each of the 8 alphas at p is 0 or 255.
inline bool AllNoneOrFull(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v == ((v >> 7) & 0x0101010101010101ull) * 0xFF;
}

// The colour parameters of the coloured rule wipe by alpha, and for parameters that leave the
// saturation alone (each channel then changes by itself) the channel maps of each weight:
// map[wgt][k][v] is byte k of a pixel of bytes v after the parameters of weight wgt, made by
// ApplyPixelColor's own steps the first time a weight is met and kept while the parameters
// stay the same (they do over the frames of a wipe).
struct WeightedColours {
    const int16_t (*weighted)[COLOR_PARAMS];
    uint8_t* maps;  // 128 * 3 * 256 bytes; null = colour pixel by pixel
    bool* built;          // 128 flags
};

inline int32_t ColourWeight(uint32_t a) { return a < 128 ? static_cast<int32_t>(a) : 255 - static_cast<int32_t>(a); }

void BuildChannelMap(uint8_t* map, const int16_t* params) {
    for (int v = 0; v < 256; ++v) {
        uint8_t px[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
        AddPixelColor(px, params + 3);
        AdjustPixelLight(px, params);
        for (int k = 0; k < 3; ++k) map[k * 256 + v] = px[k];
    }
}

// Colours each pixel of a row of w whose alpha is neither 0 nor 255 by the colour parameters
// of its alpha. With channel maps the runs of 8 that hold such a pixel are mapped whole: the
// map of alphas 0 and 255 (weight 0, neutral parameters) leaves a pixel as it is.
void ColourEdgePixels(uint8_t* pixels, const uint8_t* alpha, const WeightedColours& colours, int32_t w) {
    int32_t i = 0;
    while (i < w) {
        if (i + 8 <= w && AllNoneOrFull(alpha + i)) {
            i += 8;
            continue;
        }
        const int32_t end = std::min(i + 8, w);
        if (colours.maps == nullptr) {
            for (; i < end; ++i)
                if (alpha[i] != 0 && alpha[i] != 255)
                    ApplyPixelColor(pixels + 3 * static_cast<size_t>(i), colours.weighted[alpha[i]]);
            continue;
        }
        for (; i < end; ++i) {
            const uint32_t a = alpha[i];
            const int32_t wgt = ColourWeight(a);
            uint8_t* map = colours.maps + static_cast<size_t>(wgt) * 768;
            if (!colours.built[wgt]) {
                BuildChannelMap(map, colours.weighted[a]);
                colours.built[wgt] = true;
            }
            uint8_t* p = pixels + 3 * static_cast<size_t>(i);
            p[0] = map[p[0]];
            p[1] = map[256 + p[1]];
            p[2] = map[512 + p[2]];
        }
    }
}

// One row of the coloured rule wipe: pixel i as BlendPixelFx(d, s, alpha[i], weighted[alpha[i]],
// after), alpha 0 skipped. The weight of alpha 255 is 0, whose parameters leave a pixel as it
// is, so only the pixels of the rule's edge (alphas 1 .. 254) are coloured: before the move in
// a copy of the source row (colourRow, 3 * w bytes), or after it in place; the move of the
// whole row, with its outcome bits, is the masked row kernel's. base: the run the row first
// takes (null = none).
uint32_t BlendWeightedRuleRow(uint8_t* d, const uint8_t* s, const uint8_t* base, const uint8_t* alpha,
                              const WeightedColours& weighted, bool after, int32_t w,
                              const BlendKernels& kernels, uint8_t* colourRow) {
    const size_t bytes = 3 * static_cast<size_t>(w);
    if (!after) {
        std::memcpy(colourRow, s, bytes);
        ColourEdgePixels(colourRow, alpha, weighted, w);
        s = colourRow;
    }
    uint32_t out;
    if (base != nullptr && kernels.maskedOver != nullptr) {
        out = kernels.maskedOver(d, base, s, alpha, 256, w);
    } else {
        if (base != nullptr) std::memcpy(d, base, bytes);
        out = kernels.masked(d, s, alpha, 256, w);
    }
    if (after) ColourEdgePixels(d, alpha, weighted, w);
    return out;
}

bool BlendRuleImpl(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect,
                   const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge, uint8_t progress,
                   const int16_t* color, bool after, uint8_t* status, const CGImage* base = nullptr) {
    if (target == nullptr || !target->HasImage()) return false;
    BaseRows baseRows(target, base);
    if (!source.HasImage()) return false;
    RECT c;
    if (!ClipUnscaled(*target, &x, &y, source, srcRect, &c)) {
        if (status != nullptr) *status = 3;
        return true;
    }
    uint8_t table[256];
    BuildRuleTable(edge, progress, table);
    const bool masked = source.HasMask();
    const int32_t offX = source.header->offsetX, offY = source.header->offsetY;
    const int32_t mw = static_cast<int32_t>(rule.HasImage() ? rule.Width() : 0);
    const int32_t mh = static_cast<int32_t>(rule.HasImage() ? rule.Height() : 0);
    const bool ruleUsable = mw > 0 && mh > 0;
    ScratchRows& scratch = Scratch();
    const int32_t w = RectWidth(c);
    scratch.pixels.resize(static_cast<size_t>(w));  // the rule alpha of each pixel of a row
    uint32_t out = 0;
    const BlendKernels& kernels = GetActiveBlendKernels();
    int16_t weighted[256][COLOR_PARAMS];  // the colour parameters by rule alpha (with colour)
    bool weightedReady = false;
    WeightedColours colours{nullptr, nullptr, nullptr};
    for (int32_t j = RectHeight(c) - 1; j >= 0; --j) {
        const int32_t sy = c.top + j;
        uint8_t* alphaRow = scratch.pixels.data();
        if (kernels.ruleAlpha != nullptr) {
            RuleAlphaRow(alphaRow, rule, mw, mh, ruleUsable, c.left + offX - maskX, sy + offY - maskY, w, table,
                         kernels);
            if (masked) kernels.scaleAlpha(alphaRow, MaskRun(source, c.left, sy, w, scratch.mask), w);
        } else if (ruleUsable) {
            const int32_t my = std::clamp(sy + offY - maskY, 0, mh - 1);
            const uint8_t* mrow = rule.samples + static_cast<size_t>(mh - 1 - my) * mw;
            for (int32_t i = 0; i < w; ++i) alphaRow[i] = table[mrow[std::clamp(c.left + i + offX - maskX, 0, mw - 1)]];
        } else {
            std::memset(alphaRow, table[255], static_cast<size_t>(w));
        }
        if (masked && kernels.ruleAlpha == nullptr) {
            const uint8_t* sm = MaskRun(source, c.left, sy, w, scratch.mask);
            for (int32_t i = 0; i < w; ++i) alphaRow[i] = static_cast<uint8_t>((alphaRow[i] * sm[i]) >> 8);
        }
        uint8_t* d = PixelRow(*target, y + j) + 3 * static_cast<size_t>(x);
        const uint8_t* s = PixelRow(source, sy) + 3 * static_cast<size_t>(c.left);
        const uint8_t* b = base != nullptr ? baseRows.TakeRow(y + j, x, w) : nullptr;
        if (color == nullptr && b != nullptr && kernels.maskedOver != nullptr) {
            out |= kernels.maskedOver(d, b, s, alphaRow, 256, w);
            continue;
        }
        if (color != nullptr && b != nullptr && kernels.ruleAlpha != nullptr) {
            // the coloured row below copies the base run by run
        } else if (b != nullptr) {
            std::memcpy(d, b, 3 * static_cast<size_t>(w));
        }
        if (color == nullptr) {
            out |= kernels.masked(d, s, alphaRow, 256, w);
            continue;
        }
        if (kernels.ruleColourOver != nullptr && color[6] == 100 && color[7] == 100 && color[8] == 100) {
            // Colour add and light, weighed by each pixel's alpha in the row kernel itself.
            out |= kernels.ruleColourOver(d, b != nullptr ? b : d, s, alphaRow, color, after, w);
            continue;
        }
        if (!weightedReady) {
            // The colour parameters weigh most at the moving edge of the rule: one set for
            // each alpha, made once for the call.
            for (int32_t a = 0; a < 256; ++a) {
                const int32_t wgt = a < 128 ? a : 255 - a;
                for (int k = 0; k < 6; ++k) weighted[a][k] = static_cast<int16_t>(wgt * color[k] / 128);
                for (int k = 6; k < 9; ++k) weighted[a][k] = static_cast<int16_t>(wgt * (color[k] - 100) / 128 + 100);
            }
            weightedReady = true;
            scratch.colourRow.resize(3 * static_cast<size_t>(w));
            colours.weighted = weighted;
            if (color[6] == 100 && color[7] == 100 && color[8] == 100) {
                if (scratch.colourMaps.empty() || std::memcmp(scratch.colourMapParams, color, sizeof scratch.colourMapParams) != 0) {
                    scratch.colourMaps.resize(128 * 768);
                    std::memcpy(scratch.colourMapParams, color, sizeof scratch.colourMapParams);
                    std::fill(std::begin(scratch.colourMapBuilt), std::end(scratch.colourMapBuilt), false);
                }
                colours.maps = scratch.colourMaps.data();
                colours.built = scratch.colourMapBuilt;
            }
        }
        if (kernels.ruleAlpha != nullptr) {
            out |= BlendWeightedRuleRow(d, s, b, alphaRow, colours, after, w, kernels, scratch.colourRow.data());
            continue;
        }
        for (int32_t i = 0; i < w; ++i, d += 3, s += 3) {
            const uint32_t a = alphaRow[i];
            if (a == 0) {
                out |= BLEND_OUT_SKIPPED;
                continue;
            }
            out |= BlendPixelFx(d, s, a, weighted[a], after);
        }
    }
    if (status != nullptr) *status = StatusFromOutcomes(out);
    return true;
}

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Colour operations
// ---------------------------------------------------------------------------------------

void AdjustPixelLight(uint8_t* pixel, const int16_t light[3]) {
    if (light[0] == 0 && light[1] == 0 && light[2] == 0) return;
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t l = light[ch];
        uint8_t& c = pixel[2 - ch];  // parameters red, green, blue; pixel blue, green, red
        const int32_t v = c;
        c = ClampByte(l < 0 ? v + ((v * l) >> 8) : v + (((255 - v) * l) >> 8));
    }
}

void AddPixelColor(uint8_t* pixel, const int16_t add[3]) {
    if (add[0] == 0 && add[1] == 0 && add[2] == 0) return;
    for (int ch = 0; ch < 3; ++ch) pixel[2 - ch] = ClampByte(pixel[2 - ch] + add[ch]);
}

void CopyPixelSaturation(uint8_t* target, const uint8_t* source, const int16_t saturation[3]) {
    if (saturation[0] == 100 && saturation[1] == 100 && saturation[2] == 100) {
        if (target != source) std::memcpy(target, source, 3);
        return;
    }
    const int32_t rgb[3] = {source[2], source[1], source[0]};
    const int32_t m = (rgb[0] + rgb[1] + rgb[2]) / 3;
    int32_t out[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float t = static_cast<float>(rgb[ch] - m) / 100.0f;
        const float v = t * static_cast<float>(saturation[ch]);
        out[ch] = static_cast<int32_t>(v + static_cast<float>(m));
    }
    const int32_t top = std::max({out[0], out[1], out[2]});
    if (top > 255)
        for (int32_t& v : out) v -= top - 255;
    for (int ch = 0; ch < 3; ++ch) target[2 - ch] = static_cast<uint8_t>(std::max(0, out[ch]));
}

void AdjustPixelSaturation(uint8_t* pixel, const int16_t saturation[3]) { CopyPixelSaturation(pixel, pixel, saturation); }

void ApplyPixelColor(uint8_t* pixel, const int16_t color[COLOR_PARAMS]) {
    AdjustPixelSaturation(pixel, color + 6);
    AddPixelColor(pixel, color + 3);
    AdjustPixelLight(pixel, color);
}

// ---------------------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------------------

bool BlendAtFx(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, uint8_t alpha,
               const int16_t color[COLOR_PARAMS], bool after, RECT* outRect, uint8_t* status) {
    return BlendAtImpl(target, x, y, source, srcRect, alpha, IsNeutralColor(color) ? nullptr : color, after, outRect,
                       status);
}

bool BlendAt(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, uint8_t alpha,
             RECT* outRect, uint8_t* status) {
    return BlendAtImpl(target, x, y, source, srcRect, alpha, nullptr, false, outRect, status);
}

bool BlendScaledFx(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                   const int16_t color[COLOR_PARAMS], bool after, RECT* outRect, uint8_t* status, const RECT* clip) {
    return BlendScaledImpl(target, dest, source, srcRect, alpha, IsNeutralColor(color) ? nullptr : color, after,
                           outRect, status, clip);
}

bool BlendScaled(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                 RECT* outRect, uint8_t* status, const RECT* clip) {
    return BlendScaledImpl(target, dest, source, srcRect, alpha, nullptr, false, outRect, status, clip);
}

bool BlendScaledSmoothFx(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect,
                         uint8_t alpha, const int16_t color[COLOR_PARAMS], bool after, RECT* outRect,
                         uint8_t* status, const RECT* clip) {
    return BlendScaledSmoothImpl(target, dest, source, srcRect, alpha, IsNeutralColor(color) ? nullptr : color,
                                 after, outRect, status, clip);
}

bool BlendScaledSmooth(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                       RECT* outRect, uint8_t* status, const RECT* clip) {
    return BlendScaledSmoothImpl(target, dest, source, srcRect, alpha, nullptr, false, outRect, status, clip);
}

bool BlendRuleFx(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect,
                 const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge, uint8_t progress,
                 const int16_t color[COLOR_PARAMS], bool after, uint8_t* status) {
    return BlendRuleImpl(target, x, y, source, srcRect, rule, maskX, maskY, edge, progress,
                         IsNeutralColor(color) ? nullptr : color, after, status);
}

bool BlendRule(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect,
               const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge, uint8_t progress, uint8_t* status) {
    return BlendRuleImpl(target, x, y, source, srcRect, rule, maskX, maskY, edge, progress, nullptr, false, status);
}

bool BlendAtFxOver(CGImage* target, const CGImage& base, int32_t x, int32_t y, const CGImage& source,
                   const RECT& srcRect, uint8_t alpha, const int16_t color[COLOR_PARAMS], bool after, uint8_t* status) {
    if (!CanCopyWhole(target, base)) return false;
    BlendAtImpl(target, x, y, source, srcRect, alpha, IsNeutralColor(color) ? nullptr : color, after, nullptr, status,
                &base);
    return true;
}

bool BlendRuleFxOver(CGImage* target, const CGImage& base, int32_t x, int32_t y, const CGImage& source,
                     const RECT& srcRect, const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge,
                     uint8_t progress, const int16_t color[COLOR_PARAMS], bool after, uint8_t* status) {
    if (!CanCopyWhole(target, base)) return false;
    BlendRuleImpl(target, x, y, source, srcRect, rule, maskX, maskY, edge, progress,
                  IsNeutralColor(color) ? nullptr : color, after, status, &base);
    return true;
}

uint8_t GetRuleAlpha(uint32_t edge, uint8_t progress, uint8_t m) {
    uint8_t table[256];
    BuildRuleTable(edge, progress, table);
    return table[m];
}

bool CopyImageRect(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect) {
    if (target == nullptr || !target->HasImage() || !source.HasImage()) return false;
    RECT c = srcRect;
    // Clipped against the source as well, so that a rectangle beyond the image reads nothing
    // outside it.
    if (c.left < 0) {
        x -= c.left;
        c.left = 0;
    }
    if (c.top < 0) {
        y -= c.top;
        c.top = 0;
    }
    c.right = std::min(c.right, ImageW(source));
    c.bottom = std::min(c.bottom, ImageH(source));
    const int32_t tw = ImageW(*target), th = ImageH(*target);
    if (x - c.left + c.right > tw) c.right = tw - x + c.left;
    if (y - c.top + c.bottom > th) c.bottom = th - y + c.top;
    if (x < 0) {
        c.left -= x;
        x = 0;
    }
    if (y < 0) {
        c.top -= y;
        y = 0;
    }
    if (IsRectEmpty(c)) return true;
    const size_t bytes = 3 * static_cast<size_t>(RectWidth(c));
    for (int32_t j = 0; j < RectHeight(c); ++j)
        std::memmove(PixelRow(*target, y + j) + 3 * static_cast<size_t>(x),
                     PixelRow(source, c.top + j) + 3 * static_cast<size_t>(c.left), bytes);
    return true;
}

bool CopyImageAt(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, RECT* outRect) {
    if (target == nullptr || !target->HasImage() || !source.HasImage()) return false;
    RECT c;
    const bool visible = ClipUnscaled(*target, &x, &y, source, srcRect, &c);
    if (outRect != nullptr) *outRect = MakeRect(x, y, x + std::max(0, RectWidth(c)), y + std::max(0, RectHeight(c)));
    if (!visible) return true;
    const size_t bytes = 3 * static_cast<size_t>(RectWidth(c));
    for (int32_t j = 0; j < RectHeight(c); ++j)
        std::memmove(PixelRow(*target, y + j) + 3 * static_cast<size_t>(x),
                     PixelRow(source, c.top + j) + 3 * static_cast<size_t>(c.left), bytes);
    return true;
}

bool CopyImageWhole(CGImage* target, const CGImage& source) {
    if (target == nullptr || !target->HasImage() || !source.HasImage()) return false;
    if (target->HasMask() || source.HasMask()) return false;
    if (target->Width() != source.Width() || target->Height() != source.Height()) return false;
    if (target->bits == source.bits) return true;
    std::memcpy(target->bits, source.bits, static_cast<size_t>(target->Stride()) * target->Height());
    return true;
}

bool FillCgbRect(CGImage* image, const RECT& rect, const uint8_t bgr[3]) {
    if (image == nullptr || !image->HasImage()) return false;
    RECT c;
    if (!IntersectRect(&c, rect, MakeRect(0, 0, ImageW(*image), ImageH(*image)))) return true;
    const int32_t w = RectWidth(c);
    // One row pattern, copied into every row.
    uint8_t* first = PixelRow(*image, c.top) + 3 * static_cast<size_t>(c.left);
    for (int32_t i = 0; i < w; ++i) {
        first[3 * i] = bgr[0];
        first[3 * i + 1] = bgr[1];
        first[3 * i + 2] = bgr[2];
    }
    for (int32_t j = c.top + 1; j < c.bottom; ++j)
        std::memcpy(PixelRow(*image, j) + 3 * static_cast<size_t>(c.left), first, 3 * static_cast<size_t>(w));
    return true;
}
