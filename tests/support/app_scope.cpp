/*
 * Moves a test's settings and UI state into a temporary folder and puts them back afterwards. The
 * constructor saves both environment variables before overwriting them, then reloads the defaults
 * so that they are read from the new path. The destructor restores the variables before its own
 * reload, and removes the folder last.
 */
#include "tests/support/app_scope.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/touch.h"
#include "tests/support/ui_state.h"

namespace kxtest {

AppScope::AppScope(const std::string& prefix, Window window, const kxp::DeviceProfile& profile)
    : home_(save("KX_HOME")), defaults_(save("KX_USER_DEFAULTS_PATH")) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the X characters in place. On failure root_ stays empty, which makes the
    // destructor leave everything alone.
    if (!::mkdtemp(pattern.data())) return;
    root_ = pattern;
    ::setenv("KX_HOME", root_.c_str(), 1);
    ::setenv("KX_USER_DEFAULTS_PATH", (root_ + "/defaults").c_str(), 1);
    kxp::UserDefaults::standardUserDefaults().reloadFromDisk();
    kxp::resetUIState(profile);
    kxp::TouchDispatcher::shared().reset();
    kxp::LogCapture::setEcho(false);
    if (window == Window::Key) {
        window_ = kxp::UIWindow::create();
        window_->setRootViewController(kxp::UIViewController::create());
        window_->makeKeyAndVisible();
    }
}

AppScope::~AppScope() {
    if (root_.empty()) return;
    kxp::TouchDispatcher::shared().reset();
    window_.reset();
    kxp::resetUIState();
    kxp::LogCapture::setEcho(true);
    restore(home_);
    restore(defaults_);
    kxp::UserDefaults::standardUserDefaults().reloadFromDisk();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

AppScope::SavedVariable AppScope::save(const char* name) {
    const char* value = ::getenv(name);
    return SavedVariable{name, value ? std::optional<std::string>(value) : std::nullopt};
}

void AppScope::restore(const SavedVariable& saved) {
    // An unset variable is kept apart from an empty one, so it is removed again instead of being
    // left as "".
    if (saved.value) ::setenv(saved.name, saved.value->c_str(), 1);
    else ::unsetenv(saved.name);
}

}  // namespace kxtest
