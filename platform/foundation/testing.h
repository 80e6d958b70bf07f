#pragma once
// Test helper: while alive, the main run loop runs on a fresh manual clock and
// starts empty; afterwards it is emptied again and back on the real clock.
#include <memory>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace kxp {

class ManualClockScope {
public:
    explicit ManualClockScope(TimeInterval start = 0.0) : clock_(std::make_shared<ManualClock>(start)) {
        RunLoop::main().reset(clock_);
    }
    ~ManualClockScope() { RunLoop::main().reset(std::make_shared<RealClock>()); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    // Moves virtual time forward, firing everything that falls due in order.
    void advance(TimeInterval dt) { RunLoop::main().advance(dt); }
    // Runs what is due now (and queued blocks) without moving time.
    void runPending() { RunLoop::main().runUntil(RunLoop::main().now()); }
    TimeInterval now() const { return clock_->now(); }
    ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace kxp
