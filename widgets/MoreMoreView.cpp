/*
 * Builds a full-screen settings panel with rows for brightness, volume and hardware decoding, and
 * closes it on a tap. MoremoreView makes the panel, which lays itself out during initWithFrame,
 * and then adds it to the key window. Slider changes run straight through to the screen brightness
 * or to the hidden system volume slider, and swap the icons beside them. The rows hang on
 * backView_, which also carries the gradient and the closing tap, so it has to be built first.
 */
#include "widgets/MoreMoreView.h"


#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "widgets/KXHiddenVolumeView.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {

// Kept past exit: a panel's teardown must not run after the platform's.
std::shared_ptr<MoreMoreView>& currentSlot() {
    static auto* current = new std::shared_ptr<MoreMoreView>();
    return *current;
}

}  // namespace

std::shared_ptr<MoreMoreView> MoreMoreView::MoremoreView() {
    auto panel = makeView<MoreMoreView>(CGRectZero);
    // The slot is filled even when there is no key window, and it keeps a closed panel until the
    // next one replaces it. A non-null current() therefore does not mean that the panel is on
    // screen.
    currentSlot() = panel;
    if (auto key = UIApplication::sharedApplication().keyWindow()) key->addSubview(panel);
    return panel;
}

std::shared_ptr<MoreMoreView> MoreMoreView::current() { return currentSlot(); }

void MoreMoreView::initWithFrame(CGRect frame) {
    (void)frame;
    // The frame passed in is ignored in favour of the screen's. It must be set before subaddview,
    // which takes the gradient's size and the row positions from bounds().
    UIView::initWithFrame(UIScreen::mainScreen().bounds());
    subaddview();
}

void MoreMoreView::subaddview() {
    const CGRect screen = bounds();
    backView_ = UIView::create(screen);
    auto gradient = CAGradientLayer::layer();
    gradient->setColors({UIColorHex::colorWithHexString("000000", 0), UIColorHex::colorWithHexString("000000", 1)});
    gradient->setStartPoint(CGPointMake(0, 0));
    gradient->setEndPoint(CGPointMake(1, 0));
    gradient->setFrame(screen);
    // Index 0 puts the gradient beneath the other layers, so it does not cover the rows. It runs
    // from clear at the left to black at the right, where the rows are.
    backView_->layer()->insertSublayer(gradient, 0);
    addSubview(backView_);

    auto self = std::static_pointer_cast<MoreMoreView>(sharedFromThis());
    backView_->addGestureRecognizer(UITapGestureRecognizer::create(self, &MoreMoreView::disAppearSoundView));

    // The rows step by 70 points (30, 100, 170), and the added choice rows carry on from 240.
    // Moving one of these means moving that start as well. All three must exist before the calls
    // below fill them.
    brightnessView_ = makeRow(30);
    voiceView_ = makeRow(100);
    HardwareView_ = makeRow(170);

    // This has to precede addvoiceview, which reads its starting value from the slider found here.
    configureVolume();
    addbrightness();
    addvoiceview();
    Hardwareaccelerationview();
}

UIViewPtr MoreMoreView::makeRow(CGFloat y) {
    // The row's x is counted back from the right edge, so the rows keep the same distance from it
    // on any screen width.
    auto row = UIView::create(CGRectMake(bounds().width() - kRowInset, y, kRowWidth, kRowHeight));
    row->setBackgroundColor(UIColorHex::colorWithHexString("#FFFFFF", 0.12));
    row->layer()->setCornerRadius(8);
    backView_->addSubview(row);
    return row;
}

void MoreMoreView::configureVolume() {
    auto hidden = KXHiddenVolumeView::addTo(sharedFromThis());
    volumeView_ = hidden.volumeView;
    volumeViewSlider_ = hidden.slider;
}

std::shared_ptr<UISlider> MoreMoreView::makeSlider(float value) {
    auto slider = UISlider::create(CGRectMake(42, 22, 186, 16));
    // The maximum of 1 is the end value that both change handlers compare with, so slider values
    // pass on unscaled.
    slider->setMaximumValue(1.0f);
    slider->setValue(value);
    slider->setMinimumTrackTintColor(UIColorHex::colorWithHexString("#01C48E"));
    slider->setMaximumTrackTintColor(UIColorHex::colorWithHexString("#FFFFFF", 0.3));
    slider->setThumbImage(KXImageNamed(KXImageKey::kSliderThumb, className()), UIControlStateNormal);
    return slider;
}

