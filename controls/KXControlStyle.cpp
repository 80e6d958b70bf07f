/*
 * Builds and styles the controls, but places none of them in a view and attaches no target; layout
 * and wiring are left to the caller. Nothing is kept between calls, so each factory call returns a
 * fresh control that the caller owns. The last two functions only do arithmetic on fractions and
 * taps.
 */
#include "controls/KXControlStyle.h"

#include <cmath>

#include "platform/ui/font.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace KXControlStyle {

std::shared_ptr<UIButton> imageButton(const char* className, const char* normal, const char* selected) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setImage(KXImageNamed(normal, className), UIControlStateNormal);
    if (selected) button->setImage(KXImageNamed(selected, className), UIControlStateSelected);
    return button;
}

std::shared_ptr<UILabel> timeLabel(CGFloat fontSize) {
    auto label = UILabel::create();
    label->setText("00:00");
    label->setTextColor(UIColorHex::colorWithHexString("ffffff"));
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->setTextAlignment(NSTextAlignment::Center);
    return label;
}

// The badge starts hidden and in its live-edge colour, so it has a valid look before the first
// showLiveEdge call, which changes the background alone and never the visibility.
std::shared_ptr<UIButton> liveBadge(CGFloat fontSize) {
    auto badge = UIButton::create();
    badge->setTitle("直播", UIControlStateNormal);
    badge->setTitleColor(UIColorHex::colorWithHexString("ffffff"), UIControlStateNormal);
    badge->titleLabel()->setFont(UIFont::systemFontOfSize(fontSize));
    badge->layer()->setCornerRadius(3);
    badge->layer()->setMasksToBounds(true);
    badge->setHidden(true);
    showLiveEdge(*badge, true);
    return badge;
}

void showLiveEdge(UIButton& badge, bool atEdge) {
    badge.setBackgroundColor(UIColorHex::colorWithHexString(atEdge ? "#E53935" : "#8A8A8A"));
}

std::shared_ptr<UISlider> seekSlider(const char* className) {
    auto slider = UISlider::create();
    // With the minimum left at its default of 0, the slider's value is itself the fraction and
    // needs no scaling.
    slider->setMaximumValue(1.0f);
    slider->setMinimumTrackTintColor(UIColorHex::colorWithHexString("#01C48E"));
    slider->setMaximumTrackTintColor(UIColor::clearColor());
    slider->setThumbImage(KXImageNamed(KXImageKey::kSliderThumb, className), UIControlStateNormal);
    return slider;
}

std::shared_ptr<UIProgressView> bufferBar() {
    auto bar = UIProgressView::create();
    bar->setProgressTintColor(UIColorHex::colorWithHexString("#DDDCDC"));
    bar->setTrackTintColor(UIColorHex::colorWithHexStringandalpha("FFFFFF"));
    return bar;
}

// Only NaN, as from 0.0 / 0.0, is replaced; nothing is clamped, so 1.2 stays 1.2.
float shownFraction(double fraction) { return std::isnan(fraction) ? 0.0f : static_cast<float>(fraction); }

std::optional<double> tapFraction(UITapGestureRecognizer* recognizer) {
    if (!recognizer) return std::nullopt;
    auto slider = std::dynamic_pointer_cast<UISlider>(recognizer->view());
    if (!slider) return std::nullopt;
    // A tap at x = 75 on a slider 300 wide gives 0.25.
    const CGFloat width = slider->frame().width();
    return width > 0 ? recognizer->locationInView(slider).x / width : 0.0;
}

}  // namespace KXControlStyle
