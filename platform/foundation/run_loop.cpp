/*
 * Implements one main-thread loop that fires timed entries and runs blocks queued from any thread.
 * Timers, delayed performs and delayed blocks all become an Entry in one unlocked vector that
 * belongs to the main thread; other threads hand work over through a mutex-guarded queue. runOnce
 * is the core: it fires due entries in date order, drains the queue, then calls the end-of-turn
 * observers, and the longer runs repeat it. A thread must be bound as main before the main-thread
 * assertions pass. The done flags and the generation counter let callbacks cancel work or reset
 * the loop in the middle of a pass.
 */
#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace kxp {

namespace {

std::atomic<bool> gMainBound{false};
std::atomic<std::thread::id> gMainId{};
std::mutex gBindMutex;

// Binds the calling thread as main unless one is bound already. The flag is checked again under
// the lock because two threads may both pass the first check. The id is written before the release
// store, so a thread that sees the flag set also sees the id.
void bindIfUnbound() {
    if (gMainBound.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(gBindMutex);
    if (gMainBound.load(std::memory_order_relaxed)) return;
    gMainId = std::this_thread::get_id();
    gMainBound.store(true, std::memory_order_release);
}

// Shortest interval a repeating timer may have, so that a zero interval
// cannot spin the loop forever.
constexpr TimeInterval kMinTimerInterval = 0.0001;

// Fire dates are sums of doubles (0.1 * 7 is a hair above 0.7); anything due
// within this slack of now counts as due, so a timer does not miss its tick.
constexpr TimeInterval kDueSlack = 1e-9;

bool modeFires(RunLoopMode registered, RunLoopMode current) {
    return registered == RunLoopMode::Common || registered == current;
}

}  // namespace

bool isMainThread() {
    return gMainBound.load(std::memory_order_acquire) && std::this_thread::get_id() == gMainId.load();
}

// Replaces any thread bound earlier, unlike the binding on first use.
void bindMainThread() {
    std::lock_guard<std::mutex> lock(gBindMutex);
    gMainId = std::this_thread::get_id();
    gMainBound.store(true, std::memory_order_release);
}

// The first thread to get here claims the role of main if nobody has it; a different thread that
// comes later gets false.
bool isMainThreadBindingFirstUse() {
    bindIfUnbound();
    return isMainThread();
}

// One pending fire: a timer, a delayed perform or a dispatch `after`.
struct Entry {
    TimeInterval fireDate = 0;
    uint64_t seq = 0;  // keeps equal fire dates in scheduling order
    RunLoopMode mode = RunLoopMode::Default;
    std::shared_ptr<Timer> timer;  // null for a perform or an `after`
    const void* target = nullptr;
    std::string selector;
    const void* object = nullptr;
    bool isPerform = false;
    std::function<void()> block;
    // Set when the entry has fired for the last time or was cancelled. A pass holds its own list
    // of due entries, so removal from the vector alone would not keep a cancelled one from firing.
    bool done = false;
};

struct Timer::Impl {
    TimeInterval interval = 0;
    bool repeats = false;
    Block block;
    bool valid = true;
    // Depth of nested fire() calls. Above zero the block is executing and must not be destroyed.
    int firing = 0;
    TimeInterval anchor = 0;  // fire dates of a repeating timer are anchor + k * interval
    // The k of the tick now scheduled. Computing dates from it avoids the rounding error that
    // repeated adding would build up.
    uint64_t count = 0;
    TimeInterval fireDate = 0;
    // Timer and entry own each other, which keeps a scheduled timer alive without an outside
    // owner. invalidate() and reset() break the cycle.
    std::shared_ptr<Entry> entry;  // set while scheduled
};

struct RunLoop::Impl {
    // Main-thread state.
    std::vector<std::shared_ptr<Entry>> entries;
    uint64_t nextSeq = 0;
    uint64_t generation = 0;  // bumped by reset: a pass in progress stops there
    int trackingDepth = 0;
    std::atomic<bool> stopRequested{false};

