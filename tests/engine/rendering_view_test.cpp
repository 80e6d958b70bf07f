// The default factory's player presents into the rendering view it is given,
// which keeps the last picture after the engine is shut down.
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
