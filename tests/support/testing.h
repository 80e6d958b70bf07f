#pragma once
// Test helper: while alive, the main run loop runs on a fresh manual clock and
// starts empty; afterwards it is emptied again and back on the real clock.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

namespace kxp {

class ManualClockScope {
public:
    explicit ManualClockScope(TimeInterval start = 0.0) : clock_(std::make_shared<ManualClock>(start)) {
        RunLoop::main().reset(clock_);
    }
    ~ManualClockScope() { RunLoop::main().reset(std::make_shared<RealClock>()); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    // Moves virtual time forward, firing everything that falls due in order.
    void advance(TimeInterval dt) { RunLoop::main().advance(dt); }
    // Runs what is due now (and queued blocks) without moving time.
    void runPending() { RunLoop::main().runUntil(RunLoop::main().now()); }
    TimeInterval now() const { return clock_->now(); }
    ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
};

// Test helper: everything posted to the main queue so far has run, because a
// block posted now has (false when it has not within `seconds`): what a
// worker posted before it went idle has then arrived, however loaded the
// machine. The loop on the real clock.
inline bool deliverPosted(double seconds = 10.0) {
    auto ran = std::make_shared<bool>(false);
    dispatch::async([ran] { *ran = true; });
    return RunLoop::main().runUntil([ran] { return *ran; }, seconds);
}

// Test helper: while alive, the standard user defaults live in a fresh, empty
// temporary folder (never the user's own settings); the folder is removed and
// the previous KX_USER_DEFAULTS_PATH restored afterwards.
class UserDefaultsScope {
public:
    UserDefaultsScope() {
        char tmpl[] = "/tmp/kx-defaults-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        const char* old = ::getenv("KX_USER_DEFAULTS_PATH");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("KX_USER_DEFAULTS_PATH", path().c_str(), 1);
        UserDefaults::standardUserDefaults().reloadFromDisk();
    }
    ~UserDefaultsScope() {
        removeTree(dir_);
        if (hadOld_) ::setenv("KX_USER_DEFAULTS_PATH", old_.c_str(), 1);
        else ::unsetenv("KX_USER_DEFAULTS_PATH");
        UserDefaults::standardUserDefaults().reloadFromDisk();
    }
    UserDefaultsScope(const UserDefaultsScope&) = delete;
    UserDefaultsScope& operator=(const UserDefaultsScope&) = delete;

    // The folder (created) and the defaults file in it (absent until synchronize).
    const std::string& directory() const { return dir_; }
    std::string path() const { return dir_ + "/defaults"; }
    // As a new process would: forget memory, read the file.
    void restart() { UserDefaults::standardUserDefaults().reloadFromDisk(); }

private:
    static void removeTree(const std::string& dir);
    std::string dir_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace kxp
