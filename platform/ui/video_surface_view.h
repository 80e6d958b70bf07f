#pragma once
// VideoSurfaceView: shows pictures (platform/ui/video_picture.h) in its
// bounds, aspect-fit with black bars by default (contentMode ScaleToFill
// stretches, ScaleAspectFill fills and crops to the bounds). It keeps the
// last picture until told to drop it, so a stopped player still shows its
// final frame. The picture is asked for exactly the pixels drawn, at the
// size drawn. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ui/video_picture.h"
#include "platform/ui/view.h"

namespace kxp {

class VideoSurfaceView : public UIView {
public:
    static std::shared_ptr<VideoSurfaceView> create(CGRect frame = CGRectZero);
    const char* className() const override { return "VideoSurfaceView"; }
    void initWithFrame(CGRect frame) override;

    // Shows the picture from the next frame drawn on. A null one, or one of
    // no size, is refused (logged) and the current picture stays.
    bool setPicture(std::shared_ptr<const VideoPicture> picture);
    // The same for BGRA pixels (held, not copied); an invalid frame is refused.
    bool setPixelFrame(PixelFrame frame);
    // Drops the picture; the view shows black.
    void clearPicture();
    bool hasPicture() const { return picture_ != nullptr; }
    const std::shared_ptr<const VideoPicture>& picture() const { return picture_; }
    // The picture's size as shown (its sample aspect and turn applied), in
    // pixels; 0 x 0 without one. The content mode fits this shape.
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
    static void drawPicture(DrawContext& ctx, const VideoPicture* picture, CGRect area, CGRect pictureRect);

private:
    std::shared_ptr<const VideoPicture> picture_;
    uint64_t pictureCount_ = 0;
    uint64_t pictureVersion_ = 0;
};

}  // namespace kxp
