// The landscape overlay: its layout, the hit-test strips, the lock, the
// small play/pause button, the slider over its whole height, the syncs.
#include <limits>

#include "platform/foundation/log.h"
#include "tests/controls/overlay_fixture.h"
#include "tests/support/ui_state.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"

using namespace kxp;
using namespace kxtest;

namespace {

// Exercises the landscape overlay alone, in an 812 by 375 window with a recording delegate in the
// coordinator's place. Touches enter through the window, so a test sees which view takes them,
// what the overlay changes by itself and what it reports. The sync methods are called directly,
// the way playback would feed them. Bars can be out of sight through hidden or through alpha, and
// many checks depend on these two staying independent. Fades need the clock to advance, and
// settle() separates one gesture from the next.
class LandscapeTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        overlay = install(KXLandScapeControlView::create());
        // Set only after the overlay is built and installed, so whatever it asks for during
        // construction finds no delegate.
        overlay->setDelegate(delegate);
    }
    // Worked out anew on each call, because the thumb moves with the slider's value.
    CGPoint thumbCenter() { return thumbCenterOf(overlay->videoSlider()); }

    KXLandScapeControlViewPtr overlay;
};

TEST_F(LandscapeTest, SubviewsSitWhereTheRowsSay) {
    // The side list starts at x 812, the window's right edge, so while closed it lies completely
    // off screen. The lock button is centred on the height: 165.5 + 44 / 2 = 187.5, half of 375.
    expectFrames({
        {"top bar", overlay->topToolView(), {{0, 0}, {812, 84}}},
        {"status strip", overlay->statusBackgrundViewView(), {{0, 0}, {812, 20}}},
        {"back", overlay->backBtn(), {{14, 4}, {48, 76}}},
        {"more", overlay->MoreAndmoreBtn(), {{768, 14}, {24, 56}}},
        {"screenshot", overlay->screenshotsBtn(), {{727, 27}, {30, 30}}},
        {"lock", overlay->LockScreenbtn(), {{12, 165.5}, {44, 44}}},
        {"bottom bar", overlay->bottomToolView(), {{0, 309}, {812, 66}}},
        {"large indicator", overlay->playOrPauseBigBtn(), {{727, 224}, {75, 75}}},
        {"small play", overlay->playOrPauseSmallBtn(), {{30, 332}, {20, 20}}},
        {"resolution", overlay->resolutionBtn(), {{744, 325.75}, {46, 32.5}}},
        {"speed", overlay->speedBtn(), {{688, 325.75}, {46, 32.5}}},
        {"slider", overlay->videoSlider(), {{64, 288.5}, {676, 25}}},
        {"buffer", overlay->progressView(), {{64, 301}, {676, 2}}},
        {"side list", overlay->rightPopTableView(), {{812, 30}, {286, 292}}},
    });
    // The time labels centre on the progress row, 40 points above the controls row.
    const CGRect elapsed = inWindow(overlay->currentTimeLabel());
    const CGRect total = inWindow(overlay->totalTimeLabel());
    EXPECT_NEAR(elapsed.minX(), 16, 0.01);
    EXPECT_NEAR(elapsed.width(), 40, 0.01);
    // The small play button centres at 332 + 20 / 2 = 342, and 40 points higher gives 302, which
    // is also the middle of the buffer bar (301 + 1).
    EXPECT_NEAR(elapsed.midY(), 302, 0.01);
    EXPECT_NEAR(total.minX(), 748, 0.01);
    EXPECT_NEAR(total.width(), 48, 0.01);
    EXPECT_NEAR(total.midY(), 302, 0.01);
    const CGRect title = inWindow(overlay->titleLabel());
    // Five points right of the back button, which ends at 14 + 48 = 62. The title's middle is that
    // of the top bar, 84 / 2 = 42.
    EXPECT_NEAR(title.minX(), 67, 0.01);
    EXPECT_NEAR(title.midY(), 42, 0.01);
}

