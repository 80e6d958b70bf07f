/*
 * Turns drawing calls into Cairo operations on one retained cairo_t, with text laid out by Pango.
 * Shapes replace the current path through appendPath or appendRect and then fill, stroke or clip;
 * images and raw pixels meet in paintSurface. drawPicture picks between copying upright rows,
 * turning rows during the copy, and scaling the whole picture when the context itself is turned;
 * the last two place pixels with the matrix from shownFromDrawn. Text passes through makeLayout
 * and then showLayout. Source, line style and clip live on the shared cairo_t, so save and
 * restore, and beginGroup and endGroup, must be paired.
 */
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

// A null color counts as invisible, so callers may dereference the color once this returns true.
bool visible(const UIColorPtr& c) { return c && c->alpha() > 0; }

void setColor(cairo_t* cr, const UIColor& c) {
    // UIColor keeps components as given, so 1.2 is brought down to 1 and -0.1 up to 0 here.
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    cairo_set_source_rgba(cr, clamp(c.red()), clamp(c.green()), clamp(c.blue()), clamp(c.alpha()));
}

void appendPath(cairo_t* cr, const DrawPath& path) {
    // Cairo's current path is not part of what cairo_save keeps, so leftovers of an earlier path
    // are dropped first.
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case DrawPath::Op::Move: cairo_move_to(cr, e.a, e.b); break;
            case DrawPath::Op::Line: cairo_line_to(cr, e.a, e.b); break;
            case DrawPath::Op::Curve: cairo_curve_to(cr, e.a, e.b, e.c, e.d, e.e, e.f); break;
            // Centre, radius, start and end angle in radians. Cairo sweeps towards larger angles,
            // and joins an existing current point to the start of the arc with a line.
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

// The reference taken here is given back by cairo_destroy in the destructor, so the caller may
// release its own at any time.
CairoDrawContext::CairoDrawContext(cairo_t* cr, CGFloat scale) : cr_(cairo_reference(cr)), scale_(scale) {}

CairoDrawContext::~CairoDrawContext() {
    // Stays null until makeLayout first needs it, so a context that drew no text has nothing to
    // release.
    if (pango_) g_object_unref(pango_);
    cairo_destroy(cr_);
}

void CairoDrawContext::save() { cairo_save(cr_); }
void CairoDrawContext::restore() { cairo_restore(cr_); }
void CairoDrawContext::translate(CGFloat dx, CGFloat dy) { cairo_translate(cr_, dx, dy); }

void CairoDrawContext::clipToRect(CGRect rect, CGFloat cornerRadius) {
    appendRect(cr_, rect, cornerRadius);
    // Cairo intersects the new clip with the one in force; a clip grows back only through restore.
    // The call also consumes the path.
    cairo_clip(cr_);
}

void CairoDrawContext::clipToPath(const DrawPath& path) {
    appendPath(cr_, path);
    cairo_clip(cr_);
}

bool CairoDrawContext::isClippedOut(CGRect rect) const {
    double x1, y1, x2, y2;
    // The extents are the clip's bounding box in current coordinates, so false can still mean that
    // nothing shows. Edges that only touch count as outside: with a clip from 0 to 100, a
    // rectangle starting at x = 100 is out. An empty clip puts everything out.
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
    // Written as !(lineWidth > 0) so that NaN is turned away along with zero and negative widths.
    if (!visible(color) || !(lineWidth > 0) || rect.isEmpty()) return;
    // Inside the edge, as a layer's border: the outer edge follows the corner.
    CGFloat half = std::min(lineWidth, std::min(rect.width(), rect.height()) / 2) / 2;
    // Cairo strokes half the width on each side of the path. For a 100 x 40 rectangle and a width
    // of 4, half is 2, the path is 96 x 36, and the stroke covers the outer 4 units. A width of 60
    // is first cut to 20, which fills the rectangle without spilling over.
    CGRect inner{{rect.minX() + half, rect.minY() + half}, {rect.width() - 2 * half, rect.height() - 2 * half}};
    setColor(cr_, *color);
    // With a corner radius of 8 and half of 2, the path turns at 6 and the stroke's outer edge at
    // 8, as asked.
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
    // Round caps reach half the line width past each open end, so a stroke covers a little more
    // than its path.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

void CairoDrawContext::fillLinearGradient(CGRect rect, const std::vector<GradientStop>& stops, CGPoint start,
                                          CGPoint end) {
    if (stops.empty() || rect.isEmpty()) return;
    // start and end are fractions of the rectangle, not points: (0, 0) to (0, 1) runs from its top
    // edge to its bottom edge.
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
    // Past either end the nearest stop's color continues. If start.y is 0.25 and end.y is 1, the
    // top quarter is filled with the first color.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr_, p);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(cr_);
    // The context holds its own reference to the pattern, so this gives up only the one from its
    // creation.
    cairo_pattern_destroy(p);
}

void CairoDrawContext::paintSurface(cairo_surface_t* surface, int width, int height, CGRect rect, CGFloat alpha) {
    if (width <= 0 || height <= 0 || rect.isEmpty() || !(alpha > 0) || isClippedOut(rect)) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    // Move first, then scale: the offset is in the caller's units. Afterwards one unit is one
    // surface pixel, so 200 pixels shown 50 wide are scaled by 0.25.
    cairo_translate(cr_, rect.minX(), rect.minY());
    cairo_scale(cr_, rect.width() / width, rect.height() / height);
    // Cairo ties a source to the matrix in force when it is set, so this must come after the
    // translate and scale.
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr_);
    // Pad so that scaled edges are not blended with transparent black.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    if (alpha >= 1)
        cairo_paint(cr_);
    else
        cairo_paint_with_alpha(cr_, alpha);
    // Also brings back the previous source, so cr_ no longer refers to a surface whose pixels may
    // belong to drawPixels' caller.
    cairo_restore(cr_);
}

void CairoDrawContext::drawImage(const UIImage& image, CGRect rect, CGFloat alpha) {
    // Only the upper limit is applied here; paintSurface itself returns for an alpha of zero or
    // less.
    paintSurface(image.surface(), image.pixelWidth(), image.pixelHeight(), rect, std::min(alpha, 1.0));
}

void CairoDrawContext::drawBGRA(const uint8_t* pixels, int width, int height, int stride, CGRect rect) {
    // Not opaque, so the alpha byte counts, and Cairo takes the colors as already multiplied by
    // it.
    drawPixels(pixels, width, height, stride, rect, false);
}

void CairoDrawContext::drawPixels(const uint8_t* pixels, int width, int height, int stride, CGRect rect, bool opaque) {
    // A stride shorter than one row of 4-byte pixels is rejected, as reading such rows would run
    // into the next ones.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return;
    if (stride % 4 != 0) {
        // Cairo wants rows on 4-byte boundaries: repack.
        std::vector<uint8_t> packed(size_t(width) * 4 * size_t(height));
        // With a width of 3 and a stride of 14, the 12 pixel bytes of each row are copied and the
        // 2 bytes after them dropped.
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(width) * 4, pixels + size_t(y) * size_t(stride),
                        size_t(width) * 4);
        // The new stride is a multiple of 4, so this recurses only once. The packed buffer
        // outlives the call that draws from it.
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

namespace {

// Where the pixels of a picture drawn width x height before its turn land
// when shown, from the shown picture's top left: mirrored, then turned
// clockwise a quarter at a time.
cairo_matrix_t shownFromDrawn(const PictureShape& shape, double width, double height) {
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    if (shape.mirrored) {
        cairo_matrix_t flip;
        // Maps x to width - x: in a picture 4 wide, the left edge at 0 lands at 4.
        cairo_matrix_init(&flip, -1, 0, 0, 1, width, 0);
        cairo_matrix_multiply(&m, &m, &flip);
    }
    // cairo_matrix_multiply applies its first operand first, so each pass adds a turn after the
    // mirroring and the turns already in m.
    for (int i = 0; i < shape.quarterTurns % 4; ++i) {
        cairo_matrix_t turn;  // (x, y) -> (height - y, x)
        // For a picture 4 wide and 2 high, the top left corner (0, 0) goes to (2, 0) and the top
        // right (4, 0) to (2, 4): a clockwise quarter.
        cairo_matrix_init(&turn, 0, 1, -1, 0, height, 0);
        cairo_matrix_multiply(&m, &m, &turn);
        // After a quarter turn the 4 x 2 picture is 2 x 4, and the next turn has to work from that
        // height.
        std::swap(width, height);
    }
    return m;
}

// Rows [y0, y0 + rows) of a picture drawn `width` wide (BGRA, `stride`
// apart), painted where `toUser` puts the drawn picture's pixels, inside
// `clip`. Exact: one drawn pixel per pixel painted, picked, not blended.
bool paintDrawnRows(cairo_t* cr, const uint8_t* pixels, int width, int rows, int stride, int y0,
                    const cairo_matrix_t& toUser, CGRect clip, bool exact) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels), CAIRO_FORMAT_RGB24, width,
                                                             rows, stride);
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_matrix_t m, shift;
        // The buffer's first row is row y0 of the drawn picture, so it is moved there before
        // toUser applies.
        cairo_matrix_init_translate(&shift, 0, y0);
        cairo_matrix_multiply(&m, &shift, &toUser);
        // The rows' own area where they land, inside the clip.
        double x0 = 0, ya = 0, x1 = width, yb = rows;
        cairo_matrix_transform_point(&m, &x0, &ya);
        cairo_matrix_transform_point(&m, &x1, &yb);
        // A turn or mirroring can swap which corner is left or upper, hence the minimum and the
        // absolute size. This needs m as it is now, before the inversion below overwrites it.
        const CGRect area = CGRectIntersection(
            CGRectMake(std::min(x0, x1), std::min(ya, yb), std::fabs(x1 - x0), std::fabs(yb - ya)), clip);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        // A Cairo pattern matrix leads from the painted area back to the source, the reverse of m.
        // When m cannot be inverted or the area is empty, nothing is painted and the result is
        // still true.
        if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS && !area.isEmpty()) {
            cairo_pattern_set_matrix(p, &m);
            // Exact copies pick the nearest pixel, so nothing is blurred. Scaled ones blend, and
            // padding keeps their edges from mixing with transparent black.
            cairo_pattern_set_filter(p, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(p, exact ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
            cairo_set_source(cr, p);
            cairo_new_path(cr);
            cairo_rectangle(cr, area.minX(), area.minY(), area.width(), area.height());
            cairo_fill(cr);
        }
        cairo_pattern_destroy(p);
    }
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

bool CairoDrawContext::drawPicture(const VideoPicture& picture, CGRect rect) {
    // True means there is nothing left to do, which includes a picture wholly outside the clip;
    // false means that drawing failed.
    if (rect.isEmpty() || isClippedOut(rect)) return true;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // xy or yx is set when the context is rotated or skewed, and a negative xx or yy flips it. The
    // row paths below only handle an upright, positive scale.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
        return drawPictureTurned(picture, rect);
    }
    // In device pixels from here on.
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    cairo_save(cr_);
    // The clip stays where it is on the device, but its extents are now reported in device pixels,
    // matching px and py.
    cairo_identity_matrix(cr_);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    // Both edges are rounded and the size is taken from them, so neighbours that share an edge
    // meet without a gap. Edges at 10.4 and 20.6 become 10 and 21, a width of 11.
    const int px = int(std::lround(x0)), py = int(std::lround(y0));
    const int width = int(std::lround(x1)) - px, height = int(std::lround(y1)) - py;
    // The rows of the picture that the clip shows.
    const int r0 = std::clamp(int(std::floor(cy0)) - py, 0, std::max(height, 0));
    // Floor and ceil widen to whole rows. With py = 100, a height of 300 and a clip from 150.5 to
    // 250.2, rows 50 up to but not including 151 are drawn.
    const int r1 = std::clamp(int(std::ceil(cy1)) - py, 0, std::max(height, 0));
    bool ok = true;
    if (width > 0 && r1 > r0 && cx1 > px && cx0 < px + width) {
        const PictureShape shape = picture.shape();
        ok = shape.isUpright() ? drawUprightRows(picture, px, py, width, height, r0, r1)
                               : drawShapedRows(picture, shape, px, py, width, height, r0, r1);
    }
    cairo_restore(cr_);
    return ok;
}

