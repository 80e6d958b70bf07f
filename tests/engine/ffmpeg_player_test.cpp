// The FFmpeg engine beyond the contract: options read at the open, media
// without audio or video, the hardware fallback, buffering figures, and
// what the sink is given.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/support/cores.h"
#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "tests/engine/engine_test_support.h"

namespace kxe {
namespace {

// Upper bound in real seconds for one wait. A wait returns as soon as its condition holds, so a
// generous value costs time only when a test is about to fail.
constexpr double kTimeout = 10.0;

// Holds a reference to each frame it is given, so a test can still compare or convert frames after
// the player has been shut down. onMain is sticky: one call from another thread turns it false for
// good.
class RecordingSink final : public VideoSink {
public:
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override {
        onMain = onMain && kxp::isMainThread();
        frames.push_back(frame);
    }
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    bool onMain = true;
};

// Counts what one player posts. The observers are registered under this object's own address and
// capture it, so a Watch must stay where it was built; its destructor unregisters both at once.
// Tests declare it after the player. reason stays -1 until the first finish.
struct Watch {
    explicit Watch(const std::shared_ptr<Player>& p) : sender(p.get()) {
        auto& nc = kxp::NotificationCenter::defaultCenter();
        nc.addObserver(this, PlaybackDidFinishNotification, sender, [this](const kxp::Notification& n) {
            ++finished;
            reason = static_cast<int>(n.userInfo.integerForKey(PlaybackDidFinishReasonUserInfoKey));
        });
        nc.addObserver(this, FirstVideoFrameRenderedAfterSeekNotification, sender,
                       [this](const kxp::Notification&) { ++firstAfterSeek; });
    }
    ~Watch() { kxp::NotificationCenter::defaultCenter().removeObserver(this); }
    const void* sender;
    int finished = 0;
    int reason = -1;
    int firstAfterSeek = 0;
};

class FFmpegPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { test::useRealClock(); }
    // An ASSERT that fails returns from the test at once, so the players are kept in a list and
    // shut down here. Tests that already did so themselves reach this a second time, which means
    // shutdown() has to accept repeated calls.
    void TearDown() override {
        for (auto& p : players) p->shutdown();
        test::useRealClock();
    }
    std::shared_ptr<FFmpegPlayer> make(const std::string& sample, std::shared_ptr<Options> options = nullptr,
                                       std::shared_ptr<VideoSink> sink = nullptr) {
        auto p = FFmpegPlayer::create(test::samplePath(sample), options ? options : Options::defaultOptions(), sink);
        players.push_back(p);
        return p;
    }
    bool run(const std::function<bool()>& c, double timeout = kTimeout) { return kxp::RunLoop::main().runUntil(c, timeout); }
    std::vector<std::shared_ptr<FFmpegPlayer>> players;
};

TEST_F(FFmpegPlayerTest, OptionsSetRightAfterPrepareReachTheOpen) {
    auto options = Options::defaultOptions();
    auto p = make("sample_360p.mp4", options);
    Watch w(p);
    p->setShouldAutoplay(false);
    p->prepareToPlay();
    // The player shares this options object, so the late change is seen only if options are read
    // when the input is opened and not copied by prepareToPlay(). With keyframes 2 s apart, a seek
    // to 5.0 without the option would show the picture at 4.0 and miss the check below.
    options->setPlayerOption("enable-accurate-seek", 1);  // the controller does this after prepare
    ASSERT_TRUE(run([&] { return p->isPreparedToPlay(); }));
    p->setCurrentPlaybackTime(5.0);
    ASSERT_TRUE(run([&] { return w.firstAfterSeek == 1; }));
    ASSERT_TRUE(p->thumbnailImageAtCurrentTime());
    // The tolerance is slightly more than one picture at 30 a second (0.033 s), so the picture
    // next to the target still passes but a keyframe a second away does not.
    EXPECT_NEAR(p->thumbnailImageAtCurrentTime()->pts, 5.0, 0.04);
}

// Each plays its last seconds and must end on its own.
TEST_F(FFmpegPlayerTest, ItemsWithoutAudioWithoutVideoAndOverHlsPlayToTheEnd) {
    struct Case {
        const char* sample;
        bool pictures;
    };
    for (Case c : {Case{"video_only.mp4", true}, Case{"audio_only.m4a", false}, Case{"hls/index.m3u8", true}}) {
        SCOPED_TRACE(c.sample);
        auto sink = std::make_shared<RecordingSink>();
        auto p = make(c.sample, nullptr, sink);
        Watch w(p);
        p->setShouldAutoplay(true);
        p->prepareToPlay();
        ASSERT_TRUE(run([&] { return p->isPreparedToPlay(); }));
        EXPECT_NEAR(p->duration(), 10.0, 0.3);
        // Seeking to 8.6 leaves about 1.4 s of each ten-second item to play, which keeps the three
        // real-time runs short while still reaching the natural end.
        p->setCurrentPlaybackTime(8.6);
        ASSERT_TRUE(run([&] { return w.finished > 0; }));
        EXPECT_EQ(w.reason, FinishReasonPlaybackEnded);
        EXPECT_EQ(w.firstAfterSeek, 1) << "the seek completes with or without pictures";
        EXPECT_EQ(!sink->frames.empty(), c.pictures);
        // At the end the clock has to rest on the duration, whichever stream ran out last, and the
        // buffer figures have to agree with it: progress full and the playable part reaching to
        // the end.
        EXPECT_NEAR(p->currentPlaybackTime(), p->duration(), 0.05);
        EXPECT_EQ(p->bufferingProgress(), 100);
        EXPECT_NEAR(p->playableDuration(), p->duration(), 0.05);
        p->shutdown();
    }
}

TEST_F(FFmpegPlayerTest, HardwareDecodingFallsBackToSoftwareAndSaysSoOnce) {
    kxp::LogCapture log;
    auto options = Options::defaultOptions();
    options->setPlayerOption("videotoolbox", 1);
    auto sink = std::make_shared<RecordingSink>();
    auto p = make("sample_360p.mp4", options, sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return sink->frames.size() >= 3; }));
    int said = 0;
    for (const auto& line : log.lines()) {
        // A line counts once even if it holds both phrases. The sum must be exactly 1, so the test
        // passes on a machine with or without working hardware decoding, but fails if the outcome
        // is never logged or is logged again for later pictures.
        said += line.find("decoding in software") != std::string::npos || line.find("hardware decoding with") != std::string::npos;
    }
    EXPECT_EQ(said, 1);
}

