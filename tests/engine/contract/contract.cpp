/*
 * Holds each player a harness can make to the same expectations, through the Player interface and
 * the notifications it posts. A test asks its harness for a player on a named clip, attaches a
 * Recorder before preparing it, then runs the harness until a state or a count appears. Where
 * silence is expected, deliverPosted drains the main queue first, so the check does not rest on a
 * guessed delay. Tests that need decoded pictures or a running media clock are skipped, or leave
 * out those checks, when the harness has no real media.
 */
#include "tests/engine/contract/contract.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"

namespace kxe::contract {

namespace {

using Steady = std::chrono::steady_clock;
// Seconds by the steady clock, so a change of the system time during a test does not distort a
// measured interval.
double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Every engine notification the player sends, in order.
class Recorder {
public:
    // Has to be made before prepareToPlay, or the first notifications are missed. The tests
    // declare it after the player, so it is destroyed first, while the player still exists.
    explicit Recorder(const std::shared_ptr<Player>& player) : sender_(player.get()) {
        for (const char* name : {LoadStateDidChangeNotification, PlaybackStateDidChangeNotification,
                                 PreparedToPlayDidChangeNotification, PlaybackDidFinishNotification,
                                 FirstVideoFrameRenderedAfterSeekNotification}) {
            // The sender filter keeps out other players' notifications. The block holds `this`, so
            // the recorder has to stay where it was made: a copy would not receive events.
            kxp::NotificationCenter::defaultCenter().addObserver(this, name, sender_, [this](const kxp::Notification& n) {
                events_.push_back(n);
            });
        }
    }
    // The block registered above must not outlive the vector it writes to. One call is enough for
    // the five names, as they were registered under the same observer.
    ~Recorder() { kxp::NotificationCenter::defaultCenter().removeObserver(this); }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& e : events_) n += e.name == name;
        return n;
    }
    size_t size() const { return events_.size(); }
    // Searches from the newest back and gives null when there is none. The pointer leads into
    // events_, which may move its elements when another event arrives, so use it before running
    // the harness again.
    const kxp::Notification* last(const std::string& name) const {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
    // -1 means that no finish has been told yet.
    int finishReason() const {
        auto* n = last(PlaybackDidFinishNotification);
        return n ? static_cast<int>(n->userInfo.integerForKey(PlaybackDidFinishReasonUserInfoKey)) : -1;
    }

private:
    // Serves as an identity to filter by and is not dereferenced. It does not keep the player
    // alive.
    const void* sender_;
    std::vector<kxp::Notification> events_;
};

// What a player presented and how it asked the picture to be fitted.
class RecordingSink final : public VideoSink {
public:
    // Each frame is kept, with shared ownership, so a test can still read its size and pts later,
    // even after the player has shut down.
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override { frames.push_back(std::move(frame)); }
    void setScalingMode(ScalingMode mode) override { modes.push_back(mode); }
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    std::vector<ScalingMode> modes;
};

// Seconds. A ceiling for waits on a condition, also used for seeks and for reaching the end of the
// clip, not a time the tests expect anything to take.
constexpr double kOpenTimeout = 10.0;
// Far past what an interrupted open takes, far short of a stall's forever.
constexpr double kShutdownDeadline = 5.0;

// Everything posted to the main queue so far has been delivered: a block
// posted now has run. After a shutdown nothing is posted any more, so this
// is the whole of what could still arrive, however loaded the machine.
bool deliverPosted(Harness& harness) {
    // Shared with the block because a wait that times out returns while the block is still queued.
    // A reference to a local would then be written to after it is gone.
    auto ran = std::make_shared<bool>(false);
    kxp::dispatch::async([ran] { *ran = true; });
    return harness.runUntil([ran] { return *ran; }, kOpenTimeout);
}

}  // namespace

// Puts the harness's name into each test's name, so a failure tells which player broke the
// contract. GoogleTest wants these names unique and made of letters, digits and underscores.
std::string harnessName(const ::testing::TestParamInfo<HarnessFactory>& info) { return info.param.name; }

// A new harness for each test, so nothing is carried over from the one before.
void PlayerContract::SetUp() { harness = GetParam().make(); }

