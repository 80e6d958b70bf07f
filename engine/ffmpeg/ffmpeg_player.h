#pragma once
// The FFmpeg engine's Player. Main thread only. Every event of the engine's
// threads reaches the main queue guarded by a weak reference to this player
// and its shut-down flag, so nothing is delivered after shutdown().
#include <functional>
#include <memory>
#include <string>

#include "engine/api/player.h"

namespace kxe::ff { class Playback; }

namespace kxe {

class FFmpegPlayer final : public Player, public std::enable_shared_from_this<FFmpegPlayer> {
public:
    // `sink` (may be null) is given every picture on the main thread.
    static std::shared_ptr<FFmpegPlayer> create(const std::string& url, std::shared_ptr<Options> options,
                                                std::shared_ptr<VideoSink> sink);
    ~FFmpegPlayer() override;

    // With pause-in-background, the player pauses when the application
    // resigns active and plays again when it becomes active, if it was
    // playing. The notification names are the platform's (engine/default
    // passes them); without them nothing is observed.
    void setPauseInBackground(bool pause) override { pauseInBackground_ = pause; }
    void observeApplicationActivity(const std::string& willResignActive, const std::string& didBecomeActive);
    bool pauseInBackground() const { return pauseInBackground_; }
    void setShouldAutoplay(bool autoplay) override { autoplay_ = autoplay; }
    // The sink applies it.
    void setScalingMode(ScalingMode mode) override {
        scalingMode_ = mode;
        if (sink_) sink_->setScalingMode(mode);
    }
    ScalingMode scalingMode() const { return scalingMode_; }
    std::shared_ptr<Options> options() const override { return options_; }

    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    void shutdown() override;

    void setPlaybackRate(float rate) override;
    float playbackRate() const override;
    void setPlaybackVolume(float volume) override;
    float playbackVolume() const override;

    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override;
    double playableDuration() const override;
    bool isPlaying() const override;
    bool isPreparedToPlay() const override;
    int64_t bufferingProgress() const override;
    int loadState() const override;
    int playbackState() const override;
    ErrorCode lastError() const override;
    std::string lastErrorDescription() const override;

    std::shared_ptr<const VideoFrame> thumbnailImageAtCurrentTime() override { return currentFrame_; }
    std::vector<Track> tracks() const override;
    int selectedTrack(TrackKind kind) const override;
    bool selectTrack(TrackKind kind, int id) override;
    // Reads the item on its own, with the options as they are now.
    std::shared_ptr<Thumbnailer> makeThumbnailer(int maxWidth, int maxHeight) override;
    PlaybackStatistics statistics() const override;
    LiveWindow liveWindow() const override;
    bool isShutDown() const;
    // Late pictures left out so far (framedrop).
    int64_t droppedFrames() const;

private:
    FFmpegPlayer(std::string url, std::shared_ptr<Options> options, std::shared_ptr<VideoSink> sink);
    void init();
    void postToMain(std::function<void(FFmpegPlayer&)> block);
    void postNotification(const char* name);
    // Subtitles are drawn and listed: a subtitle choice is the drawing's.
    bool drawsSubtitles() const;

    std::string url_;
    std::shared_ptr<Options> options_;
    std::shared_ptr<VideoSink> sink_;
    std::shared_ptr<ff::Playback> playback_;
    std::shared_ptr<const VideoFrame> currentFrame_;
    bool autoplay_ = false;
    bool pauseInBackground_ = true;
    ScalingMode scalingMode_ = ScalingMode::AspectFit;
    bool prepared_ = false;  // prepareToPlay was called
    bool pausedForBackground_ = false;
    bool shutDown_ = false;
};

}  // namespace kxe
