/*
 * Plays media that does not exist: a call is written to a list, then applied to flags and to a
 * clock made of an anchor position and an anchor time. Opening, seeking and reaching the end run
 * as main-queue tasks that hold the player weakly and check its flags again, because a stop,
 * shutdown or later call may have come between. A generation number tells the newest end timer, or
 * the newest thumbnail request, from older ones. Pictures are plain gradients pushed into the
 * sink. The factory builds such players, applies the test's settings and keeps them for
 * inspection.
 */
#include "tests/core/fake_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/view.h"

namespace kxtest {

FakePlayer::FakePlayer(std::string url, std::shared_ptr<kxe::Options> options, std::shared_ptr<kxe::VideoSink> sink)
    : url_(std::move(url)), options_(std::move(options)), sink_(std::move(sink)) {}

std::shared_ptr<kxp::UIView> FakePlayer::sinkView() const { return std::dynamic_pointer_cast<kxp::UIView>(sink_); }

void FakePlayer::setPauseInBackground(bool pause) {
    // A bool becomes an int here, so the recorded text ends in (0) or (1), which is the form the
    // tests compare with.
    record("setPauseInBackground(" + std::to_string(pause) + ")");
    pauseInBackground_ = pause;
}

void FakePlayer::setShouldAutoplay(bool autoplay) {
    record("setShouldAutoplay(" + std::to_string(autoplay) + ")");
    autoplay_ = autoplay;
}

void FakePlayer::setScalingMode(kxe::ScalingMode mode) {
    record("setScalingMode(" + std::to_string(static_cast<int>(mode)) + ")");
    scalingMode_ = mode;
    if (sink_) sink_->setScalingMode(mode);
}

void FakePlayer::prepareToPlay() {
    record("prepareToPlay");
    // A repeated prepare is recorded but queues no second open, which would present a picture and
    // report readiness twice.
    if (shutDown_ || preparing_ || prepared_) return;
    preparing_ = true;
    // The queued task must not keep the player alive; if the last owner has let go by then, the
    // open is skipped.
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    // The open begins after this main-thread turn: options set meanwhile count.
    kxp::dispatch::async([weak] {
        if (auto self = weak.lock()) self->open();
    });
}

void FakePlayer::open() {
    // A stop or shutdown made in the same turn as the prepare cancels the open here, before
    // anything is marked as opened.
    if (shutDown_ || finished_) return;
    opened_ = true;
    if (options_) optionsAtOpen_ = options_->snapshot();
    switch (outcome_) {
        case OpenOutcome::Stalls:
            // preparing_ stays true, so a later prepareToPlay is recorded and otherwise ignored.
            return;  // the open never completes
        case OpenOutcome::NotMedia:
            preparing_ = false;
            finish(kxe::FinishReasonPlaybackError, kxe::ErrorCode::DemuxMalformed);
            return;
        case OpenOutcome::Ready:
            break;
    }
    preparing_ = false;
    // Must come before presentPicture, since makePicture gives null until the player is prepared.
    prepared_ = true;
    presentPicture();
    // Delivery waits for a later queue turn, while the load state and playback state below change
    // at once. An observer of the prepared report therefore already reads the final values.
    post(kxe::PreparedToPlayDidChangeNotification);
    loadState_ = kxe::LoadStatePlayable | kxe::LoadStatePlaythroughOK;
    post(kxe::LoadStateDidChangeNotification);
    if (autoplay_ || playWhenPrepared_) changePlaybackState(kxe::PlaybackStatePlaying);
}

void FakePlayer::play() {
    record("play");
    if (shutDown_) return;
    if (!prepared_) {
        // Remembered until open() finishes, which then starts playback even with autoplay off.
        playWhenPrepared_ = true;
        return;
    }
    changePlaybackState(kxe::PlaybackStatePlaying);
}

void FakePlayer::pause() {
    record("pause");
    if (shutDown_ || !prepared_) return;
    changePlaybackState(kxe::PlaybackStatePaused);
}

void FakePlayer::stop() {
    record("stop");
    // After shutdown or a finish only the call is recorded, so a finish is not reported a second
    // time. Setting finished_ also makes an open still waiting in the queue give up.
    if (shutDown_ || finished_) return;
    finished_ = true;
    changePlaybackState(kxe::PlaybackStateStopped);
    kxp::Dictionary info;
    info.set(kxe::PlaybackDidFinishReasonUserInfoKey, static_cast<int64_t>(kxe::FinishReasonUserExited));
    post(kxe::PlaybackDidFinishNotification, std::move(info));
}

void FakePlayer::shutdown() {
    record("shutdown");
    // Has to run while the state is still Playing, so that the position reached is stored; after
    // the state changes, currentPlaybackTime returns the anchor alone.
    if (!shutDown_) rebase();
    shutDown_ = true;
    ++generation_;
    playbackState_ = kxe::PlaybackStateStopped;
}

void FakePlayer::setPlaybackRate(float rate) {
    record("setPlaybackRate(" + std::to_string(rate) + ")");
    // The time played so far must be counted at the old rate. From 0 at rate 1, after 4 s the
    // anchor becomes 4; at rate 2 one second later the position is 6. Without this step all 5 s
    // would count double and give 10.
    rebase();
    rate_ = rate;
    scheduleEnd();
}

void FakePlayer::setPlaybackVolume(float volume) {
    record("setPlaybackVolume(" + std::to_string(volume) + ")");
    volume_ = volume;
}

double FakePlayer::now() const { return kxp::RunLoop::main().now(); }

// While paused, stopped or waiting for a seek, the position stands still at the anchor. While
// playing, anchor 4 and 1.5 s at rate 2 give 7, capped at the duration because the end timer may
// run a little late.
double FakePlayer::currentPlaybackTime() const {
    if (playbackState_ != kxe::PlaybackStatePlaying || seekPending_) return anchor_;
    return std::min(duration_, anchor_ + (now() - anchorTime_) * rate_);
}

kxe::LiveWindow FakePlayer::liveWindow() const {
    if (!prepared_) return {};
    kxe::LiveWindow w = live_;
    w.atEdge = w.live && currentPlaybackTime() >= w.edge - 1.0;
    return w;
}

void FakePlayer::rebase() {
    // The position must be read before anchorTime_ moves, because it is worked out from the old
    // anchor time.
    anchor_ = currentPlaybackTime();
    anchorTime_ = now();
}

void FakePlayer::setCurrentPlaybackTime(double seconds) {
    // Only the recorded text is rounded: a seek to 6.6 reads "seek(7)" while the anchor below
    // keeps 6.6.
    record("seek(" + std::to_string(static_cast<long long>(std::llround(seconds))) + ")");
    if (shutDown_ || !prepared_) return;
    // For a live item duration_ holds the window's end, so the target stays between the window's
    // start and end; otherwise it stays between 0 and the duration.
    anchor_ = std::clamp(seconds, live_.live ? live_.start : 0.0, duration_);
    anchorTime_ = now();
    scheduleEnd();
    if (seekPending_) return;  // merged: the newest target is the one shown
    seekPending_ = true;
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    kxp::dispatch::async([weak] {
        auto self = weak.lock();
        if (!self || self->shutDown_) return;
        self->seekPending_ = false;
        // Playback goes on from the target at this moment; time spent waiting for the queue is not
        // added to the position.
        self->anchorTime_ = self->now();
        self->presentPicture();
        // As the engine does: a completed seek tells the load state again.
        kxp::NotificationCenter::defaultCenter().post(kxe::LoadStateDidChangeNotification, self->sender());
        // Posted directly and not through post(), as this task already runs on the main queue and
        // has checked for shutdown.
        kxp::NotificationCenter::defaultCenter().post(kxe::FirstVideoFrameRenderedAfterSeekNotification,
                                                      self->sender());
    });
}

namespace {
// A vertical blend from `top` to `bottom` (B, G, R, 0-1), exact at every size
// where both are one colour.
class GradientFrame final : public kxe::VideoFrame {
public:
    using Colour = std::array<double, 3>;
    GradientFrame(int width, int height, double pts, Colour top, Colour bottom)
        : VideoFrame(width, height, pts), top_(top), bottom_(bottom) {}
    // Fills rows y0 up to but not including y1 of a picture scaled to the given size. The buffer
    // holds only that band, so row y0 is written at its start. Empty or outside ranges and a
    // stride shorter than four bytes a pixel are refused before anything is written.
    bool convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override {
        if (dstWidth <= 0 || y0 < 0 || y1 > dstHeight || y0 >= y1 || stride < dstWidth * 4) return false;
        for (int y = y0; y < y1; ++y) {
            // The blend is taken at the middle of the row: a height of 2 gives 0.25 and 0.75, so
            // neither row is purely the top or bottom colour.
            const double t = (y + 0.5) / dstHeight;
            uint8_t px[4] = {0, 0, 0, 0xFF};
            // Rounding, not truncating, brings a value such as 0x20 / 255.0 back to exactly 0x20.
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::lround(255 * (top_[c] + (bottom_[c] - top_[c]) * t)));
            uint8_t* row = out + static_cast<size_t>(y - y0) * stride;
            for (int x = 0; x < dstWidth; ++x) std::copy(px, px + 4, row + 4 * x);
        }
        return true;
    }

private:
    Colour top_, bottom_;
};

// In B, G, R order, so a pixel read as ARGB is 0xFF804020. With the same colour at top and bottom,
// scaling cannot change it, and tests can compare exact values.
constexpr GradientFrame::Colour kFakeColour = {0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0};
}  // namespace