// Runs after the test body, whose local player and recorder are already destroyed by then.
void PlayerContract::TearDown() { harness.reset(); }

// Prepares a "360p" player and waits until it reports ready to play through.
#define KX_PREPARE_READY(player, rec, autoplay)                                                            \
    player->setShouldAutoplay(autoplay);                                                                   \
    player->prepareToPlay();                                                                               \
    ASSERT_TRUE(harness->runUntil([&] { return (player->loadState() & LoadStatePlaythroughOK) != 0; }, kOpenTimeout)) \
        << "never ready";                                                                                  \
    ASSERT_TRUE(harness->runUntil([&] { return rec.count(LoadStateDidChangeNotification) > 0; }, kOpenTimeout))

TEST_P(PlayerContract, PrepareReportsReadyAndAutoplayPlays) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    EXPECT_EQ(p->playbackState(), PlaybackStateStopped);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_FALSE(p->isPreparedToPlay());
    // A macro, so that its ASSERTs leave this test and not just a helper. It waits for the state
    // and then for the notification, because the state can be read before the notification has
    // been delivered.
    KX_PREPARE_READY(p, rec, true);
    EXPECT_TRUE(harness->runUntil([&] { return rec.count(PreparedToPlayDidChangeNotification) == 1; }, kOpenTimeout));
    EXPECT_TRUE(p->isPreparedToPlay());
    // The load state is a set of bits, so each one is tested by itself: several can be set
    // together.
    EXPECT_TRUE(p->loadState() & LoadStatePlayable);
    EXPECT_FALSE(p->loadState() & LoadStateStalled);
    EXPECT_TRUE(harness->runUntil([&] { return p->playbackState() == PlaybackStatePlaying; }, kOpenTimeout));
    EXPECT_TRUE(p->isPlaying());
    EXPECT_GE(rec.count(PlaybackStateDidChangeNotification), 1);
    EXPECT_NEAR(p->duration(), 10.0, 0.2);
    EXPECT_GT(p->playableDuration(), 0.0);
    EXPECT_LE(p->playableDuration(), p->duration() + 0.01);
    EXPECT_GE(p->bufferingProgress(), 0);
    EXPECT_LE(p->bufferingProgress(), 100);
    EXPECT_EQ(p->lastError(), ErrorCode::None);
    p->shutdown();
}

TEST_P(PlayerContract, WithoutAutoplayWaitsPausedUntilPlay) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, false);
    EXPECT_FALSE(p->isPlaying());
    // Accepts any state other than playing; a player that has not been started need not report
    // itself as paused.
    EXPECT_NE(p->playbackState(), PlaybackStatePlaying);
    p->play();
    EXPECT_TRUE(harness->runUntil([&] { return p->playbackState() == PlaybackStatePlaying; }, 2.0));
    EXPECT_TRUE(p->isPlaying());
    p->shutdown();
}

TEST_P(PlayerContract, PauseAndPlayChangeTheStateAndTellIt) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    ASSERT_TRUE(harness->runUntil([&] { return p->playbackState() == PlaybackStatePlaying; }, 2.0));
    // Autoplay has already told at least one change, so what counts is the growth from here, not
    // the total.
    int before = rec.count(PlaybackStateDidChangeNotification);
    p->pause();
    // Read without running the harness in between: the state has to change within the call, while
    // its notification may arrive later.
    EXPECT_EQ(p->playbackState(), PlaybackStatePaused);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_TRUE(harness->runUntil([&] { return rec.count(PlaybackStateDidChangeNotification) > before; }, 2.0));
    if (harness->isRealMedia()) {
        double t = p->currentPlaybackTime();
        // A condition that stays false makes this a plain wait of 0.3 s during which events are
        // still delivered. A clock left running would move by about 0.3, far beyond the 0.02
        // allowed below.
        harness->runUntil([] { return false; }, 0.3);
        EXPECT_NEAR(p->currentPlaybackTime(), t, 0.02) << "the clock ran while paused";
    }
    before = rec.count(PlaybackStateDidChangeNotification);
    p->play();
    EXPECT_EQ(p->playbackState(), PlaybackStatePlaying);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_TRUE(harness->runUntil([&] { return rec.count(PlaybackStateDidChangeNotification) > before; }, 2.0));
    p->shutdown();
}

