#pragma once
// PQ and HLG pictures tone-mapped to the screen's SDR with FFmpeg's own
// filters (zscale to linear light and BT.709 primaries, tonemap's Hable
// curve, back to BT.709), so that they are shown neither dim nor washed out.
#include <mutex>
#include <vector>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/picture_colour.h"

namespace kxe::ff {

// Filter graphs kept for the next picture of the same shape and colours; a
// picture takes one for itself and gives it back. Any thread.
class ToneMapCache {
public:
    static constexpr size_t kMaxIdle = 4;

    // The picture as full-range 8-bit planar RGB (AV_PIX_FMT_GBRP) at
    // width x height (zscale scales it on the way); null when the filters
    // cannot take it.
    FramePtr map(const AVFrame& hdr, const PictureColour& colour, int width, int height);
    size_t idleCount();

private:
    struct Key {
        int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0;
        PictureColour colour;
        bool operator==(const Key&) const = default;
    };
    struct Graph {
        Key key;
        FilterGraphPtr graph;
        AVFilterContext* src = nullptr;
        AVFilterContext* sink = nullptr;
    };
    static bool build(Graph& g);

    std::mutex mutex_;
    std::vector<Graph> idle_;       // guarded by mutex_; the longest idle first
    bool saidUnavailable_ = false;  // guarded by mutex_
};

}  // namespace kxe::ff
