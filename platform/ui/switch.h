#pragma once
// UISwitch: on/off. It keeps the platform's size, 51 x 31, whatever frame
// it is given (the origin is kept). A tap toggles it and sends value
// changed; setOn sends nothing.
#include <memory>

#include "platform/ui/control.h"

namespace kxp {

class UISwitch : public UIControl {
public:
    static constexpr CGFloat width = 51;
    static constexpr CGFloat height = 31;
    static constexpr double toggleDuration = 0.25;

    static std::shared_ptr<UISwitch> create(CGRect frame = CGRectZero) { return makeView<UISwitch>(frame); }
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UISwitch"; }

    bool isOn() const { return on_; }
    // Animated: the thumb slides over 0.25 s on the run loop's clock.
    void setOn(bool on, bool animated = false);

    UIColorPtr onTintColor() const { return onTint_; }
    void setOnTintColor(const UIColorPtr& c);
    // The off state's track colour.
    UIColorPtr tintColor() const { return offTint_; }
    void setTintColor(const UIColorPtr& c);
    UIColorPtr thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const UIColorPtr& c);

    void setFrame(CGRect frame) override;
    CGSize intrinsicContentSize() const override { return CGSize{width, height}; }
    void endTracking(UITouch* touch, UIEvent* event) override;
    void drawContent(DrawContext& ctx) const override;

    // The thumb (a round subview that takes no touches).
    const UIViewPtr& thumbView() const { return thumb_; }

private:
    CGRect thumbFrame(bool on) const;
    void updateColors();
    bool on_ = false;
    UIColorPtr onTint_, offTint_, thumbTint_;
    UIViewPtr thumb_;
};

}  // namespace kxp
