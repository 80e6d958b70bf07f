// Taps and pans on the picture, the lock, rotation into and out of full
// screen, the host's events and the floating-window round trip, with
// scripted touches through the real hit testing and recognisers.
#include <gmock/gmock.h>

#include <functional>

#include "engine/view/rendering_view.h"
#include "platform/foundation/output_volume.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

// Notes the three events as short words in the order they come, so a test compares the whole list
// and catches an extra call as well as a missing one.
class RecordingHostDelegate : public KXPlayerviewDelegate {
public:
    std::vector<std::string> calls;
    void portraitBackButtonClick() override { calls.push_back("back"); }
    void WindowCloseBackButtonClick() override { calls.push_back("close"); }
    void floatingWindowClick() override { calls.push_back("tap"); }
};

// Each test starts with its item embedded in the page and opened at a length of 300 s, the upper
// limit the pan test below relies on.
class GestureTest : public PlayerViewTest {
protected:
    void SetUp() override {
        PlayerViewTest::SetUp();
        model = modelWithRenditions(3, 0);
        embed(model);
        startAndOpen(model, 300);
    }
    std::shared_ptr<KXCustomMediaControlView> coordinator() const { return view->customMediaControlView(); }
    // Converting to a null view gives window coordinates, which scripted touches need. The point
    // is worked out on each call, so it stays right after a rotation or a new frame.
    CGPoint pictureMiddle() const {
        CGRect r = view->convertRect(view->bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    // The clock moves on half a second so the timed part of the turn runs; layout comes last, so
    // frames read afterwards belong to the new orientation.
    void rotate(int orientation) {
        UIDevice::currentDevice().setOrientation(orientation);
        clock.advance(0.5);
        window->layoutIfNeeded();
    }
    KXPlayerModelPtr model;
};

}  // namespace

// A tap on a time label counts as a tap on the picture, since the label takes no touch of its own.
// In full screen the bottom bar and the list at the right must swallow the tap instead.
TEST_F(GestureTest, SingleTapTogglesTheControlsExceptOnTheLandscapeBarAndList) {
    ASSERT_TRUE(coordinator()->isShowing());
    tapOn(view->currentPortraitControlView()->currentTimeLabel());  // on the portrait bar, not a control
    settle();
    EXPECT_FALSE(coordinator()->isShowing());
    tapAt(pictureMiddle());
    settle();
    EXPECT_TRUE(coordinator()->isShowing());

    rotate(UIDeviceOrientationLandscapeRight);
    ASSERT_TRUE(view->playerStatusModel()->isFullScreen());
    auto landScape = view->currentLandScapeControlView();
    // The controls are asked for again after the turn, and half a second passes, so that no
    // running animation can change the state between the two readings below.
    coordinator()->showControl();
    clock.advance(0.5);
    // The state is read, not assumed: what matters is that neither tap below changes it, so both
    // are compared with this one value.
    const bool shown = coordinator()->isShowing();
    tapOn(landScape->bottomToolView());
    settle();
    EXPECT_EQ(coordinator()->isShowing(), shown);
    // The list is opened through its handler, not by a tap that could itself toggle the controls.
    // The 0.6 s pass before its frame is read, because the tap point is worked out from that
    // frame.
    landScape->speedPlayChange();
    clock.advance(0.6);
    auto list = landScape->rightPopTableView();
    // A row of the list, not its cells' buttons: the middle of its first row.
    CGRect r = list->convertRect(list->bounds(), nullptr);
    tapAt({r.midX(), r.minY() + 20});
    settle();
    EXPECT_EQ(coordinator()->isShowing(), shown);
}

// The subtitles keep out of the bars on screen: shown from the start, then
// hidden, in full screen, and under the lock, which fades the bars out.
TEST_F(GestureTest, TheSubtitlesKeepOutOfTheBarsOnScreen) {
    auto picture = std::dynamic_pointer_cast<kxe::RenderingView>(view->playerLayerView());
    ASSERT_NE(picture, nullptr);
    // Queued work runs before the reading, so the clearance belongs to the latest change of the
    // controls and not to the state before it.
    auto clear = [&] {
        clock.runPending();
        return picture->subtitleClearance();
    };
    ASSERT_TRUE(coordinator()->isShowing());
    EXPECT_GT(clear().bottom, 0.0) << "the portrait bar, shown from the start";
    EXPECT_GT(clear().top, 0.0) << "the back button and the title";
    coordinator()->hideControl();
    settle();
    // Compared with a default-constructed value: hidden bars must give back the space at the top
    // and at the bottom alike.
    EXPECT_EQ(clear(), kxe::SubtitleClearance{});

    // The host fills the screen with the player in full screen.
    rotate(UIDeviceOrientationLandscapeRight);
    view->setFrame(window->bounds());
    settle();
    ASSERT_TRUE(coordinator()->isShowing());
    EXPECT_GT(clear().bottom, 0.0);
    EXPECT_GT(clear().top, 0.0);
    auto landScape = view->currentLandScapeControlView();
    // The same action locks and unlocks: this first call fades the bars out, and the second,
    // below, brings them back together with their clearance.
    landScape->LockScreenButtonClickAction(landScape->LockScreenbtn().get());
    settle();
    EXPECT_EQ(clear(), kxe::SubtitleClearance{}) << "locked: the bars fade out";
    landScape->LockScreenButtonClickAction(landScape->LockScreenbtn().get());
    settle();
    EXPECT_GT(clear().bottom, 0.0);
    rotate(UIDeviceOrientationPortrait);
}

TEST_F(GestureTest, DoubleTapTogglesPauseByTheUsersOwnPause) {
    ScriptedTouches::doubleTap(pictureMiddle());
    settle();
    EXPECT_TRUE(view->playerStatusModel()->isPauseByUser());
    EXPECT_FALSE(engine()->isPlaying());
    // The controls show at the start, so a double tap that also counted as one single tap would
    // have hidden them here.
    EXPECT_TRUE(coordinator()->isShowing());
    // The button's selected state goes with the paused item, so it must follow a pause made by
    // touch and not just one made by the button.
    EXPECT_TRUE(view->currentPortraitControlView()->playOrPauseBtn()->isSelected());
    ScriptedTouches::doubleTap(pictureMiddle());
    settle();
    EXPECT_FALSE(view->playerStatusModel()->isPauseByUser());
    EXPECT_TRUE(engine()->isPlaying());
}

// The handlers are driven directly first, so the velocities are exact and the landing second can
// be named; a drag through the recogniser follows, checked for its direction.
TEST_F(GestureTest, HorizontalPanSeeksByVelocityWithinTheItem) {
    struct Case {
        double from;
        std::vector<double> velocities;
        int64_t lands;
    };
    // The first case nets 600 and moves 3 s, so 200 counts as one second. At that rate the second
    // case would reach 2 - 20 = -18 and the third 295 + 40 = 335; both are held to the item's 0 to
    // 300 s.
    for (const Case& c : {Case{10, {400, 400, -200}, 13}, Case{2, {-2000, -2000}, 0}, Case{295, {4000, 4000}, 300}}) {
        // The position is set and the queue run before the pan begins, because the landing second
        // is counted from it.
        engine()->setCurrentPlaybackTime(c.from);
        clock.runPending();
        view->panHorizontalBeginMoved();
        for (double v : c.velocities) view->panHorizontalMoving(v);
        EXPECT_TRUE(coordinator()->fastView()->isHidden() == false);
        view->panHorizontalEndMoved();
        // The three landing seconds differ, so a seek recorded for one case cannot pass for that
        // of another.
        EXPECT_TRUE(engine()->called("seek(" + std::to_string(c.lands) + ")")) << c.from;
        // The sum has to return to zero at the end of a pan; a remainder would shift the landing
        // of the next one.
        EXPECT_EQ(view->sumTime(), 0);
        EXPECT_TRUE(coordinator()->fastView()->isHidden());
        EXPECT_FALSE(view->playerStatusModel()->isDragged());
    }
    // Through the recogniser: a quick drag to the right seeks forward.
    engine()->setCurrentPlaybackTime(100);
    clock.runPending();
    CGPoint m = pictureMiddle();
    ScriptedTouches::drag({m.x - 80, m.y}, {m.x + 80, m.y}, 0.3);
    clock.runPending();
    // Playing on during the 0.3 s drag could add about 0.3 s by itself, so the limit lies at 100.5
    // and not at 100: it takes a seek to get past it.
    EXPECT_GT(engine()->currentPlaybackTime(), 100.5);
}

// An item opened with length 0 has no length to divide by, and a share of it would not be a finite
// number. The slider and the thin bottom bar must both get exactly 0 instead.
TEST_F(GestureTest, PanOnAnItemOfUnknownLengthSendsProgressZero) {
    auto unknown = modelWithUrl("http://media.test/live.mp4");
    startAndOpen(unknown, 0);
    view->panHorizontalBeginMoved();
    view->panHorizontalMoving(800);
    EXPECT_EQ(view->currentPortraitControlView()->videoSlider()->value(), 0.0f);
    EXPECT_EQ(coordinator()->bottomprogressView()->progress(), 0.0f);
}

TEST_F(GestureTest, VerticalPanChangesVolumeOnTheRightAndBrightnessOnTheLeft) {
    OutputVolume::shared().setValue(0.5f);
    CGRect r = view->convertRect(view->bounds(), nullptr);
    // The side is chosen by where the finger is: three quarters across is the right half, one
    // quarter, further down, the left. The 40 points at each end keep the touch inside the view.
    ScriptedTouches::drag({r.minX() + r.width() * 0.75, r.minY() + 40}, {r.minX() + r.width() * 0.75, r.maxY() - 40},
                          0.3);
    clock.runPending();
    EXPECT_LT(OutputVolume::shared().value(), 0.5f);  // down lowers the volume the engine applies
    // The flag must be cleared when the pan ends, or the next vertical pan could be taken for a
    // volume one.
    EXPECT_FALSE(view->isVolume());

    UIScreen::mainScreen().setBrightness(0.5);  // room to brighten
    const double before = UIScreen::mainScreen().brightness();
    ScriptedTouches::drag({r.minX() + r.width() * 0.25, r.maxY() - 40}, {r.minX() + r.width() * 0.25, r.minY() + 40},
                          0.3);
    clock.runPending();
    EXPECT_GT(UIScreen::mainScreen().brightness(), before);  // up brightens

    // Set again because the drag left a brightness that depends on its path, while the next check
    // needs an exact start.
    UIScreen::mainScreen().setBrightness(0.5);
    // Negative is upwards, and 10000 covers the whole range: 0.5 + 500 / 10000 = 0.55.
    view->verticalMoved(-500);
    EXPECT_NEAR(UIScreen::mainScreen().brightness(), 0.55, 1e-9);
}

// The lock is checked twice over: by the recognisers' enabled flags, and by real touches that must
// leave the pause alone while a single tap still toggles the controls.
TEST_F(GestureTest, LockedKeepsOnlyTheSingleTap) {
    view->locked(true);
    EXPECT_FALSE(view->panRecognizer()->isEnabled());
    EXPECT_FALSE(view->doubleTap()->isEnabled());
    EXPECT_TRUE(view->singleTap()->isEnabled());
    ScriptedTouches::doubleTap(pictureMiddle());
    settle();
    EXPECT_FALSE(view->playerStatusModel()->isPauseByUser());
    const double at = engine()->currentPlaybackTime();
    CGPoint m = pictureMiddle();
    ScriptedTouches::drag({m.x - 80, m.y}, {m.x + 80, m.y}, 0.3);
    clock.runPending();
    EXPECT_FALSE(engine()->called("seek(" + std::to_string(static_cast<int64_t>(at) + 1) + ")"));
    // Read after the double tap and the drag, not before: with the double-tap recogniser off,
    // those touches may themselves have reached the single tap.
    const bool shown = coordinator()->isShowing();
    tapAt(pictureMiddle());
    settle();
    EXPECT_NE(coordinator()->isShowing(), shown);
    view->locked(false);
    EXPECT_TRUE(view->panRecognizer()->isEnabled());
}

TEST_F(GestureTest, OrientationFollowsTheDeviceButNotFlatOrUpsideDown) {
    // None of these three may turn the player, and since it starts in portrait, the landscape
    // controls must stay hidden after each.
    for (int flat : {int(UIDeviceOrientationFaceUp), int(UIDeviceOrientationPortraitUpsideDown),
                     int(UIDeviceOrientationFaceDown)}) {
        rotate(flat);
        EXPECT_FALSE(view->playerStatusModel()->isFullScreen()) << flat;
        EXPECT_TRUE(view->currentLandScapeControlView()->isHidden()) << flat;
    }
    rotate(UIDeviceOrientationLandscapeLeft);
    EXPECT_TRUE(view->playerStatusModel()->isFullScreen());
    EXPECT_FALSE(view->currentLandScapeControlView()->isHidden());
    // 844 points wide in landscape: the capsule's bar is centred, 32 down.
    EXPECT_EQ(view->landbrvoview()->brightnessView()->frame(), CGRectMake(320, 32, 204, 32));
    // The capsule's outer view spans the full width, which is where the bar's 320 comes from: (844
    // - 204) / 2. Back in portrait it must shrink to 390.
    EXPECT_EQ(view->landbrvoview()->frame(), CGRectMake(0, 20, 844, 100));
    rotate(UIDeviceOrientationPortrait);
    EXPECT_FALSE(view->playerStatusModel()->isFullScreen());
    EXPECT_EQ(view->landbrvoview()->frame(), CGRectMake(0, 20, 390, 100));
}

TEST_F(GestureTest, HostEventsReachOnlyADelegateThatTakesThem) {
    // The base delegate's own methods do nothing a test could see, so this half passes if the
    // three calls simply return.
    auto silent = std::make_shared<KXPlayerviewDelegate>();
    view->setDelegate(silent);
    view->portraitBackButtonClick();
    view->WindowCloseBackButtonClick();
    view->floatingWindowClick();

    auto host = std::make_shared<RecordingHostDelegate>();
    view->setDelegate(host);
    tapOn(view->currentPortraitControlView()->backBtn());
    settle();
    // The whole list is compared: the tap on the back button must give one event and no second one
    // from the picture beneath.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"back"}));
}

TEST_F(GestureTest, TheFloatingWindowTakesThePictureAndGivesItBack) {
    auto host = std::make_shared<RecordingHostDelegate>();
    view->setDelegate(host);
    // Kept before the move, because the floating window gives the view another size and place and
    // must restore these.
    const CGRect before = view->frame();
    tapOn(view->currentPortraitControlView()->FloatingBtn());
    clock.advance(1.0);  // the 0.35 s hide of the controls
    auto floating = coordinator()->floatingwindow();
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->superview(), window);
    EXPECT_EQ(view->superview(), floating);
    // Without recognisers of its own the player lets touches through to the floating window, which
    // the tap below depends on.
    EXPECT_TRUE(view->gestureRecognizers().empty());
    window->layoutIfNeeded();
    // 224 by 126 is 16:9; the picture is read after layout so that it has followed its new parent.
    EXPECT_EQ(view->playerLayerView()->frame().size, (CGSize{224, 126}));

