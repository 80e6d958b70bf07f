#pragma once
// A thread's doorbell: it sleeps until somebody rings or a deadline passes,
// never polling. Read the sequence first, check what you wait for, then wait
// for a ring after that sequence: a ring between the check and the wait is
// not lost. Ringing takes no lock and allocates nothing (a futex word), so
// the audio device's callback may ring; it makes a system call only while
// somebody waits. Any thread rings; any number wait.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "engine/ffmpeg/media_clock.h"

namespace kxe::ff {

class WakeSignal {
public:
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    uint32_t sequence() const { return sequence_.load(); }
    void ring() {
        sequence_.fetch_add(1);
        if (waiters_.load() > 0) futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }
    // Sleeps until a ring after `seen`, or until `deadline` (monotonicSeconds()).
    // True when rung.
    bool waitAfter(uint32_t seen, double deadline = kNever) {
        waiters_.fetch_add(1);
        bool rung = true;
        while (sequence_.load() == seen) {
            if (std::isinf(deadline)) {
                futex(FUTEX_WAIT_PRIVATE, seen, nullptr);
                continue;
            }
            double left = deadline - monotonicSeconds();
            if (left <= 0) {
                rung = false;
                break;
            }
            timespec ts{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
            futex(FUTEX_WAIT_PRIVATE, seen, &ts);
        }
        waiters_.fetch_sub(1);
        return rung;
    }

private:
    long futex(int op, uint32_t value, const timespec* timeout) {
        static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
        return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), op, value, timeout, nullptr, 0);
    }

    std::atomic<uint32_t> sequence_{0};
    std::atomic<int> waiters_{0};
};

}  // namespace kxe::ff
