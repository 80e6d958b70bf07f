// KXPlayerView: following the device into and out of full screen, the lock,
// the host's events, and the view's side of the floating window.
#include "platform/foundation/notification_center.h"
#include "platform/ui/screen.h"
#include "view/KXPlayerView.h"
#include "widgets/KXBrightnessVolumeView.h"

using namespace kxp;

namespace {

constexpr CGRect kFloatingFrame{{0, 0}, {224, 126}};
constexpr CGRect kFloatingBottomLine{{0, 124}, {224, 2}};

}  // namespace

void KXPlayerView::listeningRotating() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, UIDeviceOrientationDidChangeNotification, nullptr);
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    std::weak_ptr<KXPlayerView> weak = self();
    center.addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock()) self->onDeviceOrientationChange();
    });
}

void KXPlayerView::onDeviceOrientationChange() {
    if (!customMediaControlView_) return;
    const int orientation = UIDevice::currentDevice().orientation();
    switch (orientation) {
        case UIDeviceOrientationUnknown:
        case UIDeviceOrientationPortraitUpsideDown:
        case UIDeviceOrientationFaceUp:
        case UIDeviceOrientationFaceDown: return;
        case UIDeviceOrientationLandscapeLeft:
        case UIDeviceOrientationLandscapeRight: customMediaControlView_->setOrientationLandscapeConstraint(); break;
        default: customMediaControlView_->setOrientationPortraitConstraint(); break;
    }
    layoutIfNeeded();
}

namespace {

// Entering and leaving full screen place the capsule the same way.
void placeForScreen(const std::shared_ptr<KXBrightNessVolumView>& capsule) {
    KXBrightnessVolumeView::sharedBrightnessView()->setHidden(true);
    if (!capsule) return;
    const CGFloat width = UIScreen::mainScreen().bounds().width();
    capsule->setFrame(CGRectMake(0, 20, width, 100));
    if (auto bar = capsule->brightnessView()) bar->setFrame(CGRectMake(width / 2 - 102, 32, 204, 32));
}

}  // namespace

void KXPlayerView::FullScreenButtonClick() {
    placeForScreen(landbrvoview_);
    playerStatusModel_->setFullScreen(true);
    // Turning the device enters full screen without the button's sync: the
    // landscape play/pause button would show play while the item plays.
    if (currentLandScape_) currentLandScape_->syncplayPauseButton(isPlaying());
}

void KXPlayerView::exetFullScreenButtonClick() {
    placeForScreen(landbrvoview_);
    playerStatusModel_->setFullScreen(false);
}

void KXPlayerView::locked(bool locked) {
    locked_ = locked;
    if (panRecognizer_) panRecognizer_->setEnabled(!locked);
    if (doubleTap_) doubleTap_->setEnabled(!locked);
}

void KXPlayerView::portraitBackButtonClick() {
    if (auto host = delegate()) host->portraitBackButtonClick();
}

void KXPlayerView::WindowCloseBackButtonClick() {
    if (auto host = delegate()) host->WindowCloseBackButtonClick();
}

void KXPlayerView::floatingWindowClick() {
    if (auto host = delegate()) host->floatingWindowClick();
}

// ---- floating window ----

void KXPlayerView::hideTheNavigationShareWindow() {
    if (customMediaControlView_) {
        // A show still in its 0.35 s reads as not shown, and hideControl would
        // leave the controls up: the window takes the view with them hidden.
        customMediaControlView_->setIsShowing(true);
        customMediaControlView_->hideControl();
    }
    removeRecognizers();
    if (customMediaControlView_) customMediaControlView_->setFrame(kFloatingFrame);
    if (playerMgr_ && playerMgr_->playerLayerView()) playerMgr_->playerLayerView()->setFrame(kFloatingFrame);
    if (auto layer = playerLayerView()) layer->setFrame(kFloatingFrame);
    if (customMediaControlView_) customMediaControlView_->bottomprogressView()->setFrame(kFloatingBottomLine);
}

void KXPlayerView::showTheNavigationShareWindow(CGRect) {
    addRecognizers();
    if (customMediaControlView_) bringSubviewToFront(customMediaControlView_);
    // The busy indicator and the capsule lie above the controls, as before the trip.
    if (activityView_ && activityView_->superview().get() == this) bringSubviewToFront(activityView_);
    if (landbrvoview_ && landbrvoview_->superview().get() == this) bringSubviewToFront(landbrvoview_);
}

void KXPlayerView::floatingWindowClose() {
    if (customMediaControlView_) customMediaControlView_->floatingWindowClose();
}

KXFloatingPlayerViewPtr KXPlayerView::getFloatingWindowPlayer() {
    return customMediaControlView_ ? customMediaControlView_->getFloatingWindowPlayer() : nullptr;
}
