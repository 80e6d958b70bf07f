/*
 * Puts the Player interface on top of ff::Playback, which does the actual playing. Calls go down
 * to playback_ directly, while its events come back through postGuarded, which moves them to the
 * main queue and drops them once the player is gone or shut down. There they become notifications,
 * and pictures also go to the sink. create() must run init() before anything else, since most
 * methods use playback_ without a null check. prepareToPlay() then starts the playback once, and
 * shutdown() ends it but keeps the object for later getters.
 */
#include "engine/ffmpeg/ffmpeg_player.h"


#include <algorithm>


#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/playback/subtitle_path.h"
#include "engine/ffmpeg/thumbnailer.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace kxe {

std::shared_ptr<FFmpegPlayer> FFmpegPlayer::create(const std::string& url, std::shared_ptr<Options> options,
                                                   std::shared_ptr<VideoSink> sink) {
    if (!options) options = Options::defaultOptions();
    std::shared_ptr<FFmpegPlayer> p(new FFmpegPlayer(url, std::move(options), std::move(sink)));
    // Kept out of the constructor because weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object; every event would then be dropped.
    p->init();
    return p;
}

FFmpegPlayer::FFmpegPlayer(std::string url, std::shared_ptr<Options> options, std::shared_ptr<VideoSink> sink)
    : url_(std::move(url)), options_(std::move(options)), sink_(std::move(sink)) {}

// Also runs after an explicit shutdown(), so Playback::shutdown() has to bear a second call.
// Blocks still queued find their weak reference expired and do nothing.
FFmpegPlayer::~FFmpegPlayer() {
    kxp::NotificationCenter::defaultCenter().removeObserver(this);
    shutDown_ = true;
    if (playback_) playback_->shutdown();
}

namespace {
// Any thread. Runs `block` on the main queue if the player is still alive
// and not shut down by then.
void postGuarded(const std::weak_ptr<FFmpegPlayer>& weak, std::function<void(FFmpegPlayer&)> block);
}  // namespace

void FFmpegPlayer::postToMain(std::function<void(FFmpegPlayer&)> block) { postGuarded(weak_from_this(), std::move(block)); }

bool FFmpegPlayer::isShutDown() const { return shutDown_; }

namespace {
void postGuarded(const std::weak_ptr<FFmpegPlayer>& weak, std::function<void(FFmpegPlayer&)> block) {
    kxp::dispatch::async([weak, block = std::move(block)] {
        // Both checks happen when the block runs, not when it is posted, so an event queued just
        // before shutdown() is dropped too. The locked reference keeps the player alive until the
        // block returns, even if an observer releases the last other one.
        auto self = weak.lock();
        if (!self || self->isShutDown()) return;
        block(*self);
    });
}
}  // namespace

// The sender is the Player base pointer, the same one the finished event posts with; keep the two
// alike so that observers see one identity for both.
void FFmpegPlayer::postNotification(const char* name) {
    kxp::NotificationCenter::defaultCenter().post(name, static_cast<const Player*>(this));
}

