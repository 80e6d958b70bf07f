#pragma once
// The playback engine's player. Main thread only; the engine's own threads
// post every notification to the main queue, with the player as sender.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/error.h"
#include "engine/api/options.h"
#include "engine/api/thumbnailer.h"
#include "engine/api/tracks.h"
#include "engine/api/statistics.h"
#include "engine/api/video_frame.h"

namespace kxe {

// Load-state bits.
enum LoadState : int {
    LoadStateUnknown = 0,
    LoadStatePlayable = 1 << 0,       // enough is buffered to present something
    LoadStatePlaythroughOK = 1 << 1,  // buffered enough to play on without stalling
    LoadStateStalled = 1 << 2,        // playback waits for data
};

// Playback state.
//   Stopped(0) --prepare/autoplay,play--> Playing(1) <--pause/play--> Paused(2)
//   Playing --interruption--> Interrupted(3)
//   any --seek--> SeekingForward(4) / SeekingBackward(5) --> previous state
//   any --end, error, stop--> Stopped
enum PlaybackState : int {
    PlaybackStateStopped = 0,
    PlaybackStatePlaying = 1,
    PlaybackStatePaused = 2,
    PlaybackStateInterrupted = 3,
    PlaybackStateSeekingForward = 4,
    PlaybackStateSeekingBackward = 5,
};

enum FinishReason : int {
    FinishReasonPlaybackEnded = 0,
    FinishReasonPlaybackError = 1,
    FinishReasonUserExited = 2,
};

// Notification names; the sender is the Player (compare with `player.get()`).
inline constexpr const char* LoadStateDidChangeNotification = "KXEngineLoadStateDidChangeNotification";
inline constexpr const char* PlaybackStateDidChangeNotification = "KXEnginePlaybackStateDidChangeNotification";
inline constexpr const char* PreparedToPlayDidChangeNotification = "KXEnginePreparedToPlayDidChangeNotification";
inline constexpr const char* PlaybackDidFinishNotification = "KXEnginePlaybackDidFinishNotification";
inline constexpr const char* FirstVideoFrameRenderedAfterSeekNotification = "KXEngineFirstVideoFrameRenderedAfterSeekNotification";
// User-info keys of PlaybackDidFinishNotification.
inline constexpr const char* PlaybackDidFinishReasonUserInfoKey = "KXEnginePlaybackDidFinishReasonUserInfoKey";  // integer
inline constexpr const char* PlaybackDidFinishErrorUserInfoKey = "KXEnginePlaybackDidFinishErrorUserInfoKey";    // integer ErrorCode

// The cache-reading URL form: this prefix, then the item's absolute address.
inline constexpr const char* CacheUrlPrefix = "kxcache:rw:v1:";

// A live item: an HLS playlist without an end (a sliding window of
// segments), or an input of no length that cannot seek. Seconds of media
// time, as currentPlaybackTime counts them; the window moves forward as the
// playlist slides. An input that cannot seek has an empty window at the
// position.
struct LiveWindow {
    bool live = false;
    double start = 0.0;  // the oldest moment the playlist still holds
    double end = 0.0;    // the end of its newest segment
    double edge = 0.0;   // where playing at the live edge is: a seek to it or past it joins there
    bool atEdge = false;  // the position is at the edge (not held back by a seek, a pause or a stall)
};

class Player {
public:
    virtual ~Player() = default;

    virtual void setPauseInBackground(bool pause) = 0;
    virtual void setShouldAutoplay(bool autoplay) = 0;
    // Passed on to the sink the player presents into.
    virtual void setScalingMode(ScalingMode mode) = 0;
    virtual std::shared_ptr<Options> options() const = 0;

    virtual void prepareToPlay() = 0;  // asynchronous open
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Releases every thread and decoding resource; nothing is delivered
    // afterwards. Returns quickly, even while an open is stalled.
    virtual void shutdown() = 0;

    virtual void setPlaybackRate(float rate) = 0;  // 0.5 to 2.0, pitch kept; 0 pauses the clock
    virtual float playbackRate() const = 0;
    virtual void setPlaybackVolume(float volume) = 0;
    virtual float playbackVolume() const = 0;

    virtual double currentPlaybackTime() const = 0;
    // A seek; repeated seeks merge so that only the newest target is pending.
    virtual void setCurrentPlaybackTime(double seconds) = 0;
    virtual double duration() const = 0;
    virtual double playableDuration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPreparedToPlay() const = 0;
    virtual int64_t bufferingProgress() const = 0;  // percent
    virtual int loadState() const = 0;               // LoadState bits
    virtual int playbackState() const = 0;           // PlaybackState
    virtual ErrorCode lastError() const = 0;
    // lastError in words for a viewer (errorDescription): "" until a failure.
    virtual std::string lastErrorDescription() const = 0;

    // The picture on screen at full resolution, or null. With subtitles
    // on, the chosen track's are drawn over it (withoutSubtitles() leaves
    // them out).
    virtual std::shared_ptr<const VideoFrame> thumbnailImageAtCurrentTime() = 0;

    // The item's audio and subtitle tracks, in stream order; empty until
    // the item is prepared, and for an engine that lists none. With the
    // player option "subtitles" on, the subtitles listed are those it can
    // draw, a file beside the item last (id -2).
    virtual std::vector<Track> tracks() const { return {}; }
    // The track of that kind in use: -1 for none (no sound, subtitles off).
    virtual int selectedTrack(TrackKind kind) const {
        (void)kind;
        return -1;
    }
    // Chooses a track while the item plays, without restarting it: audio
    // goes on from where it was heard; a subtitle id of -1 turns subtitles
    // off. False, and nothing changes, for an id that is no track of that
    // kind.
    virtual bool selectTrack(TrackKind kind, int id) {
        (void)kind;
        (void)id;
        return false;
    }

    // A decoder of the item's keyframes at most maxWidth x maxHeight as
    // shown, separate from playback (a seek preview). An engine without one
    // answers null.
    virtual std::shared_ptr<Thumbnailer> makeThumbnailer(int maxWidth, int maxHeight) {
        (void)maxWidth;
        (void)maxHeight;
        return nullptr;
    }
    // Whether the item is live, and the part of it a seek may reach; an
    // engine that knows no live items answers "not live".
    virtual LiveWindow liveWindow() const { return {}; }
    // How playback goes now; an engine that keeps no figures answers an empty set.
    virtual PlaybackStatistics statistics() const { return {}; }
};

}  // namespace kxe
