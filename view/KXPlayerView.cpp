// KXPlayerView: construction, starting playback, readiness, the progress
// timer and the answers to the coordinator's protocols. Gestures and
// orientation live in KXPlayerView+Gestures.cpp and KXPlayerView+Orientation.cpp.
#include "view/KXPlayerView.h"

#include <typeinfo>

#include "core/KXPositionMemory.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/services/image_loader.h"
#include "platform/services/toast_view.h"
#include "platform/ui/color.h"
#include "platform/ui/layout.h"

using namespace kxp;

// ---- construction ----

std::shared_ptr<KXPlayerView> KXPlayerView::create(CGRect frame, const KXPlayerModelPtr& model,
                                                   const KXPlayerConfigPtr& config, kxe::PlayerFactory factory) {
    auto view = makeView<KXPlayerView>(frame);
    // The factory goes in before setUp, which hands it to KXPlayer::create; stored later, it would
    // miss the controller made there.
    view->factory_ = std::move(factory);
    view->setUp(model, config);
    return view;
}

// Does not run setUp, so playerMgr_ stays null and the queries further down answer with zero,
// false or empty. The first playWithModel sees the null controller and runs setUp with its own
// model.
std::shared_ptr<KXPlayerView> KXPlayerView::videoPlayerViewWithSuperView(const UIViewPtr& superView,
                                                                         kxe::PlayerFactory factory) {
    auto view = makeView<KXPlayerView>(CGRectZero);
    view->factory_ = std::move(factory);
    view->videoView_ = superView;
    view->addToSuperView(superView);
    return view;
}

// Runs from create, or from playWithModel when there is no controller. It cannot be part of a
// constructor: self() needs a shared_ptr that already owns the view, and the delegate and
// coordinator are wired with it.
void KXPlayerView::setUp(const KXPlayerModelPtr& model, const KXPlayerConfigPtr& config) {
    KXP_ASSERT_MAIN_THREAD();
    playerStatusModel_ = KXPlayerStatusModel::create();
    playerModel_ = model;
    playerConfig_ = config;
    playerMgr_ = KXPlayer::create(factory_);
    playerMgr_->setDelegate(self());
    configRates();
    setupIndicatorView();
    configDefaultCustomControlView();
    setupCoverImag();
    // The application may not come back from the background: where the
    // viewer is is kept on the way there.
    std::weak_ptr<KXPlayerView> weak = self();
    // Registered under `this`, the key the destructor uses to remove it. The block holds the view
    // weakly, so the notification centre does not keep a released view alive.
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidEnterBackgroundNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto view = weak.lock()) view->keepPosition();
                                                    });
}

// By now the last shared_ptr is gone: weak pointers to the view no longer lock, and self() must
// not be called from here. keepPosition comes before the controller's stop because it reads the
// time from the engine.
KXPlayerView::~KXPlayerView() {
    if (timer_) timer_->invalidate();
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelPreviousPerformRequests(this);
    keepPosition();
    removeRemoteCommandTargets();
    // A released view takes its engine and its controls in the window along.
    if (playerMgr_) playerMgr_->stop();
    releaseCoordinator(customMediaControlView_);
    releaseCoordinator(basicMediaControlView_);
}

void KXPlayerView::addToSuperView(const UIViewPtr& view) {
    // Being in the right superview already counts as done, so a second call does not add the same
    // edge constraints again.
    if (!view || superview() == view) return;
    removeFromSuperview();
    view->addSubview(self());
    makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(view); });
}

void KXPlayerView::configRates() { rates_ = {"2.0X", "1.5X", "1.0X", "0.5X"}; }

void KXPlayerView::setupIndicatorView() {
    activityView_ = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle::WhiteLarge);
    addSubview(activityView_);
    auto me = self();
    // The block captures by reference, so it relies on makeConstraints running it before
    // returning; `me` lives only as long as this function. The indicator is added as a subview
    // first because its centre is tied to this view.
    activityView_->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(40);
        make.height().equalTo(40);
        make.center().equalTo(me);
    });
    activityView_->setHidesWhenStopped(true);
    activityView_->setColor(UIColor::grayColor());
    showBusy();
    isSwitchResolution_ = false;
}

