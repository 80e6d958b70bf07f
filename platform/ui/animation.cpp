/*
 * Animates view frames and alphas by storing where a change started and when, while the view's own
 * field holds the target. Blocks and begin/commit pairs push a group on a context stack; a
 * reported change joins the innermost group and puts its view on the running list. Presentation
 * values are worked out from the run loop's clock whenever they are read, so they do not depend on
 * how often tick runs. tick retires what has ended and marks views for redrawing, while
 * completions come from a separate timer for each group. All of this shares one unlocked static
 * state.
 */
#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"

namespace kxp {

namespace {

struct AnimatorState {
    std::vector<std::shared_ptr<AnimationGroup>> contexts;  // being described, innermost last
    // Weak, so a running animation does not keep its view alive.
    std::vector<std::weak_ptr<UIView>> running;
    // A depth rather than a flag, so an inner performWithoutAnimation does not switch animation
    // back on for the outer one.
    int withoutAnimation = 0;
    bool enabled = true;
};

AnimatorState& state() {
    static AnimatorState s;
    return s;
}

TimeInterval now() { return RunLoop::main().now(); }

double bezier(double a1, double a2, double s) {
    // One coordinate of a cubic Bézier from 0 to 1 with control values a1, a2.
    double u = 1 - s;
    return 3 * u * u * s * a1 + 3 * u * s * s * a2 + s * s * s;
}

double cubicEase(double x1, double y1, double x2, double y2, double t) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; i++) {
        double mid = (lo + hi) / 2;
        if (bezier(x1, x2, mid) < t) lo = mid;
        else hi = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

void track(UIView& v) {
    auto& r = state().running;
    if (r.size() >= 64) {
        // Without a renderer nothing ticks: drop what is gone or cut short.
        r.erase(std::remove_if(r.begin(), r.end(),
                               [](const std::weak_ptr<UIView>& w) {
                                   auto p = w.lock();
                                   if (!p) return true;
                                   if (p->hasRunningAnimations()) return false;
                                   p->setNeedsDisplay();  // its final frame is still to be drawn
                                   return true;
                               }),
                r.end());
    }
    for (auto& w : r) {
        // One entry per view is enough, since tick looks at both its frame and its alpha.
        if (w.lock().get() == &v) return;
    }
    r.push_back(v.sharedFromThis());
}

// A superseded animation's group still completes at its own time, told it
// finished, as the platform does for animations that begin from the
// current state.
void startProperty(PropertyAnimation& p, const std::shared_ptr<AnimationGroup>& g) {
    p.active = true;
    p.start = g->start;
    p.group = g;
}

void endProperty(PropertyAnimation& p, bool cut) {
    // An inactive property has no group, so this check also guards the access below.
    if (!p.active) return;
    // The flag belongs to the whole group: cutting one property makes the completion report false
    // for all of them.
    if (cut) p.group->finished = false;
    p.active = false;
    p.group.reset();
}

std::shared_ptr<AnimationGroup> currentShared() {
    auto& s = state();
    if (!s.enabled || s.withoutAnimation > 0 || s.contexts.empty()) return nullptr;
    auto g = s.contexts.back();
    // With no time to run, the change is not recorded and takes effect at once. A group with a
    // delay but zero duration passes: it holds the old value for the delay, then jumps.
    if (g->duration + g->delay <= 0) return nullptr;
    return g;
}

// Views keep their group until their next tick, and the blocks often capture
// those views: the blocks go when the timer goes, whether it fired or the run
// loop dropped it.
struct BlockRelease {
    std::shared_ptr<AnimationGroup> group;
    ~BlockRelease() {
        if (!group) return;
        group->completion = nullptr;
        group->didStop = nullptr;
    }
};

void scheduleCompletion(const std::shared_ptr<AnimationGroup>& g) {
    double wait = std::max(0.0, g->delay + g->duration);
    auto release = std::make_shared<BlockRelease>();
    release->group = g;
    auto timer = Timer::timerWithTimeInterval(wait, false, [release](Timer&) {
        auto& group = *release->group;
        // The blocks are moved out before either is called, so the group no longer holds them
        // while they run. A moved-from std::function has an unspecified value, hence the explicit
        // nulls.
        auto completion = std::move(group.completion);
        auto didStop = std::move(group.didStop);
        group.completion = nullptr;
        group.didStop = nullptr;
        // finished is read when the timer fires, so a cut made any time before that is reported.
        if (completion) completion(group.finished);
        if (didStop) didStop(group.animationID, group.finished);
    });
    RunLoop::main().addTimer(timer, RunLoopMode::Common);
}

}  // namespace

double animationCurveValue(UIViewAnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case UIViewAnimationCurve::Linear: return t;
        case UIViewAnimationCurve::EaseIn: return cubicEase(0.42, 0, 1, 1, t);
        case UIViewAnimationCurve::EaseOut: return cubicEase(0, 0, 0.58, 1, t);
        case UIViewAnimationCurve::EaseInOut: return cubicEase(0.42, 0, 0.58, 1, t);
    }
    // Reached for a value cast from outside the enum; it is treated as linear.
    return t;
}

