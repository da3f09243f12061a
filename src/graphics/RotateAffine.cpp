// Affine drawing (scaled and turned) with interpolation, and the rotated copies into stream
// images built on it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/ImageTransform.h"

AffineFilter GetAffineFilter(uint8_t interpolation) {
    switch (interpolation) {
        case 0: return AffineFilter::Nearest;
        case 3:
        case 5:
        case 6:
        case 7: return AffineFilter::Bicubic;
        default: return AffineFilter::Bilinear;
    }
}

namespace {

struct Sampler {
    const ImagePlane& p;
    int32_t x0, y0, x1, y1;  // source rectangle in picture coordinates, inclusive-exclusive

    // Sample byte k at picture (x, y) clamped into the source rectangle.
    int At(int32_t x, int32_t y, int k) const {
        x = std::clamp(x, x0, x1 - 1);
        y = std::clamp(y, y0, y1 - 1);
        const int32_t row = p.height - 1 - y;
        return p.data[size_t(row) * uint32_t(p.stride) + size_t(x) * uint32_t(p.step) + uint32_t(k)];
    }
};

inline double CubicWeight(double t) {
    // Catmull-Rom (a = -0.5).
    t = std::fabs(t);
    if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
}

inline uint8_t ClampByte(double v) {
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v + 0.5);
}

}  // namespace

