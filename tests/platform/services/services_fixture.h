#pragma once
// Service tests: a fresh platform on the manual clock, and a scratch folder
// under the build tree that is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

namespace kxtest {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxp::resetUIState();
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("kx-services-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        kxp::resetUIState();
    }
    // Runs the main loop (real time) until the condition holds.
    bool runUntil(const std::function<bool()>& condition, double timeout = 10.0) {
        return kxp::RunLoop::main().runUntil(condition, timeout);
    }
    static kxp::UIImagePtr solidImage(int w, int h, uint32_t bgra) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = bgra & 0xff;
            px[i + 1] = (bgra >> 8) & 0xff;
            px[i + 2] = (bgra >> 16) & 0xff;
            px[i + 3] = (bgra >> 24) & 0xff;
        }
        return kxp::UIImage::imageWithBGRA(w, h, w * 4, px);
    }

    kxp::ManualClockScope clock;
    std::filesystem::path dir;
};

}  // namespace kxtest