std::shared_ptr<const kxe::VideoFrame> FakePlayer::makePicture() const {
    if (!prepared_ || pictureWidth_ <= 0 || pictureHeight_ <= 0) return nullptr;
    return std::make_shared<GradientFrame>(pictureWidth_, pictureHeight_, currentPlaybackTime(), kFakeColour, kFakeColour);
}

std::shared_ptr<const kxe::VideoFrame> FakePlayer::thumbnailImageAtCurrentTime() {
    record("thumbnailImageAtCurrentTime");
    return makePicture();
}

void FakePlayer::presentPicture() {
    if (auto picture = makePicture()) showPicture(std::move(picture));
}

void FakePlayer::showPicture(std::shared_ptr<const kxe::VideoFrame> picture) {
    // After shutdown nothing more reaches the sink, so its view keeps the last picture it was
    // given.
    if (!picture || !sink_ || shutDown_) return;
    sink_->presentFrame(std::move(picture));
}

std::shared_ptr<const kxe::VideoFrame> duskSkyPicture(int width, int height) {
    return std::make_shared<GradientFrame>(width, height, 0.0, GradientFrame::Colour{0.52, 0.32, 0.20},
                                           GradientFrame::Colour{0.35, 0.55, 0.85});
}

std::shared_ptr<kxe::Thumbnailer> FakePlayer::makeThumbnailer(int maxWidth, int maxHeight) {
    record("makeThumbnailer(" + std::to_string(maxWidth) + "x" + std::to_string(maxHeight) + ")");
    if (!makesThumbnails_ || shutDown_) return nullptr;
    // Shared with the caller, so a test can still read the requests after the controller has
    // dropped its thumbnailer.
    thumbnailers_.push_back(std::make_shared<FakeThumbnailer>(maxWidth, maxHeight));
    return thumbnailers_.back();
}

