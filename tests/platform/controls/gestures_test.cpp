// Touch delivery and the tap and pan recognisers, driven by scripted touches
// on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/foundation/run_loop.h"
#include "platform/render/renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/slider.h"
#include "tests/platform/controls/controls_fixture.h"

using namespace kxp;
using kxtest::ControlsTest;

namespace {

// A view that records the touches it is given.
class TouchView : public UIView {
public:
    // makeView builds the view from its frame; what the view receives then piles up in log until a
    // test clears it.
    static std::shared_ptr<TouchView> create(CGRect f) { return makeView<TouchView>(f); }
    const char* className() const override { return "TouchView"; }
    void touchesBegan(const UITouchSet&, UIEvent*) override { log.push_back("began"); }
    void touchesMoved(const UITouchSet&, UIEvent*) override {
        // Runs of moves collapse into one entry, so a log doesn't depend on how many steps a
        // scripted drag is cut into.
        if (log.empty() || log.back() != "moved") log.push_back("moved");
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
};

// Builds a tap recogniser that counts its recognitions through the given pointer. The counter has
// to stay alive for as long as touches can still reach the recogniser.
std::shared_ptr<UITapGestureRecognizer> makeTap(int taps, int* fired) {
    auto tap = UITapGestureRecognizer::create();
    tap->setNumberOfTapsRequired(taps);
    tap->addAction(nullptr, [fired](UIGestureRecognizer* g) {
        // Counts the Ended state alone, so an action sent for another state would not add to the
        // number.
        if (g->state() == UIGestureRecognizerState::Ended) ++*fired;
    });
    return tap;
}

// Refuses touches on one view and on everything below it, and accepts the rest. Given the view
// that the recogniser sits on, it refuses every touch there.
class RefuseTouchesOn : public UIGestureRecognizerDelegate {
public:
    explicit RefuseTouchesOn(std::shared_ptr<UIView> v) : refused(std::move(v)) {}
    bool shouldReceiveTouch(UIGestureRecognizer*, UITouch* touch) override {
        auto v = touch->view();
        // A touch without a view is accepted: the null check makes the inner condition false.
        return !(v && v->isDescendantOfView(refused));
    }
    std::shared_ptr<UIView> refused;
};

}  // namespace

// Puts a recording view over the whole 390 by 844 window, so touches land on it unless a test
// places something in front.
class GestureTest : public ControlsTest {
protected:
    void SetUp() override {
        // Must come first, as it creates the window that the view goes into.
        ControlsTest::SetUp();
        view = TouchView::create(CGRectMake(0, 0, 390, 844));
        window->addSubview(view);
    }
    std::shared_ptr<TouchView> view;
};

TEST_F(GestureTest, SingleTapWaitsUntilTheDoubleTapHasFailed) {
    int singles = 0, doubles = 0;
    auto single = makeTap(1, &singles);
    auto dbl = makeTap(2, &doubles);
    // The single tap may see its finger lift, but it holds its action back until the double tap
    // has given up.
    single->requireGestureRecognizerToFail(dbl);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(dbl);

    tap(100, 100);
    wait(0.3);  // still inside the double-tap interval
    EXPECT_EQ(singles, 0);
    // Together with the wait above this makes 0.4 s, past the interval. With no second tap the
    // double tap fails, and that releases the single tap.
    wait(0.1);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);

    ScriptedTouches::doubleTap({100, 100});
    wait(1.0);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1) << "a recognised double tap fails the single tap";

    // Two taps further apart than the interval are two single taps.
    tap(100, 100);
    wait(0.5);
    tap(100, 100);
    wait(0.5);
    EXPECT_EQ(singles, 3);
    EXPECT_EQ(doubles, 1);
}

TEST_F(GestureTest, TapFailsWhenTheFingerMovesTooFar) {
    int singles = 0;
    view->addGestureRecognizer(makeTap(1, &singles));
    // 8 points of movement still make a tap and the 30 points below do not, so the limit lies
    // between the two.
    drag(100, 100, 108, 100, 0.1);  // within the allowance
    EXPECT_EQ(singles, 1);
    drag(100, 100, 130, 100, 0.1);
    EXPECT_EQ(singles, 1);
    // The recogniser starts over for the next touch.
    tap(50, 50);
    EXPECT_EQ(singles, 2);
}

