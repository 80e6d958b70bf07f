// The engine's pictures on screen: the renderer draws the rendering view's
// picture in bands on its workers, and the engine converts what it draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/factory.h"
#include "engine/ffmpeg/decoded_picture.h"
#include "engine/view/rendering_view.h"
#include "platform/render/renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/ui_state.h"

namespace kxe {
namespace {

// The renderer draws the engine's picture through the view, in bands on its
// workers: what lands on screen is the decoded frame converted once, at the
// size it is drawn, and nothing is converted for a frame not drawn.
TEST(RenderingView, TheRendererConvertsTheShownPictureOnceAtItsDrawnSize) {
    test::useRealClock();
    kxp::DeviceProfile profile = kxp::DeviceProfile::phoneWithoutInsets();
    profile.portraitSize = {180, 320};
    profile.scale = 2;
    kxp::resetUIState(profile);
    kxp::UIScreen::mainScreen().setBrightness(1.0);  // no veil over the picture
    kxp::UIApplication::sharedApplication().setStatusBarHidden(true);
    auto window = kxp::UIWindow::create();
    window->makeKeyAndVisible();
    auto view = RenderingView::create();
    auto player = defaultPlayerFactory()(test::samplePath("sample_360p.mp4"), Options::defaultOptions(), view);
    view->setFrame(kxp::CGRectMake(0, 10, 160, 90));  // 16:9, as the picture: 320 x 180 pixels
    window->addSubview(view);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return view->framesPresented() >= 5; }, 10.0));
    player->pause();
    kxp::RunLoop::main().runUntil([] { return false; }, 0.2);
    auto shown = view->lastFrame();
    ASSERT_TRUE(shown);

    kxp::Renderer renderer;
    renderer.setClockText([] { return std::string("09:41"); });
    const uint64_t before = ff::DecodedPicture::conversions();
    // Drawn whole three times: on this thread alone, then on the workers.
    for (int i = 0; i < 3; ++i) {
        renderer.setNeedsRedraw();
        renderer.renderScreen();
    }
    const kxp::PixelBuffer& frame = renderer.renderScreen();
    ASSERT_TRUE(renderer.usedPlanes());
    EXPECT_GE(ff::DecodedPicture::conversions(), before + 3);
    EXPECT_EQ(view->lastFrame(), shown) << "still the same picture";

    const int w = 320, h = 180, stride = VideoFrame::rowBytes(w);
    std::vector<uint8_t> want(VideoFrame::bufferBytes(w, h));
    ASSERT_TRUE(shown->convertRows(w, h, 0, h, want.data(), stride));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = want.data() + static_cast<size_t>(y) * stride + 4 * x;
            const uint32_t got = frame.pixelAt(x, 20 + y);
            wrong += (got & 0xffffff) != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    EXPECT_EQ(wrong, 0);

    const uint64_t drawn = ff::DecodedPicture::conversions();
    renderer.renderScreen();
    EXPECT_FALSE(renderer.drewLastFrame());
    EXPECT_EQ(ff::DecodedPicture::conversions(), drawn) << "an unchanged screen converts nothing";
    player->shutdown();
    window->setHidden(true);
    kxp::resetUIState();
    test::useRealClock();
}

}  // namespace
}  // namespace kxe
