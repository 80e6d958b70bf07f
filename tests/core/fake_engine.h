#pragma once
// A fake playback engine for the controller's tests. It records its options
// and every call, and behaves as the engine's contract describes (the same
// contract suite runs against it): prepare opens "asynchronously" (results
// arrive through the main queue), play/pause/seek change the playback state
// and tell it, repeated seeks merge into one first-frame-after-seek report
// (the load state is told again with it), playback runs on the main run
// loop's clock and ends with the reason ended, stop ends it with user
// exited, nothing is delivered after shutdown. It presents a picture into
// its sink at the end of the open and at every completed seek.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/factory.h"
#include "engine/api/player.h"
#include "platform/foundation/dictionary.h"

namespace kxp { class UIView; }

namespace kxtest {

// The fake's thumbnailer: a dusk-sky picture of the box's size for the
// keyframe every 2 s at or before each target, on the next main-queue turn;
// only the newest request waiting then is answered.
class FakeThumbnailer : public kxe::Thumbnailer, public std::enable_shared_from_this<FakeThumbnailer> {
public:
    FakeThumbnailer(int maxWidth, int maxHeight) : maxWidth_(maxWidth), maxHeight_(maxHeight) {}
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    void requestThumbnail(double seconds) override;
    void cancelThumbnails() override { cancelled_ = generation_; }
    void shutdown() override {
        shutDown_ = true;
        handler_ = nullptr;
    }

    // Targets asked for, in order.
    const std::vector<double>& requests() const { return requests_; }
    bool isShutDown() const { return shutDown_; }
    int maxWidth() const { return maxWidth_; }
    int maxHeight() const { return maxHeight_; }

private:
    int maxWidth_, maxHeight_;
    Handler handler_;
    std::vector<double> requests_;
    uint64_t generation_ = 0;
    uint64_t cancelled_ = 0;
    bool shutDown_ = false;
};

class FakePlayer : public kxe::Player, public std::enable_shared_from_this<FakePlayer> {
public:
    enum class OpenOutcome { Ready, NotMedia, Stalls };

    FakePlayer(std::string url, std::shared_ptr<kxe::Options> options, std::shared_ptr<kxe::VideoSink> sink = nullptr);

    // ---- kxe::Player ----
    void setPauseInBackground(bool pause) override;
    void setShouldAutoplay(bool autoplay) override;
    void setScalingMode(kxe::ScalingMode mode) override;
    std::shared_ptr<kxe::Options> options() const override { return options_; }
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    void shutdown() override;
    void setPlaybackRate(float rate) override;
    float playbackRate() const override { return rate_; }
    void setPlaybackVolume(float volume) override;
    float playbackVolume() const override { return volume_; }
    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override { return prepared_ && !live_.live ? duration_ : 0.0; }
    double playableDuration() const override { return prepared_ ? playable_ : 0.0; }
    bool isPlaying() const override { return playbackState_ == kxe::PlaybackStatePlaying; }
    bool isPreparedToPlay() const override { return prepared_; }
    int64_t bufferingProgress() const override { return bufferingProgress_; }
    int loadState() const override { return loadState_; }
    int playbackState() const override { return playbackState_; }
    kxe::ErrorCode lastError() const override { return lastError_; }
    std::string lastErrorDescription() const override { return lastErrorDescription_; }
    // The picture on screen: one exists from the end of the open.
    std::shared_ptr<const kxe::VideoFrame> thumbnailImageAtCurrentTime() override;
    // The tracks set, from the end of the open; a choice is recorded as
    // "selectTrack(audio,2)" and refused for an id of no track of the kind.
    std::vector<kxe::Track> tracks() const override { return prepared_ ? tracks_ : std::vector<kxe::Track>{}; }
    int selectedTrack(kxe::TrackKind kind) const override {
        return kind == kxe::TrackKind::Audio ? audioTrack_ : subtitleTrack_;
    }
    bool selectTrack(kxe::TrackKind kind, int id) override;
    // Null after setMakesThumbnails(false), as for an engine without one.
    std::shared_ptr<kxe::Thumbnailer> makeThumbnailer(int maxWidth, int maxHeight) override;
    // What setStatistics gave; every call is counted.
    kxe::PlaybackStatistics statistics() const override {
        ++statisticsTaken_;
        return statistics_;
    }

    // Prepared: the window setLive gave, at the edge when the position is
    // within a second of its edge.
    kxe::LiveWindow liveWindow() const override;

    // ---- set-up before prepare ----
    // A live item of that window (`atEdge` is worked out), starting at its
    // edge: no duration, and seeks clamp to the window. Its media still ends
    // at the window's end.
    void setLive(const kxe::LiveWindow& window) {
        live_ = window;
        duration_ = window.end;
        anchor_ = window.edge;
    }
    void setOpenOutcome(OpenOutcome outcome) { outcome_ = outcome; }
    void setPictureSize(int width, int height) { pictureWidth_ = width; pictureHeight_ = height; }
    void setMedia(double duration, double playable) { duration_ = duration; playable_ = playable; }
    void setBufferingProgress(int64_t percent) { bufferingProgress_ = percent; }
    void setMakesThumbnails(bool makes) { makesThumbnails_ = makes; }
    void setTracks(std::vector<kxe::Track> tracks, int audio) {
        tracks_ = std::move(tracks);
        audioTrack_ = audio;
    }
    void setStatistics(const kxe::PlaybackStatistics& statistics) { statistics_ = statistics; }
    int statisticsTaken() const { return statisticsTaken_; }

