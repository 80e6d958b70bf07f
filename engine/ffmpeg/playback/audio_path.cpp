// The audio path: the decoder, the tempo and format filters, the ring, and
// the output's pull, which drives the master clock.
#include "engine/ffmpeg/playback/audio_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "engine/ffmpeg/decoder_feed.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/playback/demux_loop.h"
#include "engine/ffmpeg/playback/playback_clock.h"
#include "engine/ffmpeg/playback/session.h"
#include "engine/ffmpeg/playback/video_path.h"
#include "platform/foundation/log.h"
#include "platform/foundation/output_volume.h"

namespace kxe::ff {

namespace {
constexpr double kAudioRingSeconds = 0.25;
// Sound that starts later than the pictures by more than this skips ahead to them.
constexpr double kLateSoundSlack = 0.02;

// How far ahead of its place the tempo filter puts a sound's onset, in
// media seconds: its overlapping windows take each onset in from the first
// window that reaches it. Measured through atempo on 1 kHz beeps over a
// quieter tone, beeps at every phase of the windows (sd 1.7 to 3.2 ms).
double tempoFilterLead(float tempo) {
    struct Point {
        float tempo;
        double lead;
    };
    static constexpr Point kMeasured[] = {{0.5f, 0.0085}, {0.75f, 0.0058}, {1.0f, 0.0}, {1.25f, -0.0040}, {1.5f, -0.0019}, {2.0f, -0.0019}};
    if (tempo == 1.0f) return 0.0;  // no tempo filter
    if (tempo <= kMeasured[0].tempo) return kMeasured[0].lead;
    for (size_t i = 1; i < std::size(kMeasured); ++i) {
        const Point& a = kMeasured[i - 1];
        const Point& b = kMeasured[i];
        if (tempo <= b.tempo) return a.lead + (b.lead - a.lead) * (tempo - a.tempo) / (b.tempo - a.tempo);
    }
    return kMeasured[std::size(kMeasured) - 1].lead;
}

// After a track switch the new sound is heard from this far past what is
// heard now: the time its decoder needs for its first frames.
constexpr double kSwitchLead = 0.06;
}  // namespace

struct AudioPath::Graph {
    FilterGraphPtr graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    int rate = 0;
    int format = -1;
    AVChannelLayout layout{};
    float tempo = 1.0f;
    ~Graph() { av_channel_layout_uninit(&layout); }
    bool matches(const AVFrame* f, float t) const {
        return graph && f->sample_rate == rate && f->format == format && tempo == t &&
               av_channel_layout_compare(&f->ch_layout, &layout) == 0;
    }
};

// --- read thread --------------------------------------------------------------

void AudioPath::open(AVFormatContext* ic, int i, const std::vector<Option>& snapshot, double startTime) {
    stream_.index = i;
    stream_.st = ic->streams[i];
    startTime_ = startTime;
    snapshot_ = snapshot;
    if (!openDecoder(stream_, snapshot, settings_, nullptr) || !openOutput()) stream_.disable(ic, i);
}

bool AudioPath::openOutput() {
    const AVCodecContext* ctx = stream_.ctx.get();
    AudioFormat wanted{ctx->sample_rate > 0 ? ctx->sample_rate : 48000, std::clamp(ctx->ch_layout.nb_channels, 1, 2)};
    AudioPath* self = this;  // the output is closed before the path goes: see closeOutput()
    auto opened = AudioOutput::open(
        wanted, [self](float* out, int frames, double latency) { return self->pull(out, frames, latency); }, false,
        settings_.untimed);
    if (!opened) return false;
    format_ = opened->format();
    opened->setPaused(clock_.paused());
    std::lock_guard<std::mutex> lock(outputMutex_);
    output_ = std::move(opened);
    ring_ = std::make_unique<AudioRing>(format_.channels, static_cast<size_t>(format_.sampleRate * kAudioRingSeconds));
    kxp::NSLog("engine: audio output %s, %d Hz, %d channels", output_->name(), format_.sampleRate, format_.channels);
    return true;
}

void AudioPath::start(const std::shared_ptr<const void>& owner) {
    if (!active()) return;
    stream_.thread = std::thread([this, owner] { decodeMain(); });
    std::lock_guard<std::mutex> lock(outputMutex_);  // setPaused may come from the main thread
    output_->start();
}

void AudioPath::switchTo(AVStream* st) {
    next_ = st;
    stream_.index = st->index;
}

bool AudioPath::takeUpSwitch() {
    AVStream* next = next_.load();
    if (!next) return false;
    AVStream* previous = stream_.st;
    stream_.st = next;
    if (!openDecoder(stream_, snapshot_, settings_, nullptr)) {
        // The old decoder stays, given nothing: the new track is not heard.
        kxp::NSLog("engine: cannot decode audio stream %d", next->index);
        stream_.st = previous;
        return false;
    }
    return true;
}

void AudioPath::closeOutput() {
    std::unique_ptr<AudioOutput> closing;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        closing = std::move(output_);
    }
    closing.reset();
}

