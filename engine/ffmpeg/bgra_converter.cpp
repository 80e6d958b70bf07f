#include "engine/ffmpeg/bgra_converter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>

namespace kxe::ff {

namespace {
// The sink keeps one, the player one, and one is being written.
constexpr size_t kPoolSize = 4;
// Bands start on rows that every chroma subsampling divides.
constexpr int kBandAlign = 16;
// Smaller pictures are not worth splitting.
constexpr int kMinBandRows = 128;
// swscale's vector code writes whole blocks of pixels (16 BGRA pixels at a
// time here, more with wider vectors): every row has room for a whole last
// block, and the buffer a tail past the last row, as FFmpeg's own have.
constexpr int kRowBlockPixels = 32;
constexpr size_t kBufferTailBytes = 64;

int defaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    // The decoder's frame threads want most of the cores.
    return static_cast<int>(std::clamp(cores / 4u, 1u, 4u));
}
}  // namespace

int bgraStride(int width) { return FFALIGN(width, kRowBlockPixels) * 4; }

size_t bgraBufferBytes(int width, int height) {
    return static_cast<size_t>(bgraStride(width)) * static_cast<size_t>(height) + kBufferTailBytes;
}

BgraConverter::BgraConverter(int threads, int64_t minBandPixels)
    : threads_(threads > 0 ? threads : defaultThreads()), minBandPixels_(std::max<int64_t>(minBandPixels, 0)) {}

BgraConverter::~BgraConverter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

std::shared_ptr<VideoFrame> BgraConverter::takeFrame(int width, int height) {
    auto shape = [&](VideoFrame& f) {
        f.width = width;
        f.height = height;
        f.stride = bgraStride(width);
        f.pixels.assign(bgraBufferBytes(width, height), 0);
    };
    for (auto& f : pool_) {
        if (f.use_count() == 1) {
            // Pairs with the release in the last other owner's decrement.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (f->width != width || f->height != height) shape(*f);
            return f;
        }
    }
    auto f = std::make_shared<VideoFrame>();
    shape(*f);
    if (pool_.size() < kPoolSize) pool_.push_back(f);
    return f;
}

bool BgraConverter::setUp(const AVFrame* src) {
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    if (!desc) return false;
    int count = 1;
    if (!(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) {
        count = std::clamp(src->height / kMinBandRows, 1, threads_);
        if (minBandPixels_ > 0) {
            const int64_t bySize = static_cast<int64_t>(src->width) * src->height / minBandPixels_;
            count = static_cast<int>(std::clamp<int64_t>(bySize, 1, count));
        }
    }
    int rows = (src->height / count + kBandAlign - 1) / kBandAlign * kBandAlign;
    bands_.clear();
    for (int y = 0; y < src->height; y += rows) {
        Band b;
        b.y = y;
        b.height = std::min(rows, src->height - y);
        // Same size in and out: no scaling, so the cheapest filter does.
        b.sws.reset(sws_getContext(src->width, b.height, fmt, src->width, b.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                   nullptr, nullptr));
        if (!b.sws) {
            bands_.clear();
            return false;
        }
        bands_.push_back(std::move(b));
    }
    width_ = src->width;
    height_ = src->height;
    format_ = src->format;
    while (workers_.size() + 1 < bands_.size()) {
        size_t band = workers_.size() + 1;
        // Written only on this thread, so readable here without the lock.
        workers_.emplace_back([this, band, seen = generation_] { workerMain(band, seen); });
    }
    return true;
}

bool BgraConverter::convertBand(const Band& band, const AVFrame* src, VideoFrame& dst) const {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    for (int p = 0; p < 4 && src->data[p]; ++p) {
        int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
        planes[p] = src->data[p] + static_cast<ptrdiff_t>(band.y >> shift) * src->linesize[p];
        strides[p] = src->linesize[p];
    }
    uint8_t* out[4] = {dst.pixels.data() + static_cast<size_t>(band.y) * dst.stride, nullptr, nullptr, nullptr};
    int outStride[4] = {dst.stride, 0, 0, 0};
    return sws_scale(band.sws.get(), planes, strides, 0, band.height, out, outStride) == band.height;
}

void BgraConverter::workerMain(size_t band, uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        if (band >= bands_.size()) continue;  // fewer bands this time
        const AVFrame* src = jobSrc_;
        VideoFrame* dst = jobDst_;
        lock.unlock();
        bool ok = convertBand(bands_[band], src, *dst);
        lock.lock();
        if (!ok) failed_ = true;
        if (--pending_ == 0) cv_.notify_all();
    }
}

std::shared_ptr<VideoFrame> BgraConverter::convert(const AVFrame* src, double pts) {
    if (!src || src->width <= 0 || src->height <= 0) return nullptr;
    if (bands_.empty() || src->width != width_ || src->height != height_ || src->format != format_) {
        if (!setUp(src)) return nullptr;
    }
    auto out = takeFrame(src->width, src->height);
    bool ok = true;
    if (bands_.size() > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobSrc_ = src;
            jobDst_ = out.get();
            pending_ = static_cast<int>(bands_.size()) - 1;
            failed_ = false;
            ++generation_;
        }
        cv_.notify_all();
        ok = convertBand(bands_[0], src, *out);
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return pending_ == 0; });
        ok = ok && !failed_;
    } else {
        ok = convertBand(bands_[0], src, *out);
    }
    if (!ok) return nullptr;
    out->pts = pts;
    return out;
}

}  // namespace kxe::ff
