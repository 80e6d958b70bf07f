/*
 * Each answer locks the weak link for the length of one call, which keeps the target alive
 * meanwhile, and forwards the request unchanged. Nothing is cached, so every request reads the
 * player's current state.
 */
#include "controls/KXCustomMediaControlView.h"

std::shared_ptr<KXCustomMediaControlView> KXCustomMediaControlView::create() {
    return makeControlView<KXCustomMediaControlView>();
}

void KXCustomMediaControlView::landScapeRate(float rate) {
    if (auto media = mediaControlProtocol()) media->setRate(rate);
}

// A result of 0 is no usable speed: it stands for a missing target as well as for nothing playing.
float KXCustomMediaControlView::landScapeCurrentRate() {
    auto media = mediaControlProtocol();
    return media ? media->currentRate() : 0.0f;
}

kxp::UIImagePtr KXCustomMediaControlView::landScapeScreenShot() {
    auto media = mediaControlProtocol();
    return media ? media->screenShot() : nullptr;
}

void KXCustomMediaControlView::landScapeSwitchHWCodec(bool on) {
    if (auto media = mediaControlProtocol()) media->enableHWCodec(on);
}

std::vector<KXPlayerURLPtr> KXCustomMediaControlView::landScapeMultipleVideoUrls() {
    auto media = mediaControlProtocol();
    return media ? media->multipleVideoUrls() : std::vector<KXPlayerURLPtr>{};
}

std::vector<std::string> KXCustomMediaControlView::landScapeMultipleRates() {
    auto media = mediaControlProtocol();
    return media ? media->multipleRates() : std::vector<std::string>{};
}

// The fallback 0 is also the first valid index, so check that the rendition list is not empty
// before indexing with it.
int64_t KXCustomMediaControlView::landScapeGetCurrentVideoIndex() {
    auto media = mediaControlProtocol();
    return media ? media->currentResolutionPlayerIndex() : 0;
}