// Seeks to 5.0 (between the keyframes at 4 and 6) and answers the pts of the
// picture shown after the first-frame notification.
static double seekLanding(Harness& h, bool accurate) {
    auto options = Options::defaultOptions();
    options->setPlayerOption("enable-accurate-seek", accurate ? 1 : 0);
    auto p = h.makePlayer("360p", options);
    Recorder rec(p);
    // Paused, so the picture on screen stays the one the seek landed on. During playback the
    // thumbnail could already be a later one.
    p->setShouldAutoplay(false);
    p->prepareToPlay();
    // Each failure has its own negative answer: -1 never ready, -2 no first frame after the seek,
    // -3 no picture to take. None comes near the expected 4.0 or 5.0, so the failed comparison
    // also names the step.
    if (!h.runUntil([&] { return (p->loadState() & LoadStatePlaythroughOK) != 0; }, kOpenTimeout)) return -1;
    p->setCurrentPlaybackTime(5.0);
    if (!h.runUntil([&] { return rec.count(FirstVideoFrameRenderedAfterSeekNotification) == 1; }, kOpenTimeout)) return -2;
    auto shot = p->thumbnailImageAtCurrentTime();
    double pts = shot ? shot->pts : -3;
    p->shutdown();
    return pts;
}

TEST_P(PlayerContract, AccurateSeekLandsOnTheTarget) {
    if (!harness->isRealMedia()) GTEST_SKIP() << "needs decoded pictures";
    // The two modes land a whole second apart, at 5.0 and 4.0, so a tolerance of 0.04 cannot
    // mistake one for the other.
    EXPECT_NEAR(seekLanding(*harness, true), 5.0, 0.04);
}

TEST_P(PlayerContract, KeyframeSeekLandsOnThePrecedingKeyframe) {
    if (!harness->isRealMedia()) GTEST_SKIP() << "needs decoded pictures";
    EXPECT_NEAR(seekLanding(*harness, false), 4.0, 0.04);
}

TEST_P(PlayerContract, SeekReportsTheFirstFrameAfterItAndMergesRepeats) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    p->setCurrentPlaybackTime(3.0);
    p->setCurrentPlaybackTime(6.0);
    p->setCurrentPlaybackTime(7.0);  // only this one need be carried out
    // Read before the harness runs again, so the seek need not have been carried out yet.
    EXPECT_NEAR(p->currentPlaybackTime(), 7.0, 0.01) << "a pending seek reads as its target";
    ASSERT_TRUE(harness->runUntil([&] { return rec.count(FirstVideoFrameRenderedAfterSeekNotification) >= 1; }, kOpenTimeout));
    // The result is left unused on purpose: the next line checks the state itself and prints the
    // reason.
    harness->runUntil([&] { return p->playbackState() == PlaybackStatePlaying; }, 2.0);
    EXPECT_EQ(p->playbackState(), PlaybackStatePlaying) << "back to the state before the seek";
    // Leaves room for a landing on the keyframe at 6 as well as for playback going on from 7 while
    // the test waited: 5.9 to 8.1 passes.
    EXPECT_NEAR(p->currentPlaybackTime(), 7.0, 1.1);
    if (harness->isRealMedia()) {
        auto shot = p->thumbnailImageAtCurrentTime();
        ASSERT_TRUE(shot);
        // Just under 6, the keyframe before 7, so both an exact landing and a keyframe landing
        // pass. A picture from around the first target, 3.0, does not.
        EXPECT_GE(shot->pts, 5.9) << "an older target was carried out last";
    }
    int firsts = rec.count(FirstVideoFrameRenderedAfterSeekNotification);
    // One for each of the three seeks at most. Merging may make it fewer, so the number is kept
    // and the next seek has to add exactly one to it.
    EXPECT_LE(firsts, 3);
    p->setCurrentPlaybackTime(2.0);
    EXPECT_TRUE(harness->runUntil([&] { return rec.count(FirstVideoFrameRenderedAfterSeekNotification) == firsts + 1; }, kOpenTimeout));
    p->shutdown();
}

