// The landscape overlay's screenshot button in each photo-library state, the
// permission alert and where it is shown from, the thumbnail and its slide,
// the saved picture and the log, the more button and the hardware switch.
// Scripted touches on the manual clock; the library is a temporary folder.
#include <algorithm>
#include <filesystem>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/photo_library.h"
#include "platform/services/toast_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"
#include "tests/controls/overlay_fixture.h"
#include "widgets/MoreMoreView.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;
using namespace kxtest;
namespace fs = std::filesystem;

namespace {

// The recording delegate that also has a picture to give and hears the switch.
class ShotDelegate : public RecordingDelegate {
public:
    // Null stands for a player that has no picture to give.
    UIImagePtr picture;
    // Counts the requests, so a test can tell that the picture was not even asked for. A missing
    // thumbnail alone would not show that.
    int shots = 0;
    UIImagePtr landScapeScreenShot() override {
        ++shots;
        return picture;
    }
    // The flag is written as a number, so switching off is recorded as landScapeSwitchHWCodec(0).
    void landScapeSwitchHWCodec(bool on) override { note(fmt("landScapeSwitchHWCodec", on)); }
};

// Blue rises from left to right and green from top to bottom, so a flipped, cropped or scaled copy
// differs from the original. For a width of 320, column 160 has blue 160 * 255 / 320 = 127. Full
// alpha keeps the colours exact through a PNG.
UIImagePtr testPicture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = 0x80;
            p[3] = 0xff;
        }
    }
    return UIImage::imageWithBGRA(w, h, w * 4, px);
}

// False when either colour is null, even if both are. The tolerance absorbs rounding but is far
// below one 8-bit step, 1/255 or about 0.004, so neighbouring colours are still told apart.
bool sameColour(const UIColorPtr& a, const UIColorPtr& b) {
    return a && b && std::abs(a->red() - b->red()) < 1e-6 && std::abs(a->green() - b->green()) < 1e-6 &&
           std::abs(a->blue() - b->blue()) < 1e-6 && std::abs(a->alpha() - b->alpha()) < 1e-6;
}

// Tests the landscape overlay without a player: ShotDelegate supplies the picture and records the
// switch, and root is the controller the alert is looked for on. Touches and library answers are
// stepped by hand, so what a test checks depends on how far it has run the clock and the library.
class ScreenshotTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        // The echo setting is static and outlives the test, so TearDown() turns it on again.
        LogCapture::setEcho(false);
        std::string pattern = (fs::temp_directory_path() / "kx-shots-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // This folder is not created here: the first save has to make it. That is why pictures()
        // accepts a missing folder and why TearDown() removes the parent.
        library = fs::path(pattern) / "Pictures";
        ::unsetenv("KX_PHOTOS_AUTHORIZATION");
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath(library.string());
        root = UIViewController::create();
        window->setRootViewController(root);
        shots = std::make_shared<ShotDelegate>();
        shots->picture = testPicture(320, 180);
        overlay = install(KXLandScapeControlView::create());
        // The overlay takes its delegate as a weak pointer, so the fixture's shots member is what
        // keeps it alive.
        overlay->setDelegate(shots);
    }
    void TearDown() override {
        // Blocks posted by the library may still refer to the overlay and write to the folder, so
        // they run out before either is taken away.
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath("");
        overlay.reset();
        root.reset();
        std::error_code ec;
        fs::remove_all(library.parent_path(), ec);
        OverlayTest::TearDown();
        LogCapture::setEcho(true);
    }

    // Lets the library's answers and writes come back to the main queue.
    void finishLibraryWork() {
        // A touch can need two trips through the main queue, one for the answer on access and one
        // for the result of the save it starts.
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
    }
    // On return the library has answered, so a thumbnail, toast or alert can be checked at once.
    // The clock has not been stepped for animations, so an alert may still be on its way in.
    void touchScreenshotButton() {
        tap(centerOf(overlay->screenshotsBtn()));
        finishLibraryWork();
    }
    // Follows the order of the subviews, back to front, so an older thumbnail comes before a newer
    // one.
    std::vector<std::shared_ptr<UIImageView>> thumbnails() const {
        std::vector<std::shared_ptr<UIImageView>> out;
        for (const auto& v : overlay->subviews())
            if (auto iv = std::dynamic_pointer_cast<UIImageView>(v)) out.push_back(iv);
        return out;
    }
    // The text of the toast over the screen, "" when none shows.
    std::string toastText() const {
        // A finished toast can still be in the window, so it is skipped and does not pass for one
        // being shown.
        for (const auto& v : window->subviews())
            if (auto toast = std::dynamic_pointer_cast<ToastView>(v); toast && !toast->isFinished())
                return toast->label()->text();
        return "";
    }
    // Null when nothing is presented, and also when what is presented is not an alert.
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    }
    std::vector<fs::path> pictures() const {
        std::vector<fs::path> out;
        if (!fs::exists(library)) return out;
        for (const auto& e : fs::directory_iterator(library)) out.push_back(e.path());
        // directory_iterator gives no fixed order, and FailedSavesLoseNothingAndSaySo compares two
        // of these lists as they are.
        std::sort(out.begin(), out.end());
        return out;
    }

    LogCapture log;
    UserDefaultsScope defaults;
    fs::path library;
    UIViewControllerPtr root;
    std::shared_ptr<ShotDelegate> shots;
    KXLandScapeControlViewPtr overlay;
};

