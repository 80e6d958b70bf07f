// The more panel's track rows on the fake engine: with the option, a row
// for the audio track and one for the subtitles, each naming the choice and
// moving it on at a tap, through to the engine; none without the option.
// A golden render of the panel: KX_UPDATE_GOLDEN=1 rewrites it; look at it
// before committing.
#include <gtest/gtest.h>

#include "core/KXPlayer.h"
#include "platform/render/renderer.h"
#include "tests/platform/render/golden.h"
#include "tests/view/player_view_fixture.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;
using kxe::Track;
using kxe::TrackKind;
using kxtest::PlayerViewTest;

namespace {

class TrackRowsTest : public PlayerViewTest {
protected:
    // Full screen with the controls shown, the more panel open.
    std::shared_ptr<MoreMoreView> openPanel(bool option) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setShowsTrackChoice(option);
        auto model = modelWithUrl("http://media.test/a.mkv");
        embed(model, config);
        view->playWithModel(model);
        engine()->setMedia(300, 300);
        engine()->setTracks({{1, TrackKind::Audio, "eng", "English", "aac", true},
                             {2, TrackKind::Audio, "fre", "", "ac3", false},
                             {3, TrackKind::Subtitle, "eng", "English subtitles", "subrip", false}},
                            1);
        clock.runPending();
        engine()->showPicture(kxtest::duskSkyPicture(640, 360));
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
        page->setFrame(window->bounds());
        view->setFrame(window->bounds());
        clock.advance(0.5);
        window->layoutIfNeeded();
        if (!view->customMediaControlView()->isShowing()) {
            tapAt({400, 180});
            settle();
        }
        tapOn(view->currentLandScapeControlView()->MoreAndmoreBtn());
        clock.advance(0.3);
        return MoreMoreView::current();
    }
    std::string valueOf(const MoreMoreView::ChoiceRow& row) { return row.value->titleForState(UIControlStateNormal); }
};

}  // namespace

TEST_F(TrackRowsTest, EachRowNamesTheChoiceAndATapMovesItOn) {
    auto panel = openPanel(true);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->choiceRows().size(), 2u);
    const auto& audio = panel->choiceRows()[0];
    const auto& subtitles = panel->choiceRows()[1];
    EXPECT_EQ(audio.title->text(), "音轨");
    EXPECT_EQ(subtitles.title->text(), "字幕");
    EXPECT_EQ(valueOf(audio), "English (aac)");
    EXPECT_EQ(valueOf(subtitles), "关闭");

    struct Step {
        const MoreMoreView::ChoiceRow* row;
        const char* call;
        const char* shown;
    } steps[] = {{&audio, "selectTrack(audio,2)", "fre (ac3)"},  // untitled: its language
                 {&audio, "selectTrack(audio,1)", "English (aac)"},
                 {&subtitles, "selectTrack(subtitle,3)", "English subtitles (subrip)"},
                 {&subtitles, "selectTrack(subtitle,-1)", "关闭"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.call);
        tapOn(s.row->value);
        clock.advance(0.1);
        EXPECT_EQ(engine()->calls().back(), s.call);
        EXPECT_EQ(valueOf(*s.row), s.shown);
    }
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(KXPlayer::kAudioLanguageDefaultsKey), "eng");
    EXPECT_EQ(MoreMoreView::current(), panel) << "a tap on a value keeps the panel open";
}

TEST_F(TrackRowsTest, WithoutTheOptionThePanelHasNoTrackRows) {
    auto panel = openPanel(false);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->choiceRows().empty());
}

TEST_F(TrackRowsTest, GoldenMorePanelWithTheTrackRows) {
    auto panel = openPanel(true);
    ASSERT_TRUE(panel);
    tapOn(panel->choiceRows()[1].value);
    clock.advance(0.1);
    window->layoutIfNeeded();
    EXPECT_TRUE(kxtest::MatchesGoldenIn("tests/view/golden", Renderer::renderView(window, 1), "more_panel_tracks"));
}
