/*
 * Implements windows, view controllers and the application object that ties them together. A
 * window registers itself with the application when initialised, and the application keeps weak
 * references plus a serial from which it derives the stacking order. View controllers create their
 * view on first use and present others by adding their view to the same window, sliding it with
 * the view animations. The application also tracks the active state, the status bar's fade and a
 * change counter that grows when the display may differ. At the end of each run loop turn it gives
 * the windows a layout pass.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/screen.h"

namespace kxp {

// ---- UIWindow ----

UIWindowPtr UIWindow::create(CGRect frame) { return makeView<UIWindow>(frame); }

UIWindowPtr UIWindow::create() { return create(UIScreen::mainScreen().bounds()); }

void UIWindow::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Windows start hidden, as on the platform.
    UIView::setHidden(true);
    // Here rather than in create(), so that subclasses register too.
    if (auto self = std::static_pointer_cast<UIWindow>(sharedFromThis()))
        UIApplication::sharedApplication().registerWindow(self);
}

void UIWindow::setHidden(bool hidden) {
    // Read before the flag changes: just the step from hidden to visible brings the window to the
    // front, not a repeated setHidden(false).
    bool showing = isHidden() && !hidden;
    UIView::setHidden(hidden);
    if (showing) UIApplication::sharedApplication().orderFront(this);
}

void UIWindow::setWindowLevel(UIWindowLevel level) {
    if (windowLevel_ == level) return;
    // The serial is kept, so among windows of the new level it still ranks by when it was last
    // brought forward.
    windowLevel_ = level;
    UIApplication::sharedApplication().noteDisplayChange();
}

void UIWindow::setRootViewController(const UIViewControllerPtr& vc) {
    KXP_ASSERT_MAIN_THREAD();
    if (rootViewController_ == vc) return;
    // Checking isViewLoaded avoids building the old controller's view merely to remove it. The
    // superview test leaves the view alone if it has since moved elsewhere.
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        auto old = rootViewController_->view();
        if (old->superview().get() == this) old->removeFromSuperview();
    }
    rootViewController_ = vc;
    if (vc) {
        auto v = vc->view();
        v->setFrame(bounds());
        // Goes in at the bottom, so views already in the window, such as a presented controller's,
        // stay above it.
        insertSubview(v, 0);
    }
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    // Needed when the window was already visible, as setHidden then does no reordering. If it was
    // hidden, this second call finds it at the front and changes nothing.
    UIApplication::sharedApplication().orderFront(this);
    makeKeyWindow();
}

void UIWindow::makeKeyWindow() {
    UIApplication::sharedApplication().setKeyWindow(std::static_pointer_cast<UIWindow>(sharedFromThis()));
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow().get() == this; }

UIEdgeInsets UIWindow::safeAreaInsets() const { return UIScreen::mainScreen().safeAreaInsets(); }

UIResponderPtr UIWindow::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc;
    return UIApplication::sharedApplication().shared_from_this();
}

// ---- UIViewController ----

UIViewControllerPtr UIViewController::create() { return std::make_shared<UIViewController>(); }

UIViewController::~UIViewController() = default;

// Loads on first use. A loadView override may leave the view unset, in which case a plain
// screen-sized one is supplied. viewDidLoad can call view() freely because view_ is set by then,
// but a loadView that calls view() before setView would recurse.
UIViewPtr UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(UIView::create(UIScreen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(const UIViewPtr& view) {
    if (view_) view_->setViewController(nullptr);
    view_ = view;
    // Locking the weak pointer gives null, where shared_from_this would throw, if no shared_ptr
    // owns the controller; the view then gets no link back.
    if (view_) view_->setViewController(std::static_pointer_cast<UIViewController>(weak_from_this().lock()));
}

void UIViewController::loadView() { setView(UIView::create(UIScreen::mainScreen().bounds())); }

UIResponderPtr UIViewController::nextResponder() const {
    if (view_) return view_->superview();
    return nullptr;
}

// Needs this controller's view to be in a window and nothing presented yet. A refused or null
// presentation does not run the completion.
void UIViewController::presentViewController(const UIViewControllerPtr& vc, bool animated,
                                             std::function<void()> completion) {
    KXP_ASSERT_MAIN_THREAD();
    if (!vc) return;
    if (presented_) {
        NSLog("UIViewController: already presenting; presentation refused");
        return;
    }
    auto win = isViewLoaded() ? view_->window() : nullptr;
    if (!win) {
        NSLog("UIViewController: the view is not in a window; presentation refused");
        return;
    }
    auto self = std::static_pointer_cast<UIViewController>(weak_from_this().lock());
    if (!self) return;
    // The presenter owns the presented controller, while the way back is weak, so the two do not
    // keep each other alive.
    presented_ = vc;
    vc->presenting_ = self;
    auto v = vc->view();
    CGRect full = win->bounds();
    vc->viewWillAppear(animated);
    if (animated) {
        // Starts just below the window: bounds of 320 by 480 put it at y 480. Animation is off for
        // this step so that a surrounding animation block cannot animate the placement itself.
        UIView::performWithoutAnimation([&] { v->setFrame(CGRect{{full.minX(), full.maxY()}, full.size}); });
        win->addSubview(v);
        // The frame holds its final value straight away; just the presentation slides up.
        UIView::animateWithDuration(0.3, [&] { v->setFrame(full); },
                                    [vc, completion](bool) {
                                        vc->viewDidAppear(true);
                                        if (completion) completion();
                                    });
    } else {
        v->setFrame(full);
        win->addSubview(v);
        vc->viewDidAppear(false);
        // Posted to the run loop instead of being called from here, so the caller's code after
        // this call is not interrupted by it.
        if (completion) RunLoop::main().post(completion);
    }
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    KXP_ASSERT_MAIN_THREAD();
    // Sent to the presented controller, the message goes to its presenter.
    if (!presented_) {
        // The presenter has presented_ set, so the forwarding ends there. With neither a presented
        // controller nor a presenter, nothing happens and the completion is not run.
        if (auto p = presenting_.lock()) p->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    auto vc = presented_;
    // Cleared before the slide-out ends, so this controller can present another one right away.
    // The local vc and the completion block keep the old one alive until then.
    presented_.reset();
    vc->presenting_.reset();
    vc->viewWillDisappear(animated);
    auto v = vc->view();
    if (animated) {
        CGRect f = v->frame();
        UIView::animateWithDuration(0.3, [&] { v->setFrame(CGRect{{f.minX(), f.maxY()}, f.size}); },
                                    [vc, v, completion](bool) {
                                        v->removeFromSuperview();
                                        vc->viewDidDisappear(true);
                                        if (completion) completion();
                                    });
    } else {
        v->removeFromSuperview();
        vc->viewDidDisappear(false);
        if (completion) RunLoop::main().post(completion);
    }
}

// ---- UIApplication ----

UIApplication& UIApplication::sharedApplication() {
    // Owned by a shared_ptr so that it can be a responder in the chain; never
    // destroyed, as the run loop that calls it back is not.
    static auto* app = new std::shared_ptr<UIApplication>(new UIApplication());
    return **app;
}

UIApplication::UIApplication() {
    // Not RunLoop::main(): that would bind the calling thread as main.
    RunLoop::mainWithoutBinding().addEndOfTurnObserver([] { UIApplication::sharedApplication().layoutWindowsIfNeeded(); });
}

void UIApplication::layoutWindowsIfNeeded() {
    // A window with nothing pending returns at once.
    for (auto& w : windows()) w->layoutPass();
}

// Returns live windows from back to front: lower levels first, then older serials. Serials 5 and 2
// at level 0 and serial 1 at level 1 come out as 2, 5, 1.
std::vector<UIWindowPtr> UIApplication::windows() const {
    std::vector<std::pair<uint64_t, UIWindowPtr>> live;
    for (auto& [serial, w] : windows_) {
        if (auto p = w.lock()) live.emplace_back(serial, p);
    }
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a.second->windowLevel() != b.second->windowLevel()) return a.second->windowLevel() < b.second->windowLevel();
        return a.first < b.first;
    });
    std::vector<UIWindowPtr> out;
    out.reserve(live.size());
    for (auto& p : live) out.push_back(p.second);
    return out;
}

UIWindowPtr UIApplication::keyWindow() const { return keyWindow_.lock(); }

void UIApplication::registerWindow(const UIWindowPtr& window) {
    // Expired entries are cleared out here; elsewhere they are merely skipped.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& e) { return e.second.expired(); }),
                   windows_.end());
    windows_.emplace_back(++nextWindowSerial_, window);
    changeCount_++;
}

void UIApplication::orderFront(const UIWindow* window) {
    for (auto& [serial, w] : windows_) {
        if (w.lock().get() != window) continue;
        // Holding the newest serial means it already leads its level, so the change count stays
        // put and no redraw is prompted.
        if (serial != nextWindowSerial_) {
            serial = ++nextWindowSerial_;
            changeCount_++;
        }
        return;
    }
}

void UIApplication::setKeyWindow(const UIWindowPtr& window) {
    keyWindow_ = window;
    changeCount_++;
}

void UIApplication::noteDisplayChange() { changeCount_++; }

void UIApplication::relayoutWindowsToScreen() {
    CGRect b = UIScreen::mainScreen().bounds();
    for (auto& w : windows()) {
        w->setFrame(b);
        // The root view is resized only if it is loaded and still sits directly in the window.
        if (auto vc = w->rootViewController(); vc && vc->isViewLoaded() && vc->view()->superview() == w)
            vc->view()->setFrame(w->bounds());
        w->layoutIfNeeded();
    }
    changeCount_++;
}

void UIApplication::setStatusBarHidden(bool hidden) { setStatusBarHidden(hidden, UIStatusBarAnimation::None); }

void UIApplication::setStatusBarHidden(bool hidden, UIStatusBarAnimation animation) {
    KXP_ASSERT_MAIN_THREAD();
    // Must be read before statusBarHidden_ changes, since the value depends on it. Reversing a
    // fade halfway thus starts from the alpha on screen instead of jumping.
    double shown = statusBarPresentationAlpha();
    statusBarHidden_ = hidden;
    changeCount_++;
    // Any animation value other than None is carried out as a fade.
    if (animation == UIStatusBarAnimation::None) {
        fading_ = false;
        return;
    }
    fadeFrom_ = shown;
    fadeStart_ = RunLoop::main().now();
    fading_ = true;
}

double UIApplication::statusBarPresentationAlpha() const {
    double target = statusBarHidden_ ? 0.0 : 1.0;
    if (!fading_) return target;
    TimeInterval now = RunLoop::main().now();
    if (now >= fadeStart_ + statusBarFadeDuration) return target;
    if (now <= fadeStart_) return fadeFrom_;
    // Hiding a fully shown bar gives 0.5 halfway through the fade.
    return fadeFrom_ + (target - fadeFrom_) * (now - fadeStart_) / statusBarFadeDuration;
}

CGRect UIApplication::statusBarFrame() const {
    auto& screen = UIScreen::mainScreen();
    CGRect b = screen.bounds();
    // The bar takes no height in landscape. In portrait it is at least 20 high, or as high as the
    // top inset: an inset of 44 gives 44.
    if (screen.isLandscape()) return CGRect{{0, 0}, {b.width(), 0}};
    return CGRect{{0, 0}, {b.width(), std::max<CGFloat>(20, screen.safeAreaInsets().top)}};
}

uint64_t UIApplication::changeCount() const {
    // Reading has a side effect during a fade: two reads in a row give different numbers, so keep
    // the value if it is needed twice.
    if (fading_) {
        // Redrawn on every read while the bar fades, and once more at its end.
        if (RunLoop::main().now() >= fadeStart_ + statusBarFadeDuration)
            fading_ = false;
        changeCount_++;
    }
    return changeCount_;
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationState::Active) return;
    // Set before posting, as in the other transitions, so observers already see the new state.
    state_ = UIApplicationState::Inactive;
    NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification, this);
}

void UIApplication::becomeActive() {
    if (state_ == UIApplicationState::Active) return;
    // Coming from the background, observers get the foreground notification before the active one.
    if (state_ == UIApplicationState::Background) enterForeground();
    state_ = UIApplicationState::Active;
    NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification, this);
}

void UIApplication::enterBackground() {
    if (state_ == UIApplicationState::Background) return;
    // Does nothing if already inactive; otherwise the resign notification precedes the background
    // one.
    resignActive();
    state_ = UIApplicationState::Background;
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification, this);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::Background) return;
    // Stops at inactive; becomeActive makes the last step.
    state_ = UIApplicationState::Inactive;
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification, this);
}

void UIApplication::reset() {
    windows_.clear();
    keyWindow_.reset();
    statusBarHidden_ = false;
    fading_ = false;
    fadeFrom_ = 1.0;
    state_ = UIApplicationState::Active;
    idleTimerDisabled_ = false;
    // Raised rather than zeroed, so a reader that remembers an earlier count still sees a change.
    changeCount_++;
}

}  // namespace kxp
