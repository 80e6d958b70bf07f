#pragma once
// UITouch, UIEvent and touch delivery.
//
// A backend (or a test) reports raw touches to TouchDispatcher::shared() in
// screen points. Each new touch goes to the view that hit testing picks in
// the frontmost visible window that takes the point, in the order the screen
// is drawn (UIApplication::windows(), front first). The gesture recognisers
// on that view and its ancestors that are
// enabled and whose delegate's shouldReceiveTouch agrees get the touch first;
// the view gets it as the recognisers allow:
//
//  - delaysTouchesBegan: the view sees nothing of the touch while such a
//    recogniser may still recognise; when they have all failed, the held
//    events arrive in order.
//  - delaysTouchesEnded (default on): the end of a touch is held while such
//    a recogniser may still recognise.
//  - cancelsTouchesInView (default on): when a recogniser recognises, the
//    view's touches are cancelled and it hears no more of them.
//
// A recogniser above a control that tracks the touch (UIControl::wouldTrack:
// an enabled button or switch, a slider's thumb) delays none of it: the
// control highlights on the touch down and acts on the lift. Such a
// recogniser still sees the touch, and one that recognises (a pan that
// starts on a button) still cancels it.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/ui/geometry.h"
#include "platform/ui/responder.h"

namespace kxp {

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum class UITouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    TimeInterval timestamp() const { return timestamp_; }
    // Taps in a row at about the same place (1 for a first tap).
    int tapCount() const { return tapCount_; }
    // The view hit testing picked when the touch began; it keeps it.
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    // In the coordinates of `view`; nullptr means the window's.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const { return locationInView(view.get()); }
    CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const {
        return previousLocationInView(view.get());
    }
    // The recognisers that receive this touch.
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

    int identifier() const { return id_; }
    // Where the touch came down, in `view`'s coordinates (nullptr: window).
    CGPoint startLocationInView(const UIView* view) const;

private:
    friend class TouchDispatcher;
    int id_ = 0;
    UITouchPhase phase_ = UITouchPhase::Began;
    TimeInterval timestamp_ = 0;
    int tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint location_;          // window coordinates
    CGPoint previousLocation_;  // window coordinates
    CGPoint startLocation_;     // window coordinates
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
};

using UITouchPtr = std::shared_ptr<UITouch>;

class UIEvent {
public:
    TimeInterval timestamp() const { return timestamp_; }
    // Every touch down at the moment of the event.
    const UITouchSet& allTouches() const { return all_; }
    UITouchSet touchesForView(const UIView* view) const;

private:
    friend class TouchDispatcher;
    TimeInterval timestamp_ = 0;
    UITouchSet all_;
};

class TouchDispatcher {
public:
    static TouchDispatcher& shared();

    // Raw input in screen points; `id` tells simultaneous touches apart.
    // A begin with an id already down is ignored, as are move/end/cancel
    // with an unknown id.
    void touchBegan(int id, CGPoint screenPoint);
    void touchMoved(int id, CGPoint screenPoint);
    void touchEnded(int id, CGPoint screenPoint);
    void touchCancelled(int id);
    // Cancels every touch that is down (a window losing focus).
    void cancelAll();

    int activeTouchCount() const { return static_cast<int>(downIds_.size()); }
    // Drops every touch without telling anyone (test set-up).
    void reset();

    // Recognisers call this after a state change so that held touch events
    // are released or cancelled.
    void recognizerStateChanged(UIGestureRecognizer* recognizer);
    // After its actions ran: a finished recogniser with no touches starts over.
    void recognizerSettled(UIGestureRecognizer* recognizer);

    struct Record;

private:
    TouchDispatcher() = default;
    void deliver(Record& r, UITouchPhase phase);
    UIEvent eventFor(const UITouchPtr& touch) const;
    void update();
    void send(const std::shared_ptr<UIView>& view, UITouchPhase phase, const UITouchPtr& touch);
    void finishTouch(int id);
    void resetFinishedRecognizers();
    std::shared_ptr<UIWindow> windowForPoint(CGPoint screenPoint, std::shared_ptr<UIView>* hit);

    // Every touch still on its way (a lifted one may wait for held events),
    // by serial; the ids of the fingers down.
    std::map<uint64_t, std::shared_ptr<Record>> active_;
    std::map<int, uint64_t> downIds_;
    uint64_t serial_ = 0;
    // Tap counting: last tap place and time.
    CGPoint lastTapPoint_;
    TimeInterval lastTapTime_ = -1e9;
    int lastTapCount_ = 0;
    bool updating_ = false;
    bool updateAgain_ = false;
};

// Scripted input, for tests and the headless backend. Each step lets the
// main run loop run up to the time the step takes (on a manual clock that
// moves the clock), so timers and recognisers see real timing.
class ScriptedTouches {
public:
    static constexpr TimeInterval frameInterval = 1.0 / 60;
    static constexpr TimeInterval pressDuration = 0.05;
    static constexpr TimeInterval doubleTapGap = 0.1;

    // Down, held pressDuration, up at the same place.
    static void tap(CGPoint screenPoint, int id = 1);
    // Two taps doubleTapGap apart.
    static void doubleTap(CGPoint screenPoint, int id = 1);
    // Down at `from`, a move every frame along the straight line for
    // `duration` seconds, up at `to` at once: the end velocity is the drag's
    // speed.
    static void drag(CGPoint from, CGPoint to, TimeInterval duration, int id = 1);
    static void wait(TimeInterval seconds);
    // How a wait lets time pass; default RunLoop::runUntil. A backend with a
    // window sets its own (input and redraws while the script waits); an
    // empty function restores the default.
    static void setWaitHook(std::function<void(TimeInterval seconds)> hook);
};

}  // namespace kxp
