// Application, windows, controllers, screen and device.
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/ui_state.h"

using namespace kxp;
using kxtest::RectEq;

namespace {

// Checks the application, screen and device together with the windows and controllers that depend
// on them. These are shared objects, so a change made on one is read back on another: turning the
// device resizes the screen, then the windows and the views constrained to them. resetUIState puts
// the shared state back, optionally with another device profile, and is called before the windows
// for that profile are made. Notification observers are registered under the address of a local
// token and removed by it before the locals their blocks write to go out of scope.
class ApplicationTest : public kxtest::UITest {};

TEST_F(ApplicationTest, WindowsAreOrderedByLevelThenShowingThenCreation) {
    auto& app = UIApplication::sharedApplication();
    EXPECT_TRUE(app.windows().empty());
    EXPECT_EQ(app.keyWindow(), nullptr);
    auto main = UIWindow::create();
    auto alert = UIWindow::create();
    alert->setWindowLevel(UIWindowLevelAlert);
    // A window of a derived class, made through makeView, has to join the application's list just
    // like one from UIWindow::create.
    struct HostWindow : UIWindow {};
    UIWindowPtr second = makeView<HostWindow>(CGRectMake(0, 0, 10, 10));
    // alert was created before second but comes last, because level counts before creation order.
    EXPECT_EQ(app.windows(), (std::vector<UIWindowPtr>{main, second, alert}));
    EXPECT_TRUE(main->isHidden());  // windows start hidden
    // Created without a frame, a window takes the size of the screen.
    EXPECT_EQ(main->frame(), CGRectMake(0, 0, 390, 844));

    main->makeKeyAndVisible();  // shown: the front of its level
    EXPECT_EQ(app.windows(), (std::vector<UIWindowPtr>{second, main, alert}));
    EXPECT_FALSE(main->isHidden());
    EXPECT_EQ(app.keyWindow(), main);
    EXPECT_TRUE(main->isKeyWindow());
    alert->makeKeyAndVisible();
    EXPECT_EQ(app.keyWindow(), alert);
    EXPECT_FALSE(main->isKeyWindow());

    // The list must not own its windows. The vectors compared above were temporaries, so this
    // drops the last owner and the window has to disappear.
    second.reset();  // a released window leaves the list
    EXPECT_EQ(app.windows(), (std::vector<UIWindowPtr>{main, alert}));
    alert.reset();
    // With the key window gone there is none; main is visible but does not take over by itself.
    EXPECT_EQ(app.keyWindow(), nullptr);
}

TEST_F(ApplicationTest, RootControllerFillsTheWindowAndSitsInTheResponderChain) {
    auto w = UIWindow::create();
    auto vc = UIViewController::create();
    w->setRootViewController(vc);
    w->makeKeyAndVisible();
    // Stops the test here if there is no subview, since the next lines index the first one.
    ASSERT_FALSE(w->subviews().empty());
    EXPECT_EQ(w->subviews()[0], vc->view());
    EXPECT_EQ(vc->view()->frame(), w->bounds());
    // The window's first subview answers its controller as next responder.
    auto next = w->subviews()[0]->nextResponder();
    // The chain goes from the root view to its controller, then to the window, then to the
    // application, where it ends.
    EXPECT_EQ(std::dynamic_pointer_cast<UIViewController>(next), vc);
    EXPECT_EQ(vc->nextResponder(), w);
    // Compares addresses, because the application is handed out as a reference and the responder
    // as a shared pointer.
    EXPECT_EQ(w->nextResponder().get(), &UIApplication::sharedApplication());
    EXPECT_EQ(UIApplication::sharedApplication().nextResponder(), nullptr);

    // Swapping the root controller takes the old view out.
    auto other = UIViewController::create();
    w->setRootViewController(other);
    EXPECT_EQ(vc->view()->superview(), nullptr);
    EXPECT_EQ(w->subviews()[0], other->view());
}

TEST_F(ApplicationTest, PresentedControllerLiesAboveEverythingUntilDismissed) {
    auto w = UIWindow::create();
    auto root = UIViewController::create();
    w->setRootViewController(root);
    w->makeKeyAndVisible();
    // Added after the root view and so lying above it. The presented view has to come above this
    // one too, which means it is placed in the window and not inside the root view.
    auto overlay = UIView::create();
    w->addSubview(overlay);

    auto alert = UIViewController::create();
    bool presented = false;
    root->presentViewController(alert, true, [&] { presented = true; });
    EXPECT_EQ(w->subviews().back(), alert->view());
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_EQ(alert->presentingViewController(), root);
    // The links and the view are in place as soon as the call returns, but the completion of an
    // animated presentation waits for the animation.
    EXPECT_FALSE(presented);
    clock.advance(0.3);
    EXPECT_TRUE(presented);
    EXPECT_EQ(alert->view()->presentationFrame(), w->bounds());

    // A second presentation while one is up is refused.
    LogCapture log;
    // Keeps the expected message out of the test output while log still captures it. The setting
    // is static, so it has to be turned on again afterwards.
    LogCapture::setEcho(false);
    auto another = UIViewController::create();
    root->presentViewController(another, false);
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_TRUE(log.contains("already presenting"));
    LogCapture::setEcho(true);

    bool dismissed = false;
    alert->dismissViewControllerAnimated(false, [&] { dismissed = true; });  // sent to the presented one
    // Without animation the view and the link are gone when the call returns; the completion is
    // checked only after the loop has run.
    EXPECT_EQ(alert->view()->superview(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    clock.runPending();
    EXPECT_TRUE(dismissed);
}

TEST_F(ApplicationTest, PresentingFromAControllerOutsideAnyWindowIsRefused) {
    LogCapture log;
    LogCapture::setEcho(false);
    auto vc = UIViewController::create();
    // Asks for the view first, so that the refusal is about the missing window and not about a
    // view that does not exist yet.
    vc->view();
    auto other = UIViewController::create();
    vc->presentViewController(other, false);
    EXPECT_EQ(vc->presentedViewController(), nullptr);
    EXPECT_TRUE(log.contains("not in a window"));
    LogCapture::setEcho(true);
}

TEST_F(ApplicationTest, StatusBarHidesAtOnceOrFades) {
    auto& app = UIApplication::sharedApplication();
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarFrame(), CGRectMake(0, 0, 390, 47));
    app.setStatusBarHidden(true);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarPresentationAlpha(), 0.0);

    app.setStatusBarHidden(false, UIStatusBarAnimation::Fade);
    EXPECT_FALSE(app.isStatusBarHidden());
    // The hidden flag changes at once while the fade starts from the alpha shown before, which was
    // 0.
    EXPECT_EQ(app.statusBarPresentationAlpha(), 0.0);
    uint64_t c0 = app.changeCount();
    clock.advance(0.175);
    // 0.175 s is half of the 0.35 s fade.
    EXPECT_NEAR(app.statusBarPresentationAlpha(), 0.5, 1e-9);
    EXPECT_NE(app.changeCount(), c0);  // the renderer redraws while it fades
    // Reversing half way fades back from where it is.
    app.setStatusBarHidden(true, UIStatusBarAnimation::Fade);
    EXPECT_NEAR(app.statusBarPresentationAlpha(), 0.5, 1e-9);
    clock.advance(0.35);
    EXPECT_EQ(app.statusBarPresentationAlpha(), 0.0);
    // The first reading after the end may still count the last step of the fade, so quiet is
    // judged by two readings in a row at the same time.
    uint64_t c1 = app.changeCount();
    EXPECT_EQ(app.changeCount(), c1);
}

TEST_F(ApplicationTest, ActiveStateChangesPostTheirNotifications) {
    auto& app = UIApplication::sharedApplication();
    std::vector<std::string> heard;
    // Only the address of token matters: it identifies the observer for removal.
    int token = 0;
    for (const char* name : {UIApplicationWillResignActiveNotification, UIApplicationDidBecomeActiveNotification,
                             UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification}) {
        NotificationCenter::defaultCenter().addObserver(&token, name, nullptr,
                                                        [&](const Notification& n) { heard.push_back(n.name); });
    }
    app.resignActive();
    app.resignActive();  // no change, no second post
    app.becomeActive();
    app.enterBackground();  // resigns first
    app.becomeActive();
    // The block holds heard by reference, so the observer has to go before this function returns.
    NotificationCenter::defaultCenter().removeObserver(&token);
    // Five calls give six posts: one for resigning, none for the repeat, one for becoming active,
    // two for entering the background from the active state, and two for coming back.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "UIApplicationWillResignActiveNotification", "UIApplicationDidBecomeActiveNotification",
                         "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification", "UIApplicationWillEnterForegroundNotification",
                         "UIApplicationDidBecomeActiveNotification"}));
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);
}