    const bool shown = coordinator()->isShowing();
    CGRect r = floating->convertRect(floating->bounds(), nullptr);
    tapAt({r.midX(), r.midY()});
    settle();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"tap"}));  // the window's, not the player's
    EXPECT_EQ(coordinator()->isShowing(), shown);

    // This hands back the same view with its frame and its three recognisers (single tap, double
    // tap, pan) restored, but adding it to the page is left to the caller, as below.
    auto back = view->getFloatingWindowPlayer();
    EXPECT_EQ(back, view);
    EXPECT_EQ(view->frame(), before);
    EXPECT_EQ(view->gestureRecognizers().size(), 3u);
    // The busy indicator and the capsule lie above the picture and controls again.
    page->addSubview(view);
    const auto& subs = view->subviews();
    // Gives a view's place among its siblings; a higher index is drawn on top.
    auto at = [&](const UIViewPtr& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_GT(at(view->activityView()), at(coordinator()));
    EXPECT_GT(at(view->landbrvoview()), at(coordinator()));
}

// Seconds from the lift of a one-finger tap on `target` until `happened`
// holds, stepped in 5 ms on the manual clock; -1 when not within a second.
static double reactionToTap(const UIViewPtr& target, const std::function<bool()>& happened) {
    CGRect r = target->convertRect(target->bounds(), nullptr);
    const CGPoint p{r.midX(), r.midY()};
    auto& touches = TouchDispatcher::shared();
    // The touch is sent by hand rather than through `tapOn`, because the moment of the lift has to
    // be known.
    touches.touchBegan(1, p);
    ScriptedTouches::wait(ScriptedTouches::pressDuration);
    // Taken before the touch ends, so whatever the handling of the lift costs is part of the
    // result.
    const double lift = RunLoop::main().now();
    touches.touchEnded(1, p);
    // The condition is checked before the first wait, so an action done within the lift itself
    // gives 0. It must therefore be false beforehand, or the tap would seem to have worked.
    for (double waited = 0; waited <= 1.0; waited += 0.005) {
        if (happened()) return RunLoop::main().now() - lift;
        ScriptedTouches::wait(0.005);
    }
    return -1;
}

