// The demo host on the fake engine and the manual clock: its screens, the
// floating window hand-off, what it says at the end or on an error, and
// keys that reach the same operations as touches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "apps/demo/demo_app.h"
#include "controls/KXResolutionCell.h"
#include "platform/foundation/log.h"
#include "platform/foundation/output_volume.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/core/fake_engine.h"
#include "tests/support/app_scope.h"
#include "tests/support/testing.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;
using kxtest::FakeEngineFactory;
using kxtest::FakePlayer;

namespace {

// Runs the demo host against a fake engine and a clock that moves only when a test advances it.
// SetUp builds a host with two items. A test then opens an item or sends a key, button event or
// row choice, lets the queued work run, and checks the screen, the status texts and the newest
// fake engine. Device orientation and output volume are process-wide, so tests read them through
// their shared objects instead of through the host. TearDown drops the host before the scope it
// was created in.
class DemoAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_.emplace("kxdemo-app", kxtest::AppScope::Window::None);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, where
        // resetting a host that was never created is harmless.
        ASSERT_TRUE(scope_->ok());
        std::vector<kxdemo::DemoItem> items;
        for (const char* name : {"first", "second"}) {
            // The lambda keeps the pointer itself, which stays valid after the loop because it
            // points to a string literal. Each call builds a new model, so opening an item twice
            // never shares one.
            items.push_back({name, "a line", "a description", [name] {
                                 auto m = KXPlayerModel::create();
                                 m->setTitle(name);
                                 m->setVideoURL(std::string("http://media.test/") + name + ".mp4");
                                 return m;
                             }});
        }
        // The first callback only counts, so quitting can be checked without ending the process.
        // The second toggles the device: from any landscape orientation to portrait, otherwise to
        // landscape right, so two calls from portrait end in portrait.
        app = kxdemo::DemoApp::create(std::move(items), {[this] { ++quits; }, [] {
                                                             auto& d = UIDevice::currentDevice();
                                                             d.setOrientation(UIDeviceOrientationIsLandscape(d.orientation())
                                                                                  ? UIDeviceOrientationPortrait
                                                                                  : UIDeviceOrientationLandscapeRight);
                                                         },
                                                         engines.factory()});
    }
    void TearDown() override {
        // scope_ is declared last, so left to the destructor it would go first, with the host
        // still alive. The explicit resets turn that order round.
        app.reset();
        scope_.reset();
    }
    // Opens an item and lets the fake engine open it with a 60 s length.
    void open(size_t index) {
        app->openItem(index);
        // The length is set before the queued work runs, so that work already finds a 60 s item.
        engines.last()->setMedia(60, 60);
        clock.runPending();
        clock.advance(1.1);  // a progress tick: the coordinator then knows the view it floats
        // frame() returns the stored rectangle without running layout, so pending constraints must
        // be applied before a test reads positions.
        app->window()->layoutIfNeeded();
    }
    void key(const std::string& name) {
        // A fatal assertion returns from this helper only: a refused key marks the test as failed,
        // but the calling test goes on with its next line.
        ASSERT_TRUE(app->handleKey(name)) << name;
        clock.runPending();
        app->window()->layoutIfNeeded();
    }
    // Follows the newest engine, so its result changes when another item is opened. A test that
    // needs the earlier engine must keep its pointer first.
    std::shared_ptr<FakePlayer> engine() const { return engines.last(); }
    // The rows of the open side list that carry the mark.
    std::vector<int64_t> markedRows(const KXLandScapeControlViewPtr& land) {
        app->window()->layoutIfNeeded();
        std::vector<int64_t> rows;
        const auto& list = land->rightPopTableView();
        for (int64_t r = 0; r < list->numberOfRowsInSection(0); ++r) {
            // The cast gives null for a missing cell or one of another type, and such a row counts
            // as unmarked. A border wider than zero is the mark, so a result of {2} means that row
            // 2 has it and no other row does.
            auto cell = std::dynamic_pointer_cast<KXResolutionCell>(list->cellForRowAtIndexPath({0, r}));
            if (cell && cell->containerView()->layer()->borderWidth() > 0) rows.push_back(r);
        }
        return rows;
    }
    bool landscape() const { return UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation()); }

    ManualClockScope clock;
    LogCapture log;
    FakeEngineFactory engines;
    std::shared_ptr<kxdemo::DemoApp> app;
    int quits = 0;