// Undoes both halves of what playerReadyToPlay and a failure do, the stopped animation and the
// hidden flag. Does nothing on a bare view, which has no indicator yet.
void KXPlayerView::showBusy() {
    if (!activityView_) return;
    activityView_->startAnimating();
    activityView_->setHidden(false);
}

// Without a cover address coverImageView_ stays null, and playerReadyToPlay then has nothing to
// remove.
void KXPlayerView::setupCoverImag() {
    if (!playerModel_ || playerModel_->coverUrl().empty()) return;
    coverImageView_ = UIImageView::create(CGRectMake(0, 0, bounds().width(), bounds().height()));
    addSubview(coverImageView_);
    pinToSelf(coverImageView_);
    // The cover comes from the item's servers: the same trust as the item.
    ImageLoaderTrust trust;
    if (playerConfig_) trust = ImageLoaderTrust{playerConfig_->tlsCAFile(), playerConfig_->allowsInsecureTLS()};
    ImageLoader::shared().loadImage(coverImageView_, playerModel_->coverUrl(), ImageLoaderOptionHighPriority, {},
                                    std::move(trust));
    // The indicator was added earlier and has to stay visible over the cover. Rendering views
    // later go in at index 0, below the cover, so it hides the picture until playerReadyToPlay
    // takes it away.
    sendSubviewToBack(coverImageView_);
}

// The view must already be a subview of this one, since its edges are tied to this view's edges.
// It then follows each size change, such as a turn or the floating window.
void KXPlayerView::pinToSelf(const UIViewPtr& view) {
    auto me = self();
    view->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(me); });
}

// The time, progress and play/pause updates go through these two fields and not through the
// coordinator, so installing a coordinator has to refresh them.
void KXPlayerView::adoptOverlays(const std::shared_ptr<KXBasicMediaControlView>& coordinator) {
    currentPortrait_ = coordinator->portraitControlView();
    currentLandScape_ = coordinator->landScapeControlView();
}

// Accepts null, so the destructor and destroyVideo can pass both coordinator fields although at
// most one of them is set.
void KXPlayerView::releaseCoordinator(const std::shared_ptr<KXBasicMediaControlView>& coordinator) {
    if (!coordinator) return;
    // The landscape overlay and the keep-out bar live in the window, which
    // would keep showing them after the player is gone.
    auto landScape = coordinator->landScapeControlView();
    // An overlay still inside its coordinator leaves the screen along with it; only one that was
    // moved elsewhere has to be removed by itself.
    if (landScape && landScape->superview().get() != coordinator.get()) landScape->removeFromSuperview();
    if (auto keepOut = coordinator->KeepOutView()) keepOut->removeFromSuperview();
}

void KXPlayerView::configDefaultCustomControlView() {
    basicMediaControlView_.reset();
    auto me = self();
    customMediaControlView_ = KXCustomMediaControlView::create();
    customMediaControlView_->setBasicControl(std::static_pointer_cast<KXBasicMediaControlProtocol>(me));
    customMediaControlView_->setControl(std::static_pointer_cast<KXMediaControlProtocol>(me));
    customMediaControlView_->setAnchorView(me);
    customMediaControlView_->setDelegate(std::static_pointer_cast<KXBasicMediaControlDelegate>(me));
    customMediaControlView_->setVideoView(videoView());
    // Must come before the two sync calls below, which use currentLandScape_ without a null check.
    adoptOverlays(customMediaControlView_);
    currentLandScape_->syncSpeedRateBtnText();
    currentLandScape_->syncResolutionBtnText();
}

