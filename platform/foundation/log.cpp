/*
 * Formats a printf-style message, hands it to each live LogCapture and writes it with a prefix to
 * stderr. A capture's constructor adds its Impl to a shared list, which NSLog walks, and its
 * destructor takes it out. One mutex guards the list, the captured lines and the stderr write;
 * formatting is done before it is taken.
 */
#include "platform/foundation/log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <errno.h>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kxp {

struct LogCapture::Impl {
    std::vector<std::string> lines;
};

namespace {

// Allocated and never freed, so logging from a static destructor still finds a live mutex.
std::mutex& logMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<LogCapture::Impl*>& captures() {
    static auto* v = new std::vector<LogCapture::Impl*>();
    return *v;
}
std::atomic<bool> gEcho{true};

const char* processName() {
    const char* name = ::program_invocation_short_name;  // glibc, from <errno.h>
    return name && *name ? name : "kxplayer";
}

std::string prefix() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %s[%d:%ld] ", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000000L,
                          processName(), static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    // snprintf returns the length it wanted, which can exceed the buffer; the clamp keeps at most
    // 159 characters.
    return std::string(buf, n > 0 ? std::min<size_t>(n, sizeof buf - 1) : 0);
}

}  // namespace

void NSLog(const char* format, ...) {
    if (!format) return;
    int savedErrno = errno;  // callers log right after a failing call and then read errno
    std::string msg;
    va_list ap;
    va_start(ap, format);
    // The first vsnprintf consumes ap, so the second pass over a long message needs its own copy.
    va_list ap2;
    va_copy(ap2, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, ap);
    // n leaves out the terminator: a 512-character message does not fit in small, so it is
    // formatted again into 513 bytes and cut back to 512.
    if (n >= static_cast<int>(sizeof small)) {
        msg.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(msg.data(), msg.size(), format, ap2);
        msg.resize(static_cast<size_t>(n));
    } else if (n >= 0) {
        msg.assign(small, static_cast<size_t>(n));
    }
    va_end(ap2);
    va_end(ap);
    if (!msg.empty() && msg.back() == '\n') msg.pop_back();

    std::string line = prefix() + msg + "\n";
    std::lock_guard<std::mutex> lock(logMutex());
    for (auto* c : captures()) c->lines.push_back(msg);
    // Turning the echo off silences stderr only while a capture exists; with none, lines are still
    // written.
    if (gEcho.load() || captures().empty()) {
        // One write per line, so lines from threads never interleave.
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t w = ::write(STDERR_FILENO, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
    errno = savedErrno;
}

LogCapture::LogCapture() : impl_(new Impl) {
    std::lock_guard<std::mutex> lock(logMutex());
    captures().push_back(impl_);
}

LogCapture::~LogCapture() {
    {
        // Once impl_ has left the list under the lock, no NSLog call can reach it, so it can be
        // deleted afterwards.
        std::lock_guard<std::mutex> lock(logMutex());
        auto& v = captures();
        v.erase(std::remove(v.begin(), v.end(), impl_), v.end());
    }
    delete impl_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(logMutex());
    return impl_->lines;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(logMutex());
    for (const auto& l : impl_->lines) {
        if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(logMutex());
    impl_->lines.clear();
}

void LogCapture::setEcho(bool echo) { gEcho.store(echo); }

}  // namespace kxp