void AudioPath::join() {
    if (stream_.thread.joinable()) stream_.thread.join();
}

// --- any thread -----------------------------------------------------------------

void AudioPath::setOutputPaused(bool paused) {
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (output_) output_->setPaused(paused);
}

void AudioPath::wakeOutput() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (output_) output_->wake();
}

void AudioPath::wake() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (ring_) ring_->wake();
}

// --- audio decoder --------------------------------------------------------------

namespace {

// Adds filter `name` with `args` to `graph` after `last`, which it becomes.
bool linkFilter(AVFilterGraph* graph, AVFilterContext*& last, const char* name, const char* args) {
    AVFilterContext* next = nullptr;
    if (avfilter_graph_create_filter(&next, avfilter_get_by_name(name), nullptr, args, nullptr, graph) < 0 ||
        avfilter_link(last, 0, next, 0) < 0)
        return false;
    last = next;
    return true;
}

// The tempo filter aligns each window on the one before by their
// correlation, taken on the loudest channel sample by sample. Over digital
// silence that correlation is zero at every shift and the filter takes the
// farthest one, so its windows drift half a window (21 ms of media at
// 48 kHz) from where they belong and the next onset comes that much early,
// the beep that much longer. A quiet tone on a channel of its own gives the
// alignment something to hold on to wherever the sound is below it; the
// channel is dropped after the filter, so nothing of it is heard. Its
// period (a sixth of a millisecond) bounds the drift it leaves; at -40 dB it
// stands above the coder's noise around an onset out of silence (at -60 dB
// a beep at 1.5x still came 3 ms long), and tones quieter than it are still
// stretched cleanly (measured down to -46 dB).
constexpr const char* kPilotTone = "1e-2*sin(2*PI*6000*t)";

}  // namespace

bool AudioPath::buildTempo(AVFilterGraph* graph, AVFilterContext*& last, float tempo) {
    // The sound in the output's layout beside the pilot, in a channel no
    // output layout has.
    const bool mono = format_.channels == 1;
    char args[256];
    AVFilterContext* pilot = nullptr;
    std::snprintf(args, sizeof args, "exprs=%s:s=%d:c=LFE", kPilotTone, format_.sampleRate);
    if (avfilter_graph_create_filter(&pilot, avfilter_get_by_name("aevalsrc"), "pilot", args, nullptr, graph) < 0) return false;
    AVFilterContext* merge = nullptr;
    if (avfilter_graph_create_filter(&merge, avfilter_get_by_name("amerge"), "merge", "inputs=2", nullptr, graph) < 0 ||
        avfilter_link(last, 0, merge, 0) < 0 || avfilter_link(pilot, 0, merge, 1) < 0)
        return false;
    last = merge;
    std::snprintf(args, sizeof args, "tempo=%f", tempo);
    return linkFilter(graph, last, "atempo", args) &&
           linkFilter(graph, last, "pan", mono ? "mono|FC=FC" : "stereo|FL=FL|FR=FR");
}

bool AudioPath::buildGraph(Graph& g, const AVFrame* f, float tempo) {
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph) return false;
    g.graph->nb_threads = 1;
    AVChannelLayout inLayout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
    else av_channel_layout_copy(&inLayout, &f->ch_layout);
    char layoutName[128] = {0};
    av_channel_layout_describe(&inLayout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&inLayout);
    char args[512];
    std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", f->sample_rate,
                  f->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)), layoutName);
    if (avfilter_graph_create_filter(&g.src, avfilter_get_by_name("abuffer"), "in", args, nullptr, g.graph.get()) < 0 ||
        avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, g.graph.get()) < 0)
        return false;
    // The output's format first, so that the tempo filter works in a layout known here.
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, format_.channels);
    av_channel_layout_describe(&outLayout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&outLayout);
    std::snprintf(args, sizeof args, "sample_fmts=flt:sample_rates=%d:channel_layouts=%s", format_.sampleRate, layoutName);
    AVFilterContext* last = g.src;
    if (!linkFilter(g.graph.get(), last, "aformat", args) || (tempo != 1.0f && !buildTempo(g.graph.get(), last, tempo)) ||
        avfilter_link(last, 0, g.sink, 0) < 0 || avfilter_graph_config(g.graph.get(), nullptr) < 0)
        return false;
    g.rate = f->sample_rate;
    g.format = f->format;
    av_channel_layout_uninit(&g.layout);
    av_channel_layout_copy(&g.layout, &f->ch_layout);
    g.tempo = tempo;
    return true;
}