bool FakePlayer::selectTrack(kxe::TrackKind kind, int id) {
    const bool audio = kind == kxe::TrackKind::Audio;
    record(std::string("selectTrack(") + (audio ? "audio," : "subtitle,") + std::to_string(id) + ")");
    // Both id and kind must match, so an audio track's id is not accepted for subtitles. The one
    // exception is -1 for subtitles, which needs no listed track.
    const bool known = std::any_of(tracks_.begin(), tracks_.end(), [&](const kxe::Track& t) { return t.id == id && t.kind == kind; });
    if (!prepared_ || shutDown_ || (!known && !(id == -1 && !audio))) return false;
    (audio ? audioTrack_ : subtitleTrack_) = id;
    return true;
}

void FakeThumbnailer::requestThumbnail(double seconds) {
    requests_.push_back(seconds);
    // Requests for 3.0 and 5.5 in one turn get numbers 1 and 2. The first task then finds
    // generation_ at 2 and drops out; the second answers 5.5 with the picture for floor(5.5 / 2) *
    // 2 = 4. A cancel at that point stores 2, which drops the second too but lets request 3
    // through.
    const uint64_t generation = ++generation_;
    std::weak_ptr<FakeThumbnailer> weak = weak_from_this();
    kxp::dispatch::async([weak, generation, seconds] {
        auto self = weak.lock();
        if (!self || self->shutDown_ || generation != self->generation_ || generation <= self->cancelled_) return;
        const double key = std::floor(seconds / 2) * 2;
        auto picture = std::make_shared<GradientFrame>(self->maxWidth_, self->maxHeight_, key,
                                                       GradientFrame::Colour{0.52, 0.32, 0.20},
                                                       GradientFrame::Colour{0.35, 0.55, 0.85});
        // The local copy keeps the handler alive if it calls shutdown, which clears handler_ while
        // it is running.
        if (auto handler = self->handler_) handler(seconds, picture);
    });
}

