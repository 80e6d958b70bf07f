#pragma once
// The engine's decoded picture as the video surface's picture: the surface
// asks it for the rows it draws, and the engine converts just those.
#include <memory>

#include "engine/api/video_frame.h"
#include "platform/ui/video_picture.h"

namespace kxe {

class FramePicture final : public kxp::VideoPicture {
public:
    explicit FramePicture(std::shared_ptr<const VideoFrame> frame, SubtitleClearance clear = {})
        : frame_(std::move(frame)), clear_(clear) {}
    int width() const override { return frame_->width; }
    int height() const override { return frame_->height; }
    bool drawRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override {
        return frame_->convertRowsClearOf(dstWidth, dstHeight, y0, y1, out, stride, clear_);
    }
    kxp::PictureShape shape() const override { return frame_->shape; }
    bool yuvPlanes(kxp::YUVPlanes& out) const override { return frame_->yuvPlanes(out); }
    const std::shared_ptr<const VideoFrame>& frame() const { return frame_; }
    SubtitleClearance clearance() const { return clear_; }

private:
    const std::shared_ptr<const VideoFrame> frame_;
    const SubtitleClearance clear_;
};

}  // namespace kxe
