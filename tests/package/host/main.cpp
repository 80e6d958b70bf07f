// A host outside the tree, built against the installed package: plays a file
// headless for a moment and checks that the picture reached the screen.
#include <cstdio>
#include <string>

#include "core/KXPlayer.h"
#include "platform/backend/headless.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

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

    auto player = KXPlayer::create();
    auto model = KXPlayerModel::create();
    model->setVideoURL(argv[1]);
    player->playWithModel(model);
    if (!player->playerLayerView()) {
        std::fprintf(stderr, "host: no engine\n");
        return 1;
    }
    root->addSubview(player->playerLayerView());
    player->playerLayerView()->setFrame(root->bounds());

    const bool played = kxp::RunLoop::main().runUntil([&] { return player->currentTime() > 0.5; }, 15.0);
    const kxp::PixelBuffer& frame = screen.renderFrame();
    // The samples are test patterns: the middle of the screen is not black.
    const uint32_t middle = frame.pixelAt(frame.width / 2, frame.height / 2) & 0xffffff;
    std::printf("host: played %.2f s, middle pixel %06x\n", player->currentTime(), middle);
    player->stop();
    return played && middle != 0 ? 0 : 1;
}
