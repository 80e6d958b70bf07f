#include "platform/ui/video_surface_view.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/draw_context.h"

namespace kxp {

bool PixelFrame::isValid() const {
    if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    if (stride < width * 4) return false;
    return byteCount >= size_t(stride) * size_t(height - 1) + size_t(width) * 4;
}

std::shared_ptr<VideoSurfaceView> VideoSurfaceView::create(CGRect frame) { return makeView<VideoSurfaceView>(frame); }

void VideoSurfaceView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::blackColor());
    setContentMode(UIViewContentMode::ScaleAspectFit);
}

bool VideoSurfaceView::setPixelFrame(PixelFrame frame) {
    KXP_ASSERT_MAIN_THREAD();
    if (!frame.isValid()) {
        NSLog("VideoSurfaceView: picture refused (%dx%d, stride %d, %zu bytes)", frame.width, frame.height,
              frame.stride, frame.byteCount);
        return false;
    }
    frame_ = std::move(frame);
    ++pictureCount_;
    markChanged();
    return true;
}

void VideoSurfaceView::clearPicture() {
    KXP_ASSERT_MAIN_THREAD();
    if (!frame_.pixels) return;
    frame_ = PixelFrame{};
    markChanged();
}

CGSize VideoSurfaceView::pictureSize() const {
    return hasPicture() ? CGSize{double(frame_.width), double(frame_.height)} : CGSize{0, 0};
}

CGRect VideoSurfaceView::pictureRect() const {
    // The size on screen now, so the picture follows a frame animation.
    CGRect b{bounds().origin, presentationFrame().size};
    if (!hasPicture()) return b;
    UIViewContentMode mode = contentMode();
    // Only the scaling modes make sense for video; the rest fit.
    if (mode != UIViewContentMode::ScaleToFill && mode != UIViewContentMode::ScaleAspectFill)
        mode = UIViewContentMode::ScaleAspectFit;
    return contentModeRect(pictureSize(), b, mode);
}

void VideoSurfaceView::drawContent(DrawContext& ctx) const {
    CGRect b{bounds().origin, presentationFrame().size};
    // The bars are black whatever the background.
    ctx.fillRect(b, UIColor::blackColor());
    if (!hasPicture()) return;
    ctx.save();
    ctx.clipToRect(b);
    ctx.drawBGRA(frame_.pixels.get(), frame_.width, frame_.height, frame_.stride, pictureRect());
    ctx.restore();
}

}  // namespace kxp
