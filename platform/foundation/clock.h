#pragma once
// Clocks. Everything timed in the platform (timers, delayed performs,
// dispatch `after`, animations) reads one clock: the main run loop's.
#include <atomic>

namespace kxp {

using TimeInterval = double;  // seconds

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed origin; never goes backwards.
    virtual TimeInterval now() const = 0;
    // True for the manual clock: the run loop then never waits for time to pass.
    virtual bool isManual() const { return false; }
};

// The monotonic system clock.
class RealClock final : public Clock {
public:
    TimeInterval now() const override;
};

// A clock that only moves when told. Tests advance it through the run loop
// (RunLoop::advance) so that whatever falls due fires in order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimeInterval start = 0.0) : now_(start) {}
    TimeInterval now() const override { return now_.load(); }
    bool isManual() const override { return true; }
    // Moves time forward without firing anything; the run loop uses this.
    void set(TimeInterval t);

private:
    std::atomic<TimeInterval> now_;
};

}  // namespace kxp
