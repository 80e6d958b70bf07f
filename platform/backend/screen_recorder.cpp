/*
 * Films the screen into a video file. start draws one picture to learn the size, lets open build
 * the container, encoder and converter, submits that picture as frame 0 and starts a repeating
 * timer. Each tick passes the current picture to addFrame, which centres it on a square canvas,
 * converts it to YUV and hands it to Impl::encode. finish stops the timer, drains the encoder and
 * completes the file. timer_ tells whether a recording runs, impl_ holds the FFmpeg state, and
 * failed_ carries a failure from a tick to finish.
 */
#include "platform/backend/screen_recorder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/av/owners.h"
#include "platform/foundation/log.h"

namespace kxp {

// Members go in reverse order of declaration, so the encoder is freed before the container.
// `stream` belongs to `format` and must not be freed on its own or used after it.
struct ScreenRecorder::Impl {
    av::OutputContextPtr format;
    av::CodecContextPtr codec;
    av::FramePtr frame;
    av::PacketPtr packet;
    av::SwsPtr sws;
    AVStream* stream = nullptr;
    int side = 0;
    std::vector<uint8_t> canvas;  // BGRA, side x side

    // Sends a frame (nullptr flushes) and writes every packet that comes out.
    bool encode(AVFrame* f, std::string* error) {
        // One frame may yield no packet or several, so the loop below reads until the encoder
        // wants more input (EAGAIN) or is drained after a flush (EOF).
        int r = avcodec_send_frame(codec.get(), f);
        if (r < 0) {
            if (error) *error = "encoder: " + av::errorString(r);
            return false;
        }
        for (;;) {
            r = avcodec_receive_packet(codec.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                if (error) *error = "encoder: " + av::errorString(r);
                return false;
            }
            // Writing the header may change the stream's time base, so stamps are converted here.
            // With an encoder base of 1/30 and a stream base of 1/15360, 3 becomes 1536.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format.get(), packet.get());
            if (r < 0) {
                if (error) *error = "write: " + av::errorString(r);
                return false;
            }
        }
    }
};

ScreenRecorder::ScreenRecorder() = default;

ScreenRecorder::~ScreenRecorder() {
    if (isRecording()) finish();
}

bool ScreenRecorder::isRecording() const { return timer_ != nullptr; }

bool ScreenRecorder::start(const std::string& path, double fps, std::string* error) {
    KXP_ASSERT_MAIN_THREAD();
    if (isRecording()) {
        if (error) *error = "already recording";
        return false;
    }
    // Written as a negated range so that NaN is refused too.
    if (!(fps >= 1 && fps <= 120)) {
        if (error) *error = "the frame rate must be 1 to 120";
        return false;
    }
    renderer_.setNeedsRedraw();
    const PixelBuffer& first = renderer_.renderScreen();
    if (first.empty()) {
        if (error) *error = "the screen has nothing to record";
        return false;
    }
    fps_ = fps;
    path_ = path;
    // Even for 4:2:0, and the longer side either way up.
    int side = std::max(first.width, first.height);
    side += side % 2;
    if (!open(side, error)) {
        impl_.reset();
        return false;
    }
    startTime_ = RunLoop::main().now();
    lastPts_ = -1;
    written_ = 0;
    failed_ = false;
    addFrame(first, startTime_);
    // The timer keeps a bare `this`, so it must be invalidated before the recorder goes; the
    // destructor does so through finish.
    timer_ = Timer::timerWithTimeInterval(1.0 / fps_, true, [this](Timer&) {
        if (!failed_) addFrame(renderer_.renderScreen(), RunLoop::main().now());
    });
    RunLoop::main().addTimer(timer_, RunLoopMode::Common);
    return true;
}

bool ScreenRecorder::open(int side, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.side = side;
    AVFormatContext* fmt = nullptr;
    int r = avformat_alloc_output_context2(&fmt, nullptr, nullptr, path_.c_str());
    if (r < 0 || !fmt) return fail("no container for " + path_ + ": " + av::errorString(r));
    m.format.reset(fmt);

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return fail("no H.264 or MPEG-4 encoder in this FFmpeg");
    encoderName_ = codec->name;
    m.codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = m.codec.get();
    c->width = side;
    c->height = side;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, static_cast<int>(std::lround(fps_))};
    c->framerate = AVRational{static_cast<int>(std::lround(fps_)), 1};
    c->gop_size = static_cast<int>(std::lround(fps_)) * 2;
    c->thread_count = 2;
    // Must be set before avcodec_open2: such containers want the codec headers in their own
    // header, not in the packets.
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (encoderName_ == "libx264") {
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "23", 0);
    } else {
        c->bit_rate = 4'000'000;
    }
    r = avcodec_open2(c, codec, nullptr);
    if (r < 0) return fail(std::string("cannot open the ") + codec->name + " encoder: " + av::errorString(r));

    m.stream = avformat_new_stream(m.format.get(), nullptr);
    if (!m.stream) return fail("cannot add a video stream");
    m.stream->time_base = c->time_base;
    // Copied after the encoder is open, when its headers exist, and before the container header
    // that needs them.
    avcodec_parameters_from_context(m.stream->codecpar, c);
    if (!(m.format->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&m.format->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail("cannot write " + path_ + ": " + av::errorString(r));
    }
    r = avformat_write_header(m.format.get(), nullptr);
    if (r < 0) return fail("cannot start " + path_ + ": " + av::errorString(r));

    m.frame = av::makeFrame();
    m.packet = av::makePacket();
    m.frame->format = c->pix_fmt;
    m.frame->width = side;
    m.frame->height = side;
    if (av_frame_get_buffer(m.frame.get(), 0) < 0) return fail("out of memory for a frame");
    m.sws.reset(sws_getContext(side, side, AV_PIX_FMT_BGRA, side, side, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                               nullptr, nullptr));
    if (!m.sws) return fail("no BGRA to YUV conversion");
    m.canvas.assign(static_cast<size_t>(side) * side * 4, 0);
    return true;
}

