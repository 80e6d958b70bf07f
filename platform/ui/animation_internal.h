#pragma once
// Inside the view model: the state of running view animations.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/ui/view.h"

namespace kxp {

// One animateWithDuration / beginAnimations..commitAnimations: its timing
// and its completion, shared by the property animations it started.
struct AnimationGroup {
    double duration = 0.2;
    double delay = 0.0;
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    TimeInterval start = 0;
    bool finished = true;  // false once one of its animations was cut short
    bool committed = false;
    UIView::CompletionBlock completion;
    std::string animationID;
    std::function<void(const std::string&, bool)> didStop;
};

// Timing comes from the group, so that settings made anywhere between
// beginAnimations and commitAnimations apply to all of its changes.
struct PropertyAnimation {
    bool active = false;
    TimeInterval start = 0;
    std::shared_ptr<AnimationGroup> group;
    TimeInterval end() const { return start + group->delay + group->duration; }
    // 0 before, 1 after; eased in between.
    double progress(TimeInterval now) const;
};

struct UIView::AnimationState {
    PropertyAnimation frame;
    CGRect fromFrame;
    PropertyAnimation alpha;
    CGFloat fromAlpha = 1.0;
};

class Animator {
public:
    // A setter reports a change; true when an animation is being described,
    // in which case the animation from the current presentation value starts.
    static bool recordFrame(UIView& v, const CGRect& oldFrame, const CGRect& newFrame);
    static bool recordAlpha(UIView& v, CGFloat oldAlpha, CGFloat newAlpha);
    // A change outside any animation ends the property's animation.
    static void cutFrame(UIView& v);
    static void cutAlpha(UIView& v);
    // Ends finished animations and marks the trees of running ones changed.
    static void tick();
    static bool anyRunning();
    // Tests: drop every context and running animation.
    static void reset();
    // The context animations are being described in, or nullptr.
    static AnimationGroup* currentGroup();
};

// The platform's timing curves, as cubic Béziers.
double animationCurveValue(UIViewAnimationCurve curve, double t);

}  // namespace kxp
