/*
 * Draws a spinner as a ring of spokes with a bright one that moves on at each timer tick.
 * startAnimating() puts a repeating timer on the main run loop; a tick advances phase_ and asks
 * for a redraw, and drawContent() turns phase_ into each spoke's opacity.
 */
#include "platform/ui/activity_indicator.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::initWithActivityIndicatorStyle(
    UIActivityIndicatorViewStyle style) {
    auto v = makeView<UIActivityIndicatorView>(CGRectZero);
    v->setActivityIndicatorViewStyle(style);
    // Read after the style is set, since the size depends on it.
    CGSize s = v->intrinsicContentSize();
    v->setFrame(CGRect{{0, 0}, s});
    return v;
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    if (timer_) timer_->invalidate();
}

void UIActivityIndicatorView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    color_ = UIColor::whiteColor();
    setHidden(true);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    // Replaces a colour set earlier, so setColor() must follow the style to last.
    color_ = style == UIActivityIndicatorViewStyle::Gray ? UIColor::grayColor() : UIColor::whiteColor();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(const UIColorPtr& color) {
    color_ = color ? color : UIColor::whiteColor();
    setNeedsDisplay();
}

void UIActivityIndicatorView::startAnimating() {
    // Comes before the early return, so a view hidden while animating is shown again.
    if (hidesWhenStopped_) setHidden(false);
    if (animating_) return;
    animating_ = true;
    std::weak_ptr<UIView> weak = sharedFromThis();
    timer_ = Timer::timerWithTimeInterval(stepInterval, true, [weak](Timer& t) {
        auto v = std::static_pointer_cast<UIActivityIndicatorView>(weak.lock());
        if (!v) {
            t.invalidate();
            return;
        }
        v->phase_ = (v->phase_ + 1) % spokes;
        v->setNeedsDisplay();
    });
    RunLoop::main().addTimer(timer_, RunLoopMode::Common);
}

// phase_ is kept, so the next start goes on from the same spoke.
void UIActivityIndicatorView::stopAnimating() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning the flag off does not show a view already hidden.
    if (h && !animating_) setHidden(true);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    return style_ == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::drawContent(DrawContext& ctx) const {
    CGRect b = bounds();
    CGFloat size = std::min({b.width(), b.height(), intrinsicContentSize().width});
    CGFloat r = size / 2, cx = b.midX(), cy = b.midY();
    // A size of 37 gives about 3.1; below 18 the minimum of 1.5 applies.
    CGFloat lineWidth = std::max<CGFloat>(1.5, size / 12);
    for (int i = 0; i < spokes; ++i) {
        // The quarter turn back puts spoke 0 at the top instead of the right.
        double angle = 2 * M_PI * i / spokes - M_PI / 2;
        // Adding spokes keeps the remainder from going negative when i is past phase_. With phase_
        // 2, spoke 2 has age 0 and alpha 1, spoke 1 has age 1, and spoke 3 is the oldest at alpha
        // 0.25.
        int age = (phase_ - i + spokes) % spokes;
        double alpha = 1.0 - 0.75 * age / (spokes - 1);
        DrawPath p;
        p.moveTo(CGPointMake(cx + std::cos(angle) * r * 0.45, cy + std::sin(angle) * r * 0.45));
        // Stops half a line width short of the radius, so the stroke's end stays within the
        // circle.
        p.lineTo(CGPointMake(cx + std::cos(angle) * (r - lineWidth / 2), cy + std::sin(angle) * (r - lineWidth / 2)));
        ctx.strokePath(p, color_->colorWithAlphaComponent(color_->alpha() * alpha), lineWidth);
    }
}

}  // namespace kxp
