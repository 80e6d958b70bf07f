#include "platform/ui/video_surface_view.h"

#include <algorithm>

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
    ++pictureVersion_;
    markTreeChanged();
    return true;
}

void VideoSurfaceView::clearPicture() {
    KXP_ASSERT_MAIN_THREAD();
    if (!frame_.pixels) return;
    frame_ = PixelFrame{};
    ++pictureVersion_;
    markTreeChanged();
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
    drawPicture(ctx, frame_, b, pictureRect());
}

void VideoSurfaceView::drawPicture(DrawContext& ctx, const PixelFrame& frame, CGRect b, CGRect p) {
    auto black = UIColor::blackColor();
    if (!frame.pixels) {
        ctx.fillRect(b, black);
        return;
    }
    // Black bars around the picture, whatever the background; the picture
    // itself covers the rest, so nothing is painted twice.
    const CGFloat x0 = std::max(b.minX(), p.minX()), x1 = std::min(b.maxX(), p.maxX());
    const CGFloat y0 = std::max(b.minY(), p.minY()), y1 = std::min(b.maxY(), p.maxY());
    ctx.fillRect(CGRectMake(b.minX(), b.minY(), b.width(), y0 - b.minY()), black);
    ctx.fillRect(CGRectMake(b.minX(), y1, b.width(), b.maxY() - y1), black);
    ctx.fillRect(CGRectMake(b.minX(), y0, x0 - b.minX(), y1 - y0), black);
    ctx.fillRect(CGRectMake(x1, y0, b.maxX() - x1, y1 - y0), black);
    ctx.save();
    ctx.clipToRect(b);
    ctx.drawOpaqueBGRA(frame.pixels.get(), frame.width, frame.height, frame.stride, p);
    ctx.restore();
}

}  // namespace kxp
