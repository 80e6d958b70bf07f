/*
 * Keeps the current item, the playback state and the command targets in two shared objects and
 * mirrors them to the MPRIS bridge. Setting the info or state, adding a target, or removing one
 * that was there rebuilds a full mpris::State from both objects, so the bridge gets whole
 * snapshots, not differences. Commands run the other way: send() passes an event to the newest
 * target's handler.
 */
#include "platform/services/now_playing.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/mpris_bridge.h"

namespace kxp {

namespace {

// Rounds to the nearest microsecond: 1.5 gives 1500000. NaN, infinity, zero and negative input
// give 0, since llround has no useful result for a non-finite value.
int64_t microseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? static_cast<int64_t>(std::llround(seconds * 1e6)) : 0;
}

// Both centres as the desktop sees them.
void publishNowPlaying() {
    const auto& info = MPNowPlayingInfoCenter::defaultCenter();
    auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
    mpris::State s;
    if (const auto& item = info.nowPlayingInfo()) {
        s.hasItem = true;
        s.title = item->title;
        s.artworkURL = item->artworkURL;
        s.lengthUs = microseconds(item->duration);
        s.positionUs = microseconds(item->elapsed);
        s.rate = item->rate > 0 ? item->rate : 1;
    }
    s.stamp = std::chrono::steady_clock::now();
    s.track = info.trackNumber();
    s.status = info.playbackState();
    // A toggle target can both start and pause, so it alone turns on both canPlay and canPause.
    const bool toggle = commands.togglePlayPauseCommand().isEnabled();
    s.canPlay = commands.playCommand().isEnabled() || toggle;
    s.canPause = commands.pauseCommand().isEnabled() || toggle;
    // A position target or a forward skip is enough for seeking; a backward skip alone is not.
    s.canSeek = commands.changePlaybackPositionCommand().isEnabled() || commands.skipForwardCommand().isEnabled();
    s.canNext = commands.nextTrackCommand().isEnabled();
    s.canPrevious = commands.previousTrackCommand().isEnabled();
    s.canRate = commands.changePlaybackRateCommand().isEnabled();
    mpris::Bridge::shared().publish(s);
}

}  // namespace

// ---- MPNowPlayingInfoCenter ----

MPNowPlayingInfoCenter& MPNowPlayingInfoCenter::defaultCenter() {
    static MPNowPlayingInfoCenter center;
    return center;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<MPNowPlayingInfo> info) {
    KXP_ASSERT_MAIN_THREAD();
    // Compared before the move below, while info_ still holds the old item. New info with the same
    // assetURL and title, such as a later elapsed time, keeps the number; the first item after an
    // empty one counts as new even if it was shown before.
    if (info && (!info_ || info_->assetURL != info->assetURL || info_->title != info->title)) ++track_;
    info_ = std::move(info);
    publishNowPlaying();
}

void MPNowPlayingInfoCenter::setPlaybackState(MPNowPlayingPlaybackState state) {
    KXP_ASSERT_MAIN_THREAD();
    state_ = state;
    publishNowPlaying();
}

// Publishes nothing, and keeps track_ so that later items still get higher numbers.
void MPNowPlayingInfoCenter::reset() {
    info_.reset();
    state_ = MPNowPlayingPlaybackState::Stopped;
}

// ---- MPRemoteCommand ----

void MPRemoteCommand::addTarget(const void* owner, Handler handler) {
    KXP_ASSERT_MAIN_THREAD();
    // An owner has at most one target per command: adding again drops the old one and makes the
    // owner the newest.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const auto& t) { return t.first == owner; }),
                   targets_.end());
    targets_.emplace_back(owner, std::move(handler));
    publishNowPlaying();
}

void MPRemoteCommand::removeTarget(const void* owner) {
    KXP_ASSERT_MAIN_THREAD();
    const size_t before = targets_.size();
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const auto& t) { return t.first == owner; }),
                   targets_.end());
    // MPRemoteCommandCenter::removeTarget sweeps all the commands, so those that never knew the
    // owner skip the publish.
    if (targets_.size() != before) publishNowPlaying();
}

MPRemoteCommandHandlerStatus MPRemoteCommand::send(const MPRemoteCommandEvent& event) const {
    KXP_ASSERT_MAIN_THREAD();
    if (targets_.empty()) return MPRemoteCommandHandlerStatus::CommandFailed;
    // A copy: the handler may remove its own target.
    const Handler handler = targets_.back().second;
    // An empty Handler still makes the command enabled, but calling it would throw, so it answers
    // CommandFailed.
    return handler ? handler(event) : MPRemoteCommandHandlerStatus::CommandFailed;
}

// ---- MPRemoteCommandCenter ----

MPRemoteCommandCenter& MPRemoteCommandCenter::sharedCommandCenter() {
    static MPRemoteCommandCenter center;
    return center;
}

void MPRemoteCommandCenter::removeTarget(const void* owner) {
    for (MPRemoteCommand* c : {&play_, &pause_, &toggle_, &stop_, &next_, &previous_, &skipForward_, &skipBackward_,
                               &position_, &rate_})
        c->removeTarget(owner);
}

// Assigns in place: references from sharedCommandCenter() stay valid while their targets go,
// without a publish.
void MPRemoteCommandCenter::reset() { *this = MPRemoteCommandCenter(); }

bool sendMediaKey(const std::string& name) {
    auto& c = MPRemoteCommandCenter::sharedCommandCenter();
    if (name == "mediaplay") c.togglePlayPauseCommand().send();
    else if (name == "mediastop") c.stopCommand().send();
    else if (name == "medianext") c.nextTrackCommand().send();
    else if (name == "mediaprev") c.previousTrackCommand().send();
    else return false;
    return true;
}

std::string mprisBusNameWaiting(double seconds) { return mpris::Bridge::shared().busNameWaiting(seconds); }

void resetNowPlaying() {
    mpris::Bridge::shared().stop();
    MPNowPlayingInfoCenter::defaultCenter().reset();
    MPRemoteCommandCenter::sharedCommandCenter().reset();
}

}  // namespace kxp
