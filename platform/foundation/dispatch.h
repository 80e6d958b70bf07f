#pragma once
// libdispatch's main queue on the main run loop. Blocks run in every run-loop
// mode, in the order they were queued.
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/foundation/clock.h"

namespace kxp::dispatch {

// dispatch_async(dispatch_get_main_queue(), ...): any thread.
void async(std::function<void()> block);
// dispatch_after on the main queue, `delay` seconds on the run loop's clock.
void after(TimeInterval delay, std::function<void()> block);

// dispatch_time_t: an absolute time in nanoseconds on the run loop's clock.
using Time = int64_t;
constexpr Time kTimeNow = 0;
constexpr Time kTimeForever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNsecPerSec = 1000000000;
// dispatch_time: `when` (kTimeNow for now) plus deltaNs, saturating.
Time time(Time when, int64_t deltaNs);
// dispatch_after with an absolute time; kTimeForever never fires, a past
// time fires on the next pass.
void afterTime(Time when, std::function<void()> block);

// dispatch_once.
using OnceFlag = std::once_flag;
template <class F>
void once(OnceFlag& flag, F&& f) { std::call_once(flag, std::forward<F>(f)); }

}  // namespace kxp::dispatch
