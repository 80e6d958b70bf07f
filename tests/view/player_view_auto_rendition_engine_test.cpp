// Automatic rendition on the real engine and the loopback fault server: over
// a link that is slow and then fast, auto goes down from 720p to 240p at
// once, and back up no sooner than ten seconds later; an HLS master's
// variants are its renditions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/fetch_body.h"
#include "tests/support/ui_state.h"
#include "tests/view/fault_server_view_fixture.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

// Two tests play through a real KXPlayerView while setLink changes the rate at which the loopback
// server sends, then pump the main run loop until the player reports another rendition. The link
// is set before play, so the first measurement already sees the intended rate. The view goes into
// the fixture's field, which lets TearDown destroy it even when an ASSERT leaves a test early.
// Waits run in real time, so their limits are wall-clock seconds.
class AutoRenditionEngineTest : public kxtest::FaultServerViewTest {
protected:
    AutoRenditionEngineTest() : FaultServerViewTest("abr/abr_720p.mp4", "kxauto") {}
    void setLink(int64_t bitsPerSecond) {
        // The server's command takes bytes per second: 1'000'000 bits become 125000 in the path. A
        // failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_EQ(kxtest::fetchBody(server->url("_set_link/abr/" + std::to_string(bitsPerSecond / 8))), "ok\n");
    }
    static KXPlayerConfigPtr automatic() {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setOffersAutomaticRendition(true);
        config->setTimeout(10);
        return config;
    }
    void play(const KXPlayerModelPtr& model) {
        view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), model, automatic());
        window->addSubview(view);
        view->playWithModel(model);
    }
    void play() {
        std::vector<KXPlayerURLPtr> list;
        // The rates the host's encoder was asked for, sound included.
        for (auto [height, rate] : {std::pair{720, 4'100'000}, {480, 2'100'000}, {240, 700'000}}) {
            // The name serves as both file name part and title: 720 gives abr_720p.mp4, titled
            // "720p". The list order fixes the indexes the tests compare with: 0 is 720p, 1 is
            // 480p, 2 is 240p.
            const std::string name = std::to_string(height) + "p";
            list.push_back(KXPlayerURL::create(server->url("_link/abr/abr/abr_" + name + ".mp4"), name));
            list.back()->setBitRate(rate);
        }
        auto model = KXPlayerModel::create();
        model->setMultiVideoURLs(list, 0);
        play(model);
    }
    // The index of the rendition being played, not the row marked in the list, which under auto is
    // the auto row.
    int64_t playing() const { return view->getPlayer()->getCurrentResolutionPlayerIndex(); }
    static bool runUntil(const std::function<bool()>& condition, double seconds) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    static double since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

};

TEST_F(AutoRenditionEngineTest, GoesDownOnASlowLinkAndUpOnAFastOne) {
    setLink(1'000'000);
    play();
    const auto began = std::chrono::steady_clock::now();
    // 1 Mb/s lies between 240p's 700'000 and 480p's 2'100'000, so index 2 is the one choice that
    // fits.
    ASSERT_TRUE(runUntil([&] { return playing() == 2; }, 20)) << "1 Mb/s carries only 240p";
    const double down = since(began);
    EXPECT_LT(down, 10) << "down at once, once the link is measured";
    ASSERT_TRUE(runUntil([&] { return view->getPlayer()->currentTime() > 1.0 && !view->isSwitchResolution(); }, 15));
    EXPECT_EQ(view->getPlayer()->state(), KXPlayerStatePlaying);

    setLink(8'000'000);
    const auto fast = std::chrono::steady_clock::now();
    double was = 0;  // where 240p was last seen playing
    ASSERT_TRUE(runUntil(
        [&] {
            // Either higher rendition will do, since 8 Mb/s exceeds both 2.1 and 4.1 Mb/s. Until
            // then each poll overwrites the position, leaving the last one before the switch.
            if (playing() < 2) return true;
            was = view->getPlayer()->currentTime();
            return false;
        },
        25))
        << "8 Mb/s carries more than 240p";
    // The difference is the time since the down-switch was seen. Polling sees that switch slightly
    // late, which shortens the interval, hence the half second of slack: down at 3 s and up at
    // 12.6 s still passes.
    EXPECT_GE(since(began) - down, 10 - 0.5) << "no up-switch within 10 s of the last";
    EXPECT_LT(since(fast), 20);
    EXPECT_TRUE(view->isAutomaticRendition());
    EXPECT_EQ(view->multipleVideoUrls().back()->title(),
              KXPlayerView::automaticRenditionTitle(view->multipleVideoUrls()[static_cast<size_t>(playing())]->title()));
    ASSERT_TRUE(runUntil([&] { return !view->isSwitchResolution(); }, 10));
    // Rounding down lets the new rendition resume at the start of the second: after 7.8, 7.0 is
    // accepted and 6.9 is not.
    EXPECT_GE(view->getPlayer()->currentTime(), std::floor(was)) << "it plays on from where it was";
    for (const auto& line : log.lines())
        if (line.find("automatic rendition") != std::string::npos) std::printf("%s\n", line.c_str());
}

// An HLS master: its variants become the renditions once it is open, and
// a link that turns slow takes auto to the lowest one's playlist.
TEST_F(AutoRenditionEngineTest, AnHlsMasterGoesToItsLowestVariantWhenTheLinkTurnsSlow) {
    setLink(8'000'000);
    auto model = KXPlayerModel::create();
    model->setVideoURL(server->url("_link/abr/abr/master.m3u8"));
    play(model);
    // Four rows are the master's three variants plus the auto row.
    ASSERT_TRUE(runUntil([&] { return view->multipleVideoUrls().size() == 4 && view->getPlayer()->currentTime() > 1; }, 20));
    // Pins down that index 2 is the lowest variant, which the wait for playing() == 2 relies on.
    EXPECT_EQ(view->multipleVideoUrls()[2]->title(), "240P");
    setLink(1'000'000);
    ASSERT_TRUE(runUntil([&] { return playing() == 2; }, 30)) << "measured " << view->renditionChooser().throughput();
    ASSERT_TRUE(runUntil([&] { return !view->isSwitchResolution(); }, 20));
    // The height comes from the engine's own statistics, so it shows what is really decoded, where
    // the index shows just what was chosen.
    EXPECT_EQ(view->getPlayer()->player()->statistics().storedHeight, 240) << "the variant's own playlist plays";
    EXPECT_EQ(model->videoURL(), server->url("_link/abr/abr/master.m3u8")) << "the item is still known by its address";
}

}  // namespace
