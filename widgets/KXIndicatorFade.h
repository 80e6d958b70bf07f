#pragma once
// How both brightness/volume indicators come and go: the first change while
// nothing of the indicator is seen shows it for 3 s, whatever follows; then
// it fades out in 0.8 s. Main thread.
#include "platform/ui/view.h"

namespace KXIndicatorFade {

inline constexpr double kShowDuration = 3.0;
inline constexpr double kFadeDuration = 0.8;

// What is seen counts: a change while the fade runs does not bring the
// indicator back. The queued fade keeps the indicator alive until it runs.
void appear(const kxp::UIViewPtr& indicator);
// The fade, only from fully shown.
void disappear(const kxp::UIViewPtr& indicator);

}  // namespace KXIndicatorFade
