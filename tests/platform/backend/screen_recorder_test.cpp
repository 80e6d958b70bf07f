// The screen recorder: frames stamped by the run loop's clock, a square
// picture that survives a turn of the device, and its errors.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>

#include "platform/backend/headless.h"
#include "platform/backend/screen_recorder.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// Records the headless screen to a video file and reads the file back with libavformat to compare
// its size, packet count and length with the time that passed on a manual clock. Frames come
// either from the run loop as the clock moves or by hand through addFrame. In both cases finish
// comes before the file is probed. The last test covers starts that must fail and leave nothing
// running.
struct Probe {
    int width = 0, height = 0;
    int64_t frames = 0;
    double seconds = 0;
};

// Counts the packets of the file's video stream.
Probe probe(const std::string& path) {
    Probe p;
    AVFormatContext* f = nullptr;
    // When opening fails, libavformat leaves no context to close. The zeros returned then make the
    // caller's checks on size and length fail.
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) != 0) return p;
    // With exactly one stream, each packet read belongs to it, so the loop need not look at stream
    // indices. A file with more streams keeps the zeros.
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1) {
        p.width = f->streams[0]->codecpar->width;
        p.height = f->streams[0]->codecpar->height;
        // The container's duration is in units of 1 / AV_TIME_BASE, which is a microsecond:
        // 2100000 gives 2.1 s.
        p.seconds = f->duration / static_cast<double>(AV_TIME_BASE);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(f, pkt) >= 0) {
            ++p.frames;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&f);
    return p;
}

class ScreenRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUIState();
        dir = std::filesystem::temp_directory_path() / ("kx-recorder-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        window = UIWindow::create();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(dir);
        resetUIState();
    }
    ManualClockScope clock;
    HeadlessBackend screen;
    std::filesystem::path dir;
    std::shared_ptr<UIWindow> window;
};

TEST_F(ScreenRecorderTest, RecordsInRunLoopTimeAcrossATurnOfTheDevice) {
    ScreenRecorder recorder;
    const std::string path = (dir / "run.mp4").string();
    std::string error;
    ASSERT_TRUE(recorder.start(path, 10, &error)) << error;
    // The waits add up to 1.95 s, which stops just short of the slot at 2.0 s; the advance of 0.05
    // s below brings that one due.
    ASSERT_TRUE(screen.runScriptText("wait 1\nrotate landscape\nwait 0.95\n", &error)) << error;
    // The recorder samples a change first; the screen's own renderer still sees it.
    screen.renderFrame();
    // The screen has just been drawn, so this change is what the last renderFrame has to find. The
    // clock moves in between, letting the recorder take its sample first.
    window->setBackgroundColor(UIColor::blackColor());
    clock.advance(0.05);
    screen.renderFrame();
    EXPECT_TRUE(screen.renderer().drewLastFrame());
    ASSERT_TRUE(recorder.finish(&error)) << error;
    EXPECT_EQ(recorder.framesWritten(), 21) << "one frame every 0.1 s of the manual clock, from 0 to 2.0 s";

    const Probe p = probe(path);
    const CGSize s = UIScreen::mainScreen().bounds().size;
    const int side = static_cast<int>(std::max(s.width, s.height) * UIScreen::mainScreen().scale());
    // An odd side is rounded up to the next even number, for example 1687 to 1688.
    EXPECT_EQ(p.width, side + side % 2) << "a square of the longer side at the screen's scale";
    EXPECT_EQ(p.height, p.width);
    EXPECT_EQ(p.frames, 21);
    // 21 frames of 0.1 s each: the last one, stamped 2.0 s, is shown for its own slot as well.
    EXPECT_NEAR(p.seconds, 2.1, 0.15);
}

TEST_F(ScreenRecorderTest, FramesTheLoopCouldNotSampleAreHeldNotSqueezed) {
    ScreenRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start((dir / "late.mp4").string(), 10, &error)) << error;
    const PixelBuffer& frame = screen.renderFrame();
    // The manual clock stands still in this test, so t0 is also the time of the start, and no
    // frames come but the first and those added by hand.
    const TimeInterval t0 = clock.now();
    EXPECT_FALSE(recorder.addFrame(frame, t0 + 0.02)) << "the slot at 0 is filled already";
    // At 10 frames per second this is slot 5. Slots 1 to 4 stay empty and are not filled with
    // copies, which is why two frames are written in all.
    EXPECT_TRUE(recorder.addFrame(frame, t0 + 0.5));
    EXPECT_FALSE(recorder.addFrame(frame, t0 + 0.3)) << "time never runs back";
    ASSERT_TRUE(recorder.finish(&error)) << error;
    EXPECT_EQ(recorder.framesWritten(), 2);
    // The second frame starts at 0.5 s and lasts one slot of 0.1 s.
    EXPECT_NEAR(probe((dir / "late.mp4").string()).seconds, 0.6, 0.15) << "the gap stays in the timeline";
}

TEST_F(ScreenRecorderTest, BadStartsSayWhy) {
    struct Case {
        std::string path;
        double fps;
    } cases[] = {
        {(dir / "no-such-folder" / "x.mp4").string(), 30},
        {(dir / "x.unknown-container").string(), 30},
        {(dir / "x.mp4").string(), 0},
        {(dir / "x.mp4").string(), 1000},
    };
    // The first two cases fail on the path, the last two on the frame rate with a path that would
    // do.
    for (const Case& c : cases) {
        ScreenRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.start(c.path, c.fps, &error)) << c.path;
        EXPECT_FALSE(error.empty()) << c.path;
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.finish(&error)) << "nothing to finish";
    }
    // Counted once the recorders of the loop are destroyed, so it covers both the failed start and
    // the destructor.
    EXPECT_EQ(RunLoop::main().pendingCount(), 0) << "no timer is left behind";
}

}  // namespace
