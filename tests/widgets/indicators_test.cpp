// The brightness indicator (shared, 16 segments) and the landscape level
// capsule (brightness or system volume), on the manual clock.
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/output_volume.h"
#include "tests/widgets/widgets_fixture.h"
#include "widgets/KXBrightNessVolumView.h"
#include "widgets/KXBrightnessVolumeView.h"
#include "widgets/KXImageKeys.h"

using namespace kxp;

namespace {

int shownSegments(const KXBrightnessVolumeView& v) {
    int n = 0;
    for (const auto& tip : v.tipArray()) n += tip->isHidden() ? 0 : 1;
    return n;
}

using BrightnessIndicatorTest = kxtest::WidgetsTest;

TEST_F(BrightnessIndicatorTest, OneSharedInstanceInTheKeyWindowBuiltToSize) {
    auto a = KXBrightnessVolumeView::sharedBrightnessView();
    auto b = KXBrightnessVolumeView::sharedBrightnessView();
    EXPECT_EQ(a, b);
    // Asking twice must not add the view to the window twice.
    EXPECT_EQ(std::count(window->subviews().begin(), window->subviews().end(), a), 1);
    EXPECT_EQ(a->alpha(), 0);
    EXPECT_EQ(a->frame().size, CGSizeMake(155, 155));
    EXPECT_EQ(a->title()->text(), "亮度");
    EXPECT_EQ(a->longView()->frame(), CGRectMake(13, 132, 129, 7));
    ASSERT_EQ(a->tipArray().size(), 16u);
    EXPECT_EQ(a->tipArray()[0]->frame(), CGRectMake(1, 1, 7, 5));
    // Segments are 7 wide and 8 apart: the last starts at 1 + 15 * 8 = 121 and ends at 128,
    // leaving one point free at each end of the 129-point bar.
    EXPECT_EQ(a->tipArray()[15]->frame(), CGRectMake(121, 1, 7, 5));
    window->layoutIfNeeded();
    // Half of 390 x 844; the centre is checked after a layout pass.
    EXPECT_EQ(a->center(), CGPointMake(195, 422));
    EXPECT_EQ(a->backImage()->center(), CGPointMake(77.5, 77.5));
}

TEST_F(BrightnessIndicatorTest, SegmentsFollowTheBrightness) {
    auto v = KXBrightnessVolumeView::sharedBrightnessView();
    const struct {
        double brightness;
        int shown;
    } cases[] = {{0, 1}, {0.06, 1}, {0.07, 2}, {0.5, 8}, {0.99, 15}, {1.0, 16}};
    // The counts fit 1 + floor(brightness * 15): 0.06 gives 0.9 and one segment, 0.07 gives 1.05
    // and two, 0.99 gives 14.85 and fifteen. One segment stays lit at zero, and all sixteen need
    // full brightness.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brightness);
        UIScreen::mainScreen().setBrightness(c.brightness);
        EXPECT_EQ(shownSegments(*v), c.shown);
        // The same value passed directly must agree with what the brightness notification has just
        // drawn.
        v->updateLongView(c.brightness);
        EXPECT_EQ(shownSegments(*v), c.shown);
    }
}

TEST_F(BrightnessIndicatorTest, ShowsForThreeSecondsFromTheFirstChangeThenFades) {
    auto v = KXBrightnessVolumeView::sharedBrightnessView();
    UIScreen::mainScreen().setBrightness(0.3);
    EXPECT_EQ(v->alpha(), 1);
    wait(1);
    UIScreen::mainScreen().setBrightness(0.6);  // does not postpone the fade
    EXPECT_EQ(shownSegments(*v), 10);
    // The clock now stands at 2.99 s after the first change. Had the change at 1 s restarted the
    // countdown, the fade would not begin until 4 s and the checks below would fail.
    wait(1.99);
    EXPECT_EQ(v->presentationAlpha(), 1);
    wait(0.02);  // 3 s after the first change
    wait(0.4);
    EXPECT_GT(v->presentationAlpha(), 0);
    EXPECT_LT(v->presentationAlpha(), 1);
    // At about 3.4 s, in the middle of the fade. The segments still follow the new value, but the
    // alpha keeps falling.
    UIScreen::mainScreen().setBrightness(0.9);  // during the fade
    EXPECT_EQ(shownSegments(*v), 14);
    EXPECT_LT(v->presentationAlpha(), 1) << "a change while fading does not bring it back";
    // Takes the clock to 3.82 s, past the 3 s of showing and the 0.8 s fade.
    wait(0.41);
    EXPECT_EQ(v->presentationAlpha(), 0);
    UIScreen::mainScreen().setBrightness(0.2);
    EXPECT_EQ(v->presentationAlpha(), 1) << "the next change after the fade shows it again";
}

