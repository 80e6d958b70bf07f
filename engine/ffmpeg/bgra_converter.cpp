#include "engine/ffmpeg/bgra_converter.h"

#include <atomic>

namespace kxe::ff {

namespace {
// The sink keeps one, the player one, and one is being written.
constexpr size_t kPoolSize = 4;
}  // namespace

std::shared_ptr<VideoFrame> BgraConverter::takeFrame(int width, int height) {
    for (auto& f : pool_) {
        if (f.use_count() == 1) {
            // Pairs with the release of the last other owner's decrement.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (f->width != width || f->height != height) {
                f->width = width;
                f->height = height;
                f->stride = width * 4;
                f->pixels.assign(static_cast<size_t>(f->stride) * height, 0);
            }
            return f;
        }
    }
    auto f = std::make_shared<VideoFrame>();
    f->width = width;
    f->height = height;
    f->stride = width * 4;
    f->pixels.resize(static_cast<size_t>(f->stride) * height);
    if (pool_.size() < kPoolSize) pool_.push_back(f);
    return f;
}

std::shared_ptr<VideoFrame> BgraConverter::convert(const AVFrame* src, double pts) {
    if (!src || src->width <= 0 || src->height <= 0) return nullptr;
    if (!sws_ || src->width != width_ || src->height != height_ || src->format != format_) {
        // Same size in and out: no scaling, so the cheapest filter does.
        sws_.reset(sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), src->width,
                                  src->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
        if (!sws_) return nullptr;
        width_ = src->width;
        height_ = src->height;
        format_ = src->format;
    }
    auto out = takeFrame(src->width, src->height);
    uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->stride, 0, 0, 0};
    if (sws_scale(sws_.get(), src->data, src->linesize, 0, src->height, dst, dstStride) != src->height) return nullptr;
    out->pts = pts;
    return out;
}

}  // namespace kxe::ff
