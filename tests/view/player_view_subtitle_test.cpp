// Subtitles in the player view on the real engine, on clips made at test
// time (tests/engine/subtitle_clips.h): an ASS file beside the item with its
// styles, in the embedded view, in full screen and in the floating window;
// the item's own SubRip track in the plain style; a file beside a phone's
// portrait clip, upright on its turned picture; clear of the controls' bars
// while they show; and the screenshot, without them unless asked.
// KX_UPDATE_GOLDEN=1 rewrites the goldens; look at them before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/render/renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/subtitle_clips.h"
#include "tests/platform/render/golden.h"
#include "tests/support/app_scope.h"
#include "tests/view/golden_shapes.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

constexpr const char* kGolden = kxtest::kViewGoldens;

class PlayerViewSubtitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        RunLoop::main().reset(std::make_shared<RealClock>());
        app_.emplace("kxview-subtitles");
        ASSERT_TRUE(app_->ok());
        UIScreen::mainScreen().setBrightness(1.0);
        window = app_->window();
        clips = kxe::test::makeSubtitleClips(folder);
        ASSERT_FALSE(clips.mkv.empty()) << "the ffmpeg tool could not make the clips";
    }
    void TearDown() override {
        if (view) view->destroyVideo();
        view.reset();
        window.reset();
        app_.reset();
        RunLoop::main().reset(std::make_shared<ManualClock>());
    }
    static void pause(double seconds) { kxtest::pauseFor(seconds); }
    void expectClearOfTheBars(const std::shared_ptr<UIView>& shown, const char* golden);

    // The view playing `url` with subtitles on (and `subtitles` beside it),
    // paused on the picture at `at` seconds with the controls hidden.
    void showAt(const std::string& url, const std::string& subtitles, int64_t at) {
        auto model = KXPlayerModel::create();
        model->setVideoURL(url);
        model->setSubtitleURL(subtitles);
        config = KXPlayer::defaultPlayerConfig();
        config->setShowsSubtitles(true);
        view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model, config);
        window->addSubview(view);
        view->playWithModel(model);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return view->activityView()->isHidden() && view->getPlayer()->naturalSize().width > 0; }, 10));
        view->pause();
        view->getPlayer()->seekTo(at);
        // Paused, the seek shows its picture and stays on it.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                auto shown = view->getPlayer()->player()->thumbnailImageAtCurrentTime();
                return shown && std::abs(shown->pts - double(at)) < 0.01;
            },
            10));
        settle();
    }
    void settle() { kxtest::settle(*view, *window); }

    kxe::test::ClipFolder folder;
    std::optional<kxtest::AppScope> app_;
    kxe::test::SubtitleClips clips;
    KXPlayerConfigPtr config;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<KXPlayerView> view;
};

}  // namespace

TEST_F(PlayerViewSubtitleTest, GoldenStyledSubtitlesEmbeddedFullScreenAndFloating) {
    // At 1 s: the bold yellow serif at the top and the boxed line below.
    showAt(clips.mkv, clips.ass, 1);
    kxtest::expectGoldenInEveryShape(view, window, CGRectMake(0, 47, 390, 219), "subtitles_styled");
}

// The controls shown over the subtitles, then hidden again: the picture
// as drawn with them hidden, before and after.
void PlayerViewSubtitleTest::expectClearOfTheBars(const std::shared_ptr<UIView>& shown, const char* golden) {
    const auto picture = view->playerLayerView();
    auto before = Renderer::renderView(picture, 1);
    view->customMediaControlView()->showControl();
    pause(0.6);
    window->layoutIfNeeded();
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, Renderer::renderView(shown, 2), golden));
    auto under = Renderer::renderView(picture, 1);
    settle();
    auto after = Renderer::renderView(picture, 1);
    ASSERT_TRUE(before && under && after);
    EXPECT_NE(under->bgraPixels(), before->bgraPixels()) << "the subtitles did not move";
    EXPECT_EQ(after->bgraPixels(), before->bgraPixels()) << "the subtitles are not back in their place";
}

TEST_F(PlayerViewSubtitleTest, GoldenClearOfThePortraitBarsAndBackWhenTheyHide) {
    // The SubRip rows at the bottom, at 2 s, go above the bottom bar.
    showAt(clips.mkv, "", 2);
    expectClearOfTheBars(view, "subtitles_clear_of_bars_embedded");
}

TEST_F(PlayerViewSubtitleTest, GoldenClearOfTheFullScreenBarsAndBackWhenTheyHide) {
    // The styled sign at the top and the boxed line below, at 1 s, clear
    // the landscape overlay's top and bottom bars.
    showAt(clips.mkv, clips.ass, 1);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    view->setFrame(window->bounds());
    pause(0.6);
    settle();
    expectClearOfTheBars(window, "subtitles_clear_of_bars_full_screen");
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
}

TEST_F(PlayerViewSubtitleTest, GoldenAPlacedAndTurnedSign) {
    // At 3 s: green, turned 20 degrees, placed at (80, 120) of 320 x 180.
    showAt(clips.mkv, clips.ass, 3);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, Renderer::renderView(view, 2), "subtitles_placed_embedded"));
}

TEST_F(PlayerViewSubtitleTest, GoldenTheItemsOwnSubRipTrackInThePlainStyle) {
    // At 2 s: two rows, white on a black outline.
    showAt(clips.mkv, "", 2);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, Renderer::renderView(view, 2), "subtitles_plain_embedded"));
}

TEST_F(PlayerViewSubtitleTest, GoldenUprightOverAPortraitClipStoredTurned) {
    const std::string stored = folder.file("stored.mp4"), clip = folder.file("portrait.mp4");
    ASSERT_TRUE(kxe::test::run(
        "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=180x320:rate=10:duration=3 -vf transpose=cclock "
        "-pix_fmt yuv420p -c:v libx264 -threads 1 -g 10 " + stored));
    ASSERT_TRUE(kxe::test::remuxWithDisplayMatrix(stored, clip, 90, false, false));
    showAt(clip, clips.srt, 1);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, Renderer::renderView(view, 2), "subtitles_portrait_clip_embedded"));
}

TEST_F(PlayerViewSubtitleTest, TheScreenshotLeavesThemOutUnlessAsked) {
    showAt(clips.mkv, clips.ass, 1);
    auto bare = view->getPlayer()->screenShot();
    config->setSubtitlesInScreenShot(true);
    auto with = view->getPlayer()->screenShot();
    ASSERT_TRUE(bare && with);
    ASSERT_EQ(bare->pixelWidth(), 320);
    ASSERT_EQ(with->pixelWidth(), 320);
    // The rows of the top line differ; the middle rows, where no subtitle
    // is, do not.
    auto a = bare->bgraPixels(), b = with->bgraPixels();
    auto rowsDiffer = [&](int y0, int y1) {
        for (size_t i = size_t(y0) * 320 * 4; i < size_t(y1) * 320 * 4; ++i)
            if (a[i] != b[i]) return true;
        return false;
    };
    EXPECT_TRUE(rowsDiffer(8, 32));
    EXPECT_FALSE(rowsDiffer(60, 120));
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, with, "subtitles_screenshot"));
}
