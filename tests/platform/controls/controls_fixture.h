#pragma once
// Controls and gesture tests: a fresh platform (default phone, portrait), a
// key window filling the screen, the manual clock and no touches down.
#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

namespace kxtest {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxp::resetUIState();
        kxp::TouchDispatcher::shared().reset();
        window = kxp::UIWindow::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        kxp::TouchDispatcher::shared().reset();
        window.reset();
        kxp::resetUIState();
    }
    void tap(double x, double y) { kxp::ScriptedTouches::tap({x, y}); }
    void drag(double x0, double y0, double x1, double y1, double duration) {
        kxp::ScriptedTouches::drag({x0, y0}, {x1, y1}, duration);
    }
    void wait(double s) { kxp::ScriptedTouches::wait(s); }
    kxp::TouchDispatcher& touches() { return kxp::TouchDispatcher::shared(); }

    kxp::ManualClockScope clock;
    std::shared_ptr<kxp::UIWindow> window;
};

// Counts the actions a control or recogniser sends, by name.
struct Recorder : std::enable_shared_from_this<Recorder> {
    std::vector<std::string> events;
    void note(const std::string& e) { events.push_back(e); }
    size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

}  // namespace kxtest
