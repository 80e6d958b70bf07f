#pragma once
// UIGestureRecognizer, UITapGestureRecognizer, UIPanGestureRecognizer.
//
// States, as on the platform:
//
//   discrete (tap):     Possible -> Ended (recognised)   | Possible -> Failed
//   continuous (pan):   Possible -> Began -> Changed* -> Ended | Cancelled
//                       Possible -> Failed
//
// A recogniser goes back to Possible once all its touches have ended. When
// one recognises, the others that share its touches and are still Possible
// fail (unless the delegate lets both recognise). A recogniser that
// requires another to fail holds its recognition until that one fails, and
// fails itself when that one recognises. A recogniser on an ancestor of a
// control does not recognise what the control handles itself: a one-finger
// tap (single or double) on a button or switch, a drag that starts on a
// slider's thumb; nor does it delay the control's touches (touch.h).
//
// Targets are held weakly; actions run on the main thread when the state
// becomes Began, Changed, Ended or Cancelled.
//
//     auto tap = kxp::UITapGestureRecognizer::create(self, &MyView::tapped);
//     tap->setNumberOfTapsRequired(2);
//     view->addGestureRecognizer(tap);
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/touch.h"

namespace kxp {

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

// UIGestureRecognizerDelegate: every method is optional; the defaults are the
// platform's answers.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool shouldReceiveTouch(UIGestureRecognizer* recognizer, UITouch* touch) {
        (void)recognizer, (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool shouldRecognizeSimultaneously(UIGestureRecognizer* recognizer, UIGestureRecognizer* other) {
        (void)recognizer, (void)other;
        return false;
    }
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer*)>;

    virtual ~UIGestureRecognizer();
    virtual const char* className() const { return "UIGestureRecognizer"; }

    // Target-action; the target is held weakly and skipped once gone.
    template <class T, class R>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(R*)) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, action](UIGestureRecognizer* g) {
            if (auto t = weak.lock()) ((*t).*action)(dynamic_cast<R*>(g));
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, action](UIGestureRecognizer*) {
            if (auto t = weak.lock()) ((*t).*action)();
        });
    }
    // A plain block (no target to outlive).
    void addAction(const void* targetKey, Action action);
    void removeTarget(const void* targetKey);

    UIGestureRecognizerState state() const { return state_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }

    bool isEnabled() const { return enabled_; }
    // Turning it off while it recognises cancels it (continuous) or fails it.
    void setEnabled(bool enabled);

    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<UIGestureRecognizerDelegate>& delegate) { delegate_ = delegate; }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool v) { delaysTouchesBegan_ = v; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool v) { delaysTouchesEnded_ = v; }

    // This recogniser waits until `other` has failed (held weakly).
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // Centroid of the touches, in `view`'s coordinates (nullptr: window).
    virtual CGPoint locationInView(const UIView* view) const;
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const { return locationInView(view.get()); }
    int numberOfTouches() const { return static_cast<int>(touches_.size()); }

    // ---- used by touch delivery ----
    virtual void touchesBegan(const std::vector<UITouchPtr>& touches, UIEvent* event);
    virtual void touchesMoved(const std::vector<UITouchPtr>& touches, UIEvent* event);
    virtual void touchesEnded(const std::vector<UITouchPtr>& touches, UIEvent* event);
    virtual void touchesCancelled(const std::vector<UITouchPtr>& touches, UIEvent* event);
    // Back to Possible with no touches; drops a held recognition and timers.
    virtual void reset();
    // Possible, and has not decided yet (nor is holding a recognition).
    bool isUndecided() const { return state_ == UIGestureRecognizerState::Possible && !pending_; }
    bool hasTouches() const { return !touches_.empty(); }
    // True while it would rather take no more new touches (holding a
    // recognition, or finished but not yet reset).
    bool acceptsNewTouches() const;
    // Anything to finish (touches down, or a tap waiting for its next tap).
    virtual bool isInPlay() const { return hasTouches(); }
    // Bumped on every reset: touch delivery tells this recogniser's rounds apart.
    uint64_t generation() const { return generation_; }
    bool isBusy() const { return busy_ > 0; }
    void addTouch(const UITouchPtr& touch);
    void attachToView(const std::shared_ptr<UIView>& view);
    void detachFromView(const std::shared_ptr<UIView>& view);
    void touchEndedOrCancelled(const UITouchPtr& touch);
    // Another recogniser on one of our touches recognised.
    void otherRecognized(UIGestureRecognizer* other);
    // The recogniser `other` that we wait for failed or recognised.
    void requiredDidFinish(UIGestureRecognizer* other, bool failed);

protected:
    UIGestureRecognizer() = default;

    // Subclasses move the state through this; it applies the platform's
    // rules (shouldBegin, exclusion, waiting for required failures).
    void setState(UIGestureRecognizerState state);
    const std::vector<UITouchPtr>& touches() const { return touches_; }

