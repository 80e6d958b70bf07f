// The landscape side list: opening the speed and resolution lists by their
// buttons, the rows and their mark, choosing a row by touch, the button
// titles, the slide in and out, and rows replaced without a reload.
#include "controls/KXResolutionCell.h"
#include "tests/controls/overlay_fixture.h"
#include "tests/support/ui_state.h"

using namespace kxp;
using namespace kxtest;

namespace {

const std::vector<std::string> kRates = {"2.0X", "1.5X", "1.0X", "0.5X"};

class SideListTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        overlay = install(KXLandScapeControlView::create());
        overlay->setDelegate(delegate);
        delegate->rates = kRates;
        delegate->urls = {KXPlayerURL::create("https://a/360.m3u8", "流畅"),
                          KXPlayerURL::create("https://a/720.m3u8", "高清"),
                          KXPlayerURL::create("https://a/1080.m3u8", "超清")};
        overlay->syncSpeedRateBtnText();
        overlay->syncResolutionBtnText();
    }
    const std::shared_ptr<UITableView>& list() { return overlay->rightPopTableView(); }
    CGFloat listX() { return inWindow(list()).minX(); }
    void openSpeeds() {
        tap(centerOf(overlay->speedBtn()));
        clock.advance(0.5);
        settle();
    }
    void openResolutions() {
        tap(centerOf(overlay->resolutionBtn()));
        clock.advance(0.5);
        settle();
    }
    // A tap on a row's box, in window coordinates.
    void tapRow(int64_t row) {
        const CGRect r = list()->rectForRowAtIndexPath({0, row});
        const CGRect l = inWindow(list());
        tap(l.minX() + 140, l.minY() + r.minY() - list()->contentOffset().y + 32);
        settle();
    }
    std::shared_ptr<KXResolutionCell> cell(int64_t row) {
        window->layoutIfNeeded();
        return std::dynamic_pointer_cast<KXResolutionCell>(list()->cellForRowAtIndexPath({0, row}));
    }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (int64_t r = 0; r < list()->numberOfRowsInSection(0); ++r)
            if (auto c = cell(r)) texts.push_back(c->lblText()->text());
        return texts;
    }
    // The rows that carry the mark.
    std::vector<int64_t> marked() {
        std::vector<int64_t> rows;
        for (int64_t r = 0; r < list()->numberOfRowsInSection(0); ++r)
            if (auto c = cell(r); c && c->containerView()->layer()->borderWidth() > 0) rows.push_back(r);
        return rows;
    }

    KXLandScapeControlViewPtr overlay;
};

TEST_F(SideListTest, TheSpeedListSlidesInWithTheFirstRowMarked) {
    EXPECT_EQ(overlay->speedBtn()->titleForState(UIControlStateNormal), "倍速");
    EXPECT_NEAR(listX(), 812, 0.01);
    tap(centerOf(overlay->speedBtn()));
    // The bars and the lock button go; the list slides in over 0.5 s.
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    EXPECT_TRUE(overlay->bottomToolView()->isHidden());
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());
    EXPECT_FALSE(overlay->statusBackgrundViewView()->isHidden());
    clock.advance(0.2);
    const CGFloat midway = list()->presentationFrame().minX();
    EXPECT_GT(midway, 526);
    EXPECT_LT(midway, 812);
    clock.advance(0.3);
    EXPECT_NEAR(list()->presentationFrame().minX(), 526, 0.01);
    EXPECT_EQ(inWindow(list()), CGRectMake(526, 30, 286, 292));
    // Four 76-point rows do not fit in 292 points: the list scrolls.
    EXPECT_GT(list()->contentSize().height, list()->bounds().height());
    EXPECT_EQ(shownTexts(), std::vector<std::string>({"2.0X", "1.5X", "1.0X", "0.5X"}));
    EXPECT_EQ(marked(), std::vector<int64_t>({0}));
}

TEST_F(SideListTest, ChoosingARateSendsItsTableValueAndMovesTheMark) {
    openSpeeds();
    tapRow(2);
    EXPECT_EQ(delegate->last(), "landScapeRate(1)");
    EXPECT_EQ(overlay->selectedRateIndex(), 2);
    EXPECT_EQ(marked(), std::vector<int64_t>({2}));
    EXPECT_NEAR(listX(), 526, 0.01);  // stays open
    EXPECT_EQ(overlay->speedBtn()->titleForState(UIControlStateNormal), "倍速");
    tapRow(1);
    EXPECT_EQ(delegate->last(), "landScapeRate(1.5)");
    EXPECT_EQ(*playerTaps, 0);

    const std::pair<int64_t, float> table[] = {{0, 2.0f}, {1, 1.5f}, {2, 1.0f}, {3, 0.5f},
                                               {4, 1.0f}, {-1, 1.0f}, {99, 1.0f}};
    for (const auto& [row, rate] : table) EXPECT_EQ(KXLandScapeControlView::getRateAtIndex(row), rate) << row;
}

