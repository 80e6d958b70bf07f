/*
 * Keeps one square brightness panel for the process, which appears by itself when the screen
 * brightness changes. Setup builds the background, picture, title and segment bar, then subscribes
 * to brightness and device orientation. A brightness change shows the panel through
 * KXIndicatorFade and updates how many segments are visible, while an orientation change forces a
 * layout that centres the panel again. Both callbacks hold the view weakly, and the destructor
 * removes both subscriptions.
 */
#include "widgets/KXBrightnessVolumeView.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/toolbar.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"
#include "widgets/KXIndicatorFade.h"

using namespace kxp;

namespace {

// Process-wide, made once on the main thread and never released: not even
// at exit, where the screen and the notification centre it leaves may
// already be gone.
std::shared_ptr<KXBrightnessVolumeView>& sharedSlot() {
    static auto* shared = new std::shared_ptr<KXBrightnessVolumeView>();
    return *shared;
}

// The title and bar colour: green and blue are single-precision values.
UIColorPtr titleColor() {
    return UIColor::colorWithRed(0.25, static_cast<double>(0.22f), static_cast<double>(0.21f), 1);
}

}  // namespace

std::shared_ptr<KXBrightnessVolumeView> KXBrightnessVolumeView::sharedBrightnessView() {
    auto& shared = sharedSlot();
    if (!shared) {
        // An empty frame will do, because initWithFrame() sets its own size and position.
        shared = makeView<KXBrightnessVolumeView>(CGRectZero);
        // Only the call that creates the panel attaches it, so the first call belongs after a key
        // window exists.
        if (auto key = UIApplication::sharedApplication().keyWindow()) key->addSubview(shared);
    }
    return shared;
}

void KXBrightnessVolumeView::resetSharedBrightnessView() {
    auto& shared = sharedSlot();
    // The superview holds a reference too, so clearing the slot alone would leave the panel on
    // screen. The next sharedBrightnessView() call builds a new one.
    if (shared) shared->removeFromSuperview();
    shared.reset();
}

KXBrightnessVolumeView::~KXBrightnessVolumeView() {
    // The token means something only after addObserver() has run, which the flag records.
    if (observing_) UIScreen::mainScreen().brightnessObservable().removeObserver(brightnessToken_);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void KXBrightnessVolumeView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Sets the size before the subviews are made, since they are laid out from bounds(). The
    // origin, not the centre, lands mid-screen here; layoutSubviews() corrects that.
    setFrame(CGRectMake(screen.width() / 2, screen.height() / 2, kSide, kSide));
    layer()->setCornerRadius(10);
    // Clips the toolbar, which fills the square bounds, to the rounded corners.
    layer()->setMasksToBounds(true);

    auto toolbar = UIToolbar::create(bounds());
    toolbar->setAlpha(0.97);
    addSubview(toolbar);

    backImage_ = UIImageView::create(CGRectMake(0, 0, 79, 76));
    backImage_->setImage(KXImageNamed(KXImageKey::kBrightnessPicture, className()));
    addSubview(backImage_);

    title_ = UILabel::create(CGRectMake(0, 5, bounds().width(), 30));
    title_->setFont(UIFont::boldSystemFontOfSize(16));
    title_->setTextColor(titleColor());
    title_->setTextAlignment(NSTextAlignment::Center);
    title_->setText("亮度");
    addSubview(title_);

    longView_ = UIView::create(CGRectMake(13, 132, bounds().width() - 26, 7));
    longView_->setBackgroundColor(titleColor());
    addSubview(longView_);

    // Needs longView_ in place, and runs before the subscriptions so that the first brightness
    // change finds its segments.
    createTips();
    addNotification();
    addObserver();
    setAlpha(0);
}

void KXBrightnessVolumeView::createTips() {
    tipArray_.clear();
    tipArray_.reserve(kSegmentCount);
    // Shares the bar among sixteen segments with 17 one-point gaps, one before each segment and
    // one after the last. A bar 129 wide would give w = 112 / 16 = 7, with segments at x = 1, 9,
    // 17 and so on up to 121. kSegmentCount has to agree with the 17 and the 0.0625.
    const CGFloat w = (longView_->bounds().width() - 17) * 0.0625;
    for (int i = 0; i < kSegmentCount; ++i) {
        auto tip = UIImageView::create(CGRectMake((w + 1) * i + 1, 1, w, 5));
        tip->setBackgroundColor(UIColor::whiteColor());
        longView_->addSubview(tip);
        tipArray_.push_back(tip);
    }
    // Sets the starting level directly, without making the panel appear as observeBrightness()
    // would.
    updateLongView(UIScreen::mainScreen().brightness());
}

void KXBrightnessVolumeView::addNotification() {
    // A strong pointer in the callback would keep the view alive, and the destructor that
    // unregisters it would not run. Taking it from sharedFromThis() requires the view to be owned
    // by a shared_ptr before initWithFrame() is called.
    std::weak_ptr<KXBrightnessVolumeView> weak = std::static_pointer_cast<KXBrightnessVolumeView>(sharedFromThis());
    NotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto self = weak.lock()) self->updateLayer();
                                                    });
}

void KXBrightnessVolumeView::addObserver() {
    std::weak_ptr<KXBrightnessVolumeView> weak = std::static_pointer_cast<KXBrightnessVolumeView>(sharedFromThis());
    brightnessToken_ = UIScreen::mainScreen().brightnessObservable().observe([weak](const double& value) {
        if (auto self = weak.lock()) self->observeBrightness(value);
    });
    observing_ = true;
}

void KXBrightnessVolumeView::observeBrightness(double newValue) {
    const float value = static_cast<float>(newValue);
    appearSoundView();
    updateLongView(value);
}

void KXBrightnessVolumeView::updateLayer() {
    // Marks the layout as stale first; layoutIfNeeded() then does it now instead of at the next
    // pass.
    setNeedsLayout();
    layoutIfNeeded();
}

void KXBrightnessVolumeView::updateLongView(double brightness) {
    if (tipArray_.empty()) return;
    // One step is a fifteenth of the range, cut down to a whole number. Brightness 0.5 gives level
    // 7 and shows segments 0 to 7; 1.0 gives 15, enough for sixteen. At 0 the first segment still
    // shows, since its index is not above level 0.
    const auto level = static_cast<int64_t>(brightness / 0.06666666666666667);
    for (size_t i = 0; i < tipArray_.size(); ++i) tipArray_[i]->setHidden(static_cast<int64_t>(i) > level);
}

void KXBrightnessVolumeView::appearSoundView() { KXIndicatorFade::appear(sharedFromThis()); }

void KXBrightnessVolumeView::disAppearSoundView() { KXIndicatorFade::disappear(sharedFromThis()); }

void KXBrightnessVolumeView::layoutSubviews() {
    UIView::layoutSubviews();
    // Centres the 79 by 76 picture on a fixed point, which puts its origin at 38, 39.5.
    backImage_->setCenter(CGPointMake(77.5, 77.5));
    // Reads the screen size on each layout pass, so the panel follows a rotation.
    const CGRect screen = UIScreen::mainScreen().bounds();
    setCenter(CGPointMake(screen.width() / 2, screen.height() / 2));
}
