#pragma once
// Picture buffers shared by the decoders of one stream. The steady decoder
// and an accurate seek's catch-up decoder never decode at once, so one set
// of buffers serves both: a catch-up starts on the pictures the steady
// decoder let go, already in memory, instead of faulting in fresh ones.
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Before avcodec_open2: the context's software pictures come from this
    // pool, which must outlive the context (pictures may outlive both).
    // Codecs that cannot decode into given buffers, palettes and hardware
    // frames keep FFmpeg's own allocator.
    void attach(AVCodecContext* ctx);

    // Buffers made so far, one per plane of a picture.
    int buffersMade() const { return made_.load(); }

private:
    struct Layout;
    static int getBuffer(AVCodecContext* ctx, AVFrame* frame, int flags);
    static AVBufferRef* allocate(void* opaque, size_t size);
    int get(AVCodecContext* ctx, AVFrame* frame);

    std::mutex m_;                    // guards layout_; frame threads ask at once
    std::shared_ptr<Layout> layout_;  // for the latest picture size
    std::atomic<int> made_{0};
};

}  // namespace kxe::ff
