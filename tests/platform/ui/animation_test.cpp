// View animations on the manual clock: model values change at once, the
// presentation moves over the duration, completions run at the end.
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace kxp;
using kxtest::RectEq;

namespace {

// Moves views on a clock that stands still until a test calls clock.advance, and compares the two
// sides of a view: the model getters, which give a new value as soon as it is set, and the
// presentation getters, which give the value on its way there. A change becomes animated by being
// made while an animation block or a begin/commit pair is open, so the tests set values inside
// one, step the clock and look again. They also follow the completions, the interrupted
// animations, the window's change count and the timing curves.
class AnimationTest : public kxtest::UITest {};

TEST_F(AnimationTest, BlockFormMovesFrameAndAlphaOverTheDuration) {
    auto v = UIView::create(CGRectMake(0, 0, 100, 100));
    // Starts hidden so that setHidden(false) in the block is a real change; otherwise the isHidden
    // check below would pass without it.
    v->setHidden(true);
    int completions = 0;
    bool finished = false;
    UIView::animateWithDuration(
        1.0,
        [&] {
            v->setFrame(CGRectMake(100, 0, 200, 100));
            v->setAlpha(0);
            v->setHidden(false);
        },
        [&](bool f) {
            completions++;
            finished = f;
        });
    // Queries read the new values at once; hidden does not animate.
    EXPECT_EQ(v->frame(), CGRectMake(100, 0, 200, 100));
    EXPECT_EQ(v->alpha(), 0.0);
    EXPECT_FALSE(v->isHidden());
    EXPECT_TRUE(RectEq(v->presentationFrame(), CGRectMake(0, 0, 100, 100)));
    EXPECT_EQ(v->presentationAlpha(), 1.0);
    EXPECT_TRUE(v->hasRunningAnimations());

    clock.advance(0.5);  // ease in-out is symmetric: half way at half time
    // Half of the way in each part of the frame: x from 0 to 100 gives 50, width from 100 to 200
    // gives 150.
    EXPECT_TRUE(RectEq(v->presentationFrame(), CGRectMake(50, 0, 150, 100)));
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-6);
    // The half-way frame spans 50 to 200, so its middle is 125.
    EXPECT_NEAR(v->presentationCenter().x, 125, 1e-6);
    clock.advance(0.25);
    // At 0.75 s a linear move would have x at exactly 75.
    EXPECT_GT(v->presentationFrame().origin.x, 75);  // eased: ahead of linear late on
    EXPECT_EQ(completions, 0);

    // The steps so far add up to 0.9999 s, and the next one reaches 1.0 s. This pins the
    // completion to the end of the duration, not merely near it.
    clock.advance(0.2499);
    EXPECT_EQ(completions, 0);
    clock.advance(0.0001);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(v->presentationFrame(), v->frame());
    EXPECT_EQ(v->presentationAlpha(), 0.0);
    EXPECT_FALSE(v->hasRunningAnimations());
    // Time runs well past the end to show that the completion runs once and is not repeated.
    clock.advance(5);
    EXPECT_EQ(completions, 1);
}

TEST_F(AnimationTest, CompletionRunsAfterTheDurationEvenWithNothingAnimated) {
    auto v = UIView::create();
    bool done = false;
    // Hidden does not animate, so nothing here moves; the completion still has to wait for the
    // full 0.35 s, reached by steps of 0.3 and 0.05.
    UIView::animateWithDuration(0.35, [&] { v->setHidden(true); }, [&](bool) { done = true; });
    EXPECT_TRUE(v->isHidden());
    clock.advance(0.3);
    EXPECT_FALSE(done);
    clock.advance(0.05);
    EXPECT_TRUE(done);
}

TEST_F(AnimationTest, CompletionFiresWhileAControlTracksATouch) {
    bool done = false;
    UIView::animateWithDuration(0.5, [] {}, [&](bool) { done = true; });
    // The completion falls due while the loop is in tracking mode. The clock does not move after
    // the mode is left, so a completion held back until then would leave done false.
    RunLoop::main().enterTrackingMode();
    clock.advance(0.5);
    RunLoop::main().leaveTrackingMode();
    EXPECT_TRUE(done);
}

