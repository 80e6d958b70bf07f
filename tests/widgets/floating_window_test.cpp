// The floating window: geometry, taking a view in and handing it back,
// drags with their release corrections, taps, and lifetimes.
#include "widgets/KXfloatingwindow.h"

#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"
#include "tests/widgets/widgets_fixture.h"

using namespace kxp;

namespace {

// A player view as the floating window sees it: a picture surface under a
// full-size control layer (which would take every touch if the surface
// were not brought to the front), and a tap recogniser of its own that it
// takes off while it lives in the window.
class FakePlayerView : public KXFloatingPlayerView {
public:
    static std::shared_ptr<FakePlayerView> create(CGRect frame) { return makeView<FakePlayerView>(frame); }
    void initWithFrame(CGRect frame) override {
        KXFloatingPlayerView::initWithFrame(frame);
        surface = UIView::create(bounds());
        addSubview(surface);
        controls = UIView::create(bounds());
        addSubview(controls);
        // sharedFromThis() needs a shared owner already in place, so this view has to be built
        // through create(), not on the stack.
        auto self = std::static_pointer_cast<FakePlayerView>(sharedFromThis());
        // The view keeps this recogniser in ownTap, so a target held strongly would form a cycle
        // and AReleasedPlayerIsFreedAfterHandBackOrClose would fail.
        ownTap = UITapGestureRecognizer::create(self, &FakePlayerView::tapped);
        addGestureRecognizer(ownTap);
    }
    UIViewPtr playerLayerView() const override { return surface; }
    // Called while the window takes the view in. Taking ownTap off lets a tap on the picture count
    // for the window alone, and both layers shrink to the window's 224 x 126 because nothing here
    // resizes them along with their parent.
    void hideTheNavigationShareWindow() override {
        ++hides;
        removeGestureRecognizer(ownTap);
        surface->setFrame(CGRectMake(0, 0, 224, 126));
        controls->setFrame(CGRectMake(0, 0, 224, 126));
    }
    // Called on hand-back with the frame the view had before it floated. It notes the rectangle
    // and puts ownTap back; the surface and controls keep their 224 x 126 size, which is enough
    // for the tests that tap the view afterwards.
    void showTheNavigationShareWindow(CGRect rect) override {
        ++shows;
        shownWith = rect;
        addGestureRecognizer(ownTap);
    }
    void tapped() { ++ownTaps; }

    UIViewPtr surface, controls;
    std::shared_ptr<UITapGestureRecognizer> ownTap;
    // The owner's side of the cycle: the player view keeps the window
    // (through its coordinator, in the real thing).
    std::shared_ptr<KXfloatingwindow> owned;
    int hides = 0, shows = 0, ownTaps = 0;
    CGRect shownWith;
};

struct Delegate : KXfloatingwindowDelegate {
    int closes = 0, clicks = 0;
    void WindowCloseBackButtonClick() override { ++closes; }
    void floatingWindowClick() override { ++clicks; }
};

class FloatingWindowTest : public kxtest::WidgetsTest {
protected:
    // The base SetUp has to run first, since the host is added to the window it provides. The
    // player's frame is in host coordinates, and it is the rectangle the tests expect back as
    // viewRect() and on hand-back.
    void SetUp() override {
        WidgetsTest::SetUp();
        host = UIView::create(CGRectMake(0, 0, 390, 300));
        window->addSubview(host);
        player = FakePlayerView::create(CGRectMake(0, 40, 390, 220));
        host->addSubview(player);
    }
    // The 50, 60, 10 x 10 frame is meant to be ignored: the window comes up at (0, 100) and 224 x
    // 126 all the same. The layout pass at the end is what gives the window its free rectangle, so
    // callers can drag straight away.
    std::shared_ptr<KXfloatingwindow> show() {
        auto fw = KXfloatingwindow::create(CGRectMake(50, 60, 10, 10), player);
        fw->setDelegate(delegate);
        window->addSubview(fw);
        window->layoutIfNeeded();
        return fw;
    }
    // One finger from `from`: past the pan's hysteresis, then exactly (dx, dy)
    // in two moves (halves stay exact in single precision), then lifted (or
    // cancelled by the platform).
    void drag(CGPoint from, double dx, double dy, bool cancel = false) {
        touches().touchBegan(1, from);
        wait(1.0 / 60);
        // This move spends the pan's hysteresis. The window's travel counts from p, so a drag with
        // dx 50 moves it by 50 and not by 62.
        CGPoint p{from.x + 12, from.y};
        touches().touchMoved(1, p);
        for (int i = 1; i <= 2; ++i) {
            wait(1.0 / 60);
            // i = 1 goes half the way and i = 2 the whole of it; for dx 83 the stops are 41.5 and
            // 83.
            touches().touchMoved(1, {p.x + dx * i / 2, p.y + dy * i / 2});
        }
        wait(1.0 / 60);
        if (cancel) touches().touchCancelled(1);
        else touches().touchEnded(1, {p.x + dx, p.y + dy});
    }
    // A point on the picture of a window at `frame`.
    static CGPoint picture(CGRect frame) { return {frame.minX() + 60, frame.minY() + 80}; }

