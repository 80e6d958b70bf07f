// The screenshot button and the hardware switch of a full-screen player on
// the real engine: the playing 1080p sample lands in the photo library as a
// 1920 x 1080 PNG with the engine's current picture, and the switch reaches
// the engine of the next rendition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/photo_library.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/engine/shaped_clips.h"
#include "tests/support/app_scope.h"
#include "view/KXPlayerView.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;
namespace fs = std::filesystem;

namespace {

// Runs on a real clock, so waiting here means polling the main run loop up to a limit. SetUp()
// supplies the window and the photo library, and playFullScreen() fills in view and overlay, so
// touch() on one of the overlay's buttons needs playFullScreen() first.
class ScreenshotEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without KX_SAMPLES_DIR the path is relative to the working directory. The check below
        // reports a missing sample as such, not as a playback that timed out.
        const char* samples = std::getenv("KX_SAMPLES_DIR");
        samples_ = samples ? samples : "build/samples";
        ASSERT_TRUE(fs::exists(samples_ + "/sample_1080p.mp4")) << "no samples in " << samples_;
        RunLoop::main().reset(std::make_shared<RealClock>());
        app_.emplace("kx-shots-engine");
        ASSERT_TRUE(app_->ok());
        window = app_->window();
        ::unsetenv("KX_PHOTOS_AUTHORIZATION");
        // Clears what an earlier test left, then grants access outright, so that a touch on the
        // button leads to a save with no prompt in between.
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
        library_ = app_->root() + "/Pictures";
        PHPhotoLibrary::setLibraryPath(library_);
    }
    void TearDown() override {
        // gtest calls TearDown() even after a fatal assertion in SetUp(), so view can still be
        // null here.
        if (view) view->destroyVideo();
        view.reset();
        // A save may still be running. It is waited for, and the loop is turned once for what it
        // posted to the main queue, before the library's settings are put back.
        PHPhotoLibrary::waitForPendingWork();
        RunLoop::main().runOnce(0);
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath("");
        window.reset();
        app_.reset();
        // The main run loop is shared by the tests in the process, so the real clock must not stay
        // in it.
        RunLoop::main().reset(std::make_shared<ManualClock>());
    }
    // Gives false when the time runs out first, so callers wrap it in ASSERT_TRUE to turn a
    // timeout into a failure.
    static bool runUntil(const std::function<bool()>& condition, double seconds = 10) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    // The condition never holds, so the full time passes while the main loop keeps turning. A
    // plain sleep would hold up the animations and callbacks being waited for.
    static void pause(double seconds) { RunLoop::main().runUntil([] { return false; }, seconds); }

    // Plays the model until a second has gone, in full screen with the
    // controls up.
    void playFullScreen(const KXPlayerModelPtr& model) {
        view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model);
        window->addSubview(view);
        view->playWithModel(model);
        // Both are needed: the activity view gone, and a position past one second as proof that
        // the clip is really advancing.
        ASSERT_TRUE(runUntil([&] { return view->activityView()->isHidden() && view->getPlayer()->currentTime() > 1; }));
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
        pause(0.6);
        overlay = view->currentLandScapeControlView();
        ASSERT_NE(overlay, nullptr);
        // The controls may be up or hidden by this time. Showing them only when hidden brings both
        // cases to the same state.
        if (!view->customMediaControlView()->isShowing()) {
            view->customMediaControlView()->showControl();
            pause(0.5);
        }
        ASSERT_TRUE(view->customMediaControlView()->isShowing());
    }
    void touch(const UIViewPtr& target) {
        // Layout comes first so that the bounds are current. The tap then goes in as a point in
        // window coordinates, the middle of the view, and has to find its target as a finger
        // would.
        window->layoutIfNeeded();
        const CGRect r = target->convertRect(target->bounds(), nullptr);
        ScriptedTouches::tap({r.midX(), r.midY()});
    }
    std::vector<fs::path> pictures() const {
        std::vector<fs::path> out;
        // A folder that is not there counts as no pictures; directory_iterator would throw on it.
        if (!fs::exists(library_)) return out;
        for (const auto& e : fs::directory_iterator(library_)) out.push_back(e.path());
        return out;
    }

    std::string samples_;
    std::optional<kxtest::AppScope> app_;
    std::string library_;
    LogCapture log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<KXPlayerView> view;
    KXLandScapeControlViewPtr overlay;
};

