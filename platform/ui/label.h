#pragma once
// UILabel: one or more lines of text, plain or attributed. Takes no touches
// (userInteractionEnabled is off, as on the platform).
#include <memory>
#include <string>

#include "platform/ui/attributed_string.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace kxp {

class UILabel : public UIView {
public:
    static std::shared_ptr<UILabel> create(CGRect frame = CGRectZero) { return makeView<UILabel>(frame); }
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    // Clears the attributed text.
    void setText(const std::string& text);
    NSAttributedStringPtr attributedText() const { return attributedText_; }
    // Also sets text to its characters; nullptr clears both.
    void setAttributedText(const NSAttributedStringPtr& text);

    UIFontPtr font() const { return font_; }
    void setFont(const UIFontPtr& font);  // nullptr: system font 17
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(const UIColorPtr& color);  // nullptr: black
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);  // 0: as many as the text needs
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);

    // The text's size on one line (or wrapped lines when numberOfLines != 1
    // and the label has a width); (0, 0) for no text.
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawContent(DrawContext& ctx) const override;
    CGRect drawingBounds() const override;

private:
    void changed();
    std::string text_;
    NSAttributedStringPtr attributedText_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    int numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::TruncatingTail;
};

}  // namespace kxp
