// The controller on the real engine: start, ready, rendition switch with the
// old picture kept until the first frame after the seek, stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/KXPlayer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "tests/core/ready_counter.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/app_scope.h"

namespace {

using kxtest::ReadyCounter;

// What the host hears of the play's states.
class StateRecorder : public ReadyCounter {
public:
    // Kept in order of arrival with repeats. heard() searches the whole list, so a state the
    // player only passed through still counts after later ones have come in.
    std::vector<KXPlayerState> states;
    void changePlayerState(KXPlayerState state) override { states.push_back(state); }
    bool heard(KXPlayerState state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

// Plays real media files on the real clock, so nothing here can advance time by hand. Each test
// runs the main loop until a condition holds or a time limit passes, and wraps that wait in
// ASSERT_TRUE where the later steps depend on it.
class EngineIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // KX_SAMPLES_DIR, else the default folder of the build.
        const char* samples = std::getenv("KX_SAMPLES_DIR");
        const char* source = std::getenv("KX_SOURCE_DIR");
        // Both variables may be unset, and building a std::string from a null pointer is
        // undefined, hence the two checks. With only KX_SOURCE_DIR=/src the folder is
        // /src/build/samples; with neither it is ./build/samples, relative to the working
        // directory.
        samples_ = samples ? samples : std::string(source ? source : ".") + "/build/samples";
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs. That is why app_ is an optional: resetting it while empty does nothing.
        ASSERT_TRUE(std::filesystem::exists(samples_ + "/sample_360p.mp4")) << "no sample media in " << samples_;
        kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
        app_.emplace("kxcore-engine", kxtest::AppScope::Window::None);
        ASSERT_TRUE(app_->ok());
        root_ = app_->root();
    }
    // The main loop is shared by the whole process, so the manual clock is put back here;
    // otherwise the real clock would carry over into whichever test runs next.
    void TearDown() override {
        app_.reset();
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
    }
    static bool runUntil(const std::function<bool()>& condition, double seconds = 10.0) {
        return kxp::RunLoop::main().runUntil(condition, seconds);
    }

    std::string samples_;
    std::optional<kxtest::AppScope> app_;
    std::string root_;
};

TEST_F(EngineIntegrationTest, StartSwitchRenditionAndStop) {
    auto model = KXPlayerModel::create();
    model->setMultiVideoURLs({KXPlayerURL::create(samples_ + "/sample_360p.mp4", "360p"),
                              KXPlayerURL::create(samples_ + "/sample_720p.mp4", "720p")},
                             0);
    auto delegate = std::make_shared<ReadyCounter>();
    auto player = KXPlayer::create();
    player->setDelegate(delegate);
    auto container = kxp::UIView::create(kxp::CGRectMake(0, 0, 320, 180));

    player->playWithModel(model);
    ASSERT_NE(player->player(), nullptr);
    auto first = player->playerLayerView();
    ASSERT_NE(first, nullptr);
    container->addSubview(first);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 1; })) << "the first rendition never became ready";
    EXPECT_EQ(player->getDuration(), 10);
    // Waiting for at least one whole second makes the later position check mean something. With
    // position 1 the bound at the end is 0.9, which a new rendition still standing at 0 would
    // miss.
    ASSERT_TRUE(runUntil([&] { return player->getCurrentPosition() >= 1; })) << "playback does not advance";
    const int64_t position = player->getCurrentPosition();

    // The player view's switch: suspend, switch, new view beneath the old one.
    player->suspend();
    player->switchResolutionPlayerWithIndex(1);
    // After the switch playerLayerView() answers with the new view. The old one is reachable
    // through first and playerViewArray(), where it comes before the new one.
    auto second = player->playerLayerView();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // The new view goes beneath, so the old picture covers it until it has a frame of its own to
    // show.
    container->insertSubviewBelow(second, first);
    EXPECT_THAT(player->playerViewArray(), ::testing::ElementsAre(first, second));
    EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 1);

    // The delegate is the same for both renditions and its count is not reset, so the second
    // rendition's ready is number 2.
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 2; })) << "the second rendition never became ready";
    EXPECT_EQ(first->superview(), container);  // still showing the old picture
    player->seekTo(position);
    // Becoming ready did not remove the old view; the seek has to come first. The array shrinking
    // from two views to one is the sign that the old view has been dropped.
    ASSERT_TRUE(runUntil([&] { return player->playerViewArray().size() == 1; }))
        << "no first frame after the seek";
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_THAT(container->subviews(), ::testing::ElementsAre(second));
    // The new rendition goes on from the old position (the frame shown may
    // start a few milliseconds before the whole second).
    EXPECT_GE(player->currentTime(), static_cast<double>(position) - 0.1);

    player->stop();
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(kxp::NotificationCenter::defaultCenter().observationCount(player.get()), 0);
}

