// Live items: a sliding-window playlist that the ffmpeg tool writes while
// the test runs, served over loopback HTTP. The engine reports it live with
// the window the playlist keeps, seeks inside it, joins the edge again, and
// keeps its latency bounded after a stall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/api/player_setup.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/ffmpeg/live_timeline.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/io/fault_server.h"
#include "tests/engine/io/io_fixture.h"
#include "tests/engine/live_source.h"

namespace kxe {
namespace {

using kxtest::LiveWriter;

TEST(LiveTimelineTest, SegmentsKeepTheirTimesAsTheWindowSlides) {
    auto playlist = [](int64_t first, int n, bool ended) {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        for (int i = 0; i < n; ++i) text += "#EXTINF:2.000,\nseg" + std::to_string(first + i) + ".ts\n";
        return ff::MediaPlaylist::parse(text + (ended ? "#EXT-X-ENDLIST\n" : ""));
    };
    ff::LiveTimeline t;
    t.note(playlist(10, 5, false));
    auto w = t.window();
    EXPECT_TRUE(w.live);
    EXPECT_DOUBLE_EQ(w.start, 0.0);
    EXPECT_DOUBLE_EQ(w.end, 10.0);
    EXPECT_DOUBLE_EQ(w.edge, 4.0) << "three segments before the end, where hls joins";
    EXPECT_DOUBLE_EQ(w.targetDuration, 2.0);
    // Two reloads later, and one missed: segment 12 still starts at 4 s.
    t.note(playlist(13, 5, false));
    w = t.window();
    EXPECT_DOUBLE_EQ(w.start, 6.0);
    EXPECT_DOUBLE_EQ(w.end, 16.0);
    EXPECT_DOUBLE_EQ(t.startOf(15), 10.0);
    // Where a seek lands: the segment holding the time, the oldest before
    // the window, none (the edge) at the edge or past it.
    const auto now = playlist(13, 5, false);
    EXPECT_EQ(t.startIndexFor(now, 9.0), 1);
    EXPECT_EQ(t.startIndexFor(now, 1.0), 0);
    EXPECT_EQ(t.startIndexFor(now, 10.0), std::nullopt);
    EXPECT_EQ(ff::LiveTimeline::startSequence(now, 1), 14);
    t.note(playlist(13, 5, true));
    EXPECT_FALSE(t.window().live) << "an end makes it an ordinary item";
    EXPECT_FALSE(ff::MediaPlaylist::parse("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n").media);
}

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useRealClock();
        writer = std::make_unique<LiveWriter>(dir.path());
        server = std::make_unique<kxtest::FaultServer>(dir.path(), 180);
        ASSERT_TRUE(server->running());
        ASSERT_TRUE(writer->waitFull()) << "ffmpeg wrote no live playlist";
    }
    void TearDown() override {
        if (player) player->shutdown();
        test::useRealClock();
    }
    // Prepared and playing, with the controller's options.
    void start(int64_t bufferBytes = 10 << 20) {
        player = FFmpegPlayer::create(server->url("live.m3u8"),
                                      playerOptions(PlayerSetup{bufferBytes, true, 10 * 1000 * 1000}), nullptr);
        auto& nc = kxp::NotificationCenter::defaultCenter();
        nc.addObserver(this, FirstVideoFrameRenderedAfterSeekNotification, player.get(),
                       [this](const kxp::Notification&) { ++landed; });
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(run([&] { return player->isPreparedToPlay() && player->currentPlaybackTime() > 0; }));
    }
    ~LiveTest() override { kxp::NotificationCenter::defaultCenter().removeObserver(this); }
    bool run(const std::function<bool()>& c, double timeout = 15.0) { return kxp::RunLoop::main().runUntil(c, timeout); }
    void seekAndLand(double seconds) {
        const int before = landed;
        player->setCurrentPlaybackTime(seconds);
        ASSERT_TRUE(run([&] { return landed > before; })) << "the seek to " << seconds << " never landed";
    }
    double lag() const { return player->liveWindow().edge - player->currentPlaybackTime(); }

    kxtest::ScratchDir dir;
    std::unique_ptr<LiveWriter> writer;
    std::unique_ptr<kxtest::FaultServer> server;
    std::shared_ptr<FFmpegPlayer> player;
    int landed = 0;
};

TEST_F(LiveTest, APlaylistWithoutAnEndIsLiveWithTheWindowItKeeps) {
    start();
    LiveWindow w = player->liveWindow();
    EXPECT_TRUE(w.live);
    EXPECT_EQ(player->duration(), 0.0) << "a live item has no length";
    EXPECT_NEAR(w.end - w.start, LiveWriter::kListSize * LiveWriter::kSegmentSeconds, 1.0);
    EXPECT_TRUE(w.atEdge) << "it starts at the edge";
    const double start = w.start;
    // The playlist slides; the window follows, and playback keeps to it.
    kxp::RunLoop::main().runUntil([] { return false; }, 3.0);
    w = player->liveWindow();
    EXPECT_GT(w.start, start + 1.5);
    EXPECT_TRUE(w.atEdge);
    EXPECT_GE(player->currentPlaybackTime(), w.start);
    EXPECT_LE(player->currentPlaybackTime(), w.end);
}