bool FakePlayer::called(const std::string& call) const {
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

void FakePlayer::reportLoadState(int loadState) {
    // The value changes now and the report comes later without carrying it, so two reports before
    // a queue turn both show the newer value.
    loadState_ = loadState;
    post(kxe::LoadStateDidChangeNotification);
}

void FakePlayer::reportPlaybackState(int playbackState) { changePlaybackState(playbackState); }

// Tells only the finish, not a playback state change; endOfMedia posts that one itself beforehand.
// The error key is left out of the report when there is no error.
void FakePlayer::finish(int reason, kxe::ErrorCode error, const std::string& detail) {
    rebase();
    lastError_ = error;
    lastErrorDescription_ = kxe::errorDescription(error, url_, detail);
    playbackState_ = kxe::PlaybackStateStopped;
    finished_ = true;
    ++generation_;
    kxp::Dictionary info;
    info.set(kxe::PlaybackDidFinishReasonUserInfoKey, static_cast<int64_t>(reason));
    if (error != kxe::ErrorCode::None) info.set(kxe::PlaybackDidFinishErrorUserInfoKey, static_cast<int64_t>(error));
    post(kxe::PlaybackDidFinishNotification, std::move(info));
}

void FakePlayer::changePlaybackState(int state) {
    // Both directions need this: leaving Playing freezes the position, and entering it restarts
    // the clock. Without it, 5 s paused at position 3 would read as 8 on resuming.
    rebase();
    playbackState_ = state;
    post(kxe::PlaybackStateDidChangeNotification);
    scheduleEnd();
}

void FakePlayer::scheduleEnd() {
    // Raised even when no new timer follows. A timer already queued is not withdrawn; it finds a
    // different number when it fires and does nothing.
    const uint64_t generation = ++generation_;
    if (shutDown_ || !prepared_ || playbackState_ != kxe::PlaybackStatePlaying || !(rate_ > 0.0f)) return;
    // With duration 10, anchor 4 and rate 2 the end comes after 3 s. The lower bound covers a
    // duration that was set below the current position.
    const double remaining = std::max(0.0, (duration_ - anchor_) / rate_);
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    kxp::dispatch::after(remaining, [weak, generation] {
        if (auto self = weak.lock()) self->endOfMedia(generation);
    });
}

void FakePlayer::endOfMedia(uint64_t generation) {
    if (generation != generation_ || shutDown_ || playbackState_ != kxe::PlaybackStatePlaying) return;
    // Sets the exact duration, so the final position does not depend on when the timer fired.
    anchor_ = duration_;
    anchorTime_ = now();
    playbackState_ = kxe::PlaybackStateStopped;
    post(kxe::PlaybackStateDidChangeNotification);
    finish(kxe::FinishReasonPlaybackEnded);
}

// Every notification goes through the main queue, as the engine's do, and
// none is delivered once the player is shut down.
void FakePlayer::post(const char* name, kxp::Dictionary userInfo) {
    if (shutDown_) return;
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    std::string n = name;
    kxp::dispatch::async([weak, n, info = std::move(userInfo)] {
        auto self = weak.lock();
        // Checked again at delivery, because a shutdown may follow the post within the same turn.
        if (!self || self->shutDown_) return;
        kxp::NotificationCenter::defaultCenter().post(n, self->sender(), info);
    });
}

// The returned function holds a bare pointer to this object, so the factory must outlive whoever
// keeps the function.
kxe::PlayerFactory FakeEngineFactory::factory() {
    return [this](const std::string& url, std::shared_ptr<kxe::Options> options,
                  std::shared_ptr<kxe::VideoSink> sink) -> std::shared_ptr<kxe::Player> {
        if (failNext_) {
            failNext_ = false;
            return nullptr;
        }
        auto p = std::make_shared<FakePlayer>(url, std::move(options), std::move(sink));
        p->setOpenOutcome(outcome_);
        // Applied only for a live window, as setLive would otherwise overwrite the default
        // duration and start position.
        if (live_.live) p->setLive(live_);
        created_.push_back(p);
        return p;
    };
}

}  // namespace kxtest