    UIViewPtr host;
    std::shared_ptr<FakePlayerView> player;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(FloatingWindowTest, StartsAt0x100WhateverFrameAndTakesTheViewIn) {
    auto fw = show();
    EXPECT_EQ(fw->frame(), CGRectMake(0, 100, 224, 126));
    EXPECT_TRUE(fw->clipsToBounds());
    EXPECT_FALSE(fw->isKeepBounds());
    EXPECT_EQ(fw->dragDirection(), KXDragDirectionAny);
    // The player's frame in the host as it was before the move, remembered for the hand-back.
    EXPECT_EQ(fw->viewRect(), CGRectMake(0, 40, 390, 220));
    EXPECT_EQ(player->superview(), fw);
    EXPECT_EQ(player->frame(), CGRectMake(0, 0, 224, 126));
    EXPECT_EQ(player->hides, 1);
    // The last subview lies on top and is hit first. With the controls still above it, the surface
    // and the window's recognisers on it would get no touches.
    EXPECT_EQ(player->subviews().back(), player->surface) << "the picture lies above the controls";
    ASSERT_NE(fw->closeButton(), nullptr);
    EXPECT_EQ(fw->subviews().back(), fw->closeButton());
    // In window coordinates. With the window at (0, 100), the button's centre is at (205, 120) on
    // the screen, the point the tests tap to close.
    EXPECT_EQ(fw->closeButton()->frame(), CGRectMake(195, 10, 20, 20));
    EXPECT_EQ(fw->freeRect(), window->bounds()) << "the first layout in the key window";
}

TEST_F(FloatingWindowTest, FreeRectWaitsForASuperviewAndFollowsItsRotation) {
    auto fw = KXfloatingwindow::create(CGRectZero, player);
    // Laid out with no superview, the window has no rectangle to take, so freeRect() must stay
    // zero instead of settling on something too early.
    fw->layoutIfNeeded();
    EXPECT_EQ(fw->freeRect(), CGRectZero);
    window->addSubview(fw);
    window->layoutIfNeeded();
    EXPECT_EQ(fw->freeRect(), CGRectMake(0, 0, 390, 844));
    // The 390 x 844 screen becomes 844 x 390, and the next layout pass has to replace the free
    // rectangle the window took for itself.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    window->layoutIfNeeded();
    EXPECT_EQ(window->bounds().width(), 844);
    EXPECT_EQ(fw->freeRect(), CGRectMake(0, 0, 844, 390)) << "the rectangle of the turned screen";
}

// Low on the portrait screen, the window is out of reach once the screen
// turns: it slides back in, and later drags keep to the turned screen.
TEST_F(FloatingWindowTest, ARotationAndLaterDragsKeepTheWindowOnTheCurrentScreen) {
    auto fw = show();
    // 100 + 500 puts the top at 600 and the bottom at 726, still inside 844, so the release
    // corrects nothing.
    drag(picture(fw->frame()), 0, 500);
    wait(0.6);
    ASSERT_EQ(fw->frame(), CGRectMake(0, 600, 224, 126));
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    window->layoutIfNeeded();
    // 390 - 126 = 264. The x of 0 still fits and stays.
    EXPECT_EQ(fw->frame(), CGRectMake(0, 264, 224, 126)) << "bottom flush with the 390-point screen";
    wait(0.6);
    EXPECT_EQ(fw->presentationFrame(), fw->frame());

    // A drag released with the bottom edge at 414 and the right edge past 844.
    drag(picture(fw->frame()), 650, 24);
    // Released at (650, 288), the window reaches 874 across and 414 down. Both edges are pulled
    // in: 844 - 224 = 620 and 390 - 126 = 264.
    EXPECT_EQ(fw->frame(), CGRectMake(620, 264, 224, 126));
    wait(0.6);
    // And back upright: the right half of the landscape screen is off the portrait one.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    window->layoutIfNeeded();
    // 390 - 224 = 166 across, while the bottom at 390 fits the 844-point height, so y is left
    // alone.
    EXPECT_EQ(fw->frame(), CGRectMake(166, 264, 224, 126));
}

TEST_F(FloatingWindowTest, AHostsFreeRectStaysButTheWindowKeepsToTheScreen) {
    auto fw = show();
    // A rectangle set from outside spans 50 to 750 down the screen. The drag below would put the
    // bottom at 826, so the window goes back to 750 - 126 = 624.
    fw->setFreeRect(CGRectMake(0, 50, 390, 700));
    drag(picture(fw->frame()), 0, 600);
    EXPECT_EQ(fw->frame(), CGRectMake(0, 624, 224, 126)) << "flush with the host's rectangle";
    wait(0.6);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    window->layoutIfNeeded();
    EXPECT_EQ(fw->freeRect(), CGRectMake(0, 50, 390, 700)) << "the host's rectangle is kept";
    // The host's rectangle reaches down to 750 but the turned screen ends at 390. The window keeps
    // to the overlap of the two, hence 390 - 126 = 264.
    EXPECT_EQ(fw->frame(), CGRectMake(0, 264, 224, 126)) << "within the part of it on screen";
}

TEST_F(FloatingWindowTest, TapsOnThePictureAndTheCloseButtonReachTheDelegate) {
    auto fw = show();
    tap(picture(fw->frame()).x, picture(fw->frame()).y);
    EXPECT_EQ(delegate->clicks, 1);
    EXPECT_EQ(player->ownTaps, 0) << "the player view's own tap is off while it floats";
    tap(205, 120);  // the close button
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_EQ(delegate->clicks, 1) << "a tap on the button is no tap on the picture";
    // A close tap is only reported; taking the window down is left to whoever receives the call.
    EXPECT_EQ(fw->superview(), window) << "the window does not close itself";
    EXPECT_EQ(fw->frame(), CGRectMake(0, 100, 224, 126));
}

TEST_F(FloatingWindowTest, WithoutADelegateTapsDoNothing) {
    auto fw = show();
    // Drops the fixture's reference while the window is still up. Both taps must then pass without
    // a crash and without the window leaving the screen.
    delegate.reset();
    tap(picture(fw->frame()).x, picture(fw->frame()).y);
    tap(205, 120);
    EXPECT_EQ(fw->superview(), window);
}

TEST_F(FloatingWindowTest, ReleaseCorrections) {
    struct Case {
        const char* name;
        double dx, dy;
        bool keepBounds;
        CGRect released, settled;
    };
    // Free rectangle 390 x 844; the window starts at (0, 100), 224 x 126.
    const Case cases[] = {
        {"inside: no change", 50, 50, false, {{50, 150}, {224, 126}}, {{50, 150}, {224, 126}}},
        {"leftMove", -30, 0, false, {{-30, 100}, {224, 126}}, {{0, 100}, {224, 126}}},
        {"rightMove", 206, 0, false, {{206, 100}, {224, 126}}, {{166, 100}, {224, 126}}},
        {"topMove", 0, -130, false, {{0, -30}, {224, 126}}, {{0, 0}, {224, 126}}},
        {"bottomMove", 0, 700, false, {{0, 800}, {224, 126}}, {{0, 718}, {224, 126}}},
        {"corner", -20, -120, false, {{-20, -20}, {224, 126}}, {{0, 0}, {224, 126}}},
        {"snap left of the middle", 82, 0, true, {{82, 100}, {224, 126}}, {{0, 100}, {224, 126}}},
        {"snap at the middle", 83, 0, true, {{83, 100}, {224, 126}}, {{166, 100}, {224, 126}}},
        {"snap and bottom", 120, 700, true, {{120, 800}, {224, 126}}, {{166, 718}, {224, 126}}},
    };
    // The right edge at 206 + 224 = 430 goes back to 390, which gives x 166. With keepBounds the
    // window's centre decides the side: 82 + 112 = 194 lies left of the middle at 195 and goes to
    // 0, while 83 + 112 = 195 goes to 166.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fw = show();
        fw->setIsKeepBounds(c.keepBounds);
        drag(picture(fw->frame()), c.dx, c.dy);
        // The model frame jumps to its final place at release while the presentation frame slides
        // after it, so code reading frame() sees the corrected place at once.
        EXPECT_EQ(fw->frame(), c.settled) << "the model frame is set at release";
        if (c.released != c.settled) {
            EXPECT_EQ(fw->presentationFrame(), c.released) << "the slide starts where the finger left it";
            // Half way through the 0.5 s slide; together with the 0.26 s below the clock stands
            // just past its end.
            wait(0.25);
            EXPECT_NE(fw->presentationFrame(), c.settled);
        }
        wait(0.26);
        EXPECT_EQ(fw->presentationFrame(), c.settled) << "settled after 0.5 s";
        // Clears up for the next case: the window leaves the screen, the hand-back restores the
        // player's own frame, and the host gets it again before show() takes it in once more.
        fw->floatingWindowClose();
        fw->getfloatingWindowPlayer();
        host->addSubview(player);
    }
}

TEST_F(FloatingWindowTest, ADragEndingBeforeAnyLayoutStillKeepsToTheSuperview) {
    auto fw = KXfloatingwindow::create(CGRectZero, player);
    window->addSubview(fw);  // no layout pass yet
    // With no layout pass forced beforehand, the correction must still work from the superview's
    // bounds and bring x from 206 to 166.
    drag(picture(fw->frame()), 206, 0);
    EXPECT_EQ(fw->frame(), CGRectMake(166, 100, 224, 126));
    fw->removeFromSuperview();
    // With the superview gone and the rectangle zeroed, keepBounds() has no limits at all.
    // Correcting against an empty rectangle would move the window from -50, so it must leave the
    // frame alone.
    fw->setFreeRect(CGRectZero);
    fw->setFrame(CGRectMake(-50, 100, 224, 126));
    fw->keepBounds();
    EXPECT_EQ(fw->frame(), CGRectMake(-50, 100, 224, 126)) << "with no superview there is nothing to keep to";
}

TEST_F(FloatingWindowTest, DragDirectionLimitsTheAxes) {
    const struct {
        KXDragDirection direction;
        CGRect expected;
    } cases[] = {
        {KXDragDirectionAny, {{40, 150}, {224, 126}}},
        {KXDragDirectionHorizontal, {{40, 100}, {224, 126}}},
        {KXDragDirectionVertical, {{0, 150}, {224, 126}}},
        {static_cast<KXDragDirection>(7), {{40, 150}, {224, 126}}},
    };
    // Each target lies inside the screen and keepBounds is off by default, so no release
    // correction blurs the result. A direction outside the named ones, 7 here, is expected to
    // behave like KXDragDirectionAny.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        auto fw = show();
        fw->setDragDirection(c.direction);
        // The 12-point start past the hysteresis counts for no axis.
        drag(picture(fw->frame()), 40, 50);
        EXPECT_EQ(fw->frame(), c.expected);
        fw->floatingWindowClose();
        fw->getfloatingWindowPlayer();
    }
}