TEST_F(ApplicationTest, ForcedRotationTurnsTheScreenAndLaysWindowsOut) {
    auto& device = UIDevice::currentDevice();
    auto& screen = UIScreen::mainScreen();
    auto w = UIWindow::create();
    w->makeKeyAndVisible();
    auto overlay = UIView::create();
    w->addSubview(overlay);
    // Ties all four edges to the window, so the overlay's frame shows whether a rotation also ran
    // layout.
    overlay->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(w); });
    w->layoutIfNeeded();

    std::vector<int64_t> heard;
    int token = 0;
    // The block reads the orientation from the device when the post arrives, so the list also
    // proves that the value is already set by then.
    NotificationCenter::defaultCenter().addObserver(&token, UIDeviceOrientationDidChangeNotification, nullptr,
                                                    [&](const Notification&) { heard.push_back(device.orientation()); });

    EXPECT_TRUE(device.respondsToSelector("setOrientation:"));
    device.setOrientation(UIDeviceOrientationLandscapeLeft);  // not generating yet: silent
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 844, 390));
    EXPECT_EQ(w->frame(), CGRectMake(0, 0, 844, 390));
    EXPECT_EQ(overlay->frame(), CGRectMake(0, 0, 844, 390));  // laid out at once
    // Insets are in the order top, left, bottom, right. Turned sideways, the 47 at the top moves
    // to both sides and the bottom shrinks from 34 to 21.
    EXPECT_EQ(w->safeAreaInsets(), (UIEdgeInsets{0, 47, 21, 47}));
    EXPECT_EQ(UIApplication::sharedApplication().statusBarFrame().height(), 0);

    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(UIDeviceOrientationLandscapeRight);
    device.setOrientation(UIDeviceOrientationLandscapeRight);  // same value: no post
    device.setOrientation(UIDeviceOrientationFaceUp);  // the interface stays landscape
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 844, 390));
    device.setOrientation(7);  // out of range: reported, no rotation
    EXPECT_EQ(device.orientation(), 7);
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 844, 390));
    device.setOrientation(UIDeviceOrientationPortrait);
    // Five settings since generating began, four posts: landscape right (4), face up (5), the
    // out-of-range 7 and portrait (1). The repeated 4 is missing.
    EXPECT_EQ(heard, (std::vector<int64_t>{4, 5, 7, 1}));
    EXPECT_EQ(w->frame(), CGRectMake(0, 0, 390, 844));
    EXPECT_EQ(overlay->frame(), CGRectMake(0, 0, 390, 844));
    EXPECT_EQ(w->safeAreaInsets(), (UIEdgeInsets{47, 0, 34, 0}));

    // Generating is counted: one end per begin.
    device.beginGeneratingDeviceOrientationNotifications();
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(UIDeviceOrientationPortraitUpsideDown);
    // Two begins and one end leave the count at one, so this turn is still posted and becomes the
    // fifth entry. The second end brings the count to zero, and the last turn is silent.
    EXPECT_EQ(heard.size(), 5u);
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(UIDeviceOrientationPortrait);
    EXPECT_EQ(heard.size(), 5u);
    NotificationCenter::defaultCenter().removeObserver(&token);
}