void KXPlayerView::setMediaController(const std::shared_ptr<KXBasicMediaControlView>& coordinator) {
    if (customMediaControlView_) {
        releaseCoordinator(customMediaControlView_);
        customMediaControlView_->removeFromSuperview();
    }
    customMediaControlView_.reset();
    // The null test has to come first, as typeid on a dereferenced null pointer throws. Comparing
    // typeid turns away subclasses too, KXCustomMediaControlView among them, which a dynamic_cast
    // would let through.
    if (!coordinator || typeid(*coordinator) != typeid(KXBasicMediaControlView)) return;
    auto me = self();
    basicMediaControlView_ = coordinator;
    coordinator->setBasicControl(std::static_pointer_cast<KXBasicMediaControlProtocol>(me));
    coordinator->setAnchorView(me);
    coordinator->setDelegate(std::static_pointer_cast<KXBasicMediaControlDelegate>(me));
    coordinator->setVideoView(videoView());
    // The coordinator is only wired up here. setupUI puts it on the screen at the next readiness,
    // once there is a picture to place it above.
    adoptOverlays(coordinator);
}

// ---- starting playback ----

void KXPlayerView::playWithUrl(const std::string& url) {
    if (url.empty()) {
        showToast("请配置视频url");
        return;
    }
    auto model = KXPlayerModel::create();
    model->setVideoURL(url);
    playWithModel(model);
}

// Starts whatever playerModel_ and playerConfig_ hold at this moment, so callers set the model
// first and make sure there is a controller. A configuration set through setPlayerConfig reaches
// the controller only here.
void KXPlayerView::startController() {
    if (playerConfig_) {
        playerMgr_->playWithModel(playerModel_, playerConfig_);
    } else {
        playerMgr_->playWithModel(playerModel_);
    }
}

void KXPlayerView::playWithModel(const KXPlayerModelPtr& model) {
    KXP_ASSERT_MAIN_THREAD();
    if (!model) {
        showToast("请配置视频model");
        return;
    }
    // A bare view (videoPlayerViewWithSuperView) gets its parts at its first start.
    if (!playerMgr_) setUp(model, playerConfig_);
    showBusy();
    // Has to run while playerModel_ and resumeAt_ still belong to the old item, as both decide
    // what is stored and under which key. It also comes before endHealing, because during healing
    // the position comes from healing_.at.
    keepPosition();
    endHealing();
    currentPosition_ = playerMgr_->getCurrentPosition();
    playerModel_ = model;
    durationAtReady_ = 0;
    // Read after playerModel_ is replaced, so the key is the new item's. While this is above 0,
    // keepPosition writes nothing: an item kept at 300 s and closed again before it is ready still
    // has 300 s next time.
    resumeAt_ = remembersPosition() ? KXPositionMemory::positionForKey(positionKey()) : 0;
    playerMgr_->suspend();
    startController();
    setResoultionPlayerLayerView(playerMgr_->playerLayerView());
    isSwitchResolution_ = true;
    if (activityView_ && currentLandScape_) insertSubviewAbove(activityView_, currentLandScape_);
    startTimer();
    // The item started last is the one the desktop's media keys reach.
    addRemoteCommandTargets();
    publishNowPlaying();
    if (playerConfig_ && playerConfig_->showsStatistics()) setStatisticsShown(true);
    if (statisticsView_) bringSubviewToFront(statisticsView_);
    // The view a floating window carries, known before the timer's first tick.
    if (customMediaControlView_) customMediaControlView_->setVideoView(self());
}

// Starts the model the view already has, without the position memory, remote commands or
// statistics of playWithModel. The header is handled separately from the start: a model with a
// header but no address shows the toast and still passes its header on.
void KXPlayerView::configKXPlayer() {
    if (!playerMgr_ || !playerModel_ || playerModel_->videoURL().empty()) {
        showToast("请配置视频url");
    } else {
        playerMgr_->suspend();
        startController();
        setPlayerLayerView(playerMgr_->playerLayerView());
        startTimer();
    }
    if (playerMgr_ && playerModel_ && !playerModel_->hederValue().empty()) {
        playerMgr_->changeHeader(playerModel_->hederValue());
    }
}