double PropertyAnimation::progress(TimeInterval t) const {
    // Also keeps an inactive property, whose group is null, from being dereferenced.
    if (!active) return 1.0;
    double d = group->duration;
    // With start 10, delay 0.5 and duration 2, time 10.3 gives 0, 11.5 gives the curve at 0.5, and
    // 12.5 or later gives 1.
    double elapsed = t - start - group->delay;
    if (elapsed <= 0) return 0.0;
    if (d <= 0 || elapsed >= d) return 1.0;
    return animationCurveValue(group->curve, elapsed / d);
}

// The pointer does not own the group, so use it while the context is still open and do not store
// it.
AnimationGroup* Animator::currentGroup() { return currentShared().get(); }

bool Animator::recordFrame(UIView& v, const CGRect& oldFrame, const CGRect& newFrame) {
    (void)newFrame;
    auto g = currentShared();
    if (!g) return false;
    auto& a = *v.anim_;
    // From what the screen shows now, so a new animation never jumps.
    a.fromFrame = a.frame.active ? v.presentationFrame() : oldFrame;
    // Must follow the read of the presentation value, which still needs the old start and group
    // that this overwrites.
    startProperty(a.frame, g);
    track(v);
    return true;
}

bool Animator::recordAlpha(UIView& v, CGFloat oldAlpha, CGFloat newAlpha) {
    (void)newAlpha;
    auto g = currentShared();
    if (!g) return false;
    auto& a = *v.anim_;
    a.fromAlpha = a.alpha.active ? v.presentationAlpha() : oldAlpha;
    startProperty(a.alpha, g);
    track(v);
    return true;
}

void Animator::cutFrame(UIView& v) { endProperty(v.anim_->frame, true); }
void Animator::cutAlpha(UIView& v) { endProperty(v.anim_->alpha, true); }

void Animator::tick() {
    auto& r = state().running;
    if (r.empty()) return;
    TimeInterval t = now();
    // Walks a copy while the list is rebuilt, so a view tracked during the loop lands in the new
    // list instead of upsetting the iteration.
    auto list = r;
    r.clear();
    for (auto& w : list) {
        auto v = w.lock();
        if (!v) continue;
        auto& a = *v->anim_;
        bool running = false;
        for (PropertyAnimation* p : {&a.frame, &a.alpha}) {
            if (!p->active) continue;
            // Ended in its own time, so the group's finished flag is left alone.
            if (t >= p->end()) endProperty(*p, false);
            else running = true;
        }
        // Either way the picture differs from the last one drawn.
        v->markChanged();
        if (running) r.push_back(v);
    }
}

bool Animator::anyRunning() {
    TimeInterval t = now();
    for (auto& w : state().running) {
        if (auto v = w.lock()) {
            auto& a = *v->anim_;
            if ((a.frame.active && t < a.frame.end()) || (a.alpha.active && t < a.alpha.end())) return true;
        }
    }
    return false;
}

// Does not touch the animation state held in the views, nor the completion timers already in the
// run loop.
void Animator::reset() {
    auto& s = state();
    s.contexts.clear();
    s.running.clear();
    s.withoutAnimation = 0;
    s.enabled = true;
}

// ---- UIView: presentation ----

CGRect UIView::presentationFrame() const {
    const auto& a = *anim_;
    if (!a.frame.active) return frame_;
    double p = a.frame.progress(now());
    // Returns the target itself, free of rounding from the interpolation.
    if (p >= 1.0) return frame_;
    auto lerp = [p](CGFloat from, CGFloat to) { return from + (to - from) * p; };
    return CGRect{{lerp(a.fromFrame.origin.x, frame_.origin.x), lerp(a.fromFrame.origin.y, frame_.origin.y)},
                  {lerp(a.fromFrame.size.width, frame_.size.width), lerp(a.fromFrame.size.height, frame_.size.height)}};
}

