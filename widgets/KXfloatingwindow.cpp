/*
 * Builds a small window around a borrowed player view, lets one finger drag it and slides it back
 * into its allowed rectangle. create adopts the view first, saving its old frame and putting the
 * recognisers on its video surface, and then setUp subscribes to rotations. Drag events move the
 * centre directly; the end of a drag and a rotation both go through keepBounds, which animates the
 * correction. A session ends with getfloatingWindowPlayer, which restores the saved frame, or with
 * floatingWindowClose, which takes the view out.
 */
#include "widgets/KXfloatingwindow.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"

using namespace kxp;

std::shared_ptr<KXfloatingwindow> KXfloatingwindow::create(CGRect frame, const KXFloatingPlayerViewPtr& playerView) {
    // The shared pointer must exist before the next calls, because setPlayerView and setUp both
    // use sharedFromThis.
    auto window = makeView<KXfloatingwindow>(frame);
    window->setFrame(kWindowFrame);
    window->setPlayerView(playerView);
    window->setUp();
    return window;
}

KXfloatingwindow::~KXfloatingwindow() {
    // The recognisers target us weakly, but they would stay on a surface
    // that outlives us; take them with us.
    detachRecognizers();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (observingRotation_) UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
}

void KXfloatingwindow::setUp() {
    setClipsToBounds(true);
    isKeepBounds_ = false;
    setBackgroundColor(UIColor::lightGrayColor());
    // The screen's bounds turn before the notification is posted.
    auto& center = NotificationCenter::defaultCenter();
    // Removing first leaves one observer however often setUp runs. The flag does the same for the
    // device: one begin, matched by the one end in the destructor.
    center.removeObserver(this, UIDeviceOrientationDidChangeNotification, nullptr);
    if (!observingRotation_) UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    observingRotation_ = true;
    // A strong capture would let the notification centre keep the window alive, and the destructor
    // that removes the observer would not run.
    std::weak_ptr<KXfloatingwindow> weak = std::static_pointer_cast<KXfloatingwindow>(sharedFromThis());
    center.addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock()) self->screenDidTurn();
    });
}

void KXfloatingwindow::screenDidTurn() {
    if (!superview()) return;
    layoutIfNeeded();
    keepBounds();
}

void KXfloatingwindow::setPlayerView(const KXFloatingPlayerViewPtr& playerView) {
    // This must come before pan_ and singleTap_ are replaced below: afterwards the old recognisers
    // could no longer be found to take them off the previous surface.
    detachRecognizers();
    // The frame is read before setFrame overwrites it; the hand-back needs this old value.
    viewRect_ = playerView ? playerView->frame() : CGRectZero;
    backplayerView_ = playerView;
    playerView_ = playerView;
    auto self = std::static_pointer_cast<KXfloatingwindow>(sharedFromThis());
    if (playerView) {
        playerView->setFrame(CGRectMake(0, 0, kWindowFrame.width(), kWindowFrame.height()));
        playerView->hideTheNavigationShareWindow();
        playerView->setUserInteractionEnabled(true);
    }
    if (auto key = UIApplication::sharedApplication().keyWindow()) key->makeKeyAndVisible();

    if (closeButton_) closeButton_->removeFromSuperview();
    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeButton_->setUserInteractionEnabled(true);
    closeButton_->setFrame(kCloseButtonFrame);
    closeButton_->addTarget(self, &KXfloatingwindow::backBtnClickAction, UIControlEventTouchUpInside);
    closeButton_->setImage(KXImageNamed(KXImageKey::kFloatingClose, className()), UIControlStateNormal);

    pan_ = UIPanGestureRecognizer::create(self, &KXfloatingwindow::dragAction);
    pan_->setMinimumNumberOfTouches(1);
    pan_->setMaximumNumberOfTouches(1);
    pan_->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(self));

    UIViewPtr surface = playerView ? playerView->playerLayerView() : nullptr;
    if (playerView) {
        addSubview(playerView);
        // Only a direct child can be brought to the front here; a surface nested deeper, or one
        // that is the player view itself, keeps its place.
        if (surface && surface->superview() == playerView) playerView->bringSubviewToFront(surface);
    }
    // Added after the player view, so that the button lies above the picture.
    addSubview(closeButton_);

    singleTap_ = UITapGestureRecognizer::create(self, &KXfloatingwindow::singleTapAction);
    singleTap_->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(self));
    singleTap_->setNumberOfTouchesRequired(1);
    singleTap_->setNumberOfTapsRequired(1);

    // Without a video surface there is nothing to drag or tap.
    if (surface) {
        surface->addGestureRecognizer(pan_);
        surface->addGestureRecognizer(singleTap_);
        surface_ = surface;
    }
}

void KXfloatingwindow::layoutSubviews() {
    UIView::layoutSubviews();
    computeFreeRectIfNeeded();
}

void KXfloatingwindow::computeFreeRectIfNeeded() {
    // Once a host has set a non-zero rectangle, layout must not overwrite it.
    if (!freeRectFollowsSuperview_) return;
    // Without a superview the rectangle stays as it was (zero at first) and
    // the next layout tries again.
    if (auto parent = superview()) freeRect_ = CGRect{{0, 0}, parent->bounds().size};
}

void KXfloatingwindow::backBtnClickAction(UIButton* sender) {
    (void)sender;
    if (auto d = delegate_.lock()) d->WindowCloseBackButtonClick();
}