    // Shared with other threads.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted;
    std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    // Its own lock: the handler is copied out and called with no lock held.
    mutable std::mutex wakeMutex;
    std::shared_ptr<const std::function<void()>> wakeHandler;
    // End-of-turn observers: their own lock, never held while one runs.
    mutable std::mutex observerMutex;
    std::vector<std::pair<uint64_t, std::shared_ptr<const std::function<void()>>>> observers;
    uint64_t nextObserver = 0;
    bool inObservers = false;  // main thread only

    // Works from a snapshot, so an observer may add or remove others; an added one waits for the
    // next round. An observer that runs the loop itself does not start a nested round.
    void runObservers() {
        if (inObservers) return;
        inObservers = true;
        std::vector<std::pair<uint64_t, std::shared_ptr<const std::function<void()>>>> list;
        {
            std::lock_guard<std::mutex> lock(observerMutex);
            list = observers;
        }
        for (const auto& entry : list) {
            const uint64_t token = entry.first;
            bool live;
            {
                // Looked up again just before the call, so that an observer removed earlier in
                // this round is skipped. The snapshot keeps the function alive if it removes
                // itself while running.
                std::lock_guard<std::mutex> lock(observerMutex);
                live = std::any_of(observers.begin(), observers.end(), [&](const auto& o) { return o.first == token; });
            }
            if (live) (*entry.second)();
        }
        inObservers = false;
    }

    void wakeOutside() const {
        std::shared_ptr<const std::function<void()>> handler;
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            handler = wakeHandler;
        }
        if (handler) (*handler)();
    }

    // Returns an owning copy, so the caller's clock survives a reset() made by a callback.
    std::shared_ptr<Clock> clockCopy() const {
        std::lock_guard<std::mutex> lock(mutex);
        return clock;
    }

    RunLoopMode mode() const { return trackingDepth > 0 ? RunLoopMode::Tracking : RunLoopMode::Default; }

    void insert(const std::shared_ptr<Entry>& e) {
        e->seq = ++nextSeq;
        entries.push_back(e);
    }

    void remove(const Entry* e) {
        auto it = std::find_if(entries.begin(), entries.end(), [e](const auto& p) { return p.get() == e; });
        if (it != entries.end()) entries.erase(it);
    }

    // Earliest fire date that can fire in the current mode, or +inf.
    TimeInterval nextFireDate() const {
        TimeInterval best = std::numeric_limits<TimeInterval>::infinity();
        RunLoopMode cur = mode();
        for (const auto& e : entries) {
            if (!e->done && modeFires(e->mode, cur)) best = std::min(best, e->fireDate);
        }
        return best;
    }

    bool hasPosted() const {
        std::lock_guard<std::mutex> lock(mutex);
        return !posted.empty();
    }
};

// ---- Timer ----

Timer::Timer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timerWithTimeInterval(TimeInterval interval, bool repeats, Block block) {
    auto impl = std::make_unique<Impl>();
    if (!(interval >= 0)) interval = 0;  // NaN and negatives
    if (repeats && interval < kMinTimerInterval) interval = kMinTimerInterval;
    impl->interval = interval;
    impl->repeats = repeats;
    impl->block = std::move(block);
    // The first fire is one interval after creation, not after the timer is added to the loop.
    // Asking the main loop for the time also binds the calling thread if none is bound.
    impl->fireDate = RunLoop::main().now() + interval;
    impl->anchor = impl->fireDate;
    return std::make_shared<Timer>(std::move(impl));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto t = timerWithTimeInterval(interval, repeats, std::move(block));
    RunLoop::main().addTimer(t, RunLoopMode::Default);
    return t;
}

// Ends the timer for good; a second call does nothing. The entry is marked done as well as
// removed, so a pass that already holds it skips it.
void Timer::invalidate() {
    Impl& d = *impl_;
    if (!d.valid) return;
    d.valid = false;
    if (d.entry) {
        d.entry->done = true;
        RunLoop::main().impl_->remove(d.entry.get());
        d.entry.reset();
    }
    // The block may hold the timer's owner; let it go unless it is running now.
    if (d.firing == 0) d.block = nullptr;
}

