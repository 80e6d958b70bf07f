#include "engine/ffmpeg/picture_pool.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace kxe::ff {

namespace {
// The widest SIMD alignment FFmpeg asks of a plane's start (AVX-512), and
// the bytes its loops may read past a plane's end.
constexpr int kPlaneAlign = 64;
constexpr int kPlaneTail = 16;
}  // namespace

PicturePool::~PicturePool() {
    std::lock_guard<std::mutex> lock(m_);
    release();
}

void PicturePool::attach(AVCodecContext* ctx) {
    if (!(ctx->codec && (ctx->codec->capabilities & AV_CODEC_CAP_DR1))) return;
    ctx->opaque = this;
    ctx->get_buffer2 = &PicturePool::getBuffer;
}

int PicturePool::buffersMade() const {
    std::lock_guard<std::mutex> lock(m_);
    return made_;
}

int PicturePool::getBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    // Frame threads call this on their own copies of the context; opaque
    // comes along.
    auto* pool = static_cast<PicturePool*>(ctx->opaque);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const bool ours = pool && ctx->codec_type == AVMEDIA_TYPE_VIDEO && !ctx->hw_frames_ctx && desc &&
                      !(desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
    if (ours && pool->get(ctx, frame) == 0) return 0;
    return avcodec_default_get_buffer2(ctx, frame, flags);
}

AVBufferRef* PicturePool::allocate(void* opaque, size_t size) {
    ++static_cast<PicturePool*>(opaque)->made_;  // under m_: only get() draws from the pools
    // Zeroed, as FFmpeg's own: a decoder may read padding it never wrote.
    return av_buffer_allocz(size);
}

int PicturePool::get(AVCodecContext* ctx, AVFrame* frame) {
    std::lock_guard<std::mutex> lock(m_);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if ((format != format_ || frame->width != width_ || frame->height != height_) &&
        !layOut(ctx, frame->width, frame->height, format)) {
        return AVERROR(EINVAL);
    }
    int i = 0;
    for (; i < 4 && planes_[i]; ++i) {
        frame->buf[i] = av_buffer_pool_get(planes_[i]);
        if (!frame->buf[i]) {
            for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = linesize_[i];
    }
    for (; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

// FFmpeg's own layout: the coded size rounded as the codec needs, the width
// widened until every plane's rows meet the codec's alignment.
bool PicturePool::layOut(AVCodecContext* ctx, int width, int height, AVPixelFormat format) {
    release();
    int w = width, h = height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(ctx, &w, &h, align);
    int linesize[4] = {};
    for (bool unaligned = true; unaligned;) {
        if (av_image_fill_linesizes(linesize, format, w) < 0) return false;
        w += w & ~(w - 1);
        unaligned = false;
        for (int i = 0; i < 4; ++i) unaligned |= align[i] > 0 && linesize[i] % align[i] != 0;
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i) strides[i] = linesize[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return false;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        planes_[i] = av_buffer_pool_init2(sizes[i] + kPlaneTail + kPlaneAlign - 1, this, &PicturePool::allocate, nullptr);
        if (!planes_[i]) {
            release();
            return false;
        }
        linesize_[i] = linesize[i];
    }
    width_ = width;
    height_ = height;
    format_ = format;
    return true;
}

void PicturePool::release() {
    // Buffers still out are freed when their last picture goes.
    for (auto& p : planes_) av_buffer_pool_uninit(&p);
    linesize_ = {};
    width_ = height_ = 0;
    format_ = AV_PIX_FMT_NONE;
}

}  // namespace kxe::ff
