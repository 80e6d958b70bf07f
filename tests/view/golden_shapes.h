#pragma once
// The player view on the real engine and the real clock, drawn in each of
// its shapes for goldens: embedded, full screen and in the floating window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/render/renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/platform/render/golden.h"
#include "view/KXPlayerView.h"

namespace kxtest {

inline constexpr const char* kViewGoldens = "tests/view/golden";

inline void pauseFor(double seconds) { kxp::RunLoop::main().runUntil([] { return false; }, seconds); }

// The controls hidden: the picture alone, whatever the clock did.
inline void settle(KXPlayerView& view, kxp::UIWindow& window) {
    view.customMediaControlView()->hideControl();
    pauseFor(0.6);
    window.layoutIfNeeded();
}

// The view, embedded at `embedded` in the window, settled on its picture,
// matched against `name`_embedded (the view at 2x), then turned to full
// screen (`name`_full_screen, the window at 1x), back, and into the
// floating window (`name`_floating, at 2x), which it leaves at the end.
inline void expectGoldenInEveryShape(const std::shared_ptr<KXPlayerView>& view,
                                     const std::shared_ptr<kxp::UIWindow>& window, kxp::CGRect embedded,
                                     const std::string& name) {
    using kxp::Renderer;
    EXPECT_TRUE(MatchesGoldenIn(kViewGoldens, Renderer::renderView(view, 2), name + "_embedded"));

    kxp::UIDevice::currentDevice().setOrientation(kxp::UIDeviceOrientationLandscapeRight);
    view->setFrame(window->bounds());
    pauseFor(0.6);
    settle(*view, *window);
    EXPECT_TRUE(MatchesGoldenIn(kViewGoldens, Renderer::renderView(window, 1), name + "_full_screen"));

    kxp::UIDevice::currentDevice().setOrientation(kxp::UIDeviceOrientationPortrait);
    view->setFrame(embedded);
    pauseFor(0.6);
    view->customMediaControlView()->portraitFloatingButtonClick();
    pauseFor(0.6);
    window->layoutIfNeeded();
    auto floating = std::dynamic_pointer_cast<KXfloatingwindow>(window->subviews().back());
    ASSERT_NE(floating, nullptr) << "the floating window, in front in the key window";
    EXPECT_TRUE(MatchesGoldenIn(kViewGoldens, Renderer::renderView(floating, 2), name + "_floating"));
    view->floatingWindowClose();
}

}  // namespace kxtest