TEST_F(ApplicationTest, UpsideDownTurnsOnlyAProfileThatSupportsIt) {
    DeviceProfile every;
    every.supportedOrientations = UIInterfaceOrientationMaskAll;
    DeviceProfile landscapeOnly;
    landscapeOnly.supportedOrientations = UIInterfaceOrientationMaskLandscape;
    struct Case {
        const char* name;
        DeviceProfile profile;
        int from, to;
        bool landscapeAfter;
    };
    // landscapeAfter is the screen's state after the second orientation. A profile that does not
    // support the new orientation keeps the screen as it was, so the phone stays in landscape when
    // turned upside down, while the profile with every orientation leaves landscape.
    const Case cases[] = {
        {"phone, landscape to upside down", DeviceProfile::phone(), UIDeviceOrientationLandscapeLeft,
         UIDeviceOrientationPortraitUpsideDown, true},
        {"phone, portrait to upside down", DeviceProfile::phone(), UIDeviceOrientationPortrait,
         UIDeviceOrientationPortraitUpsideDown, false},
        {"every orientation, landscape to upside down", every, UIDeviceOrientationLandscapeRight,
         UIDeviceOrientationPortraitUpsideDown, false},
        {"landscape only, landscape to portrait", landscapeOnly, UIDeviceOrientationLandscapeLeft,
         UIDeviceOrientationPortrait, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh platform with its own profile; otherwise the orientation
        // left by the case before would carry over.
        resetUIState(c.profile);
        auto& device = UIDevice::currentDevice();
        auto w = UIWindow::create();
        w->makeKeyAndVisible();
        // Set before the observer is added, so that heard holds the second orientation alone.
        device.setOrientation(c.from);
        device.beginGeneratingDeviceOrientationNotifications();
        std::vector<int> heard;
        int token = 0;
        NotificationCenter::defaultCenter().addObserver(&token, UIDeviceOrientationDidChangeNotification, nullptr,
                                                        [&](const Notification&) { heard.push_back(device.orientation()); });
        device.setOrientation(c.to);
        NotificationCenter::defaultCenter().removeObserver(&token);
        EXPECT_EQ(heard, std::vector<int>{c.to}) << "posted whether or not the screen turns";
        EXPECT_EQ(device.orientation(), c.to);
        EXPECT_EQ(UIScreen::mainScreen().isLandscape(), c.landscapeAfter);
        // The window has to follow the screen both when it turned and when it did not.
        EXPECT_EQ(w->frame(), UIScreen::mainScreen().bounds());
    }
}

TEST_F(ApplicationTest, ViewSafeAreaIsTheWindowsWhereTheyOverlap) {
    auto w = UIWindow::create();
    auto top = UIView::create(CGRectMake(0, 0, 390, 219));
    auto middle = UIView::create(CGRectMake(0, 300, 390, 100));
    auto bottom = UIView::create(CGRectMake(10, 800, 100, 44));
    for (auto& v : {top, middle, bottom}) w->addSubview(v);
    // top covers the whole 47 point band at the window's upper edge. The lower band starts at 844
    // - 34 = 810, so bottom, from 800 to 844, covers all 34 of it, and middle touches neither.
    EXPECT_EQ(top->safeAreaInsets(), (UIEdgeInsets{47, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (UIEdgeInsets{}));
    EXPECT_EQ(bottom->safeAreaInsets(), (UIEdgeInsets{0, 0, 34, 0}));
    // A view outside any window has nothing to overlap and gets zero insets.
    EXPECT_EQ(UIView::create()->safeAreaInsets(), (UIEdgeInsets{}));
}

TEST_F(ApplicationTest, DeviceProfilesSetSizeScaleInsetsAndForcedRotation) {
    auto flat = DeviceProfile::phoneWithoutInsets();
    flat.supportsForcedOrientation = false;
    resetUIState(flat);
    auto w = UIWindow::create();
    EXPECT_EQ(w->safeAreaInsets(), (UIEdgeInsets{}));
    EXPECT_EQ(UIApplication::sharedApplication().statusBarFrame().height(), 20);
    EXPECT_FALSE(UIDevice::currentDevice().respondsToSelector("setOrientation:"));

    // Fields not set here keep the defaults of DeviceProfile.
    DeviceProfile small;
    small.portraitSize = {375, 812};
    small.scale = 3;
    resetUIState(small);
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 375, 812));
    EXPECT_EQ(UIScreen::mainScreen().scale(), 3.0);
    // Native bounds are points times scale: 375 * 3 = 1125 and 812 * 3 = 2436.
    EXPECT_EQ(UIScreen::mainScreen().nativeBounds(), CGRectMake(0, 0, 1125, 2436));
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 812, 375));

    // Choosing a profile turns everything back to portrait.
    setDeviceProfile(DeviceProfile::phone());
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationPortrait);
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 390, 844));
}

