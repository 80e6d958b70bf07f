// Audio and subtitle tracks on the real engine, on the sample maker's clip
// of two languages (a 440 Hz tone in English, 1320 Hz in French, and a
// SubRip track): each listed, the sound switched while it plays, heard
// through the null sink, with no gap and no jump of the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine_test_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace kxe {
namespace {

using Clock = std::chrono::steady_clock;

// What the null sink played, pull by pull: when, the tone's frequency by
// its zero crossings, and whether every frame was a real sample.
class Ear {
public:
    struct Heard {
        Clock::time_point at;
        double hz;
        int missing;  // frames of the pull that were no real samples
    };
    Ear() {
        ff::AudioOutput::setNullSinkListener([this](const float* s, int frames, int real, int channels) {
            int crossings = 0;
            for (int i = 1; i < frames; ++i)
                if ((s[(i - 1) * channels] < 0) != (s[i * channels] < 0)) ++crossings;
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(Heard{Clock::now(), crossings / 2.0 / (frames / 48000.0), frames - real});
        });
    }
    ~Ear() { ff::AudioOutput::setNullSinkListener(nullptr); }
    std::vector<Heard> since(Clock::time_point t) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Heard> out;
        for (const auto& h : heard_)
            if (h.at >= t) out.push_back(h);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Heard> heard_;
};

bool tone(const Ear::Heard& h, double hz) { return std::fabs(h.hz - hz) < hz * 0.2; }

class TracksTest : public ::testing::Test {
protected:
    void SetUp() override { test::useRealClock(); }
    void TearDown() override {
        if (player) player->shutdown();
    }
    void open() {
        player = FFmpegPlayer::create(test::samplePath("tracks/two_languages.mkv"), nullptr, nullptr);
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return player->isPlaying() && player->currentPlaybackTime() > 0.5; }, 10));
    }
    void wait(double seconds) { kxp::RunLoop::main().runUntil([] { return false; }, seconds); }
    // From `start`, how long until the sink plays `hz`; whether it played
    // no more than an AAC frame of silence (1024 samples) and no more than
    // two pulls of anything else than the two tones on the way: a pull may
    // hold the end of one tone and the start of the other, and a loaded
    // machine may split that over two.
    double secondsUntil(Clock::time_point start, double hz, bool* clean) {
        int stray = 0, missing = 0;
        double at = INFINITY;
        for (const auto& h : ear.since(start)) {
            missing += h.missing;
            if (!(tone(h, 440) || tone(h, 1320))) ++stray;
            if (tone(h, hz)) {
                at = std::chrono::duration<double>(h.at - start).count();
                break;
            }
        }
        *clean = stray <= 2 && missing <= 1024;
        return at;
    }

    Ear ear;
    std::shared_ptr<FFmpegPlayer> player;
};

TEST_F(TracksTest, EachTrackIsListedWithItsLanguageTitleAndCodec) {
    open();
    const auto tracks = player->tracks();
    ASSERT_EQ(tracks.size(), 3u);
    struct Want {
        int id;
        TrackKind kind;
        const char* language;
        const char* title;
        const char* codec;
        bool isDefault;
    } want[] = {{1, TrackKind::Audio, "eng", "English", "aac", true},
                {2, TrackKind::Audio, "fre", "Français", "aac", false},
                {3, TrackKind::Subtitle, "eng", "English subtitles", "subrip", false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i].id, want[i].id);
        EXPECT_EQ(tracks[i].kind, want[i].kind);
        EXPECT_EQ(tracks[i].language, want[i].language);
        EXPECT_EQ(tracks[i].title, want[i].title);
        EXPECT_EQ(tracks[i].codec, want[i].codec);
        EXPECT_EQ(tracks[i].isDefault, want[i].isDefault);
    }
    EXPECT_EQ(player->selectedTrack(TrackKind::Audio), 1);
    EXPECT_EQ(player->selectedTrack(TrackKind::Subtitle), -1);
    // Only a track of the kind named; subtitles may be off.
    EXPECT_FALSE(player->selectTrack(TrackKind::Audio, 0));
    EXPECT_FALSE(player->selectTrack(TrackKind::Audio, 3));
    EXPECT_FALSE(player->selectTrack(TrackKind::Subtitle, 2));
    EXPECT_EQ(player->selectedTrack(TrackKind::Audio), 1);
    EXPECT_TRUE(player->selectTrack(TrackKind::Subtitle, 3));
    EXPECT_EQ(player->selectedTrack(TrackKind::Subtitle), 3);
    EXPECT_TRUE(player->selectTrack(TrackKind::Subtitle, -1));
    EXPECT_EQ(player->selectedTrack(TrackKind::Subtitle), -1);
}

