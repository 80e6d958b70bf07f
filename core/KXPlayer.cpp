/*
 * Runs one playback engine at a time for a model and its configuration, and relays what the engine
 * reports to a delegate. Each start or rendition switch passes through configVidraOptionsParams,
 * which builds the options, has createEngine make an engine with its own view, subscribes to its
 * notifications and prepares it. Those notifications then update state_, reach the delegate or
 * retire older views in playerViewArray_. suspend drops the engine but leaves the views for a
 * following switch, while stop takes down views and subscriptions too. The calls that create or
 * end an engine expect the main thread.
 */
#include "core/KXPlayer.h"

#include <cmath>
#include <limits>

#include "engine/api/player_setup.h"
#include "engine/view/frame_picture.h"
#include "engine/view/rendering_view.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace {

constexpr const char* kHWCodecDefaultsKey = "swicthHWCodecIsOn";
constexpr const char* kRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
constexpr int64_t kRouteChangeReasonOldDeviceUnavailable = 2;
constexpr int64_t kRouteChangeReasonCategoryChange = 3;

// removeMovieNotificationObservers walks this list, so it has to name each notification that
// addPlayerNotificationObservers subscribes to; one left out here would stay subscribed after its
// engine is gone.
const char* const kEngineNotifications[] = {
    kxe::LoadStateDidChangeNotification,
    kxe::PlaybackDidFinishNotification,
    kxe::PreparedToPlayDidChangeNotification,
    kxe::PlaybackStateDidChangeNotification,
    kxe::FirstVideoFrameRenderedAfterSeekNotification,
};

// The last component of a URL's path, as a URL object reports it: no query
// or fragment, trailing slashes ignored, percent escapes decoded.
std::string urlLastPathComponent(const std::string& url) {
    // Traced for a path "/a/b%20c.mp4/?x=1": the query is cut, the trailing slash dropped, the
    // part after the last slash taken, and the result decoded to "b c.mp4". Decoding comes last,
    // so an escaped slash does not act as a separator.
    std::string rest = url.substr(0, url.find_first_of("?#"));
    auto scheme = rest.find("://");
    if (scheme != std::string::npos) {
        // The search starts behind "://", so the slash found is the one that ends the host. A URL
        // with a host and no path yields an empty name.
        auto pathStart = rest.find('/', scheme + 3);
        rest = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    }
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    if (rest == "/") return rest;
    auto slash = rest.rfind('/');
    return kxp::percentDecoded(slash == std::string::npos ? rest : rest.substr(slash + 1));
}

// Seconds to whole microseconds, truncated; saturates instead of overflowing.
int64_t microseconds(double seconds) {
    // A timeout of 30.0 becomes 30000000. The limits sit just inside the int64_t range (about
    // 9.22e18), because casting a double beyond that range is undefined behaviour.
    double us = seconds * 1000 * 1000;
    if (std::isnan(us)) return 0;
    if (us >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (us <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(us);
}

// Drops the fraction, so 12.9 gives 12. Unlike microseconds, a value too large to hold gives 0
// instead of the nearest limit, as do NaN and infinity.
int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    if (seconds >= 9.2e18 || seconds <= -9.2e18) return 0;
    return static_cast<int64_t>(seconds);
}

const char* playbackStateName(int state) {
    switch (state) {
        case kxe::PlaybackStateStopped: return "stopped";
        case kxe::PlaybackStatePlaying: return "playing";
        case kxe::PlaybackStatePaused: return "paused";
        case kxe::PlaybackStateInterrupted: return "interrupted";
        case kxe::PlaybackStateSeekingForward:
        case kxe::PlaybackStateSeekingBackward: return "seeking";
        default: return "unknown";
    }
}

}  // namespace

// ---- creation ----

KXPlayer::KXPlayer(kxe::PlayerFactory factory) : factory_(std::move(factory)) {
    // An empty factory passed to create selects the default one.
    if (!factory_) factory_ = kxe::defaultPlayerFactory();
}

std::shared_ptr<KXPlayer> KXPlayer::create(kxe::PlayerFactory factory) {
    KXP_ASSERT_MAIN_THREAD();
    // Shared ownership is required, not a convenience: the notification blocks are built from
    // weak_from_this, which yields an empty pointer for an object no shared_ptr owns, and they
    // would then never call a handler.
    return std::make_shared<KXPlayer>(std::move(factory));
}

