#pragma once
// A media clock: the media time at a wall-clock instant, running at the
// playback rate. Set by whoever drives it (the audio output, or the video
// presenter without audio); any thread reads it. The serial ties a setting
// to a seek: a reader asks for the time of its own serial, and a clock still
// on an older one answers "not known yet" (NaN).
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace kxe::ff {

inline double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class MediaClock {
public:
    void set(double pts, int serial, double now = monotonicSeconds()) {
        std::lock_guard<std::mutex> lock(mutex_);
        pts_ = pts;
        at_ = now;
        serial_ = serial;
        valid_ = true;
    }
    // Set with the pace it runs at from now: the audio clock runs at the
    // tempo of the samples being heard, which lag a rate change by what the
    // output holds.
    void set(double pts, int serial, double now, double rate) {
        std::lock_guard<std::mutex> lock(mutex_);
        pts_ = pts;
        at_ = now;
        serial_ = serial;
        valid_ = true;
        rate_ = rate;
    }
    // Freezes (or resumes) the clock at its current time.
    void setPaused(bool paused, double now = monotonicSeconds()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused == paused_) return;
        if (valid_) {
            pts_ = timeLocked(now);
            at_ = now;
        }
        paused_ = paused;
    }
    void setRate(double rate, double now = monotonicSeconds()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (valid_) {
            pts_ = timeLocked(now);
            at_ = now;
        }
        rate_ = rate;
    }
    void invalidate() {
        std::lock_guard<std::mutex> lock(mutex_);
        valid_ = false;
    }
    double time(int serial, double now = monotonicSeconds()) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || serial_ != serial) return std::numeric_limits<double>::quiet_NaN();
        return timeLocked(now);
    }
    double rate() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return rate_;
    }
    // The time whatever the serial (NaN before the first set).
    double anyTime(double now = monotonicSeconds()) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return std::numeric_limits<double>::quiet_NaN();
        return timeLocked(now);
    }

private:
    double timeLocked(double now) const { return paused_ ? pts_ : pts_ + (now - at_) * rate_; }

    mutable std::mutex mutex_;  // guards everything below
    double pts_ = 0.0;
    double at_ = 0.0;
    double rate_ = 1.0;
    int serial_ = -1;
    bool valid_ = false;
    bool paused_ = false;
};

}  // namespace kxe::ff