TEST_F(FloatingWindowTest, ACancelledDragStaysPutPartlyOutside) {
    auto fw = show();
    drag(picture(fw->frame()), -60, -130, /*cancel=*/true);
    EXPECT_EQ(fw->frame(), CGRectMake(-60, -30, 224, 126));
    // Twice the length of a slide, so a correction started by mistake would have shown by now.
    wait(1);
    EXPECT_EQ(fw->presentationFrame(), CGRectMake(-60, -30, 224, 126));
}

TEST_F(FloatingWindowTest, DraggingTheCloseButtonDoesNotMoveTheWindow) {
    auto fw = show();
    // The finger goes down on the button, which lies beside the surface and not in it, so the drag
    // must not reach the window's pan.
    drag({205, 120}, 80, 80);
    EXPECT_EQ(fw->frame(), CGRectMake(0, 100, 224, 126));
}

TEST_F(FloatingWindowTest, HandBackRestoresTheFrameAndTakesTheRecognisersOff) {
    auto fw = show();
    auto back = fw->getfloatingWindowPlayer();
    EXPECT_EQ(back, player);
    EXPECT_EQ(player->frame(), CGRectMake(0, 40, 390, 220));
    EXPECT_EQ(player->shows, 1);
    EXPECT_EQ(player->shownWith, CGRectMake(0, 40, 390, 220));
    // The window's recognisers must come off the surface at hand-back. Left on, they would go on
    // taking touches in the host.
    EXPECT_TRUE(player->surface->gestureRecognizers().empty());
    EXPECT_EQ(fw->superview(), window) << "the window stays until it is closed";
    // Both answers are checked after the hand-back: false still yields the player view, true
    // yields null.
    EXPECT_EQ(fw->isShutDownShareWindow(false), player);
    EXPECT_EQ(fw->isShutDownShareWindow(true), nullptr);

    host->addSubview(player);
    fw->floatingWindowClose();
    EXPECT_EQ(fw->superview(), nullptr);
    // This point lies inside the closed window's old frame and also inside the player in its host.
    // It must count for ownTap and no longer for the delegate.
    tap(100, 140);
    EXPECT_EQ(delegate->clicks, 0);
    EXPECT_EQ(player->ownTaps, 1) << "back in the host, its own tap works again";
}

