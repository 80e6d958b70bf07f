#include "platform/ui/cairo_draw_context.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/video_picture.h"

namespace kxp {

namespace {

bool visible(const UIColorPtr& c) { return c && c->alpha() > 0; }

void setColor(cairo_t* cr, const UIColor& c) {
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    cairo_set_source_rgba(cr, clamp(c.red()), clamp(c.green()), clamp(c.blue()), clamp(c.alpha()));
}

void appendPath(cairo_t* cr, const DrawPath& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case DrawPath::Op::Move: cairo_move_to(cr, e.a, e.b); break;
            case DrawPath::Op::Line: cairo_line_to(cr, e.a, e.b); break;
            case DrawPath::Op::Curve: cairo_curve_to(cr, e.a, e.b, e.c, e.d, e.e, e.f); break;
            case DrawPath::Op::Arc: cairo_arc(cr, e.a, e.b, e.c, e.d, e.e); break;
            case DrawPath::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void appendRect(cairo_t* cr, CGRect r, CGFloat radius) {
    if (radius > 0) {
        DrawPath p;
        p.addRoundedRect(r, radius);
        appendPath(cr, p);
    } else {
        cairo_new_path(cr);
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    }
}

}  // namespace

CairoDrawContext::CairoDrawContext(cairo_t* cr, CGFloat scale) : cr_(cairo_reference(cr)), scale_(scale) {}

CairoDrawContext::~CairoDrawContext() {
    if (pango_) g_object_unref(pango_);
    cairo_destroy(cr_);
}

void CairoDrawContext::save() { cairo_save(cr_); }
void CairoDrawContext::restore() { cairo_restore(cr_); }
void CairoDrawContext::translate(CGFloat dx, CGFloat dy) { cairo_translate(cr_, dx, dy); }

void CairoDrawContext::clipToRect(CGRect rect, CGFloat cornerRadius) {
    appendRect(cr_, rect, cornerRadius);
    cairo_clip(cr_);
}

void CairoDrawContext::clipToPath(const DrawPath& path) {
    appendPath(cr_, path);
    cairo_clip(cr_);
}

bool CairoDrawContext::isClippedOut(CGRect rect) const {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return rect.maxX() <= x1 || rect.minX() >= x2 || rect.maxY() <= y1 || rect.minY() >= y2 || x2 <= x1 || y2 <= y1;
}

void CairoDrawContext::fillRect(CGRect rect, const UIColorPtr& color, CGFloat cornerRadius) {
    if (!visible(color) || rect.isEmpty()) return;
    setColor(cr_, *color);
    appendRect(cr_, rect, cornerRadius);
    cairo_fill(cr_);
}

void CairoDrawContext::strokeRect(CGRect rect, const UIColorPtr& color, CGFloat lineWidth, CGFloat cornerRadius) {
    if (!visible(color) || !(lineWidth > 0) || rect.isEmpty()) return;
    // Inside the edge, as a layer's border: the outer edge follows the corner.
    CGFloat half = std::min(lineWidth, std::min(rect.width(), rect.height()) / 2) / 2;
    CGRect inner{{rect.minX() + half, rect.minY() + half}, {rect.width() - 2 * half, rect.height() - 2 * half}};
    setColor(cr_, *color);
    appendRect(cr_, inner, std::max(0.0, cornerRadius - half));
    cairo_set_line_width(cr_, 2 * half);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
}

void CairoDrawContext::fillPath(const DrawPath& path, const UIColorPtr& color) {
    if (!visible(color) || path.isEmpty()) return;
    setColor(cr_, *color);
    appendPath(cr_, path);
    cairo_fill(cr_);
}

void CairoDrawContext::strokePath(const DrawPath& path, const UIColorPtr& color, CGFloat lineWidth) {
    if (!visible(color) || path.isEmpty() || !(lineWidth > 0)) return;
    setColor(cr_, *color);
    appendPath(cr_, path);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

void CairoDrawContext::fillLinearGradient(CGRect rect, const std::vector<GradientStop>& stops, CGPoint start,
                                          CGPoint end) {
    if (stops.empty() || rect.isEmpty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(rect.minX() + start.x * rect.width(),
                                                     rect.minY() + start.y * rect.height(),
                                                     rect.minX() + end.x * rect.width(),
                                                     rect.minY() + end.y * rect.height());
    for (const auto& s : stops) {
        if (!s.color) continue;
        auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
        cairo_pattern_add_color_stop_rgba(p, clamp(s.location), clamp(s.color->red()), clamp(s.color->green()),
                                          clamp(s.color->blue()), clamp(s.color->alpha()));
    }
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr_, p);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
}

void CairoDrawContext::paintSurface(cairo_surface_t* surface, int width, int height, CGRect rect, CGFloat alpha) {
    if (width <= 0 || height <= 0 || rect.isEmpty() || !(alpha > 0) || isClippedOut(rect)) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_translate(cr_, rect.minX(), rect.minY());
    cairo_scale(cr_, rect.width() / width, rect.height() / height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr_);
    // Pad so that scaled edges are not blended with transparent black.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    if (alpha >= 1)
        cairo_paint(cr_);
    else
        cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
}

void CairoDrawContext::drawImage(const UIImage& image, CGRect rect, CGFloat alpha) {
    paintSurface(image.surface(), image.pixelWidth(), image.pixelHeight(), rect, std::min(alpha, 1.0));
}

void CairoDrawContext::drawBGRA(const uint8_t* pixels, int width, int height, int stride, CGRect rect) {
    drawPixels(pixels, width, height, stride, rect, false);
}

void CairoDrawContext::drawPixels(const uint8_t* pixels, int width, int height, int stride, CGRect rect, bool opaque) {
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return;
    if (stride % 4 != 0) {
        // Cairo wants rows on 4-byte boundaries: repack.
        std::vector<uint8_t> packed(size_t(width) * 4 * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(width) * 4, pixels + size_t(y) * size_t(stride),
                        size_t(width) * 4);
        drawPixels(packed.data(), width, height, width * 4, rect, opaque);
        return;
    }
    // Cairo only reads from a source surface, so the pixels are not copied.
    // RGB24 is the same bytes with the alpha byte ignored.
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels),
                                                             opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width,
                                                             height, stride);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) paintSurface(s, width, height, rect, 1.0);
    cairo_surface_destroy(s);
}

