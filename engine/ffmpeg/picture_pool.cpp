#include "engine/ffmpeg/picture_pool.h"

#include <array>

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

// One picture size and format: a buffer pool per plane. A picture being
// handed out keeps its layout alive; a layout's pools go when the last
// buffer they made is freed.
struct PicturePool::Layout {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::array<int, 4> linesize{};
    std::array<AVBufferPool*, 4> planes{};

    ~Layout() {
        for (auto& p : planes) av_buffer_pool_uninit(&p);
    }
    bool fits(const AVFrame* f) const { return f->width == width && f->height == height && f->format == format; }

    // FFmpeg's own layout: the coded size rounded as the codec needs, the
    // width widened until every plane's rows meet the codec's alignment.
    static std::shared_ptr<Layout> make(AVCodecContext* ctx, const AVFrame* f, PicturePool* owner) {
        auto l = std::make_shared<Layout>();
        l->width = f->width;
        l->height = f->height;
        l->format = static_cast<AVPixelFormat>(f->format);
        int w = f->width, h = f->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(ctx, &w, &h, align);
        int linesize[4] = {};
        for (bool unaligned = true; unaligned;) {
            if (av_image_fill_linesizes(linesize, l->format, w) < 0) return nullptr;
            w += w & ~(w - 1);
            unaligned = false;
            for (int i = 0; i < 4; ++i) unaligned |= align[i] > 0 && linesize[i] % align[i] != 0;
        }
        ptrdiff_t strides[4];
        for (int i = 0; i < 4; ++i) strides[i] = linesize[i];
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, l->format, h, strides) < 0) return nullptr;
        for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
            l->planes[i] = av_buffer_pool_init2(sizes[i] + kPlaneTail + kPlaneAlign - 1, owner, &PicturePool::allocate, nullptr);
            if (!l->planes[i]) return nullptr;
            l->linesize[i] = linesize[i];
        }
        return l;
    }
};

void PicturePool::attach(AVCodecContext* ctx) {
    if (!(ctx->codec && (ctx->codec->capabilities & AV_CODEC_CAP_DR1))) return;
    ctx->opaque = this;
    ctx->get_buffer2 = &PicturePool::getBuffer;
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
    ++static_cast<PicturePool*>(opaque)->made_;
    // Zeroed, as FFmpeg's own: a decoder may read padding it never wrote.
    return av_buffer_allocz(size);
}

int PicturePool::get(AVCodecContext* ctx, AVFrame* frame) {
    std::shared_ptr<Layout> layout;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!layout_ || !layout_->fits(frame)) layout_ = Layout::make(ctx, frame, this);
        layout = layout_;
    }
    if (!layout) return AVERROR(EINVAL);
    // Outside the lock: a plane's pool takes its own, and a fresh buffer
    // takes a while to fault in.
    int i = 0;
    for (; i < 4 && layout->planes[i]; ++i) {
        frame->buf[i] = av_buffer_pool_get(layout->planes[i]);
        if (!frame->buf[i]) {
            for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = layout->linesize[i];
    }
    for (; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace kxe::ff
