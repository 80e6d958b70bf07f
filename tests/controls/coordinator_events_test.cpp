// What the coordinator does with the overlays' and the floating window's
// reports, the full-screen buttons and forced orientation, the seek preview
// and the bottom line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/ui/table_view.h"
#include "tests/controls/coordinator_fixture.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;
using kxtest::CoordinatorTest;
using kxtest::RecordingHost;
using Calls = std::vector<std::string>;

namespace {

// One report sent to the coordinator and the exact list of host calls it must cause. An empty list
// means that the host hears nothing.
struct Translation {
    const char* name;
    std::function<void(KXBasicMediaControlView&)> send;
    Calls expected;
};

// Two tests walk this table, one with a live host and one without. The rows run in order on one
// coordinator, so state left by a row, such as the lock, is carried to the next; "unlock"
// therefore follows "lock".
const Translation kTranslations[] = {
    {"portrait back", [](auto& c) { c.portraitBackButtonClick(); }, {"portraitBackButtonClick"}},
    {"portrait share", [](auto& c) { c.portraitShareButtonClick(); }, {}},
    {"portrait play", [](auto& c) { c.portraitPlayPauseButtonClick(true); }, {"play"}},
    {"portrait pause", [](auto& c) { c.portraitPlayPauseButtonClick(false); }, {"pause"}},
    {"portrait drag begins", [](auto& c) { c.portraitProgressSliderBeginDrag(); }, {}},
    {"portrait drag ends", [](auto& c) { c.portraitProgressSliderEndDrag(0.5); }, {"seekTo 0.5"}},
    {"portrait slider tap", [](auto& c) { c.portraitProgressSliderTapAction(0.1); }, {"seekTo 0.1"}},
    {"landscape back (never sent)", [](auto& c) { c.landScapeBackButtonClick(); }, {}},
    {"landscape play", [](auto& c) { c.landScapePlayOrPauseSmallBtnClickAction(true); }, {"play"}},
    {"landscape pause", [](auto& c) { c.landScapePlayOrPauseSmallBtnClickAction(false); }, {"pause"}},
    {"lock", [](auto& c) { c.lock(true); }, {"locked 1"}},
    {"unlock", [](auto& c) { c.lock(false); }, {"locked 0"}},
    {"landscape drag ends", [](auto& c) { c.landScapeProgressSliderEndDrag(0.25); }, {"seekTo 0.25"}},
    {"landscape slider tap, unclamped", [](auto& c) { c.landScapeProgressSliderTapAction(1.2); }, {"seekTo 1.2"}},
    {"resolution row", [](auto& c) { c.landScapeResolutionVideoWithVideoIndex(1); },
     {"playResolutionVideoWithVideoIndex 1"}},
    {"floating close", [](auto& c) { c.WindowCloseBackButtonClick(); }, {"WindowCloseBackButtonClick"}},
    {"floating tap", [](auto& c) { c.floatingWindowClick(); }, {"floatingWindowClick"}},
};

}  // namespace

TEST_F(CoordinatorTest, EveryReportBecomesItsCallOnTheHost) {
    for (const auto& t : kTranslations) {
        SCOPED_TRACE(t.name);
        // The list is cleared for each row, so a call is charged to the report that caused it.
        host->calls.clear();
        t.send(*coordinator);
        EXPECT_EQ(host->calls, t.expected);
    }
}

