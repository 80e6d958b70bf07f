/*
 * Supplies the factory that builds an FFmpegPlayer and hands it out as a plain Player.
 */
#include "engine/api/factory.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/ui/application.h"

namespace kxe {

PlayerFactory defaultPlayerFactory() {
    return [](const std::string& url, std::shared_ptr<Options> options, std::shared_ptr<VideoSink> sink) {
        auto player = FFmpegPlayer::create(url, std::move(options), std::move(sink));
        // Done before the move below, which leaves `player` empty and narrows it to Player.
        player->observeApplicationActivity(kxp::UIApplicationWillResignActiveNotification,
                                           kxp::UIApplicationDidBecomeActiveNotification);
        return std::shared_ptr<Player>(std::move(player));
    };
}

}  // namespace kxe
