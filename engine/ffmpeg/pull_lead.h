#pragma once
// An output that cannot say what its device holds (SDL's) measures it from
// the timing of its pulls: a device asks for samples as its buffer empties,
// so from its first pull on, what it was handed runs ahead of the time gone
// by exactly what it holds (the sound server's render-ahead included, which
// takes samples early and so asks for the next ones early). A pull that
// comes late (a busy machine) shows less, never more, so the estimate is
// the most it ran ahead over the last pulls. The device's clock is not
// ours: what it holds stays bounded, so the lead's slope over a long run is
// their difference, taken off. A device that waits before it starts to
// play shows none of that wait; below two of its buffers (the one playing
// and the one filled, the classic double buffer) the estimate is not
// trusted. Output thread only.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kxe::ff {

class PullLead {
public:
    PullLead(int sampleRate, int bufferFrames) : rate_(sampleRate), floor_(2.0 * bufferFrames / sampleRate) {}

    // Playing starts afresh (the device was paused or is new).
    void restart() {
        given_ = 0;
        count_ = 0;
    }

    // A pull of `frames` at `now` (seconds, a monotonic clock): how long
    // until its first frame is heard.
    double pulled(double now, int frames) {
        // A device that takes one buffer and then waits (SDL's PulseAudio
        // driver takes the first 1.4 s before the next) starts playing later:
        // it is timed from where its pulls came at a pace.
        if (given_ > 0 && now - last_ > kStall * frames / rate_) restart();
        last_ = now;
        if (given_ == 0) {
            start_ = now;
            sumT_ = sumA_ = sumTT_ = sumTA_ = 0.0;
            pulls_ = 0;
        }
        const double t = now - start_;
        // What the device holds past now once this pull is in, if it started
        // playing with the first pull and its clock runs with ours.
        const double ahead = static_cast<double>(given_ + static_cast<uint64_t>(frames)) / rate_ - t;
        given_ += static_cast<uint64_t>(frames);
        if (t >= kDriftFrom) {  // past the first pulls, which fill the device
            sumT_ += t;
            sumA_ += ahead;
            sumTT_ += t * t;
            sumTA_ += t * ahead;
            ++pulls_;
        }
        const double drift = clockDrift(t);
        leads_[next_] = ahead - drift * t;  // the lead as the device's clock counts it
        next_ = (next_ + 1) % kWindow;
        count_ = std::min(count_ + 1, kWindow);
        const double held = *std::max_element(leads_.begin(), leads_.begin() + static_cast<std::ptrdiff_t>(count_));
        return std::max(held - static_cast<double>(frames) / rate_, floor_);
    }

private:
    // Seconds a second the device's clock runs ahead of ours: the lead's
    // slope, once the run is long enough for the wake-ups' jitter not to
    // matter, within what a real device's crystal is off.
    double clockDrift(double t) const {
        if (t < kDriftAfter || pulls_ < 2) return 0.0;
        const double n = static_cast<double>(pulls_);
        const double var = sumTT_ - sumT_ * sumT_ / n;
        if (var <= 0.0) return 0.0;
        return std::clamp((sumTA_ - sumT_ * sumA_ / n) / var, -kMostDrift, kMostDrift);
    }

    static constexpr double kStall = 4.0;        // buffers' time between two pulls
    static constexpr double kDriftFrom = 1.0;    // seconds
    static constexpr double kDriftAfter = 3.0;   // seconds
    static constexpr double kMostDrift = 1e-3;
    // About two seconds of 1024-frame pulls at 48 kHz: long enough to ride
    // over a late wake-up, short enough to follow the device's clock.
    static constexpr size_t kWindow = 96;
    const double rate_;
    const double floor_;  // seconds
    uint64_t given_ = 0;
    double start_ = 0.0;
    double last_ = 0.0;  // the previous pull
    std::array<double, kWindow> leads_{};
    size_t next_ = 0, count_ = 0;
    double sumT_ = 0.0, sumA_ = 0.0, sumTT_ = 0.0, sumTA_ = 0.0;  // of the run so far, for the drift
    uint64_t pulls_ = 0;
};

}  // namespace kxe::ff
