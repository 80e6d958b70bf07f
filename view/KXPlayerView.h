#pragma once
// KXPlayerView: the view a host embeds. It owns the player controller and is
// its delegate, installs the control coordinator over the picture and
// answers its queries and commands, shows a cover and a busy indicator until
// the engine is ready, keeps the overlays current with a one-second progress
// timer, interprets taps and pans on the picture, follows the device into
// and out of full screen, and can live for a while in the floating window.
//
// Subviews, bottom to top, once a start has run:
//   newest rendering view, coordinator, older rendering views waiting for
//   the new engine's first frame, cover (until ready), busy indicator,
//   landscape brightness/volume capsule; the statistics panel (when shown)
//   and the reconnecting note (while healing) come above what was there.
//
// Ownership: the host owns the view; the view owns the controller and the
// coordinator. The timer, delayed blocks and notification handlers hold the
// view weakly, so a view the host releases goes, and its engine with it.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/KXBasicMediaControlView.h"
#include "controls/KXCustomMediaControlView.h"
#include "core/KXPlayer.h"
#include "core/KXPlayerConfig.h"
#include "core/KXPlayerModel.h"
#include "core/KXPlayerStatusModel.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/services/toast_view.h"
#include "platform/ui/image_view.h"
#include "view/KXStatisticsView.h"
#include "widgets/KXBrightNessVolumView.h"
#include "widgets/KXfloatingwindow.h"

// The host's events. Every message is optional: a host that leaves one out
// hears nothing of it.
class KXPlayerviewDelegate {
public:
    virtual ~KXPlayerviewDelegate() = default;
    virtual void portraitBackButtonClick() {}
    virtual void WindowCloseBackButtonClick() {}
    virtual void floatingWindowClick() {}
    // The item cannot be played: why, in words for the viewer (the
    // controller's lastErrorDescription). The code itself is in the log.
    virtual void playbackFailed(const std::string& description) { (void)description; }
};

// Direction of the current pan; kept between pans.
enum KXPanDirection : int64_t {
    KXPanDirectionHorizontal = 0,
    KXPanDirectionVertical = 1,
};

