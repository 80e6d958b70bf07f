#pragma once
// Which rendition automatic mode plays: the best that the measured
// throughput carries, switched no more often than a bound.
//
// Throughput: what the engine read over the time it spent waiting for it,
// in samples that the caller takes every so often. Two averages, weighted
// by each sample's seconds (a fast one that follows a change and a slow one
// that rides out a burst); the lower of the two is believed, so that a
// drop is followed at once and a rise only once it holds.
//
// Choice: the highest bit rate below `safety` x throughput (the lowest when
// none is). A rendition playing is kept while the throughput still carries
// it, so a throughput between a rendition's rate and rate / safety moves
// nothing (hysteresis). Up only `upSwitchHold` after the last switch and
// with a buffer above `lowBuffer`; down at once once the buffer runs low or
// the throughput no longer carries the one playing. Never two switches
// within `minSwitchInterval`.
//
// A pure unit: the caller hands in samples, the buffer, the renditions'
// rates and the clock; nothing here reads an engine or runs a timer.
// Main thread only.
#include <cstdint>
#include <limits>
#include <vector>

class KXRenditionChooser {
public:
    struct Tuning {
        double fastHalfLife = 2.0;  // seconds of samples
        double slowHalfLife = 5.0;
        double safety = 0.8;
        double upSwitchHold = 10.0;
        double minSwitchInterval = 2.0;
        double lowBuffer = 4.0;  // seconds buffered ahead
        // A sample says something of the link once it brought this much or
        // waited this long (a stall brings nothing); shorter ones are noise.
        int64_t minSampleBytes = 16 * 1024;
        double minSampleSeconds = 0.5;
        // The averages are believed once this much was read.
        int64_t minTotalBytes = 128 * 1024;
    };

    KXRenditionChooser() : KXRenditionChooser(Tuning{}) {}
    explicit KXRenditionChooser(const Tuning& tuning) : tuning_(tuning) {}

    const Tuning& tuning() const { return tuning_; }
    // `bytes` read over `seconds` of waiting for them; one too small to
    // count (isSample) is left out.
    bool isSample(int64_t bytes, double seconds) const;
    void addSample(int64_t bytes, double seconds);
    // Bits a second; 0 until enough was read.
    double throughput() const;
    void forgetThroughput();

    // A switch was made at `now` (seconds on the caller's clock), whoever made it.
    void noteSwitch(double now) { lastSwitch_ = now; }
    void forgetSwitch() { lastSwitch_ = kNever; }

    // The index in `bitRates` (bits a second; 0: unknown, never chosen) to
    // play now, given the one playing and the seconds buffered ahead of the
    // position. The one playing while nothing is known.
    int64_t choose(const std::vector<int64_t>& bitRates, int64_t current, double bufferedSeconds, double now) const;
    // The highest rate below safety x `throughput`, else the lowest; -1
    // when no rate is known.
    int64_t fittingFor(const std::vector<int64_t>& bitRates, double throughput) const;

private:
    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    // An exponentially weighted average, corrected for its start at zero.
    struct Average {
        double halfLife = 1.0;
        double sum = 0;
        double weight = 0;
        void add(double seconds, double value);
        double value() const;
    };

    Tuning tuning_;
    Average fast_{tuning_.fastHalfLife};
    Average slow_{tuning_.slowHalfLife};
    int64_t totalBytes_ = 0;
    double lastSwitch_ = kNever;
};
