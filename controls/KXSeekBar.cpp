/*
 * Feeds playback figures into the slider, buffer bar and time labels handed in with each call, and
 * turns a thumb position back into seconds. The state kept between calls is the duration and the
 * live window. syncDuration and syncLive store them and valueChanged reads them while the thumb
 * moves, so they have to be set before its times mean anything.
 */
#include "controls/KXSeekBar.h"

#include <cstdio>
#include <sys/types.h>

#include "controls/KXControlStyle.h"

using namespace kxp;

void KXSeekBar::syncBuffer(const Parts& parts, double fraction) {
    // Updated even while the thumb is held, since this bar does not move the thumb.
    parts.buffer.setProgress(KXControlStyle::shownFraction(fraction));
}

void KXSeekBar::syncProgress(const Parts& parts, double fraction) {
    if (parts.slider.isTracking()) return;
    parts.slider.setValue(KXControlStyle::shownFraction(fraction));
}

void KXSeekBar::syncTime(const Parts& parts, int64_t seconds) {
    if (parts.slider.isTracking()) return;
    showElapsed(parts, seconds);
}

void KXSeekBar::syncDuration(const Parts& parts, int64_t seconds) {
    if (seconds < 0) return;
    durationTime_ = static_cast<double>(seconds);
    parts.total.setText(timeText(seconds));
}

void KXSeekBar::syncLive(const Parts& parts, const Live& live) {
    live_ = live;
    parts.total.setHidden(live.live);
    parts.live.setHidden(!live.live);
    KXControlStyle::showLiveEdge(parts.live, live.atEdge);
}

void KXSeekBar::valueChanged(const Parts& parts, UISlider* sender) const {
    if (!sender) return;
    const double value = static_cast<double>(sender->value());
    // With a live window from 100 to 160 s, a value of 0.5 shows 130 s; otherwise a 200 s duration
    // at 0.25 shows 50 s.
    if (live_.live) {
        showElapsed(parts, static_cast<int64_t>(live_.start + (live_.end - live_.start) * value));
        return;
    }
    showElapsed(parts, static_cast<int64_t>(durationTime_ * value));
}

std::optional<double> KXSeekBar::endedValue(UISlider* sender) {
    if (!sender) return std::nullopt;
    return static_cast<double>(sender->value());
}

void KXSeekBar::reset(const Parts& parts) {
    parts.slider.setValue(0);
    parts.buffer.setProgress(0);
    parts.elapsed.setText("00:00");
    parts.total.setText("00:00");
}

void KXSeekBar::showElapsed(const Parts& parts, int64_t seconds) {
    if (seconds < 0) return;
    parts.elapsed.setText(timeText(seconds));
}

std::string KXSeekBar::timeText(int64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02zd:%02zd", static_cast<ssize_t>(seconds / 60), static_cast<ssize_t>(seconds % 60));
    return text;
}
