#include "platform/render/tree_drawing.h"

#include <vector>

namespace kxp::render {

void drawLayer(CairoDrawContext& ctx, const CALayer& layer) {
    if (layer.isHidden() || !(layer.opacity() > 0)) return;
    CGRect f = layer.frame();
    CGRect b{{0, 0}, f.size};
    ctx.save();
    ctx.translate(f.minX(), f.minY());
    const bool group = layer.opacity() < 1;
    if (group) ctx.beginGroup();
    const CGFloat radius = layer.cornerRadius();
    ctx.fillRect(b, layer.backgroundColor(), radius);
    if (auto* g = dynamic_cast<const CAGradientLayer*>(&layer); g && !g->colors().empty()) {
        std::vector<GradientStop> stops;
        auto locations = g->effectiveLocations();
        for (size_t i = 0; i < g->colors().size(); ++i) stops.push_back({locations[i], g->colors()[i]});
        ctx.save();
        if (radius > 0) ctx.clipToRect(b, radius);
        ctx.fillLinearGradient(b, stops, g->startPoint(), g->endPoint());
        ctx.restore();
    }
    if (!layer.sublayers().empty()) {
        ctx.save();
        if (layer.masksToBounds()) ctx.clipToRect(b, radius);
        for (const auto& sub : layer.sublayers())
            if (sub) drawLayer(ctx, *sub);
        ctx.restore();
    }
    ctx.strokeRect(b, layer.borderColor(), layer.borderWidth(), radius);
    if (group) ctx.endGroup(layer.opacity());
    ctx.restore();
}

void drawTree(CairoDrawContext& ctx, const UIView& view, PassState& st) {
    if (view.isHidden() || view.layer()->isHidden()) return;
    const CGFloat alpha = view.presentationAlpha() * double(view.layer()->opacity());
    if (!(alpha > 0)) return;
    const bool onChain = st.chain && st.chain->count(&view);
    // Off the chain a view lies wholly in one pass.
    if (!onChain && !st.drawsNow()) return;
    const CGRect f = view.presentationFrame();
    const CALayer& layer = *view.layer();
    const bool clips = layer.masksToBounds();
    // Subviews may stick out of a view that does not clip, so only a
    // clipping view or a leaf can be passed over when it is out of sight;
    // never a view of the chain, which must see the plane go by.
    if (!onChain && (clips || view.subviews().empty()) && ctx.isClippedOut(f)) return;

    const bool isPlane = &view == st.plane;
    const bool head = !isPlane && st.drawsNow();
    ctx.save();
    ctx.translate(f.minX(), f.minY());
    const bool group = alpha < 1;  // never on the chain
    if (group) ctx.beginGroup();

    const CGRect local{{0, 0}, f.size};
    const CGFloat radius = layer.cornerRadius();
    if (head) ctx.fillRect(local, view.backgroundColor(), radius);

    ctx.save();
    if (clips) ctx.clipToRect(local, radius);
    if (head)
        for (const auto& sub : layer.sublayers())
            if (sub) drawLayer(ctx, *sub);
    // Content and subviews are in bounds coordinates.
    const CGPoint origin = view.bounds().origin;
    ctx.translate(-origin.x, -origin.y);
    if (head) view.drawContent(ctx);
    if (isPlane) st.reached = true;
    for (const auto& sub : view.subviews()) {
        if (st.pass == Pass::Below && st.reached) break;
        if (sub) drawTree(ctx, *sub, st);
    }
    ctx.restore();

    if (st.drawsNow()) ctx.strokeRect(local, layer.borderColor(), layer.borderWidth(), radius);
    if (group) ctx.endGroup(alpha);
    ctx.restore();
}

}  // namespace kxp::render
