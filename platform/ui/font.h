#pragma once
// UIFont: a face and a size in points, and text measurement with Pango.
//
// Sizes are points: a 17-point font is 17 units tall in view coordinates at
// any screen scale (Pango runs at 72 dpi with metric hinting off, so a
// measure does not change with the scale the text is drawn at). The system
// font is DejaVu Sans with WenQuanYi Micro Hei for CJK text, found through
// fontconfig; glyphs missing from both fall back to whatever fontconfig has.
#include <memory>
#include <string>

#include "platform/ui/geometry.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;

namespace kxp {

class UIFont;
using UIFontPtr = std::shared_ptr<UIFont>;

class UIFont {
public:
    static UIFontPtr systemFontOfSize(CGFloat size);
    static UIFontPtr boldSystemFontOfSize(CGFloat size);
    // A fontconfig family name ("DejaVu Sans Mono"); nullptr for an empty
    // name or a size <= 0.
    static UIFontPtr fontWithName(const std::string& familyName, CGFloat size);

    UIFont(std::string family, CGFloat size, bool bold);
    ~UIFont();
    UIFont(const UIFont&) = delete;
    UIFont& operator=(const UIFont&) = delete;

    const std::string& familyName() const { return family_; }
    CGFloat pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    UIFontPtr fontWithSize(CGFloat size) const;

    // Line metrics in points.
    CGFloat ascender() const;
    CGFloat descender() const;  // negative, as the platform's
    CGFloat lineHeight() const;

    // The size one line of UTF-8 text takes (no wrapping); width 0 and one
    // line's height for the empty text.
    CGSize sizeWithText(const std::string& text) const;
    // Wrapped at maxWidth (words, then characters); maxWidth <= 0 means no
    // limit. numberOfLines 0 means as many as needed.
    CGSize boundingSize(const std::string& text, CGFloat maxWidth, int numberOfLines = 0) const;

    // The Pango description (owned by the font).
    const PangoFontDescription* pangoDescription() const { return desc_; }

private:
    std::string family_;
    CGFloat size_;
    bool bold_;
    PangoFontDescription* desc_;
    mutable CGFloat ascender_ = -1, descender_ = 0, lineHeight_ = 0;
    void loadMetrics() const;
};

namespace detail {
// The family list of the system font.
const char* systemFontFamilies();
// A Pango context for measuring on this thread: 72 dpi, metric hinting off,
// glyph positions not rounded (what CairoDrawContext uses too).
PangoContext* measuringPangoContext();
// Applies the same settings to a context made for drawing.
void configurePangoContext(PangoContext* context);
}  // namespace detail

}  // namespace kxp