bool Timer::isValid() const { return impl_->valid; }

void Timer::fire() {
    Impl& d = *impl_;
    if (!d.valid) return;
    // invalidate() may drop the last outside reference to this timer, so it holds itself until the
    // function returns. This needs the timer to be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (d.block) {
        ++d.firing;
        d.block(*this);
        --d.firing;
    }
    // A repeating timer that was invalidated inside its own block still has that block, since
    // invalidate() leaves a running one alone; the outermost fire() releases it here.
    if (!d.repeats) invalidate();
    else if (!d.valid && d.firing == 0) d.block = nullptr;
}

TimeInterval Timer::timeInterval() const { return impl_->interval; }
TimeInterval Timer::fireDate() const { return impl_->fireDate; }
bool Timer::repeats() const { return impl_->repeats; }

// ---- RunLoop ----

namespace {
RunLoop* gMainLoop = nullptr;
std::once_flag gMainOnce;
}  // namespace

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    RunLoop& loop = mainWithoutBinding();
    bindIfUnbound();
    return loop;
}

RunLoop& RunLoop::mainWithoutBinding() {
    // Never destroyed: blocks may still be posted while the process exits.
    std::call_once(gMainOnce, [] { gMainLoop = new RunLoop(); });
    return *gMainLoop;
}

void RunLoop::reset(std::shared_ptr<Clock> clock) {
    KXP_ASSERT_MAIN_THREAD();
    if (!clock) clock = std::make_shared<RealClock>();
    // Take everything out first: destroying a block may call back into the loop.
    std::vector<std::shared_ptr<Entry>> oldEntries;
    std::deque<std::function<void()>> oldPosted;
    oldEntries.swap(impl_->entries);
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        oldPosted.swap(impl_->posted);
        impl_->clock = std::move(clock);
    }
    impl_->trackingDepth = 0;
    impl_->stopRequested = false;
    // A pass in progress compares this with the value it began with and fires nothing more from
    // its own lists.
    ++impl_->generation;
    // The entries have already left the loop's vector, so the timers are invalidated by hand. The
    // local vector still owns each entry after t.entry lets go of it.
    for (auto& e : oldEntries) {
        e->done = true;
        if (e->timer) {
            Timer::Impl& t = e->timer->impl();
            t.entry.reset();
            t.valid = false;
            if (t.firing == 0) t.block = nullptr;
        }
    }
}

const Clock& RunLoop::clock() const { return *impl_->clockCopy(); }
std::shared_ptr<Clock> RunLoop::clockPtr() const { return impl_->clockCopy(); }
TimeInterval RunLoop::now() const { return impl_->clockCopy()->now(); }

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode) {
    KXP_ASSERT_MAIN_THREAD();
    if (!timer) return;
    Timer::Impl& t = timer->impl();
    if (!t.valid) return;
    if (t.entry) {
        // Added again in another mode: it now fires in both.
        if (t.entry->mode != mode) {
            t.entry->mode = RunLoopMode::Common;
            impl_->wakeOutside();
        }
        return;
    }
    auto e = std::make_shared<Entry>();
    // The date fixed at creation is kept, so a timer added after that date is due at once.
    e->fireDate = t.fireDate;
    e->mode = mode;
    e->timer = timer;
    t.entry = e;
    impl_->insert(e);
    impl_->wakeOutside();
}

RunLoopMode RunLoop::currentMode() const { return impl_->mode(); }

void RunLoop::enterTrackingMode() {
    KXP_ASSERT_MAIN_THREAD();
    ++impl_->trackingDepth;
}

void RunLoop::leaveTrackingMode() {
    KXP_ASSERT_MAIN_THREAD();
    if (impl_->trackingDepth > 0) --impl_->trackingDepth;
}

