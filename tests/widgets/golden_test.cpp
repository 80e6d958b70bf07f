// Golden renders of the widgets on their screens: the more panel over a
// full-screen picture, the floating window over a host page, the landscape
// level capsule. KX_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include "platform/foundation/output_volume.h"
#include "platform/render/renderer.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "tests/platform/render/golden.h"
#include "tests/widgets/widgets_fixture.h"
#include "widgets/KXBrightNessVolumView.h"
#include "widgets/KXfloatingwindow.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;

namespace {

constexpr const char* kGoldenFolder = "tests/widgets/golden";

// Made of flat opaque colours, so a golden image depends on little more than geometry.
UIViewPtr box(CGRect frame, double r, double g, double b) {
    auto v = UIView::create(frame);
    v->setBackgroundColor(UIColor::colorWithRed(r, g, b, 1));
    return v;
}

std::shared_ptr<UILabel> text(CGRect frame, const std::string& s, double size, UIColorPtr color) {
    auto l = UILabel::create(frame);
    l->setText(s);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(std::move(color));
    return l;
}

// A stand-in for a video frame: sky, hills and a sun, with a caption.
UIViewPtr picture(CGRect frame) {
    auto v = box(frame, 0.30, 0.55, 0.80);
    // The shapes are fractions of the frame, so one drawing serves the full screen and the small
    // window alike. They are worked out once and do not follow a later resize.
    const double w = frame.width(), h = frame.height();
    v->addSubview(box(CGRectMake(0, h * 0.62, w, h * 0.38), 0.20, 0.50, 0.25));
    auto sun = box(CGRectMake(w * 0.18, h * 0.16, h * 0.22, h * 0.22), 0.98, 0.85, 0.30);
    // Half the side of the h * 0.22 square, which makes it a circle.
    sun->layer()->setCornerRadius(h * 0.11);
    v->addSubview(sun);
    // Pictures over 200 points tall take the 15-point caption: the 219-point host view gets it,
    // the 126-point floating one gets 10.
    v->addSubview(text(CGRectMake(12, h - 28, w - 24, 20), "示例视频 Sample", h > 200 ? 15 : 10,
                       UIColor::whiteColor()));
    return v;
}

class PictureView : public KXFloatingPlayerView {
public:
    static std::shared_ptr<PictureView> create(CGRect frame) { return makeView<PictureView>(frame); }
    void initWithFrame(CGRect frame) override {
        KXFloatingPlayerView::initWithFrame(frame);
        surface = picture(bounds());
        addSubview(surface);
    }
    UIViewPtr playerLayerView() const override { return surface; }
    // The picture is rebuilt because shrinking the old one would leave its shapes at their first
    // size. This replaces surface, so the window must ask for playerLayerView() after this call;
    // recognisers put on the earlier surface would leave with it.
    void hideTheNavigationShareWindow() override {
        surface->removeFromSuperview();
        surface = picture(CGRectMake(0, 0, 224, 126));
        addSubview(surface);
    }
    void showTheNavigationShareWindow(CGRect) override {}
    UIViewPtr surface;
};

class WidgetsGoldenTest : public kxtest::WidgetsTest {
protected:
    UIImagePtr shot() {
        // A fixed clock keeps the status bar the same in every run, and the forced redraw makes
        // the shot show the state set just before it.
        renderer.setClockText([] { return "12:30"; });
        renderer.setNeedsRedraw();
        return renderer.renderScreen().toImage();
    }
    Renderer renderer;
};

TEST_F(WidgetsGoldenTest, MorePanelOverFullScreen) {
    start(landscapePhone(), true);
    window->addSubview(picture(window->bounds()));
    // The brightness, volume and codec setting are fixed before the panel opens, so its controls
    // come up at known values.
    UIScreen::mainScreen().setBrightness(0.8);
    OutputVolume::shared().setValue(0.35f);
    UserDefaults::standardUserDefaults().setBool(true, kKXHardwareCodecDefaultsKey);
    MoreMoreView::MoremoreView();
    EXPECT_TRUE(kxtest::MatchesGolden(shot(), "more_panel", 6, 0.002, kGoldenFolder));
}

TEST_F(WidgetsGoldenTest, FloatingWindowOverAHostScreen) {
    UIScreen::mainScreen().setBrightness(1.0);
    renderer.setStatusBarTextColor(UIColor::blackColor());  // a light host page
    window->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(box(CGRectMake(0, 0, 390, 91), 0.96, 0.96, 0.97));
    window->addSubview(text(CGRectMake(16, 55, 300, 28), "视频列表", 20, UIColor::blackColor()));
    // Rows start at 110, 210 and so on to 610. The first two lie under the player until the window
    // takes it away, so the shot shows them uncovered.
    for (int i = 0; i < 6; ++i) {
        const double y = 110 + 100 * i;
        window->addSubview(box(CGRectMake(16, y, 120, 68), 0.85, 0.87, 0.90));
        window->addSubview(text(CGRectMake(148, y + 6, 220, 20), "第 " + std::to_string(i + 1) + " 集", 15,
                                UIColor::blackColor()));
        window->addSubview(box(CGRectMake(148, y + 38, 150, 8), 0.90, 0.90, 0.90));
    }
    auto player = PictureView::create(CGRectMake(0, 91, 390, 219));
    window->addSubview(player);
    auto fw = KXfloatingwindow::create(CGRectZero, player);
    window->addSubview(fw);
    // Dragged down and released past the right edge: it slides back flush.
    ScriptedTouches::drag({100, 180}, {320, 500}, 0.4);
    // Outlasts the 0.5 s slide, so the shot catches the window at rest.
    ScriptedTouches::wait(0.6);
    EXPECT_EQ(fw->frame().maxX(), 390);
    EXPECT_TRUE(kxtest::MatchesGolden(shot(), "floating_window", 6, 0.002, kGoldenFolder));
}

TEST_F(WidgetsGoldenTest, LandscapeLevelCapsule) {
    start(landscapePhone(), true);
    UIScreen::mainScreen().setBrightness(1.0);
    window->addSubview(picture(window->bounds()));
    // Set before the capsule is built, because its bar starts from the system volume.
    OutputVolume::shared().setValue(0.7f);
    auto capsule = KXBrightNessVolumView::create(CGRectMake(0, 20, 812, 100));
    window->addSubview(capsule);
    // The capsule is built transparent and a step brings it up. This one also lowers the volume by
    // 0.1, so the image shows the bar at 0.6.
    capsule->showvolum(1000);
    EXPECT_TRUE(kxtest::MatchesGolden(shot(), "level_capsule", 6, 0.002, kGoldenFolder));
}

}  // namespace
