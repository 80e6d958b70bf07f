// The video path: the decoder (pictures before an accurate seek's target
// left out) and the presenter, which shows each picture at its time on the
// master clock.
#include "engine/ffmpeg/playback_impl.h"

#include "engine/ffmpeg/bgra_converter.h"
#include "engine/ffmpeg/decoder_feed.h"
#include "engine/ffmpeg/hw_decode.h"

namespace kxe::ff {

void Playback::Impl::videoMain() {
    AVCodecContext* ctx = video.ctx.get();
    int decSerial = -1;
    FramePtr frame = makeFrame();
    const double frameDur = video.frameDuration;
    int errors = 0;
    QueuedPacket qp;
    while (nextPacket(kVideoQueue, ctx, decSerial, qp)) {
        // While an accurate seek catches up, pictures before the target are
        // thrown away: those that nothing refers to need not be decoded.
        const AVPacket* pk = qp.packet.get();
        const bool beforeTarget = pk && pk->pts != AV_NOPTS_VALUE && accurateSerial.load() == decSerial &&
                                  Timestamp{pk->pts, video.tb}.seconds() - startTime < accurateTarget.load() - frameDur / 2;
        ctx->skip_frame = beforeTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        auto pushCancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
        Fed fed = feedDecoder(ctx, pk, frame, "video", errors, abort, [&] {
            FramePtr out = downloadHwFrame(std::exchange(frame, makeFrame()));
            if (!out) return true;
            const Timestamp pts{out->best_effort_timestamp, video.tb};
            double t = pts.valid() ? pts.seconds() - startTime : lastPresentedPts.load();
            if (accurateSerial.load() == decSerial && t < accurateTarget.load() - frameDur / 2) return true;
            markFirstFrame();
            return pictures.push(DecodedFrame{std::move(out), decSerial, t, frameDur}, pushCancel);
        });
        if (fed == Fed::Drained) {
            pictures.push(DecodedFrame{nullptr, decSerial, 0.0, 0.0}, pushCancel);
            avcodec_flush_buffers(ctx);
            decSerial = -1;
        }
    }
}

Playback::Impl::Due Playback::Impl::pictureDue(const DecodedFrame& f, bool hasNext, double nextPts, int cur, double shownAt, double& wakeAt) const {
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
    const double diff = f.pts - master;
    if (diff > 0.002) {
        wakeAt = now + diff / std::max(0.1f, rate.load());
        return Due::Later;
    }
    if (settings.framedrop && hasNext && nextPts <= master) return Due::Drop;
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
    BgraConverter converter(0, settings.untimed ? 0 : kRealtimeBandPixels);
    const int maxInFlight = settings.untimed ? kMaxInFlightUntimed : kMaxInFlightPictures;
    int shownSerial = -1;
    double shownAt = 0.0;
    auto aborted = [this] { return abort.load(); };
    while (!abort) {
        const uint32_t seen = presenterBell.sequence();
        bool hasNext = false;
        double nextPts = 0.0;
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
        }
        if (inFlight.load() >= maxInFlight) {  // frameDelivered() rings
            presenterBell.waitAfter(seen);
            continue;
        }
        DecodedFrame d = pictures.pop();
        auto picture = converter.convert(d.frame.get(), d.pts);
        d.frame.reset();  // hand the decoder its buffer back early
        if (first) {
            shownSerial = cur;
            shownAt = monotonicSeconds();
            systemClock.set(d.pts, cur);
            pictureShownSerial = cur;
            wakeOutput();
        }
        lastPresentedPts = d.pts;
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