TEST_F(AnimationTest, ConstraintChangesLaidOutInsideTheBlockAnimate) {
    auto overlay = UIView::create(CGRectMake(0, 0, 812, 375));
    auto list = UIView::create();
    overlay->addSubview(list);
    // The list is 286 wide and hangs from the overlay's right edge at 812. Shown, it starts at 812
    // - 286 = 526; not shown, it is pushed right by its own width and starts at 812, just outside.
    auto place = [&](bool shown) {
        list->remakeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(286);
            make.top().equalTo(overlay->mas_top()).offset(30);
            make.bottom().equalTo(overlay->mas_bottom()).offset(-53);
            make.right().equalTo(overlay->mas_right()).offset(shown ? 0 : 286);
        });
    };
    place(false);
    // Gives the list a real frame to start from. Without this pass the animated layout would begin
    // at the empty frame the list was created with.
    overlay->layoutIfNeeded();
    EXPECT_EQ(list->frame().origin.x, 812);

    UIView::animateWithDuration(0.5, [&] {
        place(true);
        // It is layout that sets the new frame, so it has to run before the block returns; a later
        // pass would move the list outside the animation.
        overlay->layoutIfNeeded();
    });
    EXPECT_EQ(list->frame().origin.x, 526);
    EXPECT_EQ(list->presentationFrame().origin.x, 812);
    clock.advance(0.25);
    // Half of the 286 points are covered: 812 - 143 = 669.
    EXPECT_NEAR(list->presentationFrame().origin.x, 669, 1e-6);
    clock.advance(0.25);
    EXPECT_EQ(list->presentationFrame().origin.x, 526);

    // Sliding out again before the slide-in ended starts from where it is.
    UIView::animateWithDuration(0.5, [&] {
        place(false);
        overlay->layoutIfNeeded();
    });
    clock.advance(0.1);
    UIView::animateWithDuration(0.5, [&] {
        place(true);
        overlay->layoutIfNeeded();
    });
    // Read straight after the second animation opened, with no time passed, so it shows the start
    // of that animation: a point between the two ends.
    double from = list->presentationFrame().origin.x;
    EXPECT_GT(from, 526);
    EXPECT_LT(from, 812);
    clock.advance(0.5);
    EXPECT_EQ(list->presentationFrame().origin.x, 526);
}

TEST_F(AnimationTest, NewAnimationOfTheSamePropertyStartsFromThePresentation) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    bool firstFinished = false;
    int firstDone = 0, secondDone = 0;
    // The linear curve makes the expected values plain fractions of the elapsed time.
    UIView::animateWithDuration(1.0, 0.0, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); },
                                [&](bool f) {
                                    firstDone++;
                                    firstFinished = f;
                                });
    clock.advance(0.5);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    UIView::animateWithDuration(1.0, 0.0, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(1); },
                                [&](bool) { secondDone++; });
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);  // no jump
    clock.advance(0.5);
    // Runs from 0.5 to 1, so half of its second gives 0.75. Starting from the model value 0 would
    // have given 0.5 here.
    EXPECT_NEAR(v->presentationAlpha(), 0.75, 1e-9);
    EXPECT_EQ(firstDone, 1);  // the first ends at its own time
    EXPECT_TRUE(firstFinished);
    clock.advance(0.5);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(v->presentationAlpha(), 1.0);
}

TEST_F(AnimationTest, AnimationsOfDifferentPropertiesRunTogether) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDuration(2.0, 0.0, UIViewAnimationOptionCurveLinear,
                                [&] { v->setFrame(CGRectMake(200, 0, 10, 10)); });
    clock.advance(0.5);
    UIView::animateWithDuration(1.0, 0.0, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); });
    clock.advance(0.5);
    // The frame is 1 s into its 2 s and alpha 0.5 s into its 1 s, so both are half way although
    // they started at different times.
    EXPECT_NEAR(v->presentationFrame().origin.x, 100, 1e-9);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    clock.advance(0.5);
    EXPECT_NEAR(v->presentationFrame().origin.x, 150, 1e-9);
    EXPECT_EQ(v->presentationAlpha(), 0.0);
}

