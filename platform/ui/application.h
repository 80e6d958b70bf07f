#pragma once
// UIApplication, UIWindow and UIViewController.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/ui/view.h"

namespace kxp {

class UIWindow;
class UIViewController;
using UIWindowPtr = std::shared_ptr<UIWindow>;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

using UIWindowLevel = double;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

enum class UIStatusBarAnimation { None = 0, Fade = 1, Slide = 2 };
enum class UIApplicationState { Active = 0, Inactive = 1, Background = 2 };

inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

// A window: the root of a view tree on the screen. Created hidden, as on the
// platform; makeKeyAndVisible (or setHidden(false)) shows it and brings it to
// the front of its level; making a shown window key alone does not move it.
// Its frame follows the screen when the device rotates.
class UIWindow : public UIView {
public:
    // The init step registers the window with the application (kept weakly
    // there); subclasses made with makeView register the same way.
    static UIWindowPtr create(CGRect frame);
    static UIWindowPtr create();  // the main screen's bounds
    const char* className() const override { return "UIWindow"; }
    void initWithFrame(CGRect frame) override;
    void setHidden(bool hidden) override;

    UIWindowLevel windowLevel() const { return windowLevel_; }
    void setWindowLevel(UIWindowLevel level);
    UIViewControllerPtr rootViewController() const { return rootViewController_; }
    // Puts the controller's view into the window, filling it.
    void setRootViewController(const UIViewControllerPtr& vc);
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // The device profile's insets for the current orientation.
    UIEdgeInsets safeAreaInsets() const override;

    // The application, after the root view (the window's superview is none).
    UIResponderPtr nextResponder() const override;

    // Lays the whole tree out where needed (the renderer calls it per frame).
    void layoutPass() { layoutIfNeeded(); }

private:
    UIWindowLevel windowLevel_ = UIWindowLevelNormal;
    UIViewControllerPtr rootViewController_;
};

class UIViewController : public UIResponder {
public:
    static UIViewControllerPtr create();
    UIViewController() = default;
    ~UIViewController() override;
    virtual const char* className() const { return "UIViewController"; }

    // Made on first read by loadView (a plain view of the screen's size),
    // then viewDidLoad runs.
    UIViewPtr view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const UIViewPtr& view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Shows the presented controller's view above everything in this
    // controller's window, filling it; the completion runs once it is shown
    // (after 0.3 s when animated). Refused (logged) while another
    // presentation is up or when this controller's view is in no window.
    void presentViewController(const UIViewControllerPtr& vc, bool animated, std::function<void()> completion = {});
    // Called on the presenting or the presented controller: removes the
    // presented controller's view.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    UIViewControllerPtr presentedViewController() const { return presented_; }
    UIViewControllerPtr presentingViewController() const { return presenting_.lock(); }

    std::string title;

    // The superview of its view (the platform's order: view -> controller -> superview).
    UIResponderPtr nextResponder() const override;

private:
    UIViewPtr view_;
    UIViewControllerPtr presented_;
    std::weak_ptr<UIViewController> presenting_;
};

class UIApplication : public UIResponder {
public:
    static UIApplication& sharedApplication();

    // Windows that are alive, back to front: by level, then within a level
    // in the order they were last brought to the front (shown), else of
    // creation. Drawing and touch delivery both follow this order.
    std::vector<UIWindowPtr> windows() const;
    UIWindowPtr keyWindow() const;

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    void setStatusBarHidden(bool hidden, UIStatusBarAnimation animation);
    // What the renderer draws: 1 shown, 0 hidden, in between while fading.
    double statusBarPresentationAlpha() const;
    // The bar's rectangle in screen points (height 0 when it has no room:
    // the safe area's top in portrait, 0 in landscape).
    CGRect statusBarFrame() const;
    static constexpr double statusBarFadeDuration = 0.35;

    UIApplicationState applicationState() const { return state_; }
    // The host or backend reports focus changes; each posts its notification
    // (only when the state changes).
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    // Bumped by window changes the renderer cares about (status bar, window list).
    uint64_t changeCount() const;

    // Used by UIWindow.
    void registerWindow(const UIWindowPtr& window);
    // Puts a window at the front of its level.
    void orderFront(const UIWindow* window);
    void setKeyWindow(const UIWindowPtr& window);
    // Something the renderer draws outside the window trees changed.
    void noteDisplayChange();
    // Lays every window out again to the screen's bounds (after a rotation).
    void relayoutWindowsToScreen();
    // Runs the layout pass of every window that waits for one, shown or
    // not. The main run loop calls it at the end of every turn, so frames
    // placed by constraints are right before anything reads them, with or
    // without a screen being drawn.
    void layoutWindowsIfNeeded();

    // Fresh state for tests (no windows, status bar shown, active).
    void reset();

private:
    UIApplication();
    std::vector<std::pair<uint64_t, std::weak_ptr<UIWindow>>> windows_;
    uint64_t nextWindowSerial_ = 0;
    std::weak_ptr<UIWindow> keyWindow_;
    bool statusBarHidden_ = false;
    double fadeFrom_ = 1.0;
    TimeInterval fadeStart_ = 0;
    mutable bool fading_ = false;
    UIApplicationState state_ = UIApplicationState::Active;
    bool idleTimerDisabled_ = false;
    mutable uint64_t changeCount_ = 0;
};

}  // namespace kxp
