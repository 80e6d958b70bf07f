// The public calls, and the composition of the parts under playback/: the
// session state, the demux loop, the video path, the audio path and the
// playback clock, which share one epoch.
#include "engine/ffmpeg/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/playback/audio_path.h"
#include "engine/ffmpeg/playback/demux_loop.h"
#include "engine/ffmpeg/playback/epoch.h"
#include "engine/ffmpeg/playback/playback_clock.h"
#include "engine/ffmpeg/playback/session.h"
#include "engine/ffmpeg/playback/subtitle_path.h"
#include "engine/ffmpeg/playback/stream_facts.h"
#include "engine/ffmpeg/playback/video_path.h"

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
    s.subtitles = intOption(snapshot, "subtitles", 0) != 0;
    constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();
    if (int64_t t = intOption(snapshot, "subtitle-track", kUnset); t != kUnset)
        s.subtitleTrack = int(std::clamp<int64_t>(t, -2, std::numeric_limits<int>::max()));
    for (const auto& o : snapshot) {
        if (o.category != OptionCategory::Player || o.key != "subtitle-url") continue;
        if (auto* v = std::get_if<std::string>(&o.value)) s.subtitleUrl = *v;
    }
    s.autoplay = autoplay;
    return s;
}

// ---------------------------------------------------------------------------

// The parts of one item. Each part's header says which thread owns what;
// the parts reach each other by reference, and the epoch is theirs in common.
// Shared with the engine's threads, which may outlive a shutdown.
struct Playback::Impl : std::enable_shared_from_this<Impl> {
    Impl(std::string url, std::shared_ptr<Options> opts, Events events)
        : options(std::move(opts)),
          session(epoch, std::move(url)),
          demux(epoch, session, clock, settings, video, audio),
          video(epoch, session, clock, settings, demux, audio),
          audio(epoch, session, clock, settings, demux, video) {
        session.setEvents(std::move(events));
    }

    std::shared_ptr<Options> options;  // main thread
    PlaybackSettings settings;         // written by start() before any engine thread starts
    Epoch epoch;
    Session session;
    PlaybackClock clock;
    DemuxLoop demux;
    VideoPath video;
    AudioPath audio;
    // What the streams are, noted by the read thread once they open; read
    // by the main thread's statistics(). factsMutex guards facts.
    mutable std::mutex factsMutex;
    PlaybackStatistics facts;

    // The read thread: opens, starts the other threads, demuxes.
    void readerMain();
    // Ends the other threads and releases every FFmpeg object. Read thread,
    // after readerMain.
    void teardown();
    // The clocks, the output and the waits follow the pause and the rate.
    void applyClockPause();
    // Every sleeping thread looks at its conditions again.
    void wakeAll();
    void stopThreads(double maxWait);
};

void Playback::Impl::readerMain() {
    if (!demux.openStreams()) return;
    {
        PlaybackStatistics f = describeStreams(demux.format(), video.stream(), video.decoder(), audio.stream(),
                                               audio.outputName());
        std::lock_guard<std::mutex> lock(factsMutex);
        facts = std::move(f);
    }
    const std::shared_ptr<const void> self = shared_from_this();
    video.start(self);
    audio.start(self);
    session.markPrepared();
    applyClockPause();
    demux.loop();
}

void Playback::Impl::teardown() {
    epoch.abort = true;
    wakeAll();
    audio.closeOutput();  // no pull runs after this
    video.join();
    audio.join();
    video.release();
    audio.release();
    demux.closeInput();
}

void Playback::Impl::applyClockPause() {
    const bool p = session.holdsClock() || clock.rate() <= 0.0f;
    clock.setPaused(p);
    audio.setOutputPaused(p);
    video.ring();
    demux.wakeQueues();  // a decoder's stall watch follows the pause
}

void Playback::Impl::wakeAll() {
    demux.wake();
    video.wake();
    audio.wake();
}

void Playback::Impl::stopThreads(double maxWait) {
    epoch.abort = true;
    session.markStopped();
    wakeAll();
    demux.join(maxWait);
}

// ---------------------------------------------------------------------------

std::shared_ptr<Playback> Playback::create(std::string url, std::shared_ptr<Options> options, Events events) {
    setUpFFmpeg();
    std::shared_ptr<Playback> p(new Playback());
    p->impl_ = std::make_shared<Impl>(std::move(url), std::move(options), std::move(events));
    return p;
}

Playback::~Playback() { shutdown(); }

void Playback::start(bool autoplay) {
    Impl& d = *impl_;
    bool playing = false;
    if (d.demux.started() || d.epoch.aborted() || !d.session.start(autoplay, playing)) return;
    std::vector<Option> snapshot = d.options ? d.options->snapshot() : std::vector<Option>{};
    d.settings = PlaybackSettings::fromOptions(snapshot, playing);
    d.session.setBufferGauge([&d] { return d.demux.buffer(); });
    auto self = impl_;
    d.demux.start(std::move(snapshot), [self] {
        self->readerMain();
        self->teardown();
    });
}