void KXPlayerView::playResolutionVideoWithVideoIndex(int64_t index) {
    if (!playerMgr_) return;
    const size_t count = playerModel_ ? playerModel_->videoUrls().size() : 0;
    // The negative test runs first, so the cast to unsigned never sees a value below zero. With
    // three renditions 0, 1 and 2 pass, while -1 and 3 are refused; with none, each index is
    // refused.
    if (index < 0 || static_cast<uint64_t>(index) >= count) {
        // Checked before suspending: a bad index must not leave playback dead.
        playerMgr_->switchResolutionPlayerWithIndex(index);  // logs the index, changes nothing
        return;
    }
    showBusy();
    // Position, state and rate are all read before suspend, while the old engine can still answer.
    // This position is shown during the switch and sought to at readiness.
    currentPosition_ = playerMgr_->getCurrentPosition();
    // The viewer's choice outlives the engine: paused stays paused, playing
    // plays on (at its speed); otherwise the configuration's autoplay decides.
    const auto old = playerMgr_->player();
    // With no old engine the state counts as stopped and the rate as 0, so none of the overrides
    // below apply.
    const int before = old ? old->playbackState() : kxe::PlaybackStateStopped;
    const float rate = old ? old->playbackRate() : 0.0f;
    playerMgr_->suspend();
    playerMgr_->switchResolutionPlayerWithIndex(index);
    // An item paused at 1.5 speed gives the new engine autoplay off and rate 1.5; one that was
    // playing gets autoplay on. A rate of 0 is not carried over, which leaves the new engine at
    // its own rate.
    if (const auto engine = playerMgr_->player()) {
        if (before == kxe::PlaybackStatePaused) engine->setShouldAutoplay(false);
        if (before == kxe::PlaybackStatePlaying) engine->setShouldAutoplay(true);
        if (rate > 0) engine->setPlaybackRate(rate);
    }
    setResoultionPlayerLayerView(playerMgr_->playerLayerView());
    isSwitchResolution_ = true;
    if (activityView_ && currentLandScape_) insertSubviewAbove(activityView_, currentLandScape_);
}

void KXPlayerView::setPlayerLayerView(const UIViewPtr& view) {
    // This reference is weak; being a subview is what ties the picture to this view. The previous
    // rendering view is not removed here.
    playerLayerView_ = view;
    if (!view) return;
    insertSubview(view, 0);
    pinToSelf(view);
    // The controls may be showing already over a new engine's picture.
    controlBarsDidChange();
}

// The new picture goes in at the very bottom, so the coordinator is moved to sit directly above
// it. This also installs a coordinator that had no superview, in which case setupUI finds it in
// place and returns.
void KXPlayerView::setResoultionPlayerLayerView(const UIViewPtr& view) {
    setPlayerLayerView(view);
    if (view && customMediaControlView_) insertSubviewAbove(customMediaControlView_, view);
}

void KXPlayerView::startTimer() {
    // Without this each new start would leave another timer running, and the overlays would be
    // updated several times a second.
    if (timer_) timer_->invalidate();
    std::weak_ptr<KXPlayerView> weak = self();
    timer_ = Timer::timerWithTimeInterval(1.0, true, [weak](Timer&) {
        if (auto view = weak.lock()) view->updateCurrentTime();
    });
    // Common mode keeps the ticks coming while the run loop is tracking touches, as in a drag.
    RunLoop::main().addTimer(timer_, RunLoopMode::Common);
}

// ---- readiness and progress ----