TEST_F(FloatingWindowTest, ASecondSessionReportsEachTapOnceAndDragsItsOwnWindow) {
    auto first = show();
    // Keeps the first delegate alive, so a tap wrongly sent to the first session would be counted
    // and not lost.
    auto firstDelegate = delegate;
    first->getfloatingWindowPlayer();
    host->addSubview(player);
    first->floatingWindowClose();

    delegate = std::make_shared<Delegate>();
    auto second = show();
    tap(picture(second->frame()).x, picture(second->frame()).y);
    EXPECT_EQ(delegate->clicks, 1);
    EXPECT_EQ(firstDelegate->clicks, 0);
    // One session's worth of recognisers. Any left from the first would raise the count and report
    // taps twice.
    EXPECT_EQ(player->surface->gestureRecognizers().size(), 2u);

    drag(picture(second->frame()), 30, 40);
    EXPECT_EQ(second->frame(), CGRectMake(30, 140, 224, 126));
    // The variable still holds the first window, so a leftover pan moving it would show in its
    // frame.
    EXPECT_EQ(first->frame(), CGRectMake(0, 100, 224, 126));
}

TEST_F(FloatingWindowTest, ANullViewLeavesOnlyTheGreyWindowAndItsButton) {
    auto fw = KXfloatingwindow::create(CGRectZero, nullptr);
    fw->setDelegate(delegate);
    window->addSubview(fw);
    EXPECT_EQ(fw->viewRect(), CGRectZero);
    EXPECT_EQ(fw->subviews().size(), 1u);
    EXPECT_EQ(fw->getfloatingWindowPlayer(), nullptr);
    // Where the picture would be. With no view taken in there is nothing to tap, yet the close
    // button below still works.
    tap(100, 180);
    EXPECT_EQ(delegate->clicks, 0);
    tap(205, 120);
    EXPECT_EQ(delegate->closes, 1);
}

