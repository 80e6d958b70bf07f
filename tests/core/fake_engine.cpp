#include "tests/core/fake_engine.h"

#include <cmath>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/view.h"

namespace kxtest {

FakePlayer::FakePlayer(std::string url, std::shared_ptr<kxe::Options> options)
    : url_(std::move(url)), options_(std::move(options)), view_(kxp::UIView::create()) {}

void FakePlayer::setPauseInBackground(bool pause) {
    record("setPauseInBackground(" + std::to_string(pause) + ")");
    pauseInBackground_ = pause;
}

void FakePlayer::setShouldAutoplay(bool autoplay) {
    record("setShouldAutoplay(" + std::to_string(autoplay) + ")");
    autoplay_ = autoplay;
}

void FakePlayer::setScalingMode(int mode) {
    record("setScalingMode(" + std::to_string(mode) + ")");
    scalingMode_ = mode;
}

void FakePlayer::prepareToPlay() {
    record("prepareToPlay");
    if (shutDown_ || preparing_ || prepared_) return;
    preparing_ = true;
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    // The open begins after this main-thread turn: options set meanwhile count.
    kxp::dispatch::async([weak] {
        auto self = weak.lock();
        if (!self || self->shutDown_) return;
        self->opened_ = true;
        if (self->options_) self->optionsAtOpen_ = self->options_->snapshot();
        self->prepared_ = true;
        self->preparing_ = false;
        self->post(kxe::PreparedToPlayDidChangeNotification, {});
        self->loadState_ = kxe::LoadStatePlayable | kxe::LoadStatePlaythroughOK;
        self->post(kxe::LoadStateDidChangeNotification, {});
        if (self->autoplay_ || self->playWhenPrepared_) self->changePlaybackState(kxe::PlaybackStatePlaying);
    });
}

void FakePlayer::play() {
    record("play");
    if (shutDown_) return;
    if (!prepared_) {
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
    if (shutDown_) return;
    changePlaybackState(kxe::PlaybackStateStopped);
}

void FakePlayer::shutdown() {
    record("shutdown");
    shutDown_ = true;
}

void FakePlayer::setPlaybackRate(float rate) {
    record("setPlaybackRate(" + std::to_string(rate) + ")");
    rate_ = rate;
}

void FakePlayer::setPlaybackVolume(float volume) {
    record("setPlaybackVolume(" + std::to_string(volume) + ")");
    volume_ = volume;
}

void FakePlayer::setCurrentPlaybackTime(double seconds) {
    record("seek(" + std::to_string(static_cast<long long>(std::llround(seconds))) + ")");
    if (shutDown_ || !prepared_) return;
    currentTime_ = seconds < 0 ? 0 : (seconds > duration_ ? duration_ : seconds);
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    kxp::dispatch::async([weak] {
        auto self = weak.lock();
        if (self) self->post(kxe::FirstVideoFrameRenderedAfterSeekNotification, {});
    });
}

std::shared_ptr<const kxe::VideoFrame> FakePlayer::thumbnailImageAtCurrentTime() {
    record("thumbnailImageAtCurrentTime");
    return frame_;
}

bool FakePlayer::called(const std::string& call) const {
    for (const auto& c : calls_) {
        if (c == call) return true;
    }
    return false;
}

void FakePlayer::reportLoadState(int loadState) {
    loadState_ = loadState;
    post(kxe::LoadStateDidChangeNotification, {});
}

void FakePlayer::reportPlaybackState(int playbackState) { changePlaybackState(playbackState); }

void FakePlayer::finish(int reason, kxe::ErrorCode error) {
    lastError_ = error;
    playbackState_ = kxe::PlaybackStateStopped;
    kxp::Dictionary info;
    info.set(kxe::PlaybackDidFinishReasonUserInfoKey, static_cast<int64_t>(reason));
    if (error != kxe::ErrorCode::None) info.set(kxe::PlaybackDidFinishErrorUserInfoKey, static_cast<int64_t>(error));
    post(kxe::PlaybackDidFinishNotification, std::move(info));
}

void FakePlayer::changePlaybackState(int state) {
    playbackState_ = state;
    post(kxe::PlaybackStateDidChangeNotification, {});
}

// Every notification goes through the main queue, as the engine's do, and
// none is delivered once the player is shut down.
void FakePlayer::post(const char* name, kxp::Dictionary userInfo) {
    if (shutDown_) return;
    std::weak_ptr<FakePlayer> weak = weak_from_this();
    std::string n = name;
    kxp::dispatch::async([weak, n, info = std::move(userInfo)] {
        auto self = weak.lock();
        if (!self || self->shutDown_) return;
        kxp::NotificationCenter::defaultCenter().post(n, self->sender(), info);
    });
}

kxe::PlayerFactory FakeEngineFactory::factory() {
    return [this](const std::string& url, std::shared_ptr<kxe::Options> options) -> std::shared_ptr<kxe::Player> {
        if (failNext_) {
            failNext_ = false;
            return nullptr;
        }
        auto p = std::make_shared<FakePlayer>(url, std::move(options));
        created_.push_back(p);
        return p;
    };
}

}  // namespace kxtest
