// The player view's playback flow on the fake engine: starting, readiness,
// the start position, the progress timer, rendition switches, toasts,
// the coordinator it installs, and what it leaves behind.
#include <gmock/gmock.h>

#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;
using ::testing::Contains;
using ::testing::Not;

namespace {

// Drives a player view through whole playback runs and compares the view, its two overlays and the
// engine's log of calls, where a seek is kept as text such as "seek(42)". A test embeds a model,
// starts it, and moves time with the clock; an engine's media or open outcome has to be set after
// the start that creates it and before pending work runs. engine() is the newest engine, while
// engines.created() also keeps the earlier ones, which matters because a second start or a
// rendition switch makes a new engine. The log is searched as a whole, so each seek is looked for
// on the engine that should have made it.
bool seeked(const std::shared_ptr<kxtest::FakePlayer>& e, int64_t seconds) {
    return e->called("seek(" + std::to_string(seconds) + ")");
}

// The speed the viewer chose plays on in the new rendition, and the speed
// list marks what plays.
TEST_F(PlayerViewTest, ARenditionSwitchKeepsTheSpeedAndTheListMarksIt) {
    auto model = modelWithRenditions(3, 0);
    embed(model);
    startAndOpen(model, 300);
    auto landScape = view->currentLandScapeControlView();
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    clock.advance(0.5);
    // Layout is brought up to date after the turn, so that the tap meets the button where it now
    // lies.
    window->layoutIfNeeded();
    tapOn(landScape->speedBtn());
    clock.advance(0.6);
    // Rows follow the order of rates(): 0 is 2.0X, 1 is 1.5X, 2 is 1.0X and 3 is 0.5X.
    EXPECT_EQ(landScape->selectedRateIndex(), 2) << "1.0X plays at the start";
    landScape->didSelectRowAtIndexPath(landScape->rightPopTableView().get(), {0, 1});  // 1.5X
    ASSERT_FLOAT_EQ(engine()->playbackRate(), 1.5f);

    view->playResolutionVideoWithVideoIndex(1);
    // The switch has already made the new engine, so engine() is that one here. Its media must be
    // known before runPending() lets it open.
    engine()->setMedia(300, 300);
    clock.runPending();
    clock.advance(1.0);
    ASSERT_EQ(engines.created().size(), 2u);
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f) << "the new rendition plays at the speed chosen";

    engine()->setPlaybackRate(0.5f);  // another way to the engine than the list
    // The rate was changed behind the list's back; this call makes the overlay read it again, and
    // 0.5 moves the mark from row 1 to row 3.
    landScape->speedPlayChange();
    EXPECT_EQ(landScape->selectedRateIndex(), 3) << "the mark follows the rate that plays";
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    clock.advance(0.5);
}

}  // namespace

TEST_F(PlayerViewTest, ConstructionInstallsTheCoordinatorIndicatorAndCover) {
    auto model = modelWithUrl("http://media.test/a.mp4");
    model->setCoverUrl("file:///nonexistent/cover.png");
    embed(model);
    ASSERT_NE(view->customMediaControlView(), nullptr);
    EXPECT_EQ(view->customMediaControlView()->superview().get(), view.get());
    EXPECT_EQ(view->currentPortraitControlView(), view->customMediaControlView()->portraitControlView());
    EXPECT_EQ(view->rates(), (std::vector<std::string>{"2.0X", "1.5X", "1.0X", "0.5X"}));
    ASSERT_NE(view->activityView(), nullptr);
    EXPECT_TRUE(view->activityView()->isAnimating());
    EXPECT_EQ(view->activityView()->frame().size, (CGSize{40, 40}));
    EXPECT_EQ(view->activityView()->center(), (CGPoint{view->bounds().midX(), view->bounds().midY()}));
    ASSERT_NE(view->coverImageView(), nullptr);
    EXPECT_EQ(view->subviews().front(), view->coverImageView());  // the cover lies at the bottom
    // A model alone makes no engine: the view can show cover and indicator for as long as the host
    // likes, and the first start creates one.
    EXPECT_TRUE(engines.created().empty());

    // This view is given a superview but no model, so it begins without indicator and coordinator
    // and takes its size from the page at layout.
    auto bare = KXPlayerView::videoPlayerViewWithSuperView(page, engines.factory());
    EXPECT_EQ(bare->superview(), page);
    EXPECT_EQ(bare->getPlayer(), nullptr);
    EXPECT_EQ(bare->activityView(), nullptr);
    EXPECT_EQ(bare->customMediaControlView(), nullptr);
    window->layoutIfNeeded();
    EXPECT_EQ(bare->frame(), page->bounds());
    // Its first start brings the parts it lacked.
    bare->playWithModel(modelWithUrl("http://media.test/b.mp4"));
    EXPECT_NE(bare->getPlayer(), nullptr);
    EXPECT_NE(bare->customMediaControlView(), nullptr);
    // The page holds the view as its subview, so letting the local pointer go would not end it.
    bare->destroyVideo();
}

