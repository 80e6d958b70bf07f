#pragma once
// KXPlayer: the non-visual player controller. It builds the engine's option
// set from a KXPlayerConfig, creates and prepares one engine per item or
// rendition, each presenting into a rendering view it makes and keeps for
// the player view, maps the engine's and the application's notifications to
// a small player state and tells its delegate when the engine is ready.
//
// Main thread only; the engine delivers its notifications there.
//
// Lifecycle of the engine it holds:
//   none --playWithModel / switchResolution--> prepared engine (player())
//   engine --suspend--> none   (rendering view kept in playerLayerView and
//                               playerViewArray, application subscriptions kept)
//   engine --stop-->    none   (rendering view removed, every subscription dropped)
// Without an engine every command does nothing and every query answers 0/false.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KXPlayerConfig.h"
#include "core/KXPlayerModel.h"
#include "core/KXPlayerStatusModel.h"
#include "engine/api/factory.h"
#include "engine/api/options.h"
#include "engine/api/player.h"
#include "platform/ui/geometry.h"

namespace kxp {
class UIView;
class UIImage;
struct Notification;
}  // namespace kxp

// Player state. Idle at creation; the value 2 is not used.
//   application resigns active       -> Paused   (delegate told)
//   application becomes active       -> Playing  (delegate told, unless paused by the user)
//   load state stalled, not ready    -> Buffering (delegate told)
//   finished: ended / error          -> Stopped / Failed (delegate told)
//   engine playback state 0 / 1 / 2  -> Stopped / Playing / Paused (written directly, nobody told)
enum KXPlayerState : int64_t {
    KXPlayerStateIdle = 0,
    KXPlayerStateFailed = 1,
    KXPlayerStateBuffering = 3,
    KXPlayerStatePlaying = 4,
    KXPlayerStatePaused = 5,
    KXPlayerStateStopped = 6,
};

// What the controller tells its owner (the player view).
//
// Optional messages (changePlayerState, enginePlaybackStateDidChange,
// playerReadyToPlay) have empty
// defaults: a delegate that leaves one out hears nothing of it.
// changeLoadProgress is required; didBuffer is required but the controller
// never sends it.
class KXPlayerDelegate {
public:
    virtual ~KXPlayerDelegate() = default;

    virtual void changePlayerState(KXPlayerState state) { (void)state; }
    // What the current engine now does (Playing, Paused or Stopped), however
    // it came to: the viewer, the end, an interruption.
    virtual void enginePlaybackStateDidChange(KXPlayerState state) { (void)state; }

    // Buffered fraction (playable / duration) and the playable seconds.
    virtual void changeLoadProgress(double progress, double second) = 0;

    virtual void didBuffer(const std::shared_ptr<void>& object) = 0;

    virtual void playerReadyToPlay() {}
};

class KXPlayer : public std::enable_shared_from_this<KXPlayer> {
public:
    using ViewPtr = std::shared_ptr<kxp::UIView>;

    // An empty factory means the program's default (kxe::defaultPlayerFactory:
    // the FFmpeg engine, or a test's fakes). The controller makes each
    // engine's rendering view and hands it to the factory as the sink.
    static std::shared_ptr<KXPlayer> create(kxe::PlayerFactory factory = {});

    explicit KXPlayer(kxe::PlayerFactory factory);  // public for make_shared; use create()
    ~KXPlayer();
    KXPlayer(const KXPlayer&) = delete;
    KXPlayer& operator=(const KXPlayer&) = delete;

