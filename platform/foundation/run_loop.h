#pragma once
// The main run loop: timers, delayed performs, queued blocks and run-loop
// modes, all on one clock. Main thread only, except RunLoop::post (any thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/clock.h"

namespace kxp {

// Where a timer is registered. A timer in Common fires in every mode; one in
// Default does not fire while the loop runs in Tracking (a control follows a
// touch); one in Tracking fires only then.
enum class RunLoopMode { Default, Tracking, Common };

class RunLoop;

// NSTimer. Created unscheduled (timerWithTimeInterval) or scheduled in the
// default mode of the main loop (scheduledTimer). A late repeating timer fires
// once and moves on to its next multiple of the interval.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;
    static std::shared_ptr<Timer> timerWithTimeInterval(TimeInterval interval, bool repeats, Block block);
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    void fire();  // runs the block now; a one-shot timer is then invalid
    TimeInterval timeInterval() const;
    TimeInterval fireDate() const;
    bool repeats() const;

    struct Impl;
    explicit Timer(std::unique_ptr<Impl> impl);
    ~Timer();
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class RunLoop {
public:
    // The loop of the main thread. The first call binds the main thread.
    static RunLoop& main();
    // The same loop, without binding the calling thread: for code that may run
    // on another thread before the main thread has touched the loop (post).
    static RunLoop& mainWithoutBinding();

    // Replaces the clock (tests install a ManualClock). Drops every pending
    // timer, perform and block: a test starts from an empty loop.
    void reset(std::shared_ptr<Clock> clock);
    const Clock& clock() const;
    std::shared_ptr<Clock> clockPtr() const;
    TimeInterval now() const;

    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode);

    // The mode the loop runs in; controls enter Tracking while they follow a
    // touch and leave it when the touch ends. Nested enters are counted.
    RunLoopMode currentMode() const;
    void enterTrackingMode();
    void leaveTrackingMode();

    // performSelector:withObject:afterDelay: keyed by (target, selector, object),
    // default mode. cancelPreviousPerformRequests removes the matching requests.
    void performAfterDelay(const void* target, const std::string& selector, const void* object,
                           TimeInterval delay, std::function<void()> block);
    void cancelPreviousPerformRequests(const void* target, const std::string& selector, const void* object);
    void cancelPreviousPerformRequests(const void* target);
    int pendingPerformCount(const void* target) const;

    // Queues a block for the loop, from any thread; wakes a waiting loop.
    void post(std::function<void()> block);
    // Runs a block `delay` seconds from now on the loop's clock, in every mode,
    // from any thread (dispatch `after`). Equal fire dates keep call order.
    void postAfter(TimeInterval delay, std::function<void()> block);
    // Timers, performs and `after` blocks waiting to fire (tests).
    int pendingCount() const;

    // For an outside event loop that drives this one (a window's): the
    // earliest fire date, on the loop's clock, of the timers, performs and
    // `after` blocks that can fire in the current mode; none when nothing is
    // scheduled. A date at or before now() means work is due. Queued blocks
    // are not counted: the wake handler tells of those.
    std::optional<TimeInterval> nextFireDate() const;
    // Called whenever post() queues a block (on the posting thread) and when a
    // timer, perform or `after` block is added, so that an event loop sleeping
    // elsewhere can wake and run this one. It runs outside the loop's locks and
    // must be quick and safe on any thread. Installing one while blocks are
    // queued calls it once at once; an empty function removes it. reset()
    // keeps it.
    void setWakeHandler(std::function<void()> handler);

    // Runs one pass: due timers and performs (in fire-date order), then queued
    // blocks. Waits at most maxWait seconds of real time for work when the
    // clock is real; never advances a manual clock. Returns true if anything ran.
    bool runOnce(TimeInterval maxWait = 0.0);
    // Real clock: runs until the clock reaches the deadline.
    // Manual clock: advances the clock to the deadline, stepping to each due
    // fire date in turn so everything fires in order and at its own time.
    void runUntil(TimeInterval deadline);
    // Runs until the condition holds or `timeout` seconds of real time passed;
    // on a manual clock the clock does not move. Returns the condition.
    bool runUntil(const std::function<bool()>& condition, TimeInterval timeout);
    // Manual clock convenience: runUntil(now() + dt).
    void advance(TimeInterval dt);

    // Stops a runUntil/run in progress (from the loop itself).
    void stop();
    // Application main loop: runs until stop().
    void run();

    struct Impl;
private:
    friend class Timer;
    RunLoop();
    ~RunLoop();
    std::unique_ptr<Impl> impl_;
};

// True on the thread bound as main (by the first RunLoop::main() call, or by
// bindMainThread()).
bool isMainThread();
void bindMainThread();

}  // namespace kxp

// Main-thread-only code aborts when it runs elsewhere, in every build: a view
// touched from an engine thread is a race that no test would otherwise catch.
#include <cstdio>
#include <cstdlib>
#define KXP_ASSERT_MAIN_THREAD()                                                   \
    do {                                                                           \
        if (!::kxp::isMainThread()) {                                              \
            std::fprintf(stderr, "%s:%d: not on the main thread\n", __FILE__, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)
