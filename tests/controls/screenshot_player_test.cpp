// The screenshot, the more panel and the hardware switch of a player view in
// full screen on the fake engine: the switch travels overlay -> coordinator
// -> player view -> controller and reaches the next rendition's engine; the
// panel hides the bars until the next show; golden renders of the panel,
// the permission alert and the thumbnail over full screen.
#include <filesystem>

#include "platform/render/renderer.h"
#include "platform/services/photo_library.h"
#include "platform/services/toast_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"
#include "tests/platform/render/golden.h"
#include "tests/view/player_view_fixture.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGolden = "tests/controls/golden";

// Empty when the option was not set at all, which compares unequal to both 0 and 1. If the key
// occurs more than once, the last entry counts.
std::optional<int64_t> hardwareOption(const std::vector<kxe::Option>& options) {
    std::optional<int64_t> value;
    for (const auto& o : options) {
        if (o.category == kxe::OptionCategory::Player && o.key == "videotoolbox") value = std::get<int64_t>(o.value);
    }
    return value;
}

// Full-screen tests on the fixture's fake engine and stepped clock. A test goes through
// playFullScreen(), which sets overlay, and then showControls() before it taps one of the
// overlay's buttons.
class ScreenshotPlayerTest : public kxtest::PlayerViewTest {
protected:
    void SetUp() override {
        PlayerViewTest::SetUp();
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // string, and library takes the name only after the call.
        std::string pattern = (fs::temp_directory_path() / "kx-shots-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        library = pattern;
        ::unsetenv("KX_PHOTOS_AUTHORIZATION");
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath(library.string());
    }
    void TearDown() override {
        // Saves under way are finished and their answers run while the window and the folder still
        // exist. The folder goes last, with an error code so that a failed removal does not throw.
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath("");
        PlayerViewTest::TearDown();
        std::error_code ec;
        fs::remove_all(library, ec);
    }
    // Two renditions playing at 65 s of 300, turned to full screen, over a
    // dusk-coloured picture.
    void playFullScreen() {
        auto model = modelWithRenditions(2, 0);
        model->setTitle("城市夜景 · 延时摄影");
        embed(model);
        // The length is 300 s; the position of 65 s comes from stepping the clock further down,
        // not from a seek.
        startAndOpen(model, 300);
        engine()->showPicture(kxtest::duskSkyPicture(640, 360));
        clock.advance(65);
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
        page->setFrame(window->bounds());  // the host's layout in full screen
        view->setFrame(window->bounds());
        clock.advance(0.5);
        window->layoutIfNeeded();
        overlay = view->currentLandScapeControlView();
        ASSERT_NE(overlay, nullptr);
    }
    // A fresh show of the controls: single taps on the picture, hiding them
    // first when they are up.
    void showControls() {
        // A tap toggles the controls. After a panel has hidden the bars the controls still count
        // as showing, so a single tap would hide them and leave the bars away.
        if (view->customMediaControlView()->isShowing()) {
            tapAt({400, 180});
            settle();
        }
        tapAt({400, 180});
        settle();
        ASSERT_TRUE(view->customMediaControlView()->isShowing());
    }
    // Two rounds, because one answer leads to more work: the first delivers the library's answer
    // on access, whose handling starts the save, and the second delivers the result of that save.
    void finishLibraryWork() {
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
    }
    // Drawn at scale 1, one pixel to a point, after a layout pass, so that the golden pictures do
    // not depend on a screen scale or on pending layout.
    UIImagePtr screen() {
        window->layoutIfNeeded();
        return Renderer::renderView(window, 1);
    }

    fs::path library;
    KXLandScapeControlViewPtr overlay;
};

TEST_F(ScreenshotPlayerTest, TheHardwareSwitchReachesTheNextRenditionsEngine) {
    playFullScreen();
    showControls();
    const auto first = engine();
    // The engine starts with the option at 1, while the panel's switch shows the stored setting,
    // which is off when nothing is stored. To bring the option to 0 the test therefore turns the
    // switch on first and then off.
    EXPECT_EQ(first->options()->intValue(kxe::OptionCategory::Player, "videotoolbox"), 1) << "a start asks for it";

    tapOn(overlay->MoreAndmoreBtn());
    auto panel = MoreMoreView::current();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->switchHardware()->isOn()) << "nothing stored yet";
    tapOn(panel->switchHardware());
    clock.advance(0.3);
    ASSERT_TRUE(panel->switchHardware()->isOn());
    EXPECT_EQ(first->options()->intValue(kxe::OptionCategory::Player, "videotoolbox"), 1);
    tapOn(panel->switchHardware());
    clock.advance(0.3);
    ASSERT_FALSE(panel->switchHardware()->isOn());
    EXPECT_EQ(first->options()->intValue(kxe::OptionCategory::Player, "videotoolbox"), 0)
        << "the switch reached the controller's current options";
    UserDefaults::standardUserDefaults().reloadFromDisk();  // as a new process would
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("swicthHWCodecIsOn"));

    // The next rendition's engine opens with the stored setting.
    view->playResolutionVideoWithVideoIndex(1);
    clock.runPending();
    ASSERT_NE(engine(), first);
    // optionsAtOpen() is what the engine had when it opened. Reading options() instead would also
    // accept a value that was set too late to matter.
    EXPECT_EQ(hardwareOption(engine()->optionsAtOpen()), 0);

    // On again: the rendition after that opens with hardware decoding.
    panel->disAppearSoundView();
    // The more button is on a bar that the first panel hid, so the controls need a fresh show
    // before it can be tapped.
    showControls();
    tapOn(overlay->MoreAndmoreBtn());
    // The old panel is still held by the local pointer, so a different pointer really means a
    // newly built one.
    ASSERT_NE(MoreMoreView::current(), panel);
    panel = MoreMoreView::current();
    EXPECT_FALSE(panel->switchHardware()->isOn()) << "the stored setting";
    tapOn(panel->switchHardware());
    clock.advance(0.3);
    ASSERT_TRUE(panel->switchHardware()->isOn());
    const auto second = engine();
    view->playResolutionVideoWithVideoIndex(0);
    clock.runPending();
    ASSERT_NE(engine(), second);
    EXPECT_EQ(hardwareOption(engine()->optionsAtOpen()), 1);
}