    // ---- fields ----
    // Rendering view of the current engine; set at each engine creation,
    // cleared by stop.
    const ViewPtr& playerLayerView() const { return playerLayerView_; }
    // What the controls in front cover of the rendering views, from their
    // top and bottom: the subtitles keep out of it, in every rendering view
    // made from now on too.
    void setSubtitleCover(kxp::UIEdgeInsets covered);
    std::shared_ptr<KXPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KXPlayerDelegate>& delegate) { delegate_ = delegate; }
    KXPlayerState state() const { return state_; }
    // Stores the state, then tells the delegate (changePlayerState).
    void setState(KXPlayerState state);
    // Option set of the current engine (shared with it).
    const std::shared_ptr<kxe::Options>& options() const { return options_; }
    const KXPlayerStatusModelPtr& playerStatusModel() const { return playerStatusModel_; }
    void setPlayerStatusModel(const KXPlayerStatusModelPtr& model) { playerStatusModel_ = model; }
    const std::shared_ptr<kxe::Player>& player() const { return player_; }
    // Rendering views of the engines made since the last start, oldest first.
    std::vector<ViewPtr>& playerViewArray() { return playerViewArray_; }
    const KXPlayerConfigPtr& playerConfig() const { return playerConfig_; }
    void setPlayerConfig(const KXPlayerConfigPtr& config) { playerConfig_ = config; }
    const KXPlayerModelPtr& model() const { return model_; }
    void setModel(const KXPlayerModelPtr& model) { model_ = model; }
    int64_t currentResolutionVideoIndex() const { return currentResolutionVideoIndex_; }
    void setCurrentResolutionVideoIndex(int64_t index) { currentResolutionVideoIndex_ = index; }
    // Why the current item failed, in words for a viewer (the engine's
    // description: the HTTP status, the file); "" until it fails, and again
    // once a new engine is made. Set before the delegate hears of the
    // Failed state, and kept after suspend or stop.
    const std::string& lastErrorDescription() const { return lastErrorDescription_; }

    // Seconds, untruncated; 0 without an engine.
    double duration() const;
    double currentTime() const;
    // Whether the item is live, and the window a seek may reach (seconds of
    // the same time as currentTime); not live without an engine.
    kxe::LiveWindow liveWindow() const;
    // Plays a live item from its live edge; nothing for any other.
    void seekToLiveEdge();

    // ---- starting and switching ----
    // timeout 30.0, accurate seek on, 10 MiB buffer, autoplay on, no cache.
    static KXPlayerConfigPtr defaultPlayerConfig();
    void playWithModel(const KXPlayerModelPtr& model);
    void playWithModel(const KXPlayerModelPtr& model, const KXPlayerConfigPtr& config);
    void initPlayerWithUrl(const std::string& url, const KXPlayerConfigPtr& config);
    // Out of range: logged, nothing changes. The caller suspends first.
    void switchResolutionPlayerWithIndex(int64_t index);
    void switchResolutionPlayerWithUrl(const std::string& url);
    int64_t getCurrentResolutionPlayerIndex() const { return currentResolutionVideoIndex_; }

    // ---- engine set-up ----
    // Fresh options from playerConfig, then creates, subscribes and prepares
    // the engine. `url` is the item's absolute address.
    void configVidraOptionsParams(const std::string& url);
    // Disk-cache options for `url`, then the engine behind the cache prefix.
    void configCacheFolder(const std::string& url);
    // Format option "headers" = "referer:" + referer, on the current options;
    // a referer holding a line break or other control character is refused (logged).
    void changeHeader(const std::string& referer);
    void changeHeder(const std::string& referer) { changeHeader(referer); }
    // Player option "videotoolbox" = 1/0, on the current options.
    void enableHWCodec(bool enable);

    // ---- playback commands ----
    void play();
    void pause();
    bool isPlaying() const;
    void seekTo(int64_t seconds);
    // Pause, seek, call the handler at once, play.
    void seekToTime(int64_t seconds, const std::function<void()>& completionHandler = {});
    int64_t getDuration() const;
    int64_t getCurrentPosition() const;
    double getplayableDuration() const;
    // Playable / duration; 0 while the duration is unknown.
    double getThebuffer() const;
    float bufferPercentage() const;
    bool canPause() const { return true; }
    bool canSeekBackward() const { return true; }
    bool canSeekForward() const { return true; }
    // Rates of 0, below 0 or not a number are ignored (logged).
    void setRate(float rate);
    void setVolume(int64_t volume);
    // The main screen's brightness; the engine is not involved.
    void setBrightness(float brightness);
    // The picture on screen as it is shown (upright, its samples' aspect
    // applied), or null. Its subtitles only when the configuration asks.
    std::shared_ptr<kxp::UIImage> screenShot();
    // The shown picture's size as shown, in whole pixels: a portrait phone
    // clip stored 1280 x 720 is 720 x 1280. 0 x 0 before the first picture.
    kxp::CGSize naturalSize() const;
    // ---- seek preview (KXPlayer+Thumbnails.cpp) ----
    using ThumbnailHandler = std::function<void(double seconds, std::shared_ptr<kxp::UIImage> image)>;
    // With the configuration's showsSeekThumbnails (and an item that is not
    // live): the picture of the
    // nearest keyframe at or before `seconds`, upright and in its shape, at
    // most maxPixels as shown, to `handler` on the main thread. A request
    // made while one decodes replaces any still waiting, whose handler is
    // never called. Nothing without the option, without an engine, or for
    // an item without pictures.
    bool showsSeekThumbnails() const;
    void thumbnailAtTime(double seconds, kxp::CGSize maxPixels, ThumbnailHandler handler);
    // Nothing asked so far is answered.
    void cancelThumbnails();

    // ---- tracks (KXPlayer+Tracks.cpp) ----
    // The current item's tracks of that kind (language, title, codec), in
    // stream order; empty without an engine or before it is prepared.
    std::vector<kxe::Track> tracks(kxe::TrackKind kind) const;
    // The track in use, -1 for none (subtitles off).
    int selectedTrack(kxe::TrackKind kind) const;
    // Switches while the item plays and remembers the track's language
    // (kAudioLanguageDefaultsKey, kSubtitleLanguageDefaultsKey; off and
    // untagged tracks forget it). False when the engine refuses the id.
    bool selectTrack(kxe::TrackKind kind, int id);
    // At each readiness: the tracks of the languages remembered, where the
    // item has them.
    void applyRememberedTracks();
    static constexpr const char* kAudioLanguageDefaultsKey = "KXAudioTrackLanguage";
    static constexpr const char* kSubtitleLanguageDefaultsKey = "KXSubtitleTrackLanguage";

    // The current engine's figures (an empty set without one).
    kxe::PlaybackStatistics statistics() const;
    void changeVolume(double volume) { (void)volume; }
    void resume() {}
    void update();

    // ---- ending ----
    void suspend();
    void stop();

    // ---- notifications ----
    void addPlayerNotificationObservers();
    void removeMovieNotificationObservers();
    void addBackgroundNotificationObservers();
    void removeBackgroundNotificationObservers();
    void loadStateDidChange(const kxp::Notification& notification);
    void moviePlayBackFinish(const kxp::Notification& notification);
    void mediaIsPreparedToPlayDidChange(const kxp::Notification& notification);
    void moviePlayBackStateDidChange(const kxp::Notification& notification);
    void moviePlayResolutionVideo(const kxp::Notification& notification);
    void appWillEnterBackground();
    void appDidEnterPlayGround();
    // Route-change details under "AVAudioSessionRouteChangeReasonKey"; the
    // controller subscribes it to nothing itself.
    void audioRouteChangeListenerCallback(const kxp::Notification& notification);
    // Removes every rendering view but the newest from its superview and the list.
    void removeNoNeedPlayerView();