// The owner keeps the window; nothing the window keeps may keep the owner.
TEST_F(FloatingWindowTest, AReleasedPlayerIsFreedAfterHandBackOrClose) {
    for (bool handBack : {true, false}) {
        SCOPED_TRACE(handBack ? "handed back" : "closed while inside");
        player = FakePlayerView::create(CGRectMake(0, 40, 390, 220));
        host->addSubview(player);
        auto fw = show();
        // Closes the cycle under test: the player holds the window, and the window holds the
        // player as a subview.
        player->owned = fw;
        std::weak_ptr<FakePlayerView> weakPlayer = player;
        std::weak_ptr<KXfloatingwindow> weakWindow = fw;
        if (handBack) {
            fw->getfloatingWindowPlayer();
            host->addSubview(player);
            fw->floatingWindowClose();
            // The host's subview list would otherwise keep the player alive and hide the result.
            player->removeFromSuperview();
        } else {
            // With no hand-back, closing alone has to break the cycle. The host gave the player up
            // when show() moved it into the window.
            fw->floatingWindowClose();
        }
        // These are the test's last strong references. If either object survives them, something
        // inside the pair still holds on.
        fw.reset();
        player.reset();
        EXPECT_TRUE(weakPlayer.expired());
        EXPECT_TRUE(weakWindow.expired());
    }
}

TEST_F(FloatingWindowTest, AWindowGoneLeavesNoRecogniserOnTheSurface) {
    auto fw = show();
    fw->getfloatingWindowPlayer();
    host->addSubview(player);
    fw.reset();  // still in the key window: the recognisers are already off
    EXPECT_TRUE(player->surface->gestureRecognizers().empty());
}

}  // namespace