private:
    std::optional<kxtest::AppScope> scope_;
};

TEST_F(DemoAppTest, AnItemOpensUnderTheStatusBarAndTheBackButtonReturnsToTheList) {
    ASSERT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home);
    open(1);
    ASSERT_EQ(app->screen(), kxdemo::DemoApp::Screen::Detail);
    ASSERT_TRUE(app->playerView());
    EXPECT_EQ(engine()->url(), "http://media.test/second.mp4");
    const CGRect f = app->playerView()->frame();
    EXPECT_EQ(f.origin.y, 47);
    EXPECT_EQ(f.width(), 390);
    // 390 * 9 / 16 is 219.375, the 16:9 height for the full width.
    EXPECT_DOUBLE_EQ(f.height(), 390.0 * 9 / 16);
    EXPECT_EQ(app->playerView()->currentPortraitControlView()->titleLabel()->text(), "second");
    EXPECT_EQ(app->playerView()->currentLandScapeControlView()->titleLabel()->text(), "second");

    // The portrait overlay's back button, as a finger would press it.
    app->playerView()->currentPortraitControlView()->backBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home);
    EXPECT_FALSE(app->playerView());
    // The engine can still be asked here because the factory keeps handing it out after the player
    // view is gone.
    EXPECT_TRUE(engine()->isShutDown()) << "leaving the detail screen ends the engine";
}

TEST_F(DemoAppTest, TheFloatingWindowGoesOverTheListComesBackOnATapAndCloses) {
    open(0);
    // This pointer keeps the view alive after the host lets go of it, so its frame and its missing
    // superview can still be checked at the end.
    auto view = app->playerView();
    view->currentPortraitControlView()->FloatingBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(app->isFloating());
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home);
    EXPECT_EQ(view->frame().size.width, 224) << "the player view lives in the floating window";
    EXPECT_FALSE(engine()->isShutDown());

    app->floatingWindowClick();
    EXPECT_FALSE(app->isFloating());
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Detail);
    EXPECT_EQ(view->frame().size.width, 390) << "back at its place on the detail screen";

    view->currentPortraitControlView()->FloatingBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(app->isFloating());
    app->WindowCloseBackButtonClick();
    EXPECT_FALSE(app->isFloating());
    EXPECT_FALSE(app->playerView());
    EXPECT_TRUE(engine()->isShutDown());
    EXPECT_EQ(app->homeStatus(), "The floating window was closed.");
    EXPECT_EQ(view->superview(), nullptr);
}

TEST_F(DemoAppTest, TheEndAndAnErrorAreSaidOnTheScreenForTheCurrentEngineOnly) {
    struct Case {
        int reason;
        kxe::ErrorCode error;
        std::string said;
    } cases[] = {
        {kxe::FinishReasonPlaybackEnded, kxe::ErrorCode::None, "The item has ended. Press play to watch it again."},
        {kxe::FinishReasonPlaybackError, kxe::ErrorCode::DemuxMalformed,
         "Cannot play this item: http://media.test/second.mp4 is damaged or not a media file"},
        {kxe::FinishReasonUserExited, kxe::ErrorCode::None, ""},
    };
    for (const Case& c : cases) {
        open(0);
        auto stale = engine();
        open(1);  // a finish from the item before is none of this screen's business
        // The old engine reports an error, not a plain end, so a report that got through would
        // leave a failure text in the status.
        stale->finish(kxe::FinishReasonPlaybackError, kxe::ErrorCode::IoUnspecified);
        // Without this run the empty status could merely mean that the report was still waiting in
        // the queue.
        clock.runPending();
        EXPECT_EQ(app->detailStatus(), "");
        engine()->finish(c.reason, c.error);
        clock.runPending();
        EXPECT_EQ(app->detailStatus(), c.said) << c.reason;
    }
}