private:
    bool shouldBegin();
    bool waitsForOthers() const;
    void applyState(UIGestureRecognizerState state);
    void sendActions();

    struct Target {
        const void* key;
        Action action;
    };
    std::vector<Target> targets_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    bool pending_ = false;  // recognised, waiting for required failures
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> waitingOnMe_;
    std::vector<UITouchPtr> touches_;
    UIGestureRecognizerState pendingState_ = UIGestureRecognizerState::Ended;
    uint64_t generation_ = 0;
    int busy_ = 0;
    CGPoint lastLocation_;  // window coordinates, kept after the touches end
};

// Shared factory: constructs G, then adds the target-action.
template <class G, class T, class R>
std::shared_ptr<G> makeGestureRecognizer(const std::shared_ptr<T>& target, void (T::*action)(R*)) {
    auto g = std::make_shared<G>();
    if (target) g->addTarget(target, action);
    return g;
}
template <class G, class T>
std::shared_ptr<G> makeGestureRecognizer(const std::shared_ptr<T>& target, void (T::*action)()) {
    auto g = std::make_shared<G>();
    if (target) g->addTarget(target, action);
    return g;
}

// Discrete. Recognises after numberOfTapsRequired taps of
// numberOfTouchesRequired fingers each. Fails when a finger moves more than
// allowableMovement from where it came down, when more fingers come down,
// or when the next tap does not begin within maximumTapInterval of the last
// lift (on the run loop's clock).
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr TimeInterval maximumTapInterval = 0.35;
    static constexpr CGFloat allowableMovement = 10;

    UITapGestureRecognizer() = default;
    ~UITapGestureRecognizer() override;
    static std::shared_ptr<UITapGestureRecognizer> create() { return std::make_shared<UITapGestureRecognizer>(); }
    template <class T, class A>
    static std::shared_ptr<UITapGestureRecognizer> create(const std::shared_ptr<T>& target, A action) {
        return makeGestureRecognizer<UITapGestureRecognizer>(target, action);
    }
    const char* className() const override { return "UITapGestureRecognizer"; }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesMoved(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesEnded(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesCancelled(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void reset() override;
    bool isInPlay() const override { return hasTouches() || tapsDone_ > 0; }

private:
    void fail();
    void startIntervalTimer();
    void stopIntervalTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsDone_ = 0;
    int downNow_ = 0;       // fingers down in the current tap
    int downInTap_ = 0;     // most fingers down at once in the current tap
    std::vector<std::pair<int, CGPoint>> starts_;  // touch id, where it came down (window)
    std::shared_ptr<Timer> intervalTimer_;
};

// Continuous. Begins once the touches have moved about 10 points, then
// reports Changed on every move and Ended when the last finger lifts.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr CGFloat hysteresis = 10;
    static constexpr TimeInterval velocityWindow = 0.1;

    UIPanGestureRecognizer() = default;
    static std::shared_ptr<UIPanGestureRecognizer> create() { return std::make_shared<UIPanGestureRecognizer>(); }
    template <class T, class A>
    static std::shared_ptr<UIPanGestureRecognizer> create(const std::shared_ptr<T>& target, A action) {
        return makeGestureRecognizer<UIPanGestureRecognizer>(target, action);
    }
    const char* className() const override { return "UIPanGestureRecognizer"; }

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n < 1 ? 1 : n; }

    // Movement since the touch came down (or since the last setTranslation).
    CGPoint translationInView(const UIView* view) const;
    CGPoint translationInView(const std::shared_ptr<UIView>& view) const { return translationInView(view.get()); }
    void setTranslation(CGPoint translation, const UIView* view);
    void setTranslation(CGPoint translation, const std::shared_ptr<UIView>& view) {
        setTranslation(translation, view.get());
    }
    // Points per second over the last ~0.1 s of movement.
    CGPoint velocityInView(const UIView* view) const;
    CGPoint velocityInView(const std::shared_ptr<UIView>& view) const { return velocityInView(view.get()); }

    void touchesBegan(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesMoved(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesEnded(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void touchesCancelled(const std::vector<UITouchPtr>& touches, UIEvent* event) override;
    void reset() override;

private:
    CGPoint centroid() const;
    void addSample(TimeInterval t);

    int minTouches_ = 1;
    int maxTouches_ = 1 << 30;
    CGPoint origin_;       // centroid (window) that translation counts from
    CGPoint offset_;       // translation set by setTranslation at origin_
    CGPoint last_;         // last centroid (window)
    struct Sample {
        TimeInterval t;
        CGPoint p;
    };
    std::vector<Sample> samples_;
    CGPoint velocity_;
};

}  // namespace kxp
