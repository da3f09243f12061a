// Rectangles of screen and image coordinates.
#pragma once

#include <cstdint>

// A rectangle with right and bottom exclusive. Empty when right <= left or bottom <= top.
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline RECT MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{l, t, r, b}; }
inline bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline int32_t RectWidth(const RECT& r) { return r.right - r.left; }
inline int32_t RectHeight(const RECT& r) { return r.bottom - r.top; }
// Intersection; an empty result is all zero. Returns whether it is non-empty.
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);
// Union; an empty operand is ignored (both empty: all zero). Returns whether it is non-empty.
bool UnionRect(RECT* out, const RECT& a, const RECT& b);
void OffsetRect(RECT* r, int32_t dx, int32_t dy);
void InflateRect(RECT* r, int32_t dx, int32_t dy);
