#include "platform/ui/switch.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/touch.h"

namespace kxp {

void UISwitch::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(CGRect{frame.origin, {width, height}});
    thumb_ = UIView::create(thumbFrame(false));
    thumb_->setUserInteractionEnabled(false);
    thumb_->layer()->setCornerRadius((height - 4) / 2);
    addSubview(thumb_);
    updateColors();
}

void UISwitch::setFrame(CGRect frame) { UIControl::setFrame(CGRect{frame.origin, {width, height}}); }

CGRect UISwitch::thumbFrame(bool on) const {
    CGFloat d = height - 4;
    return CGRectMake(on ? width - 2 - d : 2, 2, d, d);
}

void UISwitch::updateColors() {
    thumb_->setBackgroundColor(thumbTint_ ? thumbTint_ : UIColor::whiteColor());
    setNeedsDisplay();
}

void UISwitch::setOn(bool on, bool animated) {
    if (on == on_) return;
    on_ = on;
    CGRect target = thumbFrame(on);
    if (animated)
        UIView::animateWithDuration(toggleDuration, [this, target] { thumb_->setFrame(target); });
    else
        UIView::performWithoutAnimation([this, target] { thumb_->setFrame(target); });
    setNeedsDisplay();
}

void UISwitch::setOnTintColor(const UIColorPtr& c) {
    onTint_ = c;
    updateColors();
}
void UISwitch::setTintColor(const UIColorPtr& c) {
    offTint_ = c;
    updateColors();
}
void UISwitch::setThumbTintColor(const UIColorPtr& c) {
    thumbTint_ = c;
    updateColors();
}

void UISwitch::endTracking(UITouch* touch, UIEvent* event) {
    if (!touch || !isInsideWithSlop(touch->locationInView(this))) return;
    setOn(!on_, true);
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UISwitch::drawContent(DrawContext& ctx) const {
    CGRect b = bounds();
    if (on_) {
        ctx.fillRect(b, onTint_ ? onTint_ : UIColor::colorWithRed(0.20, 0.78, 0.35, 1), height / 2);
    } else {
        ctx.fillRect(b, offTint_ ? offTint_ : UIColor::colorWithRed(0.47, 0.47, 0.5, 0.16), height / 2);
    }
}

}  // namespace kxp