TEST_F(PlayerViewTest, MissingUrlOrModelShowsItsToastAndMakesNoEngine) {
    embed(modelWithUrl(""));
    view->playWithUrl("");
    EXPECT_EQ(toastText(), "请配置视频url");
    clock.advance(1.5);
    EXPECT_EQ(toastText(), "");  // gone after its second
    view->playWithModel(nullptr);
    EXPECT_EQ(toastText(), "请配置视频model");
    // Called directly, without a usable model, the set-up step must also stop short of an engine.
    view->configKXPlayer();
    EXPECT_TRUE(engines.created().empty());
}

TEST_F(PlayerViewTest, ReadinessHidesTheBusyIndicatorAndAppliesTheStartTime) {
    struct Case {
        double duration;
        double start;
        int64_t seekTo;         // -1: no seek to the start time
        double startAfter;
        const char* toast;
    };
    // The start time must be strictly less than the duration. 95.5 of 300 is used: its fraction is
    // dropped for seek(95) and the model's value returns to 0, so it is applied once. 95.5 of 90
    // and exactly 90 of 90 are refused: the toast appears and the model keeps its value.
    for (const Case& c : {Case{300, 95.5, 95, 0, ""}, Case{90, 95.5, -1, 95.5, "起播时间应该小于视频总时长"},
                          Case{90, 90, -1, 90, "起播时间应该小于视频总时长"}}) {
        SCOPED_TRACE(c.duration);
        auto model = modelWithUrl("http://media.test/a.mp4");
        model->setStartPlayTime(c.start);
        embed(model);
        startAndOpen(model, c.duration);
        EXPECT_FALSE(view->activityView()->isAnimating());
        EXPECT_TRUE(view->activityView()->isHidden());
        EXPECT_TRUE(seeked(engine(), 0));  // the position of the item before: none
        // A row with -1 is judged by the toast and the kept start time below.
        if (c.seekTo >= 0) {
            EXPECT_TRUE(seeked(engine(), c.seekTo));
        }
        EXPECT_DOUBLE_EQ(model->startPlayTime(), c.startAfter);
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_NE(view->singleTap(), nullptr);
        EXPECT_NE(view->landbrvoview(), nullptr);
        // Each row needs a view and an engine of its own, or the log and the start position of the
        // row before would carry over.
        view->destroyVideo();
        view.reset();
    }
}

TEST_F(PlayerViewTest, ASecondStartBeginsWhereTheFirstItemWas) {
    auto first = modelWithUrl("http://media.test/a.mp4");
    embed(first);
    startAndOpen(first, 300);
    clock.advance(42.7);
    auto old = engine();
    auto second = modelWithUrl("http://media.test/b.mp4");
    startAndOpen(second, 300);
    EXPECT_NE(engine(), old);
    EXPECT_TRUE(old->isShutDown());
    // The position is carried over by the view, even to another address: 42.7 seconds played on
    // the first item become a seek to 42 on the second.
    EXPECT_TRUE(seeked(engine(), 42));
    EXPECT_EQ(view->currentPlayerItem(), second);
}

