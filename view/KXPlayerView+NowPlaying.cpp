// KXPlayerView and the desktop: the view that started playing last answers
// the remote commands (media keys, desktop widgets) and tells the
// now-playing centre its item, position and state.
#include <algorithm>

#include "platform/services/now_playing.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

using Status = MPRemoteCommandHandlerStatus;

}  // namespace

bool KXPlayerView::isNowPlaying() const {
    return MPRemoteCommandCenter::sharedCommandCenter().togglePlayPauseCommand().currentTarget() == this;
}

void KXPlayerView::addRemoteCommandTargets() {
    std::weak_ptr<KXPlayerView> weak = self();
    // Each command finds the view alive and its controller there, or fails.
    auto target = [weak](auto action) {
        return [weak, action](const MPRemoteCommandEvent& event) {
            auto view = weak.lock();
            if (!view || !view->playerMgr_ || !view->playerMgr_->player()) return Status::NoSuchContent;
            action(*view, event);
            view->publishNowPlaying();
            return Status::Success;
        };
    };
    auto& c = MPRemoteCommandCenter::sharedCommandCenter();
    c.playCommand().addTarget(this, target([](KXPlayerView& v, const MPRemoteCommandEvent&) { v.remotePlay(true); }));
    c.pauseCommand().addTarget(this, target([](KXPlayerView& v, const MPRemoteCommandEvent&) { v.remotePlay(false); }));
    c.togglePlayPauseCommand().addTarget(
        this, target([](KXPlayerView& v, const MPRemoteCommandEvent&) { v.remotePlay(!v.playerMgr_->isPlaying()); }));
    c.stopCommand().addTarget(this, target([](KXPlayerView& v, const MPRemoteCommandEvent&) {
        v.remotePlay(false);
        v.playerMgr_->seekTo(0);
    }));
    c.skipForwardCommand().addTarget(
        this, target([](KXPlayerView& v, const MPRemoteCommandEvent& e) { v.remoteSeek(v.playerMgr_->currentTime() + e.interval); }));
    c.skipBackwardCommand().addTarget(
        this, target([](KXPlayerView& v, const MPRemoteCommandEvent& e) { v.remoteSeek(v.playerMgr_->currentTime() - e.interval); }));
    c.changePlaybackPositionCommand().addTarget(
        this, target([](KXPlayerView& v, const MPRemoteCommandEvent& e) { v.remoteSeek(e.positionTime); }));
    c.changePlaybackRateCommand().addTarget(this, target([](KXPlayerView& v, const MPRemoteCommandEvent& e) {
        v.setRate(e.playbackRate);
        // An open speed list moves its mark to what plays now.
        if (v.currentLandScape_) v.currentLandScape_->syncSpeedRateBtnText();
    }));
}

void KXPlayerView::removeRemoteCommandTargets() {
    const bool wasNowPlaying = isNowPlaying();
    MPRemoteCommandCenter::sharedCommandCenter().removeTarget(this);
    // The view before answers again and tells its own item at its next tick.
    if (wasNowPlaying) MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
}

void KXPlayerView::remotePlay(bool play) {
    // As the viewer's own double tap: a pause from the desktop stays until
    // the desktop or the viewer plays again.
    if (playerStatusModel_) playerStatusModel_->setPauseByUser(!play);
    play ? playerMgr_->play() : playerMgr_->pause();
}

void KXPlayerView::remoteSeek(double seconds) {
    const double duration = playerMgr_->duration();
    if (!(duration > 0)) return;
    showBusy();
    playerMgr_->seekTo(static_cast<int64_t>(std::clamp(seconds, 0.0, duration)));
}

void KXPlayerView::publishNowPlaying() {
    if (!isNowPlaying() || !playerMgr_) return;
    const auto engine = playerMgr_->player();
    auto& center = MPNowPlayingInfoCenter::defaultCenter();
    if (!engine || !playerModel_) {
        center.setNowPlayingInfo(std::nullopt);
        center.setPlaybackState(MPNowPlayingPlaybackState::Stopped);
        return;
    }
    MPNowPlayingInfo info;
    info.assetURL = playerModel_->itemIdentifier().empty() ? playerModel_->videoURL() : playerModel_->itemIdentifier();
    info.title = playerModel_->title();
    info.artworkURL = playerModel_->coverUrl();
    info.duration = playerMgr_->duration();
    // During a rendition switch the item is where the old rendition was.
    info.elapsed = isSwitchResolution_ ? static_cast<double>(currentPosition_) : playerMgr_->currentTime();
    info.rate = engine->playbackRate();
    center.setNowPlayingInfo(info);
    switch (engine->playbackState()) {
        case kxe::PlaybackStatePlaying: center.setPlaybackState(MPNowPlayingPlaybackState::Playing); break;
        case kxe::PlaybackStateStopped: center.setPlaybackState(MPNowPlayingPlaybackState::Stopped); break;
        default: center.setPlaybackState(MPNowPlayingPlaybackState::Paused); break;
    }
}
