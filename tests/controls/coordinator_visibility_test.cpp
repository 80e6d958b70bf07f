// The coordinator's construction, its visibility states and the 7-second
// fade-out, on the manual clock.
#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"
#include "tests/controls/coordinator_fixture.h"
#include "tests/support/ui_state.h"

using namespace kxp;
using kxtest::CoordinatorTest;

namespace {

// Drives the coordinator through shows, hides, rotations and the end of play on a hand-moved
// clock, and compares what is on screen with a five-flag snapshot. The usual path is to act,
// advance past the 0.35 s block or the 7 s fade-out, then read seen() and pendingHides().
// isShowing() follows the views only when a block ends, so it is checked apart from the snapshot.
// The tests share the fixture's coordinator, player, window and host, plus the application's
// status bar, and several of them hide first because a fresh coordinator has no fade-out pending.
struct Seen {
    bool portrait, landscape, keepOut, bottomLine, statusBarHidden;
    // The defaulted comparison takes in a newly added field by itself, but existing Seen{...}
    // lists that don't name it would silently expect false.
    bool operator==(const Seen&) const = default;
};

// Lets a failed EXPECT_EQ print named flags. It has to stay in the same namespace as Seen, since
// that is where gtest's lookup finds it.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{portrait " << s.portrait << ", landscape " << s.landscape << ", keep-out " << s.keepOut
              << ", bottom line " << s.bottomLine << ", status bar hidden " << s.statusBarHidden << "}";
}

// Turns the hidden flags into visible ones. The keep-out bar may be null, when the coordinator was
// built without a window, and then counts as not visible, so one snapshot type serves both setups.
// The status bar is read from the shared application, not from c.
Seen seen(KXBasicMediaControlView& c) {
    return Seen{!c.portraitControlView()->isHidden(), !c.landScapeControlView()->isHidden(),
                c.KeepOutView() && !c.KeepOutView()->isHidden(), !c.bottomprogressView()->isHidden(),
                UIApplication::sharedApplication().isStatusBarHidden()};
}

}  // namespace

TEST_F(CoordinatorTest, BuildsItsViewsInOrderWithAKeyWindow) {
    auto& c = *coordinator;
    EXPECT_TRUE(c.isShowing());
    EXPECT_EQ(pendingHides(), 0) << "no fade-out before the first hide";
    EXPECT_EQ(c.keyWindow(), window);

    // Inside the coordinator, bottom to top.
    std::vector<UIViewPtr> inside{c.portraitControlView(), c.bottomprogressView(), c.fastView()};
    // Comparing whole vectors pins the stacking as well as the members: a later subview is drawn
    // over an earlier one, so the preview must come last to cover the portrait overlay and the
    // line.
    EXPECT_EQ(c.subviews(), inside);
    std::vector<UIViewPtr> preview{c.fastTimeLabel(), c.fastProgressView()};
    EXPECT_EQ(c.fastView()->subviews(), preview);

    // In the key window, the bar below the landscape overlay, both on top.
    ASSERT_TRUE(c.KeepOutView());
    const auto& top = window->subviews();
    // Has to be an ASSERT: size() is unsigned, so with fewer than two subviews the index size() -
    // 2 below would wrap round to a huge number.
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[top.size() - 2], c.KeepOutView());
    EXPECT_EQ(top.back(), c.landScapeControlView());
    EXPECT_EQ(c.KeepOutView()->frame(), CGRectMake(0, 0, 844, 44));
    EXPECT_EQ(*c.KeepOutView()->backgroundColor(), *UIColor::blackColor());

    // The coordinator is the delegate of both overlays. The casts pick the matching base part of
    // the object, whose address can differ from that of the coordinator itself.
    EXPECT_EQ(c.landScapeControlView()->delegate().get(), static_cast<KXLandScapeControlViewDelegate*>(&c));
    EXPECT_EQ(c.portraitControlView()->delegate().get(), static_cast<KXPortraitControlViewDelegate*>(&c));
    EXPECT_EQ(seen(c), (Seen{true, false, false, false, false}));
    EXPECT_TRUE(c.fastView()->isHidden());
    ASSERT_TRUE(c.playerStatusModel());
    EXPECT_FALSE(c.playerStatusModel()->isFullScreen());

    // Laid out: the portrait overlay and the preview fill the coordinator,
    // the landscape overlay the window, the line sits on the bottom edge.
    window->layoutIfNeeded();
    EXPECT_EQ(c.frame(), CGRectMake(0, 0, 390, 219));
    EXPECT_EQ(c.portraitControlView()->frame(), c.bounds());
    EXPECT_EQ(c.fastView()->frame(), c.bounds());
    EXPECT_EQ(c.landScapeControlView()->frame(), window->bounds());
    // The line is 4 points high and ends on the coordinator's bottom edge: 219 - 4 = 215.
    EXPECT_EQ(c.bottomprogressView()->frame(), CGRectMake(0, 215, 390, 4));
    // Both parts of the preview are centred across 390 points: (390 - 200) / 2 = 95 for the label
    // and (390 - 130) / 2 = 130 for the bar. The label ends at 100 + 32 = 132 and the bar starts
    // 10 points lower.
    EXPECT_EQ(c.fastTimeLabel()->frame(), CGRectMake(95, 100, 200, 32));
    EXPECT_EQ(c.fastProgressView()->frame(), CGRectMake(130, 142, 130, 4));
}

