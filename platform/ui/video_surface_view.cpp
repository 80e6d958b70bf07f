/*
 * Keeps one shared picture for a view and paints it, with black wherever it does not reach. Pixel
 * frames are wrapped as pictures, so both setters pass the same size check before the pointer is
 * swapped. Setting or clearing raises the version and marks the tree as changed; drawing then
 * reads the pointer, works out the target rectangle from the size on screen and hands both to a
 * static routine that uses no view state.
 */
#include "platform/ui/video_surface_view.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<VideoSurfaceView> VideoSurfaceView::create(CGRect frame) { return makeView<VideoSurfaceView>(frame); }

void VideoSurfaceView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::blackColor());
    setContentMode(UIViewContentMode::ScaleAspectFit);
}

bool VideoSurfaceView::setPicture(std::shared_ptr<const VideoPicture> picture) {
    KXP_ASSERT_MAIN_THREAD();
    // Checked before anything is assigned, so a refusal leaves the counters alone too. 32767 is
    // the limit PixelFrame::isValid sets as well: a picture 32768 wide is refused.
    if (!picture || picture->width() <= 0 || picture->height() <= 0 || picture->width() > 32767 ||
        picture->height() > 32767) {
        NSLog("VideoSurfaceView: picture refused (%dx%d)", picture ? picture->width() : 0,
              picture ? picture->height() : 0);
        return false;
    }
    picture_ = std::move(picture);
    ++pictureCount_;
    ++pictureVersion_;
    markTreeChanged();
    return true;
}

bool VideoSurfaceView::setPixelFrame(PixelFrame frame) {
    KXP_ASSERT_MAIN_THREAD();
    // Copied, not moved, because the log below still reads the fields; the copy shares the pixel
    // buffer.
    auto picture = BGRAPicture::create(frame);
    if (!picture) {
        NSLog("VideoSurfaceView: picture refused (%dx%d, stride %d, %zu bytes)", frame.width, frame.height,
              frame.stride, frame.byteCount);
        return false;
    }
    return setPicture(std::move(picture));
}

void VideoSurfaceView::clearPicture() {
    KXP_ASSERT_MAIN_THREAD();
    // Clearing an empty view leaves the version as it was, so no redraw is asked for.
    if (!picture_) return;
    picture_.reset();
    ++pictureVersion_;
    markTreeChanged();
}

CGSize VideoSurfaceView::pictureSize() const {
    return hasPicture() ? picture_->shownSize() : CGSize{0, 0};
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
    drawPicture(ctx, picture_.get(), b, pictureRect());
}

void VideoSurfaceView::drawPicture(DrawContext& ctx, const VideoPicture* picture, CGRect b, CGRect p) {
    auto black = UIColor::blackColor();
    if (!picture) {
        ctx.fillRect(b, black);
        return;
    }
    // Black bars around the picture, whatever the background; the picture
    // itself covers the rest, so nothing is painted twice.
    const CGFloat x0 = std::max(b.minX(), p.minX()), x1 = std::min(b.maxX(), p.maxX());
    // With an area of 100 x 100 and a picture at y 20, 60 high and full width, y0 is 20 and y1 is
    // 80: two bars 20 high, and side bars of no width.
    const CGFloat y0 = std::max(b.minY(), p.minY()), y1 = std::min(b.maxY(), p.maxY());
    ctx.fillRect(CGRectMake(b.minX(), b.minY(), b.width(), y0 - b.minY()), black);
    ctx.fillRect(CGRectMake(b.minX(), y1, b.width(), b.maxY() - y1), black);
    ctx.fillRect(CGRectMake(b.minX(), y0, x0 - b.minX(), y1 - y0), black);
    ctx.fillRect(CGRectMake(x1, y0, b.maxX() - x1, y1 - y0), black);
    ctx.save();
    // A filling picture can reach past the area; the clip cuts it there, and save/restore keeps
    // the clip from later drawing.
    ctx.clipToRect(b);
    ctx.drawPicture(*picture, p);
    ctx.restore();
}

}  // namespace kxp
