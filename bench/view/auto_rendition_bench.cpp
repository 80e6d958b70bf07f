// Automatic rendition against the link: the player view plays the three
// noisy renditions of the sample maker's abr/ folder (720p 4 Mb/s, 480p
// 2 Mb/s, 240p 0.6 Mb/s, sound included about 4.1, 2.1 and 0.7) from the
// loopback fault server through one shared link of each rate given, from
// the highest and from the lowest, then as an HLS master of them (two-second
// segments; FFmpeg's hls picks the variant it opens), and says what auto
// chose and when.
//   kx_auto_rendition_bench SAMPLES SECONDS MBPS...
// Needs KX_SOURCE_DIR (the fault server script). One line a run, then a
// Markdown table of all of them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/headless.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/fetch_body.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

struct Rendition {
    const char* title;
    int64_t bitRate;  // what a host would declare: the encoder's target and the sound
};
const Rendition kRenditions[] = {{"720p", 4'100'000}, {"480p", 2'100'000}, {"240p", 700'000}};

struct Run {
    double mbps = 0;
    int start = 0;              // -1: the HLS master
    int chosen = -1;            // at the end; -1: a master whose variants never came
    double share[3] = {0, 0, 0};  // of the wall time, by rendition playing
    double firstSwitch = -1;    // seconds from the start; -1: none
    double lastSwitch = -1;
    int switches = 0;
    double stalled = 0;         // wall seconds the position did not move
    double measured = 0;        // bits a second, auto's estimate at the end
};

Run play(kxtest::FaultServer& server, const UIWindowPtr& window, double mbps, int start, double seconds) {
    Run run;
    run.mbps = mbps;
    run.start = start;
    const auto rate = static_cast<int64_t>(mbps * 1e6 / 8);
    kxtest::fetchBody(server.url("_set_link/bench/" + std::to_string(rate)));
    auto model = KXPlayerModel::create();
    if (start < 0) {
        model->setVideoURL(server.url("_link/bench/abr/master.m3u8"));
    } else {
        std::vector<KXPlayerURLPtr> list;
        for (const Rendition& r : kRenditions) {
            list.push_back(KXPlayerURL::create(server.url(std::string("_link/bench/abr/abr_") + r.title + ".mp4"), r.title));
            list.back()->setBitRate(r.bitRate);
        }
        model->setMultiVideoURLs(list, start);
    }
    auto config = KXPlayer::defaultPlayerConfig();
    config->setOffersAutomaticRendition(true);
    const double width = window->bounds().width();
    auto view = KXPlayerView::create(CGRectMake(0, 47, width, width * 9 / 16), model, config);
    window->addSubview(view);
    view->playWithModel(model);
    auto player = view->getPlayer();
    RunLoop& loop = RunLoop::main();
    const double began = loop.now();
    double last = began, position = 0;
    int playing = std::max(start, 0);
    bool known = start >= 0;
    while (loop.now() - began < seconds && player->state() != KXPlayerStateStopped &&
           player->state() != KXPlayerStateFailed) {
        loop.runOnce(0.05);
        const double now = loop.now(), step = now - last;
        last = now;
        // The master's variants, once listed, are the renditions in this
        // order; the first of them seen playing is the one FFmpeg opened.
        const auto index = static_cast<int>(player->getCurrentResolutionPlayerIndex());
        if (!known && view->multipleVideoUrls().size() == 4) {
            known = true;
            playing = index;
        }
        if (known) run.share[playing] += step;
        if (known && index != playing) {
            playing = index;
            ++run.switches;
            if (run.firstSwitch < 0) run.firstSwitch = now - began;
            run.lastSwitch = now - began;
        }
        // During a switch the old picture stays: the item is where it was.
        const double at = view->isSwitchResolution() ? position : player->currentTime();
        if (at <= position + 1e-3) run.stalled += step;
        position = std::max(position, at);
    }
    const double total = loop.now() - began;
    for (double& s : run.share) s /= total;  // the master's time before its variants were listed is in none
    run.chosen = known ? playing : -1;
    run.measured = view->renditionChooser().throughput();
    view->destroyVideo();
    return run;
}

const char* from(int start) { return start < 0 ? "HLS master" : kRenditions[start].title; }
std::string chosenText(int chosen) {
    if (chosen < 0) return "none (not open)";
    char b[64];
    std::snprintf(b, sizeof b, "%s (%.1f Mb/s)", kRenditions[chosen].title, kRenditions[chosen].bitRate / 1e6);
    return b;
}

std::string percent(double share) { return share > 0.005 ? std::to_string(static_cast<int>(std::lround(share * 100))) + " %" : "-"; }
std::string secondsText(double s) {
    if (s < 0) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", s);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SAMPLES SECONDS MBPS...\n", argv[0]);
        return 2;
    }
    const std::string samples = argv[1];
    const double seconds = std::atof(argv[2]);
    setApplicationName("kxbench");
    LogCapture::setEcho(false);
    LogCapture quiet;
    RunLoop::main().reset(std::make_shared<RealClock>());
    HeadlessBackend screen;
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->setRootViewController(UIViewController::create());
    window->makeKeyAndVisible();
    kxtest::FaultServer server(samples, 3600);
    if (!server.running()) {
        std::fprintf(stderr, "bench: the fault server did not start (KX_SOURCE_DIR?)\n");
        return 1;
    }
    std::vector<Run> runs;
    for (int i = 3; i < argc; ++i) {
        for (int start : {0, 2, -1}) {
            runs.push_back(play(server, window, std::atof(argv[i]), start, seconds));
            const Run& r = runs.back();
            std::printf("link=%.1fMb/s start=%s chosen=%s switches=%d first=%.1fs last=%.1fs stalled=%.1fs measured=%.2fMb/s\n",
                        r.mbps, from(r.start), r.chosen < 0 ? "-" : kRenditions[r.chosen].title, r.switches, r.firstSwitch,
                        r.lastSwitch, r.stalled, r.measured / 1e6);
            std::fflush(stdout);
        }
    }
    std::printf("\n| link | from | chosen (its rate) | time on 720p / 480p / 240p | switches | first, last switch | stalled | measured |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Run& r : runs) {
        std::printf("| %.0f Mb/s | %s | %s | %s / %s / %s | %d | %s, %s | %s | %.2f Mb/s |\n", r.mbps,
                    from(r.start), chosenText(r.chosen).c_str(),
                    percent(r.share[0]).c_str(), percent(r.share[1]).c_str(), percent(r.share[2]).c_str(), r.switches,
                    secondsText(r.firstSwitch).c_str(), secondsText(r.lastSwitch).c_str(), secondsText(r.stalled).c_str(),
                    r.measured / 1e6);
    }
    return 0;
}
