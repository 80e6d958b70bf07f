// The custom coordinator's six answers to the landscape overlay, with and
// without a live target, and a host subclass that replaces one of them.
#include <gtest/gtest.h>

#include "tests/controls/coordinator_fixture.h"

using namespace kxp;
using kxtest::CoordinatorTest;
using kxtest::RecordingHost;
using Calls = std::vector<std::string>;

namespace {

// Checks that the custom coordinator passes the landscape overlay's six requests to its media
// target, and that empty defaults come back when the target is gone or the coordinator is the
// plain one. This function gives the host values that differ from those defaults, such as index 1
// and four rates, so a forwarded answer can't be mistaken for a default. Requests that act are
// checked through the host's call log, questions through what they return. Some tests then go
// through the overlay too, because it asks the coordinator for its lists.
void fillHost(RecordingHost& h) {
    h.rates = {"2.0X", "1.5X", "1.0X", "0.5X"};
    h.urls = {KXPlayerURL::create("a.m3u8", "标清"), KXPlayerURL::create("b.m3u8", "高清")};
    h.resolutionIndex = 1;
    h.picture = UIImage::imageWithBGRA(2, 2, 8, std::vector<uint8_t>(16, 255));
}

// A host's own coordinator: its speed list offers other rates.
class SlowRatesControlView : public KXCustomMediaControlView {
public:
    // Only this answer is replaced; the other five come from the custom coordinator.
    std::vector<std::string> landScapeMultipleRates() override { return {"0.25X"}; }
};

}  // namespace

TEST_F(CoordinatorTest, TheSixAnswersGoToTheMediaTarget) {
    fillHost(*host);
    auto& c = *coordinator;
    EXPECT_EQ(c.mediaControlProtocol(), host);

    c.landScapeRate(1.5f);
    c.landScapeSwitchHWCodec(true);
    c.landScapeSwitchHWCodec(false);
    EXPECT_EQ(c.landScapeScreenShot(), host->picture);
    EXPECT_EQ(host->calls, (Calls{"setRate 1.5", "enableHWCodec 1", "enableHWCodec 0", "screenShot"}));
    EXPECT_EQ(c.landScapeMultipleVideoUrls(), host->urls);
    EXPECT_EQ(c.landScapeMultipleRates(), host->rates);
    EXPECT_EQ(c.landScapeGetCurrentVideoIndex(), 1);
}

TEST_F(CoordinatorTest, AGoneMediaTargetGivesTheDefaults) {
    // A second host, so the fixture's own host stays alive and can show that nothing falls back to
    // it.
    auto gone = std::make_shared<RecordingHost>();
    fillHost(*gone);
    coordinator->setControl(gone);
    // Drops the last strong reference: the coordinator must hold its target weakly, or the old
    // answers would still come back.
    gone.reset();
    auto& c = *coordinator;
    c.landScapeRate(1.5f);
    c.landScapeSwitchHWCodec(true);
    EXPECT_EQ(c.landScapeScreenShot(), nullptr);
    EXPECT_TRUE(c.landScapeMultipleVideoUrls().empty());
    EXPECT_TRUE(c.landScapeMultipleRates().empty());
    EXPECT_EQ(c.landScapeGetCurrentVideoIndex(), 0);
    EXPECT_TRUE(host->calls.empty());

    // The overlay sees the same: an empty speed list, no resolution button.
    auto land = c.landScapeControlView();
    land->syncResolutionBtnText();
    EXPECT_TRUE(land->resolutionBtn()->isHidden());
    land->speedPlayChange();
    // The speed list opens all the same, with no rows in it.
    EXPECT_EQ(land->numberOfRowsInSection(land->rightPopTableView().get(), 0), 0);
}

TEST_F(CoordinatorTest, APlainCoordinatorAnswersNoneOfTheSix) {
    fillHost(*host);
    auto plain = KXBasicMediaControlView::create();
    // A live host is set in both places, so the defaults below come from the base class itself and
    // not from a missing target.
    plain->setBasicControl(host);
    plain->setDelegate(host);
    plain->landScapeRate(1.5f);
    plain->landScapeSwitchHWCodec(true);
    EXPECT_EQ(plain->landScapeScreenShot(), nullptr);
    EXPECT_TRUE(plain->landScapeMultipleVideoUrls().empty());
    EXPECT_TRUE(plain->landScapeMultipleRates().empty());
    EXPECT_EQ(plain->landScapeGetCurrentVideoIndex(), 0);
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(CoordinatorTest, ASubclassThatReplacesOneAnswerChangesOnlyIt) {
    fillHost(*host);
    coordinator.reset();
    auto own = makeControlView<SlowRatesControlView>();
    // The fixture's pointer now holds the new coordinator, so the old one is really gone and later
    // fixture steps use this one.
    coordinator = own;
    install(own);

    EXPECT_EQ(own->landScapeMultipleRates(), (std::vector<std::string>{"0.25X"}));
    // The other five still forward.
    own->landScapeRate(0.5f);
    own->landScapeSwitchHWCodec(true);
    EXPECT_EQ(own->landScapeScreenShot(), host->picture);
    EXPECT_EQ(own->landScapeMultipleVideoUrls(), host->urls);
    EXPECT_EQ(own->landScapeGetCurrentVideoIndex(), 1);
    // The two list questions leave no entry in the log; only acting requests and the screenshot
    // do.
    EXPECT_EQ(host->calls, (Calls{"setRate 0.5", "enableHWCodec 1", "screenShot"}));

    // The overlay asks through the override.
    auto land = own->landScapeControlView();
    land->speedPlayChange();
    // One row for the single rate of the override, where the host's own list would give four.
    EXPECT_EQ(land->numberOfRowsInSection(land->rightPopTableView().get(), 0), 1);

    // Showing, hiding, the fade-out and the switches are the base's.
    host->calls.clear();
    own->setOrientationLandscapeConstraint();
    advance(0.35);
    EXPECT_FALSE(land->isHidden());
    EXPECT_FALSE(own->KeepOutView()->isHidden());
    // The show block ended with the step before, so these 7 s are the whole fade-out.
    advance(7);
    EXPECT_TRUE(land->isHidden());
    own->landScapeExitFullScreenButtonClick();
    // The first entry is the switch into landscape; the single exit click then logs its call
    // twice.
    EXPECT_EQ(host->calls, (Calls{"FullScreenButtonClick", "exetFullScreenButtonClick", "exetFullScreenButtonClick"}));
    own->portraitPlayPauseButtonClick(true);
    EXPECT_EQ(host->calls.back(), "play");
}