TEST_F(PlayerViewTest, TheTimerFeedsBothOverlaysAndFreezesTheTimeDuringASwitch) {
    auto model = modelWithRenditions(3, 0);
    embed(model);
    startAndOpen(model, 125);
    clock.advance(30);
    EXPECT_EQ(portraitTime(), "00:30");
    // The slider holds a fraction of the duration, here 30 / 125 = 0.24.
    EXPECT_NEAR(view->currentPortraitControlView()->videoSlider()->value(), 30.0 / 125, 1e-6);
    EXPECT_EQ(view->currentLandScapeControlView()->currentTimeLabel()->text(), "00:30");

    view->playResolutionVideoWithVideoIndex(1);
    // Set on the new engine before the clock moves, so it never becomes ready and the view stays
    // in the middle of the switch. Otherwise the five seconds below would finish it.
    engine()->setOpenOutcome(kxtest::FakePlayer::OpenOutcome::Stalls);
    EXPECT_TRUE(view->isSwitchResolution());
    EXPECT_TRUE(view->activityView()->isAnimating());
    clock.advance(5);  // the new engine is not ready yet
    EXPECT_EQ(portraitTime(), "00:30");
    // The old picture stays above the new one until the new engine has drawn.
    const auto& subs = view->subviews();
    auto oldPicture = engines.created()[0]->sinkView();
    auto newPicture = engines.created()[1]->sinkView();
    // The index is the depth: subviews are listed from the bottom up, so a smaller one lies
    // further back. The old picture even covers the controls meanwhile.
    auto at = [&](const UIViewPtr& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_LT(at(newPicture), at(view->customMediaControlView()));
    EXPECT_LT(at(view->customMediaControlView()), at(oldPicture));
}

// A second switch made before the first one's engine is ready starts where
// the item was, not where that engine stands (at its start).
TEST_F(PlayerViewTest, TwoQuickSwitchesPlayOnWhereTheItemWas) {
    auto model = modelWithRenditions(3, 0);
    embed(model);
    startAndOpen(model, 125);
    clock.advance(30);
    view->playResolutionVideoWithVideoIndex(1);
    view->playResolutionVideoWithVideoIndex(2);
    // Only the third engine is given media; the second was replaced before pending work ran and
    // never got to play. The 30 seconds must therefore come from what the view remembered at the
    // first switch.
    engine()->setMedia(125, 125);
    clock.runPending();
    EXPECT_TRUE(seeked(engine(), 30));
    EXPECT_EQ(portraitTime(), "00:30");
}

TEST_F(PlayerViewTest, ABadRenditionIndexKeepsThePlayingEngine) {
    auto model = modelWithRenditions(2, 0);
    embed(model);
    startAndOpen(model, 60);
    // Two renditions allow 0 and 1, so these are the nearest values outside on either side. The
    // index is checked before anything is torn down: no new engine, no shutdown and no switch
    // under way.
    for (int64_t bad : {int64_t(-1), int64_t(2)}) {
        view->playResolutionVideoWithVideoIndex(bad);
        EXPECT_EQ(engines.created().size(), 1u);
        EXPECT_FALSE(engine()->isShutDown());
        EXPECT_FALSE(view->isSwitchResolution());
    }
    EXPECT_TRUE(log.contains("index参数不在范围内,index = 2"));
}

TEST_F(PlayerViewTest, ProtocolSeekShowsTheIndicatorAndSeeksToWholeSeconds) {
    auto model = modelWithUrl("http://media.test/a.mp4");
    embed(model);
    startAndOpen(model, 181);
    // The argument is a fraction of the duration: 0.5 of 181 is 90.5, cut to 90.
    view->seekTo(0.5);
    EXPECT_TRUE(seeked(engine(), 90));
    EXPECT_TRUE(view->activityView()->isAnimating());
    clock.runPending();  // the engine reports its load state after the seek
    EXPECT_FALSE(view->activityView()->isAnimating());
}

TEST_F(PlayerViewTest, OnlyAnExactPlainCoordinatorIsInstalled) {
    class Derived : public KXBasicMediaControlView {};
    embed(modelWithUrl("http://media.test/a.mp4"));
    auto custom = view->customMediaControlView();
    auto derived = makeView<Derived>(CGRectZero);
    // A subclass is not accepted, yet the call still takes the installed coordinator off the view,
    // which is then left with none.
    view->setMediaController(derived);
    EXPECT_EQ(view->customMediaControlView(), nullptr);
    EXPECT_EQ(view->basicMediaControlView(), nullptr);
    EXPECT_EQ(custom->superview(), nullptr);

    auto plain = KXBasicMediaControlView::create();
    view->setMediaController(plain);
    EXPECT_EQ(view->basicMediaControlView(), plain);
    EXPECT_EQ(plain->superview().get(), view.get());
    // The portrait overlay now comes from the new coordinator, so a pointer fetched before the
    // exchange would be stale.
    EXPECT_EQ(view->currentPortraitControlView(), plain->portraitControlView());
}

TEST_F(PlayerViewTest, ReleaseAndDestroyLeaveNothingOnScreen) {
    auto model = modelWithUrl("http://media.test/a.mp4");
    embed(model);
    startAndOpen(model, 60);
    auto landScape = view->currentLandScapeControlView();
    auto keepOut = view->customMediaControlView()->KeepOutView();
    // The landscape overlay hangs on the window, not on the player view, so it does not go with
    // the view's own subviews and has to be removed separately.
    ASSERT_EQ(landScape->superview(), window);
    auto theEngine = engine();
    std::weak_ptr<KXPlayerView> weak = view;
    std::weak_ptr<UIView> picture = theEngine->sinkView();

    // Two owners let go here, the page and the test. If a timer or callback still held the view
    // strongly, weak would not expire and the engine would play on.
    view->removeFromSuperview();  // the host lets go
    view.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(theEngine->isShutDown());
    EXPECT_EQ(landScape->superview(), nullptr);
    if (keepOut) {
        EXPECT_EQ(keepOut->superview(), nullptr);
    }
    clock.advance(5);  // nothing scheduled for the released view runs

    embed(model);
    startAndOpen(model, 60);
    landScape = view->currentLandScapeControlView();
    // This time the test keeps its pointer: destroyVideo() alone must take the view and its
    // overlay off screen and drop the engine, while the object lives on.
    view->destroyVideo();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(landScape->superview(), nullptr);
    EXPECT_EQ(view->getPlayer(), nullptr);
    EXPECT_EQ(view->playerLayerView(), nullptr);
}

TEST_F(PlayerViewTest, LandscapeButtonsFollowWhatPlays) {
    auto model = modelWithRenditions(3, 1);
    embed(model);
    startAndOpen(model, 60);
    auto landScape = view->currentLandScapeControlView();
    EXPECT_EQ(landScape->resolutionBtn()->currentTitle(), "720p");  // the default rendition, not the first
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    clock.advance(0.5);
    EXPECT_TRUE(landScape->playOrPauseSmallBtn()->isSelected());  // selected = playing
}

// A host that keeps what it is told of failures.
class FailureHost : public KXPlayerviewDelegate {
public:
    std::vector<std::string> failures;
    void playbackFailed(const std::string& description) override { failures.push_back(description); }
};

TEST_F(PlayerViewTest, AFailedItemStopsTheBusyIndicatorAndShowsPaused) {
    auto model = modelWithUrl("http://media.test/a.mp4");
    embed(model);
    auto host = std::make_shared<FailureHost>();
    view->setDelegate(host);
    view->playWithModel(model);
    // playWithModel() is used instead of startAndOpen() so that the outcome can be set between the
    // start and the opening.
    engine()->setOpenOutcome(kxtest::FakePlayer::OpenOutcome::NotMedia);
    clock.runPending();
    ASSERT_EQ(view->getPlayer()->state(), KXPlayerStateFailed);
    EXPECT_FALSE(view->activityView()->isAnimating());
    EXPECT_TRUE(view->currentPortraitControlView()->playOrPauseBtn()->isSelected());  // selected = paused
    EXPECT_FALSE(view->currentLandScapeControlView()->playOrPauseSmallBtn()->isSelected());
    // The host hears why, once, in words.
    EXPECT_EQ(host->failures, std::vector<std::string>{"http://media.test/a.mp4 is damaged or not a media file"});
}

TEST_F(PlayerViewTest, AnEndedItemShowsPlayOnBothOverlays) {
    auto model = modelWithUrl("http://media.test/a.mp4");
    embed(model);
    startAndOpen(model, 10);
    ASSERT_FALSE(view->currentPortraitControlView()->playOrPauseBtn()->isSelected());
    // Eleven seconds carry a ten-second item past its end, so the view stops without a command
    // from the viewer.
    clock.advance(11);
    ASSERT_EQ(view->getPlayer()->state(), KXPlayerStateStopped);
    EXPECT_FALSE(engine()->isPlaying());
    EXPECT_TRUE(view->currentPortraitControlView()->playOrPauseBtn()->isSelected());  // selected = paused
    EXPECT_FALSE(view->currentLandScapeControlView()->playOrPauseSmallBtn()->isSelected());  // selected = playing
}

// A switch keeps what the viewer chose: paused stays paused, playing plays on,
// and both overlays' buttons say so.
TEST_F(PlayerViewTest, ARenditionSwitchKeepsThePlayOrPauseTheViewerChose) {
    struct Case {
        const char* name;
        bool landscape;  // pause with the landscape overlay's button in full screen
        bool pause;
    };
    for (const Case c : {Case{"portrait, paused", false, true}, Case{"landscape, paused", true, true},
                         Case{"portrait, playing", false, false}, Case{"landscape, playing", true, false}}) {
        SCOPED_TRACE(c.name);
        auto model = modelWithRenditions(3, 0);
        embed(model);
        startAndOpen(model, 300);
        auto portrait = view->currentPortraitControlView();
        auto landScape = view->currentLandScapeControlView();
        if (c.landscape) {
            UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
            clock.advance(0.5);
            window->layoutIfNeeded();
        }
        if (c.pause) tapOn(c.landscape ? UIViewPtr(landScape->playOrPauseSmallBtn()) : UIViewPtr(portrait->playOrPauseBtn()));
        clock.advance(1.0);
        ASSERT_EQ(engine()->isPlaying(), !c.pause);

        // The list of engines grows from row to row, so the switch is measured against the count
        // just before it.
        const size_t engineCount = engines.created().size();
        view->playResolutionVideoWithVideoIndex(1);
        engine()->setMedia(300, 300);
        clock.runPending();
        clock.advance(1.0);
        ASSERT_EQ(engines.created().size(), engineCount + 1);
        EXPECT_EQ(engine()->isPlaying(), !c.pause);
        // The two buttons use opposite senses: with pause true the portrait one is selected and
        // the landscape one is not.
        EXPECT_EQ(portrait->playOrPauseBtn()->isSelected(), c.pause);
        EXPECT_EQ(landScape->playOrPauseSmallBtn()->isSelected(), !c.pause);

        // The orientation belongs to the shared device, not to the view, so it is turned back
        // before the next row, which may expect portrait.
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
        clock.advance(0.5);
        view->destroyVideo();
        view.reset();
    }
}