// What shows a busy indicator at a seek hides it on the load state: every
// completed seek reports it, even with the bits it had before.
TEST_P(PlayerContract, EveryCompletedSeekReportsTheLoadStateAgain) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, false);
    harness->runUntil([] { return false; }, 0.2);  // what the open reported has arrived
    // The second 2.0 repeats the position the player is already at, where a report sent only on a
    // change would be left out.
    for (double target : {5.0, 2.0, 2.0}) {
        SCOPED_TRACE(target);
        // Both counts are taken before the seek, so the load state may be told before or after the
        // first frame and still count as this seek's.
        const int loads = rec.count(LoadStateDidChangeNotification);
        const int firsts = rec.count(FirstVideoFrameRenderedAfterSeekNotification);
        p->setCurrentPlaybackTime(target);
        ASSERT_TRUE(harness->runUntil([&] { return rec.count(FirstVideoFrameRenderedAfterSeekNotification) > firsts; },
                                      kOpenTimeout));
        EXPECT_TRUE(harness->runUntil([&] { return rec.count(LoadStateDidChangeNotification) > loads; }, 2.0));
        EXPECT_TRUE(p->loadState() & LoadStatePlayable);
        EXPECT_FALSE(p->loadState() & LoadStateStalled);
    }
    p->shutdown();
}

// Load only slows the media clock down, so the test waits for a second of
// wall clock in which it ran near twice as fast (generous deadline, the item
// played again from the start as it nears the end), and it must never run
// faster than twice the wall clock.
TEST_P(PlayerContract, RateTwoRunsTheMediaClockAtTwiceTheWallClock) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    // Set before the player is prepared: the rate has to be remembered and applied once playback
    // starts.
    p->setPlaybackRate(2.0f);
    EXPECT_FLOAT_EQ(p->playbackRate(), 2.0f);
    // Skips only here, so that a harness without real media still checks that the rate reads back.
    if (!harness->isRealMedia()) GTEST_SKIP() << "measures the engine's clock";
    KX_PREPARE_READY(p, rec, true);
    // Leaves the start of playback out of the measurement.
    ASSERT_TRUE(harness->runUntil([&] { return p->currentPlaybackTime() > 0.5; }, kOpenTimeout));
    struct Sample {
        double wall, media;
    };
    std::vector<Sample> run;  // since the last start over
    const auto start = Steady::now();
    bool fastEnough = false;
    double fastest = 0;
    while (!fastEnough && since(start) < 30.0) {
        harness->runUntil([] { return false; }, 0.05);
        // Wall and media read together, or not at all.
        const double before = since(start);
        const double media = p->currentPlaybackTime();
        const Sample now{since(start), media};
        // The media time was read somewhere between the two wall readings. If these are more than
        // 5 ms apart, the thread was held up and the pair is too loose to use.
        if (now.wall - before > 0.005) continue;
        // The clip lasts ten seconds, so at double rate 8.5 leaves about 0.75 s of wall time.
        // Going back now keeps the end from stopping the clock in the middle of a measurement.
        if (media > 8.5) {
            const int firsts = rec.count(FirstVideoFrameRenderedAfterSeekNotification);
            p->setCurrentPlaybackTime(0.5);
            ASSERT_TRUE(harness->runUntil(
                [&] { return rec.count(FirstVideoFrameRenderedAfterSeekNotification) > firsts; }, kOpenTimeout));
            // The media time has just jumped from above 8.5 to about 0.5. A ratio taken across
            // that jump would be negative.
            run.clear();
            continue;
        }
        // Compares the new sample with each earlier one at least a second older. They are stored
        // oldest first, so the first that is too recent ends the loop. From wall 3.0, media 2.4 to
        // wall 4.25, media 4.9 the ratio is 2.5 / 1.25 = 2.0, which is fast enough.
        for (const Sample& then : run) {
            const double wall = now.wall - then.wall;
            if (wall < 1.0) break;
            const double ratio = (now.media - then.media) / wall;
            fastest = std::max(fastest, ratio);
            fastEnough = fastEnough || ratio >= 1.6;
        }
        run.push_back(now);
    }
    EXPECT_TRUE(fastEnough) << "at best " << fastest << " times the wall clock";
    // The upper bound is checked on the fastest pair seen, since load explains a slow clock but
    // not a fast one. 2.4 leaves a fifth above the nominal 2.0 for jitter in the readings.
    EXPECT_LE(fastest, 2.4);
    p->shutdown();
}