TEST_F(ScreenshotTest, EachLibraryStateOnTheScreenshotButton) {
    // With a promptAnswer the library starts undetermined and gives that answer when asked;
    // without one the status is set directly. The last three flags are the changes expected from a
    // single touch. Limited access expects none of them: no alert, no thumbnail and no file.
    struct Case {
        const char* what;
        PHAuthorizationStatus status;
        std::optional<PHAuthorizationStatus> promptAnswer;  // for not determined
        bool picture;
        bool alert, thumbnail, saved;
    } cases[] = {
        {"prompt answered yes", PHAuthorizationStatus::NotDetermined, PHAuthorizationStatus::Authorized, true, false,
         true, true},
        {"prompt answered no", PHAuthorizationStatus::NotDetermined, PHAuthorizationStatus::Denied, true, true, false,
         false},
        {"prompt left undecided", PHAuthorizationStatus::NotDetermined, PHAuthorizationStatus::NotDetermined, true,
         true, false, false},
        {"restricted", PHAuthorizationStatus::Restricted, std::nullopt, true, true, false, false},
        {"denied", PHAuthorizationStatus::Denied, std::nullopt, true, true, false, false},
        {"authorised", PHAuthorizationStatus::Authorized, std::nullopt, true, false, true, true},
        {"limited", PHAuthorizationStatus::Limited, std::nullopt, true, false, false, false},
        {"authorised, no picture", PHAuthorizationStatus::Authorized, std::nullopt, false, false, false, false},
    };
    for (const auto& c : cases) {
        PHPhotoLibrary::resetAuthorization();
        // The prompt branch sets no status and relies on the reset above to leave the library
        // undetermined.
        if (c.promptAnswer) PHPhotoLibrary::setPromptAnswer(*c.promptAnswer);
        else PHPhotoLibrary::setAuthorizationStatus(c.status);
        shots->picture = c.picture ? testPicture(320, 180) : nullptr;
        // Saved files pile up from case to case, so the checks compare with counts taken just
        // before the touch.
        const size_t thumbsBefore = thumbnails().size();
        const size_t picturesBefore = pictures().size();
        const int asked = shots->shots;
        log.clear();

        touchScreenshotButton();
        EXPECT_EQ(alert() != nullptr, c.alert) << c.what;
        EXPECT_EQ(thumbnails().size(), thumbsBefore + (c.thumbnail ? 1 : 0)) << c.what;
        EXPECT_EQ(pictures().size(), picturesBefore + (c.saved ? 1 : 0)) << c.what;
        // An alert or limited access means no request. With access but no picture the delegate is
        // still asked, so that case adds 1 although nothing is saved.
        EXPECT_EQ(shots->shots, asked + (c.alert || c.status == PHAuthorizationStatus::Limited ? 0 : 1))
            << c.what << ": the picture is asked for only once access is granted";
        EXPECT_EQ(log.contains("保存成功"), c.saved) << c.what;
        EXPECT_FALSE(log.contains("保存失败")) << c.what;
        // An alert left open would be found again by alert() in the next case.
        if (auto a = alert()) a->dismissViewControllerAnimated(false);
        clock.advance(3);  // every thumbnail has slid out
    }
}

TEST_F(ScreenshotTest, TheSavedPictureIsThePictureAtItsOwnSize) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    shots->picture = testPicture(1920, 1080);
    touchScreenshotButton();
    const auto files = pictures();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    auto saved = UIImage::imageWithContentsOfFile(files[0].string());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->pixelWidth(), 1920);
    EXPECT_EQ(saved->pixelHeight(), 1080);
    // PNG loses nothing and the test picture is opaque, so the pixels must match exactly. A render
    // of the overlay, or a scaled copy, would not.
    EXPECT_EQ(saved->bgraPixels(), shots->picture->bgraPixels());
    EXPECT_TRUE(log.contains("保存成功"));
}

