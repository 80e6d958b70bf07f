#pragma once
// Shared set-up for the core tests: a private home folder and defaults file,
// an empty main loop on the manual clock, fresh platform state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/app_scope.h"

namespace kxtest {

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
        app_.emplace("kxcore", AppScope::Window::None);
        ASSERT_TRUE(app_->ok());
    }

    void TearDown() override {
        app_.reset();
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
    }

    // Runs every queued block, including blocks queued by blocks.
    static void drain() {
        for (int i = 0; i < 1000 && kxp::RunLoop::main().runOnce(0.0); ++i) {
        }
    }

    const std::string& home() const { return app_->root(); }

private:
    kxp::LogCapture quiet_;  // keeps the controller's log lines off the test output
    std::optional<AppScope> app_;
};

}  // namespace kxtest