TEST_F(CoordinatorTest, WithoutAnyWindowTheLandscapeOverlayLiesInsideAndTheFloatingButtonDoesNothing) {
    // Everything that could keep a window registered goes before the new coordinator is built,
    // because it looks for a key window during construction. The player survives, detached, and is
    // used again further down.
    coordinator.reset();
    player->removeFromSuperview();
    window.reset();
    resetUIState();
    ASSERT_TRUE(UIApplication::sharedApplication().windows().empty());

    auto c = KXCustomMediaControlView::create();
    EXPECT_FALSE(c->keyWindow());
    EXPECT_FALSE(c->KeepOutView());
    // With no window to hold it, the landscape overlay goes between the portrait overlay and the
    // line, so the line and the preview still lie above it.
    std::vector<UIViewPtr> inside{c->portraitControlView(), c->landScapeControlView(), c->bottomprogressView(),
                                  c->fastView()};
    EXPECT_EQ(c->subviews(), inside);

    // A window comes later: the coordinator still keeps everything inside.
    window = UIWindow::create();
    window->makeKeyAndVisible();
    window->addSubview(player);
    install(c);
    // Inside the coordinator the overlay can fill only the coordinator's bounds, not the whole
    // window as in the usual setup.
    EXPECT_EQ(c->landScapeControlView()->frame(), c->bounds());

    // The click must neither make a floating window nor ask the player view to hand anything out,
    // even though a window exists by now.
    c->portraitFloatingButtonClick();
    EXPECT_FALSE(c->floatingwindow());
    EXPECT_EQ(player->handedOut, 0);

    // Full screen and back work without the bar.
    c->shrinkOrFullScreen(true);
    advance(0.35);
    EXPECT_EQ(seen(*c), (Seen{false, true, false, false, false}));
    c->hideControl();
    advance(0.35);
    // Same state as the table's hidden full-screen row, except that the third flag is false
    // because there is no bar to show.
    EXPECT_EQ(seen(*c), (Seen{false, false, false, true, true}));
    c->shrinkOrFullScreen(false);
    // Read without advancing the clock: the status bar is back at once, while the controls stay
    // hidden because they were hidden before the switch.
    EXPECT_EQ(seen(*c), (Seen{false, false, false, true, false}));
    EXPECT_EQ(host->count("FullScreenButtonClick"), 1u);
    EXPECT_EQ(host->count("exetFullScreenButtonClick"), 1u);
}

