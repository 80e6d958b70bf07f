// The public calls, the events and the load and playback states; the
// threads' bodies live in playback_read.cpp, playback_video.cpp and
// playback_audio.cpp.
#include "engine/ffmpeg/playback.h"

#include <chrono>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/playback_impl.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// FFmpeg's own chatter (HLS segment opens, probing) stays out of the log
// unless KX_FFMPEG_LOG asks for it. Its allocations are bounded from the start.
void setUpFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("KX_FFMPEG_LOG")) av_log_set_level(AV_LOG_ERROR);
        boundFFmpegAllocations();
    });
}

int64_t intOption(const std::vector<Option>& snapshot, const char* key, int64_t fallback) {
    for (const auto& o : snapshot) {
        if (o.category != OptionCategory::Player || o.key != key) continue;
        if (auto* v = std::get_if<int64_t>(&o.value)) return *v;
    }
    return fallback;
}

}  // namespace

PlaybackSettings PlaybackSettings::fromOptions(const std::vector<Option>& snapshot, bool autoplay) {
    PlaybackSettings s;
    s.framedrop = intOption(snapshot, "framedrop", s.framedrop ? 1 : 0) != 0;
    s.maxBufferBytes = intOption(snapshot, "max-buffer-size", s.maxBufferBytes);
    if (s.maxBufferBytes <= 0) s.maxBufferBytes = PlaybackSettings{}.maxBufferBytes;
    s.accurateSeek = intOption(snapshot, "enable-accurate-seek", 0) != 0;
    s.hardwareDecoding = intOption(snapshot, "videotoolbox", 0) != 0;
    s.untimed = intOption(snapshot, "untimed", 0) != 0;
    s.autoplay = autoplay;
    return s;
}

// ---------------------------------------------------------------------------

void Playback::Impl::refreshStateLocked() {
    int s = playbackStateFor(PlaybackFacts{prepared, finished, stopped, seekRequested || seekingSerial >= 0, seekForward, paused});
    if (s == lastState) return;
    lastState = s;
    queueLocked(EventKind::PlaybackState);
}

void Playback::Impl::applyClockPause() {
    bool p;
    {
        std::lock_guard<std::mutex> lock(m);
        p = paused || finished || stopped || rate.load() <= 0.0f;
    }
    clockPaused = p;
    audioClock.setPaused(p);
    systemClock.setPaused(p);
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        if (output) output->setPaused(p);
    }
    presenterBell.ring();
    if (queues) queues->wake();  // a decoder's stall watch follows the pause
}

void Playback::Impl::updateLoadStateLocked(bool always) {
    if (!queues) return;
    LoadStateMachine::Buffer b;
    if (video.active()) b.aheadSeconds = std::min(b.aheadSeconds, queues->seconds(kVideoQueue));
    if (audio.active()) b.aheadSeconds = std::min(b.aheadSeconds, queues->seconds(kAudioQueue));
    b.eof = eof;
    b.full = queues->full();
    const int bits = load.update(b);
    bufferingPercent = LoadStateMachine::percent(b);
    if (bits == lastLoad && !always) return;
    lastLoad = bits;
    queueLocked(EventKind::LoadState);
}

void Playback::Impl::updateLoadState() {
    EventLock lock(*this);
    updateLoadStateLocked();
}

void Playback::Impl::fail(ErrorCode code, const std::string& why) {
    EventLock lock(*this);
    if (finished || stopped) return;
    kxp::NSLog("engine: playback error %s (%s)", errorCodeName(code), why.c_str());
    error = code;
    errorText = errorDescription(code, url, why);
    finished = true;
    refreshStateLocked();
    queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackError), code);
}

void Playback::Impl::checkEnded(int s) {
    EventLock lock(*this);
    if (finished || stopped || seekRequested || s != serial.load()) return;
    if (video.active() && video.endSerial.load() != s) return;
    if (audio.active() && audio.endSerial.load() != s) return;
    finished = true;
    paused = true;
    seekingSerial = -1;
    if (readError != ErrorCode::None) {
        kxp::NSLog("engine: playback error %s (the input failed)", errorCodeName(readError));
        error = readError;
        errorText = errorDescription(readError, url, readDetail);
        refreshStateLocked();
        queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackError), readError);
        return;
    }
    refreshStateLocked();
    queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackEnded), ErrorCode::None);
}

bool Playback::Impl::completeSeek(int s) {
    EventLock lock(*this);
    if (seekingSerial != s || seekRequested) return false;
    seekingSerial = -1;
    refreshStateLocked();
    updateLoadStateLocked(true);
    return true;
}

void Playback::Impl::markFirstFrame() {
    EventLock lock(*this);
    if (load.playable()) return;
    load.firstFrameDecoded();
    updateLoadStateLocked();
}

void Playback::Impl::noteStarved() {
    EventLock lock(*this);
    bool playing = prepared && !paused && !finished && !stopped && !seekRequested && seekingSerial < 0;
    if (load.starved(playing, eof)) updateLoadStateLocked();
}

double Playback::Impl::masterTime(int s, double firstShownAt) const {
    if (audio.active() && audio.endSerial.load() != s) {
        double t = audioClock.time(s);
        if (!std::isnan(t)) return t;
        if (monotonicSeconds() - firstShownAt < kAudioStartGrace) return kNaN;
    }
    return systemClock.time(s);
}

// ---------------------------------------------------------------------------

std::shared_ptr<Playback> Playback::create(std::string url, std::shared_ptr<Options> options, Events events) {
    setUpFFmpeg();
    std::shared_ptr<Playback> p(new Playback());
    p->impl_ = std::make_shared<Impl>();
    p->impl_->url = std::move(url);
    p->impl_->options = std::move(options);
    p->impl_->events = std::move(events);
    return p;
}