TEST_F(LandscapeTest, LooksAndStartsAsBuilt) {
    EXPECT_EQ(overlay->titleLabel()->text(), "标题");
    EXPECT_EQ(overlay->titleLabel()->font()->pointSize(), 16);
    EXPECT_EQ(overlay->currentTimeLabel()->font()->pointSize(), 12);
    EXPECT_EQ(overlay->totalTimeLabel()->font()->pointSize(), 14);
    for (const auto& v : {overlay->topToolView(), overlay->bottomToolView(), overlay->statusBackgrundViewView()}) {
        ASSERT_NE(v->backgroundColor(), nullptr);
        EXPECT_EQ(*v->backgroundColor(), UIColor(0, 0, 0, 0.3));
    }
    EXPECT_EQ(overlay->backgroundColor(), nullptr);
    // Selected means playing: the button then offers the pause symbol. The syncs and the tap test
    // rely on this meaning.
    EXPECT_EQ(overlay->playOrPauseSmallBtn()->imageForState(UIControlStateNormal), KXImageNamed(KXImageKey::kPlay));
    EXPECT_EQ(overlay->playOrPauseSmallBtn()->imageForState(UIControlStateSelected), KXImageNamed(KXImageKey::kPause));
    EXPECT_EQ(overlay->LockScreenbtn()->imageForState(UIControlStateSelected), KXImageNamed(KXImageKey::kLockSelected));
    EXPECT_FALSE(overlay->playOrPauseSmallBtn()->isSelected());
    EXPECT_FALSE(overlay->playOrPauseBigBtn()->isSelected());
    EXPECT_FALSE(overlay->LockScreenbtn()->isSelected());
    // No rendition entry when built (the delegate comes later): hidden.
    EXPECT_TRUE(overlay->resolutionBtn()->isHidden());
    EXPECT_EQ(overlay->speedBtn()->titleForState(UIControlStateNormal), "");
    EXPECT_EQ(overlay->speedBtn()->titleLabel()->font()->pointSize(), 14);
    // Stacking on the overlay, bottom to top.
    const std::vector<UIViewPtr> order = {overlay->topToolView(), overlay->LockScreenbtn(),
                                          overlay->playOrPauseBigBtn(), overlay->bottomToolView(),
                                          overlay->statusBackgrundViewView(), overlay->rightPopTableView()};
    // The side list comes last, so it slides in above both bars and the lock button.
    EXPECT_EQ(overlay->subviews(), order);
}

TEST_F(LandscapeTest, HitTestClaimsTheStripsAndLogsEveryTest) {
    struct Case {
        CGPoint p;
        bool claimed;
    };
    // Each pair sits on either side of a strip's edge: the left strip takes x 69 but not 70, the
    // top one y 64 but not 65, the bottom one y 301 but not 300.
    const Case cases[] = {
        {{69, 200}, true},  {{70, 200}, false}, {{400, 64}, true},
        {{400, 301}, true}, {{400, 65}, false}, {{400, 300}, false},
    };
    LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(overlay->pointInside(c.p, nullptr), c.claimed) << c.p.x << "," << c.p.y;
        char line[64];
        // Builds the line the overlay is expected to log, with six decimals as printf gives them:
        // 69.000000---200.000000 for the first point.
        std::snprintf(line, sizeof line, "%lf---%lf", c.p.x, c.p.y);
        EXPECT_TRUE(log.contains(line)) << line;
    }
    // Through real touches, with the bars out of the way.
    overlay->hiddenPlayernav();
    for (const auto& c : cases) EXPECT_EQ(fallsThrough(c.p), !c.claimed) << c.p.x << "," << c.p.y;
    // A claimed strip where no control lies keeps the touch.
    EXPECT_FALSE(fallsThrough({30, 100}));
    overlay->showPlayernav();
    EXPECT_FALSE(fallsThrough({30, 100}));
    // The middle of the picture stays open even with the controls shown, so taps there still reach
    // the player view.
    EXPECT_TRUE(fallsThrough({400, 200}));
}

