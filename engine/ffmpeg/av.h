#pragma once
// The FFmpeg owners under the engine's names, an owned dictionary, and a
// timestamp that keeps its time base.
extern "C" {
#include <libavutil/dict.h>
}

#include <string>

#include "platform/av/owners.h"

namespace kxe::ff {

// The owners (PacketPtr, FramePtr, ...) and errorString, by their engine
// names: kxe::ff::PacketPtr is kxp::av::PacketPtr.
using namespace kxp::av;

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

}  // namespace kxe::ff