TEST_F(GestureTest, PanReportsTranslationVelocityAndLocation) {
    auto pan = UIPanGestureRecognizer::create();
    std::vector<UIGestureRecognizerState> states;
    std::vector<CGPoint> translations;
    CGPoint velocityAtEnd, locationAtEnd;
    CGPoint velocityAtBegin;
    // Samples the pan inside its action, because translation and velocity belong to the touch in
    // progress. Velocity is kept for the first and last call alone.
    pan->addAction(nullptr, [&](UIGestureRecognizer* g) {
        auto* p = static_cast<UIPanGestureRecognizer*>(g);
        states.push_back(p->state());
        translations.push_back(p->translationInView(view));
        if (p->state() == UIGestureRecognizerState::Began) velocityAtBegin = p->velocityInView(view);
        if (p->state() == UIGestureRecognizerState::Ended) {
            velocityAtEnd = p->velocityInView(view);
            locationAtEnd = p->locationInView(view);
        }
    });
    view->addGestureRecognizer(pan);

    // 200 points right in 0.5 s: 400 points per second.
    drag(100, 300, 300, 300, 0.5);
    // Needs at least a Began, a Changed and an Ended; front and back below would be invalid on an
    // empty list.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), UIGestureRecognizerState::Began);
    EXPECT_EQ(states.back(), UIGestureRecognizerState::Ended);
    // Checks the entries between first and last. Written as i + 1 < size because size - 1 would
    // wrap round on an empty list.
    for (size_t i = 1; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], UIGestureRecognizerState::Changed);
    // Translation counts from where the finger came down and not from where the pan began, so the
    // first report already holds the distance needed to begin and the last one the full 200.
    EXPECT_GE(translations.front().x, UIPanGestureRecognizer::hysteresis);
    EXPECT_NEAR(translations.back().x, 200, 1e-6);
    EXPECT_NEAR(translations.back().y, 0, 1e-6);
    EXPECT_NEAR(velocityAtBegin.x, 400, 1);
    EXPECT_NEAR(velocityAtEnd.x, 400, 1);
    EXPECT_NEAR(velocityAtEnd.y, 0, 1e-6);
    EXPECT_NEAR(locationAtEnd.x, 300, 1e-6);

    // Upwards and slower: the sign and the speed follow the finger.
    states.clear();
    // 200 points up in 1 s. Up is negative because y grows downwards. translations still holds the
    // first drag, but back() reads the newest entry.
    drag(200, 600, 200, 400, 1.0);
    EXPECT_NEAR(velocityAtEnd.y, -200, 1);
    EXPECT_NEAR(translations.back().y, -200, 1e-6);
}

TEST_F(GestureTest, PanVelocityIsOnlyTheRecentMovement) {
    auto pan = UIPanGestureRecognizer::create();
    // Starts at -1 so that a pan that never ended can't pass for one that ended with no speed.
    CGPoint end{-1, -1};
    pan->addAction(nullptr, [&](UIGestureRecognizer* g) {
        if (g->state() == UIGestureRecognizerState::Ended) end = static_cast<UIPanGestureRecognizer*>(g)->velocityInView(view);
    });
    view->addGestureRecognizer(pan);
    // A fast drag, then the finger rests 0.3 s before it lifts.
    touches().touchBegan(1, {100, 100});
    // Ten moves of 20 points at 60 a second, 1200 points per second, which bring the finger to x =
    // 300.
    for (int i = 1; i <= 10; ++i) {
        wait(1.0 / 60);
        touches().touchMoved(1, {100.0 + 20 * i, 100});
    }
    wait(0.3);
    // Lifts where the last move left it. An average over the whole touch would still show speed;
    // after 0.3 s at rest the recent movement is none.
    touches().touchEnded(1, {300, 100});
    EXPECT_NEAR(end.x, 0, 1e-6);
}

