#pragma once
// CairoDrawContext: DrawContext on a Cairo context, text set with Pango.
#include <cairo.h>

#include "platform/foundation/picture_shape.h"
#include "platform/ui/draw_context.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace kxp {

class CairoDrawContext final : public DrawContext {
public:
    // Draws into cr (a reference is kept); one point is `scale` pixels.
    CairoDrawContext(cairo_t* cr, CGFloat scale);
    ~CairoDrawContext() override;
    CairoDrawContext(const CairoDrawContext&) = delete;
    CairoDrawContext& operator=(const CairoDrawContext&) = delete;

    cairo_t* cairo() const { return cr_; }

    CGFloat scale() const override { return scale_; }
    void save() override;
    void restore() override;
    void translate(CGFloat dx, CGFloat dy) override;
    void clipToRect(CGRect rect, CGFloat cornerRadius = 0) override;
    void clipToPath(const DrawPath& path) override;
    void fillRect(CGRect rect, const UIColorPtr& color, CGFloat cornerRadius = 0) override;
    void strokeRect(CGRect rect, const UIColorPtr& color, CGFloat lineWidth, CGFloat cornerRadius = 0) override;
    void fillPath(const DrawPath& path, const UIColorPtr& color) override;
    void strokePath(const DrawPath& path, const UIColorPtr& color, CGFloat lineWidth) override;
    void fillLinearGradient(CGRect rect, const std::vector<GradientStop>& stops, CGPoint start, CGPoint end) override;
    using DrawContext::drawImage;
    void drawImage(const UIImage& image, CGRect rect, CGFloat alpha = 1) override;
    void drawBGRA(const uint8_t* pixels, int width, int height, int stride, CGRect rect) override;
    bool drawPicture(const VideoPicture& picture, CGRect rect) override;
    void drawText(const std::string& text, CGRect rect, const TextStyle& style) override;
    void drawAttributedText(const NSAttributedString& text, CGRect rect, const TextStyle& style) override;
    void beginGroup() override;
    void endGroup(CGFloat alpha) override;

    // True when rect (in current coordinates) misses the clip entirely.
    bool isClippedOut(CGRect rect) const;

private:
    PangoLayout* makeLayout(const std::string& text, CGRect rect, const TextStyle& style);
    void showLayout(PangoLayout* layout, CGRect rect, const TextStyle& style);
    void paintSurface(cairo_surface_t* surface, int width, int height, CGRect rect, CGFloat alpha);
    void drawPixels(const uint8_t* pixels, int width, int height, int stride, CGRect rect, bool opaque);
    // drawPicture's parts: rows [r0, r1) of a picture shown width x height
    // at (px, py), in device pixels; and a picture under a turned context.
    bool drawUprightRows(const VideoPicture& picture, int px, int py, int width, int height, int r0, int r1);
    bool drawShapedRows(const VideoPicture& picture, const PictureShape& shape, int px, int py, int width,
                        int height, int r0, int r1);
    bool drawPictureTurned(const VideoPicture& picture, CGRect rect);

    cairo_t* cr_;
    CGFloat scale_;
    PangoContext* pango_ = nullptr;
};

}  // namespace kxp