// One buffer per thread, kept: bands of a large picture are drawn on
// several threads at once, every frame.
static std::vector<uint8_t>& bandRows(size_t bytes) {
    // The buffer only grows and keeps old contents, so callers must fill the rows they use. A
    // later call on the same thread hands out the same memory and may move it, so only one use can
    // be live at a time.
    thread_local std::vector<uint8_t> rows;
    if (rows.size() < bytes) rows.resize(bytes);
    return rows;
}

bool CairoDrawContext::drawUprightRows(const VideoPicture& picture, int px, int py, int width, int height, int r0,
                                       int r1) {
    const int stride = VideoPicture::rowBytes(width);
    // Holds just the shown rows: row r0 is at the start of the buffer, which is why the surface is
    // placed at py + r0 below.
    std::vector<uint8_t>& rows = bandRows(VideoPicture::bufferBytes(width, r1 - r0));
    if (!picture.drawRows(width, height, r0, r1, rows.data(), stride)) return false;
    cairo_surface_t* s = cairo_image_surface_create_for_data(rows.data(), CAIRO_FORMAT_RGB24, width, r1 - r0, stride);
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        // drawPicture has set the identity matrix, so these are device pixels and each buffer
        // pixel lands on one of them.
        cairo_set_source_surface(cr_, s, px, py + r0);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, px, py + r0, width, r1 - r0);
        cairo_fill(cr_);
    }
    cairo_surface_destroy(s);
    return ok;
}