TEST_F(LandscapeTest, TheSliderTakesTouchesOverItsWholeHeight) {
    // The slider spans y 288.5 to 313.5, across the bar's top edge (309)
    // and the bottom strip's (300).
    for (const double y : {289.0, 295.0, 300.0, 305.0, 313.0}) {
        const CGPoint at{thumbCenter().x, y};
        fingerDown(at);
        EXPECT_TRUE(overlay->videoSlider()->isTracking()) << y;
        fingerUp(at);
        settle();
    }
    // None of the touches got through to the player view, which would have taken them for taps.
    EXPECT_EQ(*playerTaps, 0);
    // Just above it the strips hold again.
    EXPECT_TRUE(fallsThrough({400, 288}));
    // Hidden or transparent bars give no slider to touch.
    overlay->hiddenPlayernav();
    // The slider's extra height counts only while it can be seen; at y 295 there is no strip
    // either, so the touch goes through.
    EXPECT_TRUE(fallsThrough({thumbCenter().x, 295}));
    overlay->showPlayernav();
    // Zero alpha has to act like hidden here, because that is how the lock takes the bars away.
    overlay->bottomToolView()->setAlpha(0);
    EXPECT_TRUE(fallsThrough({thumbCenter().x, 295}));
}

TEST_F(LandscapeTest, DraggingShowsTheThumbsTimeAndSeeksAtTheLift) {
    // Gives the drag a length to convert with: half of 125 s is 62.5 s, shown as 01:02 with the
    // fraction cut off.
    overlay->syncDurationTime(125);
    const auto& slider = overlay->videoSlider();
    const CGPoint from{thumbCenter().x, 293};  // the thumb's upper half, above the bar
    const CGPoint to{inWindow(slider).midX(), 293};
    fingerDown(from);
    fingerMove({(from.x + to.x) / 2, from.y});
    fingerMove(to);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:02");
    // Progress and time that arrive during a drag are ignored, or playback would pull the thumb
    // from under the finger. They take effect again after the lift.
    overlay->syncplayProgress(0.9);
    overlay->syncplayTime(100);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:02");
    // Moving reports nothing; the one seek goes out when the finger lifts.
    EXPECT_TRUE(delegate->events.empty());
    fingerUp(to);
    EXPECT_EQ(delegate->last(), "landScapeProgressSliderEndDrag(0.5)");
    overlay->syncplayProgress(0.9);
    EXPECT_FLOAT_EQ(slider->value(), 0.9f);
}

TEST_F(LandscapeTest, ATapSendsItsFractionOfTheSliderWidth) {
    // The slider is 812 - 676 = 136 points narrower than the overlay, so a width of 436 leaves 300
    // and makes the fraction easy to check.
    overlay->remakeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(window);
        make.size().equalTo(CGSizeMake(436, 375));  // a 300-point slider
    });
    const CGRect s = inWindow(overlay->videoSlider());
    ASSERT_NEAR(s.width(), 300, 0.01);
    // Moves the thumb to the far right, so the touch lands on the track as a tap and not on the
    // thumb as a drag.
    overlay->videoSlider()->setValue(1);
    tap(s.minX() + 30, 305);
    settle();
    // 30 of 300 points give 0.1. The tap only reports the fraction: the slider keeps its value of
    // 1 until a sync moves it.
    EXPECT_EQ(delegate->last(), "landScapeProgressSliderTapAction(0.1)");
    EXPECT_FLOAT_EQ(overlay->videoSlider()->value(), 1.0f);
}

TEST_F(LandscapeTest, SmallPlayPauseInvertsThenSendsEvenWithoutADelegate) {
    const auto& button = overlay->playOrPauseSmallBtn();
    tap(centerOf(button));
    settle();
    EXPECT_EQ(delegate->last(), "landScapePlayOrPauseSmallBtnClickAction(1)");
    EXPECT_TRUE(button->isSelected());  // the pause symbol
    EXPECT_FALSE(overlay->playOrPauseBigBtn()->isSelected());  // follows the syncs only
    tap(centerOf(button));
    settle();
    EXPECT_EQ(delegate->last(), "landScapePlayOrPauseSmallBtnClickAction(0)");

    // The button turns over in the overlay itself before anything is sent, so it still changes
    // with nobody listening, and the event count stays at 2.
    overlay->setDelegate({});
    tap(centerOf(button));
    settle();
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(delegate->events.size(), 2u);
}

