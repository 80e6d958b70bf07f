#pragma once
// Shared set-up for the core tests: a private home folder and defaults file,
// an empty main loop on the manual clock, fresh platform state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"

namespace kxtest {

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxcore-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        home_ = root_ + "/home";
        std::filesystem::create_directories(home_);
        setenv("KX_HOME", home_.c_str(), 1);
        setenv("KX_USER_DEFAULTS_PATH", (root_ + "/defaults").c_str(), 1);
        kxp::UserDefaults::standardUserDefaults().reloadFromDisk();
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
        kxp::resetUIState();
        kxp::LogCapture::setEcho(false);
    }

    void TearDown() override {
        kxp::LogCapture::setEcho(true);
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Runs every queued block, including blocks queued by blocks.
    static void drain() {
        for (int i = 0; i < 1000 && kxp::RunLoop::main().runOnce(0.0); ++i) {
        }
    }

    const std::string& home() const { return home_; }

private:
    kxp::LogCapture quiet_;  // keeps the controller's log lines off the test output
    std::string root_;
    std::string home_;
};

}  // namespace kxtest