// A request runs only in Default mode, so it waits while the loop is tracking. A negative or NaN
// delay counts as zero, and even then the block runs from the loop, not inside this call.
void RunLoop::performAfterDelay(const void* target, const std::string& selector, const void* object,
                                TimeInterval delay, std::function<void()> block) {
    KXP_ASSERT_MAIN_THREAD();
    if (!block) return;
    if (!(delay >= 0)) delay = 0;
    auto e = std::make_shared<Entry>();
    e->fireDate = now() + delay;
    e->mode = RunLoopMode::Default;
    e->target = target;
    e->selector = selector;
    e->object = object;
    e->isPerform = true;
    e->block = std::move(block);
    impl_->insert(e);
    impl_->wakeOutside();
}

void RunLoop::cancelPreviousPerformRequests(const void* target, const std::string& selector, const void* object) {
    KXP_ASSERT_MAIN_THREAD();
    // Holds the removed entries until the walk is over: destroying a block may call back into the
    // loop, which must not happen while v is being changed.
    std::vector<std::shared_ptr<Entry>> dropped;
    auto& v = impl_->entries;
    for (auto it = v.begin(); it != v.end();) {
        const Entry& e = **it;
        if (e.isPerform && e.target == target && e.selector == selector && e.object == object) {
            (*it)->done = true;
            dropped.push_back(std::move(*it));
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

// Matches on the target alone, whatever the selector and object. Timers and postAfter blocks stay,
// as isPerform is false for them.
void RunLoop::cancelPreviousPerformRequests(const void* target) {
    KXP_ASSERT_MAIN_THREAD();
    std::vector<std::shared_ptr<Entry>> dropped;
    auto& v = impl_->entries;
    for (auto it = v.begin(); it != v.end();) {
        if ((*it)->isPerform && (*it)->target == target) {
            (*it)->done = true;
            dropped.push_back(std::move(*it));
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

int RunLoop::pendingPerformCount(const void* target) const {
    int n = 0;
    for (const auto& e : impl_->entries) {
        if (e->isPerform && !e->done && e->target == target) ++n;
    }
    return n;
}

void RunLoop::post(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->posted.push_back(std::move(block));
    }
    impl_->wake.notify_all();
    impl_->wakeOutside();
}

// Makes one pass; if nothing ran and waiting is allowed, sleeps until a fire date, a post, a stop
// or maxWait, then makes a second pass. The observers run once, after the last pass.
bool RunLoop::runOnce(TimeInterval maxWait) {
    KXP_ASSERT_MAIN_THREAD();
    Impl& d = *impl_;
    auto doWork = [&]() -> bool {
        bool ran = false;
        // Time, mode and the due list are fixed at the start, so entries that a block adds or a
        // mode it enters count only from the next pass.
        std::shared_ptr<Clock> clk = d.clockCopy();
        TimeInterval t = clk->now();
        RunLoopMode cur = d.mode();
        std::vector<std::shared_ptr<Entry>> due;
        for (const auto& e : d.entries) {
            if (!e->done && e->fireDate <= t + kDueSlack && modeFires(e->mode, cur)) due.push_back(e);
        }
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return a->fireDate != b->fireDate ? a->fireDate < b->fireDate : a->seq < b->seq;
        });
        const uint64_t generation = d.generation;
        for (auto& e : due) {
            if (e->done) continue;  // cancelled by something that fired before it
            // After a stop, the entries not reached stay in the vector and remain due.
            if (d.stopRequested || d.generation != generation) break;
            ran = true;
            // The entry is unscheduled and its block moved out before the call, so the block may
            // schedule the same request again or run the loop without being fired twice.
            if (!e->timer) {
                e->done = true;
                d.remove(e.get());
                auto block = std::move(e->block);
                block();
                continue;
            }
            std::shared_ptr<Timer> timer = e->timer;
            Timer::Impl& ti = timer->impl();
            if (ti.repeats) {
                // Next multiple of the interval after now: a late timer fires once.
                uint64_t k = ti.count + 1;
                TimeInterval next = ti.anchor + static_cast<double>(k) * ti.interval;
                if (next <= t + kDueSlack) {
                    // Jumps over missed ticks in one step. With anchor 1.0, interval 0.5, count 0
                    // and now 2.2, tick 1 at 1.5 has passed; floor(1.2 / 0.5) + 1 is 3, so the
                    // next date is 2.5. The loop below moves on if the date is still within the
                    // slack of now.
                    k = static_cast<uint64_t>(std::floor((t - ti.anchor) / ti.interval)) + 1;
                    next = ti.anchor + static_cast<double>(k) * ti.interval;
                    while (next <= t + kDueSlack) next = ti.anchor + static_cast<double>(++k) * ti.interval;
                }
                ti.count = k;
                ti.fireDate = next;
                // Re-queue before the block runs, so the block sees a valid,
                // scheduled timer and may invalidate it.
                e->fireDate = next;
                // A new number places the timer behind entries already waiting for the same date.
                e->seq = ++d.nextSeq;
                timer->fire();
            } else {
                timer->fire();  // invalidates and unschedules a one-shot timer
            }
        }
        // Swapped out under the lock and run without it, so blocks may post. What they post waits
        // for the next pass, so a block that keeps reposting itself cannot hold this one forever.
        std::deque<std::function<void()>> blocks;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            blocks.swap(d.posted);
        }
        while (!blocks.empty() && d.generation == generation) {  // after a reset the rest is dropped
            if (d.stopRequested) {
                // Keep the rest for the next run, ahead of newer posts.
                std::lock_guard<std::mutex> lock(d.mutex);
                // Pushed from the back to keep the order: with B and C left and D posted
                // meanwhile, the queue becomes B, C, D.
                for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) d.posted.push_front(std::move(*it));
                break;
            }
            ran = true;
            auto block = std::move(blocks.front());
            blocks.pop_front();
            block();
        }
        return ran;
    };

    bool ran = doWork();
    if (ran || !(maxWait > 0)) {
        d.runObservers();
        return ran;
    }

    std::shared_ptr<Clock> clk = d.clockCopy();
    TimeInterval t = clk->now();
    TimeInterval wait = std::min(maxWait, 3600.0);  // keeps the wait's duration in range
    // Real waiting brings no fire date nearer on a manual clock, so there only maxWait bounds the
    // sleep.
    if (!clk->isManual()) {
        TimeInterval next = d.nextFireDate();
        if (next - t < wait) wait = std::max(0.0, next - t);
    }
    {
        // post() and stop() change what the predicate reads under this same mutex, so a wake-up
        // cannot slip in between the check and the sleep.
        std::unique_lock<std::mutex> lock(d.mutex);
        if (d.posted.empty() && wait > 0) {
            d.wake.wait_for(lock, std::chrono::duration<double>(wait),
                            [&] { return !d.posted.empty() || d.stopRequested; });
        }
    }
    ran = doWork();
    d.runObservers();
    return ran;
}

uint64_t RunLoop::addEndOfTurnObserver(std::function<void()> observer) {
    if (!observer) return 0;
    std::lock_guard<std::mutex> lock(impl_->observerMutex);
    uint64_t token = ++impl_->nextObserver;
    impl_->observers.emplace_back(token, std::make_shared<const std::function<void()>>(std::move(observer)));
    return token;
}

void RunLoop::removeEndOfTurnObserver(uint64_t token) {
    std::shared_ptr<const std::function<void()>> dropped;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(impl_->observerMutex);
    auto& v = impl_->observers;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& o) { return o.first == token; });
    if (it == v.end()) return;
    dropped = it->second;
    v.erase(it);
}

