#pragma once
// The engine's VideoFrame: a decoded AVFrame held by reference (the
// decoder's own buffer, no copy), converted with swscale only when asked,
// straight to the size asked for, by the colours it declares. The AVFrame is
// never written once held, so any number of threads convert bands of it at
// once, each on a scaling context of its own from a shared cache.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/video_frame.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/picture_colour.h"
#include "engine/ffmpeg/tone_map.h"

namespace kxe::ff {

// Scaling contexts kept for the next conversion of the same shape (source
// size, format, matrix and range, destination size). A conversion takes one
// for itself and gives it back, so that bands converted at once each have
// their own. Any thread.
class ScalerCache {
public:
    struct Key {
        int srcWidth = 0, srcHeight = 0, format = -1, dstWidth = 0, dstHeight = 0;
        AVColorSpace matrix = AVCOL_SPC_SMPTE170M;
        bool fullRange = false;
        bool operator==(const Key&) const = default;
        // What the context writes: BGRA, or planar RGB to interleave.
        AVPixelFormat written() const {
            return scaledOutput(static_cast<AVPixelFormat>(format), srcHeight, dstHeight);
        }
    };
    // At most this many idle contexts are kept; the longest idle go first.
    static constexpr size_t kMaxIdle = 32;

    // A kept context of that shape, or a new one; null when swscale cannot.
    SwsPtr take(const Key& key);
    void give(const Key& key, SwsPtr sws);
    size_t idleCount();

    // The tone-mapping graphs of the pictures converted through this cache.
    ToneMapCache& toneMaps() { return toneMaps_; }

private:
    struct Entry {
        Key key;
        SwsPtr sws;
    };
    std::mutex mutex_;
    std::vector<Entry> idle_;  // guarded by mutex_; the longest idle first
    ToneMapCache toneMaps_;
};

class DecodedPicture final : public VideoFrame {
public:
    // nullptr when the frame cannot be converted: no size, a hardware
    // surface (transferred to memory before it gets here), or a format
    // swscale does not read. `stream`: what the stream declares, for what
    // the frame leaves unsaid.
    static std::shared_ptr<DecodedPicture> create(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache,
                                                  kxp::PictureShape shape = {}, const ColourTags& stream = {});
    DecodedPicture(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache, kxp::PictureShape shape,
                   const PictureColour& colour);

    bool convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override;
    bool yuvPlanes(kxp::YUVPlanes& out) const override;

    // Calls of convertRows by every picture so far (the engine's tests).
    static uint64_t conversions() { return conversions_.load(); }

    // Tone-mapped copies an HDR picture keeps: the screen's size and a
    // screenshot's.
    static constexpr size_t kTonedSizes = 2;

private:
    // What swscale reads for a conversion to dstWidth x dstHeight, and the
    // colours to read it by: the frame, or for HDR its tone-mapped copy at
    // that size when smaller (tone-mapping costs by the pixel), else at the
    // picture's own; made by the first conversion that needs it.
    std::shared_ptr<const AVFrame> source(int dstWidth, int dstHeight, PictureColour& colour) const;
    bool convertSlice(SwsContext* sws, const ScalerCache::Key& key, const AVFrame& src, int y0, int rows, uint8_t* out,
                      int stride) const;
    // 8-bit 4:2:0 made smaller: scaled as YUV planes, then converted.
    bool convertViaYuv(SwsContext* sws, const ScalerCache::Key& key, const AVFrame& src, int y0, int rows, uint8_t* out,
                       int stride) const;
    // The frame scaled to width x height as 4:2:2 planes, kept for the next
    // band of that size; null when swscale cannot.
    std::shared_ptr<const AVFrame> scaledPlanes(SwsContext* sws, const AVFrame& src, int width, int height) const;

    const FramePtr frame_;
    const std::shared_ptr<ScalerCache> cache_;
    const PictureColour colour_;
    const std::shared_ptr<const AVFrame> frameRef_;  // frame_, for source()
    mutable std::mutex toneMutex_;                   // held while a copy is made, so bands wait for it
    mutable std::vector<std::shared_ptr<const AVFrame>> toned_;  // guarded by toneMutex_; the oldest first
    mutable bool toneFailed_ = false;                            // guarded by toneMutex_
    mutable std::mutex scaledMutex_;                             // held while the planes are scaled
    mutable std::shared_ptr<const AVFrame> scaled_;              // guarded by scaledMutex_
    static std::atomic<uint64_t> conversions_;
};

}  // namespace kxe::ff
