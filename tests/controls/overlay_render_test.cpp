// Golden renders of the overlays over a stand-in picture: the portrait
// controls, the landscape controls at 812 x 375 with a Chinese title, the
// locked landscape controls, the side list open with a marked row, and a
// live item's badge in place of the total (at the edge, and behind it).
#include "platform/render/renderer.h"
#include "platform/ui/layer.h"
#include "tests/controls/overlay_fixture.h"
#include "tests/platform/render/golden.h"

using namespace kxp;
using namespace kxtest;

namespace {

constexpr const char* kGoldenFolder = "tests/controls/golden";

// A dusk sky over a dark hill: something like a video frame, so the bars'
// backdrops and the white texts read as they would over a picture.
UIViewPtr picture(CGRect frame) {
    auto sky = UIView::create(frame);
    auto gradient = CAGradientLayer::layer();
    gradient->setColors({UIColor::colorWithRed(0.16, 0.22, 0.42, 1), UIColor::colorWithRed(0.85, 0.52, 0.36, 1)});
    gradient->setFrame(CGRectMake(0, 0, frame.width(), frame.height()));
    sky->layer()->addSublayer(gradient);
    auto sun = UIView::create(CGRectMake(frame.width() * 0.62, frame.height() * 0.35, frame.height() * 0.22,
                                         frame.height() * 0.22));
    sun->setBackgroundColor(UIColor::colorWithRed(1, 0.86, 0.6, 1));
    sun->layer()->setCornerRadius(frame.height() * 0.11);
    sky->addSubview(sun);
    auto hill = UIView::create(CGRectMake(-frame.width() * 0.2, frame.height() * 0.62, frame.width() * 1.4,
                                          frame.height()));
    hill->setBackgroundColor(UIColor::colorWithRed(0.12, 0.16, 0.2, 1));
    hill->layer()->setCornerRadius(frame.width() * 0.5);
    sky->addSubview(hill);
    return sky;
}

class OverlayRenderTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        player->addSubview(picture(window->bounds()));
    }
    UIImagePtr render() {
        window->layoutIfNeeded();
        return Renderer::renderView(window, 2);
    }
    void playing(KXLandScapeControlView& v) {
        v.syncTitle("星禾的品牌理念 · 第一集");
        v.syncDurationTime(2700);
        v.syncplayTime(65);
        v.syncplayProgress(65.0 / 2700);
        v.syncbufferProgress(0.2);
        v.syncplayPauseButton(true);
        v.syncSpeedRateBtnText();
        v.syncResolutionBtnText();
    }
    void landscape() {
        overlay = install(KXLandScapeControlView::create());
        delegate->rates = {"2.0X", "1.5X", "1.0X", "0.5X"};
        delegate->urls = {KXPlayerURL::create("https://a/360.m3u8", "流畅"),
                          KXPlayerURL::create("https://a/720.m3u8", "高清")};
        delegate->currentIndex = 1;
        overlay->setDelegate(delegate);
        playing(*overlay);
    }
    KXLandScapeControlViewPtr overlay;
};

TEST_F(OverlayRenderTest, LandscapeShown) {
    landscape();
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, render(), "landscape_shown"));
}

TEST_F(OverlayRenderTest, LandscapeLocked) {
    landscape();
    tap(centerOf(overlay->LockScreenbtn()));
    clock.advance(0.35);
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, render(), "landscape_locked"));
}

TEST_F(OverlayRenderTest, LandscapeLiveBehindTheEdge) {
    landscape();
    // 20 s into a 30-second window, seconds behind its edge.
    overlay->syncDurationTime(0);
    overlay->syncLive({true, false, 100, 130});
    overlay->syncplayTime(120);
    overlay->syncplayProgress(20.0 / 30);
    overlay->syncbufferProgress(1.0);
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, render(), "landscape_live_behind"));
}

TEST_F(OverlayRenderTest, SideListOpenWithAMarkedRow) {
    landscape();
    tap(centerOf(overlay->speedBtn()));
    clock.advance(0.5);
    settle();
    overlay->didSelectRowAtIndexPath(overlay->rightPopTableView().get(), {0, 2});
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, render(), "side_list_open"));
}

// The embedded player on a portrait phone: 390 x 219 at the top.
class PortraitRenderTest : public OverlayTest {
protected:
    DeviceProfile profile() const override { return DeviceProfile::phoneWithoutInsets(); }
};

TEST_F(PortraitRenderTest, PortraitShown) {
    auto host = UIView::create(CGRectMake(0, 0, 390, 219));
    host->setBackgroundColor(UIColor::blackColor());
    host->addSubview(picture(host->bounds()));
    auto overlay = KXPortraitControlView::create();
    host->addSubview(overlay);
    overlay->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(host); });
    overlay->syncDurationTime(2700);
    overlay->syncplayTime(65);
    overlay->syncplayProgress(65.0 / 2700);
    overlay->syncbufferProgress(0.2);
    host->layoutIfNeeded();
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, Renderer::renderView(host, 2), "portrait_shown"));
    // The same item live, at its edge: the badge for the total.
    overlay->syncDurationTime(0);
    overlay->syncLive({true, true, 40, 70});
    overlay->syncplayTime(68);
    overlay->syncplayProgress(28.0 / 30);
    overlay->syncbufferProgress(1.0);
    host->layoutIfNeeded();
    EXPECT_TRUE(MatchesGoldenIn(kGoldenFolder, Renderer::renderView(host, 2), "portrait_live"));
}

}  // namespace