TEST_F(ScreenshotEngineTest, APlaying1080pItemLandsAsItsOwnPicture) {
    auto model = KXPlayerModel::create();
    model->setVideoURL(samples_ + "/sample_1080p.mp4");
    playFullScreen(model);
    // Held still, so the picture on screen and the one saved are the same frame.
    view->pause();
    pause(0.3);
    // Taken from the engine before the button is touched, as the reference for the saved file. Its
    // size is checked first because the row comparison below counts on 1920 x 1080.
    const auto frame = view->getPlayer()->player()->thumbnailImageAtCurrentTime();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width, 1920);
    ASSERT_EQ(frame->height, 1080);

    touch(overlay->screenshotsBtn());
    // Waiting for either message ends the wait at once when a save fails, instead of after ten
    // seconds. The next line then tells which of the two it was.
    ASSERT_TRUE(runUntil([&] { return log.contains("保存成功") || log.contains("保存失败"); }));
    ASSERT_TRUE(log.contains("保存成功"));
    const auto files = pictures();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    auto saved = UIImage::imageWithContentsOfFile(files[0].string());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->pixelWidth(), 1920) << "the decoded picture, not the screen";
    EXPECT_EQ(saved->pixelHeight(), 1080);

    // Every pixel of the engine's current frame.
    const auto image = frame->bgra();
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> got = saved->bgraPixels();
    // The saved pixels are tightly packed, 4 bytes each. This check has to stop the test on
    // another size, since memcmp below reads by fixed offsets.
    ASSERT_EQ(got.size(), size_t(1920) * 1080 * 4);
    size_t differing = 0;
    for (int y = 0; y < 1080; ++y) {
        // Rows of the engine's frame start stride bytes apart, which may be more than the 1920 * 4
        // = 7680 bytes of picture. Comparing row by row leaves the padding out.
        const uint8_t* want = image->pixels.data() + size_t(y) * size_t(image->stride);
        // The comparison adds 0 or 1, so differing counts rows, from 0 to 1080, and not pixels.
        differing += std::memcmp(want, got.data() + size_t(y) * 1920 * 4, 1920 * 4) != 0;
    }
    EXPECT_EQ(differing, 0u) << "rows that differ from the engine's frame";

    // The thumbnail shows the same picture.
    std::shared_ptr<UIImageView> thumbnail;
    for (const auto& v : overlay->subviews())
        if (auto iv = std::dynamic_pointer_cast<UIImageView>(v)) thumbnail = iv;
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->image()->pixelWidth(), 1920);
}

// A clip stored on its side (as phones store portrait video) and one of
// wide samples: the screenshot is the picture as shown, upright and at its
// shown shape, as the ffmpeg tool makes it; the controller reports that
// shape as the natural size.
TEST_F(ScreenshotEngineTest, AShapedItemIsSavedUprightAtItsShownShape) {
    // The shown size follows from the stored one: 96 x 64 turned by a quarter is 64 x 96, and 88
    // samples of shape 16/11 are 88 * 16 / 11 = 128 wide, with the height still 64.
    struct Case {
        const char* name;
        int width, height;
        const char* sar;
        bool turned;  // a quarter clockwise, as a phone's portrait clip
        int shownWidth, shownHeight;
    } cases[] = {
        {"phone portrait", 96, 64, "1", true, 64, 96},
        {"wide samples", 88, 64, "16/11", false, 128, 64},
    };
    kxe::test::ClipFolder folder;
    ASSERT_TRUE(folder.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string still = folder.file("still.mp4"), turned = folder.file("turned.mp4");
        // The first frame is repeated 40 times at 10 frames a second, giving a 4 second still.
        // Whichever frame the player is paused on, it can be compared with the same reference. The
        // -y lets the second case overwrite the first one's file.
        ASSERT_TRUE(kxe::test::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                                   std::to_string(c.height) +
                                   ":rate=10 -vf gblur=sigma=2,loop=loop=40:size=1:start=0,setpts=N/10/TB,setsar=" +
                                   c.sar + " -frames:v 40 -pix_fmt yuv420p -c:v libx264 " + still));
        // ffprobe: "rotation of -90.00 degrees".
        ASSERT_TRUE(!c.turned || kxe::test::remuxWithDisplayMatrix(still, turned, 90, false, false));
        const std::string clip = c.turned ? turned : still;
        // The expected picture, made by the tool at the shown size. An empty one ends the test,
        // because the loop below indexes it by the size of the screenshot.
        const kxe::test::Reference ref = kxe::test::referenceOf(
            clip, c.shownWidth, c.shownHeight,
            "scale=" + std::to_string(c.shownWidth) + ":" + std::to_string(c.shownHeight) + ":flags=bilinear",
            folder.file("ref.raw"));
        ASSERT_FALSE(ref.bgra.empty());

        auto model = KXPlayerModel::create();
        model->setVideoURL(clip);
        view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model);
        window->addSubview(view);
        view->playWithModel(model);
        ASSERT_TRUE(runUntil([&] { return view->activityView()->isHidden() && view->getPlayer()->currentTime() > 0.3; }));
        view->pause();
        EXPECT_EQ(view->getPlayer()->naturalSize(), CGSizeMake(c.shownWidth, c.shownHeight));
        auto shot = view->screenShot();
        ASSERT_NE(shot, nullptr);
        ASSERT_EQ(shot->pixelWidth(), c.shownWidth);
        ASSERT_EQ(shot->pixelHeight(), c.shownHeight);
        const std::vector<uint8_t> got = shot->bgraPixels();
        long total = 0;
        // Walks pixel by pixel, 4 bytes at a time, and leaves out alpha. Each pixel adds its
        // largest channel difference: one that is off by 2, 1 and 0 adds 2. The mean must stay
        // under one level of 255, as the two pictures are converted and scaled by separate code.
        for (size_t i = 0; i < got.size(); i += 4) {
            int worst = 0;
            for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(got[i + k]) - int(ref.bgra[i + k])));
            total += worst;
        }
        EXPECT_LT(double(total) / double(got.size() / 4), 1.0) << "mean difference per pixel from the tool's picture";
        // The next case writes still.mp4 anew, so the player that has this clip open goes first.
        view->destroyVideo();
        view.reset();
    }
}