TEST_F(TracksTest, TheSoundSwitchesWhilePlayingWithoutAGapOrAJump) {
    open();
    bool clean = false;
    ASSERT_LT(secondsUntil(Clock::now() - std::chrono::milliseconds(300), 440, &clean), 1.0);
    for (auto [id, hz] : {std::pair{2, 1320.0}, std::pair{1, 440.0}}) {
        SCOPED_TRACE(id);
        const double before = player->currentPlaybackTime();
        const auto asked = Clock::now();
        ASSERT_TRUE(player->selectTrack(TrackKind::Audio, id));
        EXPECT_EQ(player->selectedTrack(TrackKind::Audio), id);
        // How soon is the bench's to say; here only that it comes, whole.
        ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return std::isfinite(secondsUntil(asked, hz, &clean)); }, 5.0));
        const double heardAfter = secondsUntil(asked, hz, &clean);
        wait(0.3);
        EXPECT_TRUE(clean) << "a gap or a stray sound on the way";
        if (!clean)
            for (const auto& h : ear.since(asked))
                std::printf("%.3f %.0f %d\n", std::chrono::duration<double>(h.at - asked).count(), h.hz, h.missing);
        // Still the new tone after it came, with no gap of a frame.
        int other = 0, missing = 0;
        for (const auto& h : ear.since(asked + std::chrono::milliseconds(int(heardAfter * 1000) + 30))) {
            other += tone(h, hz) ? 0 : 1;
            missing += h.missing;
        }
        EXPECT_LE(other, 1);
        EXPECT_LE(missing, 1024);
        // No seek: the clock went on with the wall's.
        const double elapsed = std::chrono::duration<double>(Clock::now() - asked).count();
        EXPECT_NEAR(player->currentPlaybackTime() - before, elapsed, 0.3);
    }
    EXPECT_EQ(player->droppedFrames(), 0);
}

// Near the end the whole item has long been read; the switch reads it again
// from before what is heard, and the item still ends as it should, once.
TEST_F(TracksTest, ASwitchNearTheEndStillEndsTheItemOnce) {
    open();
    int finished = 0;
    int64_t reason = -1;
    kxp::NotificationCenter::defaultCenter().addObserver(this, PlaybackDidFinishNotification, nullptr,
                                                         [&](const kxp::Notification& n) {
                                                             ++finished;
                                                             reason = n.userInfo.integerForKey(
                                                                 PlaybackDidFinishReasonUserInfoKey);
                                                         });
    player->setCurrentPlaybackTime(9.5);
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return player->currentPlaybackTime() > 10.0; }, 10));
    ASSERT_TRUE(player->selectTrack(TrackKind::Audio, 2));
    bool clean = false;
    const auto asked = Clock::now();
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] { return std::isfinite(secondsUntil(asked, 1320, &clean)); }, 5.0));
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] { return finished > 0; }, 10));
    wait(0.5);
    kxp::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(reason, static_cast<int64_t>(FinishReasonPlaybackEnded));
    EXPECT_NEAR(player->currentPlaybackTime(), player->duration(), 0.1);
}

// A seek right after a switch shows its pictures: what the switch read
// again is no longer left out once the queues start afresh.
TEST_F(TracksTest, ASeekRightAfterASwitchShowsItsPictures) {
    open();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return player->currentPlaybackTime() > 2.0; }, 10));
    ASSERT_TRUE(player->selectTrack(TrackKind::Audio, 2));
    wait(0.2);
    player->setCurrentPlaybackTime(0.2);
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] {
        auto picture = player->thumbnailImageAtCurrentTime();
        return picture && picture->pts < 1.0;
    }, 5));
}

// Paused with the queues full, the reader waits for room; a switch asked
// for then still happens at once, not at the next play.
TEST_F(TracksTest, ASwitchWhilePausedWithTheQueuesFullHappensAtOnce) {
    kxp::LogCapture log;
    auto options = Options::defaultOptions();
    options->setPlayerOption("max-buffer-size", 64 * 1024);
    player = FFmpegPlayer::create(test::samplePath("tracks/two_languages.mkv"), options, nullptr);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return player->isPlaying() && player->currentPlaybackTime() > 0.5; }, 10));
    player->pause();
    wait(0.5);  // the queues fill
    ASSERT_TRUE(player->selectTrack(TrackKind::Audio, 2));
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] { return log.contains("audio from stream 2 instead of 1"); }, 2));
    player->play();
    bool clean = false;
    const auto asked = Clock::now();
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] { return std::isfinite(secondsUntil(asked, 1320, &clean)); }, 5));
}

}  // namespace
}  // namespace kxe