TEST_F(EngineIntegrationTest, TheSubtitleTrackShownStaysThroughARenditionSwitch) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setShowsSubtitles(true);
    auto model = KXPlayerModel::create();
    const std::string item = samples_ + "/subtitled.mkv";  // SubRip (stream 2, the first choice), then ASS (3)
    // Both entries point at the same file, so stream numbers 2 and 3 mean the same tracks before
    // and after a switch.
    model->setMultiVideoURLs({KXPlayerURL::create(item, "720p"), KXPlayerURL::create(item, "again")}, 0);
    auto delegate = std::make_shared<ReadyCounter>();
    auto player = KXPlayer::create();
    player->setDelegate(delegate);
    player->playWithModel(model, config);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 1; }));
    EXPECT_EQ(player->player()->selectedTrack(kxe::TrackKind::Subtitle), 2);
    // Track 3 is picked because 2 is what a fresh start selects. Finding 3 after a switch
    // therefore proves that the choice was carried over, not made anew.
    ASSERT_TRUE(player->player()->selectTrack(kxe::TrackKind::Subtitle, 3));

    // The player view's switch: suspend, then switch.
    player->suspend();
    player->switchResolutionPlayerWithIndex(1);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 2; }));
    EXPECT_EQ(player->player()->selectedTrack(kxe::TrackKind::Subtitle), 3);
    // A switch of its own, without the suspend, keeps it too.
    player->switchResolutionPlayerWithIndex(0);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 3; }));
    EXPECT_EQ(player->player()->selectedTrack(kxe::TrackKind::Subtitle), 3);

    // A new item starts from its own first choice.
    player->stop();
    // Same player, model and config as before, so only the stop() in between can explain the
    // return to track 2. The ready count runs on, which makes this start number 4.
    player->playWithModel(model, config);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 4; }));
    EXPECT_EQ(player->player()->selectedTrack(kxe::TrackKind::Subtitle), 2);
    player->stop();
}

TEST_F(EngineIntegrationTest, CacheFolderFillsTheCacheFileThroughTheEngine) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setCacheFolderPath("videos");
    auto model = KXPlayerModel::create();
    model->setVideoURL(samples_ + "/sample_360p.mp4");
    auto delegate = std::make_shared<ReadyCounter>();
    auto player = KXPlayer::create();
    player->setDelegate(delegate);

    player->playWithModel(model, config);
    ASSERT_TRUE(runUntil([&] { return delegate->ready >= 1; })) << "never ready through the cache";
    // The relative folder name ends up under Library/Caches of the private home, and the cache
    // file keeps the item's own file name. Its companion in map adds .tmp to that name. The size
    // check asks for some bytes, not for a complete copy.
    const std::string cacheFile = root_ + "/Library/Caches/videos/sample_360p.mp4";
    player->stop();
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    EXPECT_GT(std::filesystem::file_size(cacheFile), 0u);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/Library/Caches/videos/map/sample_360p.mp4.tmp"));
}