TEST_F(BrightnessIndicatorTest, HiddenItStillRunsThroughItsStates) {
    auto v = KXBrightnessVolumeView::sharedBrightnessView();
    // Hiding is separate from alpha, so the countdown and the segments must go on as if the view
    // could be seen.
    v->setHidden(true);
    UIScreen::mainScreen().setBrightness(0.8);
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(shownSegments(*v), 13);
    wait(3.9);
    EXPECT_EQ(v->presentationAlpha(), 0);
}

TEST_F(BrightnessIndicatorTest, RecentresWhenTheDeviceTurns) {
    auto v = KXBrightnessVolumeView::sharedBrightnessView();
    // The view recentres on the orientation notification, with no layout pass forced here. The
    // matching end call below keeps the request from outliving the test.
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_EQ(v->center(), CGPointMake(422, 195));
    UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
}

TEST_F(BrightnessIndicatorTest, AReleasedIndicatorStopsObserving) {
    // Creates the indicator first, so that its observer is already in the count taken next.
    KXBrightnessVolumeView::sharedBrightnessView();
    const size_t observing = UIScreen::mainScreen().brightnessObservable().observerCount();
    KXBrightnessVolumeView::resetSharedBrightnessView();
    // Compared as a difference, so other observers of the brightness do not disturb the check.
    EXPECT_EQ(UIScreen::mainScreen().brightnessObservable().observerCount(), observing - 1);
    UIScreen::mainScreen().setBrightness(0.1);  // nobody left to call
}

class LevelCapsuleTest : public kxtest::WidgetsTest {
protected:
    std::shared_ptr<KXBrightNessVolumView> make() {
        auto v = KXBrightNessVolumView::create(CGRectMake(0, 20, UIScreen::mainScreen().bounds().width(), 100));
        window->addSubview(v);
        return v;
    }
    static bool icon(const KXBrightNessVolumView& v, const char* key) {
        return shows(v.leftbrightnessimage(), key, "KXBrightNessVolumView");
    }
};

TEST_F(LevelCapsuleTest, BuildsTransparentOnTheSystemVolume) {
    // Volume and brightness are given different values, so the bar's 0.7 can have come from the
    // volume alone.
    OutputVolume::shared().setValue(0.7f);
    UIScreen::mainScreen().setBrightness(0.2);
    auto v = make();
    EXPECT_EQ(v->alpha(), 0);
    ASSERT_NE(v->volumeViewSlider(), nullptr);
    EXPECT_STREQ(v->volumeViewSlider()->className(), "MPVolumeSlider");
    EXPECT_FLOAT_EQ(v->videoSlider()->value(), 0.7f) << "the bar starts at the volume, not the brightness";
    // Centred across the 390-point screen: (390 - 204) / 2 = 93.
    EXPECT_EQ(v->brightnessView()->frame(), CGRectMake(93, 32, 204, 32));
    EXPECT_EQ(v->videoSlider()->frame(), CGRectMake(50, 8, 134, 16));
    EXPECT_TRUE(icon(*v, KXImageKey::kBrightness));
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    ASSERT_NE(v->videoSlider()->currentThumbImage(), nullptr);
    // A one-point thumb picture leaves the slider looking like a plain level bar.
    EXPECT_EQ(v->videoSlider()->currentThumbImage()->size(), CGSizeMake(1, 1));
}

