// The more panel on a landscape phone 812 x 375: layout, the sliders through
// scripted drags, the stored hardware setting, closing and lifetime.
#include "widgets/MoreMoreView.h"

#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "platform/foundation/output_volume.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/layer.h"
#include "tests/widgets/widgets_fixture.h"
#include "widgets/KXImageKeys.h"

using namespace kxp;

namespace {

// Opens the panel with MoremoreView(), touches it at screen points and compares both its own views
// and the state outside it: screen brightness, OutputVolume and the user defaults. The points are
// worked out from the row frames that the first test pins down, so a moved row or slider also
// means new numbers in the drag and tap tests. Values the panel shows on opening have to be set
// before it is made. Drags read the thumb's present place, so later steps of a test build on the
// earlier ones.
class MorePanelTest : public kxtest::WidgetsTest {
protected:
    // The base SetUp has already started an upright phone. start() resets the UI state and makes a
    // new window, so this second call replaces the first one entirely, and it has to come before a
    // panel is opened.
    void SetUp() override {
        WidgetsTest::SetUp();
        start(landscapePhone(), true);
    }
    // Drags a slider's thumb from its centre to x (screen points), along the
    // way or in one jump (no value in between).
    void dragThumb(const std::shared_ptr<UISlider>& slider, double x, bool jump = false) {
        // thumbRect() is in the slider's own coordinates while touches are in screen points. It is
        // read anew on each call, so a second drag picks the thumb up where the first one left it.
        const CGRect thumb = slider->convertRect(slider->thumbRect(), nullptr);
        if (!jump) {
            ScriptedTouches::drag({thumb.midX(), thumb.midY()}, {x, thumb.midY()}, 0.3);
            return;
        }
        // The single move carries the final x, and the finger lifts at the same point, so the
        // slider gets no value between its old one and the new one.
        touches().touchBegan(1, {thumb.midX(), thumb.midY()});
        wait(0.05);
        touches().touchMoved(1, {x, thumb.midY()});
        wait(0.05);
        touches().touchEnded(1, {x, thumb.midY()});
    }
    // shows() loads the image for the key again under this class name and compares it with the
    // view's image, so the name must be the one the panel loads its pictures with.
    static bool icon(const std::shared_ptr<UIImageView>& view, const char* key) {
        return shows(view, key, "MoreMoreView");
    }
    // Starts from bounds, not frame, because convertRect expects a rectangle in the view's own
    // coordinates.
    static CGPoint centreOnScreen(const UIViewPtr& v) {
        const CGRect r = v->convertRect(v->bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
};

TEST_F(MorePanelTest, CoversTheScreenWithRowsOnTheRight) {
    // The frames below hold for this screen size only: the rows start at 526 and end at 526 + 270
    // = 796, 16 points from the right edge. A wrong size stops the test here instead of failing
    // line after line.
    ASSERT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 812, 375));
    auto panel = MoreMoreView::MoremoreView();
    EXPECT_EQ(panel->superview(), window);
    EXPECT_EQ(panel->frame(), CGRectMake(0, 0, 812, 375));
    EXPECT_EQ(panel->backView()->frame(), CGRectMake(0, 0, 812, 375));
    EXPECT_EQ(panel->brightnessView()->frame(), CGRectMake(526, 30, 270, 60));
    EXPECT_EQ(panel->voiceView()->frame(), CGRectMake(526, 100, 270, 60));
    EXPECT_EQ(panel->HardwareView()->frame(), CGRectMake(526, 170, 270, 60));
    EXPECT_EQ(panel->brightnessView()->layer()->cornerRadius(), 8);

    const auto& layers = panel->backView()->layer()->sublayers();
    ASSERT_FALSE(layers.empty());
    // The gradient has to be the first sublayer, which draws beneath its siblings. It runs from a
    // clear colour to an opaque one.
    auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(layers.front());
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->colors().size(), 2u);
    EXPECT_EQ(gradient->colors()[0]->alpha(), 0);
    EXPECT_EQ(gradient->colors()[1]->alpha(), 1);

    EXPECT_EQ(panel->videoSlider()->frame(), CGRectMake(42, 22, 186, 16));
    EXPECT_TRUE(icon(panel->leftbrightnessimage(), KXImageKey::kBrightness));
    EXPECT_TRUE(icon(panel->rightbrightnessimage(), KXImageKey::kBrightness));
    EXPECT_TRUE(icon(panel->leftvoiceimage(), KXImageKey::kVolumeLow));
    EXPECT_TRUE(icon(panel->rightvoiceimage(), KXImageKey::kVolumeHigh));
    EXPECT_EQ(panel->switchHardware()->frame().origin, CGPointMake(204, 15));
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
}