CGPoint UIView::presentationCenter() const {
    CGRect f = presentationFrame();
    return CGPoint{f.midX(), f.midY()};
}

CGFloat UIView::presentationAlpha() const {
    const auto& a = *anim_;
    if (!a.alpha.active) return alpha_;
    double p = a.alpha.progress(now());
    if (p >= 1.0) return alpha_;
    return a.fromAlpha + (alpha_ - a.fromAlpha) * p;
}

bool UIView::hasRunningAnimations() const {
    const auto& a = *anim_;
    // Compares times because active stays set after the end until tick clears it.
    TimeInterval t = now();
    return (a.frame.active && t < a.frame.end()) || (a.alpha.active && t < a.alpha.end());
}

void UIView::removeAllAnimations() {
    // Read before the cuts, which clear both flags.
    bool any = anim_->frame.active || anim_->alpha.active;
    Animator::cutFrame(*this);
    Animator::cutAlpha(*this);
    if (any) markChanged();
}

// ---- UIView: class methods ----

void UIView::animateWithDuration(double duration, AnimationBlock animations, CompletionBlock completion) {
    animateWithDuration(duration, 0.0, UIViewAnimationOptionNone, std::move(animations), std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, unsigned options, AnimationBlock animations,
                                 CompletionBlock completion) {
    KXP_ASSERT_MAIN_THREAD();
    auto g = std::make_shared<AnimationGroup>();
    g->duration = std::max(0.0, duration);
    g->delay = std::max(0.0, delay);
    // Bits 16 and 17 of the options carry the curve, so 3 << 16 selects curve value 3. The other
    // bits are not used here.
    g->curve = static_cast<UIViewAnimationCurve>((options >> 16) & 3u);
    g->start = now();
    g->completion = std::move(completion);
    // Marks the group as closed to the setAnimation... calls, which look for an uncommitted one.
    g->committed = true;
    auto& s = state();
    s.contexts.push_back(g);
    if (animations) animations();
    // The block may have reset the state (tests); pop only our own context.
    auto& c = state().contexts;
    auto it = std::find(c.begin(), c.end(), g);
    if (it != c.end()) c.erase(it);
    // Scheduled even if the block changed nothing or animations are disabled; the completion still
    // waits for delay plus duration.
    scheduleCompletion(g);
}

void UIView::beginAnimations(const std::string& animationID, void* context) {
    (void)context;
    KXP_ASSERT_MAIN_THREAD();
    auto g = std::make_shared<AnimationGroup>();
    g->animationID = animationID;
    g->start = now();
    state().contexts.push_back(g);
}

namespace {
// Finds the innermost begin group, passing over block groups around it. Without one, the setters
// that use this do nothing.
AnimationGroup* openBeginGroup() {
    auto& c = state().contexts;
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
        if (!(*it)->committed) return it->get();
    }
    return nullptr;
}
}  // namespace

void UIView::setAnimationDuration(double duration) {
    if (auto g = openBeginGroup()) g->duration = std::max(0.0, duration);
}

void UIView::setAnimationDelay(double delay) {
    if (auto g = openBeginGroup()) g->delay = std::max(0.0, delay);
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    if (auto g = openBeginGroup()) g->curve = curve;
}

void UIView::setAnimationDidStop(std::function<void(const std::string&, bool)> block) {
    if (auto g = openBeginGroup()) g->didStop = std::move(block);
}

void UIView::commitAnimations() {
    KXP_ASSERT_MAIN_THREAD();
    auto& c = state().contexts;
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
        if (!(*it)->committed) {
            // This copy keeps the group alive once the stack entry is erased.
            auto g = *it;
            g->committed = true;
            // base() of a reverse iterator points one element past it, so it is advanced first.
            // For contexts A, B with it at B, this erases B.
            c.erase(std::next(it).base());
            scheduleCompletion(g);
            return;
        }
    }
}

void UIView::performWithoutAnimation(const AnimationBlock& block) {
    state().withoutAnimation++;
    if (block) block();
    state().withoutAnimation--;
}

bool UIView::areAnimationsEnabled() { return state().enabled; }
// Affects changes made from now on; animations already running carry on.
void UIView::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

}  // namespace kxp