KXPlayer::~KXPlayer() {
    // Both groups of subscriptions go; the engine is not stopped here.
    removeMovieNotificationObservers();
    removeBackgroundNotificationObservers();
}

void KXPlayer::setState(KXPlayerState state) {
    // Stored before the delegate is told, so a delegate that reads the state back sees the new
    // value.
    state_ = state;
    if (auto d = delegate()) d->changePlayerState(state);
}

double KXPlayer::duration() const { return player_ ? player_->duration() : 0.0; }
double KXPlayer::currentTime() const { return player_ ? player_->currentPlaybackTime() : 0.0; }
kxe::LiveWindow KXPlayer::liveWindow() const { return player_ ? player_->liveWindow() : kxe::LiveWindow{}; }

void KXPlayer::seekToLiveEdge() {
    if (!player_) return;
    // One snapshot serves both the test and the seek, so the end sought is the one that was
    // checked. An empty window, with end equal to start, is left alone.
    const kxe::LiveWindow live = player_->liveWindow();
    // The engine joins the edge for any time at it or past it.
    if (live.live && live.end > live.start) player_->setCurrentPlaybackTime(live.end);
}

// ---- starting and switching ----

kxe::PlaybackStatistics KXPlayer::statistics() const { return player_ ? player_->statistics() : kxe::PlaybackStatistics{}; }

KXPlayerConfigPtr KXPlayer::defaultPlayerConfig() {
    auto config = KXPlayerConfig::create();
    config->setMaxBufferSize(10);
    config->setEnableAccurateSeek(true);
    config->setTimeout(30.0);
    config->setCacheFolderPath("");
    config->setIsAutoplay(true);
    return config;
}

void KXPlayer::playWithModel(const KXPlayerModelPtr& model) { playWithModel(model, defaultPlayerConfig()); }

void KXPlayer::playWithModel(const KXPlayerModelPtr& model, const KXPlayerConfigPtr& config) {
    KXP_ASSERT_MAIN_THREAD();
    // Both are stored before the null check: a null model clears the current one, yet an engine
    // already playing is not touched.
    model_ = model;
    playerConfig_ = config;
    if (!model) {
        kxp::NSLog("KXPlayer playWithModel: no model");
        return;
    }
    if (!model->videoUrls().empty()) currentResolutionVideoIndex_ = model->getDefaultVideoUrlIndex();
    initPlayerWithUrl(model->videoURL(), config);
}

void KXPlayer::initPlayerWithUrl(const std::string& url, const KXPlayerConfigPtr& config) {
    KXP_ASSERT_MAIN_THREAD();
    // Must be set before configVidraOptionsParams, which takes its configuration from this field
    // and not from a parameter.
    playerConfig_ = config;
    // A view still on screen shows the previous item's last picture above the
    // new one; it stays listed so the first frame after the new seek removes it.
    std::erase_if(playerViewArray_, [](const ViewPtr& view) { return !view || !view->superview(); });
    // The kept track belongs to a rendition switch within one item; carried over, it would be
    // forced on an item with different tracks.
    keptSubtitleTrack_.reset();
    configVidraOptionsParams(url);
    enableHWCodec(true);
}

void KXPlayer::switchResolutionPlayerWithIndex(int64_t index) {
    KXP_ASSERT_MAIN_THREAD();
    // Without a model the count is 0 and any index is refused. With three renditions, 0 to 2 pass.
    const size_t count = model_ ? model_->videoUrls().size() : 0;
    if (index < 0 || static_cast<uint64_t>(index) >= count) {
        kxp::NSLog("index参数不在范围内,index = %ld", static_cast<long>(index));
        return;
    }
    currentResolutionVideoIndex_ = index;
    const auto& rendition = model_->videoUrls()[static_cast<size_t>(index)];
    switchResolutionPlayerWithUrl(rendition ? rendition->url() : std::string());
}

void KXPlayer::switchResolutionPlayerWithUrl(const std::string& url) {
    KXP_ASSERT_MAIN_THREAD();
    // The renditions of one item carry the same tracks: the one shown stays
    // (the player view suspends the engine first, which keeps it too).
    if (player_) keptSubtitleTrack_ = player_->selectedTrack(kxe::TrackKind::Subtitle);
    configVidraOptionsParams(url);
    enableHWCodec(kxp::UserDefaults::standardUserDefaults().boolForKey(kHWCodecDefaultsKey));
}

