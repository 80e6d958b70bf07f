/*
 * Turns main-queue calls into posts on the main run loop, converting absolute nanosecond times to
 * relative delays in seconds against that loop's clock.
 */
#include "platform/foundation/dispatch.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"

namespace kxp::dispatch {

void async(std::function<void()> block) {
    // An engine thread may be first to reach the loop; it must not become "main".
    RunLoop::mainWithoutBinding().post(std::move(block));
}

void after(TimeInterval delay, std::function<void()> block) {
    RunLoop::mainWithoutBinding().postAfter(delay, std::move(block));
}

namespace {
Time nowNs() { return static_cast<Time>(std::llround(RunLoop::mainWithoutBinding().now() * 1e9)); }
}  // namespace

Time time(Time when, int64_t deltaNs) {
    if (when == kTimeForever) return kTimeForever;
    Time base = when == kTimeNow ? nowNs() : when;
    Time out;
    // Overflow clamps by the sign of deltaNs: adding 10 to a time 5 below the maximum gives
    // kTimeForever.
    if (__builtin_add_overflow(base, deltaNs, &out)) return deltaNs > 0 ? kTimeForever : std::numeric_limits<Time>::min();
    return out;
}

void afterTime(Time when, std::function<void()> block) {
    if (when == kTimeForever) return;
    // min keeps a past time from giving a negative delay: with the clock at 3 s, 5 s gives 2 s and
    // 1 s gives 0.
    Time delta = when == kTimeNow ? 0 : when - std::min(when, nowNs());
    RunLoop::mainWithoutBinding().postAfter(static_cast<double>(delta) / 1e9, std::move(block));
}

}  // namespace kxp::dispatch
