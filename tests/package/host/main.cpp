// A host outside the tree, built against the installed package: embeds a
// player view, plays a file headless for a moment and checks that the
// picture reached the screen.
#include <cstdio>
#include <string>

#include "platform/backend/headless.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "view/KXPlayerView.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    kxp::setApplicationName("kxhost");
    kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
    kxp::HeadlessBackend screen;

    auto root = kxp::UIWindow::create(kxp::UIScreen::mainScreen().bounds());
    root->setRootViewController(kxp::UIViewController::create());
    root->makeKeyAndVisible();

    auto model = KXPlayerModel::create();
    model->setVideoURL(argv[1]);
    const double width = root->bounds().width();
    auto player = KXPlayerView::create(kxp::CGRectMake(0, 47, width, width * 9 / 16), model);
    root->addSubview(player);
    player->playWithModel(model);

    auto controller = player->getPlayer();
    const bool played = kxp::RunLoop::main().runUntil([&] { return controller->currentTime() > 0.5; }, 15.0);
    const kxp::PixelBuffer& frame = screen.renderFrame();
    // The samples are test patterns: the middle of the picture is not black.
    const kxp::CGRect r = player->frame();
    const uint32_t middle = frame.pixelAt(int(r.midX() * frame.scale), int(r.midY() * frame.scale)) & 0xffffff;
    std::printf("host: played %.2f s, middle pixel %06x\n", controller->currentTime(), middle);
    player->destroyVideo();
    return played && middle != 0 ? 0 : 1;
}