bool AudioPath::drainGraph(Graph& g, AVFrame* out, double& mediaPos, int decSerial) {
    auto cancel = [this, decSerial] { return epoch_.stale(decSerial); };
    const double perFrame = g.tempo / format_.sampleRate;
    const double lead = tempoFilterLead(g.tempo);
    while (av_buffersink_get_frame(g.sink, out) >= 0) {
        const double pts = mediaPos + lead;  // where its onsets belong
        mediaPos += out->nb_samples * perFrame;
        const bool pushed = ring_->push(reinterpret_cast<const float*>(out->data[0]),
                                        static_cast<size_t>(std::max(0, out->nb_samples)), pts, perFrame, decSerial, cancel);
        av_frame_unref(out);
        if (!pushed) return false;
        decodedUntil_ = mediaPos;
        wakeOutput();
        takeNews();
    }
    return true;
}

void AudioPath::decodeMain() {
    AVCodecContext* ctx = stream_.ctx.get();
    int decSerial = -1;
    FramePtr frame = makeFrame();
    FramePtr filtered = makeFrame();
    Graph graph;
    double mediaPos = PlaybackClock::kUnknown;
    int errors = 0;
    QueuedPacket qp;
    bool restarted = false;
    const std::function<void()> look = [this] { takeNews(); };
    while (demux_.nextPacket(kAudioQueue, ctx, decSerial, qp, &restarted, look)) {
        if (restarted) {
            graph.graph.reset();
            mediaPos = PlaybackClock::kUnknown;
            decodedUntil_ = PlaybackClock::kUnknown;
            switchFrom_ = PlaybackClock::kUnknown;
        }
        if (qp.packet && qp.packet->stream_index != stream_.st->index) {
            // The track was switched: a decoder for it, which goes on where
            // this one's sound ends (the filters follow its format).
            AVStream* next = next_.load();
            if (!next || next->index != qp.packet->stream_index || !takeUpSwitch()) continue;
            ctx = stream_.ctx.get();
            graph.graph.reset();
            const double heard = clock_.time(decSerial, true);
            switchFrom_ = std::isnan(heard) || std::isnan(mediaPos) ? mediaPos : std::min(mediaPos, heard + kSwitchLead);
        }
        Fed fed = feedDecoder(ctx, qp.packet.get(), frame, "audio", errors, epoch_.abort, [&] {
            return filterAudio(frame.get(), graph, filtered.get(), mediaPos, decSerial, errors);
        });
        if (fed == Fed::Drained) {
            if (graph.graph && av_buffersrc_add_frame(graph.src, nullptr) >= 0) drainGraph(graph, filtered.get(), mediaPos, decSerial);
            graph.graph.reset();
            auto cancel = [this, decSerial] { return epoch_.stale(decSerial); };
            if (ring_->pushEnd(decSerial, cancel)) {
                wakeOutput();
                waitPlayedOut(decSerial, cancel);
            }
            avcodec_flush_buffers(ctx);
            decSerial = -1;
        }
    }
}

void AudioPath::takeNews() {
    const int started = ring_->startedSerial();
    if (started != startedTaken_) {
        startedTaken_ = started;
        if (!video_.active()) session_.completeSeekWithoutPicture(started);
    }
    const int ended = ring_->endedSerial();
    if (ended != endTaken_) {
        endTaken_ = ended;
        // The system clock takes over from where the sound stopped.
        clock_.audioEnded(ended, video_.lastPresented());
        stream_.endSerial = ended;
        video_.ring();
        session_.checkEnded(ended, video_.doneWith(ended));
    }
}

void AudioPath::waitPlayedOut(int s, const AudioRing::Cancel& cancel) {
    for (;;) {
        const uint32_t seen = ring_->moves();
        takeNews();
        if (endTaken_ == s || cancel()) return;
        ring_->waitForMove(seen);
    }
}

