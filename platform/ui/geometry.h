/*
 * Plain value types for layout, drawing and hit testing, with free functions that combine
 * rectangles and return new ones. Sizes are stored as given and never normalised, so a rectangle
 * may carry a negative width or height; isEmpty treats that like zero, and CGRectUnion relies on
 * it to skip such operands.
 */
#pragma once
// Points, sizes and rectangles in points (CoreGraphics' value types).
#include <algorithm>
#include <cmath>

namespace kxp {

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};
struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    // Compares the doubles exactly, with no tolerance for rounding.
    bool operator==(const CGRect&) const = default;

    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open, as the platform's CGRectContainsPoint.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};
// Brace initialisation follows the field order: top, left, bottom, right.
struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr CGRect CGRectZero{};
inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline bool CGRectContainsPoint(const CGRect& r, CGPoint p) { return r.contains(p); }
inline bool CGRectEqualToRect(const CGRect& a, const CGRect& b) { return a == b; }
// The smallest rectangle holding both; an empty one adds nothing.
inline CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    // When both are empty the result is b, with its origin kept, not CGRectZero.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    CGFloat x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    CGFloat x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}
// The overlap; CGRectZero when there is none.
inline CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    CGFloat x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    CGFloat x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that only share an edge do not overlap: x from 0 to 10 against x from 10 to 15
    // gives x0 = x1 = 10, hence CGRectZero.
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}
// Insetting a 10 by 10 rectangle at the origin by (2, 3) gives origin (2, 3) and size 6 by 4.
// Negative insets grow it. Insets beyond half the size leave a negative size, which isEmpty
// reports.
inline CGRect CGRectInset(const CGRect& r, CGFloat dx, CGFloat dy) {
    return CGRect{{r.minX() + dx, r.minY() + dy}, {r.width() - 2 * dx, r.height() - 2 * dy}};
}

}  // namespace kxp
