/*
 * Combines and moves rectangles; intersection and union compute their whole result before storing
 * it, so the output may be one of the two inputs.
 */
#include "common/Rect.h"

#include <algorithm>

bool IntersectRect(RECT* out, const RECT& a, const RECT& b) {
    // Inputs that do not overlap cross over: spans 0 to 10 and 20 to 30 give left 20 and right 10,
    // which the empty test then zeroes.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (IsRectEmpty(r)) r = RECT{};
    *out = r;
    return !IsRectEmpty(r);
}

bool UnionRect(RECT* out, const RECT& a, const RECT& b) {
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{} : b;
    } else if (IsRectEmpty(b)) {
        *out = a;
    } else {
        *out = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
    }
    return !IsRectEmpty(*out);
}

void OffsetRect(RECT* r, int32_t dx, int32_t dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

void InflateRect(RECT* r, int32_t dx, int32_t dy) {
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
}
