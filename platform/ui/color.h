/*
 * Holds a color as four plain numbers and hands it out through factories that each make a new
 * shared object. There are no setters, so changing the alpha means taking a new object. Range
 * limits are left to the code that draws.
 */
#pragma once
// UIColor: an RGBA value, components as given (not clamped).
#include <memory>

#include "platform/ui/geometry.h"

namespace kxp {

class UIColor {
public:
    static std::shared_ptr<UIColor> colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
        return std::make_shared<UIColor>(r, g, b, a);
    }
    static std::shared_ptr<UIColor> colorWithWhite(CGFloat w, CGFloat a) { return colorWithRed(w, w, w, a); }
    static std::shared_ptr<UIColor> clearColor() { return colorWithRed(0, 0, 0, 0); }
    static std::shared_ptr<UIColor> whiteColor() { return colorWithRed(1, 1, 1, 1); }
    static std::shared_ptr<UIColor> blackColor() { return colorWithRed(0, 0, 0, 1); }
    static std::shared_ptr<UIColor> lightGrayColor() { return colorWithRed(2.0 / 3, 2.0 / 3, 2.0 / 3, 1); }
    static std::shared_ptr<UIColor> grayColor() { return colorWithRed(0.5, 0.5, 0.5, 1); }
    static std::shared_ptr<UIColor> darkGrayColor() { return colorWithRed(1.0 / 3, 1.0 / 3, 1.0 / 3, 1); }

    UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : red_(r), green_(g), blue_(b), alpha_(a) {}

    CGFloat red() const { return red_; }
    CGFloat green() const { return green_; }
    CGFloat blue() const { return blue_; }
    CGFloat alpha() const { return alpha_; }
    // Replaces the alpha instead of multiplying it: 0.5 on a color with alpha 0.5 gives 0.5, not
    // 0.25.
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat a) const { return colorWithRed(red_, green_, blue_, a); }
    // Compares the four components exactly. Two UIColorPtr compare by address, so dereference them
    // to compare colors.
    bool operator==(const UIColor&) const = default;

private:
    CGFloat red_, green_, blue_, alpha_;
};

using UIColorPtr = std::shared_ptr<UIColor>;

}  // namespace kxp