TEST_F(ScreenshotTest, TwoScreenshotsOneSecondApart) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    // The lower left corner of a screen 375 points high, 9 points from both edges: the top is at
    // 375 - 9 - 75 = 291, the bottom at 366, and it reaches from 9 to 152 across.
    const CGRect shown = CGRectMake(9, 375 - 9 - 75, 143, 75);
    touchScreenshotButton();
    // Later moments are counted from here, each step advancing by the target time minus the
    // current one, so time spent on the taps themselves does not shift the checks.
    const double first = clock.now();
    auto older = thumbnails().at(0);
    EXPECT_EQ(older->image(), shots->picture) << "the picture itself, stretched to fill";
    EXPECT_EQ(older->frame(), shown);
    EXPECT_TRUE(older->layer()->masksToBounds());
    EXPECT_EQ(older->layer()->cornerRadius(), 6);
    EXPECT_EQ(older->layer()->borderWidth(), 6);
    EXPECT_TRUE(sameColour(older->layer()->borderColor(), UIColor::whiteColor()));
    EXPECT_EQ(overlay->subviews().back(), older) << "above every other subview";

    clock.advance(first + 1 - clock.now());
    touchScreenshotButton();
    auto newer = thumbnails().at(1);
    EXPECT_EQ(newer->frame(), shown);
    EXPECT_EQ(overlay->subviews().back(), newer) << "the newer one on top";

    // The older one slides out 2 s after its own appearance, over 0.5 s.
    clock.advance(first + 2.25 - clock.now());
    // Halfway through the slide frame() already holds the end value, one width of 143 to the left
    // of the edge, while presentationFrame() gives the place on screen, still between there and 9.
    EXPECT_EQ(older->frame().minX(), -143) << "the slid-out place";
    EXPECT_EQ(older->frame().maxY(), shown.maxY());
    EXPECT_GT(older->presentationFrame().minX(), -143);
    EXPECT_LT(older->presentationFrame().minX(), 9);
    EXPECT_EQ(newer->presentationFrame(), shown);
    // The older thumbnail finishes sliding at 2.5 s. The newer one came a second later, so it
    // rests until 3 s and is gone by 3.5 s, which is why the last look is at 3.6 s.
    clock.advance(first + 2.6 - clock.now());
    EXPECT_EQ(older->superview(), nullptr) << "out of sight, it lets its picture go";
    EXPECT_EQ(newer->presentationFrame(), shown);
    clock.advance(first + 3.6 - clock.now());
    EXPECT_EQ(newer->superview(), nullptr);
    EXPECT_EQ(pictures().size(), 2u);
}

TEST_F(ScreenshotTest, FailedSavesLoseNothingAndSaySo) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    // One good save comes first. It gives the first case a plain file to use as a folder, and the
    // end of the test something that must still be there.
    touchScreenshotButton();
    const auto kept = pictures();
    ASSERT_EQ(kept.size(), 1u);

    // In the last case two levels are missing, gone and deeper. A single missing level is not a
    // failure, since the first save creates the library folder itself.
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {
        {"a plain file where the folder should be", kept[0].string()},
        {"a folder no one may write into", "/proc/self"},
        {"a folder whose parent is gone", (library / "gone" / "deeper").string()},
    };
    for (const auto& c : cases) {
        PHPhotoLibrary::setLibraryPath(c.folder);
        // Without this the message of the previous case would satisfy the checks of the next one.
        log.clear();
        const size_t thumbs = thumbnails().size();
        touchScreenshotButton();
        EXPECT_TRUE(log.contains("保存失败")) << c.what;
        EXPECT_TRUE(log.contains("photo library: ")) << c.what << ": the reason is logged too";
        EXPECT_EQ(thumbnails().size(), thumbs) << c.what << ": no thumbnail as if it had worked";
        EXPECT_EQ(toastText(), "保存失败") << c.what << ": the viewer is told";
        EXPECT_EQ(alert(), nullptr) << c.what;
        // Also clears the screen for the next case, whose check could otherwise find the earlier
        // toast.
        clock.advance(2);
        EXPECT_EQ(toastText(), "") << c.what << ": the toast goes by itself";
    }
    // pictures() reads the original folder directly, whatever path the library has been given
    // since.
    EXPECT_EQ(pictures(), kept);
    EXPECT_TRUE(fs::is_regular_file(kept[0]));
}

