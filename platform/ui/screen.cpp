#include "platform/ui/screen.h"

#include <algorithm>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"

namespace kxp {

namespace {
DeviceProfile& profileStorage() {
    static DeviceProfile p;
    return p;
}
}  // namespace

DeviceProfile DeviceProfile::phone() { return DeviceProfile{}; }

bool DeviceProfile::rotatesTo(int o) const {
    if (o < UIDeviceOrientationPortrait || o > UIDeviceOrientationLandscapeRight) return false;
    // Device landscape left is interface landscape right and the other way
    // round; either way the mask bit is 1 << the device value.
    return (supportedOrientations & (1u << o)) != 0;
}

DeviceProfile DeviceProfile::phoneWithoutInsets() {
    DeviceProfile p;
    p.name = "phone without insets";
    p.portraitSafeArea = {};
    p.landscapeSafeArea = {};
    return p;
}

const DeviceProfile& deviceProfile() { return profileStorage(); }

void setDeviceProfile(const DeviceProfile& profile) {
    KXP_ASSERT_MAIN_THREAD();
    profileStorage() = profile;
    UIScreen::mainScreen().setLandscape(false);
    UIDevice::currentDevice().reset();
    UIApplication::sharedApplication().relayoutWindowsToScreen();
}

// ---- UIScreen ----

UIScreen& UIScreen::mainScreen() {
    static UIScreen s;
    return s;
}

CGRect UIScreen::bounds() const {
    CGSize p = deviceProfile().portraitSize;
    if (landscape_) return CGRect{{0, 0}, {p.height, p.width}};
    return CGRect{{0, 0}, p};
}

CGRect UIScreen::nativeBounds() const {
    CGSize p = deviceProfile().portraitSize;
    double s = deviceProfile().scale;
    return CGRect{{0, 0}, {p.width * s, p.height * s}};
}

double UIScreen::scale() const { return deviceProfile().scale; }

void UIScreen::setBrightness(double b) {
    KXP_ASSERT_MAIN_THREAD();
    // Every set is heard, as with key-value observation of the property.
    brightness_.set(std::clamp(b, 0.0, 1.0));
    UIApplication::sharedApplication().noteDisplayChange();  // the picture dims
}

UIEdgeInsets UIScreen::safeAreaInsets() const {
    return landscape_ ? deviceProfile().landscapeSafeArea : deviceProfile().portraitSafeArea;
}

void UIScreen::reset() {
    landscape_ = false;
    brightness_ = Observable<double>(kDefaultBrightness);
}

// ---- UIDevice ----

UIDevice& UIDevice::currentDevice() {
    static UIDevice d;
    return d;
}

void UIDevice::setOrientation(int orientation) {
    KXP_ASSERT_MAIN_THREAD();
    if (orientation == orientation_) return;
    orientation_ = orientation;
    auto& screen = UIScreen::mainScreen();
    if (deviceProfile().rotatesTo(orientation)) {
        bool landscape = UIDeviceOrientationIsLandscape(orientation);
        if (landscape != screen.isLandscape()) {
            screen.setLandscape(landscape);
            UIApplication::sharedApplication().relayoutWindowsToScreen();
        }
    }
    if (isGeneratingDeviceOrientationNotifications())
        NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification, this);
}

void UIDevice::beginGeneratingDeviceOrientationNotifications() { generating_++; }

void UIDevice::endGeneratingDeviceOrientationNotifications() {
    if (generating_ > 0) generating_--;
}

bool UIDevice::respondsToSelector(const std::string& selector) const {
    if (selector == "setOrientation:") return deviceProfile().supportsForcedOrientation;
    return selector == "orientation" || selector == "beginGeneratingDeviceOrientationNotifications" ||
           selector == "endGeneratingDeviceOrientationNotifications";
}

std::string UIDevice::name() const { return deviceProfile().name; }

void UIDevice::reset() {
    orientation_ = UIDeviceOrientationPortrait;
    generating_ = 0;
}

}  // namespace kxp