void KXPlayerView::playerReadyToPlay() {
    if (activityView_) {
        activityView_->stopAnimating();
        activityView_->setHidden(true);
    }
    // Installs the controls and gestures before the seeks below. Those then run in a fixed order:
    // rendition switch, healing, kept position, and last the host's start time.
    startReadyToPlay();
    if (coverImageView_) coverImageView_->removeFromSuperview();
    if (isSwitchResolution_) {
        isSwitchResolution_ = false;
        // A live item starts at its edge: the position before is another
        // engine's time (seeking there would start at the window's oldest).
        if (!playerMgr_->liveWindow().live) playerMgr_->seekTo(currentPosition_);
    }
    resumeHealed();
    // Kept for the times when the engine cannot give a length: keepPosition uses it during a
    // rendition switch and between healing tries.
    durationAtReady_ = playerMgr_->duration();
    // Must run before the start time is cleared below. It gives way to a start time above 0, and
    // with that already reset the kept position would be sought to as well.
    resumeKeptPosition();
    publishNowPlaying();
    if (!playerModel_ || !(playerModel_->startPlayTime() > 0)) return;
    // The start has to be strictly below the length: for a 100 s item, 99.5 seeks to second 99,
    // while 100 brings the toast and no seek.
    if (static_cast<double>(playerMgr_->getDuration()) > playerModel_->startPlayTime()) {
        playerMgr_->seekTo(static_cast<int64_t>(playerModel_->startPlayTime()));
        // Cleared once used, so a later readiness of the same model, after a rendition switch for
        // instance, does not jump back to it.
        playerModel_->setStartPlayTime(0);
    } else {
        showToast("起播时间应该小于视频总时长");
    }
}

// Only a failure or a stop goes on from here. When healFailure takes the failure over, the method
// returns before the buttons, the indicator and the host are touched; only a failure that is not
// healed reaches playbackFailed.
void KXPlayerView::changePlayerState(KXPlayerState state) {
    if (state != KXPlayerStateFailed && state != KXPlayerStateStopped) return;
    // A network item failing in the middle may heal: its error waits till then.
    if (state == KXPlayerStateFailed && healFailure()) return;
    // No readiness report will come after a failure: the indicator would
    // turn for good.
    if (state == KXPlayerStateFailed && activityView_) {
        activityView_->stopAnimating();
        activityView_->setHidden(true);
    }
    // Nothing plays any more; the buttons would still say it does.
    syncPlayPauseButtons(false);
    // Watched to the end: the next play starts from the beginning.
    if (state == KXPlayerStateStopped && remembersPosition()) KXPositionMemory::removePositionForKey(positionKey());
    publishNowPlaying();
    if (state != KXPlayerStateFailed) return;
    if (auto host = delegate()) host->playbackFailed(playerMgr_ ? playerMgr_->lastErrorDescription() : "");
}

void KXPlayerView::syncPlayPauseButtons(bool playing) {
    if (currentPortrait_) currentPortrait_->syncplayPauseButton(!playing);  // selected = paused
    if (currentLandScape_) currentLandScape_->syncplayPauseButton(playing);  // selected = playing
}

void KXPlayerView::enginePlaybackStateDidChange(KXPlayerState state) {
    syncPlayPauseButtons(state == KXPlayerStatePlaying);
    publishNowPlaying();
}

// Runs at each readiness, so its steps can be repeated: setupUI leaves an installed coordinator
// alone, gestures are created only while one is missing, and listeningRotating drops its old
// observer before adding a new one.
void KXPlayerView::startReadyToPlay() {
    setupUI();
    if (!singleTap_ || !doubleTap_ || !panRecognizer_) createGesture();
    const int64_t duration = playerMgr_ ? playerMgr_->getDuration() : 0;
    if (currentPortrait_) currentPortrait_->syncDurationTime(duration);
    if (currentLandScape_) {
        currentLandScape_->syncDurationTime(duration);
        // The rendition playing is known now (a default index, a switch).
        currentLandScape_->syncResolutionBtnText();
    }
    syncLive();
    listeningRotating();
}

// Places whichever coordinator is set above the picture, so that the picture does not cover the
// controls, or simply on top when there is no picture.
void KXPlayerView::setupUI() {
    auto layer = playerLayerView();
    if (customMediaControlView_) {
        if (customMediaControlView_->superview()) return;
        if (layer) insertSubviewAbove(customMediaControlView_, layer);
        else addSubview(customMediaControlView_);
        customMediaControlView_->setVideoView(videoView());
    } else if (basicMediaControlView_ && !basicMediaControlView_->superview()) {
        if (layer) insertSubviewAbove(basicMediaControlView_, layer);
        else addSubview(basicMediaControlView_);
    }
}

