// Automatic rendition in the player view, on the fake engine and the manual
// clock: the auto row, the switches it makes as the link changes, and the
// viewer's fixed choice that turns it off.
#include <gtest/gtest.h>

#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

class AutoRenditionTest : public PlayerViewTest {
protected:
    // 1080P, 720P and 360P, with the rates the host knows (0: none).
    KXPlayerModelPtr threeRenditions(std::vector<int64_t> rates = {4'128'000, 2'128'000, 728'000}) {
        std::vector<KXPlayerURLPtr> list;
        const char* titles[] = {"1080P", "720P", "360P"};
        for (size_t i = 0; i < 3; ++i) {
            list.push_back(KXPlayerURL::create("http://media.test/r" + std::to_string(i) + ".mp4", titles[i]));
            list.back()->setBitRate(rates[i]);
        }
        auto m = KXPlayerModel::create();
        m->setMultiVideoURLs(list, 0);
        return m;
    }
    void start(bool offer = true) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setOffersAutomaticRendition(offer);
        model = threeRenditions(rates);
        embed(model, config);
        startAndOpen(model, 300);
    }
    // `seconds` of playback with the reader receiving `bitsPerSecond` and
    // waiting on the link for `waited` of each second; an engine a switch
    // made opens at once.
    void link(double bitsPerSecond, int seconds, double waited = 1.0) {
        for (int i = 0; i < seconds; ++i) {
            if (engine() != counted_) {
                counted_ = engine();
                figures_ = {};
                counted_->setMedia(300, 300);
                clock.runPending();
            }
            figures_.bytesReceived += static_cast<int64_t>(bitsPerSecond / 8);
            figures_.receiveSeconds += waited;
            figures_.bitRate = declared;
            counted_->setStatistics(figures_);
            clock.advance(1.0);
        }
    }
    std::string playing() const {
        const auto urls = view->multipleVideoUrls();
        return urls[static_cast<size_t>(view->getPlayer()->getCurrentResolutionPlayerIndex())]->title();
    }
    std::string autoRow() const { return view->multipleVideoUrls().back()->title(); }