void DrawAffine(const ImagePlane& target, const ImagePlane& source, double sx, double sy, double sw, double sh,
                double dx, double dy, double dw, double dh, double angle, AffineFilter filter) {
    if (!target.data || !source.data || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Source rectangle clipped to the source image (integer pixels).
    // (Bounded in double first: sx + sw may lie far beyond what an int holds.)
    Sampler smp{source, int32_t(std::clamp<double>(std::floor(sx), 0.0, source.width)),
                int32_t(std::clamp<double>(std::floor(sy), 0.0, source.height)),
                int32_t(std::min<double>(source.width, std::ceil(sx + sw))),
                int32_t(std::min<double>(source.height, std::ceil(sy + sh)))};
    if (smp.x0 >= smp.x1 || smp.y0 >= smp.y1) return;

    const double rad = angle * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double cx = dx + dw / 2.0, cy = dy + dh / 2.0;
    // Bounding box of the turned destination rectangle (clockwise on screen, y down).
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    const double corners[4][2] = {{dx, dy}, {dx + dw, dy}, {dx, dy + dh}, {dx + dw, dy + dh}};
    for (const auto& c : corners) {
        const double px = c[0] - cx, py = c[1] - cy;
        const double tx = cx + px * cs - py * sn, ty = cy + px * sn + py * cs;
        bx0 = std::min(bx0, tx);
        by0 = std::min(by0, ty);
        bx1 = std::max(bx1, tx);
        by1 = std::max(by1, ty);
    }
    const int32_t X0 = int32_t(std::clamp<double>(std::floor(bx0), 0.0, target.width));
    const int32_t Y0 = int32_t(std::clamp<double>(std::floor(by0), 0.0, target.height));
    const int32_t X1 = int32_t(std::min<double>(target.width, std::ceil(bx1)));
    const int32_t Y1 = int32_t(std::min<double>(target.height, std::ceil(by1)));
    const double kx = sw / dw, ky = sh / dh;

    if (sn == 0.0 && cs == 1.0 && filter == AffineFilter::Nearest) {
        // Not turned: the source column depends on the target column alone and the source row
        // on the target row, so both are worked out once (the same arithmetic as below, so the
        // same pixels); each target row is then a gather of source bytes.
        std::vector<int32_t> columns;
        columns.reserve(size_t(std::max(0, X1 - X0)));
        int32_t firstX = X1;
        for (int32_t X = X0; X < X1; ++X) {
            const double qx = X + 0.5 - cx;
            const double ux = cx + qx * cs + 0.0 * sn;
            if (ux < dx || ux >= dx + dw) continue;
            if (firstX == X1) firstX = X;
            const double fx = sx + (ux - dx) * kx;
            columns.push_back(std::clamp(int32_t(std::floor(fx)), smp.x0, smp.x1 - 1) * source.step);
        }
        for (int32_t Y = Y0; Y < Y1; ++Y) {
            const double qy = Y + 0.5 - cy;
            const double uy = cy - 0.0 * sn + qy * cs;
            if (uy < dy || uy >= dy + dh) continue;
            const double fy = sy + (uy - dy) * ky;
            const int32_t iy = std::clamp(int32_t(std::floor(fy)), smp.y0, smp.y1 - 1);
            const uint8_t* srow = source.data + size_t(source.height - 1 - iy) * uint32_t(source.stride);
            uint8_t* out = target.data + size_t(target.height - 1 - Y) * uint32_t(target.stride) +
                           size_t(firstX) * uint32_t(target.step);
            for (const int32_t c : columns) {
                for (int k = 0; k < target.channels; ++k) out[k] = srow[c + k];
                out += target.step;
            }
        }
        return;
    }

    for (int32_t Y = Y0; Y < Y1; ++Y) {
        uint8_t* row = target.data + size_t(target.height - 1 - Y) * uint32_t(target.stride);
        for (int32_t X = X0; X < X1; ++X) {
            // Back to the unturned destination rectangle, then to the source.
            const double qx = X + 0.5 - cx, qy = Y + 0.5 - cy;
            const double ux = cx + qx * cs + qy * sn, uy = cy - qx * sn + qy * cs;
            if (ux < dx || uy < dy || ux >= dx + dw || uy >= dy + dh) continue;
            const double fx = sx + (ux - dx) * kx, fy = sy + (uy - dy) * ky;
            uint8_t* out = row + size_t(X) * uint32_t(target.step);
            if (filter == AffineFilter::Nearest) {
                const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
                for (int k = 0; k < target.channels; ++k) out[k] = uint8_t(smp.At(ix, iy, k));
            } else if (filter == AffineFilter::Bilinear) {
                const double gx = fx - 0.5, gy = fy - 0.5;
                const int32_t ix = int32_t(std::floor(gx)), iy = int32_t(std::floor(gy));
                const double ax = gx - ix, ay = gy - iy;
                for (int k = 0; k < target.channels; ++k) {
                    const double top = smp.At(ix, iy, k) * (1 - ax) + smp.At(ix + 1, iy, k) * ax;
                    const double bot = smp.At(ix, iy + 1, k) * (1 - ax) + smp.At(ix + 1, iy + 1, k) * ax;
                    out[k] = ClampByte(top * (1 - ay) + bot * ay);
                }
            } else {
                const double gx = fx - 0.5, gy = fy - 0.5;
                const int32_t ix = int32_t(std::floor(gx)), iy = int32_t(std::floor(gy));
                double wx[4], wy[4];
                for (int i = 0; i < 4; ++i) {
                    wx[i] = CubicWeight(gx - (ix - 1 + i));
                    wy[i] = CubicWeight(gy - (iy - 1 + i));
                }
                for (int k = 0; k < target.channels; ++k) {
                    double acc = 0;
                    for (int j = 0; j < 4; ++j) {
                        double r = 0;
                        for (int i = 0; i < 4; ++i) r += wx[i] * smp.At(ix - 1 + i, iy - 1 + j, k);
                        acc += wy[j] * r;
                    }
                    out[k] = ClampByte(acc);
                }
            }
        }
    }
}

namespace {

ImagePlane ColourPlane(const CGImage& img) {
    return ImagePlane{img.bits, int32_t(img.Width()), int32_t(img.Height()), int32_t(img.Stride()), 3, 3};
}
ImagePlane MaskPlane(const CGImage& img) {
    return ImagePlane{img.mask, int32_t(img.Width()), int32_t(img.Height()), int32_t(img.MaskStride()),
                      int32_t(img.MaskStep()), 1};
}

// Whole degrees decide whether the picture is turned at all (as the matrix is made only then).
double EffectiveAngle(double angle) {
    const long long whole = (long long)std::trunc(angle);
    return whole % 360 == 0 ? 0.0 : angle;
}

bool DrawTurned(CGImage* target, const CGImage& source, int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, double angle, uint8_t interpolation) {
    if (!target->HasImage() || !source.HasImage() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    const double a = EffectiveAngle(angle);
    const AffineFilter f = GetAffineFilter(interpolation);
    DrawAffine(ColourPlane(*target), ColourPlane(source), sx, sy, sw, sh, x, y, dw, dh, a, f);
    if (target->HasMask()) {
        if (source.HasMask()) {
            DrawAffine(MaskPlane(*target), MaskPlane(source), sx, sy, sw, sh, x, y, dw, dh, a, f);
        } else {
            // An unmasked source is opaque: its turned area becomes 255.
            CGImage opaque;
            CreateCGImage(&opaque, uint16_t(source.Width()), uint16_t(source.Height()), true);
            FillImageAlpha(&opaque, 255);
            DrawAffine(MaskPlane(*target), MaskPlane(opaque), sx, sy, sw, sh, x, y, dw, dh, a, AffineFilter::Nearest);
        }
    }
    target->name.clear();
    return true;
}

}  // namespace

bool DrawRotatedWithMask(CGImage* target, const CGImage& source, int32_t x, int32_t y, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle, uint8_t interpolation) {
    if (!target->IsStream() || !source.IsStream()) return false;
    return DrawTurned(target, source, x, y, dw, dh, sx, sy, sw, sh, angle, interpolation);
}

bool DrawRotatedPlain(CGImage* target, const CGImage& source, int32_t x, int32_t y, int32_t dw, int32_t dh,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle, uint8_t interpolation) {
    if (!target->HasImage() || !(source.IsPlain() || source.IsBlank())) return false;
    return DrawTurned(target, source, x, y, dw, dh, sx, sy, sw, sh, angle, interpolation);
}

bool RotateIntoCGBuffer(CGImage* target, const CGImage& source, int32_t* outWidth, int32_t* outHeight,
                        int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle,
                        uint8_t interpolation) {
    if (!source.HasImage()) return false;
    const double r = angle * double(3.1415927f) / 180.0;
    const double W = std::trunc(std::fabs(dh * std::sin(r)) + std::fabs(dw * std::cos(r)) + 0.5);
    const double H = std::trunc(std::fabs(dh * std::cos(r)) + std::fabs(dw * std::sin(r)) + 0.5);
    CGImage out;
    bool ok = dw > 0 && dh > 0 && sw > 0 && sh > 0 && W >= 1 && H >= 1 && W <= 65535 && H <= 65535;
    if (ok) {
        // The target gets a mask when the source has one, and whenever the picture is turned,
        // so that the corners outside the turned picture are transparent.
        const bool withMask = source.HasMask() || EffectiveAngle(angle) != 0.0;
        ok = CreateGdipCGImage(&out, uint16_t(W), uint16_t(H), withMask);
        if (ok && withMask) FillImageAlpha(&out, 0);
    }
    if (ok) {
        // The drawing rectangle is centred in the turned bounding box, so the turn about its
        // centre stays inside the target.
        const int32_t x = (int32_t(W) - dw) / 2, y = (int32_t(H) - dh) / 2;
        ok = DrawTurned(&out, source, x, y, dw, dh, sx, sy, sw, sh, angle, interpolation);
    }
    if (!ok) {
        FreeCGImage(target);
        return false;
    }
    CGHeader* h = out.header;
    h->offsetX = h->offsetY = 0;
    h->marginX = h->marginY = 0;
    h->gdipOffsetX = h->gdipOffsetY = 0;
    std::memcpy(h->magic, "ZARNCG02", 8);
    out.name.clear();
    if (outWidth) *outWidth = int32_t(W);
    if (outHeight) *outHeight = int32_t(H);
    *target = std::move(out);  // the source may be the target or linked to it
    return true;
}