// All handlers are set before Playback::create, which takes the events over. They hold the player
// weakly: a strong reference would let the player's own playback keep it alive.
void FFmpegPlayer::init() {
    ff::Playback::Events events;
    // Each runs on an engine thread and only posts; the engine thread never
    // touches the player itself.
    std::weak_ptr<FFmpegPlayer> weak = weak_from_this();
    // Hides the member of the same name on purpose of lifetime: this one captures only the weak
    // pointer, so an engine thread can call it without touching a player that may be going away.
    auto postToMain = [weak](std::function<void(FFmpegPlayer&)> block) { postGuarded(weak, std::move(block)); };
    events.loadStateChanged = [postToMain] {
        postToMain([](FFmpegPlayer& p) { p.postNotification(LoadStateDidChangeNotification); });
    };
    events.playbackStateChanged = [postToMain] {
        postToMain([](FFmpegPlayer& p) { p.postNotification(PlaybackStateDidChangeNotification); });
    };
    events.preparedChanged = [postToMain] {
        postToMain([](FFmpegPlayer& p) { p.postNotification(PreparedToPlayDidChangeNotification); });
    };
    events.finished = [postToMain](int reason, ErrorCode error) {
        postToMain([reason, error](FFmpegPlayer& p) {
            kxp::Dictionary info;
            info.set(PlaybackDidFinishReasonUserInfoKey, static_cast<int64_t>(reason));
            info.set(PlaybackDidFinishErrorUserInfoKey, static_cast<int64_t>(error));
            kxp::NotificationCenter::defaultCenter().post(PlaybackDidFinishNotification, static_cast<const Player*>(&p),
                                                          std::move(info));
        });
    };
    events.frame = [postToMain](std::shared_ptr<const VideoFrame> frame, bool afterSeek) {
        postToMain([frame = std::move(frame), afterSeek](FFmpegPlayer& p) {
            // The picture is stored before the sink and the observers hear of it, so
            // thumbnailImageAtCurrentTime() already returns it inside the after-seek notification.
            // frameDelivered() is called without a sink as well, telling the playback that this
            // picture has been handled.
            p.currentFrame_ = frame;
            if (p.sink_) p.sink_->presentFrame(frame);
            p.playback_->frameDelivered();
            if (afterSeek) p.postNotification(FirstVideoFrameRenderedAfterSeekNotification);
        });
    };
    events.seekCompletedWithoutPicture = [postToMain] {
        // A seek that ends with no picture posts the same notification as one that does, so an
        // observer waiting for the seek's end is not left waiting.
        postToMain([](FFmpegPlayer& p) { p.postNotification(FirstVideoFrameRenderedAfterSeekNotification); });
    };
    playback_ = ff::Playback::create(url_, options_, std::move(events));
}

void FFmpegPlayer::observeApplicationActivity(const std::string& willResignActive, const std::string& didBecomeActive) {
    auto& nc = kxp::NotificationCenter::defaultCenter();
    std::weak_ptr<FFmpegPlayer> weak = weak_from_this();
    // Registered under `this`, the key by which shutdown() and the destructor remove both
    // observers.
    nc.addObserver(this, willResignActive, nullptr, [weak](const kxp::Notification&) {
        auto self = weak.lock();
        // A player that was already paused is left unmarked here, so becoming active again does
        // not start it.
        if (!self || self->shutDown_ || !self->pauseInBackground_ || !self->isPlaying()) return;
        self->pausedForBackground_ = true;
        // Goes to the playback directly, since the player's own pause() would clear the mark just
        // set and playing would not resume.
        self->playback_->pause();
    });
    nc.addObserver(this, didBecomeActive, nullptr, [weak](const kxp::Notification&) {
        auto self = weak.lock();
        // Only the mark counts here, not pauseInBackground_: switching that setting off while in
        // the background still lets the paused player resume.
        if (!self || self->shutDown_ || !self->pausedForBackground_) return;
        self->pausedForBackground_ = false;
        self->playback_->play();
    });
}

void FFmpegPlayer::prepareToPlay() {
    KXP_ASSERT_MAIN_THREAD();
    if (prepared_ || shutDown_) return;
    // The second and later calls stop at prepared_. autoplay_ is read when the block runs, so
    // setShouldAutoplay(true) called right after prepareToPlay() in the same turn still counts. A
    // shutdown() in that turn drops the block and nothing is opened.
    prepared_ = true;
    // The open starts after this main-thread turn, so options set right
    // after prepare still reach it.
    postToMain([](FFmpegPlayer& p) { p.playback_->start(p.autoplay_); });
}

// The caller's own play or pause outweighs a pending return from the background.
void FFmpegPlayer::play() {
    pausedForBackground_ = false;
    if (!shutDown_) playback_->play();
}

void FFmpegPlayer::pause() {
    // Example: paused for the background, then pause() is called; the mark is gone, and the return
    // to the foreground leaves the player paused.
    pausedForBackground_ = false;
    if (!shutDown_) playback_->pause();
}

void FFmpegPlayer::stop() {
    KXP_ASSERT_MAIN_THREAD();
    if (!shutDown_) playback_->stop();
}

void FFmpegPlayer::shutdown() {
    KXP_ASSERT_MAIN_THREAD();
    if (shutDown_) return;
    // Set before the teardown, so blocks already in the main queue are refused from here on.
    // playback_ is stopped but not released, because the getters below still read through it.
    shutDown_ = true;
    kxp::NotificationCenter::defaultCenter().removeObserver(this);
    playback_->shutdown();
    currentFrame_.reset();
}

