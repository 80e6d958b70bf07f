// The video path: the decoder (pictures before an accurate seek's target
// left out) and the presenter.
#include "engine/ffmpeg/playback/video_path.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/decoder_feed.h"
#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/display_shape.h"
#include "engine/ffmpeg/hw_decode.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/playback/audio_path.h"
#include "engine/ffmpeg/playback/demux_loop.h"
#include "engine/ffmpeg/playback/playback_clock.h"
#include "engine/ffmpeg/playback/session.h"

namespace kxe::ff {

namespace {
constexpr int kMaxInFlightPictures = 2;
// Untimed, nobody waits for a late picture: one in flight is enough. A
// posted picture holds its decoder's buffer until the main thread takes it,
// so these bound what a slow main thread keeps from the decoder.
constexpr int kMaxInFlightUntimed = 1;
}  // namespace

// --- read thread --------------------------------------------------------------

void VideoPath::open(AVFormatContext* ic, int i, const std::vector<Option>& snapshot, int64_t startTime) {
    stream_.index = i;
    stream_.st = ic->streams[i];
    if (!openDecoder(stream_, snapshot, settings_, mayCatchUp(stream_.st->codecpar) ? &pool_ : nullptr)) {
        stream_.disable(ic, i);
        return;
    }
    AVRational guessed = av_guess_frame_rate(ic, stream_.st, nullptr);
    if (guessed.num <= 0 || guessed.den <= 0) guessed = AVRational{30, 1};
    frameDuration_ = Timestamp{1, av_inv_q(guessed)}.rescaled(stream_.tb);
    start_ = Timestamp{startTime, AV_TIME_BASE_Q}.rescaled(stream_.tb);
}

void VideoPath::start(const std::shared_ptr<const void>& owner) {
    if (!active()) return;
    stream_.thread = std::thread([this, owner] { decodeMain(); });
    presenter_ = std::thread([this, owner] { presenterMain(); });
}

void VideoPath::join() {
    if (stream_.thread.joinable()) stream_.thread.join();
    if (presenter_.joinable()) presenter_.join();
}

void VideoPath::release() {
    pictures_.clear();
    catchUp_.reset();
    stream_.ctx.reset();
}

bool VideoPath::mayCatchUp(const AVCodecParameters* par) const {
    return settings_.accurateSeek && !settings_.untimed && par->codec_id == AV_CODEC_ID_H264;
}

// --- video decoder ------------------------------------------------------------

// An accurate seek decodes from the keyframe before its target, every
// picture up to it thrown away: the catch-up decoder does that on more threads,
// and at the first keyframe past the target it drains and the steady decoder
// (the few threads that keep real-time CPU low) takes over. Only where a
// keyframe starts a closed group of pictures (H.264 as muxed with sync
// samples), so that the steady decoder needs nothing from before it.
void VideoPath::decodeMain() {
    AVCodecContext* const steady = stream_.ctx.get();
    AVCodecContext* ctx = steady;
    bool catchingUp = false;
    int decSerial = -1;
    FramePtr frame = makeFrame();
    int errors = 0;
    QueuedPacket qp;
    bool restarted = false;
    const AVRational tb = stream_.tb;
    Timestamp last;  // the last picture's, for one that comes without
    // Before an accurate seek's target by more than half a picture.
    auto beforeTarget = [&](const Timestamp& t) {
        return t.valid() && t.seconds() + frameDuration_.seconds() / 2 < session_.accurateTarget(decSerial);
    };
    auto packetBeforeTarget = [&](const AVPacket* pk) { return pk && beforeTarget(Timestamp{pk->pts, tb}.since(start_)); };
    auto pushCancel = [&] { return epoch_.stale(decSerial); };
    auto feed = [&](AVCodecContext* c, const AVPacket* pk) {
        return feedDecoder(c, pk, frame, "video", errors, epoch_.abort, [&] {
            FramePtr out = downloadHwFrame(std::exchange(frame, makeFrame()));
            if (!out) return true;
            Timestamp pts = Timestamp{out->best_effort_timestamp, tb}.since(start_);
            if (!pts.valid()) pts = last.valid() ? last.plus(frameDuration_) : Timestamp::fromSeconds(lastPresented(), tb);
            last = pts;
            if (!decodedProfile_.load()) decodedProfile_ = avcodec_profile_name(c->codec_id, c->profile);
            if (beforeTarget(pts)) return true;
            session_.markFirstFrame();
            return pictures_.push(DecodedFrame{std::move(out), decSerial, pts}, pushCancel);
        });
    };
    while (demux_.nextPacket(kVideoQueue, ctx, decSerial, qp, &restarted)) {
        const AVPacket* pk = qp.packet.get();
        if (restarted) {
            last = Timestamp{AV_NOPTS_VALUE, tb};
            AVCodecContext* fast = std::isnan(session_.accurateTarget(decSerial)) ? nullptr : catchUpDecoder();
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
        if (feed(ctx, pk) == Fed::Drained) {
            pictures_.push(DecodedFrame{nullptr, decSerial, {}}, pushCancel);
            avcodec_flush_buffers(ctx);
            decSerial = -1;
        }
    }
}

AVCodecContext* VideoPath::catchUpDecoder() {
    if (catchUpTried_) return catchUp_.get();
    catchUpTried_ = true;
    const AVStream* st = stream_.st;
    const AVCodecParameters* par = st->codecpar;
    const AVCodecContext* steady = stream_.ctx.get();
    if (!mayCatchUp(par) || steady->hw_device_ctx) return nullptr;
    const int threads = catchUpThreadsFor(usableCoreMask(), steady->thread_count, par);
    if (threads <= 0) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(steady->codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return nullptr;
    ctx->pkt_timebase = st->time_base;
    ctx->max_pixels = kMaxPicturePixels;
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    pool_.attach(ctx.get());
    if (avcodec_open2(ctx.get(), steady->codec, nullptr) < 0) return nullptr;
    catchUp_ = std::move(ctx);
    return catchUp_.get();
}

// --- presenter ----------------------------------------------------------------

VideoPath::Due VideoPath::pictureDue(const DecodedFrame& f, bool hasNext, const Timestamp& next, int cur,
                                     double shownAt, double& wakeAt) const {
    if (clock_.paused()) {
        wakeAt = WakeSignal::kNever;
        return Due::Later;
    }
    const bool audioLeads = audio_.leads(cur);
    const double master = clock_.master(cur, audioLeads, shownAt);
    const double now = monotonicSeconds();
    if (std::isnan(master)) {  // the output rings once the audio clock runs
        wakeAt = shownAt + kAudioStartGrace;
        return Due::Later;
    }
    const double diff = f.seconds() - master;
    if (diff > 0.002) {
        // At the master clock's own pace: the audio clock keeps the old rate
        // while the output plays what it holds.
        wakeAt = now + diff / std::max(0.1, clock_.pace(audioLeads && clock_.audioRuns(cur)));
        return Due::Later;
    }
    if (settings_.framedrop && hasNext && next.seconds() <= master) return Due::Drop;
    return Due::Now;
}

bool VideoPath::late(const DecodedFrame& f, int cur, double shownAt) const {
    const double master = clock_.master(cur, audio_.leads(cur), shownAt);
    const double length = frameDuration_.valid() ? frameDuration_.seconds() : 1.0 / 30;
    return !std::isnan(master) && master - f.seconds() > length;
}

void VideoPath::presentEnd(int cur, int& shownSerial) {
    if (shownSerial != cur) {
        // The seek went past the last picture.
        shownSerial = cur;
        session_.completeSeekWithoutPicture(cur);
    }
    stream_.endSerial = cur;
    audio_.wakeOutput();
    session_.checkEnded(cur, audio_.doneWith(cur));
}

void VideoPath::presenterMain() {
    // Pictures are posted as decoded; whoever draws one converts it, so a
    // picture dropped, superseded or drawn by nobody costs no conversion.
    const auto scalers = std::make_shared<ScalerCache>();
    // What the container says of the colours, for frames that leave them unsaid.
    const ColourTags streamColour = ColourTags::of(*stream_.st->codecpar);
    const int maxInFlight = settings_.untimed ? kMaxInFlightUntimed : kMaxInFlightPictures;
    int shownSerial = -1;
    double shownAt = 0.0;
    auto aborted = [this] { return epoch_.aborted(); };
    while (!epoch_.aborted()) {
        const uint32_t seen = bell_.sequence();
        bool hasNext = false;
        Timestamp nextPts;
        DecodedFrame* f = pictures_.peek(aborted, &hasNext, &nextPts);
        if (!f) break;
        const int cur = epoch_.current();
        if (f->serial != cur) {
            pictures_.pop();
            continue;
        }
        if (!f->frame) {
            pictures_.pop();
            presentEnd(cur, shownSerial);
            continue;
        }
        const bool first = f->serial != shownSerial;
        if (!first && !settings_.untimed) {
            double wakeAt = WakeSignal::kNever;
            Due due = pictureDue(*f, hasNext, nextPts, cur, shownAt, wakeAt);
            if (due == Due::Later) {
                bell_.waitAfter(seen, wakeAt);
                continue;
            }
            if (due == Due::Drop) {
                pictures_.pop();
                ++droppedPictures_;
                continue;
            }
            if (late(*f, cur, shownAt)) ++latePictures_;
        }
        if (inFlight_.load() >= maxInFlight) {  // frameDelivered() rings
            bell_.waitAfter(seen);
            continue;
        }
        DecodedFrame d = pictures_.pop();
        const double pts = d.seconds();
        const kxp::PictureShape shape = displayShape(stream_.st, d.frame.get());
        auto picture = DecodedPicture::create(std::move(d.frame), pts, scalers, shape, streamColour);
        if (first) {
            shownSerial = cur;
            shownAt = monotonicSeconds();
            clock_.startSystem(pts, cur);
            pictureShownSerial_ = cur;
            audio_.wakeOutput();
        }
        lastPresentedPts_ = pts;
        const bool afterSeek = first && session_.completeSeek(cur);
        if (picture) {
            ++inFlight_;
            session_.raiseFrame(demux_.subtitles().over(std::move(picture)), afterSeek);
        }
    }
}

void VideoPath::frameDelivered() {
    int n = inFlight_.load();
    while (n > 0 && !inFlight_.compare_exchange_weak(n, n - 1)) {
    }
    ++shownPictures_;
    bell_.ring();
}

}  // namespace kxe::ff
