/*
 * Draws a button's image and title side by side as one centred group, choosing both by the
 * control's state. Images, titles and title colours sit in maps keyed by state, and lookup
 * supplies the fallback when a state has no entry. The setters and state changes ask for a redraw,
 * and also for a new size where the content may differ. Measuring and drawing both take the font
 * from titleLabel_, so they agree on the title's width.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = makeView<UIButton>(CGRectZero);
    b->type_ = type;
    return b;
}

void UIButton::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    titleLabel_ = UILabel::create();
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
}

// The platform's fallback: the exact state, then selected or highlighted
// alone, then normal.
template <class T>
T UIButton::lookup(const std::map<UIControlState, T>& m, UIControlState state) {
    // With entries for normal and selected only, a button both selected and highlighted misses on
    // the combined state and then finds the selected entry. If nothing matches, the result is a
    // null pointer or an empty string.
    for (UIControlState s : {state, state & UIControlStateSelected, state & UIControlStateHighlighted,
                             UIControlStateNormal}) {
        auto it = m.find(s);
        if (it != m.end()) return it->second;
    }
    return T{};
}

void UIButton::refresh() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIButton::setImage(const UIImagePtr& image, UIControlState state) {
    auto it = images_.find(state);
    // Nothing is redrawn when the same image is set again or when a missing entry is cleared. A
    // null image removes the entry, so the state falls back through lookup.
    if (image ? (it != images_.end() && it->second == image) : it == images_.end()) return;
    if (image)
        images_[state] = image;
    else
        images_.erase(state);
    refresh();
}
UIImagePtr UIButton::imageForState(UIControlState state) const { return lookup(images_, state); }

void UIButton::setTitle(const std::string& title, UIControlState state) {
    auto it = titles_.find(state);
    if (it != titles_.end() && it->second == title) return;
    // An empty title is stored rather than erased, so it blanks this state instead of letting the
    // normal title show through.
    titles_[state] = title;
    refresh();
}
std::string UIButton::titleForState(UIControlState state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(const UIColorPtr& color, UIControlState state) {
    auto it = titleColors_.find(state);
    // Colours are compared by value; the stored pointer can be dereferenced because null is erased
    // below, never stored.
    if (color ? (it != titleColors_.end() && *it->second == *color) : it == titleColors_.end()) return;
    if (color)
        titleColors_[state] = color;
    else
        titleColors_.erase(state);
    // A colour does not affect the size, so a redraw is enough and refresh is not needed.
    setNeedsDisplay();
}
UIColorPtr UIButton::titleColorForState(UIControlState state) const { return lookup(titleColors_, state); }

UIImagePtr UIButton::currentImage() const { return imageForState(state()); }
std::string UIButton::currentTitle() const { return titleForState(state()); }
UIColorPtr UIButton::currentTitleColor() const {
    auto c = titleColorForState(state());
    if (c) return c;
    return type_ == UIButtonType::System ? tintColor() : UIColor::whiteColor();
}

void UIButton::setSelected(bool selected) {
    UIControl::setSelected(selected);
    // The new state may select another image or title, which can change the size as well as the
    // look.
    refresh();
}
void UIButton::setHighlighted(bool highlighted) {
    UIControl::setHighlighted(highlighted);
    refresh();
}
void UIButton::setEnabled(bool enabled) {
    UIControl::setEnabled(enabled);
    refresh();
}

CGSize UIButton::intrinsicContentSize() const {
    CGSize s{0, 0};
    if (auto img = currentImage()) s = img->size();
    auto title = currentTitle();
    if (!title.empty()) {
        CGSize t = titleLabel_->font()->sizeWithText(title);
        // Widths add up and the taller part sets the height: a 20 by 20 image with a 41.3 by 18
        // title gives 62 by 20.
        s.width += std::ceil(t.width);
        s.height = std::max(s.height, std::ceil(t.height));
    }
    if (s.width == 0 && s.height == 0) return CGSize{30, 34};  // the platform's empty button
    return s;
}

CGRect UIButton::drawingBounds() const {
    // The image is drawn at its own size, centred: it may be larger than the button.
    CGRect b = bounds();
    auto img = currentImage();
    if (!img) return b;
    CGSize is = img->size();
    // For a 44 by 44 button with a 60 by 60 image and no title, the added rectangle runs from -38
    // to 82 across and -8 to 52 down, while the image covers -8 to 52 both ways.
    return CGRectUnion(b, CGRectMake(b.midX() - is.width, b.midY() - is.height / 2, 2 * is.width, is.height));
}

void UIButton::drawContent(DrawContext& ctx) const {
    CGRect b = bounds();
    auto img = currentImage();
    auto title = currentTitle();
    CGSize is = img ? img->size() : CGSize{0, 0};
    CGSize ts{0, 0};
    if (!title.empty()) ts = titleLabel_->font()->sizeWithText(title);
    CGFloat total = is.width + ts.width;
    // In a button 100 wide, a 20 wide image and a 40 wide title start at 20, putting the title at
    // 40. Content wider than the button gives a start left of its edge.
    CGFloat x = b.minX() + (b.width() - total) / 2;
    // Disabled buttons are drawn at half strength whatever their type; highlighting dims only the
    // System type.
    CGFloat alpha = isEnabled() ? (isHighlighted() && type_ == UIButtonType::System ? 0.5 : 1.0) : 0.5;
    if (img) {
        ctx.drawImage(*img, CGRectMake(x, b.minY() + (b.height() - is.height) / 2, is.width, is.height), alpha);
        x += is.width;
    }
    if (!title.empty()) {
        TextStyle style;
        style.font = titleLabel_->font();
        style.color = currentTitleColor();
        // The dimming is multiplied into the colour's own alpha, so a title colour at 0.8 is drawn
        // at 0.4 rather than 0.5.
        if (alpha < 1) style.color = style.color->colorWithAlphaComponent(style.color->alpha() * alpha);
        style.alignment = NSTextAlignment::Center;
        style.lineBreakMode = NSLineBreakMode::TruncatingMiddle;
        // The title gets its measured width plus one point, cut at the button's right edge, where
        // truncation takes over. The width goes negative if the image already reaches past that
        // edge, hence the clamp to 0 below.
        CGFloat w = std::min(ts.width + 1, b.maxX() - x);
        ctx.drawText(title, CGRectMake(x, b.minY(), std::max<CGFloat>(w, 0), b.height()), style);
    }
}

}  // namespace kxp