TEST_F(FFmpegPlayerTest, SinkGetsFullSizePicturesInOrderOnTheMainThread) {
    auto sink = std::make_shared<RecordingSink>();
    auto p = make("sample_360p.mp4", nullptr, sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return sink->frames.size() >= 10; }));
    EXPECT_TRUE(sink->onMain);
    for (size_t i = 1; i < sink->frames.size(); ++i) EXPECT_GT(sink->frames[i]->pts, sink->frames[i - 1]->pts);
    const auto& f = *sink->frames.back();
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 360);
    // This compares pointers: the thumbnail has to be the very frame last handed to the sink.
    // Frames arrive on the main thread and the run loop does not turn between the wait and this
    // line, so no newer one can slip in.
    EXPECT_EQ(p->thumbnailImageAtCurrentTime(), sink->frames.back());
    // testsrc2 is never black: an unconverted buffer would be zeros.
    auto image = f.bgra();
    ASSERT_TRUE(image);
    const auto& px = image->pixels;
    size_t nonzero = 0;
    // This adds up the OR of the three colour bytes of each pixel, so it is a sum and not a count.
    // Alpha is left out because it would make even a black picture nonzero. For tightly packed 640
    // by 360 pixels the bound is 921600 / 8 = 115200, an average of one half per pixel.
    for (size_t i = 0; i < px.size(); i += 4) nonzero += px[i] | px[i + 1] | px[i + 2];
    EXPECT_GT(nonzero, px.size() / 8);
    EXPECT_EQ(px[3], 0xff) << "opaque";
}