TEST_F(DemoAppTest, AFailureIsSaidInWordsAndTryAgainOpensTheItemAnew) {
    open(1);
    ASSERT_TRUE(app->retryButton());
    EXPECT_TRUE(app->retryButton()->isHidden()) << "nothing to try again yet";
    engine()->finish(kxe::FinishReasonPlaybackError, kxe::ErrorCode::IoHttpClientError, "Server returned 404 Not Found");
    clock.runPending();
    // The sentence takes the status from the engine's message and adds the item's address.
    // failureOf gives this text alone, while the detail screen puts "Cannot play this item: " in
    // front.
    const std::string words = "The server answered 404 Not Found for http://media.test/second.mp4";
    EXPECT_EQ(app->detailStatus(), "Cannot play this item: " + words);
    EXPECT_EQ(app->failureOf(1), words);
    EXPECT_EQ(app->failureOf(0), "");
    ASSERT_FALSE(app->retryButton()->isHidden());

    // Taken before the button is pressed, because engine() then returns the new one. Holding it
    // also keeps its address from being reused, so the comparison of pointers below is sound.
    auto failed = engine();
    app->retryButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    clock.runPending();
    EXPECT_TRUE(failed->isShutDown());
    ASSERT_NE(engine(), failed) << "a fresh engine for the same item";
    EXPECT_EQ(engine()->url(), "http://media.test/second.mp4");
    EXPECT_EQ(app->detailStatus(), "");
    EXPECT_TRUE(app->retryButton()->isHidden());
    EXPECT_EQ(app->failureOf(1), "") << "this time it has not failed (yet)";
}

TEST_F(DemoAppTest, SpeedKeysStepFromTheRateChosenInTheList) {
    open(0);
    key("f");
    auto land = app->playerView()->currentLandScapeControlView();
    ASSERT_TRUE(land);
    land->speedBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    clock.runPending();
    // Rows run from fast to slow: 0 is 2.0X, 1 is 1.5X, 2 is 1.0X and 3 is 0.5X. A faster step
    // therefore lowers the index.
    land->didSelectRowAtIndexPath(land->rightPopTableView().get(), {0, 3});  // 0.5X
    clock.runPending();
    ASSERT_FLOAT_EQ(engine()->playbackRate(), 0.5f);
    // From row 3 this leads to row 2, 1.0X. Keys that counted from the starting rate of 1.0X
    // instead would give 1.5X here.
    key("]");
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.0f) << "one row faster than the list's choice";
    EXPECT_EQ(land->selectedRateIndex(), 2);
    land->didSelectRowAtIndexPath(land->rightPopTableView().get(), {0, 0});  // 2.0X
    clock.runPending();
    key("[");
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f);
}

TEST_F(DemoAppTest, TheSpeedListMarksTheRateThatPlays) {
    using Rows = std::vector<int64_t>;
    open(0);
    key("f");
    auto land = app->playerView()->currentLandScapeControlView();
    land->speedBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    clock.advance(0.6);
    EXPECT_EQ(markedRows(land), Rows{2}) << "1.0X plays at the start";
    key("]");
    ASSERT_FLOAT_EQ(engine()->playbackRate(), 1.5f);
    EXPECT_EQ(markedRows(land), Rows{1}) << "the open list's mark moves with the keys";
    key("]");
    EXPECT_EQ(markedRows(land), Rows{0});

    key("escape");
    key("escape");
    open(1);  // a new item plays at 1.0X
    ASSERT_FLOAT_EQ(engine()->playbackRate(), 1.0f);
    key("f");
    // Fetched again so that the rows are read from the overlay of the player now on screen.
    land = app->playerView()->currentLandScapeControlView();
    land->speedBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    clock.advance(0.6);
    // The last mark was on row 0, so a choice carried over from the first item would show up as
    // {0}.
    EXPECT_EQ(markedRows(land), Rows{2}) << "not 2.0X while 1.0X plays";
}

