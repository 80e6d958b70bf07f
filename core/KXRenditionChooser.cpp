/*
 * Estimates the link's throughput from download samples and picks a rendition index from it.
 * Samples that pass isSample feed two running averages and a byte total; throughput turns these
 * into one figure, which choose passes to fittingFor and then weighs against the current
 * rendition, the buffer and the last switch. choose records nothing, so a switch counts only once
 * the caller reports it through noteSwitch.
 */
#include "core/KXRenditionChooser.h"

#include <algorithm>
#include <cmath>

// With a half-life of 2 s, a first sample of 2 s at 4 Mbit/s gives keep = 0.5 and sum = 2; value
// then divides by 1 - 0.5 and returns 4.
void KXRenditionChooser::Average::add(double seconds, double value) {
    const double keep = std::pow(0.5, seconds / halfLife);
    sum = value * (1 - keep) + keep * sum;
    weight += seconds;
}

double KXRenditionChooser::Average::value() const {
    const double started = 1 - std::pow(0.5, weight / halfLife);
    return started > 0 ? sum / started : 0;
}

bool KXRenditionChooser::isSample(int64_t bytes, double seconds) const {
    if (bytes < 0 || !(seconds > 0) || !std::isfinite(seconds)) return false;
    return bytes >= tuning_.minSampleBytes || seconds >= tuning_.minSampleSeconds;
}

void KXRenditionChooser::addSample(int64_t bytes, double seconds) {
    if (!isSample(bytes, seconds)) return;
    const double bitsPerSecond = static_cast<double>(bytes) * 8 / seconds;
    fast_.add(seconds, bitsPerSecond);
    slow_.add(seconds, bitsPerSecond);
    totalBytes_ += bytes;
}

double KXRenditionChooser::throughput() const {
    if (totalBytes_ < tuning_.minTotalBytes) return 0;
    return std::min(fast_.value(), slow_.value());
}

void KXRenditionChooser::forgetThroughput() {
    fast_ = Average{tuning_.fastHalfLife};
    slow_ = Average{tuning_.slowHalfLife};
    totalBytes_ = 0;
}

int64_t KXRenditionChooser::fittingFor(const std::vector<int64_t>& bitRates, double throughput) const {
    int64_t best = -1, lowest = -1;
    for (size_t i = 0; i < bitRates.size(); ++i) {
        const int64_t rate = bitRates[i];
        if (rate <= 0) continue;
        const auto at = static_cast<int64_t>(i);
        if (lowest < 0 || rate < bitRates[static_cast<size_t>(lowest)]) lowest = at;
        // With safety 0.8, rates of 1, 2 and 5 Mbit/s and a throughput of 3 leave 2.4 to spend, so
        // index 1 is taken.
        if (static_cast<double>(rate) <= tuning_.safety * throughput &&
            (best < 0 || rate > bitRates[static_cast<size_t>(best)]))
            best = at;
    }
    return best >= 0 ? best : lowest;
}

int64_t KXRenditionChooser::choose(const std::vector<int64_t>& bitRates, int64_t current, double bufferedSeconds,
                                   double now) const {
    const double link = throughput();
    const bool known = current >= 0 && current < static_cast<int64_t>(bitRates.size()) &&
                       bitRates[static_cast<size_t>(current)] > 0;
    if (!(link > 0)) return current;
    const int64_t fitting = fittingFor(bitRates, link);
    // Before any switch lastSwitch_ is minus infinity, so the interval test passes.
    if (fitting < 0 || fitting == current || now - lastSwitch_ < tuning_.minSwitchInterval) return current;
    // Playing one whose rate is unknown: nothing to weigh it against.
    if (!known) return fitting;
    const int64_t playing = bitRates[static_cast<size_t>(current)];
    const int64_t target = bitRates[static_cast<size_t>(fitting)];
    // A lower fitting alone forces no step down: 2 Mbit/s playing on a link of 2.2 exceeds 0.8 x
    // 2.2 = 1.76 but stays while the buffer is not low.
    const bool low = bufferedSeconds < tuning_.lowBuffer;
    if (target > playing) return !low && now - lastSwitch_ >= tuning_.upSwitchHold ? fitting : current;
    // Down: the link no longer carries what plays, or the buffer runs out.
    return low || static_cast<double>(playing) > link ? fitting : current;
}
