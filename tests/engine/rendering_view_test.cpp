// The default factory's player presents into the rendering view it is given,
// which keeps the last picture after the engine is shut down; what the
// controls cover of the view is the part of the picture its subtitles keep
// out of.
#include <gtest/gtest.h>

#include "engine/api/factory.h"
#include "engine/view/frame_picture.h"
#include "engine/view/rendering_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "tests/engine/engine_test_support.h"

namespace kxe {
namespace {

// The FFmpeg engine from the default factory, presenting into `view`.
std::shared_ptr<Player> createPlayer(const std::shared_ptr<RenderingView>& view) {
    return defaultPlayerFactory()(test::samplePath("sample_360p.mp4"), Options::defaultOptions(), view);
}

TEST(RenderingView, ShowsTheEnginesPicturesAndKeepsTheLastAfterShutdown) {
    test::useRealClock();
    auto view = RenderingView::create();
    auto player = createPlayer(view);
    EXPECT_EQ(view->contentMode(), kxp::UIViewContentMode::ScaleAspectFit);
    EXPECT_FALSE(view->lastFrame());
    EXPECT_FALSE(view->hasPicture());
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return view->framesPresented() >= 3; }, 10.0));
    player->stop();
    player->shutdown();
    auto kept = view->lastFrame();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 640);
    kxp::RunLoop::main().runUntil([] { return false; }, 0.2);
    player.reset();
    EXPECT_EQ(view->lastFrame(), kept);
    ASSERT_TRUE(view->hasPicture());
    EXPECT_EQ(view->pictureSize().width, 640);
    EXPECT_EQ(view->pictureSize().height, 360);
    auto shown = std::dynamic_pointer_cast<const FramePicture>(view->picture());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frame(), kept) << "shown without a copy";
    test::useRealClock();
}

// A picture of `width` x `height` pixels that is never drawn.
class BlankFrame final : public VideoFrame {
public:
    BlankFrame(int width, int height) : VideoFrame(width, height, 0.0) {}
    bool convertRows(int, int, int, int, uint8_t*, int) const override { return false; }
};

TEST(RenderingView, TheCoverBecomesThePartOfThePictureItLiesOver) {
    test::useRealClock();  // binds the main thread
    struct Case {
        const char* name;
        int width, height;  // the picture, in a 400 x 200 view
        kxp::UIEdgeInsets cover;
        double top, bottom;  // kept clear, of the picture's height
    };
    const Case cases[] = {
        {"filling the view: a bar over its bottom fifth", 400, 200, {0, 0, 40, 0}, 0.0, 0.2},
        {"and one over the top tenth", 400, 200, {20, 0, 40, 0}, 0.1, 0.2},
        // 400 x 100 from y = 50: the bar's lower 40 points lie on black.
        {"letterboxed: only what lies over the picture", 800, 200, {0, 0, 60, 0}, 0.0, 0.1},
        {"letterboxed: a bar over the black alone", 800, 200, {40, 0, 40, 0}, 0.0, 0.0},
        {"at most half", 400, 200, {0, 0, 180, 0}, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = RenderingView::create(kxp::CGRectMake(0, 0, 400, 200));
        view->setSubtitleCover(c.cover);
        view->presentFrame(std::make_shared<BlankFrame>(c.width, c.height));
        EXPECT_NEAR(view->subtitleClearance().top, c.top, 1e-9);
        EXPECT_NEAR(view->subtitleClearance().bottom, c.bottom, 1e-9);
        auto drawn = std::dynamic_pointer_cast<const FramePicture>(view->picture());
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->clearance(), view->subtitleClearance());
        // Taken away: the same frame again, the subtitles back in place,
        // and no picture more presented.
        view->setSubtitleCover({});
        drawn = std::dynamic_pointer_cast<const FramePicture>(view->picture());
        EXPECT_EQ(drawn->clearance(), SubtitleClearance{});
        EXPECT_EQ(view->framesPresented(), 1u);
    }
}

TEST(DefaultPlayerFactory, TheScalingModeSetsTheViewsContentMode) {
    test::useRealClock();  // binds the main thread
    auto view = RenderingView::create();
    auto player = createPlayer(view);
    struct Case {
        ScalingMode mode;
        kxp::UIViewContentMode content;
    };
    for (Case c : {Case{ScalingMode::AspectFill, kxp::UIViewContentMode::ScaleAspectFill},
                   Case{ScalingMode::Fill, kxp::UIViewContentMode::ScaleToFill},
                   Case{ScalingMode::None, kxp::UIViewContentMode::Center},
                   Case{ScalingMode::AspectFit, kxp::UIViewContentMode::ScaleAspectFit}}) {
        player->setScalingMode(c.mode);
        EXPECT_EQ(view->contentMode(), c.content) << static_cast<int>(c.mode);
    }
    player->shutdown();
}

TEST(DefaultPlayerFactory, PausesInTheBackgroundOnlyWhenAsked) {
    test::useRealClock();
    auto& nc = kxp::NotificationCenter::defaultCenter();
    for (bool pauseInBackground : {true, false}) {
        SCOPED_TRACE(pauseInBackground);
        auto player = createPlayer(RenderingView::create());
        player->setPauseInBackground(pauseInBackground);
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return player->isPlaying(); }, 10.0));
        nc.post(kxp::UIApplicationWillResignActiveNotification, nullptr);
        EXPECT_EQ(player->isPlaying(), !pauseInBackground);
        nc.post(kxp::UIApplicationDidBecomeActiveNotification, nullptr);
        EXPECT_TRUE(player->isPlaying());
        player->shutdown();
    }
    test::useRealClock();
}

}  // namespace
}  // namespace kxe