std::shared_ptr<UIImageView> MoreMoreView::makeIcon(CGFloat x, const char* key, const UIViewPtr& row) {
    auto icon = UIImageView::create(CGRectMake(x, 22, 16, 16));
    icon->setImage(KXImageNamed(key, className()));
    row->addSubview(icon);
    return icon;
}

void MoreMoreView::setIcon(const std::shared_ptr<UIImageView>& icon, const char* key) {
    icon->setImage(KXImageNamed(key, className()));
}

void MoreMoreView::addbrightness() {
    auto self = std::static_pointer_cast<MoreMoreView>(sharedFromThis());
    leftbrightnessimage_ = makeIcon(17, KXImageKey::kBrightness, brightnessView_);
    // makeSlider sets the starting value before the target is attached, so building the row does
    // not set the brightness again.
    videoSlider_ = makeSlider(static_cast<float>(UIScreen::mainScreen().brightness()));
    videoSlider_->addTarget(self, &MoreMoreView::_sliderValueDidChanged, UIControlEventValueChanged);
    brightnessView_->addSubview(videoSlider_);
    rightbrightnessimage_ = makeIcon(237, KXImageKey::kBrightness, brightnessView_);
}

void MoreMoreView::addvoiceview() {
    auto self = std::static_pointer_cast<MoreMoreView>(sharedFromThis());
    leftvoiceimage_ = makeIcon(17, KXImageKey::kVolumeLow, voiceView_);
    // Without a system volume slider the row is still built, starting at 0.
    voiceSlider_ = makeSlider(volumeViewSlider_ ? volumeViewSlider_->value() : 0.0f);
    voiceSlider_->addTarget(self, &MoreMoreView::voiceDidChanged, UIControlEventValueChanged);
    voiceView_->addSubview(voiceSlider_);
    rightvoiceimage_ = makeIcon(237, KXImageKey::kVolumeHigh, voiceView_);
}

void MoreMoreView::Hardwareaccelerationview() {
    auto label = UILabel::create(CGRectMake(16, 0, 100, 60));
    label->setText("硬件加速");
    label->setFont(UIFont::systemFontOfSize(15));
    label->setTextColor(UIColor::whiteColor());
    HardwareView_->addSubview(label);

    switchHardware_ = UISwitch::create(CGRectMake(204, 15, 50, 30));
    switchHardware_->setOn(true);
    switchHardware_->setOnTintColor(UIColorHex::colorWithHexString("#01C48E", 1));
    switchHardware_->setTintColor(UIColorHex::colorWithHexString("#FFFFFF", 0.12));
    HardwareView_->addSubview(switchHardware_);
    switchHardware_->setOn(UserDefaults::standardUserDefaults().boolForKey(kKXHardwareCodecDefaultsKey));
}

void MoreMoreView::_sliderValueDidChanged(UISlider* slider) {
    if (slider == nullptr) return;
    const float v = slider->value();
    NSLog("%f", v);
    UIScreen::mainScreen().setBrightness(v);
    // Only the exact ends highlight an icon: 0 the left one, 1 the right one. A value such as 0.99
    // puts the plain picture on both sides.
    if (v == 0) {
        setIcon(leftbrightnessimage_, KXImageKey::kBrightnessHighlighted);
    } else if (v == 1) {
        setIcon(rightbrightnessimage_, KXImageKey::kBrightnessHighlighted);
    } else {
        setIcon(leftbrightnessimage_, KXImageKey::kBrightness);
        setIcon(rightbrightnessimage_, KXImageKey::kBrightness);
    }
}

void MoreMoreView::voiceDidChanged(UISlider* slider) {
    if (slider == nullptr) return;
    const float v = slider->value();
    // Without a system slider the drag still updates the icons but sets no volume.
    if (volumeViewSlider_) volumeViewSlider_->setValue(v);
    if (v == 0) {
        setIcon(leftvoiceimage_, KXImageKey::kVolumeLowHighlighted);
    } else if (v == 1) {
        setIcon(rightvoiceimage_, KXImageKey::kVolumeHighHighlighted);
    } else {
        setIcon(leftvoiceimage_, KXImageKey::kVolumeLow);
        setIcon(rightvoiceimage_, KXImageKey::kVolumeHigh);
    }
}

void MoreMoreView::disAppearSoundView() {
    // Closing sets alpha to 0, so a second tap or call stops here.
    if (alpha() != 1) return;
    auto self = std::static_pointer_cast<MoreMoreView>(sharedFromThis());
    // The removal is immediate: the panel goes at once, without a visible fade.
    UIView::animateWithDuration(kCloseDuration, [self] {
        self->setAlpha(0);
        self->removeFromSuperview();
    });
}
