// The input layer through the FFmpeg player: failures finish playback with
// their code within the time-out plus a second, the disk cache replays
// through the player with the server gone, and the seek preview reads
// through the player's cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/log.h"
#include "tests/engine/io/https_server.h"
#include "tests/engine/io/io_fixture.h"

using kxe::ErrorCode;
using kxe::errorCodeName;
using namespace kxtest;

namespace {

class CountingSink final : public kxe::VideoSink {
public:
    void presentFrame(std::shared_ptr<const kxe::VideoFrame> frame) override {
        if (frame) ++frames;
    }
    int frames = 0;
};

struct Finish {
    bool finished = false;
    int reason = -1;
    ErrorCode error = ErrorCode::None;
    double seconds = 0;  // from prepare to the finish
    int frames = 0;
    std::string description;  // the player's lastErrorDescription at the end
};

enum class PlayUntil { Finish, FirstPicture };

// Plays `url` on the real clock until it finishes (or shows its first
// picture, when asked) or `limit` seconds pass; `during` runs on each turn
// of the loop.
Finish play(const std::string& url, std::shared_ptr<kxe::Options> options, double limit,
            const std::function<void(kxe::Player&, int frames)>& during = nullptr,
            PlayUntil until = PlayUntil::Finish) {
    kxp::RunLoop& loop = kxp::RunLoop::main();
    loop.reset(std::make_shared<kxp::RealClock>());
    auto sink = std::make_shared<CountingSink>();
    auto player = kxe::FFmpegPlayer::create(url, options, sink);
    player->setShouldAutoplay(true);
    Finish f;
    int observer = 0;
    kxp::NotificationCenter::defaultCenter().addObserver(
        &observer, kxe::PlaybackDidFinishNotification, static_cast<const kxe::Player*>(player.get()),
        [&](const kxp::Notification& n) {
            f.finished = true;
            f.reason = static_cast<int>(n.userInfo.integerForKey(kxe::PlaybackDidFinishReasonUserInfoKey));
            f.error = static_cast<ErrorCode>(n.userInfo.integerForKey(kxe::PlaybackDidFinishErrorUserInfoKey));
        });
    auto t0 = std::chrono::steady_clock::now();
    player->prepareToPlay();
    while (!f.finished && !(until == PlayUntil::FirstPicture && sink->frames > 0) && secondsSince(t0) < limit) {
        loop.runOnce(0.005);
        if (during) during(*player, sink->frames);
    }
    f.seconds = secondsSince(t0);
    kxp::NotificationCenter::defaultCenter().removeObserver(&observer);
    f.description = player->lastErrorDescription();
    player->shutdown();
    f.frames = sink->frames;
    return f;
}

class PlayerInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()); }
    ServedDir served_;
    FaultServer server_{served_.dir().path()};
};

TEST_F(PlayerInput, InputFailuresFinishWithTheirCodeWithinTheTimeOut) {
    struct Case {
        const char* path;
        const char* code;
        int maxRequests = 20;
        const char* said = "";  // begins the description, the address follows
    };
    FaultServer gone(served_.dir().path());
    const std::string closedPort = gone.url("sample_360p.mp4");
    gone.stop();
    const double timeout = 1.0;
    for (const Case& c : std::vector<Case>{{"_404", "IoHttpClientError", 20, "The server answered 404 Not Found for "},
                                           {"_500", "IoHttpServerError", 20, "The server answered 500 Internal Server Error for "},
                                           {"_redirect/0", "IoTooManyRedirects"},
                                           {"_stall", "IoTimeout"},
                                           {"_garbage", "IoHttpServerError", 4},
                                           {"_garbage_then/sample_360p.mp4", "IoHttpServerError", 4},
                                           {"_trickle/50/sample_360p.mp4", "IoTimeout", 4},
                                           {"_drop_each/1/sample_360p.mp4", "IoNetworkUnreachable", 8},
                                           {"", "IoNetworkUnreachable"}}) {
        SCOPED_TRACE(*c.path ? c.path : "closed port");
        std::string url = *c.path ? server_.url(c.path) : closedPort;
        int before = requestCount(server_);
        Finish f = play(url, controllerOptions(timeout), timeout + 3.0);
        ASSERT_TRUE(f.finished);
        EXPECT_EQ(f.reason, kxe::FinishReasonPlaybackError);
        EXPECT_STREQ(errorCodeName(f.error), c.code);
        // In words, for the viewer: the address, never the code.
        EXPECT_EQ(f.description.rfind(c.said, 0), 0u) << f.description;
        EXPECT_NE(f.description.find(url), std::string::npos) << f.description;
        EXPECT_EQ(f.description.find(c.code), std::string::npos) << f.description;
        EXPECT_LT(f.seconds, loadedDeadline(timeout + 1.0));
        EXPECT_LE(requestCount(server_) - before, c.maxRequests);
    }
}