TEST_F(SideListTest, AFifthRateRowSetsNormalSpeed) {
    delegate->rates = {"3.0X", "2.0X", "1.5X", "1.0X", "0.5X"};
    openSpeeds();
    // Scroll the last row into reach, then choose it.
    const CGRect l = inWindow(list());
    ScriptedTouches::drag({l.minX() + 140, 315}, {l.minX() + 140, 150}, 0.5);
    settle();
    ASSERT_GT(list()->contentOffset().y, 80);
    tapRow(4);
    EXPECT_EQ(delegate->last(), "landScapeRate(1)");
    EXPECT_EQ(overlay->selectedRateIndex(), 4);
}

TEST_F(SideListTest, ChoosingARenditionSendsItsIndexAndTitlesTheButton) {
    EXPECT_FALSE(overlay->resolutionBtn()->isHidden());
    EXPECT_EQ(overlay->resolutionBtn()->titleForState(UIControlStateNormal), "流畅");
    openResolutions();
    EXPECT_EQ(shownTexts(), std::vector<std::string>({"流畅", "高清", "超清"}));
    EXPECT_EQ(marked(), std::vector<int64_t>({0}));
    tapRow(1);
    EXPECT_EQ(delegate->last(), "landScapeResolutionVideoWithVideoIndex(1)");
    EXPECT_EQ(overlay->currentResolutionIndex(), 1);
    EXPECT_EQ(overlay->resolutionBtn()->titleForState(UIControlStateNormal), "高清");
    EXPECT_EQ(marked(), std::vector<int64_t>({1}));
    EXPECT_NEAR(listX(), 526, 0.01);
}

// A row whose title is too long for the button names itself there shorter.
TEST_F(SideListTest, ARowsButtonTitleGoesOnTheButton) {
    delegate->urls.back()->setButtonTitle("超");
    openResolutions();
    EXPECT_EQ(shownTexts(), std::vector<std::string>({"流畅", "高清", "超清"}));
    tapRow(2);
    EXPECT_EQ(overlay->resolutionBtn()->titleForState(UIControlStateNormal), "超");
    delegate->currentIndex = 2;
    overlay->syncResolutionBtnText();
    EXPECT_EQ(overlay->resolutionBtn()->titleForState(UIControlStateNormal), "超");
}

TEST_F(SideListTest, TitleAndMarkFollowTheRenditionPlaying) {
    // Built before the delegate knew of any rendition; the player starts
    // with the second one.
    auto late = install(KXLandScapeControlView::create());
    EXPECT_EQ(late->currentResolutionIndex(), 0);
    delegate->currentIndex = 1;
    late->setDelegate(delegate);
    late->syncResolutionBtnText();
    EXPECT_EQ(late->resolutionBtn()->titleForState(UIControlStateNormal), "高清");
    overlay->removeFromSuperview();
    overlay = late;
    openResolutions();
    EXPECT_EQ(marked(), std::vector<int64_t>({1}));
    // The player moved on to the third without a row being chosen here.
    delegate->currentIndex = 2;
    overlay->tapRightPopTableViewAction();
    overlay->showPlayernav();
    clock.advance(0.5);
    openResolutions();
    EXPECT_EQ(marked(), std::vector<int64_t>({2}));

    // Without an entry at the playing index the title stays.
    delegate->currentIndex = 7;
    overlay->syncResolutionBtnText();
    EXPECT_EQ(overlay->resolutionBtn()->titleForState(UIControlStateNormal), "高清");
    // Without entries the button hides.
    delegate->urls.clear();
    overlay->syncResolutionBtnText();
    EXPECT_TRUE(overlay->resolutionBtn()->isHidden());
}