TEST_F(CoordinatorTest, ReportsWithoutALiveHostDoNothing) {
    // This second host replaces the fixture's one as basic control and delegate, and then the
    // test's reference to it is dropped. The fixture's host stays alive and is still the one given
    // to `setControl`.
    auto gone = std::make_shared<RecordingHost>();
    coordinator->setBasicControl(gone);
    coordinator->setDelegate(gone);
    gone.reset();
    for (const auto& t : kTranslations) {
        SCOPED_TRACE(t.name);
        t.send(*coordinator);
    }
    // Full screen reads a missing host as not playing.
    coordinator->landScapeControlView()->syncplayPauseButton(true);
    coordinator->portraitFullScreenButtonClick();
    // The button was set to playing just before, so a cleared selection shows that the switch to
    // full screen wrote it.
    EXPECT_FALSE(coordinator->landScapeControlView()->playOrPauseSmallBtn()->isSelected());
    // The replaced host is still there to record, so an empty list proves that no report went to
    // it by an old reference.
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(CoordinatorTest, TouchesOnThePortraitOverlayReachTheHost) {
    auto portrait = coordinator->portraitControlView();
    // The same button sends "pause" first and "play" second, although the host's `playing` stays
    // false: the order comes from the button's own state.
    tapOn(portrait->playOrPauseBtn());
    tapOn(portrait->playOrPauseBtn());
    tapOn(portrait->backBtn());
    EXPECT_EQ(host->calls, (Calls{"pause", "play", "portraitBackButtonClick"}));

    host->calls.clear();
    host->duration = 300;
    auto slider = portrait->videoSlider();
    window->layoutIfNeeded();
    // The slider needs its final frame before the conversion, which gives window coordinates when
    // the target view is null. The tap point is a quarter of the width from the left, hence
    // "seekTo 0.25".
    CGRect r = slider->convertRect(slider->bounds(), nullptr);
    ScriptedTouches::tap({r.origin.x + r.width() * 0.25, r.midY()});
    EXPECT_EQ(host->count("seekTo 0.25"), 1u) << ::testing::PrintToString(host->calls);
}

TEST_F(CoordinatorTest, TheFullScreenButtonForcesLandscapeAndTheDelegateHearsItTwice) {
    // This must be set before the tap, because the landscape button takes over the playing state
    // during the switch.
    host->playing = true;
    tapOn(coordinator->portraitControlView()->fullScreenBtn());
    // The whole list is compared, so the double report is part of what is checked. A change that
    // sends it once fails here.
    EXPECT_EQ(host->calls, (Calls{"FullScreenButtonClick", "FullScreenButtonClick"}));
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(UIScreen::mainScreen().isLandscape());
    EXPECT_TRUE(coordinator->playerStatusModel()->isFullScreen());
    auto land = coordinator->landScapeControlView();
    EXPECT_TRUE(land->playOrPauseSmallBtn()->isSelected()) << "synced to the host's playing state";
    // Later subviews lie in front, so the landscape overlay must be last, with `KeepOutView`
    // directly behind it.
    const auto& top = window->subviews();
    EXPECT_EQ(top.back(), land);
    EXPECT_EQ(top[top.size() - 2], coordinator->KeepOutView());

    // The manual clock is moved past the transition, and only then are the hidden states of the
    // two overlays checked.
    advance(0.35);
    EXPECT_FALSE(land->isHidden());
    EXPECT_TRUE(coordinator->portraitControlView()->isHidden());
    window->layoutIfNeeded();
    EXPECT_EQ(land->frame(), CGRectMake(0, 0, 844, 390));

    // The landscape back button is the way out, heard twice as well.
    host->calls.clear();
    tapOn(land->backBtn());
    EXPECT_EQ(host->calls, (Calls{"exetFullScreenButtonClick", "exetFullScreenButtonClick"}));
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIInterfaceOrientationPortrait);
    EXPECT_FALSE(coordinator->playerStatusModel()->isFullScreen());
    advance(0.35);
    EXPECT_FALSE(coordinator->portraitControlView()->isHidden());
    EXPECT_TRUE(land->isHidden());
    EXPECT_TRUE(coordinator->KeepOutView()->isHidden());
}

TEST_F(CoordinatorTest, TouchesOnTheLandscapeOverlayReachTheHost) {
    coordinator->shrinkOrFullScreen(true);
    advance(0.35);
    // The switch to full screen reports to the delegate as well, so those calls are dropped before
    // the touches are recorded.
    host->calls.clear();
    auto land = coordinator->landScapeControlView();
    tapOn(land->playOrPauseSmallBtn());
    tapOn(land->LockScreenbtn());
    tapOn(land->LockScreenbtn());
    EXPECT_EQ(host->calls, (Calls{"play", "locked 1", "locked 0"}));
}

