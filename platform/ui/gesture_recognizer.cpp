/*
 * Runs the state machine shared by gesture recognisers, and the tap and pan built on it. Touch
 * handlers in the subclasses decide on a state and call setState, which may veto or postpone a
 * first recognition; applyState then carries out the change, informing the touch dispatcher, the
 * recognisers waiting on this one, and the targets. A postponed recognition stays Possible with
 * pending_ set until requiredDidFinish settles it. reset returns everything to the start for the
 * next gesture, so subclasses with their own counters extend it.
 */
#include "platform/ui/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/control.h"
#include "platform/ui/view.h"

namespace kxp {

namespace detail {
void recognizerDidAttach(const UIGestureRecognizerPtr& recognizer, const UIViewPtr& view) {
    if (recognizer) recognizer->attachToView(view);
}
void recognizerDidDetach(const UIGestureRecognizerPtr& recognizer, const UIViewPtr& view) {
    if (recognizer) recognizer->detachFromView(view);
}
}  // namespace detail

namespace {
// Cancelled does not count, though it can only follow a gesture that had begun.
bool isRecognized(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed ||
           s == UIGestureRecognizerState::Ended;
}
}  // namespace

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addAction(const void* targetKey, Action action) {
    // Empty functions are dropped here because sendActions calls each entry without checking it.
    if (action) targets_.push_back({targetKey, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* targetKey) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const Target& t) { return !targetKey || t.key == targetKey; }),
                   targets_.end());
}

// Disabling ends a running gesture as Cancelled, which its targets hear about. One still undecided
// becomes Failed instead, which sends no actions but releases recognisers waiting on it.
void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled) return;
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        applyState(UIGestureRecognizerState::Cancelled);
    else if (isInPlay() && state_ == UIGestureRecognizerState::Possible)
        applyState(UIGestureRecognizerState::Failed);
    reset();
    TouchDispatcher::shared().recognizerSettled(this);
}

// Records the link on both sides: this one checks requiredToFail_ before recognising, and the
// other reports its outcome through waitingOnMe_. Both are followed through weak pointers, so
// neither recogniser keeps the other alive.
void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    requiredToFail_.push_back(other);
    other->waitingOnMe_.push_back(weak_from_this());
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    CGPoint p = lastLocation_;
    // Averages the touches in the coordinates used for a null view, then converts once: touches at
    // (10, 20) and (30, 40) give (20, 30). With no touches left the last known location answers.
    if (!touches_.empty()) {
        p = CGPoint{};
        for (auto& t : touches_) {
            CGPoint q = t->locationInView(nullptr);
            p.x += q.x;
            p.y += q.y;
        }
        p.x /= touches_.size();
        p.y /= touches_.size();
    }
    if (!view) return p;
    return view->convertPointFromView(p, nullptr);
}

void UIGestureRecognizer::touchesBegan(const std::vector<UITouchPtr>&, UIEvent*) {}
void UIGestureRecognizer::touchesMoved(const std::vector<UITouchPtr>&, UIEvent*) {}
void UIGestureRecognizer::touchesEnded(const std::vector<UITouchPtr>&, UIEvent*) {}
void UIGestureRecognizer::touchesCancelled(const std::vector<UITouchPtr>&, UIEvent*) {}

// Targets, failure requirements and the view survive a reset; only the state of the current
// gesture goes.
void UIGestureRecognizer::reset() {
    state_ = UIGestureRecognizerState::Possible;
    pending_ = false;
    touches_.clear();
    ++generation_;
}

// A postponed recognition has already made its decision, so further touches must not alter it.
bool UIGestureRecognizer::acceptsNewTouches() const {
    return state_ == UIGestureRecognizerState::Possible && !pending_;
}

void UIGestureRecognizer::addTouch(const UITouchPtr& touch) {
    if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) touches_.push_back(touch);
    lastLocation_ = locationInView(static_cast<const UIView*>(nullptr));
}

void UIGestureRecognizer::touchEndedOrCancelled(const UITouchPtr& touch) {
    // Computed before the touch is removed, so that locationInView still has an answer once the
    // last finger is gone.
    lastLocation_ = locationInView(static_cast<const UIView*>(nullptr));
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
}

void UIGestureRecognizer::attachToView(const std::shared_ptr<UIView>& view) {
    auto old = view_.lock();
    if (old && old != view) {
        // Moving to another view: the old one lets go first.
        auto self = shared_from_this();
        old->removeGestureRecognizer(self);
    }
    view_ = view;
}