// Two states are followed here: the control view's isShowing() and the hidden flags of the bars.
// Opening the panel changes just the flags, so the first tap afterwards takes the controls from
// showing to hidden, and the second one shows them with their bars.
TEST_F(ScreenshotPlayerTest, ThePanelHidesTheBarsUntilTheNextShow) {
    playFullScreen();
    showControls();
    ASSERT_FALSE(overlay->topToolView()->isHidden());
    tapOn(overlay->MoreAndmoreBtn());
    auto panel = MoreMoreView::current();
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    EXPECT_TRUE(overlay->bottomToolView()->isHidden());
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());

    tapAt({100, 200});  // the darkened backdrop closes the panel
    settle();
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_TRUE(overlay->topToolView()->isHidden()) << "closing brings nothing back";
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());

    // Hidden by the next tap, back with the show after it.
    tapAt({400, 180});
    settle();
    EXPECT_FALSE(view->customMediaControlView()->isShowing());
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    tapAt({400, 180});
    settle();
    EXPECT_FALSE(overlay->topToolView()->isHidden());
    EXPECT_FALSE(overlay->bottomToolView()->isHidden());
    EXPECT_FALSE(overlay->LockScreenbtn()->isHidden());
}

TEST_F(ScreenshotPlayerTest, AScreenshotIsTheEnginesPictureAtItsOwnSize) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    playFullScreen();
    // Differs from the 640 x 360 picture put on screen earlier, so a saved file of 1920 x 1080 can
    // have its size only from the engine.
    engine()->setPictureSize(1920, 1080);
    showControls();
    // Created right before the tap, so that it holds the lines of this save.
    LogCapture saved;
    tapOn(overlay->screenshotsBtn());
    finishLibraryWork();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(library)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    auto picture = UIImage::imageWithContentsOfFile(files[0].string());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 1920);
    EXPECT_EQ(picture->pixelHeight(), 1080);
    EXPECT_EQ(picture->pixelAt(960, 540), 0xFF804020u);
    EXPECT_TRUE(saved.contains("保存成功"));
}

// A save that fails says so over the screen, whether the viewer is still in
// full screen or has turned back to portrait when the answer comes.
TEST_F(ScreenshotPlayerTest, AFailedSaveIsAToastInFullScreenAsInPortrait) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    for (const bool backToPortrait : {false, true}) {
        SCOPED_TRACE(backToPortrait ? "back in portrait" : "in full screen");
        // The proc file system refuses new files even to root, so the save fails whoever runs the
        // test.
        PHPhotoLibrary::setLibraryPath("/proc/self");
        playFullScreen();
        showControls();
        LogCapture said;
        tapOn(overlay->screenshotsBtn());
        // The turn falls between the tap and finishLibraryWork(), so the result of the save
        // arrives with portrait already back.
        if (backToPortrait) {
            UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
            clock.advance(0.5);
        }
        finishLibraryWork();
        EXPECT_TRUE(said.contains("保存失败"));
        std::shared_ptr<ToastView> toast;
        for (const auto& v : window->subviews())
            if (auto t = std::dynamic_pointer_cast<ToastView>(v)) toast = t;
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->label()->text(), "保存失败");
        // The last subview is the frontmost one, so being last puts the toast over the player in
        // both orientations.
        EXPECT_EQ(window->subviews().back(), toast) << "above the overlays";
        EXPECT_EQ(toast->frame(), window->bounds());
        // A failed save must leave no thumbnail, which would look like a success.
        for (const auto& v : overlay->subviews()) EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(v), nullptr);
        clock.advance(2);
        EXPECT_EQ(toast->superview(), nullptr);
        // The next round embeds a player of its own and turns it to full screen, so this one is
        // taken down and the device is put back in portrait first.
        view->destroyVideo();
        view.reset();
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
        clock.advance(0.5);
    }
}

// The slider is part of the render, so the brightness is fixed before the panel is built;
// otherwise the picture would follow whatever an earlier test had set.
TEST_F(ScreenshotPlayerTest, GoldenMorePanelOverFullScreen) {
    UIScreen::mainScreen().setBrightness(0.5);  // the panel's brightness slider half way
    playFullScreen();
    showControls();
    tapOn(overlay->MoreAndmoreBtn());
    ASSERT_NE(MoreMoreView::current(), nullptr);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, screen(), "more_panel_full_screen"));
}

TEST_F(ScreenshotPlayerTest, GoldenPermissionAlert) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    playFullScreen();
    showControls();
    tapOn(overlay->screenshotsBtn());
    finishLibraryWork();
    // Lets the alert finish appearing, so that the render shows it at rest.
    clock.advance(0.4);
    ASSERT_NE(std::dynamic_pointer_cast<UIAlertController>(window->rootViewController()->presentedViewController()),
              nullptr);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, screen(), "permission_alert"));
}

TEST_F(ScreenshotPlayerTest, GoldenScreenshotThumbnail) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    playFullScreen();
    engine()->setPictureSize(1920, 1080);
    showControls();
    tapOn(overlay->screenshotsBtn());
    finishLibraryWork();
    // Long enough for the screen to settle and well before the two seconds after which a thumbnail
    // starts to slide out.
    clock.advance(0.5);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGolden, screen(), "screenshot_thumbnail"));
}

}  // namespace

