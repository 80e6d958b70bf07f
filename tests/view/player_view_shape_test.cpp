// A phone's portrait clip in the player view on the real engine: stored on
// its side with a display matrix, it stands upright, pillarboxed in the
// embedded view, in full screen and in the floating window. KX_UPDATE_GOLDEN=1 rewrites the goldens;
// look at them before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/shaped_clips.h"
#include "tests/support/app_scope.h"
#include "tests/view/golden_shapes.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

class PlayerViewShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        RunLoop::main().reset(std::make_shared<RealClock>());
        app_.emplace("kxview-shape");
        ASSERT_TRUE(app_->ok());
        UIScreen::mainScreen().setBrightness(1.0);
        window = app_->window();
    }
    void TearDown() override {
        if (view) view->destroyVideo();
        view.reset();
        window.reset();
        app_.reset();
        RunLoop::main().reset(std::make_shared<ManualClock>());
    }
    kxe::test::ClipFolder folder;
    std::optional<kxtest::AppScope> app_;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<KXPlayerView> view;
};

}  // namespace

TEST_F(PlayerViewShapeTest, GoldenPhonePortraitClipEmbeddedFullScreenAndFloating) {
    // Recorded 180 x 320 upright, stored 320 x 180 turned a quarter back,
    // with the matrix that turns it upright again (ffprobe: "rotation of
    // -90.00 degrees"): the pattern's clock reads across when shown right.
    const std::string stored = folder.file("stored.mp4"), clip = folder.file("portrait.mp4");
    ASSERT_TRUE(kxe::test::run(
        "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=180x320:rate=10 -vf "
        "loop=loop=30:size=1:start=0,setpts=N/10/TB,transpose=cclock -frames:v 30 -pix_fmt yuv420p -c:v libx264 "
        "-threads 1 " + stored));
    ASSERT_TRUE(kxe::test::remuxWithDisplayMatrix(stored, clip, 90, false, false));

    auto model = KXPlayerModel::create();
    model->setVideoURL(clip);
    view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model);
    window->addSubview(view);
    view->playWithModel(model);
    // Ready, and a picture on screen (readiness may come first).
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return view->activityView()->isHidden() && view->getPlayer()->naturalSize().width > 0; }, 10));
    view->pause();
    EXPECT_EQ(view->getPlayer()->naturalSize(), CGSizeMake(180, 320));
    kxtest::settle(*view, *window);
    kxtest::expectGoldenInEveryShape(view, window, CGRectMake(0, 47, 390, 219), "player_portrait_clip");
}
