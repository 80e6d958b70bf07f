/*
 * Turns touches into highlight changes and control events for registered actions. One touch is
 * followed at a time: touchesBegan remembers it weakly, touchesMoved tracks whether it is inside,
 * and touchesEnded or touchesCancelled calls stopTracking before sending the last event. The main
 * run loop is in tracking mode meanwhile, and inTrackingMode_ keeps entering and leaving paired.
 * Actions can drop the last owner of the control, so the methods that send events hold a strong
 * reference to it.
 */
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/touch.h"

namespace kxp {

UIControl::~UIControl() {
    // Gone while following a touch: the run loop must not stay in tracking mode.
    if (inTrackingMode_) RunLoop::main().leaveTrackingMode();
}

void UIControl::addAction(const void* targetKey, Action action, UIControlEvents events) {
    // Repeated calls with the same key add further entries, and each of them runs.
    if (!action || events == 0) return;
    actions_.push_back({targetKey, std::move(action), events});
}

void UIControl::removeTarget(const void* targetKey, UIControlEvents events) {
    for (auto it = actions_.begin(); it != actions_.end();) {
        // A null key matches every entry. Only the given event bits are cleared, and an entry goes
        // once none are left, so one registered for two events survives losing one.
        if (!targetKey || it->key == targetKey) {
            it->events &= ~events;
            if (it->events == 0) {
                it = actions_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

UIControlEvents UIControl::allControlEvents() const {
    UIControlEvents all = 0;
    for (auto& e : actions_) all |= e.events;
    return all;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events, UIEvent* event) {
    KXP_ASSERT_MAIN_THREAD();
    auto keep = sharedFromThis();
    // An action may add or remove targets: run what was registered now.
    auto snapshot = actions_;
    // Because the copy is walked, an action removed by an earlier one in the same send still runs,
    // and one added waits for the next send.
    for (auto& e : snapshot)
        if (e.events & events) e.action(this, event);
}

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Disabling in mid-touch ends the tracking with a null event, which cancelTracking overrides
    // must accept. No cancel event goes to the actions.
    if (!enabled && tracking_) {
        cancelTracking(nullptr);
        stopTracking();
    }
    setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    // The bits combine: a selected control under a finger reports highlighted and selected
    // together.
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

// Hooks for subclasses. False from beginTracking refuses the touch; false from continueTracking
// ends it without any further event.
bool UIControl::beginTracking(UITouch*, UIEvent*) { return true; }
bool UIControl::continueTracking(UITouch*, UIEvent*) { return true; }
void UIControl::endTracking(UITouch*, UIEvent*) {}
void UIControl::cancelTracking(UIEvent*) {}

bool UIControl::claimsGesture(const UIGestureRecognizer& recognizer, const UITouch&) const {
    // Buttons and switches keep one-finger taps for themselves: a double tap
    // on a button is two presses, not an ancestor's double tap.
    if (auto tap = dynamic_cast<const UITapGestureRecognizer*>(&recognizer))
        return tap->numberOfTouchesRequired() == 1;
    return false;
}

bool UIControl::wouldTrack(const UITouch&) const { return enabled_ && isUserInteractionEnabled(); }

bool UIControl::isInsideWithSlop(CGPoint p) const {
    CGRect b = bounds();
    // The edges count as inside, and the area is touchSlop larger on all four sides, so a finger
    // that drifts slightly off still presses.
    return p.x >= b.minX() - touchSlop && p.x <= b.maxX() + touchSlop && p.y >= b.minY() - touchSlop &&
           p.y <= b.maxY() + touchSlop;
}

void UIControl::stopTracking() {
    // The tracking fields are cleared before the virtual setHighlighted runs, so an override
    // already sees the touch as finished.
    tracking_ = false;
    touchInside_ = false;
    trackedTouch_.reset();
    setHighlighted(false);
    if (inTrackingMode_) {
        // Cleared before leaving, so that neither a second call nor the destructor leaves tracking
        // mode twice.
        inTrackingMode_ = false;
        RunLoop::main().leaveTrackingMode();
    }
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_) {
        UIView::touchesBegan(touches, event);
        return;
    }
    // Further fingers are ignored while one touch is being followed.
    if (tracking_ || touches.empty()) return;
    auto touch = *touches.begin();
    auto keep = sharedFromThis();
    // Asked before any state changes, so a refusal leaves nothing to undo.
    if (!beginTracking(touch.get(), event)) return;
    tracking_ = true;
    touchInside_ = true;
    trackedTouch_ = touch;
    setHighlighted(true);
    if (!inTrackingMode_) {
        inTrackingMode_ = true;
        RunLoop::main().enterTrackingMode();
    }
    UIControlEvents ev = UIControlEventTouchDown;
    // The second tap sends both events in one mask, so an action registered for both runs once.
    if (touch->tapCount() > 1) ev |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(ev, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ && !tracking_) {
        UIView::touchesMoved(touches, event);  // a disabled control passes touches on
        return;
    }
    auto touch = trackedTouch_.lock();
    if (!tracking_ || !touch || !touches.count(touch)) return;
    auto keep = sharedFromThis();
    bool inside = isInsideWithSlop(touch->locationInView(this));
    bool was = touchInside_;
    touchInside_ = inside;
    // The highlight follows the finger: it goes when the touch leaves the enlarged area and
    // returns when it comes back.
    setHighlighted(inside);
    if (!continueTracking(touch.get(), event)) {
        stopTracking();
        return;
    }
    UIControlEvents ev = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Compared with the previous position: going from inside to outside sends drag outside
    // together with drag exit, and the next move outside sends drag outside alone.
    if (inside != was) ev |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(ev, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ && !tracking_) {
        UIView::touchesEnded(touches, event);  // a disabled control passes touches on
        return;
    }
    auto touch = trackedTouch_.lock();
    if (!tracking_ || !touch || !touches.count(touch)) return;
    auto keep = sharedFromThis();
    bool inside = isInsideWithSlop(touch->locationInView(this));
    // endTracking still sees the control as tracking. The event goes out last, so actions find the
    // highlight gone and the control ready for another touch.
    endTracking(touch.get(), event);
    stopTracking();
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, event);
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ && !tracking_) {
        UIView::touchesCancelled(touches, event);  // a disabled control passes touches on
        return;
    }
    auto touch = trackedTouch_.lock();
    if (!tracking_ || !touch || !touches.count(touch)) return;
    auto keep = sharedFromThis();
    cancelTracking(event);
    stopTracking();
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

}  // namespace kxp