TEST_F(SideListTest, OneRenditionOpensNoListButHidesTheBars) {
    delegate->urls.resize(1);
    overlay->syncResolutionBtnText();
    EXPECT_FALSE(overlay->resolutionBtn()->isHidden());
    tap(centerOf(overlay->resolutionBtn()));
    clock.advance(0.5);
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    EXPECT_TRUE(overlay->bottomToolView()->isHidden());
    EXPECT_TRUE(overlay->LockScreenbtn()->isHidden());
    EXPECT_NEAR(listX(), 812, 0.01);
    EXPECT_EQ(overlay->rightTableViewDataArray().size(), 1u);
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(SideListTest, RowsReplacedWithoutAReloadAreNotActedOn) {
    openSpeeds();
    overlay->showPlayernav();  // the bars back, as the next show of the controls does
    delegate->urls.resize(1);
    tap(centerOf(overlay->resolutionBtn()));  // replaces the rows, no reload
    clock.advance(0.5);
    settle();
    EXPECT_EQ(overlay->rightTableViewDataArray().size(), 1u);
    EXPECT_EQ(shownTexts(), kRates);  // what the viewer sees
    tapRow(2);
    tapRow(0);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(overlay->selectedRateIndex(), 0);
    EXPECT_EQ(overlay->currentResolutionIndex(), 0);
    // Opened again, the rows answer again.
    overlay->showPlayernav();
    openSpeeds();
    tapRow(3);
    EXPECT_EQ(delegate->last(), "landScapeRate(0.5)");
}

TEST_F(SideListTest, EveryShownRowTakesTouchesAndTapsBesideItFallThrough) {
    openSpeeds();
    // (600, 150) lies outside the claimed strips, on the second row.
    tap(600, 150);
    settle();
    EXPECT_EQ(delegate->last(), "landScapeRate(1.5)");
    EXPECT_EQ(*playerTaps, 0);
    EXPECT_TRUE(fallsThrough(400, 150));
    // Slid out, the list leaves the place to the player view.
    overlay->tapRightPopTableViewAction();
    clock.advance(0.25);
    const CGFloat midway = list()->presentationFrame().minX();
    EXPECT_GT(midway, 526);
    EXPECT_LT(midway, 812);
    clock.advance(0.25);
    EXPECT_NEAR(listX(), 812, 0.01);
    EXPECT_TRUE(fallsThrough(600, 150));
    // It does not bring the bars back; a second slide-out moves nothing.
    EXPECT_TRUE(overlay->topToolView()->isHidden());
    overlay->tapRightPopTableViewAction();
    clock.advance(0.25);
    EXPECT_NEAR(list()->presentationFrame().minX(), 812, 0.01);
}

TEST_F(SideListTest, WithoutADelegateTheSpeedListOpensEmptyAndTheResolutionListNot) {
    overlay->setDelegate({});
    overlay->showPlayernav();
    tap(centerOf(overlay->speedBtn()));
    clock.advance(0.5);
    EXPECT_NEAR(listX(), 526, 0.01);
    EXPECT_EQ(list()->numberOfRowsInSection(0), 0);
    overlay->tapRightPopTableViewAction();
    clock.advance(0.5);
    overlay->showPlayernav();
    tap(centerOf(overlay->resolutionBtn()));
    clock.advance(0.5);
    EXPECT_NEAR(listX(), 812, 0.01);
    EXPECT_EQ(overlay->currentResolutionIndex(), 0);
}

TEST(ResolutionCell, BothInitialisersBuildTheRoundedBox) {
    resetUIState();
    for (const auto& c : {KXResolutionCell::create(),
                          KXResolutionCell::create(UITableViewCellStyle::Default, "KXResolutionCell")}) {
        c->setFrame(CGRectMake(0, 0, 286, 76));
        c->layoutIfNeeded();
        ASSERT_NE(c->containerView(), nullptr);
        EXPECT_EQ(c->containerView()->superview(), c);
        EXPECT_EQ(c->containerView()->frame(), CGRectMake(0, 0, 286, 64));
        EXPECT_EQ(c->containerView()->layer()->cornerRadius(), 8);
        EXPECT_TRUE(c->containerView()->clipsToBounds());
        EXPECT_EQ(c->lblText()->frame(), CGRectMake(32, 0, 254, 64));
        EXPECT_EQ(c->lblText()->font()->pointSize(), 20);
        ASSERT_NE(c->backgroundColor(), nullptr);
        EXPECT_EQ(c->backgroundColor()->alpha(), 0);
        c->setMarked(true);
        EXPECT_EQ(c->containerView()->layer()->borderWidth(), 0.5);
        EXPECT_NEAR(c->containerView()->backgroundColor()->green(), 196.0 / 255, 1e-6);
        c->setMarked(false);
        EXPECT_EQ(c->containerView()->layer()->borderWidth(), 0);
        EXPECT_NEAR(c->containerView()->backgroundColor()->alpha(), 0.12, 1e-9);
    }
}

}  // namespace