TEST_F(GestureTest, PanSetTranslationCountsFromThere) {
    auto pan = UIPanGestureRecognizer::create();
    std::vector<double> dx;
    pan->addAction(nullptr, [&](UIGestureRecognizer* g) {
        auto* p = static_cast<UIPanGestureRecognizer*>(g);
        dx.push_back(p->translationInView(view).x);
        // Zeroing after each read turns the running translation into steps: each call reports the
        // distance since the one before.
        p->setTranslation(CGPointMake(0, 0), view);
    });
    view->addGestureRecognizer(pan);
    drag(100, 100, 160, 100, 0.1);
    double sum = 0;
    for (double d : dx) sum += d;
    EXPECT_NEAR(sum, 60, 1e-6) << "the steps add up to the whole drag";
    // Starts at 1 because the first step also carries the distance that was needed to begin.
    // Without the reset the later values would climb towards 60.
    for (size_t i = 1; i < dx.size(); ++i) EXPECT_LT(dx[i], 20);
}

TEST_F(GestureTest, SmallMovementDoesNotBeginAPan) {
    auto pan = UIPanGestureRecognizer::create();
    int actions = 0;
    pan->addAction(nullptr, [&](UIGestureRecognizer*) { ++actions; });
    view->addGestureRecognizer(pan);
    // 6 across and 4 down is about 7.2 points in all, too little to begin.
    drag(100, 100, 106, 104, 0.2);
    EXPECT_EQ(actions, 0);
    // The recogniser is back at Possible once the touch is over, ready for the next one, and its
    // action never ran.
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
}

TEST_F(GestureTest, DelegateFiltersTouchesAndAncestorsRecognise) {
    auto child = TouchView::create(CGRectMake(0, 700, 390, 100));
    view->addSubview(child);
    int singles = 0;
    auto single = makeTap(1, &singles);
    // Held in a local because the recogniser keeps its delegate weakly; a temporary would be gone
    // before the first tap.
    auto filter = std::make_shared<RefuseTouchesOn>(child);
    single->setDelegate(filter);
    view->addGestureRecognizer(single);

    tap(100, 100);
    EXPECT_EQ(singles, 1);
    tap(100, 750);  // on the child: refused
    EXPECT_EQ(singles, 1);
    // The refusal concerns the recogniser alone. The child still gets its touches, and no
    // recognition cancels them.
    EXPECT_EQ(child->log, (std::vector<std::string>{"began", "ended"}));

    // The recogniser of an ancestor sees touches on a descendant.
    single->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>());
    tap(100, 750);
    EXPECT_EQ(singles, 2);
}

TEST_F(GestureTest, DelaysTouchesBeganHoldsTheViewsTouchesUntilFailure) {
    int doubles = 0;
    auto dbl = makeTap(2, &doubles);
    dbl->setDelaysTouchesBegan(true);
    view->addGestureRecognizer(dbl);

    // The finger is already up here, so both the began and the ended are being held and not just
    // the first of them.
    tap(100, 100);
    EXPECT_TRUE(view->log.empty()) << "held while the double tap may still recognise";
    wait(0.4);
    // Once the double tap has failed, the held touches are handed over late but in their order.
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "ended"}));

    view->log.clear();
    ScriptedTouches::doubleTap({100, 100});
    wait(0.5);
    EXPECT_EQ(doubles, 1);
    // Not even a cancel arrives, because the view was never told that these touches began.
    EXPECT_TRUE(view->log.empty()) << "a recognised gesture swallows its held touches";
}

TEST_F(GestureTest, RecognitionCancelsTheViewsTouches) {
    auto pan = UIPanGestureRecognizer::create();
    view->addGestureRecognizer(pan);
    // The view gets its touches until the pan begins, then a cancel in place of the end. Nothing
    // follows the cancel, although the finger goes on moving.
    drag(100, 100, 200, 100, 0.2);
    ASSERT_GE(view->log.size(), 2u);
    EXPECT_EQ(view->log.front(), "began");
    EXPECT_EQ(view->log.back(), "cancelled");

    view->log.clear();
    // Now the pan recognises alongside the view, which follows the same drag through to its end.
    pan->setCancelsTouchesInView(false);
    drag(100, 100, 200, 100, 0.2);
    EXPECT_EQ(view->log.back(), "ended");
}