// Rate and volume pass through even after shutdown(), unlike a seek, and rely on playback_ staying
// in place.
void FFmpegPlayer::setPlaybackRate(float rate) { playback_->setRate(rate); }
float FFmpegPlayer::playbackRate() const { return playback_->rate(); }
void FFmpegPlayer::setPlaybackVolume(float volume) { playback_->setVolume(volume); }
float FFmpegPlayer::playbackVolume() const { return playback_->volume(); }

double FFmpegPlayer::currentPlaybackTime() const { return playback_->currentTime(); }
void FFmpegPlayer::setCurrentPlaybackTime(double seconds) {
    if (!shutDown_) playback_->seek(seconds);
}
double FFmpegPlayer::duration() const { return playback_->duration(); }
double FFmpegPlayer::playableDuration() const { return playback_->playableDuration(); }
bool FFmpegPlayer::isPlaying() const { return !shutDown_ && playback_->isPlaying(); }
bool FFmpegPlayer::isPreparedToPlay() const { return playback_->isPrepared(); }
int64_t FFmpegPlayer::bufferingProgress() const { return playback_->bufferingProgress(); }
int FFmpegPlayer::loadState() const { return playback_->loadState(); }
int FFmpegPlayer::playbackState() const { return playback_->playbackState(); }
ErrorCode FFmpegPlayer::lastError() const { return playback_->lastError(); }
std::string FFmpegPlayer::lastErrorDescription() const { return playback_->lastErrorDescription(); }
// With subtitles drawn, the subtitle path's list (with a file beside the
// item) is the one a subtitle choice goes to; without, the item's tracks.
std::vector<Track> FFmpegPlayer::tracks() const {
    std::vector<Track> out = playback_->tracks();
    if (shutDown_) return out;
    const std::vector<ff::SubtitleStreamInfo> drawn = playback_->subtitleTracks();
    if (drawn.empty()) return out;
    // The item's own subtitle entries give way to the drawn list, so none appears twice. With
    // video 0, audio 1 and subtitle 2 in the item and 2 and 3 drawn, the result is 0, 1, 2, 3.
    std::erase_if(out, [](const Track& t) { return t.kind == TrackKind::Subtitle; });
    for (const ff::SubtitleStreamInfo& s : drawn)
        out.push_back(Track{s.index, TrackKind::Subtitle, s.language, s.title, s.codec, s.isDefault});
    return out;
}

bool FFmpegPlayer::drawsSubtitles() const { return !shutDown_ && !playback_->subtitleTracks().empty(); }

int FFmpegPlayer::selectedTrack(TrackKind kind) const {
    // Uses the same test as selectTrack(), so the id returned belongs to the list that tracks()
    // shows. If the two differed, a subtitle id could be looked up in the wrong list.
    if (kind == TrackKind::Subtitle && drawsSubtitles()) return playback_->subtitleTrack();
    return playback_->selectedTrack(kind);
}

bool FFmpegPlayer::selectTrack(TrackKind kind, int id) {
    if (shutDown_) return false;
    if (kind == TrackKind::Subtitle && drawsSubtitles()) return playback_->setSubtitleTrack(id);
    return playback_->selectTrack(kind, id);
}

std::shared_ptr<Thumbnailer> FFmpegPlayer::makeThumbnailer(int maxWidth, int maxHeight) {
    // Callers must expect null: after shutdown, or when either bound is zero or negative.
    if (shutDown_ || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    return ff::KeyframeThumbnailer::create(url_, options_->snapshot(), maxWidth, maxHeight);
}

int64_t FFmpegPlayer::droppedFrames() const { return playback_->droppedPictures(); }

// Without a playback this returns default values, as liveWindow() does.
PlaybackStatistics FFmpegPlayer::statistics() const { return playback_ ? playback_->statistics() : PlaybackStatistics{}; }
LiveWindow FFmpegPlayer::liveWindow() const { return playback_ ? playback_->liveWindow() : LiveWindow{}; }

}  // namespace kxe
