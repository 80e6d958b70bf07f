#pragma once
// The engine's threads for one item; their parts live in playback/.
//
//   read thread      opens the input, demuxes into the packet queues, seeks
//   video decoder    packets -> decoded pictures (frame threads inside)
//   presenter        pictures -> BGRA at their time on the master clock
//   audio decoder    packets -> resampled, tempo-filtered float samples
//   audio output     SDL device callback or the null sink's thread
//
// The master clock is the audio output's; without audio (or once the audio
// has ended) a system clock started by the first picture. The load and
// playback states follow the rules in playback_state.h. Each part's header
// under playback/ says which thread owns what and what guards it.
//
// Public methods are called on the main thread; events are raised on engine
// threads and the owner posts them to the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/api/error.h"
#include "engine/api/options.h"
#include "engine/api/player.h"
#include "engine/api/video_frame.h"
#include "engine/ffmpeg/playback_state.h"
#include "engine/ffmpeg/subtitle_decoder.h"

namespace kxe::ff {

// Option values read when the open begins.
struct PlaybackSettings {
    bool framedrop = true;
    int64_t maxBufferBytes = 15 * 1024 * 1024;
    bool accurateSeek = false;
    bool hardwareDecoding = false;
    bool untimed = false;
    bool autoplay = true;
    bool subtitles = false;
    std::string subtitleUrl;
    std::optional<int> subtitleTrack;  // unset: the usual first choice

    static PlaybackSettings fromOptions(const std::vector<Option>& snapshot, bool autoplay);
};

class Playback {
public:
    struct Events {
        std::function<void()> loadStateChanged;
        std::function<void()> playbackStateChanged;
        std::function<void()> preparedChanged;
        std::function<void(FinishReason reason, ErrorCode error)> finished;
        // A picture to present; `afterSeek`: the first one after a completed seek.
        std::function<void(std::shared_ptr<const VideoFrame> frame, bool afterSeek)> frame;
        // A seek completed without a picture (media without video).
        std::function<void()> seekCompletedWithoutPicture;
    };

    static std::shared_ptr<Playback> create(std::string url, std::shared_ptr<Options> options, Events events);
    ~Playback();

    // Starts the read thread; the options are read there, now.
    void start(bool autoplay);
    void play();
    void pause();
    void seek(double seconds);
    void setRate(float rate);
    void setVolume(float volume);
    // Playback ends: the finish event (user exited) unless it already ended,
    // then every thread stops. Repeatable.
    void stop();
    // Ends every thread, waiting at most `maxWait` seconds: a thread stuck in
    // the operating system (a blocking open) is left to finish on its own and
    // releases everything when it does. No event is raised afterwards. The
    // bound is generous: a loaded machine (or a sanitizer) can take a few
    // hundred milliseconds to close the decoders, and a thread let go then
    // outlives the player for no reason.
    void shutdown(double maxWait = 1.0);
    // The owner has presented a picture it was given.
    void frameDelivered();

    double currentTime() const;
    double duration() const;
    // Whether the item is live, and the window a seek may reach (Player's).
    LiveWindow liveWindow() const;
    double playableDuration() const;
    bool isPlaying() const;
    bool isPrepared() const;
    int64_t bufferingProgress() const;
    int loadState() const;
    int playbackState() const;
    ErrorCode lastError() const;
    std::string lastErrorDescription() const;
    float rate() const;
    float volume() const;
    // Pictures left out because they were late (framedrop).
    int64_t droppedPictures() const;
    // The tracks found at the open, and the choice among them (Player's).
    std::vector<Track> tracks() const;
    int selectedTrack(TrackKind kind) const;
    bool selectTrack(TrackKind kind, int id);
    // The streams, the picture counters, the buffer and the output.
    PlaybackStatistics statistics() const;

    // The item's subtitle tracks (with "subtitles" on): its own, then the
    // file beside it (index SubtitlePath::kSideLoaded); empty until prepared.
    std::vector<SubtitleStreamInfo> subtitleTracks() const;
    int subtitleTrack() const;
    // A track from the list, or -1 for none; false when it is not listed.
    // An embedded track is read again from the playing position (a seek to
    // it), so that its subtitles there show at once.
    bool setSubtitleTrack(int index);

    struct Impl;

private:
    Playback() = default;
    std::shared_ptr<Impl> impl_;  // shared with the threads, which may outlive a shutdown
};

}  // namespace kxe::ff
