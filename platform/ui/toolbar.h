#pragma once
// UIToolbar, used only as a translucent frosted backdrop.
#include <memory>

#include "platform/ui/view.h"

namespace kxp {

class UIToolbar : public UIView {
public:
    static std::shared_ptr<UIToolbar> create(CGRect frame = CGRectZero) { return makeView<UIToolbar>(frame); }
    const char* className() const override { return "UIToolbar"; }
    // The bar's translucent white over what lies beneath.
    void drawContent(DrawContext& ctx) const override;
};

}  // namespace kxp