void UIGestureRecognizer::detachFromView(const std::shared_ptr<UIView>& view) {
    // A late call from a view that no longer owns the recogniser must not disturb its present
    // attachment.
    if (view_.lock() != view) return;
    // Read before the cancel and reset below, which wipe the evidence.
    bool wasInPlay = isInPlay() || state_ != UIGestureRecognizerState::Possible;
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        applyState(UIGestureRecognizerState::Cancelled);
    view_.reset();
    reset();
    if (wasInPlay) {
        // Detaching counts as failing, so waiting recognisers can go on. The view is already
        // cleared, so waitsForOthers no longer sees this one as a blocker. The loop runs over a
        // copy because a callback may change the list.
        for (auto& w : std::vector<std::weak_ptr<UIGestureRecognizer>>(waitingOnMe_))
            if (auto g = w.lock()) g->requiredDidFinish(this, true);
    }
    TouchDispatcher::shared().recognizerSettled(this);
}

// Only an undecided recogniser gives way; one that has begun carries on.
void UIGestureRecognizer::otherRecognized(UIGestureRecognizer*) {
    if (state_ == UIGestureRecognizerState::Possible) {
        pending_ = false;
        applyState(UIGestureRecognizerState::Failed);
    }
}

// Waiting on A and B, a failure of A changes nothing while B can still recognise; when B fails
// too, the postponed state is applied. If either recognises, this one fails at once.
void UIGestureRecognizer::requiredDidFinish(UIGestureRecognizer*, bool failed) {
    if (state_ != UIGestureRecognizerState::Possible || !pending_) return;
    if (!failed) {
        pending_ = false;
        applyState(UIGestureRecognizerState::Failed);
        return;
    }
    if (waitsForOthers()) return;
    pending_ = false;
    // Goes to applyState directly, since shouldBegin already agreed when the recognition was
    // postponed.
    applyState(pendingState_);
}

// The delegate may refuse first. Then each touch's view and its ancestors, up to but not including
// the recogniser's own view, are searched for a control that claims the gesture.
bool UIGestureRecognizer::shouldBegin() {
    if (auto d = delegate())
        if (!d->gestureRecognizerShouldBegin(this)) return false;
    auto mine = view();
    for (auto& t : touches_) {
        for (auto v = t->view(); v && v != mine; v = v->superview()) {
            if (auto c = dynamic_cast<UIControl*>(v.get()))
                if (c->claimsGesture(*this, *t)) return false;
        }
    }
    return true;
}

// A required recogniser blocks only while it could still recognise: attached, enabled, in play and
// Possible. Waiting on any other would have no outcome to end the wait.
bool UIGestureRecognizer::waitsForOthers() const {
    for (auto& w : requiredToFail_) {
        auto g = w.lock();
        if (g && g->view() && g->isEnabled() && g->state() == UIGestureRecognizerState::Possible && g->isInPlay())
            return true;
    }
    return false;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
    // Only the step from Possible to Began or Ended passes the checks below; Changed, Cancelled
    // and Failed are applied directly.
    bool attempt = state_ == UIGestureRecognizerState::Possible &&
                   (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended);
    if (attempt) {
        // A pan that is waiting asks for Began again on each move; the first request stands.
        if (pending_) return;
        if (!shouldBegin()) {
            applyState(UIGestureRecognizerState::Failed);
            return;
        }
        for (auto& w : requiredToFail_) {
            auto g = w.lock();
            if (g && g->view() && isRecognized(g->state())) {
                applyState(UIGestureRecognizerState::Failed);
                return;
            }
        }
        // The state remains Possible during the wait, so callers must not take a return from
        // setState as proof of the change.
        if (waitsForOthers()) {
            pending_ = true;
            pendingState_ = s;
            return;
        }
    }
    applyState(s);
}