void Playback::play() {
    Impl& d = *impl_;
    if (!d.session.play()) return;
    d.wakeAll();
    d.applyClockPause();
}

void Playback::pause() {
    Impl& d = *impl_;
    if (!d.session.pause()) return;
    d.applyClockPause();
}

void Playback::seek(double seconds) {
    Impl& d = *impl_;
    if (!std::isfinite(seconds) || d.demux.refusesSeeks()) return;
    const double now = currentTime();
    if (d.demux.seeksInLiveWindow()) {
        const LiveWindow w = d.demux.liveWindow(now);
        seconds = std::clamp(seconds, w.start, std::max(w.start, w.end));
    }
    if (!d.session.requestSeek(seconds, now)) return;
    d.wakeAll();  // a reader waiting for room or at the end seeks now
    d.applyClockPause();
}

std::vector<SubtitleStreamInfo> Playback::subtitleTracks() const { return impl_->demux.subtitles().tracks(); }

int Playback::subtitleTrack() const { return impl_->demux.subtitles().chosen(); }

bool Playback::setSubtitleTrack(int index) {
    Impl& d = *impl_;
    SubtitlePath& subtitles = d.demux.subtitles();
    if (index < 0 && index != SubtitlePath::kSideLoaded) index = SubtitlePath::kNone;
    const bool reread = subtitles.choose(index);
    if (index != SubtitlePath::kNone && subtitles.chosen() != index) return false;
    d.demux.wake();
    if (reread) {
        // Back to the picture on screen, not the keyframe before it.
        d.demux.landNextSeekOnTarget();
        seek(currentTime());
    }
    return true;
}

void Playback::setRate(float r) {
    Impl& d = *impl_;
    if (!(r > 0.0f)) r = 0.0f;
    else r = std::clamp(r, 0.5f, 2.0f);
    d.clock.setRate(r);
    d.applyClockPause();
}

// A gain above one would clip every loud sample: full volume is the most.
void Playback::setVolume(float v) { impl_->audio.setVolume(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f); }

void Playback::stop() {
    Impl& d = *impl_;
    if (!d.session.stop()) return;
    d.applyClockPause();
    d.stopThreads(0.3);
}

void Playback::shutdown(double maxWait) {
    impl_->session.silence();
    impl_->stopThreads(maxWait);
}

void Playback::frameDelivered() { impl_->video.frameDelivered(); }

double Playback::currentTime() const {
    const Impl& d = *impl_;
    if (auto held = d.session.heldTime()) return *held;
    const int cur = d.epoch.current();
    double t = d.clock.time(cur, d.audio.leads(cur));
    if (std::isnan(t)) t = d.video.lastPresented();
    const double dur = duration();
    t = std::max(0.0, t);
    return dur > 0 ? std::min(t, dur) : t;
}

double Playback::duration() const { return impl_->session.duration(); }
LiveWindow Playback::liveWindow() const { return impl_->demux.liveWindow(currentTime()); }
double Playback::playableDuration() const { return impl_->session.playableDuration(); }
bool Playback::isPlaying() const { return impl_->session.isPlaying(); }
bool Playback::isPrepared() const { return impl_->session.isPrepared(); }
int64_t Playback::bufferingProgress() const { return impl_->session.bufferingProgress(); }
int Playback::loadState() const { return impl_->session.loadState(); }
int Playback::playbackState() const { return impl_->session.playbackState(); }
ErrorCode Playback::lastError() const { return impl_->session.lastError(); }
std::string Playback::lastErrorDescription() const { return impl_->session.lastErrorDescription(); }
float Playback::rate() const { return impl_->clock.rate(); }
float Playback::volume() const { return impl_->audio.volume(); }
int64_t Playback::droppedPictures() const { return impl_->video.dropped(); }

std::vector<Track> Playback::tracks() const { return impl_->demux.tracks().tracks(); }
int Playback::selectedTrack(TrackKind kind) const { return impl_->demux.tracks().selected(kind); }
bool Playback::selectTrack(TrackKind kind, int id) { return impl_->demux.selectTrack(kind, id); }

PlaybackStatistics Playback::statistics() const {
    const Impl& d = *impl_;
    PlaybackStatistics s;
    {
        std::lock_guard<std::mutex> lock(d.factsMutex);
        s = d.facts;
    }
    if (s.videoProfile.empty() && d.video.decodedProfile()) s.videoProfile = d.video.decodedProfile();
    s.picturesShown = d.video.shown();
    s.picturesDropped = d.video.dropped();
    s.picturesLate = d.video.late();
    s.cacheHits = d.demux.cacheHits();
    s.cacheMisses = d.demux.cacheMisses();
    s.bufferedSeconds = std::max(0.0, playableDuration() - currentTime());
    s.audioLatency = s.audioCodec.empty() ? 0 : d.audio.latency();
    return s;
}

}  // namespace kxe::ff
