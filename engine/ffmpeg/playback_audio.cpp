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

// Carries decoded audio through an FFmpeg filter graph into the ring, from which the output's
// callback pulls it. audioMain owns the graph and the running media position and passes both down
// through filterAudio to drainGraph, which stamps every block it pushes. The callback leaves its
// progress in the ring as started and ended serials, and takeAudioNews turns these into seek
// completion, clock handover and the end. The serial ties it together: pushes, waits and pulls
// carry one, so a seek makes older work give up. The ring and outFormat must exist before
// audioMain starts.
bool Playback::Impl::buildGraph(AudioGraph& g, const AVFrame* f, float tempo) {
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph) return false;
    g.graph->nb_threads = 1;
    AVChannelLayout inLayout{};
    // A layout with no order has only a channel count, which the source filter cannot be given by
    // name; two such channels are described as stereo.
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
    // Packed float at the output's own rate and layout is what lets drainGraph read all channels
    // from data[0].
    std::snprintf(args, sizeof args, "sample_fmts=flt:sample_rates=%d:channel_layouts=%s", outFormat.sampleRate, layoutName);
    AVFilterContext* format = nullptr;
    if (avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", args, nullptr, g.graph.get()) < 0 ||
        avfilter_link(last, 0, format, 0) < 0 || avfilter_link(format, 0, g.sink, 0) < 0 ||
        avfilter_graph_config(g.graph.get(), nullptr) < 0)
        return false;
    g.rate = f->sample_rate;
    g.format = f->format;
    av_channel_layout_uninit(&g.layout);
    // The frame's own layout is kept, not the default put in its place above, because matches()
    // compares it with the next frame's own.
    av_channel_layout_copy(&g.layout, &f->ch_layout);
    g.tempo = tempo;
    return true;
}

bool Playback::Impl::drainGraph(AudioGraph& g, AVFrame* out, double& mediaPos, int decSerial) {
    auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
    // Media seconds per output frame: at tempo 2 and 48000 Hz, 1024 frames move mediaPos on by
    // 2048 / 48000, about 0.043 s.
    const double perFrame = g.tempo / outFormat.sampleRate;
    while (av_buffersink_get_frame(g.sink, out) >= 0) {
        const double pts = mediaPos;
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
            // The filters may still hold samples of the old serial. The NaN position makes the
            // next frame set it afresh.
            graph.graph.reset();
            mediaPos = kNaN;
        }
        Fed fed = feedDecoder(ctx, qp.packet.get(), frame, "audio", errors, abort, [&] {
            return filterAudio(frame.get(), graph, filtered.get(), mediaPos, decSerial, errors);
        });
        if (fed == Fed::Drained) {
            // The null frame ends the graph's input, so that the tempo filter gives up its
            // remainder before the end mark enters the ring.
            if (graph.graph && av_buffersrc_add_frame(graph.src, nullptr) >= 0) drainGraph(graph, filtered.get(), mediaPos, decSerial);
            graph.graph.reset();
            auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
            if (ring->pushEnd(decSerial, cancel)) {
                wakeOutput();
                waitPlayedOut(decSerial, cancel);
            }
            avcodec_flush_buffers(ctx);
            // A drained decoder takes no packets until flushed. With -1 the next packet counts as
            // a restart, even in the same serial, and is not flushed for twice.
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
        // Without an audio time for this serial, the last presented picture's time stands in.
        systemClock.set(std::isnan(t) ? lastPresentedPts.load() : t, ended);
        systemClock.setPaused(clockPaused);
        audio.endSerial = ended;
        presenterBell.ring();
        checkEnded(ended);
    }
}

void Playback::Impl::waitPlayedOut(int s, const AudioRing::Cancel& cancel) {
    for (;;) {
        // Read before the checks, so that a move made between them and the wait still ends the
        // wait.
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
    // An accurate seek drops frames that end by the target. For 10.0 s, 1024 samples at 48000 Hz
    // from 9.97 end at 9.991 and go; from 9.99 they end at 10.011 and are kept whole.
    if (accurateSerial.load() == decSerial && !std::isnan(t) && t + dur <= accurateTarget.load()) {
        av_frame_unref(frame);
        return true;
    }
    if (!video.active()) markFirstFrame();
    float tempo = rate.load();
    // A rate of zero or less is no tempo for the filter: the current graph's stays, or 1 without a
    // graph.
    if (tempo <= 0.0f) tempo = graph.graph ? graph.tempo : 1.0f;
    if (!graph.matches(frame, tempo) && !buildGraph(graph, frame, tempo)) {
        graph.graph.reset();
        av_frame_unref(frame);
        if (errors++ < 5) kxp::NSLog("engine: cannot set up the audio filters");
        return true;
    }
    // Only the first frame after a restart sets the position; drainGraph then counts on from it by
    // the samples put out.
    if (std::isnan(mediaPos)) mediaPos = std::isnan(t) ? 0.0 : t;
    if (av_buffersrc_add_frame(graph.src, frame) < 0) {
        av_frame_unref(frame);
        return true;
    }
    return drainGraph(graph, filtered, mediaPos, decSerial);
}

int Playback::Impl::pullAudio(float* out, int frames, double latency) {
    audioLatency.store(latency, std::memory_order_relaxed);
    // Silence first, so that every early return and a short pull leave a valid buffer.
    std::memset(out, 0, static_cast<size_t>(frames) * outFormat.channels * sizeof(float));
    if (abort || clockPaused || !ring) return 0;
    const int cur = serial.load();
    // Sound starts with the first picture (the decoder's frame threads
    // hold pictures back at first), unless the pictures fail to come.
    if (video.active() && pictureShownSerial.load() != cur && video.endSerial.load() != cur) {
        if (ring->frames() == 0) return 0;
        double now = monotonicSeconds();
        if (std::isnan(audioHeldSince)) audioHeldSince = now;
        // If samples are first found waiting at 100.0 s, pulls stay silent until 100.5 and then
        // sound starts without a picture.
        if (now - audioHeldSince < kAudioStartGrace) return 0;
    }
    audioHeldSince = kNaN;
    AudioRing::Pulled p = ring->pull(out, frames, cur);
    if (p.frames > 0) {
        float gain = volume.load() * kxp::OutputVolume::shared().value();
        if (gain != 1.0f) {
            size_t n = static_cast<size_t>(p.frames) * outFormat.channels;
            for (size_t i = 0; i < n; ++i) out[i] *= gain;
        }
        // What is heard now left the ring `latency` ago, during which the media moved at the play
        // rate: pts 20.0, latency 0.1 and rate 1.5 give 19.85.
        audioClock.set(p.pts - latency * rate.load(), cur);
        if (p.started) presenterBell.ring();  // the master clock runs
    }
    return p.frames;
}

}  // namespace kxe::ff