// Rows of the side list reachable inside the overlay's top strip: the
// first row's box lies at y 30..94.
TEST_F(CoordinatorTest, TheSideListsRowsReachTheHostThroughTheCustomAnswers) {
    // The first entry is the row that gets tapped: "2.0X" must become the number 2, which the
    // recording host writes as "setRate 2".
    host->rates = {"2.0X", "1.5X", "1.0X", "0.5X"};
    host->urls = {KXPlayerURL::create("a.m3u8", "标清"), KXPlayerURL::create("b.m3u8", "高清"),
                  KXPlayerURL::create("c.m3u8", "超清")};
    // The second resolution is the current one, so tapping the first row picks a different one.
    host->resolutionIndex = 1;
    auto land = coordinator->landScapeControlView();
    land->syncResolutionBtnText();
    coordinator->shrinkOrFullScreen(true);
    advance(0.35);
    host->calls.clear();

    // Layout runs first, so the list's rectangle is current. A point 20 below its top falls inside
    // the first row. Call this only once the list has had time to open, hence the `advance(0.5)`
    // before each use.
    auto tapFirstRow = [&] {
        window->layoutIfNeeded();
        CGRect list = land->rightPopTableView()->convertRect(land->rightPopTableView()->bounds(), nullptr);
        ScriptedTouches::tap({list.midX(), list.origin.y + 20});
    };
    tapOn(land->speedBtn());
    advance(0.5);
    tapFirstRow();
    EXPECT_EQ(host->calls, (Calls{"setRate 2"}));

    host->calls.clear();
    // The flag is cleared first so that `showControl` starts from bars that count as hidden, and
    // the resolution button can be touched again.
    coordinator->setIsShowing(false);
    coordinator->showControl();  // the bars come back
    advance(0.35);
    tapOn(land->resolutionBtn());
    advance(0.5);
    tapFirstRow();
    EXPECT_EQ(host->calls, (Calls{"playResolutionVideoWithVideoIndex 0"}));
}

TEST_F(CoordinatorTest, ForcedOrientationNeedsADeviceThatAnswersSetOrientation) {
    coordinator->interfaceOrientation(UIInterfaceOrientationLandscapeRight);
    // The raw values are compared here: 3 is landscape right and 1 is portrait.
    EXPECT_EQ(UIDevice::currentDevice().orientation(), 3);
    coordinator->interfaceOrientation(UIInterfaceOrientationPortrait);
    EXPECT_EQ(UIDevice::currentDevice().orientation(), 1);

}

// Only the device profile differs. `SetUp` asks for it through the virtual `profile`, so the
// override is in place before the window and the coordinator are made.
class NoForcedOrientationTest : public CoordinatorTest {
    DeviceProfile profile() const override {
        DeviceProfile p = DeviceProfile::phone();
        p.supportsForcedOrientation = false;
        return p;
    }
};

// Without a rotation the delegate hears the switch once, while the button on a rotating phone
// gives two reports. The device and the screen stay in portrait, yet the status model and the
// overlays must change.
TEST_F(NoForcedOrientationTest, TheControlsSwitchWithoutARotation) {
    coordinator->shrinkOrFullScreen(true);
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationPortrait);
    EXPECT_FALSE(UIScreen::mainScreen().isLandscape());
    // The switch of the controls still runs.
    EXPECT_EQ(host->calls, (Calls{"FullScreenButtonClick"}));
    EXPECT_TRUE(coordinator->playerStatusModel()->isFullScreen());
    advance(0.35);
    EXPECT_FALSE(coordinator->landScapeControlView()->isHidden());
}

TEST_F(CoordinatorTest, TheFloatingButtonPutsThePlayerIntoAFloatingWindow) {
    EXPECT_FALSE(coordinator->getFloatingWindowPlayer());
    // Closing without a floating window must be harmless, and the open test below starts from that
    // same state.
    coordinator->floatingWindowClose();  // nothing to close

    tapOn(coordinator->portraitControlView()->FloatingBtn());
    auto floating = coordinator->floatingwindow();
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->superview(), window);
    EXPECT_EQ(floating->frame(), CGRectMake(0, 100, 224, 126));
    EXPECT_EQ(floating->playerView(), player);
    // The player is told exactly once that it is being handed out. The matching hand-back is
    // counted further down.
    EXPECT_EQ(player->handedOut, 1);

    // The close button only reports to the host. The window stays until the test itself takes the
    // player back and closes it, so the tap on the picture below still has a target.
    tapOn(floating->closeButton());
    EXPECT_EQ(host->calls, (Calls{"WindowCloseBackButtonClick"}));
    host->calls.clear();
    tapOn(player->playerLayerView());
    // The tap's report is read only after the clock has moved on by half a second.
    advance(0.5);
    EXPECT_EQ(host->calls, (Calls{"floatingWindowClick"}));

    // Before the window existed this call returned null; now it returns the player and hands it
    // back once. It comes before `floatingWindowClose`, which takes the window out of its
    // superview.
    EXPECT_EQ(coordinator->getFloatingWindowPlayer(), player);
    EXPECT_EQ(player->handedBack, 1);
    coordinator->floatingWindowClose();
    EXPECT_FALSE(floating->superview());
}

