// The player view and the desktop: the remote commands reach the view that
// started last, and the now-playing centre shows its item; once through a
// private session bus, as media keys would come.
#include <gmock/gmock.h>

#include "platform/foundation/paths.h"
#include "platform/services/now_playing.h"
#include "tests/platform/services/private_bus.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

// Plays items in player views on the fake engine and checks the desktop link both ways: what a
// view writes to the now-playing centre, and what a command sent back does to the engine. A test
// embeds a model, starts it with a length and then runs the clock, as reactions are compared once
// pending work is done. The centres are shared by the whole process, so the fixture resets them
// around each test. Of two playing views, the one started later answers the commands until it is
// destroyed.
class NowPlayingViewTest : public PlayerViewTest {
protected:
    void SetUp() override {
        PlayerViewTest::SetUp();
        resetNowPlaying();
    }
    // The base goes first: whatever its teardown still writes to the shared centres is then wiped
    // as well.
    void TearDown() override {
        PlayerViewTest::TearDown();
        resetNowPlaying();
    }
    static KXPlayerModelPtr film() {
        auto m = modelWithUrl("http://media.test/film.mp4");
        m->setTitle("Big Buck Bunny");
        m->setCoverUrl("http://media.test/cover.png");
        return m;
    }
    static MPRemoteCommandCenter& commands() { return MPRemoteCommandCenter::sharedCommandCenter(); }
    static const std::optional<MPNowPlayingInfo>& shown() { return MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo(); }
    static MPNowPlayingPlaybackState shownState() { return MPNowPlayingInfoCenter::defaultCenter().playbackState(); }
    // One builder serves several commands: the skips use interval, the position change
    // positionTime, the rate change playbackRate; the rest stays 0.
    static MPRemoteCommandEvent event(double interval, double position = 0, float rate = 0) {
        MPRemoteCommandEvent e;
        e.interval = interval;
        e.positionTime = position;
        e.playbackRate = rate;
        return e;
    }
};

TEST_F(NowPlayingViewTest, TheDesktopShowsTheItemAndItsKeysDriveIt) {
    auto model = film();
    embed(model);
    startAndOpen(model, 300);
    engine()->setCurrentPlaybackTime(42);
    clock.advance(1.0);  // a tick of the progress timer
    ASSERT_TRUE(shown().has_value());
    EXPECT_EQ(shown()->title, "Big Buck Bunny");
    EXPECT_EQ(shown()->artworkURL, "http://media.test/cover.png");
    EXPECT_DOUBLE_EQ(shown()->duration, 300);
    EXPECT_NEAR(shown()->elapsed, 43, 0.01);
    EXPECT_EQ(shownState(), MPNowPlayingPlaybackState::Playing);

    EXPECT_EQ(commands().togglePlayPauseCommand().send(), MPRemoteCommandHandlerStatus::Success);
    clock.runPending();
    EXPECT_EQ(engine()->playbackState(), kxe::PlaybackStatePaused);
    EXPECT_EQ(shownState(), MPNowPlayingPlaybackState::Paused);
    EXPECT_TRUE(view->playerStatusModel()->isPauseByUser()) << "a pause from the desktop is the viewer's";
    EXPECT_TRUE(view->currentPortraitControlView()->playOrPauseBtn()->isSelected()) << "the overlay shows it paused";
    commands().changePlaybackRateCommand().send(event(0, 0, 1.5f));
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f);
    commands().playCommand().send();
    clock.runPending();
    EXPECT_EQ(engine()->playbackState(), kxe::PlaybackStatePlaying);
    EXPECT_FALSE(view->playerStatusModel()->isPauseByUser());

    // Each row begins paused at 43 of 300 seconds, so the target is exact. Forward 10 gives 53;
    // back 100 would give -57 and is held at 0; 120.7 loses its fraction and becomes 120; 900 is
    // past the end and is held at 300.
    struct Case {
        MPRemoteCommand& command;
        MPRemoteCommandEvent event;
        const char* seek;
    } cases[] = {
        {commands().skipForwardCommand(), event(10), "seek(53)"},
        {commands().skipBackwardCommand(), event(100), "seek(0)"},
        {commands().changePlaybackPositionCommand(), event(0, 120.7), "seek(120)"},
        {commands().changePlaybackPositionCommand(), event(0, 900), "seek(300)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.seek);
        engine()->setCurrentPlaybackTime(43);
        engine()->pause();
        clock.runPending();
        EXPECT_EQ(c.command.send(c.event), MPRemoteCommandHandlerStatus::Success);
        clock.runPending();
        EXPECT_EQ(engine()->calls().back(), c.seek);
    }
}