void UIGestureRecognizer::applyState(UIGestureRecognizerState s) {
    // Actions and callbacks may drop the last outside reference. This also means the recogniser
    // must be owned by a shared_ptr before its state changes.
    auto keep = shared_from_this();
    ++busy_;
    // Set before anyone is told, because the waiting recognisers look at state() to decide whether
    // this one still blocks them.
    state_ = s;
    auto tellWaiting = [this](bool failed) {
        for (auto& w : std::vector<std::weak_ptr<UIGestureRecognizer>>(waitingOnMe_))
            if (auto g = w.lock()) g->requiredDidFinish(this, failed);
    };
    if (s == UIGestureRecognizerState::Failed) {
        // Those waiting on us recognise (and take their touches) before
        // touch delivery lets held touches go.
        tellWaiting(true);
        TouchDispatcher::shared().recognizerStateChanged(this);
    } else if (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended) {
        // Take our touches first, then those waiting on us fail.
        TouchDispatcher::shared().recognizerStateChanged(this);
        tellWaiting(false);
    } else {
        // Waiting recognisers are not told of Changed or Cancelled; they had their answer at
        // Began.
        TouchDispatcher::shared().recognizerStateChanged(this);
    }
    if (s != UIGestureRecognizerState::Failed && s != UIGestureRecognizerState::Possible) sendActions();
    // Lowered before the dispatcher is told, so that this call no longer counts as busy when it
    // looks.
    --busy_;
    TouchDispatcher::shared().recognizerSettled(this);
}

void UIGestureRecognizer::sendActions() {
    // A copy, so an action may add or remove targets while the loop runs; a target removed midway
    // still gets this round.
    auto targets = targets_;
    for (auto& t : targets) t.action(this);
}

// ---- tap ----

UITapGestureRecognizer::~UITapGestureRecognizer() {
    if (intervalTimer_) intervalTimer_->invalidate();
}

void UITapGestureRecognizer::stopIntervalTimer() {
    if (intervalTimer_) intervalTimer_->invalidate();
    intervalTimer_.reset();
}

void UITapGestureRecognizer::startIntervalTimer() {
    stopIntervalTimer();
    // The timer holds only a weak reference, so a pending interval does not keep the recogniser
    // alive.
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    intervalTimer_ = Timer::timerWithTimeInterval(maximumTapInterval, false, [weak](Timer&) {
        if (auto g = weak.lock()) static_cast<UITapGestureRecognizer*>(g.get())->fail();
    });
    // Common modes let the interval run out even while a control keeps the run loop in tracking
    // mode.
    RunLoop::main().addTimer(intervalTimer_, RunLoopMode::Common);
}

void UITapGestureRecognizer::fail() {
    stopIntervalTimer();
    if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesBegan(const std::vector<UITouchPtr>& touches, UIEvent*) {
    stopIntervalTimer();
    for (auto& t : touches) starts_.push_back({t->identifier(), t->locationInView(nullptr)});
    downNow_ += static_cast<int>(touches.size());
    // Holds the largest number of fingers down at once in this tap, which touchesEnded compares
    // with the required number.
    downInTap_ = std::max(downInTap_, downNow_);
    if (downInTap_ > touchesRequired_) fail();
}

void UITapGestureRecognizer::touchesMoved(const std::vector<UITouchPtr>& touches, UIEvent*) {
    for (auto& t : touches) {
        for (auto& [id, start] : starts_) {
            if (id != t->identifier()) continue;
            CGPoint p = t->locationInView(nullptr);
            // Measures the straight distance from where the finger came down, not the path
            // travelled: a move of (3, 4) counts as 5. Exactly the allowed distance still passes.
            if (std::hypot(p.x - start.x, p.y - start.y) > allowableMovement) {
                fail();
                return;
            }
        }
    }
}

void UITapGestureRecognizer::touchesEnded(const std::vector<UITouchPtr>& touches, UIEvent* event) {
    // The lift may report a new position, so the movement check runs once more and may fail the
    // tap.
    touchesMoved(touches, event);
    if (state() != UIGestureRecognizerState::Possible) return;
    downNow_ -= static_cast<int>(touches.size());
    if (downNow_ > 0) return;
    downNow_ = 0;
    // Too many fingers failed in touchesBegan, so this catches too few, such as one finger on a
    // two-finger tap.
    if (downInTap_ != touchesRequired_) {
        fail();
        return;
    }
    // For a double tap the first lift makes this 1 and starts the interval timer; the second makes
    // it 2 and recognises. Finger counts and start points begin afresh for each tap.
    ++tapsDone_;
    downInTap_ = 0;
    starts_.clear();
    if (tapsDone_ >= tapsRequired_)
        setState(UIGestureRecognizerState::Ended);
    else
        startIntervalTimer();
}

void UITapGestureRecognizer::touchesCancelled(const std::vector<UITouchPtr>&, UIEvent*) { fail(); }

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    stopIntervalTimer();
    tapsDone_ = 0;
    downNow_ = 0;
    downInTap_ = 0;
    starts_.clear();
}

