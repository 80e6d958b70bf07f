#pragma once
// What a long run of one process should hold flat: resident memory, open
// file descriptors and threads, read from /proc. And the cycle loop that
// samples them, shared by the engine's and the controller's cycle tests.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace kxe::test {

struct ProcessFigures {
    int64_t rssKiB = 0;
    int fds = 0;
    int threads = 0;
};

inline int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// A thread just joined can still be listed for a moment while the kernel
// finishes its exit; /proc offers nothing to wait on, so look again briefly.
inline int settledThreads(int expected) {
    int n = countEntries("/proc/self/task");
    for (int i = 0; i < 200 && n > expected; ++i) {
        ::usleep(1000);
        n = countEntries("/proc/self/task");
    }
    return n;
}

inline ProcessFigures processFigures() {
    ProcessFigures f;
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    f.rssKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    f.fds = countEntries("/proc/self/fd") - 1;  // the one opendir holds
    f.threads = countEntries("/proc/self/task");
    return f;
}

// AddressSanitizer keeps freed memory in quarantine: resident memory says
// nothing there. ThreadSanitizer makes each cycle several times slower, and
// is there for races, not leaks: it runs fewer cycles.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr int kCycles = 100;
#else
inline constexpr int kCycles = 500;
#endif

struct CycleFigures {
    ProcessFigures first, middle, last;
    int cycles = 0;
};

// Runs `cycle` `count` times. The first figures are taken after `warmUp`
// cycles (FFmpeg's and the allocator's one-time growth), the middle ones
// half-way, the last at the end; all are printed for the test log.
inline CycleFigures runCycles(const char* what, int count, int warmUp, const std::function<bool(int)>& cycle) {
    CycleFigures out;
    for (int i = 0; i < count; ++i) {
        if (i == warmUp) out.first = processFigures();
        if (i == warmUp + (count - warmUp) / 2) out.middle = processFigures();
        if (!cycle(i)) break;
        ++out.cycles;
    }
    out.last = processFigures();
    out.last.threads = settledThreads(out.first.threads);
    std::printf("%s: %d cycles; rss %lld -> %lld -> %lld KiB; fds %d -> %d -> %d; threads %d -> %d -> %d\n", what,
                out.cycles, static_cast<long long>(out.first.rssKiB), static_cast<long long>(out.middle.rssKiB),
                static_cast<long long>(out.last.rssKiB), out.first.fds, out.middle.fds, out.last.fds, out.first.threads,
                out.middle.threads, out.last.threads);
    std::fflush(stdout);
    return out;
}

}  // namespace kxe::test
