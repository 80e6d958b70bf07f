// KXPlayerView healing a network item that failed in the middle: the last
// picture stays with a "reconnecting" note over it, the item is opened again
// after 1, 2, 4, then every 8 seconds, and plays on where it was (an
// accurate seek), until the configuration's budget is spent; then the error
// is told as it would have been at once.
#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/services/toast_view.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

constexpr double kDefaultBudget = 60;
constexpr double kLongestWait = 8;
constexpr const char* kHealSelector = "healPlayback";

// What another try may mend: the network or the server, not the address.
bool mayHeal(kxe::ErrorCode code) {
    switch (code) {
        case kxe::ErrorCode::IoUnspecified:
        case kxe::ErrorCode::IoNetworkUnreachable:
        case kxe::ErrorCode::IoTimeout:
        case kxe::ErrorCode::IoHttpServerError:
            return true;
        default:
            return false;
    }
}

}  // namespace

double KXPlayerView::healingBudget() const {
    const double budget = playerConfig_ ? playerConfig_->healingBudget() : 0;
    return budget > 0 ? budget : kDefaultBudget;
}

bool KXPlayerView::healFailure() {
    if (!playerConfig_ || !playerConfig_->healsPlayback() || !playerMgr_) return false;
    const auto engine = playerMgr_->player();
    const kxe::ErrorCode code = engine ? engine->lastError() : kxe::ErrorCode::None;
    // Only an item that played: one that never opened fails as it did. A
    // live one has no length to tell.
    if (!healing_.active && !(durationAtReady_ > 0) && !(engine && engine->liveWindow().live)) return false;
    if (!mayHeal(code)) {
        if (healing_.active) endHealing();
        return false;
    }
    const double now = RunLoop::main().now();
    if (!healing_.active) {
        healing_ = Healing{};
        healing_.active = true;
        healing_.since = now;
        healing_.at = playerMgr_->currentTime();
        NSLog("KXPlayerView: playback failed at %.3f s (%s); reconnecting", healing_.at, kxe::errorCodeName(code));
    }
    const double wait = std::min(kLongestWait, static_cast<double>(1 << std::min(healing_.tries, 4)));
    if (now + wait - healing_.since > healingBudget()) {
        NSLog("KXPlayerView: gave up reconnecting after %d tries in %.1f s", healing_.tries, now - healing_.since);
        endHealing();
        return false;
    }
    showReconnecting();
    std::weak_ptr<KXPlayerView> weak = self();
    RunLoop::main().performAfterDelay(this, kHealSelector, nullptr, wait, [weak] {
        if (auto view = weak.lock()) view->healPlayback();
    });
    return true;
}

void KXPlayerView::healPlayback() {
    if (!healing_.active || !playerMgr_ || !playerModel_) return;
    ++healing_.tries;
    NSLog("KXPlayerView: reconnecting, try %d", healing_.tries);
    const auto& renditions = playerModel_->videoUrls();
    const int64_t index = playerMgr_->getCurrentResolutionPlayerIndex();
    const bool rendition = index >= 0 && static_cast<size_t>(index) < renditions.size() && renditions[index];
    const std::string url = rendition ? renditions[static_cast<size_t>(index)]->url() : playerModel_->videoURL();
    playerMgr_->suspend();
    playerMgr_->switchResolutionPlayerWithUrl(url);
    if (!playerModel_->hederValue().empty()) playerMgr_->changeHeader(playerModel_->hederValue());
    // It plays on unless the viewer had paused it.
    const bool paused = playerStatusModel_ && playerStatusModel_->isPauseByUser();
    if (const auto engine = playerMgr_->player()) engine->setShouldAutoplay(!paused);
    setResoultionPlayerLayerView(playerMgr_->playerLayerView());
    if (activityView_ && currentLandScape_) insertSubviewAbove(activityView_, currentLandScape_);
    if (reconnecting_) bringSubviewToFront(reconnecting_);
}

bool KXPlayerView::resumeHealed() {
    if (!healing_.active || !playerMgr_) return false;
    const auto engine = playerMgr_->player();
    if (!engine) return false;
    if (engine->liveWindow().live) {
        // Each engine counts a live item's time from its own start: the
        // healed one plays on at the edge.
        NSLog("KXPlayerView: reconnected after %d tries in %.1f s; a live item plays on at its edge", healing_.tries,
              RunLoop::main().now() - healing_.since);
        endHealing();
        return true;
    }
    // The engine's own seek, to the picture: the controller's counts whole seconds.
    engine->setCurrentPlaybackTime(healing_.at);
    NSLog("KXPlayerView: reconnected after %d tries in %.1f s; plays on at %.3f s", healing_.tries,
          RunLoop::main().now() - healing_.since, healing_.at);
    endHealing();
    return true;
}

void KXPlayerView::endHealing() {
    RunLoop::main().cancelPreviousPerformRequests(this, kHealSelector, nullptr);
    healing_ = Healing{};
    if (reconnecting_) reconnecting_->hideAnimated(true);
    reconnecting_.reset();
}

void KXPlayerView::showReconnecting() {
    showBusy();
    if (!reconnecting_) {
        reconnecting_ = ToastView::showAddedTo(self(), true);
        reconnecting_->setMode(ToastMode::Text);
    }
    reconnecting_->label()->setText("正在重新连接…");
}