TEST_F(GestureTest, ButtonKeepsItsTapFromAnAncestorsRecogniser) {
    int singles = 0;
    view->addGestureRecognizer(makeTap(1, &singles));
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(10, 10, 50, 50));
    view->addSubview(button);
    int clicks = 0;
    button->addAction(nullptr, [&](UIControl*, UIEvent*) { ++clicks; }, UIControlEventTouchUpInside);
    // The tap lands on the button, whose frame covers 10 to 60, so the control wins over a tap
    // recogniser on the view that contains it.
    tap(30, 30);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(singles, 0);
    tap(200, 200);
    EXPECT_EQ(singles, 1);
}

TEST_F(GestureTest, DisabledAndRemovedRecognisersGetNothing) {
    int singles = 0;
    auto single = makeTap(1, &singles);
    view->addGestureRecognizer(single);
    // A disabled recogniser stays attached to the view and works again from the next touch once it
    // is enabled.
    single->setEnabled(false);
    tap(100, 100);
    EXPECT_EQ(singles, 0);
    single->setEnabled(true);
    tap(100, 100);
    EXPECT_EQ(singles, 1);

    // Removed from inside its own action, and added back later.
    single->addAction(nullptr, [&](UIGestureRecognizer* g) { g->view()->removeGestureRecognizer(single); });
    tap(100, 100);
    // The count still rises for the tap that removes the recogniser; the tap after it, further
    // down, finds nothing attached.
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(single->view(), nullptr);
    tap(100, 100);
    EXPECT_EQ(singles, 2);
    view->addGestureRecognizer(single);
    EXPECT_EQ(single->view(), view);
}

TEST_F(GestureTest, SingleTapWithoutItsDoubleTapInPlayDoesNotWait) {
    // The double tap refuses the touch, so the single tap has nothing to wait for.
    int singles = 0, doubles = 0;
    auto single = makeTap(1, &singles);
    auto dbl = makeTap(2, &doubles);
    single->requireGestureRecognizerToFail(dbl);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(dbl);
    // Names the view that carries the recogniser, so the double tap is refused every touch in this
    // test.
    auto filter = std::make_shared<RefuseTouchesOn>(view);
    dbl->setDelegate(filter);
    tap(100, 100);
    // Checked without a wait: the single tap fires at the lift, since the recogniser it depends on
    // never took the touch.
    EXPECT_EQ(singles, 1);
}

TEST_F(GestureTest, TouchesGoToTheFrontmostWindowThatTakesThem) {
    // Covers x = 0 to 224 and y = 100 to 226. The tap at (50, 150) falls inside and the one at
    // (300, 600) outside.
    auto top = UIWindow::create(CGRectMake(0, 100, 224, 126));
    top->setWindowLevel(UIWindowLevelAlert);
    top->setHidden(false);
    auto inTop = TouchView::create(CGRectMake(0, 0, 224, 126));
    top->addSubview(inTop);
    // The alert-level window lies above the key window, in window coordinates.
    tap(50, 150);
    EXPECT_EQ(inTop->log, (std::vector<std::string>{"began", "ended"}));
    EXPECT_TRUE(view->log.empty());
    // Outside it, the key window.
    tap(300, 600);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "ended"}));
    // A window that takes no touches lets them through to the one beneath.
    top->setUserInteractionEnabled(false);
    tap(50, 150);
    // Two entries from the tap outside the top window and two from the one that now passes through
    // it.
    EXPECT_EQ(view->log.size(), 4u);

}

