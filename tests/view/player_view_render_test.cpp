// Golden renders of the whole player view over a stand-in picture: the
// cover with the busy indicator, playing with the controls, full screen
// with the brightness and volume capsule, locked. KX_UPDATE_GOLDEN=1
// rewrites them; look at them before committing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/output_volume.h"
#include "platform/render/renderer.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_surface_view.h"
#include "tests/platform/render/golden.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

constexpr const char* kGolden = "tests/view/golden";

// A picture-like surface for a cover: a dusk sky.
void paintPicture(const UIViewPtr& v) {
    auto sky = CAGradientLayer::layer();
    sky->setFrame(CGRectMake(0, 0, 2000, 2000));
    sky->setColors({UIColor::colorWithRed(0.20, 0.32, 0.52, 1), UIColor::colorWithRed(0.85, 0.55, 0.35, 1)});
    v->layer()->addSublayer(sky);
    v->setClipsToBounds(true);
}

class PlayerViewRenderTest : public PlayerViewTest {
protected:
    void play(double duration, double at) {
        auto model = modelWithRenditions(3, 1);
        model->setTitle("城市夜景 · 延时摄影");
        embed(model);
        startAndOpen(model, duration);
        engine()->showPicture(kxtest::duskSkyPicture(640, 360));
        clock.advance(at);
        window->layoutIfNeeded();
    }
    void fullScreen() {
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
        view->setFrame(window->bounds());  // the host's layout in full screen
        clock.advance(0.5);
        window->layoutIfNeeded();
    }
    UIImagePtr shot(const UIViewPtr& v, CGFloat scale) {
        window->layoutIfNeeded();
        return Renderer::renderView(v, scale);
    }
};

}  // namespace

TEST_F(PlayerViewRenderTest, GoldenCoverWithBusyIndicator) {
    // A cover file of its own: a warm gradient rendered to PNG.
    auto art = UIView::create(CGRectMake(0, 0, 320, 180));
    paintPicture(art);
    // Named for this process: two runs at once each read their own.
    const std::string cover =
        std::filesystem::temp_directory_path() / ("kxview-cover-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(Renderer::renderView(art, 1)->writePNG(cover));
    auto model = modelWithUrl("http://media.test/a.mp4");
    model->setCoverUrl("file://" + cover);
    embed(model);
    const bool shown = RunLoop::main().runUntil([&] { return view->coverImageView()->image() != nullptr; }, 5);
    std::filesystem::remove(cover);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, shot(view, 2), "player_cover_busy"));
}

TEST_F(PlayerViewRenderTest, GoldenPlayingWithControls) {
    play(300, 65);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, shot(view, 2), "player_playing"));
}

TEST_F(PlayerViewRenderTest, GoldenFullScreenWithTheVolumeCapsule) {
    play(300, 65);
    fullScreen();
    OutputVolume::shared().setValue(0.6f);
    view->landbrvoview()->showvolum(-500);
    clock.advance(0.1);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, shot(window, 1), "player_full_screen_volume"));
}

TEST_F(PlayerViewRenderTest, GoldenLocked) {
    play(300, 65);
    fullScreen();
    tapOn(view->currentLandScapeControlView()->LockScreenbtn());
    settle();
    ASSERT_TRUE(view->isLocked());
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, shot(window, 1), "player_locked"));
}

// In full screen the host sizes the player to the window; the picture must
// follow it edge to edge. The one thing over it is the coordinator's black
// bar along the top 44 points, which makes the picture look as if it started
// lower: every other row of the screen is the rendering view's own row,
// down to the last one above the bottom progress line, whichever way the
// screen is drawn.
TEST_F(PlayerViewRenderTest, FullScreenPictureFillsTheWindowUnderTheTopBar) {
    play(300, 65);
    fullScreen();
    UIScreen::mainScreen().setBrightness(1.0);  // no dimming over the screen
    view->customMediaControlView()->hideControl();
    settle();
    ASSERT_TRUE(view->currentLandScapeControlView()->isHidden());

    auto surface = std::dynamic_pointer_cast<VideoSurfaceView>(view->playerLayerView());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->convertRect(surface->bounds(), nullptr), window->bounds());
    const CGRect picture = surface->pictureRect();
    EXPECT_EQ(picture.minY(), 0);
    EXPECT_EQ(picture.maxY(), window->bounds().height());
    auto bar = view->customMediaControlView()->KeepOutView();
    ASSERT_TRUE(bar && !bar->isHidden());
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 844, 44));
    const CGFloat line = view->customMediaControlView()->bottomprogressView()->frame().height();

    const CGFloat scale = UIScreen::mainScreen().scale();
    auto own = Renderer::renderView(surface, scale);
    Renderer screen;
    struct Path {
        const char* name;
        UIImagePtr shot;
    } paths[] = {{"one pass", shot(window, scale)}, {"planes", screen.render(window).toImage()}};
    ASSERT_TRUE(screen.usedPlanes());
    for (const auto& path : paths) {
        ASSERT_TRUE(path.shot) << path.name;
        for (CGFloat x : {picture.minX() + 2, picture.midX(), picture.maxX() - 2}) {
            const int px = int(x * scale);
            int wrong = 0, firstWrong = -1;
            for (int py = 0; py < int((window->bounds().height() - line) * scale); ++py) {
                const uint32_t want = py < int(44 * scale) ? 0xff000000u : own->pixelAt(px, py);
                if (path.shot->pixelAt(px, py) != want && wrong++ == 0) firstWrong = py;
            }
            EXPECT_EQ(wrong, 0) << path.name << ", column " << px << ": first differing pixel row " << firstWrong;
        }
    }
}
