#include "engine/view/rendering_view.h"

#include "engine/view/frame_picture.h"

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
    if (setPicture(std::make_shared<FramePicture>(frame))) frame_ = std::move(frame);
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
