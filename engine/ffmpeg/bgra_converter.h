#pragma once
// Decoded pictures to full-resolution BGRA VideoFrames. The frames come from
// a small pool: a frame nobody else holds any more is written again instead
// of allocating a new one. Presenter thread only.
#include <memory>
#include <vector>

#include "engine/api/video_frame.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

class BgraConverter {
public:
    // Null when the picture's format cannot be converted.
    std::shared_ptr<VideoFrame> convert(const AVFrame* src, double pts);

private:
    std::shared_ptr<VideoFrame> takeFrame(int width, int height);

    SwsPtr sws_;
    int width_ = 0, height_ = 0;
    int format_ = -1;
    std::vector<std::shared_ptr<VideoFrame>> pool_;
};

}  // namespace kxe::ff
