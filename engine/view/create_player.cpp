/*
 * Makes the view first, passes it to the player twice, then connects the player's scaling modes
 * and the application's activity notifications to them.
 */
#include "engine/view/create_player.h"

#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/view/rendering_view.h"
#include "platform/ui/application.h"

namespace kxe {

std::shared_ptr<Player> createPlayer(const std::string& url, std::shared_ptr<Options> options) {
    auto view = RenderingView::create();
    auto player = FFmpegPlayer::create(url, std::move(options), view, view);
    std::weak_ptr<RenderingView> weakView = view;
    // The handler holds the view weakly, so it does not keep it alive; a mode set after the view
    // is gone does nothing.
    player->setScalingModeHandler([weakView](int mode) {
        auto v = weakView.lock();
        if (!v) return;
        // Mode 1 and any number not listed fall to the default, aspect fit.
        switch (mode) {
            case 0: v->setContentMode(kxp::UIViewContentMode::Center); break;
            case 2: v->setContentMode(kxp::UIViewContentMode::ScaleAspectFill); break;
            case 3: v->setContentMode(kxp::UIViewContentMode::ScaleToFill); break;
            default: v->setContentMode(kxp::UIViewContentMode::ScaleAspectFit); break;
        }
    });
    player->observeApplicationActivity(kxp::UIApplicationWillResignActiveNotification,
                                       kxp::UIApplicationDidBecomeActiveNotification);
    return player;
}

}  // namespace kxe
