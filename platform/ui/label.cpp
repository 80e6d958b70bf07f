/*
 * Holds a text, plain or attributed, and measures and draws it with the label's font. text_
 * mirrors the attributed string, so the empty checks read text_ alone. Setters that go through
 * changed() refresh both the intrinsic size and the drawing; colour, alignment and line break mode
 * only ask for a redraw.
 */
#include "platform/ui/label.h"

#include <cmath>

namespace kxp {

void UILabel::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setUserInteractionEnabled(false);
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
}

void UILabel::changed() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setText(const std::string& text) {
    // Equal text still goes on when an attributed text is set, since its attributes have to be
    // dropped.
    if (text == text_ && !attributedText_) return;
    text_ = text;
    attributedText_.reset();
    changed();
}

void UILabel::setAttributedText(const NSAttributedStringPtr& text) {
    // Null is never skipped: it clears the plain text as well.
    if (text && text == attributedText_) return;
    attributedText_ = text;
    text_ = text ? text->string() : std::string();
    changed();
}

void UILabel::setFont(const UIFontPtr& font) {
    UIFontPtr f = font ? font : UIFont::systemFontOfSize(17);
    if (f == font_) return;
    font_ = f;
    changed();
}

void UILabel::setTextColor(const UIColorPtr& color) {
    UIColorPtr c = color ? color : UIColor::blackColor();
    if (c == textColor_ || *c == *textColor_) return;
    textColor_ = c;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int n) {
    n = n < 0 ? 0 : n;
    if (numberOfLines_ == n) return;
    numberOfLines_ = n;
    changed();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    if (lineBreakMode_ == mode) return;
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (text_.empty()) return CGSize{0, 0};
    // Ranges without a font of their own take the label's font, as drawn.
    if (attributedText_ && numberOfLines_ == 1) return attributedText_->sizeWithDefaultFont(font_);
    CGFloat maxWidth = numberOfLines_ == 1 ? 0 : size.width;
    CGSize s = font_->boundingSize(text_, maxWidth, numberOfLines_);
    // Rounded up so that a frame in whole points still holds the text: 40.2 x 20.3 gives 41 x 21.
    return CGSize{std::ceil(s.width), std::ceil(s.height)};
}

CGSize UILabel::intrinsicContentSize() const {
    // With several lines the height follows from the present width; sizeThatFits does not read the
    // height passed here.
    CGFloat width = numberOfLines_ == 1 ? 0 : bounds().width();
    return sizeThatFits(CGSize{width, 0});
}

CGRect UILabel::drawingBounds() const {
    // Lines centred in a frame shorter than the text stick out above and below.
    CGRect b = bounds();
    if (text_.empty()) return b;
    int lines = numberOfLines_ == 0 ? 8 : numberOfLines_;
    CGFloat h = font_->lineHeight() * lines;
    // The negative inset grows the rect equally above and below: 3 lines of 20 in a height of 40
    // give 60, so 10 more on each side.
    return h > b.height() ? CGRectInset(b, 0, -(h - b.height()) / 2) : b;
}

void UILabel::drawContent(DrawContext& ctx) const {
    if (text_.empty()) return;
    TextStyle style;
    style.font = font_;
    style.color = textColor_;
    style.alignment = alignment_ == NSTextAlignment::Natural ? NSTextAlignment::Left : alignment_;
    style.lineBreakMode = lineBreakMode_;
    style.numberOfLines = numberOfLines_;
    if (attributedText_)
        ctx.drawAttributedText(*attributedText_, bounds(), style);
    else
        ctx.drawText(text_, bounds(), style);
}

}  // namespace kxp