Playback::~Playback() { shutdown(); }

void Playback::start(bool autoplay) {
    Impl& d = *impl_;
    bool playing;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.reader.joinable() || d.stopped || d.abort) return;
        if (!d.playChosen) d.paused = !autoplay;
        playing = !d.paused;
    }
    d.snapshot = d.options ? d.options->snapshot() : std::vector<Option>{};
    d.settings = PlaybackSettings::fromOptions(d.snapshot, playing);
    d.queues = std::make_unique<PacketQueues>(2, d.settings.maxBufferBytes);
    auto self = impl_;
    d.reader = std::thread([self] {
        self->readMain();
        self->teardown();
        {
            std::lock_guard<std::mutex> lock(self->doneMutex);
            self->readDone = true;
        }
        self->doneCv.notify_all();
    });
}

void Playback::play() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        if (d.finished && d.error == ErrorCode::None && d.prepared) {
            // Played to the end: play again from the start.
            d.finished = false;
            d.seekTarget = 0.0;
            d.seekForward = false;
            d.seekRequested = true;
            d.seekFlag = true;
        }
        d.paused = false;
        d.playChosen = true;
        d.refreshStateLocked();
    }
    d.wakeAll();
    d.applyClockPause();
}

void Playback::pause() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        d.paused = true;
        d.playChosen = true;
        d.refreshStateLocked();
    }
    d.applyClockPause();
}

void Playback::seek(double seconds) {
    Impl& d = *impl_;
    if (!std::isfinite(seconds)) return;
    double now = currentTime();
    {
        Impl::EventLock lock(d);
        if (d.stopped || d.error != ErrorCode::None) return;
        // Unknown duration (a live stream): still a time FFmpeg can hold.
        seconds = std::clamp(seconds, 0.0, d.durationSec > 0 ? d.durationSec : 1e9);
        d.seekForward = seconds >= now;
        d.seekTarget = seconds;
        d.seekRequested = true;
        d.seekFlag = true;
        if (d.finished) d.finished = false;  // seeking back into an item that ended
        d.refreshStateLocked();
    }
    d.wakeAll();  // a reader waiting for room or at the end seeks now
    d.applyClockPause();
}

void Playback::setRate(float r) {
    Impl& d = *impl_;
    if (!(r > 0.0f)) r = 0.0f;
    else r = std::clamp(r, 0.5f, 2.0f);
    d.rate = r;
    if (r > 0.0f) {
        d.audioClock.setRate(r);
        d.systemClock.setRate(r);
    }
    d.applyClockPause();
}

// A gain above one would clip every loud sample: full volume is the most.
void Playback::setVolume(float v) { impl_->volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

void Playback::stop() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        d.stopped = true;
        bool notify = !d.finished;
        d.finished = true;
        d.refreshStateLocked();
        if (notify) d.queueLocked(Impl::EventKind::Finished, static_cast<int>(FinishReasonUserExited), ErrorCode::None);
    }
    d.applyClockPause();
    d.stopThreads(0.3);
}

void Playback::shutdown(double maxWait) {
    impl_->eventsOn = false;
    impl_->stopThreads(maxWait);
}

void Playback::Impl::stopThreads(double maxWait) {
    Impl& d = *this;
    d.abort = true;
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.stopped = true;
    }
    d.wakeAll();
    if (!d.reader.joinable()) return;
    bool done;
    {
        std::unique_lock<std::mutex> lock(d.doneMutex);
        done = d.doneCv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, maxWait)), [&d] { return d.readDone; });
    }
    if (done) {
        d.reader.join();
    } else {
        // Stuck inside the operating system; it holds its own reference and
        // releases everything when the call returns.
        kxp::NSLog("engine: the read thread is still blocked; leaving it to finish on its own");
        d.reader.detach();
    }
}

void Playback::frameDelivered() {
    Impl& d = *impl_;
    int n = d.inFlight.load();
    while (n > 0 && !d.inFlight.compare_exchange_weak(n, n - 1)) {
    }
    ++d.shownPictures;
    d.presenterBell.ring();
}

double Playback::currentTime() const {
    const Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.seekRequested || d.seekingSerial >= 0) return d.seekTarget;
        if (d.finished && d.error == ErrorCode::None && d.prepared && !d.stopped && d.durationSec > 0) return d.durationSec;
    }
    const int cur = d.serial.load();
    double t = kNaN;
    if (d.audio.active() && d.audio.endSerial.load() != cur) t = d.audioClock.time(cur);
    if (std::isnan(t)) t = d.systemClock.time(cur);
    if (std::isnan(t)) t = d.lastPresentedPts.load();
    double dur = duration();
    t = std::max(0.0, t);
    return dur > 0 ? std::min(t, dur) : t;
}

double Playback::duration() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->durationSec;
}

double Playback::playableDuration() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->bufferedEnd;
}

bool Playback::isPlaying() const {
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.m);
    return d.prepared && !d.paused && !d.finished && !d.stopped;
}

bool Playback::isPrepared() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->prepared;
}

int64_t Playback::bufferingProgress() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->bufferingPercent;
}

int Playback::loadState() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->lastLoad;
}

int Playback::playbackState() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->lastState;
}

ErrorCode Playback::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->error;
}

std::string Playback::lastErrorDescription() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->errorText;
}

float Playback::rate() const { return impl_->rate.load(); }
float Playback::volume() const { return impl_->volume.load(); }
int64_t Playback::droppedPictures() const { return impl_->droppedPictures.load(); }

}  // namespace kxe::ff
