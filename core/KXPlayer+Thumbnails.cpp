// The controller's side of the seek preview: one thumbnailer per engine,
// made at the first request, its pictures turned into images.
#include "core/KXPlayer.h"

#include <cmath>

#include "platform/foundation/run_loop.h"
#include "platform/ui/image.h"

// Not for a live item: the preview's own reader of the playlist would count
// its time from another segment, and show pictures from the wrong moment.
bool KXPlayer::showsSeekThumbnails() const {
    return playerConfig_ && playerConfig_->showsSeekThumbnails() && !liveWindow().live;
}

void KXPlayer::thumbnailAtTime(double seconds, kxp::CGSize maxPixels, ThumbnailHandler handler) {
    KXP_ASSERT_MAIN_THREAD();
    if (!player_ || !showsSeekThumbnails() || !handler) return;
    if (thumbnailEngine_ != player_.get()) {
        dropThumbnailer();
        thumbnailer_ = player_->makeThumbnailer(static_cast<int>(std::lround(maxPixels.width)),
                                                static_cast<int>(std::lround(maxPixels.height)));
        thumbnailEngine_ = player_.get();
        if (!thumbnailer_) return;
        std::weak_ptr<KXPlayer> weak = weak_from_this();
        thumbnailer_->setHandler([weak](double target, std::shared_ptr<const kxe::VideoFrame> frame) {
            auto self = weak.lock();
            if (!self || !self->thumbnailHandler_) return;
            auto image = imageOf(frame);
            // Handed a copy: the handler may ask for the next one.
            if (image) ThumbnailHandler(self->thumbnailHandler_)(target, image);
        });
    }
    if (!thumbnailer_) return;
    thumbnailHandler_ = std::move(handler);
    thumbnailer_->requestThumbnail(seconds);
}

void KXPlayer::cancelThumbnails() {
    if (thumbnailer_) thumbnailer_->cancelThumbnails();
    thumbnailHandler_ = nullptr;
}

void KXPlayer::dropThumbnailer() {
    if (thumbnailer_) thumbnailer_->shutdown();
    thumbnailer_.reset();
    thumbnailEngine_ = nullptr;
    thumbnailHandler_ = nullptr;
}
