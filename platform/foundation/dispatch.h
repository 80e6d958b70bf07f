#pragma once
// libdispatch's main queue on the main run loop. Blocks run in every run-loop
// mode, in the order they were queued.
#include <functional>
#include <mutex>

#include "platform/foundation/clock.h"

namespace kxp::dispatch {

// dispatch_async(dispatch_get_main_queue(), ...): any thread.
void async(std::function<void()> block);
// dispatch_after on the main queue, `delay` seconds on the run loop's clock.
void after(TimeInterval delay, std::function<void()> block);

// dispatch_once.
using OnceFlag = std::once_flag;
template <class F>
void once(OnceFlag& flag, F&& f) { std::call_once(flag, std::forward<F>(f)); }

}  // namespace kxp::dispatch
