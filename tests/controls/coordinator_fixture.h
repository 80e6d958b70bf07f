/*
 * Sets up a real coordinator between a player view and a host that only records, so that a test
 * can touch a control and compare the calls that come out. `SetUp` resets the shared UI state,
 * builds the window and the player, and then `install` connects the coordinator to both. Tests set
 * the host's fields as its answers, act through `tapOn` or direct calls, move time with `advance`,
 * and read `calls`. The UI state and the touch dispatcher are shared by the whole process, so they
 * are reset before and after each test.
 */
#pragma once
// Coordinator tests: a phone in portrait with a key window, a stand-in for
// the player view (the anchor, and the view a floating window takes), a
// recording host answering both protocols and the delegate, the manual
// clock, no touches down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/KXCustomMediaControlView.h"
#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"
#include "widgets/KXfloatingwindow.h"

namespace kxtest {

// Stands in for the player view: both protocols and the delegate, every
// call written down as text ("seekTo 0.5", "locked 1").
class RecordingHost : public KXBasicMediaControlProtocol,
                      public KXMediaControlProtocol,
                      public KXBasicMediaControlDelegate {
public:
    // One list for both protocols and the delegate, so the order between them can be checked too.
    // Tests clear it between steps.
    std::vector<std::string> calls;
    // `play` and `pause` do not change this. A test that needs a playing host sets it by hand.
    bool playing = false;
    int64_t duration = 0;
    std::vector<KXPlayerURLPtr> urls;
    std::vector<std::string> rates;
    int64_t resolutionIndex = 0;
    kxp::UIImagePtr picture;

    // Counts whole-text matches, so "seekTo" does not count "seekTo 0.25".
    size_t count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
    void note(const std::string& call) { calls.push_back(call); }
    template <class V>
    void note(const std::string& call, V value) {
        // Default stream formatting decides the expected texts: 2.0f becomes "2", true becomes
        // "1", and a fraction is rounded to six significant digits, which hides tiny rounding
        // errors in touch positions.
        std::ostringstream s;
        s << call << ' ' << value;
        calls.push_back(s.str());
    }

    // KXBasicMediaControlProtocol
    void play() override { note("play"); }
    void pause() override { note("pause"); }
    void seekTo(double fraction) override { note("seekTo", fraction); }
    // Zero unless a test sets it, which stands for a video without a known length. Reads such as
    // this one are not recorded, so they never disturb an exact comparison of `calls`.
    int64_t getDuration() override { return duration; }
    float getCurrentPosition() override { return 0; }
    bool isPlaying() override { return playing; }
    float bufferPercentage() override { return 0; }
    bool canPause() override { return true; }
    bool canSeekBackWard() override { return true; }
    bool canSeekForward() override { return true; }
    void playResolutionVideoWithVideoIndex(int64_t index) override { note("playResolutionVideoWithVideoIndex", index); }

    // KXMediaControlProtocol
    void fullScreen() override { note("fullScreen"); }
    void resume() override { note("resume"); }
    void suspend() override { note("suspend"); }
    void setVolume(int64_t v) override { note("setVolume", v); }
    void setBrightness(float b) override { note("setBrightness", b); }
    void lockScreen() override { note("lockScreen"); }
    void setRate(float rate) override { note("setRate", rate); }
    void enableHWCodec(bool on) override { note("enableHWCodec", on); }
    // Returns null unless the test has set `picture`; the request is recorded either way.
    kxp::UIImagePtr screenShot() override {
        note("screenShot");
        return picture;
    }
    std::vector<KXPlayerURLPtr> multipleVideoUrls() override { return urls; }
    std::vector<std::string> multipleRates() override { return rates; }
    int64_t currentResolutionPlayerIndex() override { return resolutionIndex; }

    // KXBasicMediaControlDelegate
    void FullScreenButtonClick() override { note("FullScreenButtonClick"); }
    void exetFullScreenButtonClick() override { note("exetFullScreenButtonClick"); }
    void portraitBackButtonClick() override { note("portraitBackButtonClick"); }
    void locked(bool l) override { note("locked", l); }
    void WindowCloseBackButtonClick() override { note("WindowCloseBackButtonClick"); }
    void floatingWindowClick() override { note("floatingWindowClick"); }
};

// The player view's place in the host's layout, with a picture view.
class PlayerStandIn : public KXFloatingPlayerView {
public:
    static std::shared_ptr<PlayerStandIn> create(kxp::CGRect frame) {
        auto v = kxp::makeView<PlayerStandIn>(frame);
        // The picture is a child, so its origin is (0, 0) in the player's own coordinates and only
        // the size is taken from `frame`.
        v->picture_ = kxp::UIView::create(kxp::CGRect{{0, 0}, frame.size});
        v->picture_->setBackgroundColor(kxp::UIColor::colorWithRed(0.16, 0.22, 0.30, 1));
        v->addSubview(v->picture_);
        return v;
    }
    const char* className() const override { return "PlayerStandIn"; }
    kxp::UIViewPtr playerLayerView() const override { return picture_; }
    // Only counted, so a test can check that handing the player out and taking it back come in
    // pairs.
    void hideTheNavigationShareWindow() override { ++handedOut; }
    void showTheNavigationShareWindow(kxp::CGRect) override { ++handedBack; }
    int handedOut = 0;
    int handedBack = 0;

private:
    kxp::UIViewPtr picture_;
};

class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxp::LogCapture::setEcho(false);
        // The profile has to be applied before the window is created. The call is virtual, and the
        // object is complete by now, so a derived fixture's profile is used.
        kxp::resetUIState(profile());
        kxp::TouchDispatcher::shared().reset();
        window = kxp::UIWindow::create();
        window->makeKeyAndVisible();
        player = PlayerStandIn::create(kxp::CGRectMake(0, 47, 390, 219));
        // The player must be in the window before `install`, which makes it the coordinator's
        // anchor and then lays out the window.
        window->addSubview(player);
        host = std::make_shared<RecordingHost>();
        coordinator = KXCustomMediaControlView::create();
        install(coordinator);
    }
    void TearDown() override {
        kxp::TouchDispatcher::shared().reset();
        // The coordinator is released while the player and the window it was attached to still
        // exist. The shared state is reset after all three references are dropped.
        coordinator.reset();
        player.reset();
        window.reset();
        kxp::resetUIState();
        kxp::LogCapture::setEcho(true);
    }
    virtual kxp::DeviceProfile profile() const { return kxp::DeviceProfile::phone(); }

    // The player view's order of set-up.
    void install(const std::shared_ptr<KXCustomMediaControlView>& c) {
        // The same host takes all three roles, so a test that replaces only some of them leaves
        // the others with this one.
        c->setBasicControl(host);
        c->setControl(host);
        c->setAnchorView(player);
        c->setDelegate(host);
        c->setVideoView(player);
        window->layoutIfNeeded();
    }

    // A scripted tap at the middle of a view, through hit testing.
    void tapOn(const kxp::UIViewPtr& view) {
        // Pending layout is finished first, or the tap could land where the view used to be. The
        // point is in window coordinates, so a view lying on top gets the touch instead, and the
        // test notices controls that cannot be reached.
        if (auto w = view->window()) w->layoutIfNeeded();
        kxp::CGRect r = view->convertRect(view->bounds(), nullptr);
        kxp::ScriptedTouches::tap({r.midX(), r.midY()});
    }
    void advance(double s) { clock.advance(s); }
    // Counts the delayed calls still waiting on the main run loop for this coordinator; the raw
    // pointer only identifies the target.
    int pendingHides() const { return kxp::RunLoop::main().pendingPerformCount(coordinator.get()); }

    // Declared before the views and the coordinator, so it is destroyed after them, and the manual
    // clock is in force for their whole life.
    kxp::ManualClockScope clock;
    kxp::LogCapture quiet;  // with the echo off, keeps the log lines out of the output
    std::shared_ptr<kxp::UIWindow> window;
    std::shared_ptr<PlayerStandIn> player;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<KXCustomMediaControlView> coordinator;
};

}  // namespace kxtest