class KXPlayerView : public KXFloatingPlayerView,
                     public KXBasicMediaControlProtocol,
                     public KXMediaControlProtocol,
                     public KXPlayerDelegate,
                     public kxp::UIGestureRecognizerDelegate,
                     public KXBasicMediaControlDelegate {
public:
    // initWithFrame:playerModel:playerConfig: (the configuration may be
    // null). An empty factory means the program's default engine (the FFmpeg
    // one, in a host linked with the package); a host or a test may give its own.
    static std::shared_ptr<KXPlayerView> create(kxp::CGRect frame, const KXPlayerModelPtr& model,
                                                const KXPlayerConfigPtr& config = nullptr,
                                                kxe::PlayerFactory factory = {});
    // A bare view pinned into `superView`: no controller, indicator or
    // coordinator until its first playWithModel brings them.
    static std::shared_ptr<KXPlayerView> videoPlayerViewWithSuperView(const kxp::UIViewPtr& superView,
                                                                      kxe::PlayerFactory factory = {});

    KXPlayerView() = default;
    ~KXPlayerView() override;
    const char* className() const override { return "KXPlayerView"; }

    // ---- construction ----
    void addToSuperView(const kxp::UIViewPtr& view);
    void configRates();
    void setupIndicatorView();
    void setupCoverImag();
    void configDefaultCustomControlView();
    // Only an exact KXBasicMediaControlView is installed; the custom
    // coordinator goes either way.
    void setMediaController(const std::shared_ptr<KXBasicMediaControlView>& coordinator);

    // ---- starting playback ----
    void playWithUrl(const std::string& url);
    void playWithModel(const KXPlayerModelPtr& model);
    void configKXPlayer();
    void playResolutionVideoWithVideoIndex(int64_t index) override;
    // Null only clears the field.
    void setPlayerLayerView(const kxp::UIViewPtr& view);
    void setResoultionPlayerLayerView(const kxp::UIViewPtr& view);

    // ---- readiness and progress ----
    void playerReadyToPlay() override;
    // A failed item stops the busy indicator; a failed or ended one shows
    // the play buttons paused. The other states change nothing here.
    void changePlayerState(KXPlayerState state) override;
    // The play/pause buttons show what the current engine does.
    void enginePlaybackStateDidChange(KXPlayerState state) override;
    void startReadyToPlay();
    void setupUI();
    void changeLoadProgress(double progress, double second) override;
    void didBuffer(const std::shared_ptr<void>& object) override;
    void changePlayProgress(double progress, double second) { (void)progress, (void)second; }
    void updateCurrentTime();

    // ---- KXBasicMediaControlProtocol ----
    void play() override;
    void pause() override;
    void seekTo(double fraction) override;
    int64_t getDuration() override;
    float getCurrentPosition() override;
    bool isPlaying() override;
    float bufferPercentage() override;
    bool canPause() override;
    bool canSeekBackWard() override;
    bool canSeekForward() override;
    // A live item (KXPlayerView+Live.cpp): back to its live edge, playing.
    void seekToLiveEdge() override;
    bool showsSeekThumbnails() override;
    void thumbnailAtTime(double seconds, kxp::CGSize maxPixels,
                         std::function<void(std::shared_ptr<kxp::UIImage> image)> handler) override;
    void cancelThumbnails() override;
    bool showsTrackChoice() override;
    std::vector<KXPlayerTrack> tracksOfKind(KXPlayerTrackKind kind) override;
    int selectedTrackOfKind(KXPlayerTrackKind kind) override;
    void selectTrackOfKind(KXPlayerTrackKind kind, int id) override;
    // The subtitles move clear of the bars shown, and back when they hide:
    // measured on the next pass of the main queue, once what showed, hid or
    // turned them is laid out.
    void controlBarsDidChange() override;
    void layoutSubviews() override;

    // ---- KXMediaControlProtocol ----
    void fullScreen() override {}
    void resume() override;
    void suspend() override;
    void setVolume(int64_t volume) override;
    void setBrightness(float brightness) override;
    void lockScreen() override {}
    void setRate(float rate) override;
    float currentRate() override;
    void enableHWCodec(bool enable) override;
    kxp::UIImagePtr screenShot() override;
    std::vector<KXPlayerURLPtr> multipleVideoUrls() override;
    std::vector<std::string> multipleRates() override { return rates_; }
    int64_t currentResolutionPlayerIndex() override;

    // ---- gestures ----
    void createGesture();
    bool shouldReceiveTouch(kxp::UIGestureRecognizer* recognizer, kxp::UITouch* touch) override;
    void singleTapAction(kxp::UITapGestureRecognizer* recognizer);
    void doubleTapAction(kxp::UITapGestureRecognizer* recognizer);
    void doubleTapAction();
    void panDirection(kxp::UIPanGestureRecognizer* recognizer);
    void panHorizontalBeginMoved();
    void panHorizontalMoving(double velocityX);
    void panHorizontalEndMoved();
    void verticalMoved(double velocityY);
    void volumeValueChange(double value);
    void landvolumeValueChange(double value) { (void)value; }

    // ---- orientation, lock, host events (KXBasicMediaControlDelegate) ----
    void listeningRotating();
    void onDeviceOrientationChange();
    void FullScreenButtonClick() override;
    void exetFullScreenButtonClick() override;
    void locked(bool locked) override;
    void portraitBackButtonClick() override;
    void WindowCloseBackButtonClick() override;
    void floatingWindowClick() override;

    // ---- floating window ----
    kxp::UIViewPtr playerLayerView() const override { return playerLayerView_.lock(); }
    void hideTheNavigationShareWindow() override;
    void showTheNavigationShareWindow(kxp::CGRect rect) override;
    void floatingWindowClose();
    KXFloatingPlayerViewPtr getFloatingWindowPlayer();

    // ---- other ----
    void showToast(const std::string& text);
    KXPlayerModelPtr currentPlayerItem() const { return playerModel_; }
    KXPlayerPtr getPlayer() const { return playerMgr_; }
    void resetPlay() {}
    void removeFromShareWindow() { suspend(); }
    // Stops the engine; the rendering views, the landscape controls in the
    // window and the view itself leave the screen.
    void destroyVideo();
    // With the configuration's remembersPosition: keeps where the viewer is
    // in the current item (KXPositionMemory). Runs by itself when the view
    // leaves the item (another playWithModel, destroyVideo, release) and when
    // the application enters the background; a host may call it at other moments.
    void keepPosition();
    // The statistics overlay in the picture's top left corner (the
    // configuration's showsStatistics shows it from the start).
    void setStatisticsShown(bool shown);
    bool isStatisticsShown() const { return statisticsView_ && statisticsView_->isShown(); }
    const KXStatisticsViewPtr& statisticsView() const { return statisticsView_; }

    // ---- fields ----
    std::shared_ptr<KXPlayerviewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<KXPlayerviewDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<KXBasicMediaControlView>& basicMediaControlView() const { return basicMediaControlView_; }
    const std::shared_ptr<KXCustomMediaControlView>& customMediaControlView() const { return customMediaControlView_; }
    kxp::UIViewPtr videoView() const { return videoView_.lock(); }
    void setVideoView(const kxp::UIViewPtr& view) { videoView_ = view; }
    KXPanDirection panDirection() const { return panDirection_; }
    bool isVolume() const { return isVolume_; }
    const KXPlayerModelPtr& playerModel() const { return playerModel_; }
    const KXPlayerConfigPtr& playerConfig() const { return playerConfig_; }
    void setPlayerConfig(const KXPlayerConfigPtr& config) { playerConfig_ = config; }
    const std::vector<std::string>& rates() const { return rates_; }
    const KXPlayerPtr& playerMgr() const { return playerMgr_; }
    const std::shared_ptr<kxp::Timer>& timer() const { return timer_; }
    const KXPortraitControlViewPtr& currentPortraitControlView() const { return currentPortrait_; }
    const std::shared_ptr<KXLandScapeControlView>& currentLandScapeControlView() const { return currentLandScape_; }
    const std::shared_ptr<KXBrightNessVolumView>& landbrvoview() const { return landbrvoview_; }
    double sumTime() const { return sumTime_; }
    // The seconds the slider and the pan cover: the whole item, or a live
    // item's window.
    struct SeekRange {
        double start = 0, end = 0;
    };
    SeekRange seekRange() const;
    const KXPlayerStatusModelPtr& playerStatusModel() const { return playerStatusModel_; }
    const std::shared_ptr<kxp::UITapGestureRecognizer>& singleTap() const { return singleTap_; }
    const std::shared_ptr<kxp::UITapGestureRecognizer>& doubleTap() const { return doubleTap_; }
    const std::shared_ptr<kxp::UIPanGestureRecognizer>& panRecognizer() const { return panRecognizer_; }
    int64_t currentPosition() const { return currentPosition_; }
    const std::shared_ptr<kxp::UIActivityIndicatorView>& activityView() const { return activityView_; }
    bool isSwitchResolution() const { return isSwitchResolution_; }
    const std::shared_ptr<kxp::UIImageView>& coverImageView() const { return coverImageView_; }
    bool isLocked() const { return locked_; }

private:
    std::shared_ptr<KXPlayerView> self() { return std::static_pointer_cast<KXPlayerView>(shared_from_this()); }
    void setUp(const KXPlayerModelPtr& model, const KXPlayerConfigPtr& config);
    void startController();
    void startTimer();
    void showBusy();
    void pinToSelf(const kxp::UIViewPtr& view);
    // The coordinator's overlays become the current ones.
    void adoptOverlays(const std::shared_ptr<KXBasicMediaControlView>& coordinator);
    // Lets go of the coordinator's views outside this view (the window).
    void releaseCoordinator(const std::shared_ptr<KXBasicMediaControlView>& coordinator);
    void syncOverlayTime(int64_t seconds);
    // Both overlays' play/pause buttons show `playing` (each in its own sense).
    void syncPlayPauseButtons(bool playing);
    void syncOverlayProgress(double fraction);
    // ---- live items (KXPlayerView+Live.cpp) ----
    // Both overlays show whether the item is live; for a live one, the
    // played fraction of its window (the buffer bar follows).
    std::optional<double> syncLive();
    // `seconds` as a fraction of seekRange, clamped.
    double seekFraction(double seconds) const;
    void removeRecognizers();
    void addRecognizers();
    bool remembersPosition() const { return playerConfig_ && playerConfig_->remembersPosition(); }
    // The current item's key in the position memory: the host's identifier, or its address.
    std::string positionKey() const;
    // At readiness: a kept position of this item, unless the host gave a start.
    void resumeKeptPosition();
    // ---- the desktop (KXPlayerView+NowPlaying.cpp) ----
    // The view answering the remote commands and telling the now-playing centre.
    bool isNowPlaying() const;
    void addRemoteCommandTargets();
    void removeRemoteCommandTargets();
    void remotePlay(bool play);
    void remoteSeek(double seconds);
    // Item, position and state to the now-playing centre, when this view is the one playing.
    void publishNowPlaying();
    // ---- healing (KXPlayerView+Healing.cpp) ----
    double healingBudget() const;
    // The item failed: true when another try is on its way (the error waits).
    bool healFailure();
    // The try: the item opened again where the current engine was.
    void healPlayback();
    // At readiness after a try: plays on where it failed; false when not healing.
    bool resumeHealed();
    void endHealing();
    void showReconnecting();

    std::shared_ptr<KXBasicMediaControlView> basicMediaControlView_;
    std::weak_ptr<kxp::UIView> videoView_;
    KXPanDirection panDirection_ = KXPanDirectionHorizontal;
    bool isVolume_ = false;
    std::string url_;
    KXPlayerModelPtr playerModel_;
    std::vector<std::string> rates_;
    KXPlayerPtr playerMgr_;
    std::shared_ptr<kxp::Timer> timer_;
    KXPortraitControlViewPtr currentPortrait_;
    std::shared_ptr<KXLandScapeControlView> currentLandScape_;
    std::shared_ptr<KXBrightNessVolumView> landbrvoview_;
    double sumTime_ = 0;
    KXPlayerStatusModelPtr playerStatusModel_;
    std::shared_ptr<kxp::UITapGestureRecognizer> singleTap_;
    std::shared_ptr<kxp::UITapGestureRecognizer> doubleTap_;
    std::shared_ptr<kxp::UIPanGestureRecognizer> panRecognizer_;
    int64_t currentPosition_ = 0;
    std::shared_ptr<kxp::UIActivityIndicatorView> activityView_;
    bool isSwitchResolution_ = false;
    std::shared_ptr<kxp::UIImageView> coverImageView_;
    KXPlayerConfigPtr playerConfig_;
    std::shared_ptr<KXCustomMediaControlView> customMediaControlView_;
    bool subtitleCoverPending_ = false;  // a measure of the bars is queued
    std::weak_ptr<KXPlayerviewDelegate> delegate_;
    bool locked_ = false;
    std::weak_ptr<kxp::UIView> playerLayerView_;
    kxe::PlayerFactory factory_;
    // The kept position the item starts at once ready (0: none), and the
    // length it had at readiness (a rendition switch has none until its own).
    double resumeAt_ = 0;
    double durationAtReady_ = 0;
    KXStatisticsViewPtr statisticsView_;
    // A failed network item being opened again: since when (run-loop
    // clock), the position it plays on at, the tries made.
    struct Healing {
        bool active = false;
        double since = 0;
        double at = 0;
        int tries = 0;
    };
    Healing healing_;
    std::shared_ptr<kxp::ToastView> reconnecting_;
};

using KXPlayerViewPtr = std::shared_ptr<KXPlayerView>;