TEST_F(CoordinatorTest, TheSeekPreviewMarksTheDraggedToTime) {
    auto& c = *coordinator;
    const auto accent = UIColorHex::colorWithHexString("#01C48E");
    // Minutes are not turned into hours: 3725 seconds are 62 * 60 + 5, shown as "62:05". From 100
    // minutes on the time has six characters, so the marked length has to follow the text and
    // cannot be fixed at five.
    struct Case {
        int64_t current, total;
        bool forward;
        const char* text;
        size_t markedLength;
        float bar;
    } cases[] = {
        {65, 2700, true, "01:05 / 45:00", 5, 65.0f / 2700},
        {65, 2700, false, "01:05 / 45:00", 5, 65.0f / 2700},  // the direction changes nothing
        {2700, 2700, true, "45:00 / 45:00", 5, 1.0f},          // the left one is marked
        {3725, 6000, true, "62:05 / 100:00", 5, float(3725.0 / 6000)},
        {6000, 6000, true, "100:00 / 100:00", 6, 1.0f},
        {0, 0, true, "00:00 / 00:00", 5, 0.0f},  // no duration: an empty bar
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c.showFastView(k.current, k.total, k.forward);
        EXPECT_FALSE(c.fastView()->isHidden());
        auto text = c.fastTimeLabel()->attributedText();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->string(), k.text);
        EXPECT_EQ(c.fastTimeLabel()->text(), k.text);
        // The marked run, then the label's own white 16-point text.
        ASSERT_GE(text->runs().size(), 2u);
        // The run must start at 0 even when both times read the same, as in "45:00 / 45:00".
        EXPECT_EQ(text->runs()[0].range, NSMakeRange(0, k.markedLength));
        ASSERT_TRUE(text->foregroundColorAtIndex(0));
        EXPECT_EQ(*text->foregroundColorAtIndex(0), *accent);
        ASSERT_TRUE(text->fontAtIndex(0));
        EXPECT_EQ(text->fontAtIndex(0)->pointSize(), 20);
        // This index is the first character after the marked time, a space. No colour attribute
        // there means that the label's own colour shows, and the font check on the last character
        // works alike.
        EXPECT_FALSE(text->foregroundColorAtIndex(k.markedLength));
        EXPECT_FALSE(text->fontAtIndex(text->length() - 1));
        EXPECT_FLOAT_EQ(c.fastProgressView()->progress(), k.bar);
        EXPECT_FALSE(std::isnan(c.fastProgressView()->progress()));
    }
    EXPECT_NEAR(65.0 / 2700, 0.024, 0.0005);
    EXPECT_EQ(*c.fastTimeLabel()->textColor(), *UIColor::whiteColor());
    EXPECT_EQ(c.fastTimeLabel()->font()->pointSize(), 16);
    c.hideFastView();
    EXPECT_TRUE(c.fastView()->isHidden());
}

// NaN compares false with every number, so an ordinary range check can let it through. The line
// must show 0 instead, and the 0.25 set before makes sure that the zero was really written.
TEST_F(CoordinatorTest, TheBottomLineTakesTheFractionAndNeverANumberThatIsNot) {
    auto line = coordinator->bottomprogressView();
    coordinator->syncbottomProgress(0.25);
    EXPECT_FLOAT_EQ(line->progress(), 0.25f);
    coordinator->syncbottomProgress(std::nan(""));  // 0 of 0 seconds while panning
    EXPECT_EQ(line->progress(), 0.0f);
    EXPECT_EQ(*line->progressTintColor(), *UIColorHex::colorWithHexString("#01C48E"));
    EXPECT_EQ(*line->trackTintColor(), *UIColorHex::colorWithHexStringandalpha("FFFFFF"));
}