TEST_F(DemoAppTest, KeysReachTheOperationsOfTheButtonsAndTheViewInPortraitAndFullScreen) {
    open(0);
    // Starting at 20 s leaves room both ways within the 60 s item: one step right gives 25, two
    // steps left give 15.
    engine()->setCurrentPlaybackTime(20);
    clock.runPending();
    ASSERT_TRUE(engine()->isPlaying());
    key("space");
    EXPECT_FALSE(engine()->isPlaying()) << "the portrait play button pauses";
    key("space");
    EXPECT_TRUE(engine()->isPlaying());

    key("right");
    EXPECT_NEAR(engine()->currentPlaybackTime(), 25, 0.5);
    key("left");
    key("left");
    EXPECT_NEAR(engine()->currentPlaybackTime(), 15, 0.5);

    // The volume is shared by the process, so the step is measured from its present value and not
    // from a fixed one.
    const float before = OutputVolume::shared().value();
    key("down");
    EXPECT_NEAR(OutputVolume::shared().value(), before - 0.1f, 0.01);

    key("]");
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f);
    key("]");
    key("]");  // no faster than the list's fastest
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 2.0f);
    // The rows went 2, 1, 0 and stayed at 0. One step back gives 1.5X at once, so the press beyond
    // the fastest rate was not counted.
    key("[");
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f);

    key("f");
    EXPECT_TRUE(landscape()) << "the full-screen button turns the device";
    // Read after the turn, so that the size belongs to the present orientation.
    const CGRect screen = UIScreen::mainScreen().bounds();
    EXPECT_EQ(app->playerView()->frame().size, screen.size) << "the host lets the player fill the screen";
    key("space");
    EXPECT_FALSE(engine()->isPlaying()) << "the landscape play button";
    key("l");
    EXPECT_TRUE(app->playerView()->isLocked());
    key("l");
    EXPECT_FALSE(app->playerView()->isLocked());

    key("m");
    auto panel = MoreMoreView::current();
    ASSERT_TRUE(panel && panel->superview());
    key("escape");
    // The panel leaves its superview only once its closing time has passed, so the clock goes
    // slightly beyond it.
    clock.advance(MoreMoreView::kCloseDuration + 0.1);
    EXPECT_FALSE(panel->superview()) << "Escape closes the panel first";
    EXPECT_TRUE(landscape());
    key("escape");
    EXPECT_FALSE(landscape()) << "then leaves full screen";
    EXPECT_DOUBLE_EQ(app->playerView()->frame().origin.y, 47);
    key("escape");
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home) << "then the detail screen";
    key("escape");
    EXPECT_EQ(quits, 1) << "and on the list it quits";
}

TEST_F(DemoAppTest, OnTheListPlayerKeysDoNothingAndUnknownKeysAreRefused) {
    // True means that the key is known, not that it did anything: these are accepted on the list,
    // yet no engine is created.
    for (const char* k : {"space", "left", "f", "l", "s", "[", "m"}) EXPECT_TRUE(app->handleKey(k)) << k;
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home);
    EXPECT_FALSE(landscape());
    EXPECT_TRUE(engines.created().empty());
    for (const char* k : {"q", "F", "", "return"}) EXPECT_FALSE(app->handleKey(k)) << k;
    EXPECT_TRUE(app->handleKey("r"));
    EXPECT_TRUE(landscape()) << "r turns the device anywhere";
}

TEST_F(DemoAppTest, NumberKeysOpenTheListsRowsOnlyFromTheList) {
    // Number keys count from one, so "3" asks for index 2, past the two items. It is still
    // accepted as a known key.
    EXPECT_TRUE(app->handleKey("3"));
    EXPECT_EQ(app->screen(), kxdemo::DemoApp::Screen::Home) << "no third row";
    EXPECT_TRUE(engines.created().empty());
    key("2");
    ASSERT_EQ(app->screen(), kxdemo::DemoApp::Screen::Detail);
    EXPECT_EQ(engine()->url(), "http://media.test/second.mp4");
    key("1");
    // The count is still 1, from the "2" pressed on the list.
    EXPECT_EQ(engines.created().size(), 1u) << "on the detail screen a number opens nothing";
}

}  // namespace