bool ScreenRecorder::addFrame(const PixelBuffer& shown, TimeInterval time) {
    if (!impl_ || failed_ || shown.empty()) return false;
    // The stamp comes from elapsed time, not from a count, so a late tick leaves a gap instead of
    // speeding up the film. At 30 fps, 0.1 s gives 3.
    const int64_t pts = std::llround((time - startTime_) * fps_);
    // Stamps must rise: at 30 fps a picture at 0.11 s rounds to 3 again and is dropped.
    if (pts <= lastPts_) return false;
    Impl& m = *impl_;
    // The picture in the middle of the black square; a larger one (not
    // expected: the side is the longer edge) is cut to the square.
    std::fill(m.canvas.begin(), m.canvas.end(), 0);
    const int w = std::min(shown.width, m.side), h = std::min(shown.height, m.side);
    // A 100 x 200 picture in a side of 200 gets x0 = 50 and y0 = 0.
    const int x0 = (m.side - w) / 2, y0 = (m.side - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(&m.canvas[(static_cast<size_t>(y0 + y) * m.side + x0) * 4],
                    shown.data + static_cast<size_t>(y) * shown.stride, static_cast<size_t>(w) * 4);
    // The encoder may still hold a reference to the buffer of an earlier frame; in that case the
    // frame gets its own copy before sws_scale overwrites it.
    if (av_frame_make_writable(m.frame.get()) < 0) return false;
    const uint8_t* src[1] = {m.canvas.data()};
    const int srcStride[1] = {m.side * 4};
    sws_scale(m.sws.get(), src, srcStride, 0, m.side, m.frame->data, m.frame->linesize);
    m.frame->pts = pts;
    std::string why;
    if (!m.encode(m.frame.get(), &why)) {
        failed_ = true;
        NSLog("recording %s: %s", path_.c_str(), why.c_str());
        return false;
    }
    lastPts_ = pts;
    ++written_;
    return true;
}

bool ScreenRecorder::finish(std::string* error) {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!impl_) {
        if (error) *error = "not recording";
        return false;
    }
    std::string why;
    // Null flushes the frames the encoder still holds; after a failure the flush is skipped.
    bool ok = !failed_ && impl_->encode(nullptr, &why);
    // impl_ outlives start only if open wrote the header, which the trailer requires.
    int r = av_write_trailer(impl_->format.get());
    if (ok && r < 0) {
        ok = false;
        why = "cannot complete " + path_ + ": " + av::errorString(r);
    }
    if (ok && written_ == 0) {
        ok = false;
        why = "no frame was recorded";
    }
    // addFrame logs its reason without keeping it, so a general one is given here.
    if (failed_ && why.empty()) why = "the encoder failed earlier";
    impl_.reset();
    if (!ok && error) *error = why;
    return ok;
}

}  // namespace kxp