// An item started at a position with accurate seek shows the picture at that
// position first, nothing before it: on one core (the playback decoder
// catches up) and on every core (the catch-up decoder does, opened before
// the first picture), on keyframes, just before one and between them.
TEST_F(FFmpegPlayerTest, StartingAtAPositionShowsThePictureThereFirst) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one = kxtest::firstCoreOf(all);
    for (const cpu_set_t* cores : {&one, &all}) {
        // The engine's threads take the affinity of the thread that starts them.
        ASSERT_EQ(sched_setaffinity(0, sizeof *cores, cores), 0);
        // At 30 pictures a second each target falls exactly on a picture: 5.0 is number 150, 3.9
        // is 117, 4.0 is 120, 0.5 is 15 and 8.3 is 249. The 0.02 tolerance below is less than one
        // picture, so a neighbour fails. With keyframes every 2 s, 4.0 is on one and 3.9 just
        // before it.
        for (double target : {5.0, 3.9, 4.0, 0.5, 8.3}) {
            SCOPED_TRACE(std::to_string(CPU_COUNT(cores)) + " cores, start at " + std::to_string(target));
            auto options = Options::defaultOptions();
            options->setPlayerOption("enable-accurate-seek", 1);
            auto sink = std::make_shared<RecordingSink>();
            auto p = make("sample_360p.mp4", options, sink);
            Watch w(p);
            p->setShouldAutoplay(true);
            // The position is set before prepareToPlay(), so it is where the item starts and not a
            // seek away from a playing picture. Nothing from the beginning may reach the sink
            // first.
            p->setCurrentPlaybackTime(target);
            p->prepareToPlay();
            ASSERT_TRUE(run([&] { return sink->frames.size() >= 3; }));
            EXPECT_NEAR(sink->frames.front()->pts, target, 0.02);
            EXPECT_NEAR(sink->frames[1]->pts - sink->frames[0]->pts, 1.0 / 30, 0.005) << "then on from there";
            p->shutdown();
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// Pictures are posted as decoded: a sink that draws nothing (headless,
// untimed, or every picture superseded before a frame is drawn) costs no
// conversion at all; the one asked for is converted once.
TEST_F(FFmpegPlayerTest, PicturesNobodyDrawsAreNeverConverted) {
    for (bool untimed : {true, false}) {
        SCOPED_TRACE(untimed ? "untimed" : "timed");
        // The counter is static and shared by all pictures in the process, so only its difference
        // from this reading means anything. Earlier tests may already have raised it.
        const uint64_t before = ff::DecodedPicture::conversions();
        auto sink = std::make_shared<RecordingSink>();
        auto options = Options::defaultOptions();
        options->setPlayerOption("untimed", untimed ? 1 : 0);
        options->setPlayerOption("framedrop", untimed ? 0 : 1);
        auto p = make("sample_360p.mp4", options, sink);
        Watch watch(p);
        p->setShouldAutoplay(true);
        p->prepareToPlay();
        if (untimed) ASSERT_TRUE(run([&] { return watch.finished > 0; }));
        else ASSERT_TRUE(run([&] { return sink->frames.size() >= 15; }));
        // Shutting down first fixes the set of frames before the counter is read. The sink still
        // owns its last frame, and bgra() must be able to convert it without the player.
        p->shutdown();
        EXPECT_GE(sink->frames.size(), 15u);
        EXPECT_EQ(ff::DecodedPicture::conversions(), before);
        ASSERT_TRUE(sink->frames.back()->bgra());
        EXPECT_EQ(ff::DecodedPicture::conversions(), before + 1);
    }
}

// An accurate seek catches up on a decoder of its own and hands over to the
// steady one at the next keyframe (every 2 s in the samples): the pictures
// go on frame by frame across it, none lost, none twice, whenever it comes
// (the catch-up decoder opens at the first).
TEST_F(FFmpegPlayerTest, AnAccurateSeekGoesOnFrameByFrameAcrossTheNextKeyframe) {
    // At 30 pictures a second these counts place the seek about 0.1, 0.4 and 1 s into playback,
    // all before the keyframe at 2 s, so the catch-up decoder is met at different stages of its
    // opening.
    for (size_t shownBeforeSeek : {3u, 12u, 30u}) {
        SCOPED_TRACE(shownBeforeSeek);
        auto options = Options::defaultOptions();
        options->setPlayerOption("enable-accurate-seek", 1);
        // Dropping has to be off: a picture left out for being late would open a gap that looks
        // the same as one lost in the handover.
        options->setPlayerOption("framedrop", 0);
        auto sink = std::make_shared<RecordingSink>();
        auto p = make("sample_720p.mp4", options, sink);
        p->setShouldAutoplay(true);
        p->prepareToPlay();
        ASSERT_TRUE(run([&] { return sink->frames.size() >= shownBeforeSeek; }));
        size_t firstAfterSeek = 0;
        int observer = 0;
        kxp::NotificationCenter::defaultCenter().addObserver(
            &observer, FirstVideoFrameRenderedAfterSeekNotification, static_cast<const Player*>(p.get()),
            [&](const kxp::Notification&) { firstAfterSeek = sink->frames.size() - 1; });
        p->setCurrentPlaybackTime(3.8);
        // Waiting until 4.4 takes playback across the keyframe at 4.0, with about 6 pictures
        // before it and 12 after it to check for continuity.
        ASSERT_TRUE(run([&] { return firstAfterSeek > 0 && sink->frames.back()->pts >= 4.4; }));
        kxp::NotificationCenter::defaultCenter().removeObserver(&observer);
        EXPECT_NEAR(sink->frames[firstAfterSeek]->pts, 3.8, 1.0 / 30 + 1e-3);
        for (size_t i = firstAfterSeek + 1; i < sink->frames.size(); ++i) {
            SCOPED_TRACE(sink->frames[i]->pts);
            // One step is 0.033 s. A lost picture would give 0.067 and a repeated one 0, both far
            // outside the 1 ms tolerance.
            EXPECT_NEAR(sink->frames[i]->pts - sink->frames[i - 1]->pts, 1.0 / 30, 1e-3);
        }
        p->shutdown();
    }
}

TEST_F(FFmpegPlayerTest, RateAndVolumeStayInRangeAndRateZeroHoldsTheClock) {
    auto p = make("sample_360p.mp4");
    struct Case {
        float in, out;
    };
    // Positive rates are held between 0.5 and 2, so 0.1 becomes 0.5 and 5 becomes 2. Zero is a
    // value of its own and is not raised to 0.5; negative rates become zero.
    for (Case c : {Case{1.0f, 1.0f}, Case{5.0f, 2.0f}, Case{0.1f, 0.5f}, Case{1.5f, 1.5f}, Case{0.0f, 0.0f}, Case{-1.0f, 0.0f}}) {
        p->setPlaybackRate(c.in);
        EXPECT_FLOAT_EQ(p->playbackRate(), c.out) << c.in;
    }
    p->setPlaybackRate(0.0f);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return (p->loadState() & LoadStatePlaythroughOK) != 0; }));
    double t = p->currentPlaybackTime();
    // The condition is never true, so this lets the run loop work for the full 0.3 s. A running
    // clock would move by about that much, fifteen times the tolerance below.
    run([] { return false; }, 0.3);
    EXPECT_NEAR(p->currentPlaybackTime(), t, 0.02);
    for (Case c : {Case{0.25f, 0.25f}, Case{5.0f, 1.0f}, Case{-1.0f, 0.0f}}) {
        p->setPlaybackVolume(c.in);
        EXPECT_FLOAT_EQ(p->playbackVolume(), c.out) << c.in;
    }
}

