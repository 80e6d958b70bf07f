#pragma once
// A decoded picture in BGRA (premultiplied alpha, opaque), top row first.
#include <cstdint>
#include <memory>
#include <vector>

namespace kxe {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row: at least width * 4, often more
    std::vector<uint8_t> pixels;  // at least stride * height bytes; what lies past each row's width is padding
    double pts = 0.0;             // media time in seconds
};

// Where the engine presents pictures. Called on the main thread, in
// presentation order; the sink keeps the last picture until told otherwise.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void presentFrame(std::shared_ptr<const VideoFrame> frame) = 0;
};

}  // namespace kxe