// Each row of the visibility table, and the moves between them.
TEST_F(CoordinatorTest, VisibilityFollowsTheStateTable) {
    auto& c = *coordinator;
    struct Row {
        const char* name;
        bool fullScreen, shown;
        Seen expected;
    } rows[] = {
        {"shown, portrait", false, true, {true, false, false, false, false}},
        {"hidden, portrait", false, false, {false, false, false, true, false}},
        {"shown, full screen", true, true, {false, true, true, false, false}},
        {"hidden, full screen", true, false, {false, false, true, true, true}},
    };
    // The rows build on each other. The first already holds after construction, the second needs a
    // toggle, the third rotates, which shows the controls by itself so no toggle follows, and the
    // fourth toggles them away again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Into the row from wherever the previous one left off.
        if (row.fullScreen != c.playerStatusModel()->isFullScreen()) {
            if (row.fullScreen) c.setOrientationLandscapeConstraint();
            else c.setOrientationPortraitConstraint();
            advance(0.35);
        }
        // The flag can be trusted here only because the rotation's 0.35 s have passed. Read during
        // the block it would still hold the old value, and the toggle would go the wrong way.
        if (row.shown != c.isShowing()) {
            c.showControl();  // a toggle either way
            advance(0.35);
        }
        EXPECT_EQ(c.isShowing(), row.shown);
        EXPECT_EQ(seen(c), row.expected);
    }
}

// Views switch when a block starts and the flag when it ends, so for 0.35 s isShowing() disagrees
// with the screen. Code that chooses between show and hide by the flag acts on the old state
// during that time.
TEST_F(CoordinatorTest, OnlyHiddenChangesInsideTheBlocksAndShowingAtTheirEnd) {
    auto& c = *coordinator;
    c.hideControl();
    // The overlay goes at once; the flag keeps its value for 0.35 s.
    EXPECT_TRUE(c.portraitControlView()->isHidden());
    EXPECT_FALSE(c.portraitControlView()->hasRunningAnimations());
    // Alpha stays at 1 and no animation runs: the overlay disappears through its hidden property
    // alone, without fading.
    EXPECT_EQ(c.portraitControlView()->alpha(), 1.0);
    EXPECT_TRUE(c.isShowing());
    // The two steps stop at 0.349 s and 0.351 s, one millisecond either side of the end, so the
    // check doesn't hang on rounding at exactly 0.35.
    advance(0.349);
    EXPECT_TRUE(c.isShowing());
    advance(0.002);
    EXPECT_FALSE(c.isShowing());

    // Hiding again while hidden only brings the line back.
    c.bottomprogressView()->setHidden(true);
    c.hideControl();
    EXPECT_FALSE(c.bottomprogressView()->isHidden());
    EXPECT_TRUE(c.portraitControlView()->isHidden());
    EXPECT_EQ(pendingHides(), 0);
    advance(1);
    EXPECT_FALSE(c.isShowing());

    c.showControl();
    EXPECT_FALSE(c.portraitControlView()->isHidden());
    EXPECT_TRUE(c.bottomprogressView()->isHidden());
    // The overlay is already back, but the flag waits for the end of the show block, just as it
    // did for the hide.
    EXPECT_FALSE(c.isShowing());
    advance(0.35);
    EXPECT_TRUE(c.isShowing());
}

TEST_F(CoordinatorTest, HidingLogsAndTheStatusBarFadesInFullScreen) {
    auto& c = *coordinator;
    // Capture has to begin before the hide whose message it looks for.
    LogCapture log;
    c.hideControl();
    EXPECT_TRUE(log.contains("隐藏"));

    auto& app = UIApplication::sharedApplication();
    c.setOrientationLandscapeConstraint();  // hides the bar at once, the show fades it in
    advance(0.35);
    EXPECT_FALSE(app.isStatusBarHidden());
    c.hideControl();
    // The hidden property changes at once and only the presented alpha takes time: above 0 after
    // 0.1 s, and 0 after 0.4 s, past the end of the 0.35 s block.
    EXPECT_TRUE(app.isStatusBarHidden());
    advance(0.1);
    EXPECT_GT(app.statusBarPresentationAlpha(), 0.0) << "fades rather than vanishing";
    advance(0.3);
    EXPECT_EQ(app.statusBarPresentationAlpha(), 0.0);
}

TEST_F(CoordinatorTest, HidesSevenSecondsAfterAShowCompletes) {
    auto& c = *coordinator;
    c.hideControl();
    advance(0.35);
    c.showControl();
    advance(0.35);  // the show completes now
    ASSERT_TRUE(c.isShowing());
    // The fade-out is queued by the end of the show block, not by the call, so the controls go
    // 0.35 + 7 = 7.35 s after showControl().
    EXPECT_EQ(pendingHides(), 1);
    advance(7.0 - 0.001);
    EXPECT_FALSE(c.portraitControlView()->isHidden());
    advance(0.002);
    // Running out is an ordinary hide: the overlay goes and the line returns at once, and the flag
    // follows after another 0.35 s.
    EXPECT_TRUE(c.portraitControlView()->isHidden());
    EXPECT_FALSE(c.bottomprogressView()->isHidden());
    advance(0.35);
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(pendingHides(), 0);
}

