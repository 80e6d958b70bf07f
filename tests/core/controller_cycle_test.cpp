// Many controllers, one after another, in one process, each on the real
// engine: created, started on an item, ready, stopped, released. Memory,
// descriptors and threads must stay where they were after the first few.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/KXPlayer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "tests/core/ready_counter.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/process_figures.h"
#include "tests/support/app_scope.h"

namespace {

using kxtest::ReadyCounter;

// Over the 480 cycles measured: a leak of 6 KiB a cycle passes it.
constexpr int64_t kRssSlackKiB = 3 * 1024;

TEST(ControllerCycles, StartReadyStopHoldsMemoryDescriptorsAndThreadsFlat) {
    kxe::test::useRealClock();
    kxtest::AppScope app("kxcore-cycles", kxtest::AppScope::Window::None);
    ASSERT_TRUE(app.ok());

    const std::string item = kxe::test::samplePath("tiny_160x90.mp4");
    auto container = kxp::UIView::create(kxp::CGRectMake(0, 0, 320, 180));
    const int cycles = kxe::test::kCycles;
    auto figures = kxe::test::runCycles("controller", cycles, 20, [&](int i) {
        auto model = KXPlayerModel::create();
        model->setVideoURL(item);
        auto delegate = std::make_shared<ReadyCounter>();
        auto player = KXPlayer::create();
        player->setDelegate(delegate);
        player->playWithModel(model);
        if (player->playerLayerView()) container->addSubview(player->playerLayerView());
        const bool ready = kxp::RunLoop::main().runUntil([&] { return delegate->ready > 0; }, 20.0);
        EXPECT_TRUE(ready) << "cycle " << i << " never became ready";
        player->stop();
        EXPECT_TRUE(container->subviews().empty()) << "cycle " << i << " left its view behind";
        return ready;
    });
    ASSERT_EQ(figures.cycles, cycles);
    EXPECT_EQ(figures.last.threads, figures.first.threads) << "threads left behind";
    EXPECT_EQ(figures.last.fds, figures.first.fds) << "descriptors left open";
    if (!kxe::test::kSanitized) {
        EXPECT_LT(figures.last.rssKiB - figures.first.rssKiB, kRssSlackKiB) << "memory grows";
    }

    kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
}

}  // namespace