// ---- pan ----

CGPoint UIPanGestureRecognizer::centroid() const { return locationInView(static_cast<const UIView*>(nullptr)); }

// Records last_, so callers update that first. Samples older than a second are dropped, but two
// are always kept for a difference.
void UIPanGestureRecognizer::addSample(TimeInterval t) {
    samples_.push_back({t, last_});
    while (samples_.size() > 2 && samples_.front().t < t - 1.0) samples_.erase(samples_.begin());
    // Velocity from the movement over the last window (at least two samples).
    size_t n = samples_.size() - 1;
    size_t i = n;
    while (i > 0 && samples_[i - 1].t >= samples_[n].t - velocityWindow) --i;
    // With no earlier sample inside the window, the previous one is used anyway: 2 points after
    // half a second give 4 points per second.
    if (i == n && i > 0) --i;
    double dt = samples_[n].t - samples_[i].t;
    // Samples with equal timestamps would divide by zero; the earlier velocity stays.
    if (dt > 0)
        velocity_ = CGPoint{(samples_[n].p.x - samples_[i].p.x) / dt, (samples_[n].p.y - samples_[i].p.y) / dt};
}

void UIPanGestureRecognizer::touchesBegan(const std::vector<UITouchPtr>& touches, UIEvent* event) {
    int count = numberOfTouches();
    // The new touches are already counted in numberOfTouches, so equal counts mean no finger was
    // down before.
    bool first = count == static_cast<int>(touches.size());
    CGPoint c = centroid();
    if (first) {
        origin_ = last_ = c;
        offset_ = CGPoint{};
        samples_.clear();
        velocity_ = CGPoint{};
        addSample(event ? event->timestamp() : RunLoop::main().now());
    } else {
        // Keep the translation steady when a finger joins.
        origin_.x += c.x - last_.x;
        origin_.y += c.y - last_.y;
        last_ = c;
    }
    // An extra finger fails only an undecided pan; one that has begun continues.
    if (count > maxTouches_ && state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UIPanGestureRecognizer::touchesMoved(const std::vector<UITouchPtr>&, UIEvent* event) {
    last_ = centroid();
    addSample(event ? event->timestamp() : RunLoop::main().now());
    auto s = state();
    if (s == UIGestureRecognizerState::Possible) {
        int n = numberOfTouches();
        CGPoint t = translationInView(static_cast<const UIView*>(nullptr));
        // The origin is not moved when the pan begins, so the first translation reported includes
        // the distance needed to start it.
        if (n >= minTouches_ && n <= maxTouches_ && std::hypot(t.x, t.y) >= hysteresis)
            setState(UIGestureRecognizerState::Began);
    } else if (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const std::vector<UITouchPtr>& touches, UIEvent* event) {
    // The lifted touches are still in the list at this point, hence the subtraction here and the
    // skip in the loop below.
    int remaining = numberOfTouches() - static_cast<int>(touches.size());
    auto s = state();
    if (remaining > 0) {
        // A finger left: the centroid of the others takes over.
        CGPoint sum{};
        int n = 0;
        for (auto& t : this->touches()) {
            if (std::find(touches.begin(), touches.end(), t) != touches.end()) continue;
            CGPoint p = t->locationInView(nullptr);
            sum.x += p.x;
            sum.y += p.y;
            ++n;
        }
        CGPoint c{sum.x / n, sum.y / n};
        // Same shift as when a finger joins, so the translation does not jump.
        origin_.x += c.x - last_.x;
        origin_.y += c.y - last_.y;
        last_ = c;
        return;
    }
    // Repeats the last position at the lift time, so a finger held still before lifting ends with
    // a lower velocity.
    addSample(event ? event->timestamp() : RunLoop::main().now());
    if (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else if (s == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

void UIPanGestureRecognizer::touchesCancelled(const std::vector<UITouchPtr>&, UIEvent*) {
    auto s = state();
    if (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Cancelled);
    else if (s == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    // Origin, offset and velocity are left until the next first touch sets them, so they can still
    // be read after the gesture.
    samples_.clear();
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView*) const {
    return CGPoint{last_.x - origin_.x + offset_.x, last_.y - origin_.y + offset_.y};
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView*) {
    // Restarts the count from the present position: after setting (5, 0), a further move of 3 to
    // the right reads (8, 0). The velocity samples are untouched.
    offset_ = translation;
    origin_ = last_;
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView*) const { return velocity_; }

}  // namespace kxp
