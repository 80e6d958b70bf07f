#pragma once
// UIImageView: shows an image by its content mode. Takes no touches by
// default, as on the platform.
#include <memory>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace kxp {

class UIImageView : public UIView {
public:
    static std::shared_ptr<UIImageView> create(CGRect frame = CGRectZero) { return makeView<UIImageView>(frame); }
    // initWithImage: the frame is (0, 0) and the image's size.
    static std::shared_ptr<UIImageView> initWithImage(const UIImagePtr& image);
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UIImageView"; }

    UIImagePtr image() const { return image_; }
    void setImage(const UIImagePtr& image);

    CGSize intrinsicContentSize() const override;
    void drawContent(DrawContext& ctx) const override;
    CGRect drawingBounds() const override;

private:
    UIImagePtr image_;
};

}  // namespace kxp