// What happens 3 s into the fade-out decides when, or whether, it runs out.
struct FadeCase {
    const char* name;
    // Takes the base class, so an act can use only what every coordinator offers.
    std::function<void(KXBasicMediaControlView&)> act;
    double hiddenAfter;  // seconds after the act; < 0: never by itself
};

// gtest calls this to print the parameter in its messages; without it the struct would appear as
// raw bytes.
void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class FadeRestartTest : public CoordinatorTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeRestartTest, AShowAHideOrARotationRestartsOrCancelsTheFadeOut) {
    auto& c = *coordinator;
    c.hideControl();
    advance(0.35);
    c.showControl();
    // 0.35 s finish the show block and start the 7 s, so the act comes with 4 s still to run.
    advance(0.35 + 3);
    GetParam().act(c);
    // There may be none yet, while the act's own block is running, but never two: a leftover one
    // would hide the controls too early.
    EXPECT_LE(pendingHides(), 1);
    // Either overlay counts, because some of the acts change the orientation.
    auto visible = [&] { return !c.portraitControlView()->isHidden() || !c.landScapeControlView()->isHidden(); };
    const double after = GetParam().hiddenAfter;
    // 20 s is well beyond 7.35 s, so a fade-out that had survived or been started again would have
    // run by now and left a trace.
    if (after < 0) {
        advance(20);
        EXPECT_FALSE(c.isShowing());
        EXPECT_EQ(pendingHides(), 0);
        return;
    }
    // 3 + 4.1 = 7.1 s after the first show completed. The act's own block has ended as well, so
    // exactly one new fade-out must be waiting.
    advance(4.1);  // past the first 7 s
    EXPECT_TRUE(visible()) << "the old fade-out still ran";
    EXPECT_EQ(pendingHides(), 1);
    // For 7.35 this advances 3.249 s, to 7.349 s after the act; the next step crosses the deadline
    // at 7.351 s.
    advance(after - 4.1 - 0.001);
    EXPECT_TRUE(visible());
    advance(0.002);
    EXPECT_FALSE(visible());
}

