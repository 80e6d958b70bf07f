#pragma once
// DrawContext: what a view draws its own content into (UIView::drawContent).
//
// Coordinates are points in the view's bounds; the context maps them to
// pixels at the screen's scale. Every call is self-contained (colour and line
// width are arguments), so a view never leaves state behind except through
// save/restore, translate and clip, which nest like a stack.
//
// The Cairo implementation (CairoDrawContext, platform/ui/cairo_draw_context.h)
// serves both the renderer and the image drawing context.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace kxp {

class UIFont;
class UIImage;
class NSAttributedString;
class VideoPicture;
enum class UIViewContentMode;

// NSTextAlignment, the platform's values.
enum class NSTextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// NSLineBreakMode, the platform's values.
enum class NSLineBreakMode {
    WordWrapping = 0,
    CharWrapping = 1,
    Clipping = 2,
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

// A path in points: straight lines, arcs and closed sub-paths.
class DrawPath {
public:
    enum class Op { Move, Line, Curve, Arc, Close };
    struct Element {
        Op op;
        // Move/Line: x y; Curve: c1x c1y c2x c2y x y; Arc: cx cy r start end.
        CGFloat a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    };

    void moveTo(CGPoint p) { elements_.push_back({Op::Move, p.x, p.y}); }
    void lineTo(CGPoint p) { elements_.push_back({Op::Line, p.x, p.y}); }
    // A cubic Bezier curve through two control points.
    void curveTo(CGPoint c1, CGPoint c2, CGPoint p) { elements_.push_back({Op::Curve, c1.x, c1.y, c2.x, c2.y, p.x, p.y}); }
    // Clockwise on screen (y down) from startAngle to endAngle, radians.
    void addArc(CGPoint centre, CGFloat radius, CGFloat startAngle, CGFloat endAngle) {
        elements_.push_back({Op::Arc, centre.x, centre.y, radius, startAngle, endAngle});
    }
    void close() { elements_.push_back({Op::Close}); }
    void addRect(CGRect r);
    // Corner radius clamped to half the shorter side.
    void addRoundedRect(CGRect r, CGFloat radius);
    void addEllipseInRect(CGRect r);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

// How text is set inside its rectangle.
struct TextStyle {
    std::shared_ptr<UIFont> font;  // nullptr: the system font at 17 points
    UIColorPtr color;              // nullptr: opaque black
    NSTextAlignment alignment = NSTextAlignment::Left;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::TruncatingTail;
    int numberOfLines = 1;        // 0: as many as the text needs
    bool centerVertically = true;  // as a label does; false sets it from the top
};

// A colour stop of a linear gradient: location 0..1 along start->end.
struct GradientStop {
    double location = 0;
    UIColorPtr color;
};

class DrawContext {
public:
    virtual ~DrawContext() = default;

    // Pixels per point of the target.
    virtual CGFloat scale() const = 0;

    // Pushes / pops the transform and clip.
    virtual void save() = 0;
    virtual void restore() = 0;
    // Moves the origin by (dx, dy) points.
    virtual void translate(CGFloat dx, CGFloat dy) = 0;
    // Narrows drawing to the rectangle (with rounded corners when radius > 0).
    virtual void clipToRect(CGRect rect, CGFloat cornerRadius = 0) = 0;
    // Narrows drawing to the inside of the path.
    virtual void clipToPath(const DrawPath& path) = 0;

    // Fills the rectangle (rounded when cornerRadius > 0); a null or clear colour draws nothing.
    virtual void fillRect(CGRect rect, const UIColorPtr& color, CGFloat cornerRadius = 0) = 0;
    // Strokes just inside the rectangle's edge, as a layer border does.
    virtual void strokeRect(CGRect rect, const UIColorPtr& color, CGFloat lineWidth, CGFloat cornerRadius = 0) = 0;
    virtual void fillPath(const DrawPath& path, const UIColorPtr& color) = 0;
    // Strokes centred on the path; round caps and joins.
    virtual void strokePath(const DrawPath& path, const UIColorPtr& color, CGFloat lineWidth) = 0;
    // Fills the rectangle with a linear gradient; start and end are in the
    // unit square of the rectangle ((0, 0) top left).
    virtual void fillLinearGradient(CGRect rect, const std::vector<GradientStop>& stops, CGPoint start,
                                    CGPoint end) = 0;

    // The image scaled to fill rect, faded by alpha.
    virtual void drawImage(const UIImage& image, CGRect rect, CGFloat alpha = 1) = 0;
    // The image placed in bounds by the content mode; it may spill out of
    // bounds (aspect fill, centre) unless the caller clips, as a view with
    // clipsToBounds does.
    void drawImage(const UIImage& image, CGRect bounds, UIViewContentMode mode, CGFloat alpha = 1);
    // Premultiplied BGRA pixels (top row first, stride in bytes) scaled to fill rect.
    virtual void drawBGRA(const uint8_t* pixels, int width, int height, int stride, CGRect rect) = 0;

    // A video picture scaled to fill rect, whose edges are rounded to whole
    // pixels: the picture is asked for the rows inside the clip only, at
    // the size rect has in pixels. The picture's shape (sample aspect, turn,
    // mirroring) is applied: rect is the picture as shown. False when the
    // picture could not be drawn; nothing to draw (clipped out) is no failure.
    virtual bool drawPicture(const VideoPicture& picture, CGRect rect) = 0;

    // UTF-8 text in rect, wrapped and truncated by the style.
    virtual void drawText(const std::string& text, CGRect rect, const TextStyle& style) = 0;
    // Attributed text: the ranges' fonts and colours over the style's.
    virtual void drawAttributedText(const NSAttributedString& text, CGRect rect, const TextStyle& style) = 0;

    // Everything drawn until the matching endGroup is composited at once with
    // alpha (a view's alpha over its whole subtree).
    virtual void beginGroup() = 0;
    virtual void endGroup(CGFloat alpha) = 0;
};

// Where content of `content` size lands in `bounds` for a content mode.
CGRect contentModeRect(CGSize content, CGRect bounds, UIViewContentMode mode);

}  // namespace kxp