    std::vector<int64_t> rates = {4'128'000, 2'128'000, 728'000};
    int64_t declared = 0;  // the bit rate the engine says its input has
    KXPlayerModelPtr model;

private:
    std::shared_ptr<kxtest::FakePlayer> counted_;
    kxe::PlaybackStatistics figures_;
};

TEST_F(AutoRenditionTest, FollowsTheLinkDownAtOnceAndUpNoSoonerThanTenSeconds) {
    start();
    ASSERT_EQ(view->multipleVideoUrls().size(), 4u);
    EXPECT_TRUE(view->isAutomaticRendition());
    EXPECT_EQ(view->currentResolutionPlayerIndex(), 3) << "the auto row is marked";
    EXPECT_EQ(autoRow(), "自动 (1080P)");

    link(1e6, 1);
    EXPECT_EQ(engines.created().size(), 1u) << "one second's reads are too few to believe";
    link(1e6, 1);
    EXPECT_EQ(engines.created().size(), 2u) << "1 Mb/s cannot carry 1080p";
    EXPECT_EQ(engine()->url(), "http://media.test/r2.mp4");
    link(1e6, 1);
    EXPECT_EQ(playing(), "360P");
    EXPECT_EQ(autoRow(), "自动 (360P)");
    EXPECT_TRUE(log.contains("KXPlayerView: automatic rendition 0 -> 2"));

    link(8e6, 8);
    EXPECT_EQ(engines.created().size(), 2u) << "no up-switch within 10 s of the last (9 s ago)";
    link(8e6, 25);
    EXPECT_EQ(playing(), "1080P") << "a fast link that holds ends on the highest";
    EXPECT_LE(engines.created().size(), 4u);
    EXPECT_EQ(view->currentResolutionPlayerIndex(), 3);
}

TEST_F(AutoRenditionTest, AFixedRowTurnsItOffAndTheAutoRowOnAgain) {
    start();
    view->playResolutionVideoWithVideoIndex(1);
    EXPECT_FALSE(view->isAutomaticRendition());
    EXPECT_EQ(view->currentResolutionPlayerIndex(), 1);
    EXPECT_EQ(autoRow(), "自动") << "auto chose nothing";
    link(0.5e6, 12);
    EXPECT_EQ(engines.created().size(), 2u) << "the viewer's choice stays whatever the link";
    EXPECT_EQ(playing(), "720P");

    // In full screen, through the list: the auto row is the last.
    auto landScape = view->currentLandScapeControlView();
    landScape->resolutionChange();
    ASSERT_EQ(landScape->rightTableViewDataArray().size(), 4u);
    EXPECT_EQ(landScape->currentResolutionIndex(), 1);
    landScape->didSelectRowAtIndexPath(landScape->rightPopTableView().get(), {0, 3});
    EXPECT_TRUE(view->isAutomaticRendition());
    EXPECT_EQ(engines.created().size(), 3u) << "auto goes down at once: the link is slow";
    link(0.5e6, 2);
    EXPECT_EQ(playing(), "360P");
    landScape->syncResolutionBtnText();
    EXPECT_EQ(landScape->resolutionBtn()->titleForState(UIControlStateNormal), "自动") << "the row's title is too long for it";
    view->playResolutionVideoWithVideoIndex(0);
    landScape->syncResolutionBtnText();
    EXPECT_EQ(landScape->resolutionBtn()->titleForState(UIControlStateNormal), "1080P");
}

TEST_F(AutoRenditionTest, LearnsARateTheHostDidNotGive) {
    rates = {0, 0, 728'000};
    start();
    declared = 4'128'000;  // what the container says of 1080p
    link(8e6, 5);
    EXPECT_EQ(engines.created().size(), 1u) << "1080p's rate, learnt from the engine, fits the link";
    declared = 0;
    link(1e6, 3);
    EXPECT_EQ(engine()->url(), "http://media.test/r2.mp4") << "720P's rate is unknown: never chosen";
}

// Full buffers let the reader rest; what the sockets kept meanwhile then
// comes at once, far above the link's rate.
TEST_F(AutoRenditionTest, ReadsAfterARestAreNoMeasureOfTheLink) {
    start();
    view->playResolutionVideoWithVideoIndex(2);
    view->playResolutionVideoWithVideoIndex(3);
    link(8e6, 15, 0.3);
    EXPECT_EQ(view->renditionChooser().throughput(), 0);
    EXPECT_EQ(playing(), "360P");
    link(3e6, 4);
    EXPECT_NEAR(view->renditionChooser().throughput(), 3e6, 1);
}

TEST_F(AutoRenditionTest, OffUnlessTheHostAsks) {
    start(false);
    EXPECT_EQ(view->multipleVideoUrls().size(), 3u);
    EXPECT_FALSE(view->isAutomaticRendition());
    view->playResolutionVideoWithVideoIndex(3);
    EXPECT_TRUE(log.contains("index参数不在范围内,index = 3"));
    link(0.5e6, 5);
    EXPECT_EQ(engines.created().size(), 1u);
}

// An HLS master's variants become the renditions once it is ready: the
// list offers them, highest first, and auto plays their own playlists.
TEST_F(AutoRenditionTest, AnHlsMastersVariantsAreTheRenditions) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setOffersAutomaticRendition(true);
    model = modelWithUrl("http://media.test/master.m3u8");
    embed(model, config);
    view->playWithModel(model);
    engine()->setVariants({{"http://media.test/v720.m3u8", 2'800'000, 1280, 720},
                           {"http://media.test/v240.m3u8", 500'000, 426, 240},
                           {"http://media.test/v480.m3u8", 1'400'000, 854, 480}});
    kxe::PlaybackStatistics shown;
    shown.storedHeight = 480;  // what FFmpeg's hls chose to play
    engine()->setStatistics(shown);
    engine()->setMedia(300, 300);
    clock.runPending();
    std::vector<std::string> titles;
    for (const auto& u : view->multipleVideoUrls()) titles.push_back(u->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"720P", "480P", "240P", "自动 (480P)"}));
    EXPECT_TRUE(view->isAutomaticRendition());
    EXPECT_EQ(model->videoURL(), "http://media.test/master.m3u8") << "the item is still known by its address";
    link(1e6, 3);
    EXPECT_EQ(engine()->url(), "http://media.test/v240.m3u8");
}

TEST_F(AutoRenditionTest, AMastersVariantsStayHiddenUnlessTheHostAsks) {
    model = modelWithUrl("http://media.test/master.m3u8");
    embed(model);
    view->playWithModel(model);
    engine()->setVariants({{"http://media.test/a.m3u8", 2'800'000, 1280, 720}, {"http://media.test/b.m3u8", 500'000, 426, 240}});
    engine()->setMedia(300, 300);
    clock.runPending();
    EXPECT_TRUE(view->multipleVideoUrls().empty());
}

}  // namespace
