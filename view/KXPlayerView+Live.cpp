// A live item on the overlays: the badge in place of the total time, the
// slider and the pan over the window its playlist keeps, the badge's way
// back to the live edge.
#include <algorithm>

#include "view/KXPlayerView.h"

namespace {

double fractionIn(double seconds, const KXPlayerView::SeekRange& range) {
    const double width = range.end - range.start;
    return width > 0 ? std::clamp((seconds - range.start) / width, 0.0, 1.0) : 0.0;
}

}  // namespace

KXPlayerView::SeekRange KXPlayerView::seekRange() const {
    if (!playerMgr_) return {};
    const kxe::LiveWindow live = playerMgr_->liveWindow();
    if (live.live) return {live.start, live.end};
    return {0.0, static_cast<double>(playerMgr_->getDuration())};
}

std::optional<double> KXPlayerView::syncLive() {
    const kxe::LiveWindow window = playerMgr_ ? playerMgr_->liveWindow() : kxe::LiveWindow{};
    const KXSeekBar::Live live{window.live, window.atEdge, window.start, window.end};
    if (currentPortrait_) currentPortrait_->syncLive(live);
    if (currentLandScape_) currentLandScape_->syncLive(live);
    if (!window.live) return std::nullopt;
    const SeekRange range{window.start, window.end};
    // The buffer bar shows how far into the window the reader has come.
    changeLoadProgress(fractionIn(playerMgr_->getplayableDuration(), range), 0);
    return fractionIn(playerMgr_->currentTime(), range);
}

double KXPlayerView::seekFraction(double seconds) const { return fractionIn(seconds, seekRange()); }

void KXPlayerView::seekToLiveEdge() {
    // At the edge already, the badge only says so.
    if (!playerMgr_ || !playerMgr_->liveWindow().live || playerMgr_->liveWindow().atEdge) return;
    showBusy();
    playerStatusModel_->setPauseByUser(false);
    playerMgr_->seekToLiveEdge();
    playerMgr_->play();
}