void RunLoop::runUntil(TimeInterval deadline) {
    KXP_ASSERT_MAIN_THREAD();
    Impl& d = *impl_;
    // A stop() made before the run began is forgotten here. The flag is cleared again at the end
    // so that later passes are not cut short.
    d.stopRequested = false;
    for (;;) {
        std::shared_ptr<Clock> clk = d.clockCopy();
        if (clk->isManual()) {
            // The cast requires that a clock answering true to isManual() is a ManualClock.
            auto* manual = static_cast<ManualClock*>(clk.get());
            // Work due now is finished before time moves, including what it queues or schedules
            // for the same moment. With now 0, deadline 1 and a one-shot timer at 0.4, the clock
            // is set to 0.4, the timer fires, and the clock is then set to 1.
            runOnce(0);
            if (d.stopRequested) break;
            if (d.hasPosted()) continue;
            TimeInterval t = clk->now();
            TimeInterval next = d.nextFireDate();
            if (next <= t + kDueSlack) continue;  // scheduled by the pass just run, due now
            if (t >= deadline) break;
            // Step to the next fire date (or the deadline), never past the deadline.
            manual->set(std::min(next, deadline));
        } else {
            TimeInterval t = clk->now();
            if (t >= deadline) {
                // One last pass without waiting, so that work due by the deadline runs even when
                // the deadline had passed before the call.
                runOnce(0);
                break;
            }
            runOnce(deadline - t);
            if (d.stopRequested) break;
        }
    }
    d.stopRequested = false;
}

