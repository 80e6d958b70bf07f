/*
 * Carries finger input from screen points to gesture recognisers and views, and scripts such
 * input. Each touch gets a record that lists its recognisers and queues its events; recognisers
 * hear a phase first, then the view gets it from the queue unless an undecided recogniser holds it
 * back. When a recogniser recognises, it may cancel the touch for the view and make the other
 * recognisers give way. Records can outlive the finger while events wait, so they are keyed by a
 * serial number and not by finger id. The dispatcher's entry points assert the main thread, and a
 * finger must begin before it can move, end or cancel.
 */
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

namespace kxp {

namespace {
// In seconds, measured from the last lift to the next press, so the time a finger stays down does
// not count.
constexpr TimeInterval kTapCountInterval = 0.35;
constexpr CGFloat kTapCountDistance = 45;

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

// ---- UITouch / UIEvent ----

CGPoint UITouch::locationInView(const UIView* view) const {
    // Locations are stored in the coordinates of the touch's window, so a null view gets them
    // unconverted.
    if (!view) return location_;
    return view->convertPointFromView(location_, nullptr);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    if (!view) return previousLocation_;
    return view->convertPointFromView(previousLocation_, nullptr);
}

CGPoint UITouch::startLocationInView(const UIView* view) const {
    if (!view) return startLocation_;
    return view->convertPointFromView(startLocation_, nullptr);
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    // The touch holds its recognisers weakly; those already destroyed are left out.
    for (auto& w : recognizers_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (auto& t : all_) {
        auto v = t->view();
        // The null check keeps a null argument from matching touches whose view is gone.
        if (v && v.get() == view) out.insert(t);
    }
    return out;
}

// ---- delivery ----

// One touch on its way: the recognisers that receive it (with the round they
// took it in) and the events the view has not been given yet.
struct TouchDispatcher::Record {
    // A copy of the touch's values at one phase. The touch itself is a single object that later
    // phases overwrite, so a delayed event could not be rebuilt from it.
    struct Held {
        UITouchPhase phase;
        CGPoint location;
        CGPoint previous;
        TimeInterval time;
    };
    struct Rec {
        std::weak_ptr<UIGestureRecognizer> recognizer;
        // The recogniser's generation when it took the touch. Once the two numbers differ, the
        // recogniser has moved on to another round and neither hears this touch nor holds it back.
        uint64_t generation;
        // A control between the touch's view and the recogniser's tracks the
        // touch: the recogniser does not hold its events back.
        bool belowControl;
    };
    UITouchPtr touch;
    std::weak_ptr<UIView> view;
    std::vector<Rec> recognizers;
    std::vector<Held> held;
    bool beganDelivered = false;
    bool viewFinished = false;   // the view saw the end or a cancel
    bool cancelledForView = false;
    bool finished = false;       // the finger is up

    // Recognisers still in the round in which they got this touch.
    std::vector<std::shared_ptr<UIGestureRecognizer>> live() const {
        std::vector<std::shared_ptr<UIGestureRecognizer>> out;
        for (auto& r : recognizers) {
            auto g = r.recognizer.lock();
            if (g && g->generation() == r.generation && g->view()) out.push_back(g);
        }
        return out;
    }
    // Live recognisers that may hold the view's events back.
    std::vector<std::shared_ptr<UIGestureRecognizer>> holding() const {
        // Differs from live() only in leaving out recognisers above a tracking control; those
        // still receive the touch but cannot delay it.
        std::vector<std::shared_ptr<UIGestureRecognizer>> out;
        for (auto& r : recognizers) {
            auto g = r.recognizer.lock();
            if (g && !r.belowControl && g->generation() == r.generation && g->view()) out.push_back(g);
        }
        return out;
    }
};

TouchDispatcher& TouchDispatcher::shared() {
    static TouchDispatcher d;
    return d;
}

// Finds the frontmost visible window with a view under the point. A window whose hit test finds
// nothing lets the point through to the one behind, and *hit is written only on success. With a
// window at (0, 20), screen point (50, 100) is tested as (50, 80).
std::shared_ptr<UIWindow> TouchDispatcher::windowForPoint(CGPoint screenPoint, std::shared_ptr<UIView>* hit) {
    auto& app = UIApplication::sharedApplication();
    auto tryWindow = [&](const UIWindowPtr& w) -> bool {
        if (!w || w->isHidden()) return false;
        // Hit testing sees the frames the screen would show: pending layout first.
        w->layoutPass();
        CGPoint p{screenPoint.x - w->frame().origin.x, screenPoint.y - w->frame().origin.y};
        auto v = w->hitTest(p, nullptr);
        if (!v) return false;
        *hit = v;
        return true;
    };
    // Front to back, in the order the screen is drawn.
    auto windows = app.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (tryWindow(*it)) return *it;
    return nullptr;
}

// A screen point in a window's coordinates.
static CGPoint windowLocation(const std::shared_ptr<UIWindow>& window, CGPoint screenPoint) {
    // A touch that hit no window keeps raw screen coordinates.
    if (!window) return screenPoint;
    return CGPoint{screenPoint.x - window->frame().origin.x, screenPoint.y - window->frame().origin.y};
}

// The event a touch's phase travels in: that touch and every other one still down.
UIEvent TouchDispatcher::eventFor(const UITouchPtr& touch) const {
    UIEvent event;
    event.timestamp_ = touch->timestamp_;
    // Inserted by hand because the touch's own record may already be finished, as when a held end
    // is replayed, and the loop below skips finished records.
    event.all_.insert(touch);
    for (auto& [k, r] : active_)
        if (!r->finished) event.all_.insert(r->touch);
    return event;
}

void TouchDispatcher::touchBegan(int id, CGPoint screenPoint) {
    KXP_ASSERT_MAIN_THREAD();
    // A finger that is already down cannot begin again; the repeat is ignored.
    if (downIds_.count(id)) return;
    auto rec = std::make_shared<Record>();
    auto touch = std::make_shared<UITouch>();
    rec->touch = touch;
    touch->id_ = id;
    touch->phase_ = UITouchPhase::Began;
    touch->timestamp_ = RunLoop::main().now();

    std::shared_ptr<UIView> hit;
    auto window = windowForPoint(screenPoint, &hit);
    CGPoint local = windowLocation(window, screenPoint);
    touch->location_ = touch->previousLocation_ = touch->startLocation_ = local;
    touch->window_ = window;
    touch->view_ = hit;
    rec->view = hit;

    // Close in time and place to the last lift, this press continues the tap series. A press 0.2 s
    // later and 30 points away gets count 2, while one 0.5 s later starts again at 1. The distance
    // is taken in screen points, so it holds across windows.
    bool near = touch->timestamp_ - lastTapTime_ <= kTapCountInterval && distance(screenPoint, lastTapPoint_) <= kTapCountDistance;
    touch->tapCount_ = near ? lastTapCount_ + 1 : 1;

    // The same finger id may come down again while its earlier record still waits on a recogniser,
    // so each press gets its own key.
    uint64_t key = ++serial_;
    active_[key] = rec;
    downIds_[id] = key;

    // Recognisers of the hit view and its ancestors, nearest first. Those
    // above a control that tracks the touch see it without delaying it.
    bool belowControl = false;
    for (auto v = hit; v; v = v->superview()) {
        // Loops over a copy, since the delegate asked below could change the view's list.
        for (auto& g : std::vector<UIGestureRecognizerPtr>(v->gestureRecognizers())) {
            if (!g->isEnabled() || !g->acceptsNewTouches()) continue;
            if (auto d = g->delegate()) {
                if (!d->shouldReceiveTouch(g.get(), touch.get())) continue;
            }
            rec->recognizers.push_back({g, g->generation(), belowControl});
            touch->recognizers_.push_back(g);
        }
        // Checked after the view's own recognisers are added, so those on the control itself may
        // still delay its events and only those of its ancestors are marked.
        if (auto control = dynamic_cast<const UIControl*>(v.get()); control && !belowControl)
            belowControl = control->wouldTrack(*touch);
    }

    UIEvent event = eventFor(touch);
    // The recognisers hear the touch before deliver() offers it to the view, so one that
    // recognises at once can keep it from the view altogether.
    for (auto& g : rec->live()) {
        g->addTouch(touch);
        g->touchesBegan({touch}, &event);
    }
    deliver(*rec, UITouchPhase::Began);
}

void TouchDispatcher::touchMoved(int id, CGPoint screenPoint) {
    KXP_ASSERT_MAIN_THREAD();
    auto down = downIds_.find(id);
    if (down == downIds_.end()) return;
    auto rec = active_[down->second];
    auto& touch = rec->touch;
    auto window = touch->window();
    CGPoint local = windowLocation(window, screenPoint);
    // No movement means no event, which lets callers report the same point repeatedly.
    if (local == touch->location_) return;
    touch->previousLocation_ = touch->location_;
    touch->location_ = local;
    touch->phase_ = UITouchPhase::Moved;
    touch->timestamp_ = RunLoop::main().now();
    UIEvent event = eventFor(touch);
    for (auto& g : rec->live()) g->touchesMoved({touch}, &event);
    deliver(*rec, UITouchPhase::Moved);
}

void TouchDispatcher::touchEnded(int id, CGPoint screenPoint) {
    KXP_ASSERT_MAIN_THREAD();
    auto down = downIds_.find(id);
    if (down == downIds_.end()) return;
    auto rec = active_[down->second];
    auto& touch = rec->touch;
    auto window = touch->window();
    CGPoint local = windowLocation(window, screenPoint);
    if (local != touch->location_) {
        // The lift point differs from the last move: report that move first.
        touchMoved(id, screenPoint);
    }
    // Any last movement has been reported by now, so the end itself carries equal current and
    // previous locations.
    touch->previousLocation_ = touch->location_;
    touch->phase_ = UITouchPhase::Ended;
    touch->timestamp_ = RunLoop::main().now();
    UIEvent event = eventFor(touch);
    for (auto& g : rec->live()) {
        g->touchesEnded({touch}, &event);
        g->touchEndedOrCancelled(touch);
    }
    // Only now: until the recognisers have let go, the record must stay.
    rec->finished = true;
    // Frees the finger id for a new press even if the record stays active with a held end.
    downIds_.erase(id);
    lastTapTime_ = touch->timestamp_;
    lastTapPoint_ = screenPoint;
    lastTapCount_ = touch->tapCount_;
    deliver(*rec, UITouchPhase::Ended);
}

// Ends the touch without a lift. The last tap's time, place and count stay as they were, so a
// cancelled touch does not count towards a tap series.
void TouchDispatcher::touchCancelled(int id) {
    KXP_ASSERT_MAIN_THREAD();
    auto down = downIds_.find(id);
    if (down == downIds_.end()) return;
    auto rec = active_[down->second];
    auto& touch = rec->touch;
    touch->previousLocation_ = touch->location_;
    touch->phase_ = UITouchPhase::Cancelled;
    touch->timestamp_ = RunLoop::main().now();
    UIEvent event;
    event.timestamp_ = touch->timestamp_;
    event.all_.insert(touch);
    for (auto& g : rec->live()) {
        g->touchesCancelled({touch}, &event);
        g->touchEndedOrCancelled(touch);
    }
    rec->finished = true;
    downIds_.erase(id);
    deliver(*rec, UITouchPhase::Cancelled);
}

void TouchDispatcher::cancelAll() {
    std::vector<int> ids;
    // The ids are copied first because touchCancelled() erases from downIds_ while it works.
    for (auto& [id, key] : downIds_) ids.push_back(id);
    for (int id : ids) touchCancelled(id);
}

void TouchDispatcher::reset() {
    // Recognisers holding dropped touches start over, or they would wait forever.
    std::vector<std::shared_ptr<UIGestureRecognizer>> live;
    // Gathered before the records are cleared, since the records are what name the recognisers.
    // The views get no cancel event here, unlike with cancelAll().
    for (auto& [key, r] : active_)
        for (auto& g : r->live()) live.push_back(g);
    active_.clear();
    for (auto& g : live) g->reset();
    downIds_.clear();
    // Far enough in the past that the next press cannot fall within the tap interval and starts at
    // count 1.
    lastTapTime_ = -1e9;
    lastTapCount_ = 0;
}

void TouchDispatcher::deliver(Record& r, UITouchPhase phase) {
    // Every phase goes through the queue, even when nothing delays it; update() then empties it at
    // once. This keeps the view's events in order when some had to wait.
    r.held.push_back({phase, r.touch->location_, r.touch->previousLocation_, r.touch->timestamp_});
    update();
    // The record may have left the active list during the update: its
    // recognisers still start over once they have no touches left.
    for (auto& g : r.live()) recognizerSettled(g.get());
}

void TouchDispatcher::send(const std::shared_ptr<UIView>& view, UITouchPhase phase, const UITouchPtr& touch) {
    UIEvent event = eventFor(touch);
    UITouchSet set{touch};
    switch (phase) {
        case UITouchPhase::Began: view->touchesBegan(set, &event); break;
        case UITouchPhase::Moved:
        case UITouchPhase::Stationary: view->touchesMoved(set, &event); break;
        case UITouchPhase::Ended: view->touchesEnded(set, &event); break;
        case UITouchPhase::Cancelled: view->touchesCancelled(set, &event); break;
    }
}

// Reacts to a recogniser's new state. Recognising takes the touches from their views and then
// fails the competing recognisers; any state, failure included, ends in update(), because a
// recogniser that is no longer Possible may release held events.
void TouchDispatcher::recognizerStateChanged(UIGestureRecognizer* g) {
    auto state = g->state();
    bool recognized = state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed ||
                      state == UIGestureRecognizerState::Ended;
    if (recognized) {
        // Snapshot: failing others may change the records.
        std::vector<std::shared_ptr<Record>> records;
        for (auto& [id, r] : active_) {
            auto live = r->live();
            if (std::find_if(live.begin(), live.end(), [&](auto& x) { return x.get() == g; }) != live.end())
                records.push_back(r);
        }
        // First take the touches from their views, so that nothing the
        // others do when they fail below can let them through.
        if (g->cancelsTouchesInView()) {
            for (auto& r : records) {
                if (r->cancelledForView) continue;
                r->cancelledForView = true;
                r->held.clear();
                auto view = r->view.lock();
                // Only a view that saw the beginning and no end needs the cancel. If the beginning
                // was still held, clearing the queue is enough and the view never learns of the
                // touch.
                if (view && r->beganDelivered && !r->viewFinished) {
                    // Set before sending, so that a nested update() started by the view's handler
                    // cannot deliver a second ending.
                    r->viewFinished = true;
                    auto phase = r->touch->phase_;
                    r->touch->phase_ = UITouchPhase::Cancelled;
                    send(view, UITouchPhase::Cancelled, r->touch);
                    r->touch->phase_ = phase;
                }
            }
        }
        for (auto& r : records) {
            for (auto& o : r->live()) {
                // Only undecided recognisers are made to give way; one that has already recognised
                // carries on.
                if (o.get() == g || o->state() != UIGestureRecognizerState::Possible) continue;
                bool together = false;
                // Either delegate's consent is enough for both to go on; the second is asked only
                // if the first did not agree.
                if (auto d = g->delegate()) together = d->shouldRecognizeSimultaneously(g, o.get());
                if (!together)
                    if (auto d = o->delegate()) together = d->shouldRecognizeSimultaneously(o.get(), g);
                if (!together) o->otherRecognized(g);
            }
        }
    }
    update();
}

// Starts a finished recogniser over, but only once it has neither touches nor other work in
// progress. The update afterwards lets records that depended on it move on.
void TouchDispatcher::recognizerSettled(UIGestureRecognizer* g) {
    auto s = g->state();
    bool done = s == UIGestureRecognizerState::Ended || s == UIGestureRecognizerState::Cancelled ||
                s == UIGestureRecognizerState::Failed;
    if (done && !g->hasTouches() && !g->isBusy()) g->reset();
    update();
}

// Applies the same test to the recognisers of all active records. It does not call update()
// because it runs inside that loop. A recogniser with several touches appears more than once, so
// its state is read afresh each time.
void TouchDispatcher::resetFinishedRecognizers() {
    std::vector<std::shared_ptr<UIGestureRecognizer>> all;
    for (auto& [id, r] : active_)
        for (auto& g : r->live()) all.push_back(g);
    for (auto& g : all) {
        auto s = g->state();
        bool done = s == UIGestureRecognizerState::Ended || s == UIGestureRecognizerState::Cancelled ||
                    s == UIGestureRecognizerState::Failed;
        if (done && !g->hasTouches() && !g->isBusy()) g->reset();
    }
}

// Delivers the held events that may go, resets finished recognisers and drops records that are
// done. Handlers called from here can lead back into it; such a nested call only asks for another
// pass, so events are not delivered out of order.
void TouchDispatcher::update() {
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    do {
        updateAgain_ = false;
        // Shared copies keep the records alive and the loop valid if a handler begins a touch or
        // resets the dispatcher.
        std::vector<std::shared_ptr<Record>> records;
        for (auto& [id, r] : active_) records.push_back(r);
        for (auto& r : records) {
            if (r->cancelledForView) {
                r->held.clear();
                continue;
            }
            while (!r->held.empty()) {
                auto h = r->held.front();
                bool holdBegan = false, holdEnded = false;
                // Only recognisers still in the Possible state hold anything back; once they
                // recognise or fail, they stop counting.
                for (auto& g : r->holding()) {
                    if (g->state() != UIGestureRecognizerState::Possible) continue;
                    holdBegan |= g->delaysTouchesBegan();
                    holdEnded |= g->delaysTouchesEnded();
                }
                if (h.phase != UITouchPhase::Cancelled) {
                    // While the beginning is held, everything behind it waits too. Once the view
                    // has it, moves pass freely and only the end can be delayed: a Possible
                    // recogniser with delaysTouchesEnded lets Began and Moved through but stops
                    // Ended.
                    if (!r->beganDelivered && holdBegan) break;
                    if (h.phase == UITouchPhase::Ended && holdEnded) break;
                }
                // Removed before sending, because the handler may cause the queue to be cleared.
                r->held.erase(r->held.begin());
                auto view = r->view.lock();
                if (!view || r->viewFinished) continue;
                if (h.phase == UITouchPhase::Cancelled && !r->beganDelivered) continue;
                // Replay the event as it was when it happened.
                auto& t = *r->touch;
                // The touch may be further along than the event. If Began at (10, 10) was held
                // until the finger reached (10, 30), the view must still see (10, 10) for it, and
                // the current values return afterwards.
                auto saved = std::make_tuple(t.phase_, t.location_, t.previousLocation_, t.timestamp_);
                t.phase_ = h.phase;
                t.location_ = h.location;
                t.previousLocation_ = h.previous;
                t.timestamp_ = h.time;
                if (h.phase == UITouchPhase::Began) r->beganDelivered = true;
                if (h.phase == UITouchPhase::Ended || h.phase == UITouchPhase::Cancelled) r->viewFinished = true;
                send(view, h.phase, r->touch);
                std::tie(t.phase_, t.location_, t.previousLocation_, t.timestamp_) = saved;
                if (r->cancelledForView) break;
            }
        }
        resetFinishedRecognizers();
        for (auto it = active_.begin(); it != active_.end();) {
            auto& r = it->second;
            bool waiting = false;
            if (!r->held.empty() && !r->cancelledForView)
                for (auto& g : r->holding()) waiting |= g->state() == UIGestureRecognizerState::Possible;
            // A record goes only once the finger is up and nothing can still reach the view. A
            // lifted touch whose end is held by a Possible recogniser therefore stays for a later
            // update.
            if (r->finished && (r->held.empty() || !waiting || r->cancelledForView))
                it = active_.erase(it);
            else
                ++it;
        }
    } while (updateAgain_);
    updating_ = false;
}

// ---- scripted input ----

namespace {
std::function<void(TimeInterval)>& waitHook() {
    static std::function<void(TimeInterval)> hook;
    return hook;
}
}  // namespace

void ScriptedTouches::setWaitHook(std::function<void(TimeInterval)> hook) { waitHook() = std::move(hook); }

void ScriptedTouches::wait(TimeInterval seconds) {
    // A hook replaces the run loop entirely, so it must let the time pass itself; setting an empty
    // one brings the run loop back.
    if (auto& hook = waitHook()) {
        hook(seconds);
        return;
    }
    auto& loop = RunLoop::main();
    loop.runUntil(loop.now() + seconds);
}

void ScriptedTouches::tap(CGPoint p, int id) {
    auto& d = TouchDispatcher::shared();
    d.touchBegan(id, p);
    wait(pressDuration);
    d.touchEnded(id, p);
    // Gives the run loop a turn for work that is already due after the lift.
    wait(0);
}

void ScriptedTouches::doubleTap(CGPoint p, int id) {
    tap(p, id);
    // For the second tap to count as 2, this gap must stay within the tap interval, as it is
    // measured from the first lift.
    wait(doubleTapGap);
    tap(p, id);
}

void ScriptedTouches::drag(CGPoint from, CGPoint to, TimeInterval duration, int id) {
    auto& d = TouchDispatcher::shared();
    d.touchBegan(id, from);
    // At least one step, so even a drag of zero duration reports a move. With a duration of 0.5
    // and a frame interval of 0.1 there are 5 steps, and a drag from x 0 to 100 reports 20, 40,
    // 60, 80 and 100.
    int steps = std::max(1, static_cast<int>(std::lround(duration / frameInterval)));
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        double f = static_cast<double>(i) / steps;
        d.touchMoved(id, CGPoint{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    d.touchEnded(id, to);
    wait(0);
}

}  // namespace kxp
