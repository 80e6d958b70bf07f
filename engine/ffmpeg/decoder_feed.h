#pragma once
// One packet through a decoder: what the video and the audio decoder share.
#include <atomic>

#include "engine/ffmpeg/av.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

enum class Fed { NeedsMore, Drained, Stopped };

// Sends one packet (null: the end, the decoder drains) and hands every frame
// that comes out to `take` (false: stop), which may take `frame` over.
// A broken frame is logged ("engine: video decode error: ...", the first few
// of a stream) and decoding goes on: a decoder that drains after one still
// holds the frames behind it and its end, and an error is no sign that it
// wants input. Stopped as soon as `abort` is set.
template <class Take>
Fed feedDecoder(AVCodecContext* ctx, const AVPacket* pkt, FramePtr& frame, const char* kind, int& errors,
                const std::atomic<bool>& abort, Take&& take) {
    // Each error consumes a frame; far more in a row than a decoder holds means it is wedged.
    constexpr int kMaxErrorsInARow = 64;
    const bool draining = pkt == nullptr;
    auto note = [&](int err) {
        if (errors++ < 5) kxp::NSLog("engine: %s decode error: %s", kind, errorString(err).c_str());
    };
    bool unsent = true;
    int inARow = 0;
    while (!abort) {
        if (unsent) {
            int sr = avcodec_send_packet(ctx, pkt);
            // EAGAIN: the decoder's output must be taken before it takes this.
            if (sr != AVERROR(EAGAIN)) unsent = false;
            if (sr < 0 && sr != AVERROR(EAGAIN) && sr != AVERROR_EOF) note(sr);
        }
        int rr = avcodec_receive_frame(ctx, frame.get());
        if (rr == AVERROR(EAGAIN)) {
            if (draining) return Fed::Drained;  // neither output nor an end: nothing more will come
            if (unsent) note(rr);               // refused both ways: the packet is lost
            return Fed::NeedsMore;
        }
        if (rr == AVERROR_EOF) return Fed::Drained;
        if (rr < 0) {
            note(rr);
            if (++inARow > kMaxErrorsInARow) return draining ? Fed::Drained : Fed::NeedsMore;
            continue;
        }
        inARow = 0;
        if (!take()) return Fed::Stopped;
    }
    return Fed::Stopped;
}

}  // namespace kxe::ff
