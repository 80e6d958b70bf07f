#include "platform/ui/progress_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<UIProgressView> UIProgressView::initWithProgressViewStyle(UIProgressViewStyle style) {
    auto v = makeView<UIProgressView>(CGRectZero);
    v->style_ = style;
    return v;
}

void UIProgressView::initWithFrame(CGRect frame) {
    // The platform keeps its own height whatever the frame says.
    if (frame.size.height == 0 && frame.size.width > 0) frame.size.height = defaultHeight;
    UIView::initWithFrame(frame);
}

void UIProgressView::setProgress(float progress, bool) {
    float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    if (p == progress_) return;
    progress_ = p;
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(const UIColorPtr& c) {
    if (progressTint_ == c || (progressTint_ && c && *progressTint_ == *c)) return;
    progressTint_ = c;
    setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(const UIColorPtr& c) {
    if (trackTint_ == c || (trackTint_ && c && *trackTint_ == *c)) return;
    trackTint_ = c;
    setNeedsDisplay();
}

void UIProgressView::drawContent(DrawContext& ctx) const {
    CGRect b = bounds();
    CGFloat r = style_ == UIProgressViewStyle::Default ? b.height() / 2 : 0;
    ctx.fillRect(b, trackTint_ ? trackTint_ : UIColor::colorWithRed(0.71, 0.71, 0.73, 0.5), r);
    if (progress_ > 0)
        ctx.fillRect(CGRectMake(b.minX(), b.minY(), b.width() * progress_, b.height()),
                     progressTint_ ? progressTint_ : tintColor(), r);
}

}  // namespace kxp