TEST_F(ScreenshotEngineTest, TheHardwareSwitchReachesTheNextRenditionsEngine) {
    auto model = KXPlayerModel::create();
    model->setMultiVideoURLs({KXPlayerURL::create(samples_ + "/sample_360p.mp4", "360p"),
                              KXPlayerURL::create(samples_ + "/sample_720p.mp4", "720p")},
                             0);
    // Switched on in an earlier session.
    UserDefaults::standardUserDefaults().setBool(true, "swicthHWCodecIsOn");
    UserDefaults::standardUserDefaults().synchronize();
    playFullScreen(model);
    // Either line shows that the engine was asked for hardware decoding, so the test holds on
    // machines with and without such a decoder.
    const auto hardwareAsked = [&] {
        return log.contains("engine: hardware decoding with") ||
               log.contains("engine: no hardware decoder available, decoding in software");
    };
    EXPECT_TRUE(hardwareAsked()) << "a start asks for hardware decoding";

    // Steps must alternate, as each one flips the switch. The stored setting starts on, the first
    // step turns it off and the second on again, while the rendition goes from 0 to 1 and back.
    struct Step {
        bool on;
        int64_t rendition;
    } steps[] = {{false, 1}, {true, 0}};
    for (const auto& step : steps) {
        touch(overlay->MoreAndmoreBtn());
        auto panel = MoreMoreView::current();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->switchHardware()->isOn(), !step.on) << "the stored setting";
        touch(panel->switchHardware());
        pause(0.3);
        ASSERT_EQ(panel->switchHardware()->isOn(), step.on);
        // Closing the panel does not bring back the bars it hid, and the next step needs the more
        // button on them.
        panel->disAppearSoundView();
        overlay->showPlayernav();

        // Must come before the change of rendition, or the previous engine's lines would count for
        // the new one.
        log.clear();
        const auto before = view->getPlayer()->player();
        view->playResolutionVideoWithVideoIndex(step.rendition);
        const auto engine = view->getPlayer()->player();
        ASSERT_NE(engine, before);
        EXPECT_EQ(engine->options()->intValue(kxe::OptionCategory::Player, "videotoolbox"), step.on ? 1 : 0);
        // By half a second of playback the decoder has been chosen. Read earlier, the log could
        // lack the line just because the engine had not got that far.
        ASSERT_TRUE(runUntil([&] { return view->getPlayer()->currentTime() > 0.5; }));
        EXPECT_EQ(hardwareAsked(), step.on) << "the engine itself decided with the switch's setting";
    }
}

}  // namespace
