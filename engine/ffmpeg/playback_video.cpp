// The video path: the decoder (pictures before an accurate seek's target
// left out) and the presenter, which shows each picture at its time on the
// master clock.
#include "engine/ffmpeg/playback_impl.h"

#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/decoder_feed.h"
#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/display_shape.h"
#include "engine/ffmpeg/hw_decode.h"

namespace kxe::ff {

namespace {
// Measured on 15 cores, the first seek: a warmed catch-up is fastest on 8
// threads at 1080p (more cost more in fresh buffers than they gain); one too
// large to warm catches up cold, where at 2160p 8 threads took 193 ms, 11
// took 171, 14 180 and 16 202.
constexpr int kWarmCatchUpThreads = 8;
constexpr int kColdCatchUpThreads = 11;

// What a warm catch-up decoder holds: a picture for every thread and two
// references.
int64_t warmPictureBytes(int threads, const AVCodecParameters* par) { return (threads + 2) * pictureBytes(par); }

// Decodes and drops the packets, then leaves the decoder flushed: what a
// catch-up does, without a picture to show.
void rehearse(AVCodecContext* ctx, const std::vector<PacketPtr>& packets, const std::atomic<bool>& abort) {
    FramePtr frame = makeFrame();
    auto drop = [&] {
        while (avcodec_receive_frame(ctx, frame.get()) >= 0) av_frame_unref(frame.get());
    };
    for (const auto& p : packets) {
        if (abort) break;
        if (avcodec_send_packet(ctx, p.get()) == AVERROR(EAGAIN)) {
            drop();
            avcodec_send_packet(ctx, p.get());
        }
        drop();
    }
    avcodec_send_packet(ctx, nullptr);
    drop();
    avcodec_flush_buffers(ctx);
}
}  // namespace

// An accurate seek decodes from the keyframe before its target, every
// picture up to it thrown away: the catch-up decoder does that on every core,
// and at the first keyframe past the target it drains and the steady decoder
// (the few threads that keep real-time CPU low) takes over. Only where a
// keyframe starts a closed group of pictures (H.264 as muxed with sync
// samples), so that the steady decoder needs nothing from before it.
void Playback::Impl::videoMain() {
    AVCodecContext* const steady = video.ctx.get();
    AVCodecContext* ctx = steady;
    bool catchingUp = false;
    int decSerial = -1;
    FramePtr frame = makeFrame();
    int errors = 0;
    QueuedPacket qp;
    bool restarted = false;
    Timestamp last;  // the last picture's, for one that comes without
    // Before an accurate seek's target by more than half a picture.
    auto beforeTarget = [&](const Timestamp& t) {
        if (!t.valid() || accurateSerial.load() != decSerial) return false;
        return t.seconds() + video.frameDuration.seconds() / 2 < accurateTarget.load();
    };
    auto packetBeforeTarget = [&](const AVPacket* pk) {
        return pk && beforeTarget(Timestamp{pk->pts, video.tb}.since(video.start));
    };
    auto feed = [&](AVCodecContext* c, const AVPacket* pk) {
        auto pushCancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
        return feedDecoder(c, pk, frame, "video", errors, abort, [&] {
            FramePtr out = downloadHwFrame(std::exchange(frame, makeFrame()));
            if (!out) return true;
            Timestamp pts = Timestamp{out->best_effort_timestamp, video.tb}.since(video.start);
            if (!pts.valid()) {
                pts = last.valid() ? last.plus(video.frameDuration)
                                   : Timestamp::fromSeconds(lastPresentedPts.load(), video.tb);
            }
            last = pts;
            if (beforeTarget(pts)) return true;
            markFirstFrame();
            return pictures.push(DecodedFrame{std::move(out), decSerial, pts}, pushCancel);
        });
    };
    while (nextPacket(kVideoQueue, ctx, decSerial, qp, &restarted)) {
        const AVPacket* pk = qp.packet.get();
        if (restarted) {
            last = Timestamp{AV_NOPTS_VALUE, video.tb};
            AVCodecContext* fast = accurateSerial.load() == decSerial ? catchUpDecoder() : nullptr;
            if (fast) finishRehearsal();
            // The steady decoder's pictures go back to the pool the catch-up
            // draws from.
            if (fast) avcodec_flush_buffers(steady);
            AVCodecContext* want = fast ? fast : steady;
            if (want != ctx) avcodec_flush_buffers(want);
            ctx = want;
            catchingUp = fast != nullptr;
        } else if (catchingUp && pk && (pk->flags & AV_PKT_FLAG_KEY) && !packetBeforeTarget(pk)) {
            if (feed(ctx, nullptr) == Fed::Stopped) continue;  // a new seek: the next packet says so
            avcodec_flush_buffers(ctx);
            avcodec_flush_buffers(steady);
            ctx = steady;
            catchingUp = false;
        }
        // While an accurate seek catches up, pictures before the target are
        // thrown away: those that nothing refers to need not be decoded.
        ctx->skip_frame = packetBeforeTarget(pk) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (ctx == steady) collectRehearsal(pk);
        Fed fed = feed(ctx, pk);
        if (fed == Fed::Drained) {
            auto pushCancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
            pictures.push(DecodedFrame{nullptr, decSerial, {}}, pushCancel);
            avcodec_flush_buffers(ctx);
            decSerial = -1;
        }
    }
}

AVCodecContext* Playback::Impl::catchUpDecoder() {
    if (video.catchUpTried) return video.catchUp.get();
    video.catchUpTried = true;
    const AVCodecParameters* par = video.st->codecpar;
    if (!mayCatchUp(par) || video.ctx->hw_device_ctx) return nullptr;
    AVRational fr = video.st->avg_frame_rate.num > 0 ? video.st->avg_frame_rate : video.st->r_frame_rate;
    const int most = frameThreadsFor(par, fr, true, usableCores());
    const bool warmable = warmPictureBytes(kWarmCatchUpThreads, par) <= kRehearsalPictureBytes;
    const int threads = std::min(warmable ? kWarmCatchUpThreads : kColdCatchUpThreads, most);
    if (threads < 2 * video.ctx->thread_count) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(video.ctx->codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return nullptr;
    ctx->pkt_timebase = video.st->time_base;
    ctx->max_pixels = kMaxPicturePixels;
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    video.pictures.attach(ctx.get());
    if (avcodec_open2(ctx.get(), video.ctx->codec, nullptr) < 0) return nullptr;
    video.catchUp = std::move(ctx);
    return video.catchUp.get();
}

void Playback::Impl::collectRehearsal(const AVPacket* pkt) {
    if (video.rehearsed || !video.catchUp || !pkt) return;
    // Enough packets to fill every thread and the references: the buffers
    // a catch-up needs. Measured at 1080p: the first seek 70 -> 46 ms, for
    // about 50 MiB more held; at 2160p it gains 10 ms for 200 MiB.
    const int wanted = video.catchUp->thread_count + 2;
    const int64_t bytes = warmPictureBytes(video.catchUp->thread_count, video.st->codecpar);
    // Small pictures are cheap to fault in cold: no thread is spent on them.
    if (bytes < kRehearsalLeastPictureBytes || bytes > kRehearsalPictureBytes) {
        video.rehearsed = true;
        return;
    }
    auto& packets = video.rehearsal;
    if (packets.empty() && !(pkt->flags & AV_PKT_FLAG_KEY)) return;
    PacketPtr ref = makePacket();
    if (!ref || av_packet_ref(ref.get(), pkt) < 0) return;
    packets.push_back(std::move(ref));
    if (static_cast<int>(packets.size()) < wanted) return;
    video.rehearsed = true;
    video.rehearsing = std::thread([this, ctx = video.catchUp.get(), p = std::move(packets)] {
        rehearse(ctx, p, abort);
    });
    packets.clear();
}

void Playback::Impl::finishRehearsal() {
    video.rehearsed = true;
    video.rehearsal.clear();
    if (video.rehearsing.joinable()) video.rehearsing.join();
}

Playback::Impl::Due Playback::Impl::pictureDue(const DecodedFrame& f, bool hasNext, const Timestamp& next, int cur, double shownAt, double& wakeAt) const {
    if (clockPaused) {
        wakeAt = kNever;
        return Due::Later;
    }
    const double master = masterTime(cur, shownAt);
    const double now = monotonicSeconds();
    if (std::isnan(master)) {  // the output rings once the audio clock runs
        wakeAt = shownAt + kAudioStartGrace;
        return Due::Later;
    }
    const double diff = f.seconds() - master;
    if (diff > 0.002) {
        wakeAt = now + diff / std::max(0.1f, rate.load());
        return Due::Later;
    }
    if (settings.framedrop && hasNext && next.seconds() <= master) return Due::Drop;
    return Due::Now;
}

void Playback::Impl::presentEnd(int cur, int& shownSerial) {
    if (shownSerial != cur) {
        // The seek went past the last picture.
        shownSerial = cur;
        if (completeSeek(cur)) raise(events.seekCompletedWithoutPicture);
    }
    video.endSerial = cur;
    wakeOutput();
    checkEnded(cur);
}

void Playback::Impl::presenterMain() {
    // Pictures are posted as decoded; whoever draws one converts it, so a
    // picture dropped, superseded or drawn by nobody costs no conversion.
    const auto scalers = std::make_shared<ScalerCache>();
    // What the container says of the colours, for frames that leave them unsaid.
    const ColourTags streamColour = video.st ? ColourTags::of(*video.st->codecpar) : ColourTags{};
    const int maxInFlight = settings.untimed ? kMaxInFlightUntimed : kMaxInFlightPictures;
    int shownSerial = -1;
    double shownAt = 0.0;
    auto aborted = [this] { return abort.load(); };
    while (!abort) {
        const uint32_t seen = presenterBell.sequence();
        bool hasNext = false;
        Timestamp nextPts;
        DecodedFrame* f = pictures.peek(aborted, &hasNext, &nextPts);
        if (!f) break;
        const int cur = serial.load();
        if (f->serial != cur) {
            pictures.pop();
            continue;
        }
        if (!f->frame) {
            pictures.pop();
            presentEnd(cur, shownSerial);
            continue;
        }
        const bool first = f->serial != shownSerial;
        if (!first && !settings.untimed) {
            double wakeAt = kNever;
            Due due = pictureDue(*f, hasNext, nextPts, cur, shownAt, wakeAt);
            if (due == Due::Later) {
                presenterBell.waitAfter(seen, wakeAt);
                continue;
            }
            if (due == Due::Drop) {
                pictures.pop();
                ++droppedPictures;
                continue;
            }
            if (pictureLate(*f, cur, shownAt)) ++latePictures;
        }
        if (inFlight.load() >= maxInFlight) {  // frameDelivered() rings
            presenterBell.waitAfter(seen);
            continue;
        }
        DecodedFrame d = pictures.pop();
        const double pts = d.seconds();
        const kxp::PictureShape shape = displayShape(video.st, d.frame.get());
        auto picture = DecodedPicture::create(std::move(d.frame), pts, scalers, shape, streamColour);
        if (first) {
            shownSerial = cur;
            shownAt = monotonicSeconds();
            systemClock.set(pts, cur);
            pictureShownSerial = cur;
            wakeOutput();
        }
        lastPresentedPts = pts;
        bool afterSeek = first && completeSeek(cur);
        if (picture) {
            ++inFlight;
            raise(events.frame, std::shared_ptr<const VideoFrame>(std::move(picture)), afterSeek);
        }
    }
}

void Playback::Impl::wakeOutput() {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (output) output->wake();
}

}  // namespace kxe::ff
