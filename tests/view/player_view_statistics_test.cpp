// The statistics overlay: what it says, and that it reads the engine twice
// a second on its own timer, only while shown.
#include <gmock/gmock.h>

#include <algorithm>

#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;
using ::testing::HasSubstr;

namespace {

// Apart from the shared width of 1920 the figures differ from one another, so one printed in
// another's place changes the text. The stored height, 1088, differs from the shown 1080 to tell
// the two sizes apart.
kxe::PlaybackStatistics film() {
    kxe::PlaybackStatistics s;
    s.videoCodec = "h264";
    s.videoProfile = "High";
    s.storedWidth = 1920;
    s.storedHeight = 1088;
    s.shownWidth = 1920;
    s.shownHeight = 1080;
    s.colour = "bt709/bt709/limited";
    s.frameRate = 23.976;
    s.decoderThreads = 4;
    s.picturesShown = 1200;
    s.picturesDropped = 3;
    s.picturesLate = 7;
    s.bitRate = 4500000;
    s.bufferedSeconds = 12.5;
    s.cacheHits = 40;
    s.cacheMisses = 2;
    s.audioCodec = "aac";
    s.audioDevice = "pulse";
    s.audioLatency = 0.046;
    return s;
}

// The whole text is compared, so line order, spacing and rounding count too: 23.976 reads "24
// fps", 4500000 reads "4.5 Mb/s" and 0.046 s reads "46 ms".
TEST(StatisticsText, SaysEachFigureOnItsLine) {
    EXPECT_EQ(KXStatisticsView::textForStatistics(film()),
              "video   h264 High  1920x1088 -> 1920x1080\n"
              "colour  bt709/bt709/limited  24 fps\n"
              "decoder 4 threads, software\n"
              "shown   1200  dropped 3  late 7\n"
              "input   4.5 Mb/s  12.5 s buffered\n"
              "cache   40 hits  2 misses\n"
              "audio   aac  pulse  46 ms");
    // Sound without a picture: the colour, decoder and cache lines drop out, while the video line
    // says "none" and the shown line keeps its zeros. The unset device reads "?", and 128000 is
    // given in kb/s.
    kxe::PlaybackStatistics tone;
    tone.audioCodec = "aac";
    tone.bitRate = 128000;
    EXPECT_EQ(KXStatisticsView::textForStatistics(tone),
              "video   none\n"
              "shown   0  dropped 0  late 0\n"
              "input   128 kb/s  0.0 s buffered\n"
              "audio   aac  ?  0 ms");
    // With nothing filled in, the bit rate reads as unknown, not as zero.
    EXPECT_THAT(KXStatisticsView::textForStatistics({}), HasSubstr("input   ? b/s"));
}

TEST_F(PlayerViewTest, TheStatisticsOverlayReadsTwiceASecondWhileShown) {
    auto model = modelWithUrl("http://media.test/film.mp4");
    auto config = KXPlayer::defaultPlayerConfig();
    config->setShowsStatistics(true);
    const double w = window->bounds().width();
    view = KXPlayerView::create(CGRectMake(0, 47, w, w * 9 / 16), model, config, engines.factory());
    page->addSubview(view);
    startAndOpen(model, 300);
    engine()->setStatistics(film());
    ASSERT_TRUE(view->isStatisticsShown());
    const auto& subs = view->subviews();
    // A view's index among the subviews; the later one lies on top.
    auto at = [&](const UIViewPtr& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_GT(at(view->statisticsView()), at(view->customMediaControlView())) << "over the controls";
    EXPECT_FALSE(view->statisticsView()->isUserInteractionEnabled()) << "touches go to the picture";

    // The count is compared as a difference, since readings may have been taken while the item
    // opened. Two seconds at one reading every half second make 4.
    const int before = engine()->statisticsTaken();
    clock.advance(2.0);
    EXPECT_EQ(engine()->statisticsTaken() - before, 4);
    EXPECT_THAT(view->statisticsView()->textLabel()->text(), HasSubstr("shown   1200  dropped 3  late 7"));
    const CGRect panel = view->statisticsView()->frame();
    EXPECT_LT(panel.width(), view->bounds().width());
    EXPECT_GT(panel.height(), 60) << "room for every line";

    view->setStatisticsShown(false);
    EXPECT_TRUE(view->statisticsView()->isHidden());
    // Taken after hiding, so a reading made by the hiding itself would not count against the two
    // seconds that follow.
    const int hidden = engine()->statisticsTaken();
    clock.advance(2.0);
    EXPECT_EQ(engine()->statisticsTaken(), hidden) << "hidden, it reads nothing";
}

TEST_F(PlayerViewTest, WithoutTheOptionThereIsNoStatisticsOverlay) {
    auto model = modelWithUrl("http://media.test/film.mp4");
    embed(model);
    startAndOpen(model, 300);
    clock.advance(2.0);
    EXPECT_EQ(view->statisticsView(), nullptr);
    EXPECT_EQ(engine()->statisticsTaken(), 0);
    // The overlay can still be turned on later without the option. At least one reading is asked
    // for, not exactly one, which leaves room for a reading at the moment of showing besides the
    // timer's.
    view->setStatisticsShown(true);
    clock.advance(0.5);
    EXPECT_GE(engine()->statisticsTaken(), 1);
}

}  // namespace
