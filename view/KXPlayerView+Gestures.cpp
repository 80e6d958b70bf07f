// KXPlayerView: taps and pans on the picture. A single tap shows or hides
// the controls, a double tap toggles play and pause, a horizontal pan seeks
// by the finger's speed with the seek preview, a vertical pan changes the
// brightness (left half) or the system volume (right half).
#include <cmath>

#include "platform/ui/screen.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

// Seconds of seek per change event for each point per second of speed.
constexpr double kSeekVelocityDivisor = 200;
// Brightness per change event for each point per second (upwards brightens).
constexpr double kBrightnessVelocityDivisor = -10000;

}  // namespace

// Detaches the recognisers but keeps the objects in their members, so addRecognizers can put the
// same ones back with their targets and settings. A member that is still null is skipped, which
// lets createGesture call this with only some of them set.
void KXPlayerView::removeRecognizers() {
    for (const UIGestureRecognizerPtr& g : {UIGestureRecognizerPtr(singleTap_), UIGestureRecognizerPtr(doubleTap_),
                                            UIGestureRecognizerPtr(panRecognizer_)}) {
        if (g) removeGestureRecognizer(g);
    }
}

void KXPlayerView::addRecognizers() {
    for (const UIGestureRecognizerPtr& g : {UIGestureRecognizerPtr(panRecognizer_), UIGestureRecognizerPtr(singleTap_),
                                            UIGestureRecognizerPtr(doubleTap_)}) {
        if (g) addGestureRecognizer(g);
    }
}

void KXPlayerView::createGesture() {
    // The old recognisers must come off before the members are overwritten. Left attached, they
    // would have no member to remove them by, and one tap would be handled twice.
    if (singleTap_ || doubleTap_ || panRecognizer_) removeRecognizers();
    auto me = self();
    // The delegate is handed over as a weak pointer, so this link does not keep the view alive.
    const std::weak_ptr<UIGestureRecognizerDelegate> asDelegate = std::static_pointer_cast<UIGestureRecognizerDelegate>(me);

    singleTap_ = UITapGestureRecognizer::create(me, &KXPlayerView::singleTapAction);
    singleTap_->setDelegate(asDelegate);
    singleTap_->setNumberOfTouchesRequired(1);
    singleTap_->setNumberOfTapsRequired(1);
    addGestureRecognizer(singleTap_);

    // Running again replaces the level view instead of stacking a second one over it.
    if (landbrvoview_) landbrvoview_->removeFromSuperview();
    landbrvoview_ = KXBrightNessVolumView::create(CGRectMake(0, 20, UIScreen::mainScreen().bounds().width(), 100));
    addSubview(landbrvoview_);

    // doubleTapAction has two overloads; the cast picks the one that takes the recogniser.
    doubleTap_ = UITapGestureRecognizer::create(
        me, static_cast<void (KXPlayerView::*)(UITapGestureRecognizer*)>(&KXPlayerView::doubleTapAction));
    doubleTap_->setDelegate(asDelegate);
    doubleTap_->setNumberOfTouchesRequired(1);
    doubleTap_->setNumberOfTapsRequired(2);
    addGestureRecognizer(doubleTap_);

    singleTap_->setDelaysTouchesBegan(true);
    doubleTap_->setDelaysTouchesBegan(true);
    // A single tap acts only once the double tap has failed. Without this, the first tap of a
    // double tap would already show or hide the controls.
    singleTap_->requireGestureRecognizerToFail(doubleTap_);

    panRecognizer_ = UIPanGestureRecognizer::create(
        me, static_cast<void (KXPlayerView::*)(UIPanGestureRecognizer*)>(&KXPlayerView::panDirection));
    panRecognizer_->setDelegate(asDelegate);
    panRecognizer_->setMaximumNumberOfTouches(1);
    panRecognizer_->setDelaysTouchesBegan(true);
    panRecognizer_->setDelaysTouchesEnded(true);
    panRecognizer_->setCancelsTouchesInView(true);
    addGestureRecognizer(panRecognizer_);
    // A lock set before the recognisers existed still holds.
    panRecognizer_->setEnabled(!locked_);
    // The single tap is not switched here, so a lock set earlier stops only pans and double taps.
    doubleTap_->setEnabled(!locked_);
}

// Filters the single tap alone: double taps and pans are received wherever they land. A touch
// without a view, or one that comes before the controls exist, is let through.
bool KXPlayerView::shouldReceiveTouch(UIGestureRecognizer* recognizer, UITouch* touch) {
    if (recognizer != singleTap_.get() || !touch || !customMediaControlView_) return true;
    auto touched = touch->view();
    if (!touched) return true;
    auto landScape = customMediaControlView_->landScapeControlView();
    // Taps on the landscape bottom bar or the side list belong to them.
    if (touched->isDescendantOfView(landScape->rightPopTableView())) return false;
    if (touched->isDescendantOfView(landScape->bottomToolView())) return false;
    return true;
}

void KXPlayerView::singleTapAction(UITapGestureRecognizer*) {
    if (playerStatusModel_->isPlayDidEnd() || !customMediaControlView_) return;
    if (customMediaControlView_->isShowing()) {
        customMediaControlView_->hideControl();
    } else {
        customMediaControlView_->showControl();
    }
    if (currentLandScape_) currentLandScape_->tapRightPopTableViewAction();
}