// Reaches the overlays only through the custom coordinator; with a basic one installed the buffer
// bars are not updated here. The second argument is unused, which is why updateCurrentTime passes
// 0.
void KXPlayerView::changeLoadProgress(double progress, double) {
    if (!customMediaControlView_) return;
    customMediaControlView_->landScapeControlView()->syncbufferProgress(progress);
    customMediaControlView_->portraitControlView()->syncbufferProgress(progress);
}

void KXPlayerView::didBuffer(const std::shared_ptr<void>&) {
    if (!playerMgr_) return;
    // A viewer's pause is respected unless the controller is in its buffering state, where play is
    // called regardless. playerStatusModel_ needs no null check, since setUp creates it before the
    // controller.
    if (playerMgr_->state() == KXPlayerStateBuffering || !playerStatusModel_->isPauseByUser()) playerMgr_->play();
}

void KXPlayerView::syncOverlayTime(int64_t seconds) {
    if (currentPortrait_) currentPortrait_->syncplayTime(seconds);
    if (currentLandScape_) currentLandScape_->syncplayTime(seconds);
}

void KXPlayerView::syncOverlayProgress(double fraction) {
    if (currentPortrait_) currentPortrait_->syncplayProgress(fraction);
    if (currentLandScape_) currentLandScape_->syncplayProgress(fraction);
}

// The timer's tick. The time labels are updated even when the length is unknown; the progress bars
// need either a live window or a length.
void KXPlayerView::updateCurrentTime() {
    if (!playerMgr_) return;
    publishNowPlaying();
    // During a switch the time stays where the old rendition was.
    syncOverlayTime(isSwitchResolution_ ? currentPosition_ : playerMgr_->getCurrentPosition());
    const std::optional<double> live = syncLive();
    const int64_t duration = playerMgr_->getDuration();
    // Also keeps the division below from having a zero divisor. Position 30 of 120 gives 0.25; the
    // casts to float matter because both values are whole seconds.
    if (!live && duration <= 0) return;
    const double progress =
        live ? *live : static_cast<float>(playerMgr_->getCurrentPosition()) / static_cast<float>(duration);
    syncOverlayProgress(progress);
    if (customMediaControlView_) {
        customMediaControlView_->syncbottomProgress(progress);
        customMediaControlView_->setVideoView(self());
    }
    if (!live) changeLoadProgress(playerMgr_->getThebuffer(), 0);
}

// ---- KXBasicMediaControlProtocol ----

void KXPlayerView::play() {
    if (playerMgr_) playerMgr_->play();
}

void KXPlayerView::pause() {
    if (playerMgr_) playerMgr_->pause();
}

void KXPlayerView::seekTo(double fraction) {
    if (!playerMgr_) return;
    showBusy();
    const SeekRange range = seekRange();  // a live item's window
    playerMgr_->seekTo(static_cast<int64_t>(range.start + (range.end - range.start) * fraction));
}

int64_t KXPlayerView::getDuration() { return playerMgr_ ? playerMgr_->getDuration() : 0; }
float KXPlayerView::getCurrentPosition() {
    return playerMgr_ ? static_cast<float>(playerMgr_->getCurrentPosition()) : 0.0f;
}
bool KXPlayerView::isPlaying() { return playerMgr_ && playerMgr_->isPlaying(); }
float KXPlayerView::bufferPercentage() { return playerMgr_ ? playerMgr_->bufferPercentage() : 0.0f; }
bool KXPlayerView::canPause() { return playerMgr_ && playerMgr_->canPause(); }
bool KXPlayerView::canSeekBackWard() { return playerMgr_ && playerMgr_->canSeekBackward(); }
bool KXPlayerView::canSeekForward() { return playerMgr_ && playerMgr_->canSeekForward(); }
bool KXPlayerView::showsSeekThumbnails() { return playerMgr_ && playerMgr_->showsSeekThumbnails(); }

