// The audio path: the decoder, the tempo and format filters, the ring, and
// the output's pull, which drives the master clock.
#include "engine/ffmpeg/playback_impl.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "engine/ffmpeg/decoder_feed.h"
#include "platform/foundation/log.h"
#include "platform/foundation/output_volume.h"

namespace kxe::ff {

namespace {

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

}  // namespace

bool Playback::Impl::buildGraph(AudioGraph& g, const AVFrame* f, float tempo) {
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
    AVFilterContext* last = g.src;
    if (tempo != 1.0f) {
        AVFilterContext* atempo = nullptr;
        std::snprintf(args, sizeof args, "tempo=%f", tempo);
        if (avfilter_graph_create_filter(&atempo, avfilter_get_by_name("atempo"), "tempo", args, nullptr, g.graph.get()) < 0 ||
            avfilter_link(last, 0, atempo, 0) < 0)
            return false;
        last = atempo;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outFormat.channels);
    av_channel_layout_describe(&outLayout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&outLayout);
    std::snprintf(args, sizeof args, "sample_fmts=flt:sample_rates=%d:channel_layouts=%s", outFormat.sampleRate, layoutName);
    AVFilterContext* format = nullptr;
    if (avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", args, nullptr, g.graph.get()) < 0 ||
        avfilter_link(last, 0, format, 0) < 0 || avfilter_link(format, 0, g.sink, 0) < 0 ||
        avfilter_graph_config(g.graph.get(), nullptr) < 0)
        return false;
    g.rate = f->sample_rate;
    g.format = f->format;
    av_channel_layout_uninit(&g.layout);
    av_channel_layout_copy(&g.layout, &f->ch_layout);
    g.tempo = tempo;
    return true;
}

bool Playback::Impl::drainGraph(AudioGraph& g, AVFrame* out, double& mediaPos, int decSerial) {
    auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
    const double perFrame = g.tempo / outFormat.sampleRate;
    const double lead = tempoFilterLead(g.tempo);
    while (av_buffersink_get_frame(g.sink, out) >= 0) {
        const double pts = mediaPos + lead;  // where its onsets belong
        mediaPos += out->nb_samples * perFrame;
        const bool pushed = ring->push(reinterpret_cast<const float*>(out->data[0]),
                                       static_cast<size_t>(std::max(0, out->nb_samples)), pts, perFrame, decSerial, cancel);
        av_frame_unref(out);
        if (!pushed) return false;
        wakeOutput();
        takeAudioNews();
    }
    return true;
}

void Playback::Impl::audioMain() {
    AVCodecContext* ctx = audio.ctx.get();
    int decSerial = -1;
    FramePtr frame = makeFrame();
    FramePtr filtered = makeFrame();
    AudioGraph graph;
    double mediaPos = kNaN;
    int errors = 0;
    QueuedPacket qp;
    bool restarted = false;
    while (nextPacket(kAudioQueue, ctx, decSerial, qp, &restarted)) {
        if (restarted) {
            graph.graph.reset();
            mediaPos = kNaN;
        }
        Fed fed = feedDecoder(ctx, qp.packet.get(), frame, "audio", errors, abort, [&] {
            return filterAudio(frame.get(), graph, filtered.get(), mediaPos, decSerial, errors);
        });
        if (fed == Fed::Drained) {
            if (graph.graph && av_buffersrc_add_frame(graph.src, nullptr) >= 0) drainGraph(graph, filtered.get(), mediaPos, decSerial);
            graph.graph.reset();
            auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
            if (ring->pushEnd(decSerial, cancel)) {
                wakeOutput();
                waitPlayedOut(decSerial, cancel);
            }
            avcodec_flush_buffers(ctx);
            decSerial = -1;
        }
    }
}

void Playback::Impl::takeAudioNews() {
    const int started = ring->startedSerial();
    if (started != audioStartedTaken) {
        audioStartedTaken = started;
        if (!video.active() && completeSeek(started)) raise(events.seekCompletedWithoutPicture);
    }
    const int ended = ring->endedSerial();
    if (ended != audioEndTaken) {
        audioEndTaken = ended;
        // The system clock takes over from where the sound stopped.
        double t = audioClock.time(ended);
        systemClock.set(std::isnan(t) ? lastPresentedPts.load() : t, ended);
        systemClock.setPaused(clockPaused);
        audio.endSerial = ended;
        presenterBell.ring();
        checkEnded(ended);
    }
}

void Playback::Impl::waitPlayedOut(int s, const AudioRing::Cancel& cancel) {
    for (;;) {
        const uint32_t seen = ring->moves();
        takeAudioNews();
        if (audioEndTaken == s || cancel()) return;
        ring->waitForMove(seen);
    }
}

bool Playback::Impl::filterAudio(AVFrame* frame, AudioGraph& graph, AVFrame* filtered, double& mediaPos, int decSerial, int& errors) {
    const Timestamp pts{frame->best_effort_timestamp, audio.tb};
    double t = pts.valid() ? pts.seconds() - startTime : mediaPos;
    double dur = frame->sample_rate > 0 ? frame->nb_samples / static_cast<double>(frame->sample_rate) : 0.0;
    if (accurateSerial.load() == decSerial && !std::isnan(t) && t + dur <= accurateTarget.load()) {
        av_frame_unref(frame);
        return true;
    }
    if (!video.active()) markFirstFrame();
    float tempo = rate.load();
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

int Playback::Impl::pullAudio(float* out, int frames, double latency) {
    std::memset(out, 0, static_cast<size_t>(frames) * outFormat.channels * sizeof(float));
    const int cur = serial.load();
    AudioRing::Pulled p = pullRing(out, frames, cur, latency);
    // Every frame handed over is played, silence too: the clock counts them all.
    heard.add(frames, p.frames, p.pts, p.mediaPerFrame, cur);
    if (p.frames == 0) return 0;
    float gain = volume.load() * kxp::OutputVolume::shared().value();
    if (gain != 1.0f) {
        size_t n = static_cast<size_t>(p.frames) * outFormat.channels;
        for (size_t i = 0; i < n; ++i) out[i] *= gain;
    }
    // Heard now: the frame `latency` before the first of these.
    const HeardAudio::Heard h = heard.at(frames + latency * outFormat.sampleRate, cur);
    if (h.known) audioClock.set(h.pts, cur, monotonicSeconds(), h.mediaPerFrame * outFormat.sampleRate);
    if (p.started) presenterBell.ring();  // the master clock runs
    return p.frames;
}

AudioRing::Pulled Playback::Impl::pullRing(float* out, int frames, int cur, double latency) {
    if (abort || clockPaused || !ring) return {};
    // Sound starts with the first picture (the decoder's frame threads
    // hold pictures back at first), unless the pictures fail to come.
    if (video.active() && pictureShownSerial.load() != cur && video.endSerial.load() != cur) {
        if (ring->frames() == 0) return {};
        double now = monotonicSeconds();
        if (std::isnan(audioHeldSince)) audioHeldSince = now;
        if (now - audioHeldSince < kAudioStartGrace) return {};
    }
    audioHeldSince = kNaN;
    AudioRing::Pulled p = ring->pull(out, frames, cur);
    // The sound came late (a device that took its time to start, an audio
    // track that starts after the pictures) and the pictures went on with
    // the system clock: the sound joins them where they are, heard `latency`
    // from now, rather than hold them back until it has played what they
    // passed.
    if (p.frames == 0 || !video.active() || !std::isnan(audioClock.time(cur))) return p;
    const bool started = p.started;
    const double target = systemClock.time(cur) + latency * rate.load();
    while (p.frames > 0 && p.pts + p.frames * p.mediaPerFrame < target - kLateSoundSlack) {
        std::memset(out, 0, static_cast<size_t>(p.frames) * outFormat.channels * sizeof(float));  // what is left out is not heard
        p = ring->pull(out, frames, cur);
    }
    p.started = p.started || started;
    return p;
}

}  // namespace kxe::ff