// 7.35 is the act's 0.35 s block plus a fresh 7 s. AnotherShow clears the flag first because
// showControl() is a toggle and would hide controls that count as showing.
INSTANTIATE_TEST_SUITE_P(
    Acts, FadeRestartTest,
    ::testing::Values(
        FadeCase{"AnotherShow", [](KXBasicMediaControlView& c) { c.setIsShowing(false); c.showControl(); }, 7.35},
        FadeCase{"AHide", [](KXBasicMediaControlView& c) { c.hideControl(); }, -1},
        FadeCase{"IntoLandscape", [](KXBasicMediaControlView& c) { c.setOrientationLandscapeConstraint(); }, 7.35},
        FadeCase{"BackToPortrait",
                 [](KXBasicMediaControlView& c) {
                     // The test has been in portrait so far, so the model is set to full screen
                     // first to give the next call something to come back from.
                     c.playerStatusModel()->setFullScreen(true);
                     c.setOrientationPortraitConstraint();
                 },
                 7.35},
        FadeCase{"TheFullScreenButton", [](KXBasicMediaControlView& c) { c.portraitFullScreenButtonClick(); }, 7.35}),
    [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

// The player view's single tap (isShowing ? hide : show) during a show
// block still reads the old flag and starts another show.
TEST_F(CoordinatorTest, ATapDuringTheShowBlockStartsAnotherShow) {
    auto& c = *coordinator;
    auto weak = std::weak_ptr<KXBasicMediaControlView>(coordinator);
    auto tap = UITapGestureRecognizer::create();
    // The action holds the coordinator weakly. The player owns the recogniser and also holds the
    // coordinator as a subview, so a strong capture would close a cycle and keep them alive.
    tap->addAction(nullptr, [weak](UIGestureRecognizer* g) {
        auto c = weak.lock();
        // The action also runs for other recogniser states, and only the end of the tap may
        // toggle.
        if (!c || g->state() != UIGestureRecognizerState::Ended) return;
        if (c->isShowing()) c->hideControl();
        else c->showControl();
    });
    player->addGestureRecognizer(tap);

    c.hideControl();
    advance(0.35);
    c.showControl();
    advance(0.1);
    // The show began 0.1 s ago, so 0.25 s of its block remain.
    const double firstCompletion = clock.now() + 0.25;
    tapOn(c.portraitControlView());  // 0.05 s down, recognised at the lift
    ASSERT_FALSE(c.portraitControlView()->isHidden()) << "the tap hid the controls";
    // Computed after tapOn because the tap moves the clock. With the show at 0 the finger lifts at
    // 0.15 s, so the blocks end at 0.35 s and 0.50 s and their fade-outs would fall at 7.35 s and
    // 7.50 s.
    const double secondCompletion = clock.now() + 0.35;
    EXPECT_GT(secondCompletion, firstCompletion);
    EXPECT_LE(pendingHides(), 1);

    // The first block's fade-out is replaced by the second's.
    advance(firstCompletion + 7.0 - clock.now() + 0.001);
    EXPECT_FALSE(c.portraitControlView()->isHidden());
    advance(secondCompletion + 7.0 - clock.now() - 0.002);
    EXPECT_FALSE(c.portraitControlView()->isHidden());
    advance(0.003);
    EXPECT_TRUE(c.portraitControlView()->isHidden());
}

TEST_F(CoordinatorTest, RotatingShowsHiddenControlsInLandscapeButNotBackInPortrait) {
    auto& c = *coordinator;
    c.hideControl();
    advance(0.35);

    // Going into landscape starts a show even from hidden. The way back keeps whatever was there,
    // so hidden controls stay hidden and no fade-out is queued.
    c.setOrientationLandscapeConstraint();
    advance(0.35);
    EXPECT_TRUE(c.isShowing());
    EXPECT_EQ(seen(c), (Seen{false, true, true, false, false}));

    c.hideControl();
    advance(0.35);
    c.setOrientationPortraitConstraint();
    advance(0.35);
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(seen(c), (Seen{false, false, false, true, false}));
    EXPECT_EQ(pendingHides(), 0);

    // Shown in landscape, back in portrait shown, the fade-out running.
    c.setOrientationLandscapeConstraint();
    advance(0.35);
    c.setOrientationPortraitConstraint();
    EXPECT_EQ(seen(c), (Seen{true, false, false, false, false}));
    advance(0.35 + 7);
    EXPECT_TRUE(c.portraitControlView()->isHidden());
}

TEST_F(CoordinatorTest, AfterTheEndOfPlayTheSwitchesShowTheControlsAtOnce) {
    auto& c = *coordinator;
    c.hideControl();
    advance(0.35);
    c.playerStatusModel()->setPlayDidEnd(true);

    c.setOrientationLandscapeConstraint();
    // The bottom line stays visible, left over from the earlier hide. After the end of play the
    // switch only reveals the overlay and runs no show block, so neither the line nor the flag
    // changes and no fade-out starts.
    EXPECT_EQ(seen(c), (Seen{false, true, true, true, false}));
    EXPECT_FALSE(c.isShowing()) << "showing is left alone";
    EXPECT_EQ(pendingHides(), 0);

    c.setOrientationPortraitConstraint();
    EXPECT_EQ(seen(c), (Seen{true, false, false, true, false}));
    // The host still hears of both switches, in order.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"FullScreenButtonClick", "exetFullScreenButtonClick"}));
}

TEST_F(CoordinatorTest, HostOperationsOfTheBaseView) {
    auto base = KXMediaControlView::create();
    auto anchor = UIView::create(CGRectMake(10, 20, 300, 200));
    window->addSubview(anchor);
    base->setAnchorView(anchor);
    window->layoutIfNeeded();
    // The view fills the anchor's bounds, so its origin is 0, 0 and not the anchor's own 10, 20.
    EXPECT_EQ(base->frame(), CGRectMake(0, 0, 300, 200));

    // Unlike the coordinator's, the base view's hide and show change the flag at once, with no
    // clock step in between.
    base->hide();
    EXPECT_FALSE(base->isShowing());
    base->show();
    EXPECT_TRUE(base->isShowing());
    base->setEnable(false);
    EXPECT_FALSE(base->isUserInteractionEnabled());

    base->hide();
    // Takes a point in time, not a delay, hence the sum with now. The steps below stop at 1.99 s
    // and 2.01 s.
    base->showAfterTime(dispatch::time(dispatch::kTimeNow, 2 * dispatch::kNsecPerSec));
    advance(1.99);
    EXPECT_TRUE(base->isHidden());
    advance(0.02);
    EXPECT_FALSE(base->isHidden());

    // A frame alone gives the bare view, without overlays.
    auto bare = makeView<KXBasicMediaControlView>(CGRectMake(0, 0, 10, 10));
    EXPECT_TRUE(bare->subviews().empty());
}

namespace {

// Writes down the construction steps as they run, and what they find.
class StepsControlView : public KXCustomMediaControlView {
public:
    // Filled while the views are being built, so that has to happen after the C++ constructor:
    // inside it, virtual calls wouldn't reach these overrides.
    std::vector<std::string> steps;
    // The note is written before the base call, so it shows what the step finds and not what it
    // leaves behind.
    void addAllSubViews() override {
        steps.push_back(std::string("addAllSubViews ") + (keyWindow() ? "window" : "no window"));
        KXCustomMediaControlView::addAllSubViews();
    }
    void addmodel() override {
        steps.push_back("addmodel");
        KXCustomMediaControlView::addmodel();
    }
    void makeSubViewsAction() override {
        // Reads the bottom line, which exists only once addAllSubViews has run.
        steps.push_back(std::string("makeSubViewsAction") + (isShowing() ? " showing" : "") +
                        (bottomprogressView()->isHidden() ? " line hidden" : ""));
    }
    void makeSubViewsConstraints() override {
        steps.push_back(std::string("makeSubViewsConstraints") +
                        (landScapeControlView()->isHidden() ? " landscape hidden" : ""));
        KXCustomMediaControlView::makeSubViewsConstraints();
    }
};

}  // namespace

TEST_F(CoordinatorTest, ConstructionRunsItsStepsInOrder) {
    auto c = makeControlView<StepsControlView>();
    // The flag and the hidden line are already set when the actions step runs. The missing suffix
    // on the last entry says the landscape overlay is still unhidden while its constraints are
    // made.
    EXPECT_EQ(c->steps, (std::vector<std::string>{"addAllSubViews window", "addmodel",
                                                  "makeSubViewsAction showing line hidden",
                                                  "makeSubViewsConstraints"}));
    EXPECT_TRUE(c->landScapeControlView()->isHidden()) << "hidden last";
}

TEST_F(CoordinatorTest, ACoordinatorThatGoesAwayTakesItsViewsOutOfTheWindow) {
    // Full screen puts both the landscape overlay and the bar to use. They are held by the window,
    // not by the coordinator's own view, so its removal alone wouldn't take them along.
    coordinator->shrinkOrFullScreen(true);
    advance(0.35);
    // Held weakly, so the test itself doesn't keep alive the views it expects to be released.
    std::weak_ptr<UIView> land = coordinator->landScapeControlView();
    std::weak_ptr<UIView> bar = coordinator->KeepOutView();
    ASSERT_EQ(land.lock()->superview(), window);
    coordinator->removeFromSuperview();
    coordinator.reset();
    EXPECT_TRUE(land.expired());
    EXPECT_TRUE(bar.expired());
    EXPECT_EQ(window->subviews(), (std::vector<UIViewPtr>{player}));
}

TEST_F(CoordinatorTest, AWindowLetGoTakesThePlayerAndTheCoordinatorWithIt) {
    std::weak_ptr<KXCustomMediaControlView> weak = coordinator;
    std::weak_ptr<UIWindow> weakWindow = window;
    // The fixture's own references go first, which leaves the window as the last owner. If the
    // coordinator owned the window in return, the two would keep each other alive and neither
    // pointer would expire.
    coordinator.reset();
    player.reset();
    window.reset();
    EXPECT_TRUE(weakWindow.expired());
    EXPECT_TRUE(weak.expired());
}