// The server sends the first 300 kB (about three seconds) and then nothing.
TEST_F(FFmpegPlayerTest, AnInputThatRunsDryStallsAndShutdownStillReturnsAtOnce) {
    test::FaultServer server;
    ASSERT_GT(server.port(), 0);
    auto p = FFmpegPlayer::create(server.url("/_stall_after/300000/sample_360p.mp4"), Options::defaultOptions(), nullptr);
    players.push_back(p);
    std::vector<int> states;
    int observer = 0;
    kxp::NotificationCenter::defaultCenter().addObserver(&observer, LoadStateDidChangeNotification, p.get(),
                                                         [&](const kxp::Notification&) { states.push_back(p->loadState()); });
    // Double speed uses up the three seconds the server sends in about half the time, so the stall
    // comes sooner.
    p->setPlaybackRate(2.0f);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    EXPECT_TRUE(run([&] { return (p->loadState() & LoadStateStalled) != 0; }));
    // The callback refers to states, a local of this test, so it has to be removed before the test
    // returns. Removing it here also keeps the shutdown below from adding states.
    kxp::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_FALSE(states.empty());
    // A stall adds its own flag and withdraws PlaythroughOK, but Playable remains. The last
    // recorded state is checked, so the notification must have been posted with the new flags
    // already in place.
    EXPECT_TRUE(states.back() & LoadStateStalled);
    EXPECT_FALSE(states.back() & LoadStatePlaythroughOK);
    EXPECT_TRUE(states.back() & LoadStatePlayable);
    EXPECT_LT(p->bufferingProgress(), 100);
    EXPECT_GT(p->currentPlaybackTime(), 1.0);
    EXPECT_LT(p->playableDuration(), 6.0);
    // Without a time-out the stalled read would wait for ever: a generous
    // bound still tells.
    auto t0 = std::chrono::steady_clock::now();
    p->shutdown();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
}

