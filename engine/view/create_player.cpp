#include "engine/view/create_player.h"

#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/view/rendering_view.h"
#include "platform/ui/application.h"

namespace kxe {

std::shared_ptr<Player> createPlayer(const std::string& url, std::shared_ptr<Options> options) {
    auto view = RenderingView::create();
    auto player = FFmpegPlayer::create(url, std::move(options), view, view);
    player->observeApplicationActivity(kxp::UIApplicationWillResignActiveNotification,
                                       kxp::UIApplicationDidBecomeActiveNotification);
    return player;
}

}  // namespace kxe
