#pragma once
// A player view on the real engine and the real clock, in a phone window,
// playing from the loopback fault server over the samples; defaults and the
// engine's home live in a temporary folder that goes with the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/ui_state.h"
#include "view/KXPlayerView.h"

namespace kxtest {

class FaultServerViewTest : public ::testing::Test {
protected:
    // `sample`: a file under the samples folder the test needs.
    FaultServerViewTest(std::string sample, std::string folderPrefix)
        : sample_(std::move(sample)), prefix_(std::move(folderPrefix)) {}

    void SetUp() override {
        const char* samples = std::getenv("KX_SAMPLES_DIR");
        samples_ = samples ? samples : "build/samples";
        ASSERT_TRUE(std::filesystem::exists(samples_ + "/" + sample_)) << "no samples in " << samples_;
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("KX_HOME", root_.c_str(), 1);
        setenv("KX_USER_DEFAULTS_PATH", (root_ + "/defaults").c_str(), 1);
        kxp::UserDefaults::standardUserDefaults().reloadFromDisk();
        kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
        kxp::resetUIState(kxp::DeviceProfile::phone());
        kxp::LogCapture::setEcho(false);
        window = kxp::UIWindow::create();
        window->makeKeyAndVisible();
        server = std::make_unique<FaultServer>(samples_, 170);
        ASSERT_TRUE(server->running());
    }
    void TearDown() override {
        if (view) view->destroyVideo();
        view.reset();
        server.reset();
        window.reset();
        kxp::resetUIState();
        kxp::LogCapture::setEcho(true);
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string samples_, root_;
    kxp::LogCapture log;
    std::shared_ptr<kxp::UIWindow> window;
    std::unique_ptr<FaultServer> server;
    std::shared_ptr<KXPlayerView> view;

private:
    std::string sample_, prefix_;
};

}  // namespace kxtest