void CairoDrawContext::drawPicture(const VideoPicture& picture, CGRect rect) {
    if (rect.isEmpty() || isClippedOut(rect)) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
        // Turned or mirrored: the picture at its own size, scaled by Cairo.
        const int w = picture.width(), h = picture.height();
        std::vector<uint8_t> pixels(VideoPicture::bufferBytes(w, h));
        if (picture.drawRows(w, h, 0, h, pixels.data(), VideoPicture::rowBytes(w)))
            drawPixels(pixels.data(), w, h, VideoPicture::rowBytes(w), rect, true);
        return;
    }
    // In device pixels from here on.
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    const int px = int(std::lround(x0)), py = int(std::lround(y0));
    const int width = int(std::lround(x1)) - px, height = int(std::lround(y1)) - py;
    // The rows of the picture that the clip shows.
    const int r0 = std::clamp(int(std::floor(cy0)) - py, 0, std::max(height, 0));
    const int r1 = std::clamp(int(std::ceil(cy1)) - py, 0, std::max(height, 0));
    if (width > 0 && r1 > r0 && cx1 > px && cx0 < px + width) {
        // One buffer per thread, kept: bands of a large picture are drawn
        // on several threads at once, every frame.
        thread_local std::vector<uint8_t> rows;
        const int stride = VideoPicture::rowBytes(width);
        const size_t bytes = VideoPicture::bufferBytes(width, r1 - r0);
        if (rows.size() < bytes) rows.resize(bytes);
        if (picture.drawRows(width, height, r0, r1, rows.data(), stride)) {
            cairo_surface_t* s =
                cairo_image_surface_create_for_data(rows.data(), CAIRO_FORMAT_RGB24, width, r1 - r0, stride);
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                cairo_set_source_surface(cr_, s, px, py + r0);
                cairo_new_path(cr_);
                cairo_rectangle(cr_, px, py + r0, width, r1 - r0);
                cairo_fill(cr_);
            }
            cairo_surface_destroy(s);
        }
    }
    cairo_restore(cr_);
}