void KXPlayerView::thumbnailAtTime(double seconds, kxp::CGSize maxPixels,
                                   std::function<void(std::shared_ptr<kxp::UIImage> image)> handler) {
    // Without a handler nobody could receive the image, so no thumbnail is requested at all.
    if (!playerMgr_ || !handler) return;
    playerMgr_->thumbnailAtTime(seconds, maxPixels,
                                [handler](double, std::shared_ptr<kxp::UIImage> image) { handler(std::move(image)); });
}

void KXPlayerView::cancelThumbnails() {
    if (playerMgr_) playerMgr_->cancelThumbnails();
}

// Gathers calls: while one measure is queued, further ones return at once, so a layout pass that
// reports several changes costs one measurement.
void KXPlayerView::controlBarsDidChange() {
    if (subtitleCoverPending_) return;
    subtitleCoverPending_ = true;
    std::weak_ptr<KXPlayerView> weak = self();
    kxp::dispatch::async([weak] {
        auto v = weak.lock();
        if (!v) return;
        // Cleared before the checks below, as returning there with the flag still set would block
        // each later measurement.
        v->subtitleCoverPending_ = false;
        auto layer = v->playerLayerView();
        if (!v->playerMgr_ || !v->customMediaControlView_ || !layer) return;
        v->playerMgr_->setSubtitleCover(v->customMediaControlView_->coveredEdgesOf(*layer));
    });
}

void KXPlayerView::layoutSubviews() {
    KXFloatingPlayerView::layoutSubviews();
    // A new size (a turn, the floating window) moves the bars over the picture.
    controlBarsDidChange();
}

bool KXPlayerView::showsTrackChoice() {
    // Asks the configuration the controller was started with, not playerConfig_, which a host may
    // have replaced since.
    return playerMgr_ && playerMgr_->playerConfig() && playerMgr_->playerConfig()->showsTrackChoice();
}
std::vector<KXPlayerTrack> KXPlayerView::tracksOfKind(KXPlayerTrackKind kind) {
    return playerMgr_ ? playerMgr_->tracks(kind) : std::vector<KXPlayerTrack>{};
}
int KXPlayerView::selectedTrackOfKind(KXPlayerTrackKind kind) { return playerMgr_ ? playerMgr_->selectedTrack(kind) : -1; }
void KXPlayerView::selectTrackOfKind(KXPlayerTrackKind kind, int id) {
    if (playerMgr_) playerMgr_->selectTrack(kind, id);
}

// ---- KXMediaControlProtocol ----

void KXPlayerView::resume() {
    if (playerMgr_) playerMgr_->resume();
}
void KXPlayerView::suspend() {
    if (playerMgr_) playerMgr_->suspend();
}
void KXPlayerView::setVolume(int64_t volume) {
    if (playerMgr_) playerMgr_->setVolume(volume);
}
void KXPlayerView::setBrightness(float brightness) {
    if (playerMgr_) playerMgr_->setBrightness(brightness);
}
void KXPlayerView::setRate(float rate) {
    if (playerMgr_) playerMgr_->setRate(rate);
}
float KXPlayerView::currentRate() {
    // Read from the engine itself, so 0 means there is no engine or that the engine reports 0.
    const auto engine = playerMgr_ ? playerMgr_->player() : nullptr;
    return engine ? engine->playbackRate() : 0.0f;
}
void KXPlayerView::enableHWCodec(bool enable) {
    if (playerMgr_) playerMgr_->enableHWCodec(enable);
}
UIImagePtr KXPlayerView::screenShot() { return playerMgr_ ? playerMgr_->screenShot() : nullptr; }
std::vector<KXPlayerURLPtr> KXPlayerView::multipleVideoUrls() {
    return playerModel_ ? playerModel_->videoUrls() : std::vector<KXPlayerURLPtr>{};
}
int64_t KXPlayerView::currentResolutionPlayerIndex() {
    // The fallback 0 is also a valid index, so it does not tell a caller whether a controller
    // exists.
    return playerMgr_ ? playerMgr_->getCurrentResolutionPlayerIndex() : 0;
}