void KXPlayerView::doubleTapAction(UITapGestureRecognizer*) {
    if (playerStatusModel_->isPlayDidEnd()) return;
    if (customMediaControlView_) {
        // Cleared first, so that showControl finds the controls marked hidden even when they were
        // up.
        customMediaControlView_->setIsShowing(false);
        customMediaControlView_->showControl();
    }
    doubleTapAction();
}

// Works from the state before the tap: with the user's pause set, resume is true, the player plays
// and the mark is cleared; otherwise it pauses and sets the mark. The mark flips even without a
// controller.
void KXPlayerView::doubleTapAction() {
    // The user's own pause decides, not whether the engine plays.
    const bool resume = playerStatusModel_->isPauseByUser();
    if (playerMgr_) resume ? playerMgr_->play() : playerMgr_->pause();
    playerStatusModel_->setPauseByUser(!resume);
    if (currentPortrait_) currentPortrait_->syncplayPauseButton(!resume);
    if (currentLandScape_) currentLandScape_->syncplayPauseButton(resume);
    if (!playerStatusModel_->isAutoPlay()) playerStatusModel_->setAutoPlay(true);
}

// The axis is chosen once, at Began, from the larger speed, and kept until the pan ends. A start
// at (300, -80) is horizontal, and later changes pass on x alone, however the finger bends.
void KXPlayerView::panDirection(UIPanGestureRecognizer* pan) {
    if (!pan) return;
    const CGPoint location = pan->locationInView(this);
    const CGPoint velocity = pan->velocityInView(this);
    switch (pan->state()) {
        case UIGestureRecognizerState::Began:
            if (std::fabs(velocity.x) > std::fabs(velocity.y)) {
                panDirection_ = KXPanDirectionHorizontal;
                panHorizontalBeginMoved();
            } else if (std::fabs(velocity.y) > std::fabs(velocity.x)) {
                panDirection_ = KXPanDirectionVertical;
                // Also fixed at the start: in a view 400 wide, a pan begun at x 250 stays with the
                // volume even if it crosses the middle, and one begun at exactly 200 goes to the
                // brightness.
                isVolume_ = location.x > bounds().width() / 2;
            }
            break;
        case UIGestureRecognizerState::Changed:
            if (panDirection_ == KXPanDirectionHorizontal) {
                panHorizontalMoving(velocity.x);
            } else {
                verticalMoved(velocity.y);
            }
            break;
        case UIGestureRecognizerState::Ended:
            if (panDirection_ == KXPanDirectionHorizontal) {
                panHorizontalEndMoved();
            } else {
                isVolume_ = false;
            }
            break;
        default: break;
    }
}

void KXPlayerView::panHorizontalBeginMoved() {
    // The target starts from the present position, so the moves that follow are relative to it.
    sumTime_ = playerMgr_ ? static_cast<double>(playerMgr_->getCurrentPosition()) : 0.0;
}

void KXPlayerView::panHorizontalMoving(double velocityX) {
    // A speed of 600 adds 3 seconds per event, -100 takes off half a second.
    sumTime_ += velocityX / kSeekVelocityDivisor;
    // The whole item, or a live item's window.
    const SeekRange range = seekRange();
    // Clamping the running sum itself keeps overshoot from piling up. With an end of 120, 119 plus
    // 3 becomes 120, and a following -200 gives 119 at once.
    if (sumTime_ > range.end) sumTime_ = range.end;
    if (sumTime_ < range.start) sumTime_ = range.start;
    if (velocityX == 0) return;
    playerStatusModel_->setDragged(true);
    // An item of unknown length shows the start, not 0 / 0.
    const double progress = seekFraction(sumTime_);
    syncOverlayProgress(progress);
    syncOverlayTime(static_cast<int64_t>(sumTime_));
    if (customMediaControlView_) {
        customMediaControlView_->syncbottomProgress(progress);
        customMediaControlView_->showFastView(static_cast<int64_t>(sumTime_), static_cast<int64_t>(range.end),
                                              velocityX > 0);
    }
}

// The only seek of the pan happens here; the moves before it just update the preview. The target
// is cut to whole seconds, 83.9 to 83, and must be used before it is reset. The user's pause mark
// is dropped, so the next double tap pauses.
void KXPlayerView::panHorizontalEndMoved() {
    if (customMediaControlView_) customMediaControlView_->hideFastView();
    playerStatusModel_->setPauseByUser(false);
    if (playerMgr_) playerMgr_->seekToTime(static_cast<int64_t>(sumTime_));
    sumTime_ = 0;
    playerStatusModel_->setDragged(false);
}

void KXPlayerView::verticalMoved(double velocityY) {
    if (!landbrvoview_) return;
    if (isVolume_) {
        landbrvoview_->showvolum(velocityY);
        return;
    }
    landbrvoview_->showbright(velocityY);
    UIScreen& screen = UIScreen::mainScreen();
    // Upward speed is negative, and so is the divisor: -500 raises the brightness by 0.05.
    screen.setBrightness(screen.brightness() + velocityY / kBrightnessVelocityDivisor);
}

void KXPlayerView::volumeValueChange(double value) {
    if (playerMgr_) playerMgr_->changeVolume(value);
}