// Drawn once at the size it has before its turn, then turned or mirrored
// while Cairo copies it in: no second conversion.
bool CairoDrawContext::drawShapedRows(const VideoPicture& picture, const PictureShape& shape, int px, int py,
                                      int width, int height, int r0, int r1) {
    // The size before the turn: a picture shown 1080 x 1920 after a quarter turn is drawn 1920 x
    // 1080.
    const int dw = shape.swapsAxes() ? height : width, dh = shape.swapsAxes() ? width : height;
    const int stride = VideoPicture::rowBytes(dw);
    cairo_matrix_t toDevice = shownFromDrawn(shape, dw, dh), at;
    cairo_matrix_init_translate(&at, px, py);
    // The turn comes first, around the picture's own origin, and the move to (px, py) second; the
    // other way round the offset would be turned too.
    cairo_matrix_multiply(&toDevice, &toDevice, &at);
    const CGRect clip = CGRectMake(px, py + r0, width, r1 - r0);
    if (!shape.swapsAxes()) {
        // Rows stay rows: only those shown are drawn (from the bottom up
        // when the picture is upside down).
        const bool upsideDown = shape.quarterTurns % 4 == 2;
        // Shown rows count from the other end when upside down: with dh = 100, shown rows 10 to 30
        // are drawn rows 70 to 90.
        const int s0 = upsideDown ? dh - r1 : r0, s1 = upsideDown ? dh - r0 : r1;
        std::vector<uint8_t>& rows = bandRows(VideoPicture::bufferBytes(dw, s1 - s0));
        if (!picture.drawRows(dw, dh, s0, s1, rows.data(), stride)) return false;
        return paintDrawnRows(cr_, rows.data(), dw, s1 - s0, stride, s0, toDevice, clip, true);
    }
    // Turned a quarter: every shown row needs a pixel of every drawn row, so
    // the picture is drawn whole once and each band of the screen takes its
    // part.
    auto whole = picture.drawnWhole(dw, dh);
    if (!whole) return false;
    bool ok = true;
    // The paint call stands before && ok, so a failed band does not keep the later ones from being
    // painted, yet the result stays false.
    for (const auto& b : whole->bands())
        ok = paintDrawnRows(cr_, b.pixels.get(), dw, b.y1 - b.y0, stride, b.y0, toDevice, clip, true) && ok;
    return ok;
}

