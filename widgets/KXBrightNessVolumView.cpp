/*
 * Shows volume or brightness in one capsule whose single icon and slider serve both. Setup finds
 * the system volume slider inside a hidden view, builds the capsule and leaves the whole view
 * transparent. Each volume or brightness step then sets the icon and slider for its own quantity
 * and hands the view to KXIndicatorFade to be shown. The hidden slider holds the volume; the
 * visible one only mirrors it.
 */
#include "widgets/KXBrightNessVolumView.h"

#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "widgets/KXHiddenVolumeView.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"
#include "widgets/KXIndicatorFade.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

void KXBrightNessVolumView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Must run before addContentView(), which reads volume() for the slider's first value and
    // would get 0 without the hidden slider.
    configureVolume();
    addContentView();
    setAlpha(0);
}

void KXBrightNessVolumView::configureVolume() {
    auto hidden = KXHiddenVolumeView::addTo(sharedFromThis());
    volumeView_ = hidden.volumeView;
    volumeViewSlider_ = hidden.slider;
}

void KXBrightNessVolumView::addContentView() {
    // Placed by screen width, not by this view's frame: at 390 points wide it starts at x = 93 and
    // ends at 297.
    brightnessView_ = UIView::create(capsuleFrame(UIScreen::mainScreen().bounds().width()));
    brightnessView_->setBackgroundColor(UIColorHex::colorWithHexString("#000000", 0.5));
    brightnessView_->layer()->setCornerRadius(16);
    addSubview(brightnessView_);

    leftbrightnessimage_ = UIImageView::create(CGRectMake(19, 8, 16, 16));
    leftbrightnessimage_->setImage(KXImageNamed(KXImageKey::kBrightness, className()));
    brightnessView_->addSubview(leftbrightnessimage_);

    videoSlider_ = UISlider::create();
    videoSlider_->setMaximumValue(1.0f);
    videoSlider_->setValue(static_cast<float>(UIScreen::mainScreen().brightness()));
    videoSlider_->setValue(volume());
    videoSlider_->setFrame(CGRectMake(50, 8, 134, 16));
    videoSlider_->setMinimumTrackTintColor(UIColorHex::colorWithHexString("#01C48E"));
    videoSlider_->setMaximumTrackTintColor(UIColorHex::colorWithHexString("#FFFFFF", 0.3));

    // A 1-point knob in the context's default fill: the thumb all but vanishes.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), false, UIScreen::mainScreen().scale());
    UIRectFill(CGRectMake(0, 0, 1, 1));
    UIImagePtr knob = UIGraphicsGetImageFromCurrentImageContext();
    // The image has to be taken before this call, which closes the context it was drawn in.
    UIGraphicsEndImageContext();
    videoSlider_->setThumbImage(knob, UIControlStateNormal);
    brightnessView_->addSubview(videoSlider_);
}

void KXBrightNessVolumView::showvolum(double amount) {
    // Starts from the real volume, since showbright() may have left a brightness value in this
    // slider.
    videoSlider_->setValue(volume());
    // An amount of 500 is a step of 0.05, so a volume of 0.60 drops to 0.55; -500 would raise it
    // to 0.65.
    const double d = amount / kVolumeRange;
    if (volumeViewSlider_) volumeViewSlider_->setValue(static_cast<float>(volumeViewSlider_->value() - d));
    videoSlider_->setValue(static_cast<float>(videoSlider_->value() - d));
    // Read after the change, so the icon fits the new level. Without a hidden slider volume() is 0
    // and the low icon is used.
    const char* icon = volume() == 0 ? KXImageKey::kVolumeLowHighlighted : KXImageKey::kVolumeHigh;
    leftbrightnessimage_->setImage(KXImageNamed(icon, className()));
    appear();
}

void KXBrightNessVolumView::showbright(double amount) {
    (void)amount;
    leftbrightnessimage_->setImage(KXImageNamed(KXImageKey::kBrightness, className()));
    // Read from the screen at this moment, so a brightness set after this call does not show until
    // the next one.
    videoSlider_->setValue(static_cast<float>(UIScreen::mainScreen().brightness()));
    appear();
}

void KXBrightNessVolumView::appear() { KXIndicatorFade::appear(sharedFromThis()); }

void KXBrightNessVolumView::disAppearSoundView() { KXIndicatorFade::disappear(sharedFromThis()); }
