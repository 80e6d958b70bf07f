#pragma once
// Overlay tests: a fresh platform with an 812 x 375 screen (no safe-area
// insets unless a test picks another profile), a key window filling it, a
// stand-in for the player view under the overlay that counts its single
// taps, the manual clock, and a delegate that records every message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/KXLandScapeControlView.h"
#include "controls/KXPortraitControlView.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

namespace kxtest {

inline std::string fmt(const char* name, double v) {
    char text[96];
    std::snprintf(text, sizeof text, "%s(%g)", name, v);
    return text;
}

// Implements both overlays' delegates; every message lands in `events` as
// "name(argument)". The list answers come from the public fields.
class RecordingDelegate : public KXPortraitControlViewDelegate, public KXLandScapeControlViewDelegate {
public:
    std::vector<std::string> events;
    std::vector<KXPlayerURLPtr> urls;
    std::vector<std::string> rates;
    int64_t currentIndex = 0;

    std::string last() const { return events.empty() ? "" : events.back(); }
    void note(std::string e) { events.push_back(std::move(e)); }

    void portraitBackButtonClick() override { note("portraitBackButtonClick"); }
    void portraitShareButtonClick() override { note("portraitShareButtonClick"); }
    void portraitPlayPauseButtonClick(bool s) override { note(fmt("portraitPlayPauseButtonClick", s)); }
    void portraitProgressSliderBeginDrag() override { note("portraitProgressSliderBeginDrag"); }
    void portraitProgressSliderEndDrag(double v) override { note(fmt("portraitProgressSliderEndDrag", v)); }
    void portraitFullScreenButtonClick() override { note("portraitFullScreenButtonClick"); }
    void portraitFloatingButtonClick() override { note("portraitFloatingButtonClick"); }
    void portraitProgressSliderTapAction(double f) override { note(fmt("portraitProgressSliderTapAction", f)); }

    void landScapeBackButtonClick() override { note("landScapeBackButtonClick"); }
    void landScapeExitFullScreenButtonClick() override { note("landScapeExitFullScreenButtonClick"); }
    void landScapePlayOrPauseSmallBtnClickAction(bool s) override {
        note(fmt("landScapePlayOrPauseSmallBtnClickAction", s));
    }
    void lock(bool l) override { note(fmt("lock", l)); }
    void landScapeProgressSliderEndDrag(double v) override { note(fmt("landScapeProgressSliderEndDrag", v)); }
    void landScapeProgressSliderTapAction(double f) override { note(fmt("landScapeProgressSliderTapAction", f)); }
    void landScapeResolutionVideoWithVideoIndex(int64_t i) override {
        note(fmt("landScapeResolutionVideoWithVideoIndex", double(i)));
    }
    void landScapeRate(float r) override { note(fmt("landScapeRate", r)); }
    std::vector<KXPlayerURLPtr> landScapeMultipleVideoUrls() override { return urls; }
    std::vector<std::string> landScapeMultipleRates() override { return rates; }
    int64_t landScapeGetCurrentVideoIndex() override { return currentIndex; }
};

class OverlayTest : public ::testing::Test {
protected:
    static kxp::DeviceProfile screen812x375() {
        kxp::DeviceProfile p = kxp::DeviceProfile::phoneWithoutInsets();
        p.portraitSize = {812, 375};
        return p;
    }
    virtual kxp::DeviceProfile profile() const { return screen812x375(); }

    void SetUp() override {
        kxp::resetUIState(profile());
        kxp::TouchDispatcher::shared().reset();
        window = kxp::UIWindow::create();
        window->setBackgroundColor(kxp::UIColor::blackColor());
        window->makeKeyAndVisible();
        player = kxp::UIView::create(window->bounds());
        window->addSubview(player);
        auto tapped = playerTaps;
        auto tapRecognizer = kxp::UITapGestureRecognizer::create();
        tapRecognizer->addAction(this, [tapped](kxp::UIGestureRecognizer*) { ++*tapped; });
        player->addGestureRecognizer(tapRecognizer);
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        kxp::TouchDispatcher::shared().reset();
        player.reset();
        window.reset();
        kxp::resetUIState();
    }

    // The overlay filling the window, above the player stand-in.
    template <class T>
    std::shared_ptr<T> install(const std::shared_ptr<T>& overlay) {
        window->addSubview(overlay);
        overlay->makeConstraints([&](kxp::ConstraintMaker& make) { make.edges().equalTo(window); });
        window->layoutIfNeeded();
        return overlay;
    }
    // A view's frame in window coordinates, after layout.
    kxp::CGRect inWindow(const kxp::UIViewPtr& v) {
        window->layoutIfNeeded();
        return v->convertRectToView(v->bounds(), nullptr);
    }
    // Where each named view sits in the window, to a hundredth of a point.
    struct Placed {
        const char* name;
        kxp::UIViewPtr view;
        kxp::CGRect frame;
    };
    void expectFrames(const std::vector<Placed>& cases) {
        for (const auto& c : cases) {
            const kxp::CGRect r = inWindow(c.view);
            EXPECT_NEAR(r.minX(), c.frame.minX(), 0.01) << c.name;
            EXPECT_NEAR(r.minY(), c.frame.minY(), 0.01) << c.name;
            EXPECT_NEAR(r.width(), c.frame.width(), 0.01) << c.name;
            EXPECT_NEAR(r.height(), c.frame.height(), 0.01) << c.name;
        }
    }
    kxp::CGPoint centerOf(const kxp::UIViewPtr& v) {
        const auto r = inWindow(v);
        return {r.midX(), r.midY()};
    }

    void tap(kxp::CGPoint p) { kxp::ScriptedTouches::tap(p); }
    void tap(double x, double y) { kxp::ScriptedTouches::tap({x, y}); }
    // Lets the run loop run past a tap recogniser's wait.
    void settle() { kxp::ScriptedTouches::wait(0.5); }
    // Whether a tap there reached the player view under the overlay.
    bool fallsThrough(double x, double y) {
        const int before = *playerTaps;
        tap(x, y);
        settle();
        return *playerTaps > before;
    }
    bool fallsThrough(kxp::CGPoint p) { return fallsThrough(p.x, p.y); }
    // One finger by hand, the clock moving a frame per step.
    void fingerDown(kxp::CGPoint p) { kxp::TouchDispatcher::shared().touchBegan(7, p); }
    void fingerMove(kxp::CGPoint p) {
        clock.advance(1.0 / 60);
        kxp::TouchDispatcher::shared().touchMoved(7, p);
    }
    void fingerUp(kxp::CGPoint p) {
        clock.advance(1.0 / 60);
        kxp::TouchDispatcher::shared().touchEnded(7, p);
    }
    // Where a slider's thumb is, in window coordinates.
    static kxp::CGPoint thumbCenterOf(const std::shared_ptr<kxp::UISlider>& s) {
        const auto t = s->convertRectToView(s->thumbRect(), nullptr);
        return {t.midX(), t.midY()};
    }

    kxp::ManualClockScope clock;
    std::shared_ptr<kxp::UIWindow> window;
    kxp::UIViewPtr player;
    std::shared_ptr<int> playerTaps = std::make_shared<int>(0);
    std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace kxtest