// ---- engine set-up ----

void KXPlayer::configVidraOptionsParams(const std::string& url) {
    // A missing configuration reads as a plain one: zeros, no cache.
    KXPlayerConfigPtr config = playerConfig_ ? playerConfig_ : KXPlayerConfig::create();

    // The shift by 20 multiplies by 1048576, so the default buffer size of 10 becomes 10485760.
    // The timeout is handed over in microseconds.
    options_ = kxe::playerOptions(kxe::PlayerSetup{config->maxBufferSize() << 20, config->enableAccurateSeek(),
                                                    microseconds(config->timeout())});
    // Certificates are checked unless the host says otherwise for this player.
    if (!config->tlsCAFile().empty()) options_->setFormatOption("ca_file", config->tlsCAFile());
    if (config->allowsInsecureTLS()) options_->setFormatOption("tls_insecure", 1);
    if (config->showsSubtitles()) {
        options_->setPlayerOption("subtitles", 1);
        if (model_ && !model_->subtitleURL().empty())
            options_->set(kxe::OptionCategory::Player, "subtitle-url", model_->subtitleURL());
        // Set only when a switch or a suspend recorded a track; on a fresh start the optional is
        // empty and the choice is left to the engine.
        if (keptSubtitleTrack_) options_->setPlayerOption("subtitle-track", *keptSubtitleTrack_);
    }
    // Every engine made for the item asks with its referer, switches included.
    if (model_ && !model_->hederValue().empty()) changeHeader(model_->hederValue());

    if (!config->cacheFolderPath().empty()) {
        configCacheFolder(url);
    } else {
        createEngine(url);
    }
    // After a failed creation nothing is subscribed or listed, and playerLayerView_ still refers
    // to the previous engine's view.
    if (!player_) return;

    // Subscribing comes before prepareToPlay, so that notifications set off by preparing are not
    // missed.
    addPlayerNotificationObservers();
    addBackgroundNotificationObservers();

    player_->setPauseInBackground(false);
    player_->setShouldAutoplay(config->isAutoplay());
    player_->setScalingMode(kxe::ScalingMode::AspectFit);
    player_->prepareToPlay();
    // Appended at the back: removeNoNeedPlayerView treats the last entry as the current view and
    // the ones before it as outdated.
    if (playerLayerView_) playerViewArray_.push_back(playerLayerView_);
}

void KXPlayer::configCacheFolder(const std::string& url) {
    const std::string folder = playerConfig_ ? playerConfig_->cacheFolderPath() : std::string();
    const std::string name = urlLastPathComponent(url);
    const std::string caches = kxp::pathByAppendingComponent(kxp::homeDirectory(), "Library") + "/Caches";
    const auto files = kxe::cacheFiles(kxp::pathByAppendingComponent(caches, folder), name);
    if (!files) {
        // A name like ".." would put the cache outside its folder.
        kxp::NSLog("KXPlayer cache: unusable file name \"%s\" for %s, playing without the disk cache", name.c_str(),
                   url.c_str());
        createEngine(url);
        return;
    }
    // Disk caching takes two steps that belong together: the file paths go into the options and
    // the URL gets the cache prefix. The fallback above does neither and passes the plain URL.
    if (options_) kxe::setCacheFiles(*options_, *files);
    createEngine(std::string(kxe::CacheUrlPrefix) + url);
}

// Each engine presents into a view of its own, so that the previous one can
// keep its last picture on screen until the new one has drawn.
void KXPlayer::createEngine(const std::string& engineUrl) {
    // Cleared before the attempt, so an error text from an earlier engine is not read as this
    // one's.
    lastErrorDescription_.clear();
    auto view = kxe::RenderingView::create();
    // setSubtitleCover reaches only views that exist when it is called, so each new view is given
    // the stored insets here.
    view->setSubtitleCover(subtitleCover_);
    player_ = factory_ ? factory_(engineUrl, options_, view) : nullptr;
    if (!player_) {
        kxp::NSLog("KXPlayer: the engine could not be created for %s", engineUrl.c_str());
        return;
    }
    // Replaced only once there is an engine to draw into the new view. The older view lives on
    // through playerViewArray_ if it is listed there.
    playerLayerView_ = view;
}