// ---- other ----

void KXPlayerView::showToast(const std::string& text) {
    auto toast = ToastView::showAddedTo(self(), true);
    toast->setMode(ToastMode::Text);
    toast->label()->setText(text);
    toast->hideAnimated(true, 1.0);
}

// ---- statistics ----

void KXPlayerView::setStatisticsShown(bool shown) {
    if (!shown && !statisticsView_) return;
    if (!statisticsView_) {
        statisticsView_ = KXStatisticsView::create(playerMgr_);
        addSubview(statisticsView_);
    }
    statisticsView_->setShown(shown);
}

// ---- position memory ----

std::string KXPlayerView::positionKey() const {
    // The host's identifier wins over the address, so an item whose address changes between visits
    // can still find its position. Without a model the key is empty.
    if (!playerModel_) return "";
    return playerModel_->itemIdentifier().empty() ? playerModel_->videoURL() : playerModel_->itemIdentifier();
}

void KXPlayerView::resumeKeptPosition() {
    const double at = resumeAt_;
    // Cleared before any of the returns below: the position is used at most once, and keepPosition
    // may write again from here on.
    resumeAt_ = 0;
    if (!(at > 0) || !playerMgr_) return;
    // The host's start time is the host's word on where to begin.
    if (playerModel_ && playerModel_->startPlayTime() > 0) return;
    const double duration = playerMgr_->duration();
    // An unknown length, or a position close to the end, leaves the item where it is and shows no
    // toast.
    if (!(duration > 0) || KXPositionMemory::isNearEnd(at, duration)) return;
    // Cut to whole seconds, so 83.7 resumes at 83, and the toast names the same second that is
    // sought to.
    const auto seconds = static_cast<int64_t>(at);
    NSLog("KXPlayerView: resumes where it was left, at %lld s", static_cast<long long>(seconds));
    playerMgr_->seekTo(seconds);
    showToast("继续播放 " + KXPortraitControlView::convertTimeSecond(seconds));
}

void KXPlayerView::keepPosition() {
    if (!remembersPosition() || !playerMgr_) return;
    // Between tries the item is where it failed.
    if (healing_.active) {
        KXPositionMemory::setPosition(healing_.at, durationAtReady_, positionKey());
        return;
    }
    // Left before it was ready, or failed: the position kept from last time
    // stays. Stopped (at its end) it was forgotten, until played again.
    const KXPlayerState state = playerMgr_->state();
    if (resumeAt_ > 0 || state == KXPlayerStateFailed || state == KXPlayerStateStopped) return;
    // During a rendition switch the item is where the old rendition was.
    const auto engine = playerMgr_->player();
    // These two starting values are the ones for a rendition switch, when the new engine has no
    // usable time yet. Outside a switch both are replaced by the engine's own, and an engine that
    // is not prepared stores nothing.
    double at = static_cast<double>(currentPosition_);
    double duration = durationAtReady_;
    if (!isSwitchResolution_) {
        if (!engine || !engine->isPreparedToPlay()) return;
        at = playerMgr_->currentTime();
        duration = playerMgr_->duration();
    }
    KXPositionMemory::setPosition(at, duration, positionKey());
}

void KXPlayerView::destroyVideo() {
    // Comes first because it needs the controller, and healing_.at if a try is pending; the calls
    // after it take both away.
    keepPosition();
    endHealing();
    removeRemoteCommandTargets();
    if (playerMgr_) playerMgr_->stop();
    if (auto layer = playerLayerView()) layer->removeFromSuperview();
    releaseCoordinator(customMediaControlView_);
    releaseCoordinator(basicMediaControlView_);
    removeFromSuperview();
    // From here a timer still ticking does no work, since updateCurrentTime returns without a
    // controller, and a later playWithModel runs setUp again.
    playerMgr_.reset();
    setPlayerLayerView(nullptr);
}