TEST_F(LandscapeTest, BackLeavesFullScreen) {
    tap(centerOf(overlay->backBtn()));
    settle();
    EXPECT_EQ(delegate->last(), "landScapeExitFullScreenButtonClick");
}

TEST_F(LandscapeTest, LockedBarsStayInvisibleUntilUnlockedWithAFade) {
    const auto& top = overlay->topToolView();
    const auto& bottom = overlay->bottomToolView();
    tap(centerOf(overlay->LockScreenbtn()));
    EXPECT_EQ(delegate->last(), "lock(1)");
    EXPECT_TRUE(overlay->LockScreenbtn()->isSelected());
    // The presented alpha reaches 0 only when the 0.35 s fade has ended.
    clock.advance(0.35);
    EXPECT_EQ(top->presentationAlpha(), 0);
    EXPECT_EQ(bottom->presentationAlpha(), 0);

    // Hiding and showing the controls changes only `hidden`.
    overlay->hiddenPlayernav();
    overlay->showPlayernav();
    EXPECT_FALSE(top->isHidden());
    // Showing clears hidden but leaves alpha alone. If it set alpha too, every show would bring
    // the bars back while locked.
    EXPECT_EQ(top->alpha(), 0);
    EXPECT_EQ(bottom->alpha(), 0);
    // Transparent bars take no touches: the back button and the play button
    // are out of reach, the lock button is not.
    const size_t before = delegate->events.size();
    tap(centerOf(overlay->backBtn()));
    tap(centerOf(overlay->playOrPauseSmallBtn()));
    settle();
    EXPECT_EQ(delegate->events.size(), before);
    // The button's centre, 38, 42, lies in the claimed strips, so the overlay itself keeps the
    // touch and it doesn't reach the player view as a tap.
    EXPECT_EQ(window->hitTest(centerOf(overlay->backBtn()), nullptr), overlay);

    tap(centerOf(overlay->LockScreenbtn()));
    EXPECT_EQ(delegate->last(), "lock(0)");
    // Half of the 0.35 s fade, so the alpha should be about half as well; a jump would show as 0
    // or 1.
    clock.advance(0.175);
    EXPECT_NEAR(top->presentationAlpha(), 0.5, 0.1);
    EXPECT_GT(bottom->presentationAlpha(), 0.2);
    EXPECT_LT(bottom->presentationAlpha(), 0.8);
    // 0.175 + 0.2 = 0.375 s, just past the end of the fade.
    clock.advance(0.2);
    EXPECT_EQ(top->presentationAlpha(), 1);
    EXPECT_EQ(bottom->presentationAlpha(), 1);
    settle();
    tap(centerOf(overlay->backBtn()));
    settle();
    EXPECT_EQ(delegate->last(), "landScapeExitFullScreenButtonClick");
}

TEST_F(LandscapeTest, TheLockNeedsNoDelegate) {
    overlay->setDelegate({});
    tap(centerOf(overlay->LockScreenbtn()));
    clock.advance(0.4);
    EXPECT_TRUE(overlay->LockScreenbtn()->isSelected());
    EXPECT_EQ(overlay->topToolView()->alpha(), 0);
    // The reset restores the bars but leaves the lock on.
    overlay->playerResetControlView();
    EXPECT_EQ(overlay->topToolView()->alpha(), 1);
    EXPECT_TRUE(overlay->LockScreenbtn()->isSelected());
}

