#include "engine/view/create_player.h"

#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/view/rendering_view.h"

namespace kxe {

std::shared_ptr<Player> createPlayer(const std::string& url, std::shared_ptr<Options> options) {
    auto view = RenderingView::create();
    return FFmpegPlayer::create(url, std::move(options), view, view);
}

}  // namespace kxe