    // ---- what the test sees ----
    const std::string& url() const { return url_; }
    // Calls by name, in order: "setPauseInBackground(0)", "prepareToPlay", "seek(12)".
    const std::vector<std::string>& calls() const { return calls_; }
    bool called(const std::string& call) const;
    // The options as they were when the open began (after prepare's turn).
    const std::vector<kxe::Option>& optionsAtOpen() const { return optionsAtOpen_; }
    bool opened() const { return opened_; }
    bool isShutDown() const { return shutDown_; }
    bool shouldAutoplay() const { return autoplay_; }
    bool pauseInBackground() const { return pauseInBackground_; }
    kxe::ScalingMode scalingMode() const { return scalingMode_; }
    const std::shared_ptr<kxe::VideoSink>& sink() const { return sink_; }
    // The sink as the view it is (the controller's rendering view), or null.
    std::shared_ptr<kxp::UIView> sinkView() const;
    const void* sender() const { return static_cast<const kxe::Player*>(this); }
    // Every thumbnailer made, oldest first.
    const std::vector<std::shared_ptr<FakeThumbnailer>>& thumbnailers() const { return thumbnailers_; }

    // ---- what the test makes happen (each report goes through the main queue) ----
    void reportLoadState(int loadState);
    void reportPlaybackState(int playbackState);
    // Ends playback with a finish reason (0 ended, 1 error, 2 user exited);
    // an error is described as the engine would for this url and `detail`.
    void finish(int reason, kxe::ErrorCode error = kxe::ErrorCode::None, const std::string& detail = "");
    // Presents `picture` into the sink now, as a decoded one would be.
    void showPicture(std::shared_ptr<const kxe::VideoFrame> picture);

private:
    void record(std::string call) { calls_.push_back(std::move(call)); }
    void post(const char* name, kxp::Dictionary userInfo = {});
    void changePlaybackState(int state);
    void open();
    void presentPicture();
    std::shared_ptr<const kxe::VideoFrame> makePicture() const;
    // The media clock: position = anchor + (now - anchorTime) * rate while playing.
    void rebase();
    void scheduleEnd();
    void endOfMedia(uint64_t generation);
    double now() const;

    std::string url_;
    std::shared_ptr<kxe::Options> options_;
    std::shared_ptr<kxe::VideoSink> sink_;
    std::vector<std::string> calls_;
    std::vector<kxe::Option> optionsAtOpen_;
    OpenOutcome outcome_ = OpenOutcome::Ready;
    int pictureWidth_ = 640;
    int pictureHeight_ = 360;
    bool pauseInBackground_ = true;
    bool autoplay_ = false;
    bool playWhenPrepared_ = false;
    kxe::ScalingMode scalingMode_ = kxe::ScalingMode::None;
    bool preparing_ = false;
    bool prepared_ = false;
    bool opened_ = false;
    bool finished_ = false;
    bool shutDown_ = false;
    bool seekPending_ = false;
    float rate_ = 1.0f;
    float volume_ = 1.0f;
    double anchor_ = 0.0;
    double anchorTime_ = 0.0;
    uint64_t generation_ = 0;  // invalidates a scheduled end of media
    double duration_ = 10.0;
    double playable_ = 4.0;
    int64_t bufferingProgress_ = 0;
    int loadState_ = kxe::LoadStateUnknown;
    int playbackState_ = kxe::PlaybackStateStopped;
    kxe::ErrorCode lastError_ = kxe::ErrorCode::None;
    std::string lastErrorDescription_;
    bool makesThumbnails_ = true;
    std::vector<kxe::Track> tracks_;
    int audioTrack_ = -1;
    int subtitleTrack_ = -1;
    std::vector<std::shared_ptr<FakeThumbnailer>> thumbnailers_;
    kxe::PlaybackStatistics statistics_;
    mutable int statisticsTaken_ = 0;
    kxe::LiveWindow live_;
};

// A picture-like frame of any size: a dusk sky, blue above, orange below.
std::shared_ptr<const kxe::VideoFrame> duskSkyPicture(int width, int height);

// Makes FakePlayers and keeps every one it made, oldest first.
class FakeEngineFactory {
public:
    kxe::PlayerFactory factory();
    const std::vector<std::shared_ptr<FakePlayer>>& created() const { return created_; }
    std::shared_ptr<FakePlayer> last() const { return created_.empty() ? nullptr : created_.back(); }
    // The next creation fails (returns null).
    void failNext() { failNext_ = true; }
    // How the open of every engine made from now on ends.
    void setOpenOutcome(FakePlayer::OpenOutcome outcome) { outcome_ = outcome; }
    // Every engine made from now on is live with that window (FakePlayer::setLive).
    void setLive(const kxe::LiveWindow& window) { live_ = window; }

private:
    std::vector<std::shared_ptr<FakePlayer>> created_;
    bool failNext_ = false;
    FakePlayer::OpenOutcome outcome_ = FakePlayer::OpenOutcome::Ready;
    kxe::LiveWindow live_;
};

}  // namespace kxtest