TEST_F(GestureTest, TouchesGoToTheWindowDrawnInFrontWithinALevel) {
    // Two windows of one level over the same place; each step must leave the
    // touch in the window whose colour the screen shows there.
    auto other = UIWindow::create();
    auto inOther = TouchView::create(CGRectMake(0, 0, 390, 844));
    inOther->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
    other->addSubview(inOther);
    view->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
    Renderer renderer;
    // Asks the renderer and the touch dispatcher the same question, checks that they agree, and
    // returns which window took the touch for the caller to compare with the step's expectation.
    auto frontIsOther = [&] {
        // Pixels and not points: at scale 2, (600, 1200) is the point (300, 600) tapped below.
        uint32_t px = renderer.renderScreen().pixelAt(600, 1200);
        // Blue is the low byte and red sits in bits 16 to 23. Comparing the two avoids relying on
        // exact colour values.
        bool drawnOther = (px & 0xff) > ((px >> 16) & 0xff);  // more blue than red
        size_t before = inOther->log.size();
        tap(300, 600);
        // Looks for growth because the log keeps the touches of the earlier steps.
        bool touchedOther = inOther->log.size() > before;
        EXPECT_EQ(drawnOther, touchedOther) << "drawing and touch delivery disagree";
        return touchedOther;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool otherInFront;
    };
    // The steps build on each other, so their order matters. Showing a hidden window or making one
    // key and visible brings it to the front of its level; making it key alone leaves the order as
    // it was.
    const Step steps[] = {
        {"hidden newer window", [] {}, false},
        {"newer window shown", [&] { other->setHidden(false); }, true},
        {"older window made key only", [&] { window->makeKeyWindow(); }, true},
        {"older window made key and visible", [&] { window->makeKeyAndVisible(); }, false},
        {"newer window hidden and shown again", [&] { other->setHidden(true); other->setHidden(false); }, true},
        {"newer window made key and visible", [&] { other->makeKeyAndVisible(); }, true},
    };
    for (const auto& step : steps) {
        // Adds the step's name to any failure inside this pass, including those reported from
        // within frontIsOther.
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(frontIsOther(), step.otherInFront);
    }
}

TEST_F(GestureTest, HitTestingSeesPendingLayout) {
    auto child = TouchView::create(CGRectZero);
    view->addSubview(child);
    // The child starts with an empty frame and would miss every touch. Offset 50 and size 100 put
    // it at 50 to 150 on both axes, so hit testing has to run the pending layout before the tap at
    // its centre can find it.
    child->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(view).offset(50);
        make.size().equalTo(CGSizeMake(100, 100));
    });
    tap(100, 100);  // no layout pass has run since the constraints were made
    EXPECT_EQ(child->log, (std::vector<std::string>{"began", "ended"}));
}

// A picture's recognisers: a single tap that waits for a double tap, both
// holding touches-began, and a pan that holds and cancels, as a player sets
// them up. Controls inside that view still answer at once.
class PictureRecognizersTest : public GestureTest {
protected:
    void SetUp() override {
        GestureTest::SetUp();
        auto single = makeTap(1, &singles);
        auto dbl = makeTap(2, &doubles);
        single->setDelaysTouchesBegan(true);
        dbl->setDelaysTouchesBegan(true);
        // Both taps hold back touches-began, and the single tap also waits for the double tap. A
        // control that were subject to these delays would answer visibly late.
        single->requireGestureRecognizerToFail(dbl);
        auto pan = UIPanGestureRecognizer::create();
        pan->addAction(nullptr, [this](UIGestureRecognizer* g) {
            // Counts the beginning alone, so a drag adds one however many changes it reports.
            if (g->state() == UIGestureRecognizerState::Began) ++pans;
        });
        pan->setDelaysTouchesBegan(true);
        pan->setDelaysTouchesEnded(true);
        view->addGestureRecognizer(single);
        view->addGestureRecognizer(dbl);
        view->addGestureRecognizer(pan);
    }
    // Seconds from the moment a control's event fires back to a mark.
    void timeEvent(const std::shared_ptr<UIControl>& control, UIControlEvents event, double* at) {
        // Stores the run loop's time at the event and leaves the subtraction to the test. The
        // pointer must stay valid for as long as the control can send that event.
        control->addAction(nullptr, [at](UIControl*, UIEvent*) { *at = RunLoop::main().now(); }, event);
    }
    int singles = 0, doubles = 0, pans = 0;
};