TEST_F(AnimationTest, BeginCommitFormUsesItsDurationCurveAndDelay) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    std::string stoppedID;
    bool stoppedFinished = false;
    UIView::beginAnimations("fade");
    v->setAlpha(0);  // settings made after the change still apply to it
    UIView::setAnimationDuration(2.0);
    UIView::setAnimationDelay(1.0);
    UIView::setAnimationCurve(UIViewAnimationCurve::Linear);
    UIView::setAnimationDidStop([&](const std::string& id, bool finished) {
        stoppedID = id;
        stoppedFinished = finished;
    });
    UIView::commitAnimations();
    EXPECT_EQ(v->alpha(), 0.0);
    clock.advance(1.0);
    EXPECT_EQ(v->presentationAlpha(), 1.0);  // still in the delay
    clock.advance(1.0);
    // One second of delay and one of the two seconds of fading have passed. The stop handler is
    // due after delay and duration together, at 3 s.
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    EXPECT_EQ(stoppedID, "");
    clock.advance(1.0);
    EXPECT_EQ(stoppedID, "fade");
    EXPECT_TRUE(stoppedFinished);

    // Default duration 0.2 s; a change after commit does not animate.
    UIView::beginAnimations();
    v->setAlpha(1);
    UIView::commitAnimations();
    v->setFrame(CGRectMake(5, 5, 10, 10));
    EXPECT_EQ(v->presentationFrame(), v->frame());
    clock.advance(0.1);
    EXPECT_GT(v->presentationAlpha(), 0.0);
    EXPECT_LT(v->presentationAlpha(), 1.0);
    clock.advance(0.1);
    EXPECT_EQ(v->presentationAlpha(), 1.0);
}

// Two corrections of one frame committed at the same moment (first x, then
// y) run as one slide that ends in the corner.
TEST_F(AnimationTest, TwoCommittedFrameChangesAtOnceEndTogether) {
    auto v = UIView::create(CGRectMake(-30, 800, 224, 126));
    // Both steps are committed without moving the clock, so the second starts from the still
    // unmoved (-30, 800). Half way is therefore -15 in x and 800 - 41 = 759 in y.
    auto step = [&](const char* id, CGRect to) {
        UIView::beginAnimations(id);
        UIView::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
        UIView::setAnimationDuration(0.5);
        v->setFrame(to);
        UIView::commitAnimations();
    };
    step("leftMove", CGRectMake(0, 800, 224, 126));
    step("bottomMove", CGRectMake(0, 718, 224, 126));
    clock.advance(0.25);
    EXPECT_TRUE(RectEq(v->presentationFrame(), CGRectMake(-15, 759, 224, 126)));
    clock.advance(0.25);
    EXPECT_EQ(v->presentationFrame(), CGRectMake(0, 718, 224, 126));
}

TEST_F(AnimationTest, PlainChangeCutsARunningAnimationShort) {
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    int done = 0;
    // Starts true so that the false checked below can only come from the completion.
    bool finished = true;
    UIView::animateWithDuration(1.0, [&] { v->setFrame(CGRectMake(100, 0, 10, 10)); },
                                [&](bool f) {
                                    done++;
                                    finished = f;
                                });
    clock.advance(0.5);
    v->setFrame(CGRectMake(100, 0, 10, 10));  // same value: the animation goes on
    EXPECT_NE(v->presentationFrame(), v->frame());
    // A different value set outside any animation shows at once. The completion still comes at the
    // animation's own end, 1 s after its start, but reports false.
    v->setFrame(CGRectMake(300, 0, 10, 10));
    EXPECT_EQ(v->presentationFrame(), CGRectMake(300, 0, 10, 10));
    clock.advance(0.5);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(finished);

    // Changes without animation inside a block, and with animations off.
    UIView::animateWithDuration(1.0, [&] {
        UIView::performWithoutAnimation([&] { v->setAlpha(0.2); });
    });
    EXPECT_EQ(v->presentationAlpha(), 0.2);
    // The switch is static and not tied to one view, so it goes back on before the zero-duration
    // step, which would otherwise not be tested by itself.
    UIView::setAnimationsEnabled(false);
    UIView::animateWithDuration(1.0, [&] { v->setAlpha(0.8); });
    EXPECT_EQ(v->presentationAlpha(), 0.8);
    UIView::setAnimationsEnabled(true);
    // A zero duration applies at once, and the completion still comes.
    bool zeroDone = false;
    UIView::animateWithDuration(0, [&] { v->setAlpha(0.4); }, [&](bool) { zeroDone = true; });
    EXPECT_EQ(v->presentationAlpha(), 0.4);
    // The completion is looked for only after the loop has run what is due; callers should not
    // count on it having run when animateWithDuration returns.
    clock.runPending();
    EXPECT_TRUE(zeroDone);
}