TEST_F(LiveTest, ASeekLandsInsideTheWindowAndTheEdgeCanBeJoinedAgain) {
    start();
    // FFmpeg's hls takes no seek in a live playlist: the engine's own lands.
    // Paused, the picture it lands on stays (a loaded machine may be slow
    // to look at it).
    player->pause();
    const LiveWindow w = player->liveWindow();
    const double target = w.start + 0.5;
    seekAndLand(target);
    EXPECT_NEAR(player->currentPlaybackTime(), target, 0.05) << "accurate seeking";
    ASSERT_TRUE(player->thumbnailImageAtCurrentTime());
    EXPECT_NEAR(player->thumbnailImageAtCurrentTime()->pts, target, 0.05) << "the picture there";
    EXPECT_FALSE(player->liveWindow().atEdge);
    // It plays on from there, behind the edge, where the viewer put it.
    player->play();
    kxp::RunLoop::main().runUntil([] { return false; }, 2.0);
    EXPECT_GT(player->currentPlaybackTime(), target + 1.0);
    EXPECT_FALSE(player->liveWindow().atEdge);
    // A time before the window lands on its oldest segment.
    seekAndLand(-100.0);
    EXPECT_NEAR(player->currentPlaybackTime(), player->liveWindow().start, 1.0);
    // The edge: a seek to the window's end lands where playing at the edge
    // is, with the edge's segments to play, not at the newest picture.
    seekAndLand(player->liveWindow().end);
    EXPECT_TRUE(player->liveWindow().atEdge);
    EXPECT_LT(std::fabs(lag()), 1.0 * LiveWriter::kSegmentSeconds);
    // At the edge, the reader waits inside FFmpeg for the playlist to
    // grow; a seek back does not wait with it.
    kxp::RunLoop::main().runUntil([] { return false; }, 1.5);
    const auto asked = std::chrono::steady_clock::now();
    seekAndLand(player->liveWindow().start + 1.0);
    EXPECT_LT(kxtest::secondsSince(asked), 0.4 * LiveWriter::kSegmentSeconds);
    seekAndLand(player->liveWindow().end);
    EXPECT_TRUE(player->liveWindow().atEdge);
    EXPECT_LT(std::fabs(lag()), 1.0 * LiveWriter::kSegmentSeconds);
}

TEST_F(LiveTest, AStallLeavesTheLatencyBounded) {
    kxp::LogCapture log;
    start();
    ASSERT_TRUE(run([&] { return player->liveWindow().atEdge; }));
    const double before = lag();
    // The source stops for nine segments' time, then writes them at once:
    // the item plays out what it holds, stalls, then finds the edge nine
    // seconds further on.
    writer->pause();
    kxp::RunLoop::main().runUntil([] { return false; }, 9.0);
    writer->resume();
    ASSERT_TRUE(run([&] {
        for (const auto& line : log.lines())
            if (line.find("behind the live edge after a stall") != std::string::npos) return true;
        return false;
    })) << "no catching up";
    ASSERT_TRUE(run([&] { return player->liveWindow().atEdge && player->playbackState() == PlaybackStatePlaying; }));
    EXPECT_LT(lag(), before + 3 * LiveWriter::kSegmentSeconds) << "the stall's lag is gone";
}

TEST_F(LiveTest, APauseIsTheViewersOwnLag) {
    kxp::LogCapture log;
    // A buffer that fills while paused: the reader waits through the pause.
    start(64 << 10);
    player->pause();
    kxp::RunLoop::main().runUntil([] { return false; }, 5.0);
    player->play();
    kxp::RunLoop::main().runUntil([] { return false; }, 2.0);
    EXPECT_GT(lag(), 3.0) << "it plays on from where it was paused";
    EXPECT_FALSE(player->liveWindow().atEdge);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("behind the live edge"), std::string::npos) << line;
}

// An input with no length that cannot seek (a transport stream over a
// server that neither sizes nor ranges its answer) is live as well: its
// window is the position alone, and a seek is refused.
TEST(UnseekableLiveTest, AnInputOfNoLengthThatCannotSeekIsLiveWithoutAWindow) {
    test::useRealClock();
    kxtest::ScratchDir dir;
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=25 "
                           "-t 8 -c:v libx264 -preset ultrafast -g 25 -f mpegts " +
                           dir / "clip.ts")
                              .c_str()),
              0);
    kxtest::FaultServer server(dir.path(), 60);
    ASSERT_TRUE(server.running());
    auto run = [](const std::function<bool()>& c, double timeout = 15.0) { return kxp::RunLoop::main().runUntil(c, timeout); };
    for (const char* path : {"_noframing/clip.ts", "clip.ts"}) {
        SCOPED_TRACE(path);
        auto player = FFmpegPlayer::create(server.url(path), playerOptions(PlayerSetup{10 << 20, true, 10 * 1000 * 1000}),
                                           nullptr);
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(run([&] { return player->isPreparedToPlay() && player->currentPlaybackTime() > 1.0; }));
        const bool unsized = std::string(path).rfind("_noframing", 0) == 0;
        const LiveWindow w = player->liveWindow();
        EXPECT_EQ(w.live, unsized);
        if (unsized) {
            EXPECT_TRUE(w.atEdge);
            EXPECT_EQ(w.start, w.end);
            EXPECT_NEAR(w.end, player->currentPlaybackTime(), 0.2) << "the window is the position";
        }
        const double before = player->currentPlaybackTime();
        player->setCurrentPlaybackTime(0.0);
        kxp::RunLoop::main().runUntil([] { return false; }, 0.5);
        if (unsized) EXPECT_GT(player->currentPlaybackTime(), before) << "the seek back is refused";
        else EXPECT_LT(player->currentPlaybackTime(), before) << "a sized file seeks";
        player->shutdown();
    }
}

}  // namespace
}  // namespace kxe
