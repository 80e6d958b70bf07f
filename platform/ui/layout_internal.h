#pragma once
// Inside the view model: the constraint solver.
#include "platform/ui/view.h"

namespace kxp {

class LayoutEngine {
public:
    // Sets the frames of the parent's constrained subviews.
    static void solveSubviews(UIView& parent);
    // A view that others are constrained to moved or changed size.
    static void targetMoved(UIView& target);
    // The subtree under `root` is leaving its superview: drops every
    // constraint between a view inside it and one outside (the superview
    // included), wherever it is installed. Sizes and links inside stay.
    static void detachSubtree(UIView& root);
};

}  // namespace kxp
