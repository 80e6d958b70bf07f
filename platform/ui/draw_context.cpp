/*
 * Builds compound shapes out of a path's basic elements and works out where content lands for a
 * content mode. The shape helpers only append to the element list, so several shapes can share one
 * path. The non-virtual drawImage overload turns a mode into a rectangle through contentModeRect
 * and hands over to the overload that scales to fill.
 */
#include "platform/ui/draw_context.h"

#include <cmath>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace kxp {

void DrawPath::addRect(CGRect r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

// The clamp turns a 100 by 20 rectangle with radius 30 into a pill of radius 10. The test for
// radius > 0 is negated so that NaN also falls back to square corners.
void DrawPath::addRoundedRect(CGRect r, CGFloat radius) {
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    if (!(radius > 0)) {
        addRect(r);
        return;
    }
    const CGFloat pi = M_PI;
    // Starts on the top edge and runs clockwise with y down: angle -pi/2 is the top, 0 the right,
    // pi/2 the bottom. No Line elements are stored for the straight sides, so whatever plays the
    // path must join each arc to the current point.
    moveTo({r.minX() + radius, r.minY()});
    addArc({r.maxX() - radius, r.minY() + radius}, radius, -pi / 2, 0);
    addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, pi / 2);
    addArc({r.minX() + radius, r.maxY() - radius}, radius, pi / 2, pi);
    addArc({r.minX() + radius, r.minY() + radius}, radius, pi, 3 * pi / 2);
    close();
}

void DrawPath::addEllipseInRect(CGRect r) {
    // Four cubic curves; kappa places the control points of a quarter circle.
    const CGFloat k = 0.5522847498;
    const CGFloat rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

CGRect contentModeRect(CGSize content, CGRect bounds, UIViewContentMode mode) {
    const CGFloat w = content.width, h = content.height;
    const CGFloat bw = bounds.width(), bh = bounds.height();
    auto placed = [&](CGFloat x, CGFloat y, CGFloat ww, CGFloat hh) {
        return CGRect{{bounds.minX() + x, bounds.minY() + y}, {ww, hh}};
    };
    switch (mode) {
        case UIViewContentMode::ScaleToFill:
        case UIViewContentMode::Redraw:
            return bounds;
        case UIViewContentMode::ScaleAspectFit:
        case UIViewContentMode::ScaleAspectFill: {
            // Without this an empty content size would divide by zero below.
            if (!(w > 0) || !(h > 0)) return bounds;
            CGFloat sx = bw / w, sy = bh / h;
            // Content of 200 by 100 in bounds of 100 by 100 gives ratios 0.5 and 1. Fit takes 0.5
            // and lands at (0, 25) as 100 by 50; fill takes 1 and lands at (-50, 0) as 200 by 100.
            CGFloat s = mode == UIViewContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return placed((bw - w * s) / 2, (bh - h * s) / 2, w * s, h * s);
        }
        case UIViewContentMode::Center: return placed((bw - w) / 2, (bh - h) / 2, w, h);
        case UIViewContentMode::Top: return placed((bw - w) / 2, 0, w, h);
        case UIViewContentMode::Bottom: return placed((bw - w) / 2, bh - h, w, h);
        case UIViewContentMode::Left: return placed(0, (bh - h) / 2, w, h);
        case UIViewContentMode::Right: return placed(bw - w, (bh - h) / 2, w, h);
        case UIViewContentMode::TopLeft: return placed(0, 0, w, h);
        case UIViewContentMode::TopRight: return placed(bw - w, 0, w, h);
        case UIViewContentMode::BottomLeft: return placed(0, bh - h, w, h);
        case UIViewContentMode::BottomRight: return placed(bw - w, bh - h, w, h);
    }
    return bounds;
}

void DrawContext::drawImage(const UIImage& image, CGRect bounds, UIViewContentMode mode, CGFloat alpha) {
    drawImage(image, contentModeRect(image.size(), bounds, mode), alpha);
}

}  // namespace kxp