void KXPlayer::setSubtitleCover(kxp::UIEdgeInsets covered) {
    KXP_ASSERT_MAIN_THREAD();
    subtitleCover_ = covered;
    for (const ViewPtr& v : playerViewArray_)
        if (auto r = std::dynamic_pointer_cast<kxe::RenderingView>(v)) r->setSubtitleCover(covered);
    // Handled apart from the list because initPlayerWithUrl strikes views that are off screen from
    // it, while playerLayerView_ may still hold one.
    if (auto r = std::dynamic_pointer_cast<kxe::RenderingView>(playerLayerView_)) r->setSubtitleCover(covered);
}

void KXPlayer::changeHeader(const std::string& referer) {
    if (!options_) return;
    // A line break would end the header and start another of the sender's choosing.
    for (unsigned char c : referer) {
        // Tab (0x09) passes, while line feed (0x0a), carriage return (0x0d) and delete (0x7f) are
        // refused. The loop variable is unsigned so that UTF-8 bytes from 0x80 up do not turn
        // negative and count as below 0x20. A refusal leaves the header option unset by this call,
        // and playback goes on without it.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            kxp::NSLog("KXPlayer changeHeader: referer refused, it holds a control character");
            return;
        }
    }
    options_->setFormatOption("headers", "referer:" + referer);
}

void KXPlayer::enableHWCodec(bool enable) {
    if (options_) options_->setPlayerOption("videotoolbox", enable ? 1 : 0);
}

// ---- playback commands ----

void KXPlayer::play() {
    if (player_) player_->play();
}

void KXPlayer::pause() {
    if (player_) player_->pause();
}

bool KXPlayer::isPlaying() const { return player_ ? player_->isPlaying() : false; }

void KXPlayer::seekTo(int64_t seconds) {
    if (player_) player_->setCurrentPlaybackTime(static_cast<double>(seconds));
}

void KXPlayer::seekToTime(int64_t seconds, const std::function<void()>& completionHandler) {
    if (!player_) return;
    auto engine = player_;  // the handler may replace or drop the engine
    engine->pause();
    engine->setCurrentPlaybackTime(static_cast<double>(seconds));
    // Runs synchronously as soon as the position has been handed over and before playback resumes;
    // it does not wait for the engine to report that the seek is done.
    if (completionHandler) completionHandler();
    engine->play();
}

int64_t KXPlayer::getDuration() const { return player_ ? wholeSeconds(player_->duration()) : 0; }

int64_t KXPlayer::getCurrentPosition() const { return player_ ? wholeSeconds(player_->currentPlaybackTime()) : 0; }

double KXPlayer::getplayableDuration() const { return player_ ? player_->playableDuration() : 0.0; }

double KXPlayer::getThebuffer() const {
    if (!player_) return 0.0;
    const double total = player_->duration();
    // Written as a negated comparison so that NaN is caught along with zero and negative totals;
    // an infinite total gives 0 as well. Otherwise 30 playable seconds of 120 give 0.25.
    if (!(total > 0.0) || !std::isfinite(total)) return 0.0;
    return player_->playableDuration() / total;
}

float KXPlayer::bufferPercentage() const {
    return player_ ? static_cast<float>(player_->bufferingProgress()) : 0.0f;
}

void KXPlayer::setRate(float rate) {
    // A rate of 0 would freeze the clock while the state still says playing.
    if (!(rate > 0.0f) || !std::isfinite(rate)) {
        kxp::NSLog("KXPlayer setRate: ignored rate %g", static_cast<double>(rate));
        return;
    }
    if (player_) player_->setPlaybackRate(rate);
}

void KXPlayer::setVolume(int64_t volume) {
    if (player_) player_->setPlaybackVolume(static_cast<float>(volume));
}

void KXPlayer::setBrightness(float brightness) { kxp::UIScreen::mainScreen().setBrightness(brightness); }

