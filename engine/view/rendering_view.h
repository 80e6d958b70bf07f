#pragma once
// The engine's rendering view: the platform's video surface, fed by the
// engine (the controller makes one and hands it to the engine as its sink).
// It keeps the last picture after the engine is shut down, until it is
// removed. Main thread only.
#include <memory>

#include "engine/api/video_frame.h"
#include "platform/ui/video_surface_view.h"

namespace kxe {

class RenderingView : public kxp::VideoSurfaceView, public VideoSink {
public:
    static std::shared_ptr<RenderingView> create(kxp::CGRect frame = kxp::CGRectZero);

    const char* className() const override { return "KXRenderingView"; }

    // Shown without a copy or a conversion: the surface holds the engine's
    // frame and converts what it draws of it.
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override;
    // As the content mode: None centres, AspectFit is the default.
    void setScalingMode(ScalingMode mode) override;
    // The picture shown now, or null before the first one.
    std::shared_ptr<const VideoFrame> lastFrame() const { return frame_; }
    uint64_t framesPresented() const { return presented_; }

    // What of the view's bounds, from its top and from its bottom, the
    // controls in front cover (left and right are not read): subtitles keep
    // out of it; zero gives them back their place.
    void setSubtitleCover(kxp::UIEdgeInsets covered);
    // The cover as parts of the picture's height, where it lands now.
    SubtitleClearance subtitleClearance() const { return clear_; }

    void layoutSubviews() override;

private:
    // Shows the frame again when where the picture lands moved the cover over it.
    void refreshClearance();
    SubtitleClearance clearanceFor(kxp::CGRect pictureRect) const;

    std::shared_ptr<const VideoFrame> frame_;
    uint64_t presented_ = 0;
    kxp::UIEdgeInsets cover_;
    SubtitleClearance clear_;  // of the picture set last
};

}  // namespace kxe
