// The main thread is the one that first uses the platform, whatever it
// calls first. Each case runs in a fresh child process (threadsafe death
// tests re-run the binary), so nothing has bound a thread before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

using namespace kxp;

namespace {

struct FirstCall {
    std::string name;
    std::function<void()> call;
};
void PrintTo(const FirstCall& c, std::ostream* os) { *os << c.name; }

// Exit codes the child reports: 0 all well, 2 the calling thread is not main
// afterwards, 3 another thread also counts as main.
void firstUseOn(bool ownThread, const std::function<void()>& call) {
    auto check = [&] {
        call();
        KXP_ASSERT_MAIN_THREAD();
        if (!isMainThread()) std::_Exit(2);
        bool otherIsMain = true;
        std::thread([&] { otherIsMain = isMainThread(); }).join();
        if (otherIsMain) std::_Exit(3);
    };
    if (ownThread) {
        std::thread(check).join();
        if (isMainThread()) std::_Exit(3);  // the process's first thread is not main
    } else {
        check();
    }
    std::_Exit(0);
}

class FirstUseTest : public ::testing::TestWithParam<FirstCall> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(FirstUseTest, BindsTheCallingThread) {
    for (bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "on a thread of its own" : "on the process's first thread");
        EXPECT_EXIT(firstUseOn(ownThread, GetParam().call), ::testing::ExitedWithCode(0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FirstUseTest,
    ::testing::Values(
        FirstCall{"ViewSetFrame", [] { UIView::create()->setFrame(CGRectMake(0, 0, 10, 10)); }},
        FirstCall{"WindowShown", [] { UIWindow::create()->makeKeyAndVisible(); }},
        FirstCall{"DeviceRotated", [] { UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft); }},
        FirstCall{"TouchDelivered", [] { TouchDispatcher::shared().touchBegan(1, CGPointMake(5, 5)); }},
        FirstCall{"PerformScheduled",
                  [] { RunLoop::mainWithoutBinding().performAfterDelay(nullptr, "x", nullptr, 1, [] {}); }}),
    [](const ::testing::TestParamInfo<FirstCall>& info) { return info.param.name; });

}  // namespace