TEST_P(PlayerContract, PlayingToTheEndFinishesWithReasonEnded) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    // Leaves one second of the ten to play, so the end is reached by playing and not by the seek
    // itself.
    p->setCurrentPlaybackTime(9.0);
    ASSERT_TRUE(harness->runUntil([&] { return rec.count(PlaybackDidFinishNotification) > 0; }, kOpenTimeout));
    EXPECT_EQ(rec.finishReason(), FinishReasonPlaybackEnded);
    EXPECT_EQ(rec.count(PlaybackDidFinishNotification), 1);
    EXPECT_EQ(p->playbackState(), PlaybackStateStopped);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->lastError(), ErrorCode::None);
    EXPECT_EQ(p->lastErrorDescription(), "");
    p->stop();  // after the end: no second finish
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(rec.count(PlaybackDidFinishNotification), 1);
    p->shutdown();
}

TEST_P(PlayerContract, NonMediaFileFinishesWithReasonError) {
    // The clip cannot become ready, so the test prepares it by hand: KX_PREPARE_READY would fail
    // here.
    auto p = harness->makePlayer("not_media", Options::defaultOptions());
    Recorder rec(p);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    ASSERT_TRUE(harness->runUntil([&] { return rec.count(PlaybackDidFinishNotification) > 0; }, kOpenTimeout));
    EXPECT_EQ(rec.finishReason(), FinishReasonPlaybackError);
    EXPECT_NE(p->lastError(), ErrorCode::None);
    auto* n = rec.last(PlaybackDidFinishNotification);
    // The code travels with the notification too and has to agree with what the player answers
    // afterwards.
    EXPECT_EQ(n->userInfo.integerForKey(PlaybackDidFinishErrorUserInfoKey), static_cast<int64_t>(p->lastError()));
    // In words as well, without the code's name.
    const std::string said = p->lastErrorDescription();
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(said.find(errorCodeName(p->lastError())), std::string::npos) << said;
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->playbackState(), PlaybackStateStopped);
    p->shutdown();
}

TEST_P(PlayerContract, StopFinishesWithReasonUserExitedOnceAndRepeats) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    // Two stops with no events delivered in between: the second must not queue another finish
    // behind the first.
    p->stop();
    p->stop();
    ASSERT_TRUE(harness->runUntil([&] { return rec.count(PlaybackDidFinishNotification) > 0; }, 2.0));
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(rec.count(PlaybackDidFinishNotification), 1);
    EXPECT_EQ(rec.finishReason(), FinishReasonUserExited);
    EXPECT_EQ(p->playbackState(), PlaybackStateStopped);
    EXPECT_FALSE(p->isPlaying());
    // Shutting down again and stopping afterwards must simply return. Nothing is compared here: a
    // crash or a hang would be the failure.
    p->shutdown();
    p->shutdown();
    p->stop();
}

TEST_P(PlayerContract, ShutdownThenStopIsQuietAndSafe) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    p->shutdown();
    // Counted before the harness runs again, so a notification queued ahead of the shutdown and
    // delivered after it raises the size and fails the test.
    size_t seen = rec.size();
    p->stop();
    p->play();
    p->setCurrentPlaybackTime(3.0);
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(rec.size(), seen) << "a notification came after shutdown";
}

TEST_P(PlayerContract, ScreenshotIsTheFullSizePictureOnScreen) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, false);
    ASSERT_TRUE(harness->runUntil([&] { return p->thumbnailImageAtCurrentTime() != nullptr; }, kOpenTimeout));
    auto shot = p->thumbnailImageAtCurrentTime();
    // The expected size comes from the harness, so the test does not depend on the clip a
    // particular one uses.
    auto [w, h] = harness->pictureSize("360p");
    EXPECT_EQ(shot->width, w);
    EXPECT_EQ(shot->height, h);
    auto pixels = shot->bgra();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, w);
    // Four bytes a pixel, and a row may be padded: a width of 640 needs a stride of at least 2560.
    // Readers have to step by the stride, not by the width.
    EXPECT_GE(pixels->stride, w * 4);
    EXPECT_GE(pixels->pixels.size(), static_cast<size_t>(pixels->stride) * h) << "rows, and padding after them";
    p->shutdown();
}

