/*
 * Describes fonts to Pango and measures text in points. A UIFont owns one Pango description, fixed
 * in the constructor, and lays text out with it on the calling thread's measuring context. That
 * context gets its settings from configurePangoContext, which drawing contexts must go through too
 * if drawn text is to match its measured size. Ascender, descender and line height are worked out
 * together on first use and then kept.
 */
#include "platform/ui/font.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace kxp {

namespace detail {

const char* systemFontFamilies() { return "DejaVu Sans,WenQuanYi Micro Hei"; }

// At 72 dpi one point equals one unit. The options are copied into the context, so the local
// object is freed here.
void configurePangoContext(PangoContext* context) {
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    // Metrics must not snap to the pixel grid, or a label's natural size
    // would depend on the scale it is drawn at.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Rounded positions would make glyph advances whole units, and a long line would drift from
    // its true width.
    pango_context_set_round_glyph_positions(context, FALSE);
}

namespace {
// Releases the thread's context when the thread ends.
struct ThreadPangoContext {
    PangoContext* context = nullptr;
    ~ThreadPangoContext() {
        if (context) g_object_unref(context);
    }
};
}  // namespace

PangoContext* measuringPangoContext() {
    // Pango objects are not shared between threads: one context per thread.
    thread_local ThreadPangoContext holder;
    if (!holder.context) {
        holder.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        configurePangoContext(holder.context);
    }
    return holder.context;
}

}  // namespace detail

UIFontPtr UIFont::systemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(detail::systemFontFamilies(), size, false);
}

UIFontPtr UIFont::boldSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(detail::systemFontFamilies(), size, true);
}

UIFontPtr UIFont::fontWithName(const std::string& familyName, CGFloat size) {
    // The negated comparison also refuses a NaN size.
    if (familyName.empty() || !(size > 0)) return nullptr;
    return std::make_shared<UIFont>(familyName, size, false);
}

UIFont::UIFont(std::string family, CGFloat size, bool bold)
    : family_(std::move(family)), size_(size > 0 ? size : 0), bold_(bold), desc_(pango_font_description_new()) {
    pango_font_description_set_family(desc_, family_.c_str());
    pango_font_description_set_weight(desc_, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Absolute: the size is in user units (points), whatever the resolution.
    pango_font_description_set_absolute_size(desc_, std::max(1.0, size_ * PANGO_SCALE));
}

UIFont::~UIFont() { pango_font_description_free(desc_); }

UIFontPtr UIFont::fontWithSize(CGFloat size) const { return std::make_shared<UIFont>(family_, size, bold_); }

void UIFont::loadMetrics() const {
    // A negative ascender_ marks metrics not loaded yet; a real ascent is not negative, so the
    // work is done once.
    if (ascender_ >= 0) return;
    PangoContext* ctx = detail::measuringPangoContext();
    PangoFontMetrics* m = pango_context_get_metrics(ctx, desc_, nullptr);
    ascender_ = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    // Pango reports the descent as a positive distance below the baseline, hence the sign change.
    descender_ = -pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    // Taken from an empty one-line layout rather than ascent plus descent, so it equals the height
    // boundingSize gives for an empty line.
    lineHeight_ = boundingSize("", 0, 1).height;
}

CGFloat UIFont::ascender() const {
    loadMetrics();
    return ascender_;
}

CGFloat UIFont::descender() const {
    loadMetrics();
    return descender_;
}

CGFloat UIFont::lineHeight() const {
    loadMetrics();
    return lineHeight_;
}

CGSize UIFont::sizeWithText(const std::string& text) const { return boundingSize(text, 0, 1); }

CGSize UIFont::boundingSize(const std::string& text, CGFloat maxWidth, int numberOfLines) const {
    PangoLayout* layout = pango_layout_new(detail::measuringPangoContext());
    pango_layout_set_font_description(layout, desc_);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // With no width set, Pango breaks lines only at paragraph separators.
    if (maxWidth > 0) {
        pango_layout_set_width(layout, int(maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (numberOfLines == 1) {
        // Keeps newlines in the text from starting a second line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (maxWidth > 0) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else if (numberOfLines > 1) {
        // Pango reads a negative height as a number of lines per paragraph, not as a distance.
        pango_layout_set_height(layout, -numberOfLines);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    CGSize size{logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
    if (maxWidth > 0) size.width = std::min(size.width, maxWidth);
    return size;
}

}  // namespace kxp
