#pragma once
// The engine's rendering view: a view that shows the pictures the engine
// presents (it is the player's VideoSink) and keeps the last one after the
// engine is shut down, until it is removed. Main thread only.
#include <memory>

#include "engine/api/video_frame.h"
#include "platform/ui/view.h"

namespace kxe {

class RenderingView : public kxp::UIView, public VideoSink {
public:
    static std::shared_ptr<RenderingView> create(kxp::CGRect frame = kxp::CGRectZero);

    const char* className() const override { return "KXRenderingView"; }

    void presentFrame(std::shared_ptr<const VideoFrame> frame) override;
    // The picture shown now, or null before the first one.
    std::shared_ptr<const VideoFrame> lastFrame() const { return frame_; }
    int64_t framesPresented() const { return presented_; }

private:
    std::shared_ptr<const VideoFrame> frame_;
    int64_t presented_ = 0;
};

}  // namespace kxe
