// The controller's tracks and seek pictures on the fake engine: the list by
// kind, the switch with its language remembered and applied to the next
// item, and the thumbnailer made per engine, only with the option.
#include <gtest/gtest.h>

#include "core/KXPlayer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fake_engine.h"

namespace {

using kxe::Track;
using kxe::TrackKind;

// The ids run on across both kinds, so 3 is a real id that is still wrong for audio; the refusal
// test relies on that. Order matters too: the tests read the French track as the second audio
// entry.
const std::vector<Track> kTwoLanguages = {
    {1, TrackKind::Audio, "eng", "English", "aac", true},
    {2, TrackKind::Audio, "fre", "Français", "ac3", false},
    {3, TrackKind::Subtitle, "eng", "", "subrip", false},
    {4, TrackKind::Subtitle, "fre", "Forcé", "ass", false},
};

class ControllerTracksTest : public kxtest::CoreTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the player exists, and TearDown undoes this in
        // reverse, so the player is gone before the base is torn down.
        CoreTest::SetUp();
        player = KXPlayer::create(engines.factory());
    }
    void TearDown() override {
        player.reset();
        CoreTest::TearDown();
    }
    // An item of those tracks, opened.
    void open(const KXPlayerConfigPtr& config = KXPlayer::defaultPlayerConfig()) {
        auto model = KXPlayerModel::create();
        model->setVideoURL("http://media.test/a.mkv");
        player->playWithModel(model, config);
        // Tracks can be set only after playWithModel, because that call makes the engine that
        // last() returns. The 1 is the audio track the item starts on, as selectedTrack confirms
        // below. Anything stored in the defaults must be there before this helper runs if it is to
        // affect the item.
        engines.last()->setTracks(kTwoLanguages, 1);
        drain();
    }
    std::string remembered(const char* key) { return kxp::UserDefaults::standardUserDefaults().stringForKey(key); }

    kxtest::FakeEngineFactory engines;
    KXPlayerPtr player;
};

}  // namespace

TEST_F(ControllerTracksTest, ListsEachKindAndRemembersTheLanguageChosen) {
    EXPECT_TRUE(player->tracks(TrackKind::Audio).empty());  // no engine
    open();
    const auto audio = player->tracks(TrackKind::Audio);
    // ASSERT rather than EXPECT, since the next lines index the second entry and would read past
    // the end of a shorter list.
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[1].title, "Français");
    EXPECT_EQ(audio[1].codec, "ac3");
    ASSERT_EQ(player->tracks(TrackKind::Subtitle).size(), 2u);
    EXPECT_EQ(player->selectedTrack(TrackKind::Audio), 1);

    EXPECT_TRUE(player->selectTrack(TrackKind::Audio, 2));
    EXPECT_EQ(player->selectedTrack(TrackKind::Audio), 2);
    EXPECT_EQ(remembered(KXPlayer::kAudioLanguageDefaultsKey), "fre");
    EXPECT_TRUE(player->selectTrack(TrackKind::Subtitle, 3));
    EXPECT_EQ(remembered(KXPlayer::kSubtitleLanguageDefaultsKey), "eng");
    // Refused: nothing changes, nothing is remembered.
    EXPECT_FALSE(player->selectTrack(TrackKind::Audio, 3));
    // Track 3 exists but is a subtitle, so asking for it as audio fails and the earlier "fre" must
    // survive.
    EXPECT_EQ(remembered(KXPlayer::kAudioLanguageDefaultsKey), "fre");
    // Off forgets the subtitles' language.
    EXPECT_TRUE(player->selectTrack(TrackKind::Subtitle, -1));
    EXPECT_EQ(remembered(KXPlayer::kSubtitleLanguageDefaultsKey), "");
    // Persisted: a new process reads it.
    kxp::UserDefaults::standardUserDefaults().reloadFromDisk();
    EXPECT_EQ(remembered(KXPlayer::kAudioLanguageDefaultsKey), "fre");
}

TEST_F(ControllerTracksTest, TheNextItemPlaysInTheLanguagesLastChosen) {
    auto& defaults = kxp::UserDefaults::standardUserDefaults();
    struct Case {
        const char* audio;
        const char* subtitles;
        std::vector<std::string> calls;
    } cases[] = {
        {"fre", "fre", {"selectTrack(audio,2)", "selectTrack(subtitle,4)"}},
        {"eng", "", {}},  // already English; subtitles stay off
        {"deu", "jpn", {}},  // the item has neither
    };
    // Both keys are rewritten on each pass, so no case inherits the languages of the one before.
    // With "fre" stored for both, the item's audio 2 and subtitle 4 are picked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio);
        defaults.setString(c.audio, KXPlayer::kAudioLanguageDefaultsKey);
        defaults.setString(c.subtitles, KXPlayer::kSubtitleLanguageDefaultsKey);
        open();
        std::vector<std::string> chosen;
        // The engine logs other calls as well, so only those that start with selectTrack are
        // compared. An empty expected list therefore means no switch was made at all, not even a
        // redundant one to the current track.
        for (const auto& call : engines.last()->calls())
            if (call.rfind("selectTrack", 0) == 0) chosen.push_back(call);
        EXPECT_EQ(chosen, c.calls);
        player->stop();
    }
}

TEST_F(ControllerTracksTest, SeekPicturesOnlyWithTheOptionAndOneThumbnailerPerEngine) {
    open();
    int answers = 0;
    // Only non-null images count, so an answer without a picture leaves the total unchanged.
    auto count = [&](double, std::shared_ptr<kxp::UIImage> image) { answers += image ? 1 : 0; };
    player->thumbnailAtTime(5, kxp::CGSizeMake(320, 180), count);
    drain();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(engines.last()->thumbnailers().empty());
    player->stop();

    auto config = KXPlayer::defaultPlayerConfig();
    config->setShowsSeekThumbnails(true);
    open(config);
    player->thumbnailAtTime(5, kxp::CGSizeMake(320, 180), count);
    // Asked before the drain, so this request overtakes the one for 5: both reach the thumbnailer,
    // but only one picture comes back.
    player->thumbnailAtTime(7, kxp::CGSizeMake(320, 180), count);
    drain();
    EXPECT_EQ(answers, 1);  // the newest only
    ASSERT_EQ(engines.last()->thumbnailers().size(), 1u);
    // Kept so the same thumbnailer can still be checked after the player is suspended.
    auto made = engines.last()->thumbnailers().front();
    EXPECT_EQ(made->requests(), (std::vector<double>{5, 7}));
    player->cancelThumbnails();
    // Cancelled before the drain can deliver it, so the total stays at 1.
    player->thumbnailAtTime(9, kxp::CGSizeMake(320, 180), count);
    player->cancelThumbnails();
    drain();
    EXPECT_EQ(answers, 1);
    player->suspend();
    EXPECT_TRUE(made->isShutDown());
}