// A completion that holds its view must not keep it alive for ever, whether
// the animation ended or the run loop dropped its timer.
TEST_F(AnimationTest, CompletionBlocksAreReleased) {
    // Weak pointers watch the views without owning them. Once each scope below closes, the test
    // holds no strong pointer, and the completion's captured copy keeps the view alive.
    std::weak_ptr<UIView> ended, dropped;
    {
        auto v = UIView::create();
        ended = v;
        UIView::animateWithDuration(0.05, [&] { v->setAlpha(0); }, [v](bool) { v->setTag(1); });
    }
    {
        auto v = UIView::create();
        dropped = v;
        UIView::animateWithDuration(0.5, [&] { v->setAlpha(0); }, [v](bool) { v->setTag(1); });
    }
    EXPECT_FALSE(ended.expired());
    // Passes the end of the 0.05 s animation but not of the 0.5 s one, so just the first view may
    // go.
    clock.advance(0.1);
    EXPECT_TRUE(ended.expired());
    EXPECT_FALSE(dropped.expired());
    // Resetting the loop drops the pending timer together with its completion. The new clock
    // starts at the old one's time, so time does not jump.
    RunLoop::main().reset(std::make_shared<ManualClock>(clock.now()));
    EXPECT_TRUE(dropped.expired());
}

TEST_F(AnimationTest, WindowChangeCountMovesWhileAnimating) {
    auto w = UIWindow::create(CGRectMake(0, 0, 100, 100));
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    w->addSubview(v);
    UIView::animateWithDuration(1.0, [&] { v->setAlpha(0.0); });
    uint64_t a = w->changeCount();
    clock.advance(0.5);
    // Nothing but the clock has changed since the last reading, so the difference comes from the
    // running animation.
    uint64_t b = w->changeCount();
    EXPECT_NE(a, b);
    clock.advance(0.6);
    uint64_t c = w->changeCount();  // the last frame, at the end value
    EXPECT_NE(b, c);
    EXPECT_EQ(w->changeCount(), c);  // then quiet
}

TEST_F(AnimationTest, CurvesStartAndEndAtTheirEnds) {
    for (auto curve : {UIViewAnimationCurve::EaseInOut, UIViewAnimationCurve::EaseIn, UIViewAnimationCurve::EaseOut,
                       UIViewAnimationCurve::Linear}) {
        EXPECT_NEAR(animationCurveValue(curve, 0), 0, 1e-6);
        EXPECT_NEAR(animationCurveValue(curve, 1), 1, 1e-6);
        // Holds the previous sample to check that the curve never falls back; the small tolerance
        // below allows for rounding.
        double last = 0;
        for (int i = 1; i <= 20; i++) {
            double y = animationCurveValue(curve, i / 20.0);
            EXPECT_GE(y, last - 1e-9);
            last = y;
        }
    }
    EXPECT_LT(animationCurveValue(UIViewAnimationCurve::EaseIn, 0.25), 0.25);
    EXPECT_GT(animationCurveValue(UIViewAnimationCurve::EaseOut, 0.25), 0.25);
}

TEST_F(AnimationTest, ConstrainedViewIsLaidOutAtTheEndOfTheTurnThatMadeIt) {
    // No drawing and no hit testing: the loop's own end-of-turn pass places
    // the thumbnail, so the later animation slides it instead of growing it
    // from a point. The window is never shown.
    auto w = UIWindow::create(CGRectMake(0, 0, 812, 375));
    std::shared_ptr<UIView> thumb;
    // Posting makes this work a turn of the run loop, which is what brings the end-of-turn layout.
    // Called directly from the test, it would belong to no turn.
    RunLoop::main().post([&] {
        thumb = UIView::create();
        w->addSubview(thumb);
        thumb->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(w).offset(10);
            make.top().equalTo(w).offset(100);
            make.size().equalTo(CGSizeMake(120, 68));
        });
    });
    clock.runPending();
    ASSERT_NE(thumb, nullptr);
    EXPECT_TRUE(RectEq(thumb->frame(), CGRectMake(10, 100, 120, 68)));

    RunLoop::main().post([&] {
        UIView::animateWithDuration(1.0, [&] {
            // Changes the left offset alone; top and size keep the constraints made earlier.
            thumb->updateConstraints([&](ConstraintMaker& make) { make.left().equalTo(w).offset(210); });
            w->layoutIfNeeded();
        });
    });
    clock.runPending();
    clock.advance(0.5);
    CGRect mid = thumb->presentationFrame();
    EXPECT_GT(mid.minX(), 10);
    EXPECT_LT(mid.minX(), 210);
    // x is set to 0 on both sides because it is in motion; the comparison is about the top edge
    // and the size, which must not change.
    EXPECT_TRUE(RectEq(CGRect{{0, mid.minY()}, mid.size}, CGRectMake(0, 100, 120, 68))) << "slides, never grows";
}

}  // namespace