// Turned or mirrored by the context: the picture at its own size, scaled,
// turned and mirrored by Cairo.
bool CairoDrawContext::drawPictureTurned(const VideoPicture& picture, CGRect rect) {
    const int w = picture.width(), h = picture.height(), stride = VideoPicture::rowBytes(w);
    std::vector<uint8_t> pixels(VideoPicture::bufferBytes(w, h));
    // All rows are drawn whatever the clip shows, into a buffer of this call's own instead of the
    // thread's.
    if (!picture.drawRows(w, h, 0, h, pixels.data(), stride)) return false;
    const PictureShape shape = picture.shape();
    // The rectangle's size before the turn, so that the turned picture fills it: for a quarter
    // turn into 90 x 160, dw is 160 and dh is 90.
    const double dw = shape.swapsAxes() ? rect.height() : rect.width();
    const double dh = shape.swapsAxes() ? rect.width() : rect.height();
    cairo_matrix_t toUser, turn = shownFromDrawn(shape, dw, dh), at;
    // From picture pixels to that size, then the turn, then the move to the rectangle. With w =
    // 1920 and dw = 160 the scale is 1/12. The context's own rotation is added by Cairo when the
    // source is set.
    cairo_matrix_init_scale(&toUser, dw / w, dh / h);
    cairo_matrix_multiply(&toUser, &toUser, &turn);
    cairo_matrix_init_translate(&at, rect.minX(), rect.minY());
    cairo_matrix_multiply(&toUser, &toUser, &at);
    cairo_save(cr_);
    // Pixels are scaled here, so the blended mode is used. The save and restore around it drop the
    // source before the local buffer is freed.
    const bool ok = paintDrawnRows(cr_, pixels.data(), w, h, stride, 0, toUser, rect, false);
    cairo_restore(cr_);
    return ok;
}