// A server that starts failing after the open (a resume, the cache's
// upstream, a later segment) is described by the status it answered, which
// FFmpeg reports only as "5XX".
TEST_F(PlayerInput, ServerErrorsAfterTheOpenSayTheirStatus) {
    struct Case {
        std::string path;
        bool cached = false;
    };
    writeFile(served_.path("status_late.m3u8"), failingPlaylist(2, 4, "_status/503/"));
    // The server keeps each path's drop: the cached row has its own.
    for (const Case& c : std::vector<Case>{{"_drop_then_status/300000/503/sample_360p.mp4"},
                                           {"_drop_then_status/300001/503/sample_360p.mp4", true},
                                           {"status_late.m3u8"}}) {
        SCOPED_TRACE(c.path + (c.cached ? " cached" : ""));
        ScratchDir cache;
        auto options = controllerOptions(1.0);
        options->setPlayerOption("untimed", 1);
        if (c.cached) setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
        const std::string url = server_.url(c.path);
        Finish f = play(c.cached ? std::string(kxe::CacheUrlPrefix) + url : url, options, 20.0);
        ASSERT_TRUE(f.finished);
        EXPECT_GT(f.frames, 0);
        EXPECT_STREQ(errorCodeName(f.error), "IoHttpServerError");
        EXPECT_EQ(f.description, "The server answered 503 Service Unavailable for " + url);
    }
}

// A body cut short (a chunk size that cannot be read, a chunk that never
// arrives, fewer bytes than its length) or an HLS segment that stalls or is
// missing: the play fails once what arrived has played, never ends as if the
// item were over. Through the disk cache too, where the item has a length.
TEST_F(PlayerInput, EarlyEndsFinishAsFailuresAfterWhatArrivedHasPlayed) {
    struct Case {
        std::string path;
        const char* code;
        bool cached = false;
    };
    writeFile(served_.path("stall_late.m3u8"), failingPlaylist(2, 4, "_stall_after/40000/"));
    writeFile(served_.path("missing_late.m3u8"), failingPlaylist(2, 4, ""));
    // Only the stall waits for its time-out; for the cuts it is kept long, so
    // that slow resumes (a sanitizer build) still give up as cuts, not stalls.
    for (const Case& c : std::vector<Case>{{"_chunk_bad/300000/sample_360p.mp4", "IoNetworkUnreachable"},
                                           {"_chunk_huge/300000/sample_360p.mp4", "IoNetworkUnreachable"},
                                           {"_chunk_bad/300000/sample_360p.mp4", "IoNetworkUnreachable", true},
                                           {"_short/300000/sample_360p.mp4", "IoNetworkUnreachable"},
                                           {"_short/300000/sample_360p.mp4", "IoNetworkUnreachable", true},
                                           {"stall_late.m3u8", "IoTimeout"},
                                           {"missing_late.m3u8", "IoHttpClientError"}}) {
        SCOPED_TRACE(c.path + (c.cached ? " cached" : ""));
        ScratchDir cache;
        auto options = controllerOptions(std::strcmp(c.code, "IoTimeout") == 0 ? 1.0 : 5.0);
        options->setPlayerOption("untimed", 1);
        if (c.cached) setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
        const std::string url = server_.url(c.path);
        Finish f = play(c.cached ? std::string(kxe::CacheUrlPrefix) + url : url, options, 20.0);
        ASSERT_TRUE(f.finished);
        EXPECT_EQ(f.reason, kxe::FinishReasonPlaybackError);
        EXPECT_STREQ(errorCodeName(f.error), c.code);
        EXPECT_GT(f.frames, 0);
    }
}

