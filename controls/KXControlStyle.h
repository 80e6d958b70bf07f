#pragma once
// What the portrait and landscape overlays build alike: their buttons, time
// labels, seek slider and buffer bar, and how they read a tap and a fraction.
#include <memory>
#include <optional>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"

namespace KXControlStyle {

// A custom button with its image for the normal and, when given, the
// selected state, looked up for the loading class.
std::shared_ptr<kxp::UIButton> imageButton(const char* className, const char* normal, const char* selected = nullptr);
// "00:00", white, centred, in the system font of that size.
std::shared_ptr<kxp::UILabel> timeLabel(kxp::CGFloat fontSize);
// 0..1, the accent green left of the thumb, nothing right of it (the buffer
// bar shows through), the player's knob.
std::shared_ptr<kxp::UISlider> seekSlider(const char* className);
// The live badge that stands in for the total time: "直播" in white on a
// rounded tag, red at the live edge and grey behind it.
std::shared_ptr<kxp::UIButton> liveBadge(kxp::CGFloat fontSize);
void showLiveEdge(kxp::UIButton& badge, bool atEdge);
// Light grey over a translucent white track.
std::shared_ptr<kxp::UIProgressView> bufferBar();

// A fraction that is no number (a total of 0 upstream) shows as 0.
float shownFraction(double fraction);
// The tap's x over the width of the slider it was recognised on, unclamped
// (0 for a slider without width); nothing when the recogniser is not on a
// slider.
std::optional<double> tapFraction(kxp::UITapGestureRecognizer* recognizer);

}  // namespace KXControlStyle