TEST_F(GestureTest, PortraitButtonsActAtTheLift) {
    auto host = std::make_shared<RecordingHostDelegate>();
    view->setDelegate(host);
    auto portrait = view->currentPortraitControlView();
    struct Case {
        const char* name;
        UIViewPtr button;
        std::function<bool()> happened;
    };
    // The order matters: full screen comes last, as it leaves the portrait bar whose buttons the
    // other two cases tap.
    const Case cases[] = {
        {"play/pause", portrait->playOrPauseBtn(), [&] { return !engine()->isPlaying(); }},
        {"back", portrait->backBtn(), [&] { return !host->calls.empty(); }},
        {"full screen", portrait->fullScreenBtn(), [&] { return view->playerStatusModel()->isFullScreen(); }},
    };
    for (const auto& c : cases) {
        window->layoutIfNeeded();
        const double t = reactionToTap(c.button, c.happened);
        EXPECT_GE(t, 0) << c.name << ": no reaction";
        // The limit leaves no room for a button that waits to see whether a second tap follows.
        EXPECT_LE(t, 0.05) << c.name << " reacted " << t << " s after the lift";
        settle();
    }
    // The picture's own double tap still pauses and plays.
    rotate(UIDeviceOrientationPortrait);
    settle();
    ASSERT_FALSE(view->playerStatusModel()->isFullScreen());
    // The play/pause case left the engine paused; it plays again so that the double tap has
    // something to pause.
    engine()->play();
    ScriptedTouches::doubleTap(pictureMiddle());
    settle();
    EXPECT_FALSE(engine()->isPlaying());
    EXPECT_TRUE(view->playerStatusModel()->isPauseByUser());
}