TEST_F(NowPlayingViewTest, TheViewStartedLastAnswersUntilItGoes) {
    auto first = film();
    embed(first);
    startAndOpen(first, 300);
    // engine() follows the newest start, so the first view and its engine are kept by hand before
    // view is reassigned.
    auto older = view;
    auto olderEngine = engine();
    auto second = modelWithUrl("http://media.test/news.mp4");
    second->setTitle("News");
    const double w = window->bounds().width();
    view = KXPlayerView::create(CGRectMake(0, 300, w, w * 9 / 16), second, nullptr, engines.factory());
    page->addSubview(view);
    startAndOpen(second, 60);
    EXPECT_EQ(shown()->title, "News");
    commands().togglePlayPauseCommand().send();
    clock.runPending();
    EXPECT_EQ(engine()->playbackState(), kxe::PlaybackStatePaused);
    EXPECT_EQ(olderEngine->playbackState(), kxe::PlaybackStatePlaying);

    view->destroyVideo();
    // No clock runs between destroyVideo() and this check: the leaving view clears the centre
    // itself, without waiting for the older one.
    EXPECT_FALSE(shown().has_value()) << "the item that went is no longer shown";
    clock.advance(1.0);
    EXPECT_EQ(shown()->title, "Big Buck Bunny") << "the older view tells its own at its next tick";
    commands().togglePlayPauseCommand().send();
    clock.runPending();
    EXPECT_EQ(olderEngine->playbackState(), kxe::PlaybackStatePaused);
    // The fixture's handle takes the older view back. Once that is destroyed too, no view is left
    // to answer, and the toggle is disabled.
    view = older;
    older.reset();
    view->destroyVideo();
    EXPECT_FALSE(commands().togglePlayPauseCommand().isEnabled());
    EXPECT_FALSE(shown().has_value());
}

TEST_F(NowPlayingViewTest, MediaKeysComeOverTheSessionBus) {
    kxtest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    // The name is set before the start because the bus name ends in it.
    setApplicationName("kxviewbus");
    auto model = film();
    embed(model);
    startAndOpen(model, 300);
    const std::string name = mprisBusNameWaiting(5);
    ASSERT_EQ(name, "org.mpris.MediaPlayer2.kxviewbus");
    EXPECT_EQ(bus.metadata(name, "xesam:title"), "Big Buck Bunny");
    EXPECT_EQ(bus.getString(name, "PlaybackStatus"), "Playing");
    EXPECT_EQ(bus.call(name, "PlayPause"), "");
    clock.runPending();
    EXPECT_EQ(engine()->playbackState(), kxe::PlaybackStatePaused);
    EXPECT_EQ(bus.getString(name, "PlaybackStatus"), "Paused");
    // The offset is in microseconds, so 30000000 is 30 seconds, counted from where the item
    // stands. This test never advances the clock, so that is 0 and the engine gets seek(30).
    EXPECT_EQ(bus.call(name, "Seek", g_variant_new("(x)", int64_t{30000000})), "");
    clock.runPending();
    EXPECT_EQ(engine()->calls().back(), "seek(30)");
    view->destroyVideo();
    view.reset();
    EXPECT_EQ(bus.metadata(name, "mpris:trackid"), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_EQ(bus.getBool(name, "CanPlay"), false);
    resetNowPlaying();  // off the bus before it goes
    // The application name outlives the test, so it is set back for those that follow.
    setApplicationName("kxplayer");
}

}  // namespace