private:
    // Past this a screenshot is refused: an odd sample aspect could ask for
    // a picture no surface takes.
    static constexpr double kMaxScreenShotSide = 32767;
    static kxp::CGSize shownSize(const kxe::VideoFrame& frame);
    // The picture upright and in its shape, at its shown size; null when
    // it cannot be drawn.
    static std::shared_ptr<kxp::UIImage> imageOf(const std::shared_ptr<const kxe::VideoFrame>& frame);
    // The current engine's thumbnailer goes with it.
    void dropThumbnailer();
    void createEngine(const std::string& engineUrl);

    ViewPtr playerLayerView_;
    kxp::UIEdgeInsets subtitleCover_;
    std::weak_ptr<KXPlayerDelegate> delegate_;
    KXPlayerState state_ = KXPlayerStateIdle;
    std::shared_ptr<kxe::Options> options_;
    KXPlayerStatusModelPtr playerStatusModel_;
    std::shared_ptr<kxe::Player> player_;
    std::vector<ViewPtr> playerViewArray_;
    KXPlayerConfigPtr playerConfig_;
    KXPlayerModelPtr model_;
    int64_t currentResolutionVideoIndex_ = 0;
    // The subtitle track the engine being replaced by a rendition switch
    // showed (kept at the suspend or the switch), for the next one; unset
    // for a new item.
    std::optional<int> keptSubtitleTrack_;
    std::string lastErrorDescription_;

    kxe::PlayerFactory factory_;
    // The engine the five engine subscriptions are registered for.
    const void* observedEngine_ = nullptr;
    // The seek preview's decoder, of the engine it was made for.
    std::shared_ptr<kxe::Thumbnailer> thumbnailer_;
    const void* thumbnailEngine_ = nullptr;
    ThumbnailHandler thumbnailHandler_;
};

using KXPlayerPtr = std::shared_ptr<KXPlayer>;
