// A live item on the player view (the fake engine, the manual clock): the
// badge in place of the total time on both overlays, the slider and the pan
// over the window, the badge's way back to the edge.
#include <algorithm>

#include "controls/KXSeekBar.h"
#include "tests/view/player_view_fixture.h"

namespace kxtest {
namespace {

using namespace kxp;

class LiveViewTest : public PlayerViewTest {
protected:
    void SetUp() override {
        PlayerViewTest::SetUp();
        model = modelWithUrl("http://media.test/live.m3u8");
        embed(model);
        view->playWithModel(model);
        engine()->setLive(kxe::LiveWindow{true, 10.0, 40.0, 34.0, false});
        clock.runPending();
        window->layoutIfNeeded();
    }
    // A tick of the progress timer.
    void tick() { clock.advance(1.0); }
    std::shared_ptr<KXPortraitControlView> portrait() const { return view->currentPortraitControlView(); }
    std::shared_ptr<KXLandScapeControlView> landScape() const { return view->currentLandScapeControlView(); }
    KXPlayerModelPtr model;
};

}  // namespace

TEST_F(LiveViewTest, TheBadgeStandsInForTheTotalAndTheSliderCoversTheWindow) {
    tick();
    // It starts at the edge: no seek to where the view was before (0 s,
    // the window's oldest second).
    for (const auto& call : engine()->calls()) EXPECT_EQ(call.rfind("seek(", 0), std::string::npos) << call;
    EXPECT_TRUE(engine()->liveWindow().atEdge);
    for (auto [badge, total] : {std::pair{portrait()->liveBadge(), UIViewPtr(portrait()->totalTimeLabel())},
                                std::pair{landScape()->liveBadge(), UIViewPtr(landScape()->totalTimeLabel())}}) {
        EXPECT_FALSE(badge->isHidden());
        EXPECT_TRUE(total->isHidden()) << "no \"00:00\" for the length of a live item";
        EXPECT_EQ(badge->titleForState(UIControlStateNormal), "直播");
        EXPECT_EQ(badge->frame().midX(), total->frame().midX());
    }
    // 35 s played at the edge, in a window of 10 to 40 s.
    const double at = engine()->currentPlaybackTime();
    EXPECT_NEAR(portrait()->videoSlider()->value(), (at - 10.0) / 30.0, 1e-3);
    EXPECT_NEAR(landScape()->videoSlider()->value(), (at - 10.0) / 30.0, 1e-3);
    EXPECT_EQ(portraitTime(), KXSeekBar::timeText(static_cast<int64_t>(at)));
}

TEST_F(LiveViewTest, TheSliderSeeksInsideTheWindowAndTheBadgeGoesBackToTheEdge) {
    tick();
    const auto atEdge = portrait()->liveBadge()->backgroundColor();
    tapOn(portrait()->liveBadge());
    EXPECT_FALSE(engine()->called("seek(40)")) << "at the edge already, the badge only says so";
    view->customMediaControlView()->portraitProgressSliderEndDrag(0.5);
    EXPECT_TRUE(engine()->called("seek(25)")) << "half the window: 10 + 15 s";
    clock.runPending();
    tick();
    const auto behind = portrait()->liveBadge()->backgroundColor();
    EXPECT_FALSE(engine()->liveWindow().atEdge);
    EXPECT_FALSE(*behind == *atEdge) << "the badge says it is behind the edge";
    // While the thumb moves, the elapsed time reads inside the window.
    portrait()->videoSlider()->setValue(0.0f);
    portrait()->progressSliderValueChangedAction(portrait()->videoSlider().get());
    EXPECT_EQ(portraitTime(), "00:10");

    tapOn(portrait()->liveBadge());
    EXPECT_TRUE(engine()->called("seek(40)")) << "the window's end: the engine joins the edge";
    clock.runPending();
    tick();
    EXPECT_TRUE(engine()->liveWindow().atEdge);
    EXPECT_TRUE(*portrait()->liveBadge()->backgroundColor() == *atEdge);
    view->customMediaControlView()->portraitProgressSliderEndDrag(0.0);
    clock.runPending();
    landScape()->liveBadgeClickAction(landScape()->liveBadge().get());
    EXPECT_EQ(std::count(engine()->calls().begin(), engine()->calls().end(), "seek(40)"), 2)
        << "the full-screen badge as well";
}

TEST_F(LiveViewTest, NoSeekPicturesForALiveItem) {
    // A second reader of the playlist counts its own time: its pictures
    // would be of another moment than the slider says.
    auto config = KXPlayer::defaultPlayerConfig();
    config->setShowsSeekThumbnails(true);
    embed(model, config);
    view->playWithModel(model);
    engine()->setLive(kxe::LiveWindow{true, 10.0, 40.0, 34.0, false});
    clock.runPending();
    EXPECT_FALSE(view->showsSeekThumbnails());
    auto vod = modelWithUrl("http://media.test/a.mp4");
    startAndOpen(vod, 125);
    EXPECT_TRUE(view->showsSeekThumbnails());
}

TEST_F(LiveViewTest, AnOrdinaryItemAfterALiveOneShowsItsTotalAgain) {
    tick();
    auto vod = modelWithUrl("http://media.test/a.mp4");
    startAndOpen(vod, 125);
    tick();
    EXPECT_TRUE(portrait()->liveBadge()->isHidden());
    EXPECT_FALSE(portrait()->totalTimeLabel()->isHidden());
    EXPECT_EQ(portrait()->totalTimeLabel()->text(), "02:05");
}

}  // namespace kxtest