TEST_F(MorePanelTest, SlidersStartAtTheBrightnessAndTheSystemVolume) {
    // Both values are set before the panel exists, and they differ from each other, so sliders
    // wired to the wrong source would show. The volume also differs from the 1.0 the fixture sets.
    UIScreen::mainScreen().setBrightness(0.3);
    OutputVolume::shared().setValue(0.6f);
    auto panel = MoreMoreView::MoremoreView();
    EXPECT_FLOAT_EQ(panel->videoSlider()->value(), 0.3f);
    ASSERT_NE(panel->volumeViewSlider(), nullptr);
    EXPECT_FLOAT_EQ(panel->voiceSlider()->value(), 0.6f);
}

TEST_F(MorePanelTest, BrightnessSliderPositions) {
    auto panel = MoreMoreView::MoremoreView();
    // The capture has to exist before the first drag to hold its lines. Echo is turned back on at
    // the end; the checks in between are EXPECTs, which carry on after a failure, so that line is
    // still reached.
    LogCapture log;
    LogCapture::setEcho(false);  // a line per move
    // The track spans 526 + 42 = 568 to 754 on screen, so 400 lies well past its left end and the
    // value must stop at exactly 0.
    dragThumb(panel->videoSlider(), 400);  // far left, beyond the track
    EXPECT_EQ(UIScreen::mainScreen().brightness(), 0);
    EXPECT_TRUE(icon(panel->leftbrightnessimage(), KXImageKey::kBrightnessHighlighted));
    EXPECT_TRUE(icon(panel->rightbrightnessimage(), KXImageKey::kBrightness));
    EXPECT_TRUE(log.contains("0.000000"));

    // Jumping matters here: a value in the middle puts both icons back to normal, as the last drag
    // shows. Without one, the left icon keeps the highlight from the drag to 0, since reaching 1
    // changes only the right icon.
    dragThumb(panel->videoSlider(), 805, /*jump=*/true);  // far right
    EXPECT_EQ(UIScreen::mainScreen().brightness(), 1);
    EXPECT_TRUE(icon(panel->rightbrightnessimage(), KXImageKey::kBrightnessHighlighted));
    EXPECT_TRUE(icon(panel->leftbrightnessimage(), KXImageKey::kBrightnessHighlighted)) << "left unchanged";
    EXPECT_TRUE(log.contains("1.000000"));

    // Row left 526, slider left 42 and half its width of 186 give x = 661.
    dragThumb(panel->videoSlider(), 526 + 42 + 93);  // the middle of the track
    EXPECT_NEAR(UIScreen::mainScreen().brightness(), 0.5, 0.01);
    EXPECT_TRUE(icon(panel->leftbrightnessimage(), KXImageKey::kBrightness));
    EXPECT_TRUE(icon(panel->rightbrightnessimage(), KXImageKey::kBrightness));
    EXPECT_EQ(panel->superview(), window) << "a drag on a slider does not close the panel";
    LogCapture::setEcho(true);
}

TEST_F(MorePanelTest, VolumeSliderPositionsReachTheOutputVolume) {
    // Starts halfway, so that both ends are real changes; the fixture leaves the volume at 1.
    OutputVolume::shared().setValue(0.5f);
    auto panel = MoreMoreView::MoremoreView();
    dragThumb(panel->voiceSlider(), 400);
    EXPECT_EQ(OutputVolume::shared().value(), 0);
    EXPECT_TRUE(icon(panel->leftvoiceimage(), KXImageKey::kVolumeLowHighlighted));
    EXPECT_TRUE(icon(panel->rightvoiceimage(), KXImageKey::kVolumeHigh));

    dragThumb(panel->voiceSlider(), 805, /*jump=*/true);
    EXPECT_EQ(OutputVolume::shared().value(), 1);
    EXPECT_TRUE(icon(panel->rightvoiceimage(), KXImageKey::kVolumeHighHighlighted));
    EXPECT_TRUE(icon(panel->leftvoiceimage(), KXImageKey::kVolumeLowHighlighted)) << "left unchanged";

    dragThumb(panel->voiceSlider(), 526 + 42 + 93);
    EXPECT_NEAR(OutputVolume::shared().value(), 0.5, 0.01);
    EXPECT_TRUE(icon(panel->leftvoiceimage(), KXImageKey::kVolumeLow));
    EXPECT_TRUE(icon(panel->rightvoiceimage(), KXImageKey::kVolumeHigh));
}

