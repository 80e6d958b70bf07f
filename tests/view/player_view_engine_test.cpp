// The player view on the real engine and generated media: start times on
// long items, a rendition switch through the landscape list that never
// shows a blank picture, and create / play / destroy cycles that leave
// nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/backend/headless.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/support/app_scope.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

// Three tests play generated files on the real engine inside an AppScope window, pumping the main
// run loop until the view's activity indicator hides. They check where playback starts, sample
// rendered frames during a rendition switch, and compare process resources before and after many
// cycles. Each test destroys its own views, because the fixture keeps no reference to them. The
// counter here skips names that start with a dot and is used on the process's thread and
// descriptor folders in /proc.
int countEntries(const char* folder) {
    int n = 0;
    // A folder that cannot be opened counts as 0. Listing /proc/self/fd opens a descriptor of its
    // own, which is included in the count before and after alike and so cancels out.
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The sanitizers make every cycle several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCycles = 40;
#else
constexpr int kCycles = 200;
#endif

class PlayerViewEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* samples = std::getenv("KX_SAMPLES_DIR");
        samples_ = samples ? samples : "build/samples";
        ASSERT_TRUE(std::filesystem::exists(samples_ + "/long/long_300.mp4")) << "no samples in " << samples_;
        // The real engine plays in real time, so the loop needs a real clock; TearDown puts a
        // manual one back for the tests that follow in the same process.
        RunLoop::main().reset(std::make_shared<RealClock>());
        // Held in an optional so that the scope starts here, after the samples check and the clock
        // change, and ends in TearDown before the clock is changed back.
        app_.emplace("kxview-engine");
        ASSERT_TRUE(app_->ok());
        window = app_->window();
    }
    void TearDown() override {
        // The test's own reference to the window goes before the scope that supplied it.
        window.reset();
        app_.reset();
        RunLoop::main().reset(std::make_shared<ManualClock>());
    }
    // The window holds the view as well as the caller, so dropping the returned pointer alone does
    // not free it.
    std::shared_ptr<KXPlayerView> embed(const KXPlayerModelPtr& model) {
        auto view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model);
        window->addSubview(view);
        return view;
    }
    static bool runUntil(const std::function<bool()>& condition, double seconds = 10) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    // A hidden activity indicator stands for an opened item; it is asked only after playWithModel.
    static bool ready(const std::shared_ptr<KXPlayerView>& view) { return view->activityView()->isHidden(); }

    std::string samples_;
    std::optional<kxtest::AppScope> app_;
    LogCapture log;
    std::shared_ptr<UIWindow> window;
};

}  // namespace

TEST_F(PlayerViewEngineTest, StartTimesOnLongItems) {
    auto model = KXPlayerModel::create();
    model->setVideoURL(samples_ + "/long/long_300.mp4");
    model->setStartPlayTime(95.5);
    auto view = embed(model);
    view->playWithModel(model);
    // Readiness alone could come before the seek has taken effect, so the position is awaited too.
    // With the check below it must fall from 95 up to 97 for a start at 95.5.
    ASSERT_TRUE(runUntil([&] { return ready(view) && view->getPlayer()->currentTime() >= 95; }));
    EXPECT_LT(view->getPlayer()->currentTime(), 97);
    // A start time that was used is cleared from the model.
    EXPECT_EQ(model->startPlayTime(), 0);
    view->destroyVideo();

    auto shortModel = KXPlayerModel::create();
    shortModel->setVideoURL(samples_ + "/long/long_90.mp4");
    // 95.5 lies beyond this 90 s item, so playback begins near 0 and the model keeps the unused
    // value.
    shortModel->setStartPlayTime(95.5);
    view = embed(shortModel);
    view->playWithModel(shortModel);
    ASSERT_TRUE(runUntil([&] { return ready(view); }));
    EXPECT_EQ(shortModel->startPlayTime(), 95.5);
    EXPECT_LT(view->getPlayer()->currentTime(), 5);
    view->destroyVideo();
}