TEST_F(PictureRecognizersTest, AControlActsAtTheLiftAndKeepsItsTapsFromThePicture) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(10, 700, 40, 40));
    auto slider = UISlider::create(CGRectMake(60, 700, 300, 40));
    view->addSubview(button);
    view->addSubview(slider);
    // -1 marks an event that hasn't happened; the ASSERT on up below relies on it, as the clock's
    // times are not negative.
    double down = -1, up = -1;
    timeEvent(button, UIControlEventTouchDown, &down);
    timeEvent(button, UIControlEventTouchUpInside, &up);

    const double start = RunLoop::main().now();
    touches().touchBegan(1, {30, 720});
    // No time passes between the touch and this check, so the action has to run inside touchBegan
    // itself, in spite of the delays asked for by the recognisers above.
    EXPECT_DOUBLE_EQ(down, start) << "the button lights up as the finger comes down";
    wait(ScriptedTouches::pressDuration);
    const double lift = RunLoop::main().now();
    touches().touchEnded(1, {30, 720});
    // Much shorter than the double-tap interval, so a button that waited for the double tap to
    // fail would not have fired yet.
    wait(0.05);
    ASSERT_GE(up, 0) << "no touch up inside within 50 ms of the lift";
    EXPECT_LE(up - lift, 0.05);
    // Long enough for a held-back single tap to come out, so the zeros below mean none was
    // pending.
    wait(1.0);
    EXPECT_EQ(singles, 0);
    EXPECT_EQ(doubles, 0);

    // A double tap on the button is two presses of the button, not the picture's.
    int clicks = 0;
    // Added after the first press, so it counts the double tap's two presses alone.
    button->addAction(nullptr, [&](UIControl*, UIEvent*) { ++clicks; }, UIControlEventTouchUpInside);
    ScriptedTouches::doubleTap({30, 720});
    wait(1.0);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 0);

    // The slider's thumb follows the finger from the first move.
    float before = slider->value();
    // Converting to nullptr gives window coordinates, which is what the touch dispatcher takes.
    CGRect thumb = slider->convertRect(slider->thumbRect(), nullptr);
    touches().touchBegan(2, {thumb.midX(), thumb.midY()});
    wait(ScriptedTouches::frameInterval);
    // 6 points are fewer than a pan needs to begin, yet the value must already change: the slider
    // doesn't wait for the pan to decide.
    touches().touchMoved(2, {thumb.midX() + 6, thumb.midY()});
    EXPECT_GT(slider->value(), before);
    wait(ScriptedTouches::frameInterval);
    // 30 points would do for a pan elsewhere on the view, but the touch began on the thumb and
    // stays with the slider.
    touches().touchMoved(2, {thumb.midX() + 30, thumb.midY()});
    touches().touchEnded(2, {thumb.midX() + 30, thumb.midY()});
    wait(1.0);
    EXPECT_EQ(singles + doubles + pans, 0);
}

TEST_F(PictureRecognizersTest, ThePictureKeepsItsGesturesAroundControls) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(10, 700, 40, 40));
    view->addSubview(button);
    int cancels = 0, clicks = 0;
    button->addAction(nullptr, [&](UIControl*, UIEvent*) { ++cancels; }, UIControlEventTouchCancel);
    button->addAction(nullptr, [&](UIControl*, UIEvent*) { ++clicks; }, UIControlEventTouchUpInside);

    // Away from the button, so the view's own recognisers get the taps as if no control were
    // there.
    ScriptedTouches::doubleTap({200, 300});
    wait(1.0);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 0);
    EXPECT_TRUE(view->log.empty()) << "the picture's own touches are still held and swallowed";
    tap(200, 300);
    wait(1.0);
    // With no second tap the double tap fails during the wait, and the single tap follows.
    EXPECT_EQ(singles, 1);

    // A drag that starts on a button is the picture's pan; the button lets go.
    drag(30, 720, 230, 720, 0.3);
    wait(1.0);
    EXPECT_EQ(pans, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(clicks, 0);
}
