// Healing on the real engine and the loopback fault server: a dropped
// connection, a server restart and a 30 s outage each end with the item
// played on where it was, and an outage past the budget with its error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/ui_state.h"
#include "tests/view/fault_server_view_fixture.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

// Twice what the 360p sample needs: the reader keeps only a little ahead.
constexpr const char* kSlowItem = "_rate/200000/sample_360p.mp4";
// One picture at 30 a second, used as slack when a position is compared with the one in the log.
constexpr double kFrame = 1.0 / 30;

// Collects the errors told to the host. The waits below end on an error as well as on success, so
// a failed run stops early and can print its text.
class Host : public KXPlayerviewDelegate {
public:
    void playbackFailed(const std::string& description) override { failures.push_back(description); }
    std::vector<std::string> failures;
};

// Runs on real time through the main run loop, so the limits given to the waits are real seconds
// and the outages really last that long.
class HealingEngineTest : public kxtest::FaultServerViewTest {
protected:
    HealingEngineTest() : FaultServerViewTest("sample_360p.mp4", "kxheal") {}
    // Builds a new view for each call, so a test can play several items in turn. A budget of 0
    // does not rule out healing: the 30 s outage below is healed with it.
    void play(const std::string& path, double budget = 0) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setHealsPlayback(true);
        config->setHealingBudget(budget);
        config->setTimeout(2);
        auto model = KXPlayerModel::create();
        model->setVideoURL(server->url(path));
        view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model, config);
        window->addSubview(view);
        view->setDelegate(host);
        view->playWithModel(model);
        // Cleared for each item, or the end of the first would satisfy the wait for the second.
        ended = false;
        NotificationCenter::defaultCenter().addObserver(this, kxe::PlaybackDidFinishNotification, nullptr,
                                                        [this](const Notification& n) {
            // The engine is looked up when the notification arrives, not captured, because healing
            // replaces it: the end of a healed item comes from a later engine than the one that
            // started.
            const auto engine = view && view->getPlayer() ? view->getPlayer()->player() : nullptr;
            if (engine && n.object == static_cast<const void*>(engine.get()) &&
                n.userInfo.integerForKey(kxe::PlaybackDidFinishReasonUserInfoKey) == kxe::FinishReasonPlaybackEnded)
                ended = true;
        });
    }
    // Gives 0 while there is no player, so waits for a position above a limit simply go on through
    // such a gap.
    double position() const { return view && view->getPlayer() ? view->getPlayer()->currentTime() : 0; }
    static bool runUntil(const std::function<bool()>& condition, double seconds) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    // The condition never holds, so this lasts the full time while the loop keeps serving the
    // player's timers; a plain sleep would freeze the healing it is meant to watch.
    static void runFor(double seconds) {
        RunLoop::main().runUntil([] { return false; }, seconds);
    }
    // The server goes and comes back on the same port after `outage` seconds.
    void restartAfter(double outage) {
        // Read before the server goes: the item's address contains the port, so a try can succeed
        // only if the new server listens on the same one.
        const int port = server->port();
        server->stop();
        runFor(outage);
        // The new server is built before the old object is destroyed, so the port has to be free
        // as soon as `stop()` returns.
        server = std::make_unique<kxtest::FaultServer>(samples_, 170, port);
        ASSERT_TRUE(server->running());
    }
    // Where the engine was when it failed and where it played on, from the log.
    bool healedAt(double* at) const {
        // Takes the first line that holds a readable number; without one it returns false and
        // leaves the caller's value as it was.
        for (const auto& line : log.lines()) {
            const auto i = line.find("plays on at ");
            if (i != std::string::npos && std::sscanf(line.c_str() + i, "plays on at %lf", at) == 1) return true;
        }
        return false;
    }
    std::string logText() const {
        std::string text;
        for (const auto& line : log.lines()) text += line + "\n";
        return text;
    }
    // The observer captures `this`, so it has to go before the members it uses do.
    ~HealingEngineTest() override { NotificationCenter::defaultCenter().removeObserver(this); }

    std::shared_ptr<Host> host = std::make_shared<Host>();
    bool ended = false;
};

TEST_F(HealingEngineTest, ADroppedConnectionAndAServerRestartPlayOnToTheEnd) {
    play("_drop/300000/sample_360p.mp4");
    ASSERT_TRUE(runUntil([&] { return ended || !host->failures.empty(); }, 30));
    EXPECT_TRUE(ended);
    // The text is streamed only when the check fails, so `front()` is not reached on an empty
    // list.
    EXPECT_TRUE(host->failures.empty()) << host->failures.front();
    view->destroyVideo();

    play(kSlowItem);
    ASSERT_TRUE(runUntil([&] { return position() > 1.0; }, 15));
    const auto began = std::chrono::steady_clock::now();
    // So short an outage may be bridged by the engine itself or healed by the player; either is
    // accepted, and the line printed at the end says which it was.
    restartAfter(0.2);
    ASSERT_TRUE(runUntil([&] { return ended || !host->failures.empty(); }, 40));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(host->failures.empty()) << host->failures.front();
    double at = -1;
    std::printf("healing: a server restart %s, the item ended %.1f s after the server went\n",
                healedAt(&at) ? "was healed by the player" : "was resumed by the engine itself",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

TEST_F(HealingEngineTest, AThirtySecondOutagePlaysOnWhereItFailed) {
    play(kSlowItem);
    ASSERT_TRUE(runUntil([&] { return position() > 1.0; }, 15));
    const auto began = std::chrono::steady_clock::now();
    restartAfter(30);
    double at = -1;
    // Waits for the log line rather than for the position, since that line holds the second the
    // item has to continue from.
    ASSERT_TRUE(runUntil([&] { return healedAt(&at) || !host->failures.empty(); }, 30)) << logText();
    ASSERT_TRUE(host->failures.empty()) << host->failures.front();
    const double healing =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The first picture after the try is the one it failed at (an accurate seek).
    ASSERT_TRUE(runUntil([&] { return position() > 0 && view->activityView()->isHidden(); }, 10));
    // The slack is one picture and 0.05 s, about 0.083 s in all.
    EXPECT_NEAR(position(), at, kFrame + 0.05);
    // The item was past 1 s when the server went, so a smaller value would mean it began again
    // from the start.
    EXPECT_GT(at, 1.0);
    ASSERT_TRUE(runUntil([&] { return ended || !host->failures.empty(); }, 30));
    EXPECT_TRUE(ended);
    std::printf("healing: a 30 s outage played on at %.3f s, %.1f s after the server went\n", at, healing);
}

// With waits of 1, 2 and 4 s the tries fall at 1 s and 3 s after the failure; the third, at 7 s,
// lies beyond the budget of 4, so the error is told instead.
TEST_F(HealingEngineTest, AnOutageLongerThanTheBudgetEndsWithItsError) {
    play(kSlowItem, 4);
    ASSERT_TRUE(runUntil([&] { return position() > 1.0; }, 15));
    const int port = server->port();
    server->stop();
    ASSERT_TRUE(runUntil([&] { return !host->failures.empty(); }, 30));
    // The port in the text shows that the host gets the error of the connection that was tried,
    // not a general note about giving up.
    EXPECT_NE(host->failures.front().find(std::to_string(port)), std::string::npos) << host->failures.front();
    EXPECT_TRUE(log.contains("KXPlayerView: gave up reconnecting after "));  // 2 tries, unless a try is slow to fail
    EXPECT_FALSE(ended);
}

}  // namespace
