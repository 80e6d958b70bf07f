// Healing: a network item that fails in the middle is opened again with
// back-off, keeps its picture meanwhile and plays on where it was; its
// error is told once the budget is spent. On the fake engine and the
// manual clock.
#include <gmock/gmock.h>

#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

constexpr const char* kUrl = "http://media.test/live-ish.mp4";

class Host : public KXPlayerviewDelegate {
public:
    void playbackFailed(const std::string& description) override { failures.push_back(description); }
    std::vector<std::string> failures;
};

class HealingTest : public PlayerViewTest {
protected:
    void open(bool heals, double budget = 0) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setHealsPlayback(heals);
        config->setHealingBudget(budget);
        const double w = window->bounds().width();
        model = modelWithUrl(kUrl);
        view = KXPlayerView::create(CGRectMake(0, 47, w, w * 9 / 16), model, config, engines.factory());
        page->addSubview(view);
        view->setDelegate(host);
        startAndOpen(model, 300);
    }
    void fail(kxe::ErrorCode code) {
        engine()->finish(kxe::FinishReasonPlaybackError, code, "lost");
        clock.runPending();
    }
    std::shared_ptr<Host> host = std::make_shared<Host>();
    KXPlayerModelPtr model;
};

TEST_F(HealingTest, AFailureInTheMiddleIsOpenedAgainAndPlaysOnWhereItWas) {
    open(true);
    engine()->setCurrentPlaybackTime(7.25);
    clock.runPending();
    const auto picture = view->playerLayerView();
    fail(kxe::ErrorCode::IoNetworkUnreachable);
    EXPECT_TRUE(host->failures.empty()) << "not told while it heals";
    EXPECT_EQ(toastText(), "正在重新连接…");
    EXPECT_TRUE(view->activityView()->isAnimating());
    EXPECT_EQ(picture->superview().get(), view.get()) << "the last picture stays";

    clock.advance(0.9);
    EXPECT_EQ(engines.created().size(), 1u) << "the first try waits a second";
    clock.advance(0.2);
    ASSERT_EQ(engines.created().size(), 2u);
    EXPECT_EQ(engine()->url(), kUrl);
    // Tried at 1.0 s after the failure, playing since: 0.1 s on from where it failed,
    // to the picture (the controller's whole seconds would give 7.1).
    EXPECT_NEAR(engine()->currentPlaybackTime(), 7.35, 1e-9);
    EXPECT_FALSE(view->activityView()->isAnimating());
    clock.advance(1.0);
    EXPECT_EQ(toastText(), "") << "the note goes once it plays again";
    EXPECT_TRUE(log.contains("KXPlayerView: reconnected after 1 tries"));
    // Healed, a later failure starts over with a second's wait.
    fail(kxe::ErrorCode::IoTimeout);
    clock.advance(1.1);
    EXPECT_EQ(engines.created().size(), 3u);
}

// Each engine counts a live item's time from its own start: the one that
// heals it joins the edge rather than seek to the old engine's time.
TEST_F(HealingTest, ALiveItemHealsAtItsEdge) {
    engines.setLive(kxe::LiveWindow{true, 10.0, 40.0, 34.0, false});
    open(true);
    clock.advance(1.0);
    fail(kxe::ErrorCode::IoNetworkUnreachable);
    clock.advance(1.1);
    ASSERT_EQ(engines.created().size(), 2u);
    for (const auto& call : engine()->calls()) EXPECT_EQ(call.rfind("seek(", 0), std::string::npos) << call;
    EXPECT_TRUE(engine()->liveWindow().atEdge);
    EXPECT_TRUE(log.contains("a live item plays on at its edge"));
}

TEST_F(HealingTest, TriesBackOffUntilTheBudgetIsSpentThenTheErrorIsTold) {
    open(true, 10);
    engines.setOpenOutcome(kxtest::FakePlayer::OpenOutcome::Stalls);  // each try hears the server's 503
    fail(kxe::ErrorCode::IoHttpServerError);
    std::vector<double> triedAt;
    for (int i = 0; i < 40 && host->failures.empty(); ++i) {
        const size_t before = engines.created().size();
        clock.advance(0.5);
        if (engines.created().size() != before) {
            triedAt.push_back(clock.now());
            fail(kxe::ErrorCode::IoHttpServerError);
        }
    }
    ASSERT_EQ(triedAt.size(), 3u);
    const double failedAt = triedAt[0] - 1;
    EXPECT_NEAR(triedAt[1] - failedAt, 3, 0.51);  // 1 + 2
    EXPECT_NEAR(triedAt[2] - failedAt, 7, 0.51);  // 1 + 2 + 4; the next, at 15, is past the budget
    ASSERT_EQ(host->failures.size(), 1u);
    EXPECT_THAT(host->failures[0], ::testing::HasSubstr(kUrl)) << "the honest error, in words";
    EXPECT_FALSE(view->activityView()->isAnimating());
}

TEST_F(HealingTest, APausedItemHealsPaused) {
    open(true);
    view->playerStatusModel()->setPauseByUser(true);
    fail(kxe::ErrorCode::IoTimeout);
    clock.advance(1.1);
    ASSERT_EQ(engines.created().size(), 2u);
    EXPECT_FALSE(engine()->shouldAutoplay()) << "the viewer's pause holds";
}

TEST_F(HealingTest, WhatDoesNotHealIsToldAtOnce) {
    struct Case {
        const char* name;
        bool heals;
        kxe::ErrorCode code;
        bool beforeReady;
    } cases[] = {
        {"healing off", false, kxe::ErrorCode::IoNetworkUnreachable, false},
        {"the address is wrong", true, kxe::ErrorCode::IoHttpClientError, false},
        {"it never opened", true, kxe::ErrorCode::IoNetworkUnreachable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->failures.clear();
        if (c.beforeReady) {
            auto config = KXPlayer::defaultPlayerConfig();
            config->setHealsPlayback(true);
            view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), modelWithUrl(kUrl), config, engines.factory());
            view->setDelegate(host);
            view->playWithModel(view->playerModel());
        } else {
            open(c.heals);
        }
        const size_t made = engines.created().size();
        fail(c.code);
        clock.advance(2);
        EXPECT_EQ(host->failures.size(), 1u);
        EXPECT_EQ(engines.created().size(), made) << "no try";
        view->destroyVideo();
    }
}

}  // namespace
