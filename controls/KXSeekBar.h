#pragma once
// The seek bar both overlays show: the slider over the buffer bar between
// the elapsed and the total time. It keeps the duration the thumb's time is
// read against; the overlay hands it its current parts at every call, since
// the overlay's setters may replace them. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"

class KXSeekBar {
public:
    struct Parts {
        kxp::UISlider& slider;
        kxp::UIProgressView& buffer;
        kxp::UILabel& elapsed;
        kxp::UILabel& total;
        kxp::UIButton& live;  // stands in for the total while the item is live
    };

    // What a live item's slider covers: the window its playlist keeps.
    struct Live {
        bool live = false;
        bool atEdge = false;
        double start = 0, end = 0;  // seconds
    };

    // Seconds; 0 until the first syncDuration.
    double durationTime() const { return durationTime_; }
    void setDurationTime(double seconds) { durationTime_ = seconds; }

    static void syncBuffer(const Parts& parts, double fraction);
    // Ignored while a finger holds the slider, so the lift seeks where the
    // finger chose.
    static void syncProgress(const Parts& parts, double fraction);
    // Negative seconds change nothing; ignored while a finger holds the slider.
    static void syncTime(const Parts& parts, int64_t seconds);
    // Negative seconds change nothing.
    void syncDuration(const Parts& parts, int64_t seconds);
    // A live item: the badge in place of the total (red at the edge), and
    // the thumb's time read inside the window. Not live: the total again.
    void syncLive(const Parts& parts, const Live& live);
    bool isLive() const { return live_.live; }
    // The thumb moved: the elapsed time follows it.
    void valueChanged(const Parts& parts, kxp::UISlider* sender) const;
    // The value the lift hands the delegate; nothing without a sender.
    static std::optional<double> endedValue(kxp::UISlider* sender);
    // Slider, buffer and both times back to zero; the duration is kept.
    static void reset(const Parts& parts);

    // "%02zd:%02zd": minutes never folded into hours (6000 s -> "100:00").
    static std::string timeText(int64_t seconds);

private:
    static void showElapsed(const Parts& parts, int64_t seconds);

    double durationTime_ = 0;
    Live live_;
};
