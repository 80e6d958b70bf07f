#include "engine/view/rendering_view.h"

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
    kxp::PixelFrame pf;
    pf.width = frame->width;
    pf.height = frame->height;
    pf.stride = frame->stride;
    pf.byteCount = frame->pixels.size();
    // Aliases the frame: the pixels live as long as the surface shows them.
    pf.pixels = std::shared_ptr<const uint8_t>(frame, frame->pixels.data());
    if (setPixelFrame(std::move(pf))) frame_ = std::move(frame);
}

}  // namespace kxe
