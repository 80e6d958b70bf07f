/*
 * Drives an indicator by alpha alone: appear tests what is seen and queues disappear, which tests
 * the alpha that was set, so neither needs a timer handle.
 */
#include "widgets/KXIndicatorFade.h"

#include "platform/foundation/dispatch.h"

using namespace kxp;

namespace KXIndicatorFade {

void appear(const UIViewPtr& indicator) {
    if (!indicator || indicator->presentationAlpha() != 0) return;
    indicator->setAlpha(1);
    dispatch::after(kShowDuration, [indicator] { disappear(indicator); });
}

void disappear(const UIViewPtr& indicator) {
    if (!indicator || indicator->alpha() != 1) return;
    UIView::animateWithDuration(kFadeDuration, [indicator] { indicator->setAlpha(0); });
}

}  // namespace KXIndicatorFade