PangoLayout* CairoDrawContext::makeLayout(const std::string& text, CGRect rect, const TextStyle& style) {
    if (!pango_) {
        pango_ = pango_cairo_create_context(cr_);
        detail::configurePangoContext(pango_);
    }
    pango_cairo_update_context(cr_, pango_);
    PangoLayout* layout = pango_layout_new(pango_);
    UIFontPtr font = style.font ? style.font : UIFont::systemFontOfSize(17);
    pango_layout_set_font_description(layout, font->pangoDescription());
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    if (rect.width() > 0) pango_layout_set_width(layout, int(rect.width() * PANGO_SCALE));

    switch (style.alignment) {
        case NSTextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case NSTextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        case NSTextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }

    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    switch (style.lineBreakMode) {
        case NSLineBreakMode::TruncatingHead: ellipsize = PANGO_ELLIPSIZE_START; break;
        case NSLineBreakMode::TruncatingMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
        case NSLineBreakMode::TruncatingTail: ellipsize = PANGO_ELLIPSIZE_END; break;
        default: break;
    }
    pango_layout_set_wrap(layout, style.lineBreakMode == NSLineBreakMode::CharWrapping ? PANGO_WRAP_CHAR
                                                                                        : PANGO_WRAP_WORD_CHAR);
    if (style.numberOfLines == 1) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        // One line that does not fit is cut at the edge unless truncated.
        if (ellipsize == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);
    } else if (style.numberOfLines > 1) {
        pango_layout_set_height(layout, -style.numberOfLines);
    } else if (rect.height() > 0) {
        pango_layout_set_height(layout, int(rect.height() * PANGO_SCALE));
    }
    if (rect.width() > 0) pango_layout_set_ellipsize(layout, ellipsize);
    return layout;
}

void CairoDrawContext::showLayout(PangoLayout* layout, CGRect rect, const TextStyle& style) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double height = logical.height / double(PANGO_SCALE);
    double y = rect.minY();
    if (style.centerVertically) y += (rect.height() - height) / 2;
    double x = rect.minX();
    if (pango_layout_get_width(layout) < 0 && rect.width() > 0) {
        // Unbounded single line: place it by hand and clip at the rectangle.
        double width = logical.width / double(PANGO_SCALE);
        if (style.alignment == NSTextAlignment::Center) x += (rect.width() - width) / 2;
        if (style.alignment == NSTextAlignment::Right) x += rect.width() - width;
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, rect.minX(), rect.minY() - height, rect.width(), rect.height() + 2 * height);
        cairo_clip(cr_);
    }
    setColor(cr_, style.color ? *style.color : UIColor(0, 0, 0, 1));
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    if (pango_layout_get_width(layout) < 0 && rect.width() > 0) cairo_restore(cr_);
    cairo_new_path(cr_);
}

void CairoDrawContext::drawText(const std::string& text, CGRect rect, const TextStyle& style) {
    if (text.empty() || isClippedOut(rect)) return;
    if (style.color && !(style.color->alpha() > 0)) return;
    PangoLayout* layout = makeLayout(text, rect, style);
    showLayout(layout, rect, style);
    g_object_unref(layout);
}

void CairoDrawContext::drawAttributedText(const NSAttributedString& text, CGRect rect, const TextStyle& style) {
    if (text.length() == 0 || isClippedOut(rect)) return;
    PangoLayout* layout = makeLayout(text.string(), rect, style);
    PangoAttrList* list = detail::pangoAttributes(text);
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    showLayout(layout, rect, style);
    g_object_unref(layout);
}

void CairoDrawContext::beginGroup() { cairo_push_group(cr_); }

void CairoDrawContext::endGroup(CGFloat alpha) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

}  // namespace kxp
