#pragma once
// VideoSurfaceView: shows decoded pictures (BGRA, opaque: the alpha byte is
// not read) in its bounds, aspect-fit with black bars by default (contentMode ScaleToFill
// stretches, ScaleAspectFill fills and crops to the bounds). It keeps the
// last picture until told to drop it, so a stopped player still shows its
// final frame. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ui/view.h"

namespace kxp {

// A picture to show. `pixels` keeps the buffer alive; it may alias the
// owner of a decoded frame, so nothing is copied:
//
//     PixelFrame{f->width, f->height, f->stride, f->pixels.size(),
//                std::shared_ptr<const uint8_t>(f, f->pixels.data())}
struct PixelFrame {
    int width = 0;
    int height = 0;
    int stride = 0;         // bytes per row, at least width * 4
    size_t byteCount = 0;   // bytes reachable from pixels
    std::shared_ptr<const uint8_t> pixels;

    // Sizes positive, stride wide enough, buffer long enough.
    bool isValid() const;
};

class VideoSurfaceView : public UIView {
public:
    static std::shared_ptr<VideoSurfaceView> create(CGRect frame = CGRectZero);
    const char* className() const override { return "VideoSurfaceView"; }
    void initWithFrame(CGRect frame) override;

    // Shows the picture from the next frame drawn on. An invalid one is
    // refused (logged) and the current picture stays.
    bool setPixelFrame(PixelFrame frame);
    // Drops the picture; the view shows black.
    void clearPicture();
    bool hasPicture() const { return frame_.pixels != nullptr; }
    const PixelFrame& pixelFrame() const { return frame_; }
    // The picture's size in pixels (0 x 0 without one).
    CGSize pictureSize() const;
    // How many pictures were set (for redraw accounting and tests).
    uint64_t pictureCount() const { return pictureCount_; }
    // Grows with every new or dropped picture. A picture does not count as a
    // change of the view's display version: the renderer composes it as its
    // own plane, under the views above it, and follows this number instead.
    uint64_t pictureVersion() const { return pictureVersion_; }
    // Where the picture lands in the bounds for the current content mode.
    CGRect pictureRect() const;

    void drawContent(DrawContext& ctx) const override;
    // What drawContent draws, from values read beforehand: black over `area`
    // (the bounds on screen) outside `pictureRect`, the picture inside it.
    // Safe on any thread for a context of its own.
    static void drawPicture(DrawContext& ctx, const PixelFrame& frame, CGRect area, CGRect pictureRect);

private:
    PixelFrame frame_;
    uint64_t pictureCount_ = 0;
    uint64_t pictureVersion_ = 0;
};

}  // namespace kxp
