#pragma once
// The playback clock: the audio clock (driven by the output's callback), the
// system clock (started by the first picture, or by the end of the sound),
// the pause and the rate. Any thread reads it; no lock beyond each clock's own.
//   audio clock   written by the audio output's callback (AudioPath::pull),
//                 at the pace of the samples heard
//   system clock  written by the presenter (first picture of a serial) and
//                 the audio decoder (the sound's end hands over)
//   pause, rate   written by the main thread and, once, by the read thread
//                 when the item is prepared (applyClockPause)
#include <atomic>
#include <cmath>
#include <limits>

#include "engine/ffmpeg/media_clock.h"

namespace kxe::ff {

// Without the audio clock this long after a picture, the system clock leads.
inline constexpr double kAudioStartGrace = 0.5;

class PlaybackClock {
public:
    static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

    bool paused() const { return paused_.load(); }
    void setPaused(bool p) {
        paused_ = p;
        audio_.setPaused(p);
        system_.setPaused(p);
    }
    float rate() const { return rate_.load(); }
    // 0 holds the clocks where they are (the pause follows); else the rate.
    // The audio clock takes its pace from the samples heard, which follow the
    // rate once the output has played what it holds.
    void setRate(float r) {
        rate_ = r;
        if (r <= 0.0f) return;
        system_.setRate(r);
    }

    // The output's callback: the media time now playing out, and the pace
    // of the samples playing (media seconds a second).
    void setAudio(double pts, int serial, double pace) { audio_.set(pts, serial, monotonicSeconds(), pace); }
    bool audioRuns(int serial) const { return !std::isnan(audio_.time(serial)); }
    // The system clock's time for `serial` (NaN before its first picture).
    double systemTime(int serial) const { return system_.time(serial); }
    // The pace the master clock runs at, for a wait on it.
    double pace(bool audioLeads) const { return audioLeads ? audio_.rate() : system_.rate(); }
    // The first picture of `serial` went out at `pts`.
    void startSystem(double pts, int serial) { system_.set(pts, serial); }
    // The sound of `serial` ended: the system clock goes on from where it
    // stopped (`fallback` when the audio clock never ran).
    void audioEnded(int serial, double fallback) {
        const double t = audio_.time(serial);
        system_.set(std::isnan(t) ? fallback : t, serial);
        system_.setPaused(paused_);
    }

    // The media time of `serial`: the audio clock's where the audio leads
    // (`audioLeads`) and runs, else the system clock's; NaN when neither knows.
    double time(int serial, bool audioLeads) const {
        double t = audioLeads ? audio_.time(serial) : kUnknown;
        return std::isnan(t) ? system_.time(serial) : t;
    }
    // The clock a picture is due by: as time(), but while the audio is about
    // to start (within kAudioStartGrace of the first picture, `firstShownAt`)
    // unknown rather than the system clock.
    double master(int serial, bool audioLeads, double firstShownAt) const {
        if (audioLeads) {
            const double t = audio_.time(serial);
            if (!std::isnan(t)) return t;
            if (monotonicSeconds() - firstShownAt < kAudioStartGrace) return kUnknown;
        }
        return system_.time(serial);
    }

private:
    MediaClock audio_, system_;
    std::atomic<bool> paused_{true};
    std::atomic<float> rate_{1.0f};
};

}  // namespace kxe::ff
