#include "platform/foundation/clock.h"

#include <chrono>

namespace kxp {

TimeInterval RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ManualClock::set(TimeInterval t) {
    // Never backwards: a stale target simply leaves the clock where it is.
    TimeInterval cur = now_.load();
    while (t > cur && !now_.compare_exchange_weak(cur, t)) {
    }
}

}  // namespace kxp