void KXfloatingwindow::singleTapAction(UITapGestureRecognizer* recognizer) {
    (void)recognizer;
    if (auto d = delegate_.lock()) d->floatingWindowClick();
}

void KXfloatingwindow::dragAction(UIPanGestureRecognizer* recognizer) {
    if (recognizer == nullptr) return;
    switch (recognizer->state()) {
    case UIGestureRecognizerState::Began:
        // Zeroing the translation first makes startPoint_ zero too, so the first change is
        // measured from where the drag was recognised.
        recognizer->setTranslation(CGPointMake(0, 0), this);
        startPoint_ = recognizer->translationInView(this);
        break;
    case UIGestureRecognizerState::Changed: {
        // The translation is reset after each step, so it holds only the movement since the last
        // one. A finger that has gone 5 and then 8 points in all yields 5 and then 3; without the
        // reset the window would move 13.
        const CGPoint t = recognizer->translationInView(this);
        float dx = static_cast<float>(t.x - startPoint_.x);
        float dy = static_cast<float>(t.y - startPoint_.y);
        if (dragDirection_ == KXDragDirectionVertical) dx = 0;
        else if (dragDirection_ == KXDragDirectionHorizontal) dy = 0;
        const CGPoint c = center();
        setCenter(CGPointMake(c.x + dx, c.y + dy));
        recognizer->setTranslation(CGPointMake(0, 0), this);
        break;
    }
    case UIGestureRecognizerState::Ended:
        keepBounds();
        break;
    default:
        // A cancelled or failed drag stays where the finger left it.
        break;
    }
}

void KXfloatingwindow::animateFrame(const char* animationID, CGRect frame) {
    // The frame has to change between begin and commit for the move to be animated.
    UIView::beginAnimations(animationID, UIGraphicsGetCurrentContext());
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
    UIView::setAnimationDuration(kSnapDuration);
    setFrame(frame);
    UIView::commitAnimations();
}

void KXfloatingwindow::keepBounds() {
    // A drag can end before any layout ran: an empty rectangle would throw
    // the window off the screen.
    computeFreeRectIfNeeded();
    auto parent = superview();
    if (freeRect_ == CGRectZero || !parent) return;
    // A host's rectangle may reach past the screen as it is now: only the
    // part on screen counts, or the window could end out of reach.
    const CGRect screen{{0, 0}, parent->bounds().size};
    // A host rectangle 400 wide at x = 0 on a 375 wide parent counts as 375 wide. If the two do
    // not overlap at all, the whole parent is used instead.
    CGRect f = CGRectIntersection(freeRect_, screen);
    if (f.width() <= 0 || f.height() <= 0) f = screen;
    CGRect w = frame();
    if (!isKeepBounds_) {
        // Without isKeepBounds_ the window moves sideways only when it sticks out. In a 375 wide
        // area, a 224 wide window at x = 200 ends at 424, so it goes to 375 - 224 = 151; at x =
        // 100 it stays.
        if (w.minX() < f.minX()) {
            w.origin.x = f.minX();
            animateFrame("leftMove", w);
        } else if (w.maxX() > f.maxX()) {
            w.origin.x = f.maxX() - w.width();
            animateFrame("rightMove", w);
        }
    } else {
        // With isKeepBounds_ the window goes to the nearer side edge. For widths 375 and 224 the
        // middle position is 75.5: a window at x = 75 goes to 0, one at x = 76 goes to 151.
        const float centreX = static_cast<float>(f.minX() + (f.width() - w.width()) * 0.5);
        if (w.minX() < centreX) {
            w.origin.x = f.minX();
            animateFrame("leftMove", w);
        } else {
            w.origin.x = f.maxX() - w.width();
            animateFrame("rightMove", w);
        }
    }
    // Both modes correct the height position the same way. w already carries the new x, so this
    // second frame keeps the sideways correction instead of undoing it.
    if (w.minY() < f.minY()) {
        w.origin.y = f.minY();
        animateFrame("topMove", w);
    } else if (w.maxY() > f.maxY()) {
        w.origin.y = f.maxY() - w.height();
        animateFrame("bottomMove", w);
    }
}

void KXfloatingwindow::detachRecognizers() {
    if (auto surface = surface_.lock()) {
        if (pan_) surface->removeGestureRecognizer(pan_);
        if (singleTap_) surface->removeGestureRecognizer(singleTap_);
    }
    // Forgetting the surface makes a repeated call do nothing, so hand-back, close and destructor
    // may follow one another.
    surface_.reset();
}

void KXfloatingwindow::floatingWindowClose() {
    detachRecognizers();
    // A view still inside would otherwise keep the window's subtree (and
    // whoever owns the window) tied to it after it has left the screen.
    if (auto inside = playerView_.lock(); inside && inside->superview().get() == this) inside->removeFromSuperview();
    removeFromSuperview();
}

KXFloatingPlayerViewPtr KXfloatingwindow::getfloatingWindowPlayer() {
    auto back = backplayerView_.lock();
    if (!back) return nullptr;
    detachRecognizers();
    // The view gets its frame back but is not removed from this window here; the caller places it
    // in its next parent. A view that has died gives nullptr above, with nothing changed.
    back->setFrame(viewRect_);
    back->showTheNavigationShareWindow(viewRect_);
    return back;
}

KXFloatingPlayerViewPtr KXfloatingwindow::isShutDownShareWindow(bool flag) const {
    return flag ? nullptr : backplayerView_.lock();
}