bool AudioPath::filterAudio(AVFrame* frame, Graph& graph, AVFrame* filtered, double& mediaPos, int decSerial, int& errors) {
    const Timestamp pts{frame->best_effort_timestamp, stream_.tb};
    double t = pts.valid() ? pts.seconds() - startTime_ : mediaPos;
    double dur = frame->sample_rate > 0 ? frame->nb_samples / static_cast<double>(frame->sample_rate) : 0.0;
    if (!std::isnan(t) && t + dur <= session_.accurateTarget(decSerial)) {
        av_frame_unref(frame);
        return true;
    }
    if (!std::isnan(switchFrom_)) {
        // The new track's sound from where the old one's ends: a frame
        // that straddles it plays whole, once.
        if (!std::isnan(t) && t + dur <= switchFrom_) {
            av_frame_unref(frame);
            return true;
        }
        switchFrom_ = PlaybackClock::kUnknown;
        if (!std::isnan(t)) {
            ring_->cutTo(t);
            mediaPos = t;
        }
    }
    if (!video_.active()) session_.markFirstFrame();
    float tempo = clock_.rate();
    if (tempo <= 0.0f) tempo = graph.graph ? graph.tempo : 1.0f;
    if (!graph.matches(frame, tempo)) {
        // A new graph (a new rate): what the old one holds goes out first, at
        // its own tempo, so that nothing is cut, and the new one starts at
        // this frame's own time. The tempo filter's windows start and end
        // with the sound they hold, so the two join without a step.
        if (graph.graph && av_buffersrc_add_frame(graph.src, nullptr) >= 0 &&
            !drainGraph(graph, filtered, mediaPos, decSerial)) {
            av_frame_unref(frame);
            return false;
        }
        if (graph.graph && !std::isnan(t)) mediaPos = t;
        if (!buildGraph(graph, frame, tempo)) {
            graph.graph.reset();
            av_frame_unref(frame);
            if (errors++ < 5) kxp::NSLog("engine: cannot set up the audio filters");
            return true;
        }
    }
    if (std::isnan(mediaPos)) mediaPos = std::isnan(t) ? 0.0 : t;
    if (av_buffersrc_add_frame(graph.src, frame) < 0) {
        av_frame_unref(frame);
        return true;
    }
    return drainGraph(graph, filtered, mediaPos, decSerial);
}

// --- output callback --------------------------------------------------------------

std::string AudioPath::outputName() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return output_ ? output_->name() : "";
}

int AudioPath::pull(float* out, int frames, double latency) {
    latency_.store(latency, std::memory_order_relaxed);
    std::memset(out, 0, static_cast<size_t>(frames) * format_.channels * sizeof(float));
    const int cur = epoch_.current();
    AudioRing::Pulled p = pullRing(out, frames, cur, latency);
    // Every frame handed over is played, silence too: the clock counts them all.
    heard_.add(frames, p.frames, p.pts, p.mediaPerFrame, cur);
    if (p.frames == 0) return 0;
    const float gain = volume_.load() * kxp::OutputVolume::shared().value();
    if (gain != 1.0f) {
        const size_t n = static_cast<size_t>(p.frames) * format_.channels;
        for (size_t i = 0; i < n; ++i) out[i] *= gain;
    }
    // Heard now: the frame `latency` before the first of these.
    const HeardAudio::Heard h = heard_.at(frames + latency * format_.sampleRate, cur);
    if (h.known) clock_.setAudio(h.pts, cur, h.mediaPerFrame * format_.sampleRate);
    if (p.started) video_.ring();  // the master clock runs
    return p.frames;
}

AudioRing::Pulled AudioPath::pullRing(float* out, int frames, int cur, double latency) {
    if (epoch_.aborted() || clock_.paused() || !ring_) return {};
    // Sound starts with the first picture (the decoder's frame threads
    // hold pictures back at first), unless the pictures fail to come.
    if (video_.holdsSound(cur)) {
        if (ring_->frames() == 0) return {};
        const double now = monotonicSeconds();
        if (std::isnan(heldSince_)) heldSince_ = now;
        if (now - heldSince_ < kAudioStartGrace) return {};
    }
    heldSince_ = PlaybackClock::kUnknown;
    AudioRing::Pulled p = ring_->pull(out, frames, cur);
    // The sound came late (a device that took its time to start, an audio
    // track that starts after the pictures) and the pictures went on with
    // the system clock: the sound joins them where they are, heard `latency`
    // from now, rather than hold them back until it has played what they
    // passed.
    if (p.frames == 0 || !video_.active() || clock_.audioRuns(cur)) return p;
    const bool started = p.started;
    const double target = clock_.systemTime(cur) + latency * clock_.rate();
    while (p.frames > 0 && p.pts + p.frames * p.mediaPerFrame < target - kLateSoundSlack) {
        std::memset(out, 0, static_cast<size_t>(p.frames) * format_.channels * sizeof(float));  // what is left out is not heard
        p = ring_->pull(out, frames, cur);
    }
    p.started = p.started || started;
    return p;
}

}  // namespace kxe::ff
