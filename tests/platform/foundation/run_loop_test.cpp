/*
 * Exercises the run loop behind timers, delayed performs and dispatched blocks, mostly on a manual
 * clock so that time moves only when a test moves it. Work enters through Timer,
 * performAfterDelay, dispatch or post, waits on the one main loop, and runs when the clock is
 * advanced or the loop is run; the blocks log names or loop times for the checks. Since that loop
 * is shared, tests cancel or remove what would outlive them. Later cases cover the wake handler,
 * which tells an outside event loop about new work, and the observers that run at the end of a
 * pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/testing.h"

using namespace kxp;

namespace {
RunLoop& loop() { return RunLoop::main(); }
}  // namespace

TEST(Timer, RepeatingFiresOncePerIntervalAtItsOwnTime) {
    ManualClockScope clock;
    std::vector<double> fired;
    auto t = Timer::scheduledTimer(1.0, true, [&](Timer&) { fired.push_back(loop().now()); });
    // Advancing stops at each due time on the way instead of jumping to the end, so the blocks see
    // 1, 2 and so on, not 7.0 seven times.
    clock.advance(7.0);
    EXPECT_EQ(fired, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(t->isValid());
    t->invalidate();
    clock.advance(3.0);
    EXPECT_EQ(fired.size(), 7u);
}

TEST(Timer, DecimalIntervalsDoNotLoseTicksToRounding) {
    ManualClockScope clock;
    int n = 0;
    auto t = Timer::scheduledTimer(0.1, true, [&](Timer&) { ++n; });
    // In doubles 7 * 0.1 comes out slightly above 0.7, so a strict comparison of the two would
    // miss the seventh tick.
    clock.advance(0.7);
    EXPECT_EQ(n, 7);
    // Ten small steps add their own rounding to the clock, and still each one must bring exactly
    // one tick: 7 + 10 = 17.
    for (int i = 0; i < 10; ++i) clock.advance(0.1);
    EXPECT_EQ(n, 17);
    t->invalidate();
}

TEST(Timer, OneShotFiresOnceAndBecomesInvalid) {
    ManualClockScope clock;
    int n = 0;
    auto t = Timer::scheduledTimer(0.5, false, [&](Timer&) { ++n; });
    clock.advance(0.49);
    EXPECT_EQ(n, 0);
    clock.advance(0.01);
    EXPECT_EQ(n, 1);
    // A one-shot timer invalidates itself once it has fired, and leaves no entry behind in the
    // loop's pending count.
    EXPECT_FALSE(t->isValid());
    clock.advance(5);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(loop().pendingCount(), 0);
}

TEST(Timer, InvalidateFromOwnBlockAndCreateInsideBlock) {
    ManualClockScope clock;
    int outer = 0;
    std::vector<double> inner;
    std::shared_ptr<Timer> child;
    auto t = Timer::scheduledTimer(1.0, true, [&](Timer& self) {
        if (++outer == 2) {
            self.invalidate();
            // Created at t=2 while the advance to 10 is still under way, so it is due at 2 + 0.5 =
            // 2.5 and has to be picked up by that same advance.
            child = Timer::scheduledTimer(0.5, false, [&](Timer&) { inner.push_back(loop().now()); });
        }
    });
    clock.advance(10);
    EXPECT_EQ(outer, 2);
    EXPECT_FALSE(t->isValid());
    EXPECT_EQ(inner, (std::vector<double>{2.5}));
}

TEST(Timer, BlockReleasedOnInvalidate) {
    ManualClockScope clock;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> weak = held;
    auto t = Timer::scheduledTimer(1.0, true, [held](Timer&) {});
    // From here the copy captured by the timer's block is the only owner. The weak pointer can
    // expire below only if invalidate destroys the block, even though t itself is still alive.
    held.reset();
    EXPECT_FALSE(weak.expired());
    t->invalidate();
    EXPECT_TRUE(weak.expired());
}

TEST(Timer, LateRepeatingTimerFiresOnceThenKeepsItsGrid) {
    ManualClockScope clock;
    std::vector<double> fired;
    auto t = Timer::scheduledTimer(1.0, true, [&](Timer&) { fired.push_back(loop().now()); });
    loop().enterTrackingMode();  // default-mode timer held back for 3.5 s
    clock.advance(3.5);
    EXPECT_TRUE(fired.empty());
    loop().leaveTrackingMode();
    // The ticks missed at 1, 2 and 3 merge into one late firing at 3.5. The next date comes from
    // the original grid, so it is 4.0 and not 3.5 + 1.0 = 4.5.
    clock.advance(1.0);
    EXPECT_EQ(fired, (std::vector<double>{3.5, 4.0}));
    t->invalidate();
}

TEST(RunLoopModes, TrackingHoldsDefaultTimersButNotCommonOnes) {
    ManualClockScope clock;
    int def = 0, common = 0, tracking = 0;
    auto a = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++def; });
    auto b = Timer::timerWithTimeInterval(1.0, true, [&](Timer&) { ++common; });
    // Common covers both the default and the tracking mode, so this timer keeps ticking
    // throughout: 3 times while tracking and 2 after, 5 in all.
    loop().addTimer(b, RunLoopMode::Common);
    auto c = Timer::timerWithTimeInterval(1.0, true, [&](Timer&) { ++tracking; });
    loop().addTimer(c, RunLoopMode::Tracking);
    int performs = 0;
    loop().performAfterDelay(&performs, "hideControl", nullptr, 1.0, [&] { ++performs; });  // default mode

    loop().enterTrackingMode();
    loop().enterTrackingMode();  // nested: still tracking after one leave
    loop().leaveTrackingMode();
    EXPECT_EQ(loop().currentMode(), RunLoopMode::Tracking);
    clock.advance(3.0);
    EXPECT_EQ(def, 0);
    EXPECT_EQ(performs, 0);
    EXPECT_EQ(common, 3);
    EXPECT_EQ(tracking, 3);

    loop().leaveTrackingMode();
    EXPECT_EQ(loop().currentMode(), RunLoopMode::Default);
    clock.advance(2.0);
    EXPECT_EQ(def, 3);  // once late at t=3, then at 4 and 5
    EXPECT_EQ(performs, 1);
    EXPECT_EQ(common, 5);
    EXPECT_EQ(tracking, 3);
    // The loop outlives the test and these blocks refer to its local counters, so the repeating
    // timers must not stay scheduled.
    for (auto& t : {a, b, c}) t->invalidate();
}

TEST(DelayedPerform, CancelThenRescheduleLeavesExactlyOnePending) {
    ManualClockScope clock;
    int target = 0;
    std::vector<double> fired;
    auto hide = [&] { fired.push_back(loop().now()); };
    loop().performAfterDelay(&target, "hideControl", nullptr, 7.0, hide);
    clock.advance(3.0);
    // Without this cancel the first request would still fire at 7.0. The new one counts from the
    // current time, so it is due at 3 + 7 = 10.
    loop().cancelPreviousPerformRequests(&target, "hideControl", nullptr);
    loop().performAfterDelay(&target, "hideControl", nullptr, 7.0, hide);
    EXPECT_EQ(loop().pendingPerformCount(&target), 1);
    clock.advance(6.9);
    EXPECT_TRUE(fired.empty());
    clock.advance(0.1);
    ASSERT_EQ(fired.size(), 1u);
    // The clock got here by adding 3.0, 6.9 and 0.1, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(fired[0], 10.0);
    clock.advance(20);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(loop().pendingPerformCount(&target), 0);
}

TEST(DelayedPerform, CancelMatchesTargetSelectorAndObject) {
    ManualClockScope clock;
    int a = 0, b = 0, obj = 0;
    std::vector<std::string> fired;
    loop().performAfterDelay(&a, "x", nullptr, 1, [&] { fired.push_back("a.x"); });
    loop().performAfterDelay(&a, "x", &obj, 1, [&] { fired.push_back("a.x(obj)"); });
    loop().performAfterDelay(&a, "y", nullptr, 1, [&] { fired.push_back("a.y"); });
    loop().performAfterDelay(&b, "x", nullptr, 1, [&] { fired.push_back("b.x"); });
    // A null object is compared like any other value and is no wildcard, so the request made with
    // &obj survives along with "y".
    loop().cancelPreviousPerformRequests(&a, "x", nullptr);
    EXPECT_EQ(loop().pendingPerformCount(&a), 2);
    clock.advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"a.x(obj)", "a.y", "b.x"}));

    fired.clear();
    loop().performAfterDelay(&a, "x", nullptr, 1, [&] { fired.push_back("a.x"); });
    loop().performAfterDelay(&a, "y", nullptr, 1, [&] { fired.push_back("a.y"); });
    loop().performAfterDelay(&b, "x", nullptr, 1, [&] { fired.push_back("b.x"); });
    // The form that takes only a target drops all its requests whatever the selector, and leaves
    // those of b alone.
    loop().cancelPreviousPerformRequests(&a);
    clock.advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"b.x"}));
}

TEST(DelayedPerform, OnePerformMayCancelAnotherDueAtTheSameTime) {
    ManualClockScope clock;
    int a = 0, b = 0;
    int bRan = 0;
    // Both requests are due at t=1 and this one was queued first. The loop must therefore check
    // that a request is still pending right before running it, and not work through a list of due
    // blocks fixed in advance.
    loop().performAfterDelay(&a, "x", nullptr, 1, [&] { loop().cancelPreviousPerformRequests(&b); });
    loop().performAfterDelay(&b, "x", nullptr, 1, [&] { ++bRan; });
    clock.advance(1);
    EXPECT_EQ(bRan, 0);
}

TEST(Dispatch, AfterRunsInTimeOrderAndEqualDelaysKeepQueueOrder) {
    ManualClockScope clock;
    std::vector<std::string> order;
    dispatch::after(2.0, [&] { order.push_back("2a"); });
    dispatch::after(1.0, [&] { order.push_back("1a"); });
    dispatch::after(2.0, [&] { order.push_back("2b"); });
    dispatch::after(1.0, [&] { order.push_back("1b"); });
    // Queued last but due first, so it leads the order. Queue order decides only between equal
    // dates, as with "1a" and "1b".
    dispatch::after(0.0, [&] { order.push_back("0"); });
    loop().enterTrackingMode();  // main-queue blocks run in every mode
    clock.advance(1.5);
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1a", "1b"}));
    clock.advance(0.5);
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1a", "1b", "2a", "2b"}));
    loop().leaveTrackingMode();
}

TEST(Dispatch, AsyncFromManyThreadsRunsEveryBlockOnceOnMain) {
    ManualClockScope clock;
    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<int> seen(kThreads * kPerThread, 0);  // main thread only
    std::atomic<int> offMain{0};
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each block its own slot: thread 7 with i = 499 gets 7 * 500 + 499 = 3999,
                // the last one. A lost or repeated block then shows up under its id.
                int id = t * kPerThread + i;
                dispatch::async([&, id] {
                    if (!isMainThread()) ++offMain;
                    // No lock is needed for seen and total, because blocks run on the main thread
                    // only, whichever thread queued them.
                    ++seen[id];
                    ++total;
                });
            }
        });
    }
    EXPECT_TRUE(loop().runUntil([&] { return total == kThreads * kPerThread; }, 20.0));
    for (auto& th : threads) th.join();
    loop().runUntil(loop().now());  // anything left over would show as a double count
    EXPECT_EQ(offMain.load(), 0);
    for (int id = 0; id < kThreads * kPerThread; ++id) ASSERT_EQ(seen[id], 1) << id;
    EXPECT_EQ(loop().now(), 0.0);  // waiting on a manual clock does not move it
}

TEST(Dispatch, AfterFromAnotherThreadUsesTheLoopClock) {
    ManualClockScope clock;
    bool ran = false;
    // Joining first makes sure the request is in before the clock moves. The delay counts from the
    // loop's time of 0, so the block is due at 3.0.
    std::thread([&] { dispatch::after(3.0, [&] { ran = isMainThread(); }); }).join();
    clock.advance(2.9);
    EXPECT_FALSE(ran);
    clock.advance(0.1);
    EXPECT_TRUE(ran);
}

TEST(Dispatch, AfterAnAbsoluteDispatchTime) {
    ManualClockScope clock(10.0);
    std::vector<double> fired;
    // Dispatch times are nanoseconds on the loop's clock, which starts at 10 s here, so two
    // seconds from now is 12 s.
    const dispatch::Time in2s = dispatch::time(dispatch::kTimeNow, 2 * dispatch::kNsecPerSec);
    EXPECT_EQ(in2s, 12 * dispatch::kNsecPerSec);
    dispatch::afterTime(in2s, [&] { fired.push_back(loop().now()); });
    dispatch::afterTime(dispatch::kTimeForever, [&] { fired.push_back(-1); });
    // A date in the past runs at the first chance and sees the current time, which is why the log
    // has 10.0 and not 5.0.
    dispatch::afterTime(5 * dispatch::kNsecPerSec, [&] { fired.push_back(loop().now()); });  // already past
    EXPECT_EQ(dispatch::time(dispatch::kTimeForever, 1), dispatch::kTimeForever);
    // A sum that would go past the top value stops at kTimeForever instead of wrapping round to an
    // early date.
    EXPECT_EQ(dispatch::time(dispatch::kTimeForever - 1, 5), dispatch::kTimeForever);
    clock.advance(100);
    EXPECT_EQ(fired, (std::vector<double>{10.0, 12.0}));
}

TEST(Dispatch, OnceRunsOnce) {
    static dispatch::OnceFlag flag;
    int n = 0;
    for (int i = 0; i < 3; ++i) dispatch::once(flag, [&] { ++n; });
    EXPECT_EQ(n, 1);
}

TEST(RunLoop, ResetDropsEverythingPending) {
    ManualClockScope clock;
    int n = 0;
    auto t = Timer::scheduledTimer(1, true, [&](Timer&) { ++n; });
    dispatch::after(1, [&] { ++n; });
    loop().post([&] { ++n; });
    // Drops all three kinds of work at once: the timer, the delayed block and the posted one. The
    // timer is also marked invalid, so whoever holds it can tell that it will not fire.
    loop().reset(std::make_shared<ManualClock>());
    EXPECT_FALSE(t->isValid());
    loop().advance(5);
    EXPECT_EQ(n, 0);
}

TEST(RunLoop, WorkScheduledForNowDuringAPassRunsBeforeTimeMoves) {
    ManualClockScope clock;
    std::vector<std::pair<std::string, double>> log;
    int target = 0;
    dispatch::after(1.0, [&] {
        log.push_back({"after", loop().now()});
        // Both pieces of work are added while the block at t=1 is running. They must still run at
        // 1.0, before the advance returns, with the posted one first.
        loop().post([&] { log.push_back({"post", loop().now()}); });
        loop().performAfterDelay(&target, "x", nullptr, 0.0, [&] { log.push_back({"perform", loop().now()}); });
    });
    clock.advance(1.0);
    using P = std::pair<std::string, double>;
    EXPECT_EQ(log, (std::vector<P>{{"after", 1.0}, {"post", 1.0}, {"perform", 1.0}}));
}

TEST(RunLoop, StopEndsRunUntilFromInsideABlock) {
    ManualClockScope clock;
    int n = 0;
    auto t = Timer::scheduledTimer(1, true, [&](Timer&) {
        // Stopping on the third tick ends the advance early, so the clock stays at 3.0 and does
        // not run on to 10.
        if (++n == 3) loop().stop();
    });
    clock.advance(10);
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(loop().now(), 3.0);
    t->invalidate();
}

TEST(RunLoop, RealClockWakesOnPostFromAnotherThread) {
    // Real clock: the loop waits on its condition variable and a post wakes it.
    loop().reset(std::make_shared<RealClock>());
    std::atomic<bool> go{false};
    bool ran = false;
    std::thread poster([&] {
        while (!go.load()) std::this_thread::yield();
        dispatch::async([&] { ran = true; });
    });
    // Released just before the wait starts, so the post may land before or during it, and runUntil
    // has to return in either case.
    go = true;
    EXPECT_TRUE(loop().runUntil([&] { return ran; }, 10.0));
    poster.join();
    // A real-clock timer still fires after its interval.
    bool fired = false;
    auto t = Timer::scheduledTimer(0.02, false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(loop().runUntil([&] { return fired; }, 10.0));
    loop().reset(std::make_shared<RealClock>());
}

namespace {
// Leaves no handler behind on the shared loop, whatever the test did.
struct WakeHandlerScope {
    explicit WakeHandlerScope(std::function<void()> h) { loop().setWakeHandler(std::move(h)); }
    ~WakeHandlerScope() { loop().setWakeHandler({}); }
};
}  // namespace

TEST(RunLoop, NextFireDateIsTheEarliestThatCanFireInTheCurrentMode) {
    ManualClockScope clock;
    EXPECT_EQ(loop().nextFireDate(), std::nullopt);
    int target = 0;
    auto repeating = Timer::scheduledTimer(2.0, true, [](Timer&) {});  // default mode
    loop().performAfterDelay(&target, "hide", nullptr, 1.0, [] {});     // default mode
    auto tracking = Timer::timerWithTimeInterval(0.5, false, [](Timer&) {});
    loop().addTimer(tracking, RunLoopMode::Tracking);
    dispatch::after(3.0, [] {});  // every mode
    // The tracking timer at 0.5 is earlier but cannot fire in this mode. Of the dates 1.0, 2.0 and
    // 3.0 left, the delayed perform comes first.
    EXPECT_EQ(loop().nextFireDate(), 1.0);

    loop().enterTrackingMode();
    EXPECT_EQ(loop().nextFireDate(), 0.5);
    tracking->invalidate();
    // Only the dispatched block can still run while tracking. The perform at 1.0 and the timer at
    // 2.0 are earlier but held back.
    EXPECT_EQ(loop().nextFireDate(), 3.0);
    loop().leaveTrackingMode();

    loop().cancelPreviousPerformRequests(&target);
    EXPECT_EQ(loop().nextFireDate(), 2.0);
    clock.clock().set(2.5);  // time moved, nothing ran yet: the timer is overdue
    EXPECT_EQ(loop().nextFireDate(), 2.0);
    // The overdue tick runs at 2.5, and the one after it stays on the grid at 2 + 2 = 4.0.
    clock.runPending();
    EXPECT_EQ(loop().nextFireDate(), 3.0);  // the `after` block; the timer moved on to 4
    clock.advance(0.5);
    EXPECT_EQ(loop().nextFireDate(), 4.0);
    repeating->invalidate();
    EXPECT_EQ(loop().nextFireDate(), std::nullopt);
}

TEST(RunLoop, WakeHandlerIsCalledForNewWorkOnly) {
    ManualClockScope clock;
    int wakes = 0;
    WakeHandlerScope scope([&] { ++wakes; });
    EXPECT_EQ(wakes, 0) << "nothing was queued when it was installed";

    int target = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [](Timer&) {});
    EXPECT_EQ(wakes, 1);
    loop().performAfterDelay(&target, "hide", nullptr, 1.0, [] {});
    EXPECT_EQ(wakes, 2);
    dispatch::after(1.0, [] {});
    EXPECT_EQ(wakes, 3);
    loop().post([] {});
    EXPECT_EQ(wakes, 4);
    auto tracking = Timer::timerWithTimeInterval(1.0, false, [](Timer&) {});
    loop().addTimer(tracking, RunLoopMode::Tracking);
    EXPECT_EQ(wakes, 5);
    loop().addTimer(tracking, RunLoopMode::Default);  // now fires in both modes
    EXPECT_EQ(wakes, 6);

    // Running what is there, a repeating timer moving on, cancelling: no new work.
    clock.advance(5.0);
    loop().cancelPreviousPerformRequests(&target);
    timer->invalidate();
    EXPECT_EQ(wakes, 6);

    // Installed while blocks wait: called at once, so they are not left waiting.
    loop().setWakeHandler({});
    loop().post([] {});
    EXPECT_EQ(wakes, 6);
    loop().setWakeHandler([&] { ++wakes; });
    EXPECT_EQ(wakes, 7);
    // reset() drops work but keeps the handler.
    loop().reset(std::make_shared<ManualClock>());
    loop().post([] {});
    EXPECT_EQ(wakes, 8);
}

TEST(RunLoop, WakeHandlerWakesAnOutsideLoopFromAnotherThread) {
    // Stands for a window's event loop: it sleeps on its own condition
    // variable, not the run loop's, and runs the loop when woken.
    ManualClockScope clock;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    std::atomic<int> offMainWakes{0};
    WakeHandlerScope scope([&] {
        if (!isMainThread()) ++offMainWakes;
        // The flag is set under the same mutex the waiting side holds while checking it, so a wake
        // that comes just before the wait is not lost.
        std::lock_guard<std::mutex> lock(m);
        woken = true;
        cv.notify_all();
    });
    bool ran = false;
    std::thread poster([&] { loop().post([&] { ran = isMainThread(); }); });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return woken; }));
    }
    poster.join();
    EXPECT_EQ(offMainWakes.load(), 1) << "called on the posting thread";
    EXPECT_FALSE(ran) << "the handler only wakes; the block runs with the loop";
    loop().runOnce(0);
    EXPECT_TRUE(ran);

    // An `after` block from another thread joins the loop through a post too.
    woken = false;
    std::thread([] { dispatch::after(1.0, [] {}); }).join();
    EXPECT_TRUE(woken);
    // This pass takes in the request posted by the other thread; its date is then 0 + 1 = 1.0.
    loop().runOnce(0);
    EXPECT_EQ(loop().nextFireDate(), 1.0);
}

TEST(RunLoop, WakeHandlerMayBeReplacedWhileOtherThreadsPost) {
    ManualClockScope clock;
    std::atomic<int> a{0}, b{0};
    std::atomic<bool> go{true};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            while (go) loop().post([] {});
        });
    }
    // Swap at least 200 times, and on until each handler has been woken (the
    // posting threads may start late on a busy machine); bounded in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 200 || ((a == 0 || b == 0) && std::chrono::steady_clock::now() < deadline); ++i) {
        if (i % 2) loop().setWakeHandler([&] { ++a; });
        else loop().setWakeHandler([&] { ++b; });
        // Takes in what the four threads have posted so far, so the queue does not keep growing
        // while the handlers are swapped.
        loop().runOnce(0);
    }
    loop().setWakeHandler({});
    go = false;
    for (auto& t : posters) t.join();
    // Read only after the posters are joined, so a change in the sum could come only from the post
    // below.
    int before = a + b;
    loop().post([] {});
    EXPECT_EQ(a + b, before) << "a removed handler is not called";
    EXPECT_GT(a.load(), 0);
    EXPECT_GT(b.load(), 0);
}

// The check is on in every build type, release included.
TEST(MainThreadDeathTest, MainThreadOnlyCallsAbortOnAnotherThread) {
    // This style starts the test program afresh for the child instead of only forking, which
    // matters when the process may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    loop();  // binds this thread as main
    EXPECT_DEATH(std::thread([] { loop().enterTrackingMode(); }).join(), "not on the main thread");
}

TEST(RunLoop, EndOfTurnObserversEndEveryPass) {
    ManualClockScope clock;
    std::vector<std::string> log;
    uint64_t first = loop().addEndOfTurnObserver([&] { log.push_back("end1"); });
    uint64_t second = loop().addEndOfTurnObserver([&] {
        log.push_back("end2");
        loop().runOnce(0);  // a nested pass does not run the observers again
    });
    EXPECT_NE(first, 0u);
    // An empty function is not registered and gets 0, a value the check above shows is not given
    // to a real observer.
    EXPECT_EQ(loop().addEndOfTurnObserver({}), 0u);

    // Every pass ends with the observers: the one at the start time, then
    // each timer's, before time moves on; posted blocks join their pass.
    auto a = Timer::scheduledTimer(1.0, false, [&](Timer&) { log.push_back("timer@1"); });
    auto b = Timer::scheduledTimer(2.0, false, [&](Timer&) {
        log.push_back("timer@2");
        loop().post([&] { log.push_back("posted"); });
    });
    clock.advance(1.0);
    // Two passes are logged, one at the start time 0 with no timer due and one at 1.0.
    EXPECT_EQ(log, (std::vector<std::string>{"end1", "end2", "timer@1", "end1", "end2"}));
    log.clear();
    clock.advance(1.0);
    // The first pair comes from the pass at 1.0, where the advance starts. The block posted by the
    // timer at 2 runs before the observers, inside the same pass.
    EXPECT_EQ(log, (std::vector<std::string>{"end1", "end2", "timer@2", "posted", "end1", "end2"}));

    // A pass with nothing to do still ends its turn; a reset keeps them.
    loop().reset(std::make_shared<ManualClock>());
    log.clear();
    // False means that nothing was run, yet the observers are called all the same.
    EXPECT_FALSE(loop().runOnce(0));
    EXPECT_EQ(log, (std::vector<std::string>{"end1", "end2"}));

    // Removed, including by an observer running before it in the same turn.
    loop().removeEndOfTurnObserver(second);
    uint64_t third = 0;
    // Captures third by reference, because that token exists only after the next line. Observers
    // run in the order added, so this one removes "end3" before its turn comes.
    uint64_t remover = loop().addEndOfTurnObserver([&] { loop().removeEndOfTurnObserver(third); });
    third = loop().addEndOfTurnObserver([&] { log.push_back("end3"); });
    log.clear();
    loop().runOnce(0);
    EXPECT_EQ(log, (std::vector<std::string>{"end1"}));
    // Observers survive a reset, so any left here would later write to a log that no longer
    // exists.
    loop().removeEndOfTurnObserver(first);
    loop().removeEndOfTurnObserver(remover);
    log.clear();
    loop().runOnce(0);
    EXPECT_TRUE(log.empty());
}

TEST(RunLoop, EndOfTurnObserversMayBeAddedFromAnotherThread) {
    ManualClockScope clock;
    std::atomic<int> ran{0};
    bool onMain = false;
    uint64_t token = 0;
    // Only the registration happens on the other thread; the block itself runs on the main thread
    // at the end of the next pass.
    std::thread([&] { token = loop().addEndOfTurnObserver([&] { ++ran; onMain = isMainThread(); }); }).join();
    loop().runOnce(0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(onMain);
    loop().removeEndOfTurnObserver(token);
}