// The seek preview's pictures while the item plays through the cache: the
// keyframe before each target, as an image of at most the box; none for an
// item of sound alone.
TEST_F(EngineIntegrationTest, SeekPicturesBesideACachedPlay) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setCacheFolderPath("videos");
    config->setShowsSeekThumbnails(true);
    for (const char* name : {"sample_720p.mp4", "audio_only.m4a"}) {
        SCOPED_TRACE(name);
        auto model = KXPlayerModel::create();
        model->setVideoURL(samples_ + "/" + name);
        auto delegate = std::make_shared<ReadyCounter>();
        auto player = KXPlayer::create();
        player->setDelegate(delegate);
        player->playWithModel(model, config);
        ASSERT_TRUE(runUntil([&] { return delegate->ready >= 1; }));
        std::vector<std::pair<double, kxp::CGSize>> answers;
        // The block writes to answers by reference, and that vector lives for one pass of the
        // loop, so no answer may arrive after the pass ends.
        player->thumbnailAtTime(5.0, kxp::CGSizeMake(320, 180), [&](double at, std::shared_ptr<kxp::UIImage> image) {
            answers.emplace_back(at, image->size());
        });
        const bool pictures = std::string(name) != "audio_only.m4a";
        // The result is ignored on purpose. With pictures the wait ends at the first answer; for
        // sound alone it should run its full second and time out, and the checks below decide.
        runUntil([&] { return !answers.empty(); }, pictures ? 10.0 : 1.0);
        if (pictures) {
            ASSERT_EQ(answers.size(), 1u);
            // The answer carries the time that was asked for, 5.0, even though the picture comes
            // from the keyframe before it.
            EXPECT_EQ(answers[0].first, 5.0);
            EXPECT_EQ(answers[0].second, kxp::CGSizeMake(320, 180));
        } else {
            EXPECT_TRUE(answers.empty());
        }
        player->stop();
    }
    EXPECT_GT(std::filesystem::file_size(root_ + "/Library/Caches/videos/sample_720p.mp4"), 0u);
}

// Items that end early on the network: the host is told the play failed,
// never that it ended.
TEST_F(EngineIntegrationTest, ItemCutShortOnTheNetworkFailsInsteadOfEnding) {
    const std::string served = root_ + "/served";
    std::filesystem::create_directories(served + "/hls");
    std::filesystem::create_symlink(samples_ + "/sample_360p.mp4", served + "/sample_360p.mp4");
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 5; ++i) {
        const std::string segment = "seg_00" + std::to_string(i) + ".ts";
        std::filesystem::create_symlink(samples_ + "/hls/" + segment, served + "/hls/" + segment);
        // Segments 0 and 1 are named relative to the playlist and load from hls/. Segments 2 to 4
        // start with a slash, so they resolve from the server's root, for example
        // /_stall_after/40000/hls/seg_002.ts. Playback can thus begin normally before it reaches
        // them.
        playlist += "#EXTINF:2.0,\n" + std::string(i < 2 ? "" : "/_stall_after/40000/hls/") + segment + "\n";
    }
    // The end tag marks the playlist as complete; without it a player treats the list as live and
    // keeps asking for more. The temporary stream closes at the end of this statement, so the file
    // is fully written before the server starts.
    std::ofstream(served + "/hls/stalls.m3u8") << playlist << "#EXT-X-ENDLIST\n";
    kxtest::FaultServer server(served);
    ASSERT_TRUE(server.running());

    for (const char* path : {"_chunk_bad/300000/sample_360p.mp4", "hls/stalls.m3u8"}) {
        SCOPED_TRACE(path);
        auto config = KXPlayer::defaultPlayerConfig();
        // Kept short so that the stalled item gives up well within the 20 second wait below.
        config->setTimeout(1.0);
        auto model = KXPlayerModel::create();
        model->setVideoURL(server.url(path));
        auto delegate = std::make_shared<StateRecorder>();
        auto player = KXPlayer::create();
        player->setDelegate(delegate);
        auto status = KXPlayerStatusModel::create();
        player->setPlayerStatusModel(status);
        player->playWithModel(model, config);
        // Either state ends the wait, so an item wrongly reported as ended fails the checks below
        // right away instead of using up the 20 seconds.
        ASSERT_TRUE(runUntil([&] { return delegate->heard(KXPlayerStateFailed) || delegate->heard(KXPlayerStateStopped); },
                             20.0));
        EXPECT_GE(delegate->ready, 1);  // it played before it failed
        EXPECT_TRUE(delegate->heard(KXPlayerStateFailed));
        EXPECT_FALSE(delegate->heard(KXPlayerStateStopped));
        // The status model is a second record of the ending, apart from the delegate's states, and
        // the two must agree.
        EXPECT_FALSE(status->isPlayDidEnd());
        player->stop();
    }
}

}  // namespace
