#pragma once
// Inside the renderer: drawing a view tree, whole or in the two passes that
// lie either side of a video plane.
//
// A view draws in two parts: its head (background, sublayers, content) and,
// after its subviews, its tail (the border). With a plane, the plane view's
// head is the picture; every head and tail drawn before it in painter's
// order is the "below" pass, every one after it the "above" pass. The
// plane's ancestors (the chain) have their heads below and their tails
// above; the chain never holds a group (alpha below 1), so each pass can be
// drawn on its own surface and the three composed.
#include <unordered_set>

#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace kxp::render {

enum class Pass { All, Below, Above };

struct PassState {
    Pass pass = Pass::All;
    const UIView* plane = nullptr;                    // the plane view, for Below and Above
    const std::unordered_set<const UIView*>* chain = nullptr;  // the plane and its ancestors
    bool reached = false;                             // the plane's head has gone by

    // Whether what comes now in painter's order belongs to this pass.
    bool drawsNow() const { return pass == Pass::All || (pass == Pass::Below) != reached; }
};

void drawLayer(CairoDrawContext& ctx, const CALayer& layer);
// Draws `view` and its subtree, in the context whose origin is the view's
// superview's, as far as the pass goes.
void drawTree(CairoDrawContext& ctx, const UIView& view, PassState& state);

}  // namespace kxp::render
