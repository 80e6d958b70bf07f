#pragma once
// RAII owners for FFmpeg objects, and a timestamp that keeps its time base.
// Nothing outside this header calls av_*_free / *_close directly.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace kxe::ff {

struct PacketDeleter { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct FrameDeleter { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct CodecContextDeleter { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
// For a context opened by avformat_open_input.
struct InputContextDeleter { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct SwrDeleter { void operator()(SwrContext* s) const { swr_free(&s); } };
struct SwsDeleter { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct FilterGraphDeleter { void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); } };
struct BufferRefDeleter { void operator()(AVBufferRef* b) const { av_buffer_unref(&b); } };

using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;

// A decoded subtitle (avcodec_decode_subtitle2 fills it in place).
class Subtitle {
public:
    Subtitle() = default;
    ~Subtitle() { avsubtitle_free(&s_); }
    Subtitle(const Subtitle&) = delete;
    Subtitle& operator=(const Subtitle&) = delete;
    AVSubtitle* get() { return &s_; }
    const AVSubtitle& operator*() const { return s_; }

private:
    AVSubtitle s_{};
};

inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }

// An AVDictionary owned for the length of a call that takes AVDictionary**.
class Dict {
public:
    Dict() = default;
    ~Dict() { av_dict_free(&d_); }
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;
    void set(const std::string& key, const std::string& value) { av_dict_set(&d_, key.c_str(), value.c_str(), 0); }
    void set(const std::string& key, int64_t value) { av_dict_set_int(&d_, key.c_str(), value, 0); }
    AVDictionary** addr() { return &d_; }
    AVDictionary* get() const { return d_; }
    int count() const { return av_dict_count(d_); }

private:
    AVDictionary* d_ = nullptr;
};

// A timestamp with its time base. AV_NOPTS_VALUE stays invalid through every
// conversion.
struct Timestamp {
    int64_t value = AV_NOPTS_VALUE;
    AVRational timeBase{1, AV_TIME_BASE};

    bool valid() const { return value != AV_NOPTS_VALUE; }
    double seconds() const { return valid() ? value * av_q2d(timeBase) : 0.0; }
    Timestamp rescaled(AVRational to) const {
        return valid() ? Timestamp{av_rescale_q(value, timeBase, to), to} : Timestamp{AV_NOPTS_VALUE, to};
    }
    // Counted from `origin`, in this time base (an invalid origin is 0).
    Timestamp since(const Timestamp& origin) const {
        if (!valid() || !origin.valid()) return *this;
        return Timestamp{value - origin.rescaled(timeBase).value, timeBase};
    }
    Timestamp plus(const Timestamp& span) const {
        return valid() && span.valid() ? Timestamp{value + span.rescaled(timeBase).value, timeBase} : *this;
    }
    static Timestamp fromSeconds(double s, AVRational tb) {
        return Timestamp{static_cast<int64_t>(s / av_q2d(tb) + (s >= 0 ? 0.5 : -0.5)), tb};
    }
};

// "Invalid data found when processing input" for an AVERROR.
inline std::string errorString(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, buf, sizeof buf);
    return buf;
}

}  // namespace kxe::ff