// Through the player, an untrusted https server finishes playback with the
// certificate's own code, and the log names the host and the reason; the
// same server plays once the player trusts its CA, or with the insecure
// switch (said in the log).
TEST_F(PlayerInput, RefusedCertificateFinishesWithItsCodeAndReason) {
    HttpsServer https(served_.dir().path());
    if (!https.available()) GTEST_SKIP() << https.why();
    ASSERT_TRUE(https.running()) << https.why();
    kxp::LogCapture log;
    Finish refused = play(https.url(HttpsServer::SelfSigned, "sample_360p.mp4"), controllerOptions(2.0), 30.0);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.reason, kxe::FinishReasonPlaybackError);
    EXPECT_STREQ(errorCodeName(refused.error), "IoCertificateRefused");
    EXPECT_TRUE(log.contains("the certificate of 127.0.0.1 was refused (SSL certificate problem: self-signed"));
    EXPECT_EQ(refused.frames, 0);

    auto trusting = controllerOptions(2.0);
    trusting->setFormatOption("ca_file", https.caFile());
    auto insecure = controllerOptions(2.0);
    insecure->setFormatOption("tls_insecure", 1);
    for (auto& [url, options] : {std::pair{https.url(HttpsServer::Trusted, "sample_360p.mp4"), trusting},
                                 std::pair{https.url(HttpsServer::SelfSigned, "sample_360p.mp4"), insecure}}) {
        SCOPED_TRACE(url);
        // A handshake under a sanitizer on a loaded machine takes seconds.
        Finish played = play(url, options, 30.0, nullptr, PlayUntil::FirstPicture);
        EXPECT_FALSE(played.finished && played.reason == kxe::FinishReasonPlaybackError);
        EXPECT_GT(played.frames, 0);
    }
    EXPECT_TRUE(log.contains("certificates are not verified for " + https.url(HttpsServer::SelfSigned, "sample_360p.mp4")));
}

// A FIFO with no writer would block the open in the kernel, where no
// shutdown reaches it: it finishes at once instead.
TEST_F(PlayerInput, LocalFifoFinishesAtOnceWithItsCode) {
    ScratchDir dir;
    const std::string fifo = dir / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Should the open block after all, a writer comes and goes so the test
    // fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        auto t0 = std::chrono::steady_clock::now();
        while (!done && secondsSince(t0) < 5.0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    Finish f = play(fifo, controllerOptions(2.0), 10.0);
    done = true;
    rescue.join();
    ASSERT_TRUE(f.finished);
    EXPECT_EQ(f.reason, kxe::FinishReasonPlaybackError);
    EXPECT_STREQ(errorCodeName(f.error), "IoNamedPipe");
    EXPECT_EQ(f.description, fifo + " is a named pipe, not a media file");
    EXPECT_LT(f.seconds, loadedDeadline(1.0));
}

TEST_F(PlayerInput, AMissingFileIsSaidByItsPath) {
    ScratchDir dir;
    const std::string missing = dir / "gone.mp4";
    for (const std::string& url : {missing, "file:" + missing}) {
        Finish f = play(url, controllerOptions(2.0), 10.0);
        ASSERT_TRUE(f.finished) << url;
        EXPECT_STREQ(errorCodeName(f.error), "IoFileNotFound");
        EXPECT_EQ(f.description, "No file at " + missing);
    }
}

// A body without a length that ends at the close, and a server that ignores
// Range under a seek back and forth: each plays to its end.
TEST_F(PlayerInput, ServersThatEndOrSeekOddlyStillPlayToTheEnd) {
    struct Case {
        const char* path;
        bool seek;
    };
    for (const Case& c : std::vector<Case>{{"_noframing/sample_360p.mp4", false},
                                           {"_norange/sample_360p.mp4", true},
                                           {"sample_360p.mp4", true}}) {
        SCOPED_TRACE(c.path);
        auto options = controllerOptions(2.0);
        options->setPlayerOption("untimed", 1);
        int step = 0;
        Finish f = play(server_.url(c.path), options, 20.0, [&](kxe::Player& p, int frames) {
            if (!c.seek) return;
            if (step == 0 && frames >= 20) {
                p.setCurrentPlaybackTime(6.0);
                step = 1;
            } else if (step == 1 && frames >= 60) {
                p.setCurrentPlaybackTime(1.0);
                step = 2;
            }
        });
        ASSERT_TRUE(f.finished);
        EXPECT_EQ(f.reason, kxe::FinishReasonPlaybackEnded) << errorCodeName(f.error);
        EXPECT_GT(f.frames, 200);
    }
}

// The server goes silent mid-body and answers every reconnect with headers
// and no byte: playback fails one time-out after the bytes stopped, not after
// FFmpeg's rounds of reconnecting.
TEST_F(PlayerInput, StallMidBodyFinishesOneTimeOutAfterTheLastByte) {
    const double timeout = 3.0;
    auto options = controllerOptions(timeout);
    options->setPlayerOption("untimed", 1);
    // The bytes before the stall arrive at once over loopback.
    Finish f = play(server_.url("_stall_after/300000/sample_360p.mp4"), options, 20.0);
    ASSERT_TRUE(f.finished);
    EXPECT_EQ(f.reason, kxe::FinishReasonPlaybackError);
    EXPECT_STREQ(errorCodeName(f.error), "IoTimeout");
    EXPECT_GT(f.frames, 0);
    EXPECT_LT(f.seconds, loadedDeadline(timeout + 1.0));
}

TEST_F(PlayerInput, CacheReplaysThroughThePlayerOffline) {
    ScratchDir cache;
    auto options = [&] {
        auto o = controllerOptions(2.0);
        o->setPlayerOption("untimed", 1);
        setCachePaths(*o, cache / "videos/sample_360p.mp4", cache / "videos/map/sample_360p.mp4.tmp");
        return o;
    };
    const std::string url = std::string(kxe::CacheUrlPrefix) + server_.url("sample_360p.mp4");
    Finish first = play(url, options(), 20.0);
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.reason, kxe::FinishReasonPlaybackEnded) << errorCodeName(first.error);
    EXPECT_GT(first.frames, 250);

    server_.stop();
    Finish offline = play(url, options(), 20.0);
    ASSERT_TRUE(offline.finished);
    EXPECT_EQ(offline.reason, kxe::FinishReasonPlaybackEnded) << errorCodeName(offline.error);
    EXPECT_EQ(offline.frames, first.frames);

    // Without the cache the same address now fails.
    auto plain = controllerOptions(2.0);
    Finish uncached = play(server_.url("sample_360p.mp4"), plain, 30.0);
    EXPECT_EQ(uncached.reason, kxe::FinishReasonPlaybackError);
}