TEST_P(PlayerContract, NothingIsDeliveredAfterShutdownWhilePlaying) {
    auto p = harness->makePlayer("360p", Options::defaultOptions());
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, true);
    p->setCurrentPlaybackTime(9.5);  // events are on their way: a seek, then the end
    p->shutdown();
    size_t seen = rec.size();
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(rec.size(), seen);
    EXPECT_FALSE(p->isPlaying());
}

TEST_P(PlayerContract, ShutdownDuringAStalledOpenReturnsQuickly) {
    auto p = harness->makePlayer("stalled", Options::defaultOptions());
    Recorder rec(p);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    harness->runUntil([] { return false; }, 0.3);  // the open is under way and blocked
    EXPECT_FALSE(p->isPreparedToPlay());
    auto t0 = Steady::now();
    p->shutdown();
    // Measures the call alone. A shutdown that waited for the open to end by itself would not come
    // back within the deadline.
    EXPECT_LT(since(t0), kShutdownDeadline) << "the shutdown waited for the stalled open";
    size_t seen = rec.size();
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(rec.size(), seen);
}

// The sink it was made with is where every picture goes: the first at the
// end of the open, one at each completed seek before that is told, none
// after shutdown. The scaling mode is the sink's to apply.
TEST_P(PlayerContract, PresentsIntoItsSinkAndPassesOnTheScalingMode) {
    auto sink = std::make_shared<RecordingSink>();
    auto p = harness->makePlayer("360p", Options::defaultOptions(), sink);
    p->setScalingMode(ScalingMode::AspectFill);
    p->setScalingMode(ScalingMode::AspectFit);
    // Compared before the player is prepared and without running the harness: each call reaches
    // the sink at once, in order, and none is merged with the next.
    EXPECT_EQ(sink->modes, (std::vector<ScalingMode>{ScalingMode::AspectFill, ScalingMode::AspectFit}));
    Recorder rec(p);
    KX_PREPARE_READY(p, rec, false);
    ASSERT_TRUE(harness->runUntil([&] { return !sink->frames.empty(); }, kOpenTimeout));
    auto [w, h] = harness->pictureSize("360p");
    EXPECT_EQ(sink->frames.back()->width, w);
    EXPECT_EQ(sink->frames.back()->height, h);

    std::vector<double> shownAtSeek;  // the sink's picture when the first frame after the seek is told
    // Separate from the Recorder because the sink has to be looked at in the moment of delivery.
    // Afterwards it could not be told whether the picture came before or after the notification.
    kxp::NotificationCenter::defaultCenter().addObserver(
        &shownAtSeek, FirstVideoFrameRenderedAfterSeekNotification, p.get(), [&](const kxp::Notification&) {
            // -1.0 records that nothing had been presented yet, which fails the comparison with
            // 6.0 below.
            shownAtSeek.push_back(sink->frames.empty() ? -1.0 : sink->frames.back()->pts);
        });
    p->setCurrentPlaybackTime(6.0);
    EXPECT_TRUE(harness->runUntil([&] { return !shownAtSeek.empty(); }, kOpenTimeout));
    // Removed ahead of the ASSERT that follows: leaving the test there would otherwise keep a
    // block registered that refers to locals already gone.
    kxp::NotificationCenter::defaultCenter().removeObserver(&shownAtSeek);
    ASSERT_EQ(shownAtSeek.size(), 1u);
    EXPECT_NEAR(shownAtSeek[0], 6.0, 0.1) << "the seek's picture is presented before it is told";

    // Starts playback and shuts down at once, so that pictures are likely to be on their way when
    // the count is taken.
    p->play();
    p->shutdown();
    const size_t presented = sink->frames.size();
    ASSERT_TRUE(deliverPosted(*harness));
    EXPECT_EQ(sink->frames.size(), presented) << "a picture came after shutdown";
}

}  // namespace kxe::contract