std::shared_ptr<kxp::UIImage> KXPlayer::screenShot() {
    if (!player_) return nullptr;
    // Subtitles are left out unless a configuration asks for them. The pointer made for the plain
    // picture shares ownership with the whole frame, so the object it refers to cannot be freed
    // while the image is being drawn.
    auto frame = player_->thumbnailImageAtCurrentTime();
    if (frame && (!playerConfig_ || !playerConfig_->subtitlesInScreenShot()))
        frame = std::shared_ptr<const kxe::VideoFrame>(frame, &frame->withoutSubtitles());
    return imageOf(frame);
}

std::shared_ptr<kxp::UIImage> KXPlayer::imageOf(const std::shared_ptr<const kxe::VideoFrame>& frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
    // Upright, at the shape it is shown in, converted once at that size.
    const kxp::CGSize size = shownSize(*frame);
    // Checked after rounding, since a very thin picture can round to a side of 0, and before the
    // context is opened, so that an oversized picture allocates nothing.
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxScreenShotSide || size.height > kMaxScreenShotSide)
        return nullptr;
    // Opaque and at scale 1, so one point is one pixel: a frame shown at 1280 by 720 gives an
    // image of exactly that size whatever the screen's scale.
    kxp::UIGraphicsBeginImageContextWithOptions(size, true, 1);
    kxp::DrawContext* ctx = kxp::UIGraphicsGetCurrentContext();
    const bool drawn = ctx && ctx->drawPicture(kxe::FramePicture(frame), kxp::CGRect{{0, 0}, size});
    auto image = drawn ? kxp::UIGraphicsGetImageFromCurrentImageContext() : nullptr;
    // Reached on the failure path too, because each context begun has to be ended or it would
    // remain the current one for later drawing.
    kxp::UIGraphicsEndImageContext();
    return image;
}

kxp::CGSize KXPlayer::shownSize(const kxe::VideoFrame& frame) {
    // Whole pixels are needed for the drawing context: a shown width of 853.33 becomes 853.
    return kxp::CGSize{std::round(frame.shownWidth()), std::round(frame.shownHeight())};
}

kxp::CGSize KXPlayer::naturalSize() const {
    if (!player_) return kxp::CGSize{0, 0};
    // Measured from the current picture, so the size is zero until the engine can supply one.
    auto frame = player_->thumbnailImageAtCurrentTime();
    return frame ? shownSize(*frame) : kxp::CGSize{0, 0};
}

void KXPlayer::update() {
    if (auto d = delegate()) d->changeLoadProgress(getThebuffer(), getplayableDuration());
}

// ---- ending ----

void KXPlayer::suspend() {
    KXP_ASSERT_MAIN_THREAD();
    if (!player_) return;
    // A rendition switch follows a suspend: the next engine shows the same track.
    keptSubtitleTrack_ = player_->selectedTrack(kxe::TrackKind::Subtitle);
    // Goes before the engine that made it. It also clears thumbnailEngine_, a bare address: a
    // later engine allocated at the same place would otherwise be taken for the old one and be
    // served by its thumbnailer.
    dropThumbnailer();
    player_->shutdown();
    player_->stop();
    // Only the engine's subscriptions end here. The application ones stay, and so do the views,
    // which keep the last picture on screen until the next engine has drawn.
    removeMovieNotificationObservers();
    player_.reset();
}

void KXPlayer::stop() {
    KXP_ASSERT_MAIN_THREAD();
    dropThumbnailer();
    if (player_) player_->stop();
    // Unsubscribed before the rate change and the shutdown below, so notifications those two set
    // off no longer reach the handlers or the delegate.
    removeMovieNotificationObservers();
    removeBackgroundNotificationObservers();
    if (player_) {
        // Sent straight to the engine, since setRate refuses 0.
        player_->setPlaybackRate(0);
        player_->shutdown();
    }
    // Views of earlier renditions may still be waiting for a first frame.
    std::vector<ViewPtr> views;
    // Moved into a local first: code run by a view's removal finds the list already empty and
    // cannot disturb the loop below.
    views.swap(playerViewArray_);
    if (playerLayerView_) views.push_back(playerLayerView_);
    playerLayerView_.reset();
    player_.reset();
    for (auto& view : views) {
        if (view) view->removeFromSuperview();
    }
}

// ---- notifications ----

