#pragma once
// One test's hold on the process-wide state, made in SetUp and dropped in
// TearDown: KX_HOME and the user defaults in a fresh temporary folder (the
// previous values come back afterwards), fresh UI state for the profile, no
// touches down, the log quiet, and, when asked, a key window with a root
// controller. Dropped: no touches, no window, fresh UI state, the log
// echoing, the folder removed. The run loop's clock is the fixture's own
// choice. Main thread.
#include <optional>
#include <string>

#include "platform/ui/screen.h"
#include "platform/ui/application.h"

namespace kxtest {

class AppScope {
public:
    enum class Window { None, Key };

    explicit AppScope(const std::string& prefix, Window window = Window::Key,
                      const kxp::DeviceProfile& profile = kxp::DeviceProfile::phone());
    ~AppScope();
    AppScope(const AppScope&) = delete;
    AppScope& operator=(const AppScope&) = delete;

    // The folder could be made; without it nothing else was set.
    bool ok() const { return !root_.empty(); }
    // The temporary folder, which KX_HOME names.
    const std::string& root() const { return root_; }
    // nullptr unless asked for.
    const kxp::UIWindowPtr& window() const { return window_; }

private:
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
    };
    static SavedVariable save(const char* name);
    static void restore(const SavedVariable& saved);

    std::string root_;
    SavedVariable home_;
    SavedVariable defaults_;
    kxp::UIWindowPtr window_;
};

}  // namespace kxtest