// How many requests the server had for `path`.
int requestsFor(const FaultServer& server, const std::string& path) {
    const std::string counts = fetchBody(server.url("_count")), key = "\"" + path + "\": ";
    const size_t at = counts.find(key);
    return at == std::string::npos ? 0 : std::atoi(counts.c_str() + at + key.size());
}

// An item held in part while it plays over a slow link: the preview's
// picture at a target held comes from the cache file, one further on as the
// cache fetches it, and the server sees no request of the preview's own.
TEST_F(PlayerInput, TheSeekPreviewReadsThroughThePlayersCache) {
    ScratchDir cache;
    auto options = controllerOptions(5.0);
    setCachePaths(*options, cache / "videos/sample_720p.mp4", cache / "videos/map/sample_720p.mp4.tmp");
    const std::string path = "/_rate/400000/sample_720p.mp4";
    std::shared_ptr<kxe::Thumbnailer> thumbs;
    std::vector<std::pair<double, double>> answers;  // target, the picture's time
    int requestsBefore = -1, requestsAfter = -1;
    Finish f = play(std::string(kxe::CacheUrlPrefix) + server_.url(path), options, 30.0, [&](kxe::Player& p, int) {
        if (!thumbs && p.currentPlaybackTime() > 0.5) {
            requestsBefore = requestsFor(server_, path);
            thumbs = p.makeThumbnailer(320, 180);
            ASSERT_NE(thumbs, nullptr);
            thumbs->setHandler([&](double target, std::shared_ptr<const kxe::VideoFrame> frame) {
                answers.emplace_back(target, frame->pts);
                // One at a time: a second request would replace the first.
                if (answers.size() == 1) thumbs->requestThumbnail(6.5);
            });
            // Held already; then one the link has not brought yet.
            thumbs->requestThumbnail(0.5);
        }
        if (answers.size() == 2 && requestsAfter < 0) requestsAfter = requestsFor(server_, path);
    });
    if (thumbs) thumbs->shutdown();
    EXPECT_TRUE(f.finished);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 0.5);
    EXPECT_NEAR(answers[0].second, 0.0, 1.0 / 30);
    EXPECT_EQ(answers[1].first, 6.5);
    EXPECT_NEAR(answers[1].second, 6.0, 1.0 / 30);
    EXPECT_GT(requestsBefore, 0);
    EXPECT_EQ(requestsAfter, requestsBefore) << "the preview asked the server itself";
}

}  // namespace