PangoLayout* CairoDrawContext::makeLayout(const std::string& text, CGRect rect, const TextStyle& style) {
    if (!pango_) {
        pango_ = pango_cairo_create_context(cr_);
        detail::configurePangoContext(pango_);
    }
    // The Pango context is kept between calls while the matrix of cr_ may have changed, so it is
    // brought up to date for each layout.
    pango_cairo_update_context(cr_, pango_);
    // The caller owns the returned layout and must release it with g_object_unref.
    PangoLayout* layout = pango_layout_new(pango_);
    UIFontPtr font = style.font ? style.font : UIFont::systemFontOfSize(17);
    pango_layout_set_font_description(layout, font->pangoDescription());
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // Pango measures in units of 1/PANGO_SCALE. Without a positive width the layout stays
    // unbounded, which showLayout detects as a negative width.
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
    // The default breaks between words, and inside a word only when it does not fit on a line by
    // itself.
    pango_layout_set_wrap(layout, style.lineBreakMode == NSLineBreakMode::CharWrapping ? PANGO_WRAP_CHAR
                                                                                        : PANGO_WRAP_WORD_CHAR);
    if (style.numberOfLines == 1) {
        // Line breaks in the text no longer start a new line, so it stays one line even if it
        // contains some.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        // One line that does not fit is cut at the edge unless truncated.
        if (ellipsize == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);
    } else if (style.numberOfLines > 1) {
        // A negative height is a count of lines per paragraph for Pango, a positive one a real
        // height. Either takes effect only when the layout has a width and is ellipsized.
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
    // Text taller than the rectangle sticks out equally above and below: 60 high in 40 starts 10
    // above the top.
    if (style.centerVertically) y += (rect.height() - height) / 2;
    double x = rect.minX();
    if (pango_layout_get_width(layout) < 0 && rect.width() > 0) {
        // Unbounded single line: place it by hand and clip at the rectangle.
        double width = logical.width / double(PANGO_SCALE);
        // An unbounded layout has no width to align within. Centred text 140 wide in a rectangle
        // 100 wide starts 20 to the left of it, and both ends are cut.
        if (style.alignment == NSTextAlignment::Center) x += (rect.width() - width) / 2;
        if (style.alignment == NSTextAlignment::Right) x += rect.width() - width;
        cairo_save(cr_);
        cairo_new_path(cr_);
        // One text height is added above and below, so this clip cuts the sides but leaves text
        // that is taller than the rectangle whole.
        cairo_rectangle(cr_, rect.minX(), rect.minY() - height, rect.width(), rect.height() + 2 * height);
        cairo_clip(cr_);
    }
    setColor(cr_, style.color ? *style.color : UIColor(0, 0, 0, 1));
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    // Must test the same condition as the block above, or the cairo_save there would be left
    // without its restore.
    if (pango_layout_get_width(layout) < 0 && rect.width() > 0) cairo_restore(cr_);
    // Clears the current point set by cairo_move_to, so it does not become part of a later path.
    cairo_new_path(cr_);
}

void CairoDrawContext::drawText(const std::string& text, CGRect rect, const TextStyle& style) {
    if (text.empty() || isClippedOut(rect)) return;
    // A null color passes on purpose: showLayout draws it in black.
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
    // The layout holds its own reference to the list, so the one returned to this method is
    // released at once.
    pango_attr_list_unref(list);
    showLayout(layout, rect, style);
    g_object_unref(layout);
}

// Drawing goes to a separate surface until endGroup, which fades the result as one: overlapping
// shapes at alpha 0.5 do not show through each other.
void CairoDrawContext::beginGroup() { cairo_push_group(cr_); }

void CairoDrawContext::endGroup(CGFloat alpha) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
    // Replaces the group as the source, so that its surface can be freed now and not at the next
    // color change.
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

}  // namespace kxp
