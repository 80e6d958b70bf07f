#pragma once
// Widget tests: a fresh platform on a chosen device, a key window filling
// the screen, the manual clock, fresh user defaults, full output volume and
// no touches down. Touches go through the real hit testing.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/foundation/output_volume.h"
#include "platform/services/audio_session.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"
#include "widgets/KXBrightnessVolumeView.h"
#include "widgets/KXImage.h"

namespace kxp {
inline void PrintTo(const CGRect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << " x " << r.size.height << ")";
}
inline void PrintTo(const CGPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace kxp

namespace kxtest {

class WidgetsTest : public ::testing::Test {
protected:
    // The phone turned to landscape: 812 x 375 points.
    static kxp::DeviceProfile landscapePhone() {
        kxp::DeviceProfile p = kxp::DeviceProfile::phoneWithoutInsets();
        p.portraitSize = {375, 812};
        return p;
    }

    void SetUp() override { start(kxp::DeviceProfile::phoneWithoutInsets(), false); }
    void TearDown() override {
        kxp::TouchDispatcher::shared().reset();
        KXBrightnessVolumeView::resetSharedBrightnessView();
        window.reset();
        kxp::resetUIState();
        kxp::OutputVolume::shared().setValue(1.0f);
        kxp::AVAudioSession::sharedInstance().reset();
    }
    // Starts over on this device, optionally in landscape.
    void start(const kxp::DeviceProfile& profile, bool landscape) {
        kxp::TouchDispatcher::shared().reset();
        KXBrightnessVolumeView::resetSharedBrightnessView();
        window.reset();
        kxp::resetUIState(profile);
        kxp::OutputVolume::shared().setValue(1.0f);
        kxp::AVAudioSession::sharedInstance().reset();
        if (landscape) kxp::UIDevice::currentDevice().setOrientation(kxp::UIDeviceOrientationLandscapeRight);
        window = kxp::UIWindow::create();
        window->makeKeyAndVisible();
    }

    void tap(double x, double y) { kxp::ScriptedTouches::tap({x, y}); }
    void wait(double s) { kxp::ScriptedTouches::wait(s); }
    kxp::TouchDispatcher& touches() { return kxp::TouchDispatcher::shared(); }

    // Whether the image view shows the image of that key (as `cls` loads it).
    static bool shows(const std::shared_ptr<kxp::UIImageView>& view, const char* key, const char* cls) {
        auto expected = KXImageNamed(key, cls);
        return view && expected && view->image() == expected;
    }

    kxp::ManualClockScope clock;
    kxp::UserDefaultsScope defaults;
    std::shared_ptr<kxp::UIWindow> window;
};

}  // namespace kxtest