void KXPlayer::addPlayerNotificationObservers() {
    if (!player_) return;
    // One engine is observed at a time: a previous engine's subscriptions go.
    removeMovieNotificationObservers();
    auto& center = kxp::NotificationCenter::defaultCenter();
    // The blocks hold the controller weakly, so a subscription does not keep it alive and the
    // destructor can still run. Locking inside the block keeps it alive while a handler works.
    std::weak_ptr<KXPlayer> weak = weak_from_this();
    const void* sender = player_.get();
    auto on = [&](const char* name, void (KXPlayer::*handler)(const kxp::Notification&)) {
        center.addObserver(this, name, sender, [weak, handler](const kxp::Notification& n) {
            if (auto self = weak.lock()) ((*self).*handler)(n);
        });
    };
    on(kxe::LoadStateDidChangeNotification, &KXPlayer::loadStateDidChange);
    on(kxe::PlaybackDidFinishNotification, &KXPlayer::moviePlayBackFinish);
    on(kxe::PreparedToPlayDidChangeNotification, &KXPlayer::mediaIsPreparedToPlayDidChange);
    on(kxe::PlaybackStateDidChangeNotification, &KXPlayer::moviePlayBackStateDidChange);
    on(kxe::FirstVideoFrameRenderedAfterSeekNotification, &KXPlayer::moviePlayResolutionVideo);
    // Kept as a plain address for matching and not dereferenced. It is needed because createEngine
    // has already overwritten player_ by the time the previous engine's subscriptions are removed.
    observedEngine_ = sender;
}

void KXPlayer::removeMovieNotificationObservers() {
    // Makes repeated calls harmless: suspend, stop, the destructor and a new set-up may each come
    // here with nothing subscribed.
    if (!observedEngine_) return;
    auto& center = kxp::NotificationCenter::defaultCenter();
    for (const char* name : kEngineNotifications) center.removeObserver(this, name, observedEngine_);
    observedEngine_ = nullptr;
}

void KXPlayer::addBackgroundNotificationObservers() {
    // Every engine set-up runs this; subscribing again replaces the previous
    // subscription so that each notification is handled once.
    removeBackgroundNotificationObservers();
    auto& center = kxp::NotificationCenter::defaultCenter();
    std::weak_ptr<KXPlayer> weak = weak_from_this();
    center.addObserver(this, kxp::UIApplicationWillResignActiveNotification, nullptr, [weak](const kxp::Notification&) {
        if (auto self = weak.lock()) self->appWillEnterBackground();
    });
    center.addObserver(this, kxp::UIApplicationDidBecomeActiveNotification, nullptr, [weak](const kxp::Notification&) {
        if (auto self = weak.lock()) self->appDidEnterPlayGround();
    });
}

void KXPlayer::removeBackgroundNotificationObservers() {
    auto& center = kxp::NotificationCenter::defaultCenter();
    center.removeObserver(this, kxp::UIApplicationWillResignActiveNotification, nullptr);
    center.removeObserver(this, kxp::UIApplicationDidBecomeActiveNotification, nullptr);
}

void KXPlayer::loadStateDidChange(const kxp::Notification&) {
    if (!player_) return;
    // The load state is a set of flags, so several may be set at once and the order of the tests
    // decides: playthrough wins over stalled, and stalled over playable.
    const int loadState = player_->loadState();
    if (loadState & kxe::LoadStatePlaythroughOK) {
        if (auto d = delegate()) d->playerReadyToPlay();
    } else if (loadState & kxe::LoadStateStalled) {
        kxp::NSLog("loadStateDidChange: LoadStateStalled: %d\n", loadState);
        setState(KXPlayerStateBuffering);
    } else if (loadState & kxe::LoadStatePlayable) {
        kxp::NSLog("loadStateDidChange: LoadStatePlayable: %d\n", loadState);
    } else {
        kxp::NSLog("loadStateDidChange: %d\n", loadState);
    }
}