bool RunLoop::runUntil(const std::function<bool()>& condition, TimeInterval timeout) {
    KXP_ASSERT_MAIN_THREAD();
    Impl& d = *impl_;
    d.stopRequested = false;
    // The timeout is measured on the steady clock rather than the loop's, so it also ends a run on
    // a manual clock that stands still.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    bool ok = condition && condition();
    while (!ok && !d.stopRequested) {
        TimeInterval left = timeout - elapsed();
        if (left <= 0) break;
        // Waits in short slices, because the condition may come true without anything waking the
        // loop.
        runOnce(std::min(left, 0.05));
        ok = condition && condition();
    }
    d.stopRequested = false;
    return ok;
}

void RunLoop::advance(TimeInterval dt) {
    if (!(dt >= 0)) dt = 0;
    runUntil(now() + dt);
}

void RunLoop::stop() {
    {
        // Under the lock so that a waiting loop cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
}

void RunLoop::run() {
    KXP_ASSERT_MAIN_THREAD();
    Impl& d = *impl_;
    d.stopRequested = false;
    while (!d.stopRequested) runOnce(1.0);
    d.stopRequested = false;
}

void RunLoop::postAfter(TimeInterval delay, std::function<void()> block) {
    if (!block) return;
    if (!(delay >= 0)) delay = 0;
    auto e = std::make_shared<Entry>();
    e->fireDate = impl_->clockCopy()->now() + delay;
    e->mode = RunLoopMode::Common;
    e->block = std::move(block);
    if (isMainThread()) {
        impl_->insert(e);
        impl_->wakeOutside();
    } else {
        // The fire date is fixed now; the entry joins the loop on its own thread.
        post([this, e] { impl_->insert(e); });
    }
}

std::optional<TimeInterval> RunLoop::nextFireDate() const {
    KXP_ASSERT_MAIN_THREAD();
    TimeInterval next = impl_->nextFireDate();
    if (std::isinf(next)) return std::nullopt;
    return next;
}

void RunLoop::setWakeHandler(std::function<void()> handler) {
    std::shared_ptr<const std::function<void()>> h;
    if (handler) h = std::make_shared<const std::function<void()>>(std::move(handler));
    {
        std::lock_guard<std::mutex> lock(impl_->wakeMutex);
        impl_->wakeHandler = h;
    }
    // Blocks queued before there was anyone to wake would otherwise wait.
    if (h && impl_->hasPosted()) (*h)();
}

// Queued blocks are not counted, nor is a postAfter from another thread until the loop has
// inserted its entry.
int RunLoop::pendingCount() const {
    int n = 0;
    for (const auto& e : impl_->entries) n += e->done ? 0 : 1;
    return n;
}

}  // namespace kxp
