#pragma once
// The engine's VideoFrame: a decoded AVFrame held by reference (the
// decoder's own buffer, no copy), converted with swscale only when asked,
// straight to the size asked for. The AVFrame is never written once held,
// so any number of threads convert bands of it at once, each on a scaling
// context of its own from a shared cache.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/video_frame.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// Scaling contexts kept for the next conversion of the same shape (source
// size and format, destination size). A conversion takes one for itself and
// gives it back, so that bands converted at once each have their own. Any
// thread.
class ScalerCache {
public:
    struct Key {
        int srcWidth = 0, srcHeight = 0, format = -1, dstWidth = 0, dstHeight = 0;
        bool operator==(const Key&) const = default;
    };
    // At most this many idle contexts are kept; the longest idle go first.
    static constexpr size_t kMaxIdle = 32;

    // A kept context of that shape, or a new one; null when swscale cannot.
    SwsPtr take(const Key& key);
    void give(const Key& key, SwsPtr sws);
    size_t idleCount();

private:
    struct Entry {
        Key key;
        SwsPtr sws;
    };
    std::mutex mutex_;
    std::vector<Entry> idle_;  // guarded by mutex_; the longest idle first
};

class DecodedPicture final : public VideoFrame {
public:
    // nullptr when the frame cannot be converted: no size, a hardware
    // surface (transferred to memory before it gets here), or a format
    // swscale does not read.
    static std::shared_ptr<DecodedPicture> create(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache,
                                                  kxp::PictureShape shape = {});
    DecodedPicture(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache, kxp::PictureShape shape);

    bool convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override;

    // Calls of convertRows by every picture so far (the engine's tests).
    static uint64_t conversions() { return conversions_.load(); }

private:
    bool convertSlice(SwsContext* sws, int dstWidth, int dstHeight, int y0, int rows, uint8_t* out,
                      int stride) const;

    const FramePtr frame_;
    const std::shared_ptr<ScalerCache> cache_;
    static std::atomic<uint64_t> conversions_;
};

}  // namespace kxe::ff
