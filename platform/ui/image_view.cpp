/*
 * Keeps a shared image and draws it into the view's bounds by the content mode. Setting a
 * different image object refreshes both the intrinsic size and the drawing.
 */
#include "platform/ui/image_view.h"

#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<UIImageView> UIImageView::initWithImage(const UIImagePtr& image) {
    CGRect frame = image ? CGRect{{0, 0}, image->size()} : CGRectZero;
    auto v = makeView<UIImageView>(frame);
    v->setImage(image);
    return v;
}

void UIImageView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setUserInteractionEnabled(false);
}

void UIImageView::setImage(const UIImagePtr& image) {
    if (image == image_) return;
    image_ = image;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

CGSize UIImageView::intrinsicContentSize() const {
    if (!image_) return CGSize{-1, -1};
    return image_->size();
}

CGRect UIImageView::drawingBounds() const {
    // Centre and aspect fill may spill out of the bounds.
    if (!image_) return bounds();
    // Uses the same image, bounds and mode as drawContent, so the two must change together; the
    // union keeps the whole bounds covered when the image's rect is smaller.
    return CGRectUnion(bounds(), contentModeRect(image_->size(), bounds(), contentMode()));
}

void UIImageView::drawContent(DrawContext& ctx) const {
    if (image_) ctx.drawImage(*image_, bounds(), contentMode());
}

}  // namespace kxp
