/*
 * Paints the bar as a translucent light grey fill with a half-point darker line along its top
 * edge.
 */
#include "platform/ui/toolbar.h"

#include "platform/ui/draw_context.h"

namespace kxp {

void UIToolbar::drawContent(DrawContext& ctx) const {
    CGRect b = bounds();
    ctx.fillRect(b, UIColor::colorWithRed(0.97, 0.97, 0.97, 0.82));
    ctx.fillRect(CGRectMake(b.minX(), b.minY(), b.width(), 0.5), UIColor::colorWithWhite(0, 0.3));
}

}  // namespace kxp
