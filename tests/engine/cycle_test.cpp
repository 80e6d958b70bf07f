// Many engines, one after another, in one process: created, played to their
// first picture, shut down mid-play. Memory, descriptors and threads must
// stay where they were after the first few.
#include <gtest/gtest.h>

#include <memory>

#include "engine/ffmpeg/ffmpeg_player.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/process_figures.h"

namespace kxe {
namespace {

class CountingSink final : public VideoSink {
public:
    void presentFrame(std::shared_ptr<const VideoFrame>) override { ++frames; }
    int frames = 0;
};

// Over the 480 cycles measured: a leak of 6 KiB a cycle passes it (one lost
// picture is 56 KiB here); the allocator's own drift stays well below.
constexpr int64_t kRssSlackKiB = 3 * 1024;

TEST(EngineCycles, CreatePlayShutDownHoldsMemoryDescriptorsAndThreadsFlat) {
    test::useRealClock();
    const std::string item = test::samplePath("tiny_160x90.mp4");
    const int cycles = test::kCycles;
    auto figures = test::runCycles("engine", cycles, 20, [&](int i) {
        auto sink = std::make_shared<CountingSink>();
        auto player = FFmpegPlayer::create(item, Options::defaultOptions(), sink);
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        const bool played = kxp::RunLoop::main().runUntil([&] { return sink->frames > 0; }, 20.0);
        EXPECT_TRUE(played) << "cycle " << i << " never showed a picture";
        player->shutdown();
        return played;
    });
    ASSERT_EQ(figures.cycles, cycles);
    EXPECT_EQ(figures.last.threads, figures.first.threads) << "threads left behind";
    EXPECT_EQ(figures.last.fds, figures.first.fds) << "descriptors left open";
    if (!test::kSanitized) {
        EXPECT_LT(figures.last.rssKiB - figures.first.rssKiB, kRssSlackKiB) << "memory grows";
    }
}

}  // namespace
}  // namespace kxe
