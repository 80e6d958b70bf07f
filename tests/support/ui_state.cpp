#include "tests/support/ui_state.h"

#include "platform/ui/animation_internal.h"
#include "platform/ui/application.h"

namespace kxp {

void resetUIState() { resetUIState(DeviceProfile::phone()); }

void resetUIState(const DeviceProfile& profile) {
    Animator::reset();
    // The windows go first, so that the new profile has none to lay out.
    UIApplication::sharedApplication().reset();
    setDeviceProfile(profile);
    UIScreen::mainScreen().reset();
    UIDevice::currentDevice().reset();
}

void resetUIStateInLandscape(DeviceProfile profile, CGSize portraitSize, double scale, double brightness) {
    profile.portraitSize = portraitSize;
    profile.scale = scale;
    resetUIState(profile);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
    UIScreen::mainScreen().setBrightness(brightness);
}

}  // namespace kxp
