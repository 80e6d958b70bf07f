#pragma once
// What the desktop shows of the item playing, and the commands it sends
// back: the stand-ins for MPNowPlayingInfoCenter and MPRemoteCommandCenter.
// On Linux both are published on the session bus as the desktop's
// media-player interface (MPRIS, org.mpris.MediaPlayer2, through GDBus), so
// media keys and desktop widgets reach the command targets and show the
// title, cover and position. Without a session bus nothing is published
// (said once in the log); both then work as plain in-process objects.
//
// Main thread only. Commands from the bus arrive through the main queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxp {

enum class MPNowPlayingPlaybackState { Stopped, Playing, Paused };

struct MPNowPlayingInfo {
    std::string assetURL;    // which item: a new one is a new track for the desktop
    std::string title;
    std::string artworkURL;  // "": none
    double duration = 0;     // seconds; 0: unknown (a live stream)
    double elapsed = 0;      // seconds, at the moment the info is set
    double rate = 1;         // the rate it plays at when playing
};

class MPNowPlayingInfoCenter {
public:
    static MPNowPlayingInfoCenter& defaultCenter();

    // Empty: nothing to show.
    const std::optional<MPNowPlayingInfo>& nowPlayingInfo() const { return info_; }
    void setNowPlayingInfo(std::optional<MPNowPlayingInfo> info);
    MPNowPlayingPlaybackState playbackState() const { return state_; }
    void setPlaybackState(MPNowPlayingPlaybackState state);
    // Grows with each new item (another assetURL or title).
    uint64_t trackNumber() const { return track_; }

    void reset();

private:
    std::optional<MPNowPlayingInfo> info_;
    uint64_t track_ = 0;
    MPNowPlayingPlaybackState state_ = MPNowPlayingPlaybackState::Stopped;
};

enum class MPRemoteCommandHandlerStatus { Success, NoSuchContent, CommandFailed };

struct MPRemoteCommandEvent {
    double interval = 0;      // skip forward / backward: seconds
    double positionTime = 0;  // change playback position: seconds
    float playbackRate = 0;   // change playback rate
};

class MPRemoteCommand {
public:
    using Handler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)>;
    // The newest target answers; when it is removed the one before answers again.
    void addTarget(const void* owner, Handler handler);
    void removeTarget(const void* owner);
    bool isEnabled() const { return !targets_.empty(); }
    const void* currentTarget() const { return targets_.empty() ? nullptr : targets_.back().first; }
    // To the newest target; CommandFailed when there is none.
    MPRemoteCommandHandlerStatus send(const MPRemoteCommandEvent& event = {}) const;

private:
    std::vector<std::pair<const void*, Handler>> targets_;
};

class MPRemoteCommandCenter {
public:
    static MPRemoteCommandCenter& sharedCommandCenter();

    MPRemoteCommand& playCommand() { return play_; }
    MPRemoteCommand& pauseCommand() { return pause_; }
    MPRemoteCommand& togglePlayPauseCommand() { return toggle_; }
    MPRemoteCommand& stopCommand() { return stop_; }
    MPRemoteCommand& nextTrackCommand() { return next_; }
    MPRemoteCommand& previousTrackCommand() { return previous_; }
    MPRemoteCommand& skipForwardCommand() { return skipForward_; }
    MPRemoteCommand& skipBackwardCommand() { return skipBackward_; }
    MPRemoteCommand& changePlaybackPositionCommand() { return position_; }
    MPRemoteCommand& changePlaybackRateCommand() { return rate_; }
    // Takes `owner` off every command.
    void removeTarget(const void* owner);

    void reset();

private:
    MPRemoteCommand play_, pause_, toggle_, stop_, next_, previous_, skipForward_, skipBackward_, position_, rate_;
};

// A media key by its backend name ("mediaplay", "mediastop", "medianext",
// "mediaprev"), sent as the remote command it is, as a headset button or the
// desktop would; true when the name is a media key, answered or not.
bool sendMediaKey(const std::string& name);

// Tests: the bus name the player is published under once it is ("" until
// then, and without a bus), waiting up to `seconds` for the bus to answer.
std::string mprisBusNameWaiting(double seconds);
// Tests: leaves the bus and forgets both centres; the next use reads the
// session bus address again.
void resetNowPlaying();

}  // namespace kxp