TEST_F(PlayerViewEngineTest, RenditionSwitchThroughTheListShowsNoBlankPicture) {
    HeadlessBackend screen;
    auto model = KXPlayerModel::create();
    model->setMultiVideoURLs({KXPlayerURL::create(samples_ + "/sample_360p.mp4", "360p"),
                              KXPlayerURL::create(samples_ + "/sample_720p.mp4", "720p")},
                             0);
    auto view = embed(model);
    view->playWithModel(model);
    ASSERT_TRUE(runUntil([&] { return ready(view) && view->getPlayer()->currentTime() > 1.0; }));
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    // A condition that is never true just runs the loop for 0.6 s, here to let the rotation finish
    // before the landscape controls are used.
    runUntil([] { return false; }, 0.6);
    auto landScape = view->currentLandScapeControlView();
    landScape->resolutionChange();
    runUntil([] { return false; }, 0.6);
    auto list = landScape->rightPopTableView();
    ASSERT_FALSE(list->isHidden());
    window->layoutIfNeeded();
    // Converting to nullptr gives window coordinates, which the scripted tap needs. Row 1 is the
    // 720p entry.
    const CGRect secondRow = list->convertRect(list->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)), nullptr);
    const auto before = view->getPlayer()->player();

    // The middle of the picture, away from the bars and the list.
    CGRect picture = view->convertRect(view->bounds(), nullptr);
    // Averages brightness over a grid of about 25 points, 30 to 50 % across and 40 to 60 % down
    // the picture. Dividing by the counted samples keeps the mean right even if rounding in the
    // 0.05 steps drops an end point.
    auto pictureLuma = [&](const PixelBuffer& px) {
        double sum = 0;
        int n = 0;
        for (double fx = 0.3; fx <= 0.5; fx += 0.05) {
            for (double fy = 0.4; fy <= 0.6; fy += 0.05) {
                // View positions are in points, so they are multiplied by the buffer's scale to
                // reach pixels.
                const uint32_t c = px.pixelAt(int((picture.minX() + picture.width() * fx) * px.scale),
                                              int((picture.minY() + picture.height() * fy) * px.scale));
                // The weights add up to 1, so the result stays within 0 to 255.
                sum += 0.3 * ((c >> 16) & 255) + 0.59 * ((c >> 8) & 255) + 0.11 * (c & 255);
                ++n;
            }
        }
        return sum / n;
    };
    // Sets the baseline for the blank test: a picture this bright stays well clear of the limit of
    // 12, whereas a dark one would be counted as blank without any fault in the switch.
    ASSERT_GT(pictureLuma(screen.renderFrame()), 20) << "the test picture should not be dark";

    ScriptedTouches::tap({secondRow.midX(), secondRow.midY()});
    // Checked before the loop runs again, so the tap itself must have put a new engine player in
    // place.
    ASSERT_NE(view->getPlayer()->player(), before) << "the row did not switch";
    const double tapped = RunLoop::main().now();
    int frames = 0, blank = 0;
    double newPictureAt = -1;
    // Gives up after 6 s. Each pass runs the loop for about 5 ms and then draws, so a short gap
    // between the two pictures is likely to be caught.
    while (RunLoop::main().now() - tapped < 6) {
        RunLoop::main().runOnce(0.005);
        const double luma = pictureLuma(screen.renderFrame());
        ++frames;
        if (luma < 12) ++blank;
        // A single remaining picture view is taken as the end of the handover; the first such
        // moment is kept.
        if (newPictureAt < 0 && view->getPlayer()->playerViewArray().size() == 1) newPictureAt = RunLoop::main().now();
        // Frames are watched for another half second, so that a blank just after the old picture
        // goes is counted too.
        if (newPictureAt >= 0 && RunLoop::main().now() - newPictureAt > 0.5) break;
    }
    std::printf("rendition switch: %d frames drawn, %d blank, new picture after %.0f ms\n", frames, blank,
                newPictureAt < 0 ? -1.0 : (newPictureAt - tapped) * 1000);
    EXPECT_GE(newPictureAt, 0) << "the old picture was never replaced";
    EXPECT_EQ(blank, 0);
    EXPECT_EQ(view->getPlayer()->getCurrentResolutionPlayerIndex(), 1);
    view->destroyVideo();
}

TEST_F(PlayerViewEngineTest, CreatePlayDestroyCyclesLeaveNothingBehind) {
    const std::string item = samples_ + "/sample_360p.mp4";
    // One full life of a view; returns whether it was really freed, seen through a weak pointer
    // that does not keep it alive.
    auto cycle = [&] {
        auto model = KXPlayerModel::create();
        model->setVideoURL(item);
        auto view = embed(model);
        std::weak_ptr<KXPlayerView> weak = view;
        view->playWithModel(model);
        EXPECT_TRUE(runUntil([&] { return ready(view); }));
        view->destroyVideo();
        view.reset();
        // One pass of the loop lets work already queued run and drop any reference it holds before
        // the view is checked.
        RunLoop::main().runOnce(0);
        return weak.expired();
    };
    cycle();  // the first start loads what stays loaded (codecs, fonts)
    // Baselines are taken after the warm-up cycle, so what stays loaded is not mistaken for a
    // leak.
    const int threads0 = countEntries("/proc/self/task");
    const int fds0 = countEntries("/proc/self/fd");
    const size_t views0 = window->subviews().size();
    int alive = 0;
    // Adds 1 for each view that outlived its cycle. A leak of one descriptor per cycle would
    // likewise add up to kCycles, far beyond chance.
    for (int i = 0; i < kCycles; ++i) alive += !cycle();
    // Engine threads end a little after shutdown returns: give them a moment.
    runUntil([&] { return countEntries("/proc/self/task") <= threads0; }, 5);
    const int threads1 = countEntries("/proc/self/task");
    const int fds1 = countEntries("/proc/self/fd");
    std::printf("%d cycles: threads %d -> %d, file descriptors %d -> %d, window subviews %zu -> %zu, %d views alive\n",
                kCycles, threads0, threads1, fds0, fds1, views0, window->subviews().size(), alive);
    EXPECT_EQ(alive, 0);
    // Fewer than the baseline is fine, as a thread of the warm-up cycle may still have been ending
    // when it was counted.
    EXPECT_LE(threads1, threads0);
    EXPECT_LE(fds1, fds0);
    // The cycle never removes the view from the window itself, so an equal count shows that
    // destroyVideo did.
    EXPECT_EQ(window->subviews().size(), views0);
}