// The window has to exist within 0.05 s although hiding the controls takes 0.35 s, so it cannot be
// held back until they are gone.
TEST_F(GestureTest, TheFloatingButtonOpensTheWindowAtTheLift) {
    window->layoutIfNeeded();
    const double t = reactionToTap(view->currentPortraitControlView()->FloatingBtn(),
                                   [&] { return coordinator()->floatingwindow() != nullptr; });
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 0.05) << "reacted " << t << " s after the lift";
}

TEST_F(GestureTest, TheFloatingWindowTakesTheViewWithItsControlsHiddenEvenMidShow) {
    coordinator()->hideControl();
    clock.advance(0.5);
    ASSERT_FALSE(coordinator()->isShowing());
    tapAt(pictureMiddle());
    // A single tap is accepted once no second one can follow, hence the interval; the extra 0.05 s
    // lands inside the show animation. The two assertions below pin that state: the bar is no
    // longer hidden, yet the controls don't count as shown.
    clock.advance(UITapGestureRecognizer::maximumTapInterval + 0.05);  // the show has begun, not ended
    ASSERT_FALSE(coordinator()->isShowing());
    ASSERT_FALSE(view->currentPortraitControlView()->isHidden());
    tapOn(view->currentPortraitControlView()->FloatingBtn());
    settle();
    ASSERT_NE(coordinator()->floatingwindow(), nullptr);
    // The show that was under way must not finish after the hide and leave the bar visible in the
    // small window.
    EXPECT_TRUE(view->currentPortraitControlView()->isHidden());
    EXPECT_FALSE(coordinator()->isShowing()) << "hidden controls must read as hidden";

    // Back on the page the first tap shows the controls.
    view->getFloatingWindowPlayer();
    page->addSubview(view);
    // Closing comes after the view is back on the page. The layout that follows is needed because
    // the tap point is worked out from the view's frame.
    view->floatingWindowClose();
    window->layoutIfNeeded();
    tapAt(pictureMiddle());
    settle();
    EXPECT_TRUE(coordinator()->isShowing());
    EXPECT_FALSE(view->currentPortraitControlView()->isHidden());
}