TEST_F(FFmpegPlayerTest, AReadTimeOutPlaysOutTheBufferThenFinishesWithTheError) {
    test::FaultServer server;
    ASSERT_GT(server.port(), 0);
    auto options = Options::defaultOptions();
    options->setFormatOption("timeout", 300000);
    auto p = FFmpegPlayer::create(server.url("/_stall_after/300000/sample_360p.mp4"), options, nullptr);
    players.push_back(p);
    Watch w(p);
    p->setPlaybackRate(2.0f);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    // The reader fails while buffered media is still waiting. The error has to be held back until
    // that has played: if it ended playback at once, the position would not get past 1.5.
    ASSERT_TRUE(run([&] { return w.finished > 0; }));
    EXPECT_EQ(w.reason, FinishReasonPlaybackError);
    EXPECT_EQ(p->lastError(), ErrorCode::IoTimeout);
    EXPECT_GT(p->currentPlaybackTime(), 1.5) << "the buffered part was played";
}

TEST_F(FFmpegPlayerTest, PauseRightAfterPrepareOutweighsAutoplay) {
    auto p = make("sample_360p.mp4");
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    // No run loop turn separates this from prepareToPlay(), so the pause comes before the item is
    // reported prepared. Autoplay must not override it when preparation completes.
    p->pause();
    ASSERT_TRUE(run([&] { return p->isPreparedToPlay(); }));
    EXPECT_EQ(p->playbackState(), PlaybackStatePaused);
    EXPECT_FALSE(p->isPlaying());
}