TEST_F(MorePanelTest, TheSwitchShowsTheStoredSetting) {
    const struct {
        const char* name;
        int stored;  // -1: nothing stored
        bool on;
    } cases[] = {{"nothing stored", -1, false}, {"stored on", 1, true}, {"stored off", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& d = UserDefaults::standardUserDefaults();
        // Clears what the case before stored, so that the first case really has no key and the
        // others hold only their own value.
        d.removeObjectForKey(kKXHardwareCodecDefaultsKey);
        if (c.stored >= 0) d.setBool(c.stored == 1, kKXHardwareCodecDefaultsKey);
        EXPECT_EQ(MoreMoreView::MoremoreView()->switchHardware()->isOn(), c.on);
    }
}

TEST_F(MorePanelTest, SwitchedOffSurvivesARestartOfTheDefaults) {
    // The setting starts as a saved true because a missing key also reads as off. If the switch's
    // later write were lost, the restart would bring back true and the last check would fail.
    auto& d = UserDefaults::standardUserDefaults();
    d.setBool(true, kKXHardwareCodecDefaultsKey);
    d.synchronize();
    auto panel = MoreMoreView::MoremoreView();
    ASSERT_TRUE(panel->switchHardware()->isOn());
    // The opener's handler, as the landscape overlay attaches it.
    auto sw = panel->switchHardware();
    // The handler captures nothing and looks the defaults up itself; its local `defaults` is not
    // the fixture's member of that name, which is used for the restart below.
    sw->addAction(this, [](UIControl* sender, UIEvent*) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(static_cast<UISwitch*>(sender)->isOn(), kKXHardwareCodecDefaultsKey);
        defaults.synchronize();
    }, UIControlEventValueChanged);
    const CGPoint at = centreOnScreen(sw);
    tap(at.x, at.y);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(panel->superview(), window) << "a tap on the switch does not close the panel";

    // Restarts the fixture's defaults, then opens a new panel, so the value comes from what was
    // stored and not from the switch that was tapped.
    defaults.restart();
    EXPECT_FALSE(MoreMoreView::MoremoreView()->switchHardware()->isOn());
}

TEST_F(MorePanelTest, WhereATapCloses) {
    // The points follow from the row frames. For instance {540, 180} is 14 points right and 10
    // down in the hardware row, clear of its switch, while {755, 200} is 25 right and 15 down from
    // the switch's corner at (730, 185).
    const struct {
        const char* name;
        CGPoint at;
        bool closes;
    } cases[] = {
        {"the darkened left", {100, 200}, true},
        {"below the rows", {660, 300}, true},
        {"a row away from its controls", {540, 180}, true},
        {"a row's icon", {526 + 25, 130}, true},
        {"the hardware switch", {526 + 229, 200}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = MoreMoreView::MoremoreView();
        tap(c.at.x, c.at.y);
        // Checked straight after the tap with no wait, so a panel that closed with a delay would
        // fail.
        EXPECT_EQ(panel->superview() == nullptr, c.closes);
        // Takes away the panel that the switch case leaves open, so that it does not lie under the
        // next test's touches.
        panel->removeFromSuperview();
        wait(1);
    }
}

TEST_F(MorePanelTest, ClosingIsImmediateAndAReplacedPanelIsFreedOnceItLeaves) {
    auto first = MoreMoreView::MoremoreView();
    std::weak_ptr<MoreMoreView> weakFirst = first;
    auto second = MoreMoreView::MoremoreView();
    EXPECT_NE(first, second);
    EXPECT_EQ(MoreMoreView::current(), second);
    EXPECT_EQ(first->superview(), window) << "replacing does not remove it";
    // Drops the test's own reference, so from here the weak pointer tells whether something else,
    // namely the window, still holds the panel.
    first.reset();
    EXPECT_FALSE(weakFirst.expired()) << "still shown";

    // The second panel covers the whole screen and would take the tap itself, so it has to go
    // first.
    second->removeFromSuperview();  // the first lies underneath: close it by its backdrop
    tap(100, 200);
    EXPECT_EQ(weakFirst.lock(), nullptr) << "freed at once, no fade keeps it";
    wait(1);
    EXPECT_TRUE(weakFirst.expired());
}

}  // namespace