// The answer can come after the viewer has left full screen: the toast is
// over the whole screen either way, not on the hidden overlay.
TEST_F(ScreenshotTest, AFailedSaveIsToldEvenOnceTheOverlayIsHidden) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    PHPhotoLibrary::setLibraryPath("/proc/self");
    // Uses tap() because touchScreenshotButton() would deliver the library's answer before the
    // overlay could be hidden.
    tap(centerOf(overlay->screenshotsBtn()));
    overlay->setHidden(true);
    finishLibraryWork();
    EXPECT_EQ(toastText(), "保存失败");
    EXPECT_TRUE(thumbnails().empty());
}

TEST_F(ScreenshotTest, DeniedShowsTheAlertOnEveryTouch) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    for (int round = 0; round < 3; ++round) {
        touchScreenshotButton();
        auto a = alert();
        ASSERT_NE(a, nullptr) << "round " << round;
        EXPECT_EQ(a->preferredStyle(), UIAlertControllerStyle::Alert);
        EXPECT_EQ(a->title, "权限申请");
        EXPECT_EQ(a->message(), "该功能需要访问相册权限，请到系统设置中开启");
        // The attributed texts are dereferenced below, so a missing one has to stop the test here.
        ASSERT_NE(a->attributedTitle(), nullptr);
        ASSERT_NE(a->attributedMessage(), nullptr);
        const auto& title = *a->attributedTitle();
        const auto& message = *a->attributedMessage();
        EXPECT_EQ(title.string(), "权限申请");
        EXPECT_EQ(message.string(), "该功能需要访问相册权限，请到系统设置中开启");
        // Looks at the first and the last character, so a colour or font that misses either end of
        // the text is noticed.
        for (size_t i : {size_t(0), title.length() - 1}) {
            EXPECT_TRUE(sameColour(title.foregroundColorAtIndex(i), UIColorHex::colorWithHexString("273849")));
            ASSERT_NE(title.fontAtIndex(i), nullptr);
            EXPECT_EQ(title.fontAtIndex(i)->pointSize(), 17);
        }
        for (size_t i : {size_t(0), message.length() - 1}) {
            EXPECT_TRUE(sameColour(message.foregroundColorAtIndex(i), UIColorHex::colorWithHexString("324558")));
            ASSERT_NE(message.fontAtIndex(i), nullptr);
            EXPECT_EQ(message.fontAtIndex(i)->pointSize(), 13);
        }
        ASSERT_EQ(a->actions().size(), 2u);
        EXPECT_EQ(a->actions()[0]->title(), "取消");
        EXPECT_EQ(a->actions()[1]->title(), "确定");
        EXPECT_EQ(a->actions()[0]->style(), UIAlertActionStyle::Default);
        EXPECT_EQ(a->actions()[1]->style(), UIAlertActionStyle::Default);
        EXPECT_TRUE(sameColour(a->actions()[0]->titleTextColor(), UIColorHex::colorWithHexString("4C5E70")));
        EXPECT_TRUE(sameColour(a->actions()[1]->titleTextColor(), UIColorHex::colorWithHexString("15A675")));
        EXPECT_EQ(a->view()->window(), window) << "shown in the controller's window";

        // Either button only closes it; the settings are not opened.
        clock.advance(0.4);
        const auto buttons = a->actionButtons();
        ASSERT_EQ(buttons.size(), 2u);
        // Rounds 0 and 2 tap the first button and round 1 the second, so an alert is seen to come
        // back after either of them.
        tap(centerOf(buttons[round % 2]));
        // The dismissal is animated, and alert() must find nothing before the next round starts.
        clock.advance(0.5);
        EXPECT_EQ(alert(), nullptr) << "round " << round;
    }
    EXPECT_EQ(shots->shots, 0);
    EXPECT_TRUE(thumbnails().empty());
    EXPECT_TRUE(pictures().empty());
}