TEST_F(LevelCapsuleTest, On844WideLandscapeScreenTheCapsuleIsCentred) {
    start(DeviceProfile::phone(), true);  // 844 wide
    auto v = make();
    // (844 - 204) / 2 = 320.
    EXPECT_EQ(v->brightnessView()->frame(), CGRectMake(320, 32, 204, 32));
}

TEST_F(LevelCapsuleTest, VolumeStepsChangeTheSystemOutputVolume) {
    const struct {
        float before;
        double amount;
        float after;
        const char* icon;
    } cases[] = {
        {0.5f, 1000, 0.4f, KXImageKey::kVolumeHigh},
        {0.05f, 1000, 0.0f, KXImageKey::kVolumeLowHighlighted},
        {1.0f, -500, 1.0f, KXImageKey::kVolumeHigh},
        {0.2f, -2500, 0.45f, KXImageKey::kVolumeHigh},
    };
    auto v = make();
    // A step takes amount / 10000 off the volume and the result stays within 0 and 1: 0.2 with
    // -2500 gives 0.45, 0.05 with 1000 would be -0.05 and gives 0. A positive amount therefore
    // lowers the volume.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Set before each step, because the step counts from the current system volume and not
        // from where the bar was left.
        OutputVolume::shared().setValue(c.before);
        v->showvolum(c.amount);
        EXPECT_NEAR(OutputVolume::shared().value(), c.after, 1e-6) << "what the engine's audio applies";
        EXPECT_NEAR(v->videoSlider()->value(), c.after, 1e-6);
        EXPECT_TRUE(icon(*v, c.icon));
    }
}

TEST_F(LevelCapsuleTest, WithoutASystemVolumeSliderOnlyTheBarMoves) {
    OutputVolume::shared().setValue(0.5f);
    auto v = make();
    v->setVolumeViewSlider(nullptr);
    // A decoy: if the step started from the bar, -1000 would give 0.9 and not 0.1.
    v->videoSlider()->setValue(0.8f);
    v->showvolum(-1000);
    EXPECT_FLOAT_EQ(v->videoSlider()->value(), 0.1f) << "the bar starts from volume 0";
    EXPECT_FLOAT_EQ(OutputVolume::shared().value(), 0.5f);
    EXPECT_TRUE(icon(*v, KXImageKey::kVolumeLowHighlighted));
}

TEST_F(LevelCapsuleTest, BrightnessStepsShowTheBrightnessAndIgnoreTheAmount) {
    auto v = make();
    UIScreen::mainScreen().setBrightness(0.35);
    // Leaves the bar and icon showing the volume, so the brightness step has to replace both.
    v->showvolum(1000);
    v->showbright(-800);
    EXPECT_FLOAT_EQ(v->videoSlider()->value(), 0.35f);
    v->showbright(5000);
    EXPECT_FLOAT_EQ(v->videoSlider()->value(), 0.35f);
    EXPECT_TRUE(icon(*v, KXImageKey::kBrightness));
}

TEST_F(LevelCapsuleTest, ContinuousStepsShowOnceThenFadeOutAtThreePointEight) {
    auto v = make();
    v->showbright(0);
    EXPECT_EQ(v->alpha(), 1);
    // The first step at 0 s starts the countdown, and the 29 that follow must not extend it.
    for (int i = 0; i < 29; ++i) {  // a step every 0.1 s up to 2.9 s
        wait(0.1);
        v->showvolum(10);
    }
    // Exactly 3 s, where the fade is due to begin and the capsule is still fully opaque.
    wait(0.1);
    EXPECT_EQ(v->presentationAlpha(), 1);
    for (int i = 0; i < 7; ++i) {  // the fade runs on whatever happens
        wait(0.1);
        v->showvolum(10);
        EXPECT_LT(v->presentationAlpha(), 1);
    }
    // About 3.81 s, just past the end of the 0.8 s fade.
    wait(0.11);
    EXPECT_EQ(v->presentationAlpha(), 0);
    v->showbright(0);
    EXPECT_EQ(v->presentationAlpha(), 1) << "a step after the fade shows it again";
}

}  // namespace