TEST_F(LandscapeTest, EndOfPlayThenReset) {
    // Each value starts away from its reset state, so the zeros and the empty title below can only
    // come from the reset.
    overlay->syncTitle("第一集");
    overlay->syncDurationTime(90);
    overlay->syncplayTime(30);
    overlay->syncplayProgress(0.3);
    overlay->syncbufferProgress(0.6);
    overlay->playEndHideView(false);
    EXPECT_EQ(overlay->topToolView()->alpha(), 0);
    EXPECT_EQ(overlay->statusBackgrundViewView()->alpha(), 0);
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 0);
    EXPECT_EQ(overlay->playOrPauseBigBtn()->alpha(), 0);
    // True brings back just the top bar and the status strip, so the title and the way back are
    // there after the end, while the bottom bar stays away.
    overlay->playEndHideView(true);
    EXPECT_EQ(overlay->topToolView()->alpha(), 1);
    EXPECT_EQ(overlay->statusBackgrundViewView()->alpha(), 1);
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 0);
    overlay->playEndHideView(false);

    overlay->playerResetControlView();
    EXPECT_EQ(overlay->topToolView()->alpha(), 1);
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 1);
    EXPECT_EQ(overlay->statusBackgrundViewView()->alpha(), 1);
    // The large indicator is the one part that stays transparent after a reset.
    EXPECT_EQ(overlay->playOrPauseBigBtn()->alpha(), 0);
    EXPECT_EQ(overlay->videoSlider()->value(), 0.0f);
    EXPECT_EQ(overlay->progressView()->progress(), 0.0f);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "00:00");
    EXPECT_EQ(overlay->titleLabel()->text(), "");
    // A reset leaves both buttons selected, showing the pause symbol, and not in their state after
    // construction.
    EXPECT_TRUE(overlay->playOrPauseSmallBtn()->isSelected());
    EXPECT_TRUE(overlay->playOrPauseBigBtn()->isSelected());
    EXPECT_EQ(overlay->durationTime(), 90);  // kept
}

TEST_F(LandscapeTest, Syncs) {
    overlay->syncplayPauseButton(true);
    EXPECT_TRUE(overlay->playOrPauseSmallBtn()->isSelected());
    EXPECT_TRUE(overlay->playOrPauseBigBtn()->isSelected());
    overlay->syncplayPauseButton(false);
    EXPECT_FALSE(overlay->playOrPauseSmallBtn()->isSelected());
    EXPECT_FALSE(overlay->playOrPauseBigBtn()->isSelected());

    // Minutes aren't carried into hours: 6000 / 60 = 100.
    overlay->syncDurationTime(6000);
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "100:00");
    // A negative duration is dropped whole: both the label and the stored value keep the last good
    // one. A negative play time is dropped in the same way.
    overlay->syncDurationTime(-1);
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "100:00");
    EXPECT_EQ(overlay->durationTime(), 6000);
    overlay->syncplayTime(65);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:05");
    overlay->syncplayTime(-1);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:05");

    // A fraction computed as 0.0 / 0.0, before a duration is known, is NaN. It fails every
    // comparison, so plain range checks can let it through to the bars.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    overlay->syncplayProgress(nan);
    overlay->syncbufferProgress(nan);
    EXPECT_EQ(overlay->videoSlider()->value(), 0.0f);
    EXPECT_EQ(overlay->progressView()->progress(), 0.0f);

    overlay->syncTitle("星禾的品牌理念");
    EXPECT_EQ(overlay->titleLabel()->text(), "星禾的品牌理念");
}

// The lock button keeps clear of the corners on a device with a bottom safe area.
class LockPlacementTest : public OverlayTest {
protected:
    // The same screen as in the other tests with only the insets added, so a different position
    // can come from nothing else.
    DeviceProfile profile() const override {
        DeviceProfile p = screen812x375();
        p.portraitSafeArea = {0, 44, 21, 44};
        return p;
    }
};

TEST_F(LockPlacementTest, ThirtyFourPointsInWithABottomInsetTwelveOtherwise) {
    auto inset = install(KXLandScapeControlView::create());
    EXPECT_NEAR(inWindow(inset->LockScreenbtn()).minX(), 34, 0.01);

    // Puts back the screen without insets and makes a new window, since the lock button's place
    // depends on the window present when the overlay is built.
    resetUIState(screen812x375());
    window = UIWindow::create();
    window->makeKeyAndVisible();
    auto plain = install(KXLandScapeControlView::create());
    EXPECT_NEAR(inWindow(plain->LockScreenbtn()).minX(), 12, 0.01);

    // No window at all when built.
    resetUIState(profile());
    auto lonely = KXLandScapeControlView::create(CGRectMake(0, 0, 812, 375));
    // No window will lay this overlay out, so the test has to ask for it, and the frame is read in
    // the overlay's own coordinates.
    lonely->layoutIfNeeded();
    EXPECT_NEAR(lonely->LockScreenbtn()->frame().minX(), 12, 0.01);
}

}  // namespace