void KXPlayer::moviePlayBackFinish(const kxp::Notification& notification) {
    const int64_t reason = notification.userInfo.integerForKey(kxe::PlaybackDidFinishReasonUserInfoKey);
    switch (reason) {
        case kxe::FinishReasonPlaybackEnded:
            kxp::NSLog("playbackStateDidChange: 播放完毕: %d\n", static_cast<int>(reason));
            setState(KXPlayerStateStopped);
            // Reaching the end while the user is dragging does not count as having finished. The
            // state is already stopped when the flag is set.
            if (playerStatusModel_ && !playerStatusModel_->isDragged()) playerStatusModel_->setPlayDidEnd(true);
            break;
        case kxe::FinishReasonPlaybackError:
            kxp::NSLog("playbackStateDidChange: 播放出现错误: %d\n", static_cast<int>(reason));
            // Kept here: the engine goes with the next suspend or stop.
            if (player_) lastErrorDescription_ = player_->lastErrorDescription();
            setState(KXPlayerStateFailed);
            break;
        case kxe::FinishReasonUserExited:
            kxp::NSLog("playbackStateDidChange: 用户退出播放: %d\n", static_cast<int>(reason));
            break;
        default:
            kxp::NSLog("playbackPlayBackDidFinish: ???: %d\n", static_cast<int>(reason));
            break;
    }
}

void KXPlayer::mediaIsPreparedToPlayDidChange(const kxp::Notification&) {
    kxp::NSLog("mediaIsPrepareToPlayDidChange\n");
    // Runs for rendition switches as well, which is how the audio language carries over: only the
    // subtitle track is handed to the next engine through the options.
    applyRememberedTracks();
}

void KXPlayer::moviePlayBackStateDidChange(const kxp::Notification&) {
    if (!player_) return;
    const int playbackState = player_->playbackState();
    kxp::NSLog("moviePlayBackStateDidChange: %d: %s\n", playbackState, playbackStateName(playbackState));
    // Written directly: changePlayerState is not sent for it.
    switch (playbackState) {
        case kxe::PlaybackStateStopped: state_ = KXPlayerStateStopped; break;
        case kxe::PlaybackStatePlaying: state_ = KXPlayerStatePlaying; break;
        case kxe::PlaybackStatePaused: state_ = KXPlayerStatePaused; break;
        default: return;  // seeking and interruptions end in one of the above
    }
    // Reached only for stopped, playing and paused, and sent through a callback of its own, so a
    // delegate can tell the engine's reports from states set by setState.
    if (auto d = delegate()) d->enginePlaybackStateDidChange(state_);
}

// The new engine has drawn, so the older pictures kept above it can go.
void KXPlayer::moviePlayResolutionVideo(const kxp::Notification&) { removeNoNeedPlayerView(); }

void KXPlayer::appWillEnterBackground() {
    // The flag is set before the state, so a delegate told of the pause can already see that the
    // background caused it. No command goes to the engine from here.
    if (playerStatusModel_) playerStatusModel_->setDidEnterBackground(true);
    setState(KXPlayerStatePaused);
}

void KXPlayer::appDidEnterPlayGround() {
    if (playerStatusModel_) playerStatusModel_->setDidEnterBackground(false);
    // Without a status model the pause counts as not the user's. When the user did pause, the
    // state stays paused, as appWillEnterBackground left it.
    const bool pauseByUser = playerStatusModel_ ? playerStatusModel_->isPauseByUser() : false;
    if (!pauseByUser) {
        setState(KXPlayerStatePlaying);
        if (playerStatusModel_) playerStatusModel_->setPauseByUser(false);
    }
}

void KXPlayer::audioRouteChangeListenerCallback(const kxp::Notification& notification) {
    const int64_t reason = notification.userInfo.integerForKey(kRouteChangeReasonKey);
    if (reason == kRouteChangeReasonOldDeviceUnavailable) {
        play();
    } else if (reason == kRouteChangeReasonCategoryChange) {
        kxp::NSLog("AVAudioSessionRouteChangeReasonCategoryChange");
    }
}

void KXPlayer::removeNoNeedPlayerView() {
    // Also guards the end() - 1 below, which needs a non-empty list. With views A, B and C listed,
    // A and B are taken out and removed, and C, the newest, stays.
    if (playerViewArray_.size() <= 1) return;
    // Take the old views out first: removing one from its superview may run
    // code that reads the list.
    std::vector<ViewPtr> old(playerViewArray_.begin(), playerViewArray_.end() - 1);
    playerViewArray_.erase(playerViewArray_.begin(), playerViewArray_.end() - 1);
    for (auto& view : old) {
        if (view) view->removeFromSuperview();
    }
}
