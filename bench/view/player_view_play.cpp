// The whole player view playing one item at 1x, headless, with the controls
// shown, the progress timer running and the screen composed at up to 60 Hz:
// what a host pays for the component. Prints the CPU seconds per media
// second and the peak RSS of the process.
//   kx_player_view_play FILE SECONDS
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/headless.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "view/KXPlayerView.h"

using namespace kxp;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    setApplicationName("kxbench");
    LogCapture::setEcho(false);
    LogCapture quiet;
    RunLoop::main().reset(std::make_shared<RealClock>());
    HeadlessBackend screen;
    auto root = UIWindow::create(UIScreen::mainScreen().bounds());
    root->setRootViewController(UIViewController::create());
    root->makeKeyAndVisible();

    auto model = KXPlayerModel::create();
    model->setVideoURL(argv[1]);
    const double width = root->bounds().width();
    auto view = KXPlayerView::create(CGRectMake(0, 47, width, width * 9 / 16), model);
    root->addSubview(view);
    view->playWithModel(model);
    auto player = view->getPlayer();
    if (!RunLoop::main().runUntil([&] { return player->currentTime() > 0; }, 20)) {
        std::fprintf(stderr, "bench: %s did not start\n", argv[1]);
        return 1;
    }
    const double start = player->currentTime();
    const double frameInterval = 1.0 / 60;
    double nextFrame = RunLoop::main().now();
    int frames = 0;
    while (player->currentTime() - start < seconds && player->isPlaying()) {
        RunLoop::main().runOnce(std::max(0.0, nextFrame - RunLoop::main().now()));
        if (RunLoop::main().now() >= nextFrame) {
            // The controls stay up, as if the viewer kept touching.
            if (!view->customMediaControlView()->isShowing()) view->customMediaControlView()->showControl();
            screen.renderFrame();
            ++frames;
            nextFrame += frameInterval;
        }
    }
    const double media = player->currentTime() - start;
    view->destroyVideo();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    std::printf("media=%.2f cpu=%.3f cpu_per_media_second=%.3f peak_rss_mb=%.1f frames=%d\n", media, cpu,
                media > 0 ? cpu / media : 0.0, usage.ru_maxrss / 1024.0, frames);
    return 0;
}
