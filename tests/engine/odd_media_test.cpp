// The FFmpeg engine on odd and broken media (the sample maker's odd/ folder):
// pictures of awkward sizes, files cut off inside a frame, a header that
// claims an enormous picture. Each must end on its own, with its pictures or
// a clear error, and leave no thread behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "tests/engine/engine_test_support.h"

namespace kxe {
namespace {

constexpr double kTimeout = 15.0;

class Sink final : public VideoSink {
public:
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override {
        ++count;
        last = std::move(frame);
    }
    int count = 0;
    std::shared_ptr<const VideoFrame> last;
};

struct Finish {
    explicit Finish(const std::shared_ptr<Player>& p) {
        kxp::NotificationCenter::defaultCenter().addObserver(this, PlaybackDidFinishNotification, p.get(),
                                                             [this](const kxp::Notification& n) {
                                                                 ++count;
                                                                 reason = static_cast<int>(n.userInfo.integerForKey(
                                                                     PlaybackDidFinishReasonUserInfoKey));
                                                             });
    }
    ~Finish() { kxp::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
    int reason = -1;
};

// Threads of this process. Compared with at most (<=): a thread an earlier
// test left to finish on its own may end meanwhile.
int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

class OddMediaTest : public ::testing::Test {
protected:
    void SetUp() override { test::useRealClock(); }
    void TearDown() override {
        for (auto& p : players) p->shutdown();
        test::useRealClock();
    }
    std::shared_ptr<FFmpegPlayer> make(const std::string& sample, std::shared_ptr<Options> options,
                                       std::shared_ptr<VideoSink> sink = nullptr) {
        auto p = FFmpegPlayer::create(test::samplePath(sample), std::move(options), std::move(sink));
        players.push_back(p);
        p->setShouldAutoplay(true);
        return p;
    }
    bool run(const std::function<bool()>& c, double timeout = kTimeout) { return kxp::RunLoop::main().runUntil(c, timeout); }
    std::vector<std::shared_ptr<FFmpegPlayer>> players;
};

// swscale writes whole blocks of pixels; a width that is no multiple of its
// block used to write past the picture's buffer.
TEST_F(OddMediaTest, PicturesOfAwkwardSizesAreAllShownAtTheirSize) {
    struct Case {
        const char* sample;
        int w, h;
    };
    for (Case c : {Case{"odd/size_426x240.mp4", 426, 240}, Case{"odd/size_30x30.mp4", 30, 30}, Case{"odd/size_2x2.mp4", 2, 2}}) {
        for (bool untimed : {true, false}) {
            SCOPED_TRACE(std::string(c.sample) + (untimed ? " untimed" : " timed"));
            auto options = Options::defaultOptions();
            options->setPlayerOption("untimed", untimed ? 1 : 0);
            options->setPlayerOption("framedrop", 0);
            auto sink = std::make_shared<Sink>();
            auto p = make(c.sample, options, sink);
            Finish end(p);
            p->setPlaybackRate(2.0f);
            p->prepareToPlay();
            ASSERT_TRUE(run([&] { return end.count > 0; }));
            EXPECT_EQ(end.reason, FinishReasonPlaybackEnded);
            EXPECT_EQ(sink->count, 30);
            ASSERT_TRUE(sink->last);
            EXPECT_EQ(sink->last->width, c.w);
            EXPECT_EQ(sink->last->height, c.h);
            auto pixels = sink->last->bgra();
            ASSERT_TRUE(pixels);
            EXPECT_GE(pixels->stride, c.w * 4);
            EXPECT_GE(pixels->pixels.size(), static_cast<size_t>(pixels->stride) * c.h);
            p->shutdown();
        }
    }
}

// A broken last frame on frame threads: the decoder still drains the frames
// behind it, and then its end, which must reach the presenter. The cuts fall
// at different places in the clip's frames; untimed and in real time.
TEST_F(OddMediaTest, ClipsCutOffInsideAFrameStillReachTheirEnd) {
    for (int cut : {55, 65, 75, 85, 95}) {
        for (bool untimed : {true, false}) {
            const std::string sample = "odd/cut_" + std::to_string(cut) + ".mp4";
            SCOPED_TRACE(sample + (untimed ? " untimed" : " timed"));
            auto options = Options::defaultOptions();
            options->setPlayerOption("untimed", untimed ? 1 : 0);
            options->setCodecOption("threads", 4);  // frame threads whatever the machine
            auto sink = std::make_shared<Sink>();
            auto p = make(sample, options, sink);
            Finish end(p);
            p->setPlaybackRate(2.0f);
            p->prepareToPlay();
            ASSERT_TRUE(run([&] { return end.count > 0; })) << "never ended";
            EXPECT_EQ(end.count, 1);
            EXPECT_GT(sink->count, 0);
            p->shutdown();
        }
    }
}

// A 10 kB H.264 stream whose header claims 16000 x 16000: refused with a
// decode error before its pictures are allocated, and every engine thread is
// gone once the player is shut down; the same after an ordinary item is
// shut down while it plays.
TEST_F(OddMediaTest, AHugePictureClaimFailsWithADecodeErrorAndNoThreadOutlivesShutdown) {
    // A sanitizer starts a helper thread of its own at the first thread
    // made: let that happen before counting.
    std::thread([] {}).join();
    const int before = threadCount();
    {
        kxp::LogCapture log;
        auto p = make("odd/huge_claim.h264", Options::defaultOptions());
        Finish end(p);
        p->prepareToPlay();
        ASSERT_TRUE(run([&] { return end.count > 0; }));
        EXPECT_EQ(end.reason, FinishReasonPlaybackError);
        EXPECT_EQ(p->lastError(), ErrorCode::DecodeUnsupportedCodec);
        EXPECT_TRUE(log.contains("(16000 x 16000) are larger than the engine decodes"));
        p->shutdown();
        EXPECT_LE(threadCount(), before);
    }
    auto sink = std::make_shared<Sink>();
    auto p = make("sample_720p.mp4", Options::defaultOptions(), sink);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return sink->count >= 5; }));
    EXPECT_GT(threadCount(), before) << "the count sees the engine's threads";
    p->shutdown();
    EXPECT_LE(threadCount(), before);
}

}  // namespace
}  // namespace kxe
