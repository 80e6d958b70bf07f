#pragma once
// Fresh platform state for tests: the profile given (the default phone
// otherwise), portrait, full brightness, a new application (no windows,
// status bar shown), no running animations.
#include "platform/ui/screen.h"

namespace kxp {

void resetUIState();
void resetUIState(const DeviceProfile& profile);
// Fresh state for `profile` at `scale`, the device turned to landscape left
// and the screen at `brightness`: the render tests' and benchmarks' screen.
void resetUIStateInLandscape(DeviceProfile profile, CGSize portraitSize, double scale, double brightness);

}  // namespace kxp