TEST_F(ApplicationTest, BrightnessIsClampedAndObserved) {
    auto& screen = UIScreen::mainScreen();
    std::vector<double> heard;
    auto token = screen.brightnessObservable().observe([&](const double& b) { heard.push_back(b); });
    screen.setBrightness(0.7);
    // Values outside 0 to 1 are brought to the nearer end before observers hear them: 1.4 is heard
    // as 1.0 and -0.2 as 0.0.
    screen.setBrightness(1.4);
    screen.setBrightness(-0.2);
    // Works out to 0.5 + 0.05 = 0.55, compared with a tolerance because of floating-point
    // rounding.
    screen.setBrightness(0.5 + (-500.0) / -10000.0);
    screen.brightnessObservable().removeObserver(token);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], 0.7);
    EXPECT_EQ(heard[1], 1.0);
    EXPECT_EQ(heard[2], 0.0);
    EXPECT_NEAR(heard[3], 0.55, 1e-12);
    EXPECT_NEAR(screen.brightness(), 0.55, 1e-12);
}

TEST_F(ApplicationTest, ResetStartsFromAFreshPlatform) {
    // w stays alive through the reset, so the empty window list below is due to the reset and not
    // to the window being released.
    auto w = UIWindow::create();
    w->makeKeyAndVisible();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
    // As with the settings above, a value other than the starting one, so that the check for 1.0
    // can tell whether the reset happened.
    UIScreen::mainScreen().setBrightness(0.9);
    resetUIState();
    EXPECT_TRUE(UIApplication::sharedApplication().windows().empty());
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), nullptr);
    EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationPortrait);
    EXPECT_FALSE(UIDevice::currentDevice().isGeneratingDeviceOrientationNotifications());
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 390, 844));
    EXPECT_EQ(UIScreen::mainScreen().brightness(), 1.0);  // a screen starts bright
}

}  // namespace