// SDL's dummy driver plays into nothing in real time: the device path and
// its clock, without a sound card.
TEST_F(FFmpegPlayerTest, TheAudioDeviceDrivesTheClock) {
    ::setenv("KX_AUDIO", "sdl", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    kxp::LogCapture log;
    auto p = make("sample_360p.mp4");
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    // The result is stored and asserted only after KX_AUDIO is back at "null". A failing ASSERT
    // here would return first and leave later tests in the process on the SDL device.
    bool ok = run([&] { return p->currentPlaybackTime() > 0.3; });
    ::setenv("KX_AUDIO", "null", 1);
    ASSERT_TRUE(ok);
    if (!log.contains("audio output sdl")) GTEST_SKIP() << "SDL has no dummy audio driver here";
    // Both clocks are read after playback has passed 0.3 s, which keeps the start-up delay of the
    // device out of the comparison. wall() is read again at the check, so the time the wait
    // overshoots counts on both sides.
    double media0 = p->currentPlaybackTime();
    auto wall0 = std::chrono::steady_clock::now();
    auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(); };
    run([&] { return wall() >= 1.0; });
    EXPECT_NEAR(p->currentPlaybackTime() - media0, wall(), 0.25);
}

// A display that takes 60 ms a picture keeps up with half the pictures:
// with framedrop the late ones are left out and the clock holds its pace;
// without, every picture is shown.
TEST_F(FFmpegPlayerTest, FramedropLeavesOutLatePicturesOnlyWhenAsked) {
    class SlowSink final : public VideoSink {
    public:
        void presentFrame(std::shared_ptr<const VideoFrame>) override {
            ++count;
            // The sink is called on the main thread, so this sleep holds up the next picture.
            // Twenty pictures take 1.2 s, in which 36 fall due at 30 a second: about 16 have to be
            // dropped to keep pace, well over the 5 asked for.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        int count = 0;
    };
    for (int drop : {1, 0}) {
        SCOPED_TRACE(drop);
        auto options = Options::defaultOptions();
        options->setPlayerOption("framedrop", drop);
        auto sink = std::make_shared<SlowSink>();
        auto p = make("sample_360p.mp4", options, sink);
        p->setShouldAutoplay(true);
        p->prepareToPlay();
        ASSERT_TRUE(run([&] { return sink->count >= 20; }));
        if (drop) EXPECT_GT(p->droppedFrames(), 5);
        else EXPECT_EQ(p->droppedFrames(), 0);
        // The statistics count the same pictures; without framedrop they go
        // late. It plays on, so their count lies between two readings.
        const auto before = p->droppedFrames();
        const auto figures = p->statistics();
        const auto after = p->droppedFrames();
        EXPECT_GE(figures.picturesDropped, before);
        EXPECT_LE(figures.picturesDropped, after);
        EXPECT_NEAR(static_cast<double>(figures.picturesShown), sink->count, 2);
        if (!drop) {
            EXPECT_GT(figures.picturesLate, 5);
        }
        p->shutdown();
    }
}

// What the statistics overlay shows of an item: its streams as they are,
// the pictures shown, and the dropped ones counted apart from them (a slow
// build on a loaded machine may drop a few, so only their share is bound).
TEST_F(FFmpegPlayerTest, StatisticsDescribeTheStreamsAndCountThePictures) {
    auto p = make("sample_720p.mp4");
    EXPECT_TRUE(p->statistics().videoCodec.empty()) << "nothing is known before the open";
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return p->currentPlaybackTime() > 1.0; }));
    const auto s = p->statistics();
    EXPECT_EQ(s.videoCodec, "h264");
    EXPECT_EQ(s.videoProfile, "High");
    EXPECT_EQ(s.storedWidth, 1280);
    EXPECT_EQ(s.storedHeight, 720);
    EXPECT_EQ(s.shownWidth, 1280);
    EXPECT_EQ(s.shownHeight, 720);
    EXPECT_EQ(s.colour, "bt709/bt709/limited");
    EXPECT_DOUBLE_EQ(s.frameRate, 30);
    EXPECT_GE(s.decoderThreads, 1);
    EXPECT_FALSE(s.hardwareDecoding);
    // About 30 pictures are due by the time the clock passes 1.0; asking for more than 20 leaves
    // room for a few dropped on a slow machine.
    EXPECT_GT(s.picturesShown, 20);
    EXPECT_GE(s.picturesDropped, 0);
    EXPECT_LT(s.picturesDropped, s.picturesShown);
    EXPECT_GT(s.bitRate, 0);
    EXPECT_GT(s.bufferedSeconds, 0);
    EXPECT_EQ(s.audioCodec, "aac");
    EXPECT_EQ(s.audioDevice, "null");
    p->shutdown();
}

