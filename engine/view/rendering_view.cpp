/*
 * Wraps engine frames as pictures for the video surface and keeps subtitles clear of the controls
 * in front. New frames, cover changes and layout passes all lead to refreshClearance(), which sets
 * the current frame again when its clearance changed.
 */
#include "engine/view/rendering_view.h"

#include "engine/view/frame_picture.h"

#include <algorithm>

#include "platform/foundation/run_loop.h"

namespace kxe {

std::shared_ptr<RenderingView> RenderingView::create(kxp::CGRect frame) {
    auto v = kxp::makeView<RenderingView>(frame);
    v->setContentMode(kxp::UIViewContentMode::ScaleAspectFit);
    return v;
}

void RenderingView::presentFrame(std::shared_ptr<const VideoFrame> frame) {
    KXP_ASSERT_MAIN_THREAD();
    if (!frame) return;
    // The surface holds the engine's frame; nothing is converted until drawn.
    if (!setPicture(std::make_shared<FramePicture>(frame, clear_))) return;
    // Kept only once the surface took the picture: a refused frame leaves the last one and the
    // count as they were.
    frame_ = std::move(frame);
    // A picture of another shape lands elsewhere under the cover.
    refreshClearance();
    ++presented_;
}

void RenderingView::setSubtitleCover(kxp::UIEdgeInsets covered) {
    KXP_ASSERT_MAIN_THREAD();
    cover_ = covered;
    refreshClearance();
}

void RenderingView::layoutSubviews() {
    VideoSurfaceView::layoutSubviews();
    refreshClearance();
}

SubtitleClearance RenderingView::clearanceFor(kxp::CGRect p) const {
    if (p.height() <= 0) return {};
    const double top = bounds().minY(), bottom = top + presentationFrame().size.height;
    // With bounds from 0 to 400 and a picture from 50 to 350, a bottom cover of 110 overlaps it by
    // 60, giving 0.2; a top cover of 40 ends above it, and the negative part clamps to 0. The cap
    // of 0.5 keeps both parts within the picture.
    const auto part = [&](double covered) { return std::clamp(covered / p.height(), 0.0, 0.5); };
    return SubtitleClearance{part(top + cover_.top - p.minY()), part(p.maxY() - (bottom - cover_.bottom))};
}

void RenderingView::refreshClearance() {
    const SubtitleClearance clear = clearanceFor(pictureRect());
    if (!frame_ || clear == clear_) return;
    // The same frame again, drawn with the subtitles moved: no new picture.
    if (setPicture(std::make_shared<FramePicture>(frame_, clear))) clear_ = clear;
}

void RenderingView::setScalingMode(ScalingMode mode) {
    switch (mode) {
        case ScalingMode::None: setContentMode(kxp::UIViewContentMode::Center); break;
        case ScalingMode::AspectFill: setContentMode(kxp::UIViewContentMode::ScaleAspectFill); break;
        case ScalingMode::Fill: setContentMode(kxp::UIViewContentMode::ScaleToFill); break;
        case ScalingMode::AspectFit: setContentMode(kxp::UIViewContentMode::ScaleAspectFit); break;
    }
}

}  // namespace kxe