// Takes getCurrentVC() through its choices in stages that build on one another: a second window
// becomes key above the normal level, then the test window is raised too, then it is lowered and
// made key again, and at last no controller is left.
TEST_F(ScreenshotTest, TheAlertIsShownFromANormalLevelWindow) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    // An alert-level window of its own is key; the first normal-level window
    // shows the alert.
    auto top = UIWindow::create();
    auto topRoot = UIViewController::create();
    top->setRootViewController(topRoot);
    top->setWindowLevel(UIWindowLevelAlert);
    top->makeKeyAndVisible();
    ASSERT_EQ(UIApplication::sharedApplication().keyWindow(), top);
    EXPECT_EQ(overlay->getCurrentVC(), root);
    // Called directly, so the check does not depend on which of the two windows would take a
    // touch.
    overlay->checkPHAuthorizationStatus();
    finishLibraryWork();
    EXPECT_NE(alert(), nullptr);
    EXPECT_EQ(topRoot->presentedViewController(), nullptr);
    // Closes the alert so that root presents nothing in the stages that follow.
    root->dismissViewControllerAnimated(false);

    // Only windows above the normal level: the key window's own controller.
    window->setWindowLevel(UIWindowLevelStatusBar);
    // Neither window is at the normal level now, so the choice falls on the key window, which is
    // still top and not the one holding the overlay.
    EXPECT_EQ(overlay->getCurrentVC(), topRoot);

    // A window whose first subview belongs to a controller: that controller.
    window->setWindowLevel(UIWindowLevelNormal);
    window->makeKeyWindow();
    auto child = UIViewController::create();
    // Index 0 puts the view at the back, which makes it the first subview, the one whose
    // controller is looked up.
    window->insertSubview(child->view(), 0);
    EXPECT_EQ(overlay->getCurrentVC(), child);
    // Left in place, this view would still lead to a controller and the last stage would not be
    // reached.
    child->view()->removeFromSuperview();

    // No controller at all: no alert, and the log says why.
    window->setRootViewController(nullptr);
    // Dropping the second window takes its controller away as well, so there is nothing left to
    // present from.
    top.reset();
    EXPECT_EQ(overlay->getCurrentVC(), nullptr);
    log.clear();
    // Must come back without presenting anything; the log line is the sign that the case was
    // noticed.
    overlay->showAlert("权限申请", "该功能需要访问相册权限，请到系统设置中开启");
    EXPECT_TRUE(log.contains("no view controller"));
}

TEST_F(ScreenshotTest, MoreButtonOpensANewPanelAndHidesTheBars) {
    tap(centerOf(overlay->MoreAndmoreBtn()));
    auto first = MoreMoreView::current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->superview(), window) << "in the key window";
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    EXPECT_TRUE(overlay->bottomToolView()->isHidden());
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());
    // Opening the panel takes away the two bars and the lock button, but the status background
    // stays.
    EXPECT_FALSE(overlay->statusBackgrundViewView()->isHidden());

    // Closing the panel does not bring the bars back.
    tap(100, 200);
    settle();
    // The tap lands on the backdrop beside the panel, which closes it. first still holds the
    // closed panel, so the later comparison cannot be misled by a reused address.
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());
    overlay->showPlayernav();
    EXPECT_FALSE(overlay->topToolView()->isHidden());
    EXPECT_FALSE(overlay->LockScreenbtn()->isHidden());

    tap(centerOf(overlay->MoreAndmoreBtn()));
    auto second = MoreMoreView::current();
    EXPECT_NE(second, first) << "each touch builds a new panel";
    EXPECT_EQ(second->superview(), window);
}

TEST_F(ScreenshotTest, TheHardwareSwitchTellsTheDelegateAndIsStored) {
    auto& store = UserDefaults::standardUserDefaults();
    // Starts from a true that is written to disk, so the panel is seen to read the store, and the
    // false read back later can only come from the touch.
    store.setBool(true, "swicthHWCodecIsOn");
    store.synchronize();
    tap(centerOf(overlay->MoreAndmoreBtn()));
    auto panel = MoreMoreView::current();
    ASSERT_TRUE(panel->switchHardware()->isOn());

    tap(centerOf(panel->switchHardware()));
    clock.advance(0.3);
    EXPECT_FALSE(panel->switchHardware()->isOn());
    EXPECT_EQ(shots->last(), "landScapeSwitchHWCodec(0)");
    // Stored on disk at once: a new process reads it.
    defaults.restart();
    EXPECT_FALSE(store.boolForKey("swicthHWCodecIsOn"));
    panel->disAppearSoundView();
    overlay->showPlayernav();  // the more button is on the bar the panel hid
    tap(centerOf(overlay->MoreAndmoreBtn()));
    ASSERT_NE(MoreMoreView::current(), panel);
    EXPECT_FALSE(MoreMoreView::current()->switchHardware()->isOn()) << "the next panel shows off";

    // Without a delegate the switch is still stored.
    overlay->setDelegate(std::weak_ptr<KXLandScapeControlViewDelegate>());
    // The second panel is still open with its switch off, so this touch turns the setting on.
    tap(centerOf(MoreMoreView::current()->switchHardware()));
    clock.advance(0.3);
    defaults.restart();
    EXPECT_TRUE(store.boolForKey("swicthHWCodecIsOn"));
    // Still the earlier entry: a call for this touch would have been recorded with a 1.
    EXPECT_EQ(shots->last(), "landScapeSwitchHWCodec(0)");
}

}  // namespace