// A budget smaller than a second of packets must neither wedge the reader
// against the decoders nor stop the item short.
TEST_F(FFmpegPlayerTest, ATinyBufferBudgetStillPlaysToTheEnd) {
    auto options = Options::defaultOptions();
    // Going by the 300 kB that hold about three seconds of this clip, 16 KiB is roughly 0.16 s of
    // media. A fixed demand for more buffered time could never be met, which is why a full budget
    // must count as enough to play through.
    options->setPlayerOption("max-buffer-size", 16 * 1024);
    auto sink = std::make_shared<RecordingSink>();
    auto p = make("sample_360p.mp4", options, sink);
    Watch w(p);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return (p->loadState() & LoadStatePlaythroughOK) != 0; })) << "a full budget counts as enough";
    p->setCurrentPlaybackTime(8.5);
    ASSERT_TRUE(run([&] { return w.finished > 0; }));
    EXPECT_EQ(w.reason, FinishReasonPlaybackEnded);
    EXPECT_GT(sink->frames.size(), 30u);
}

// The option set the player controller builds, on each kind of item.
TEST_F(FFmpegPlayerTest, TheControllersOptionSetPlaysEveryKindOfItem) {
    for (const char* sample : {"sample_720p.mp4", "hls/index.m3u8", "audio_only.m4a"}) {
        SCOPED_TRACE(sample);
        auto options = Options::defaultOptions();
        options->setPlayerOption("framedrop", 1);
        options->setFormatOption("reconnect", 1);
        options->setFormatOption("probesize", 16384);
        options->setPlayerOption("max-buffer-size", int64_t{10} << 20);
        options->setPlayerOption("enable-accurate-seek", 1);
        options->setFormatOption("timeout", 30000000);
        auto p = make(sample, options);
        Watch w(p);
        p->setPauseInBackground(false);
        p->setShouldAutoplay(true);
        p->setScalingMode(ScalingMode::AspectFit);
        p->prepareToPlay();
        // Set after prepareToPlay() on purpose, as a controller may do; the item must open and
        // play all the same.
        options->setPlayerOption("videotoolbox", 0);
        ASSERT_TRUE(run([&] { return (p->loadState() & LoadStatePlaythroughOK) != 0; }));
        EXPECT_NEAR(p->duration(), 10.0, 0.3);
        p->setCurrentPlaybackTime(3.5);
        ASSERT_TRUE(run([&] { return w.firstAfterSeek == 1; }));
        if (std::string(sample) != "audio_only.m4a") {
            ASSERT_TRUE(p->thumbnailImageAtCurrentTime());
            EXPECT_NEAR(p->thumbnailImageAtCurrentTime()->pts, 3.5, 0.04);
        }
        // Finishing the seek is not enough: the clock has to move on from 3.5, within 3 s and not
        // the usual 10. The item must also not be reported finished, since more than six seconds
        // remain.
        EXPECT_TRUE(run([&] { return p->currentPlaybackTime() > 3.7; }, 3.0));
        EXPECT_EQ(w.finished, 0);
        p->shutdown();
    }
}

// Through the cache form: what the first run fetched plays again with the
// server gone.
TEST_F(FFmpegPlayerTest, TheCachedPartPlaysAgainWithoutTheServer) {
    char dirTemplate[] = "/tmp/kx_engine_cache_XXXXXX";
    ASSERT_TRUE(::mkdtemp(dirTemplate));
    const std::string dir = dirTemplate;
    // Each run gets a new options object with the same two paths, so the second run shares nothing
    // with the first player but the files on disk.
    auto optionsFor = [&] {
        auto o = Options::defaultOptions();
        o->setFormatOption("cache_file_path", dir + "/a.mp4");
        o->setFormatOption("cache_map_path", dir + "/a.mp4.map");
        o->setFormatOption("parse_cache_map", 1);
        o->setFormatOption("auto_save_map", 1);
        return o;
    };
    // Plays only from 8.5 to the end and returns true for a natural end, false for an error or a
    // time-out. The player is shut down before returning, so the first run has let go of the cache
    // files before the second opens them.
    auto playTail = [&](const std::string& url) {
        auto p = FFmpegPlayer::create(url, optionsFor(), nullptr);
        players.push_back(p);
        Watch w(p);
        p->setShouldAutoplay(true);
        p->prepareToPlay();
        p->setCurrentPlaybackTime(8.5);
        bool ended = run([&] { return w.finished > 0; });
        int reason = w.reason;
        p->shutdown();
        return ended && reason == FinishReasonPlaybackEnded;
    };
    std::string url;
    {
        // The server lives only in this block, so it is gone before the second run. The URL is
        // kept outside because both runs must ask for the same address, port included.
        test::FaultServer server;
        ASSERT_GT(server.port(), 0);
        url = std::string(CacheUrlPrefix) + server.url("/sample_360p.mp4");
        EXPECT_TRUE(playTail(url)) << "first run, from the server";
    }
    EXPECT_TRUE(playTail(url)) << "second run, from the cache alone";
    std::remove((dir + "/a.mp4").c_str());
    std::remove((dir + "/a.mp4.map").c_str());
    ::rmdir(dir.c_str());
}

TEST_F(FFmpegPlayerTest, SeekTargetsOutsideTheItemAreHeldToIt) {
    auto p = make("sample_360p.mp4");
    Watch w(p);
    p->setShouldAutoplay(false);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return p->isPreparedToPlay(); }));
    // A target that is not a number must start no seek. The check on the next line is immediate
    // and proves little alone; the later waits for exactly 1 and then 2 completions would fail if
    // this call had produced one.
    p->setCurrentPlaybackTime(std::nan(""));
    EXPECT_EQ(w.firstAfterSeek, 0);
    p->setCurrentPlaybackTime(-5.0);
    // The position reads as the clamped target straight after the call, before the seek has
    // completed. 1e300 is held to the duration in the same way, and that seek must complete too
    // although nothing is left to play.
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 0.0);
    ASSERT_TRUE(run([&] { return w.firstAfterSeek == 1; }));
    p->setCurrentPlaybackTime(1e300);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), p->duration());
    ASSERT_TRUE(run([&] { return w.firstAfterSeek == 2; }));
}

TEST_F(FFmpegPlayerTest, PlayAfterTheEndStartsOver) {
    auto p = make("sample_360p.mp4");
    Watch w(p);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(run([&] { return p->isPreparedToPlay(); }));
    p->setCurrentPlaybackTime(9.7);
    ASSERT_TRUE(run([&] { return w.finished == 1; }));
    // isPlaying() has to be true at once, before the jump back is done. The wait then needs a
    // position under 2.0, which a player resumed at its old place near 10 could not reach.
    p->play();
    EXPECT_TRUE(p->isPlaying());
    ASSERT_TRUE(run([&] { return p->playbackState() == PlaybackStatePlaying && p->currentPlaybackTime() < 2.0; }));
}

}  // namespace
}  // namespace kxe
