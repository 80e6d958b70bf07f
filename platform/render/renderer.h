#pragma once
// Renderer: draws the screen (the application's windows, the status bar and
// the screen's brightness) with Cairo into a pixel buffer at the screen's
// scale, or at the pixels per point a window asks for (setPixelScale), and
// says where each frame differs from the last (lastChanged).
//
// Each visible view is drawn at its presentation frame, back to front: its
// background (rounded by the layer's corner radius), its sublayers (colours,
// gradients, borders, their own sublayers), drawContent(), its subviews, and
// last its border, which lies above content and subviews as on the platform.
// masksToBounds clips the sublayers, the content and the subviews to the
// rounded bounds. A view with alpha below 1 is composited as one group, so
// overlapping children do not show through each other. Hidden views and
// views of alpha 0 are skipped with their subtrees.
//
// Over the windows (below those at status-bar level and up) comes the status
// bar (the application's bar frame, its clock text and a battery, faded by
// its presentation alpha); over everything a black veil of
// 1 - brightness, at most kMaxDimming, so the picture never goes black.
//
// A frame is drawn only when something changed: the windows' change counts,
// the application's, the brightness, the screen size or the clock text.
//
// When a window shows a video surface whole (it and the views above it in
// its tree opaque, no sublayers on it), the picture is its own plane: what
// lies below it and what lies above it are kept as two drawings and redrawn
// only where a view changed (views report it through their display version
// and drawing bounds), and the screen is composed from the three where
// anything changed. A new picture then costs its own rectangle and a
// composition, not a redraw of the controls over it. The pixels are those of
// composing the three planes drawn afresh. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/pixel_rect.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/video_picture.h"
#include "platform/ui/view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kxp {

class CairoDrawContext;
namespace render {
class PlaneCompositor;
}

// What a frame is: premultiplied 32-bit pixels in Cairo's ARGB32 layout,
// native-endian (B, G, R, A bytes on little-endian; SDL_PIXELFORMAT_ARGB8888).
// The pixels belong to the renderer and stay valid until its next frame.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* data = nullptr;
    double scale = 1;  // pixels per point

    bool empty() const { return data == nullptr; }
    // The ARGB value at a pixel, 0 outside.
    uint32_t pixelAt(int x, int y) const;
    // A copy as an image (scale kept); nullptr when empty.
    UIImagePtr toImage() const;
};

class Renderer {
public:
    static constexpr double kMaxDimming = 0.8;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out and draws every visible window of the application, back to
    // front, then the status bar and the dimming. Skips drawing (and
    // answers the previous frame) when nothing changed.
    const PixelBuffer& renderScreen();
    // The same with only this window.
    const PixelBuffer& render(const UIWindowPtr& window);
    // The frame answered last (empty before the first).
    const PixelBuffer& lastFrame() const { return buffer_; }
    // Whether the last call drew (false: the frame was skipped).
    bool drewLastFrame() const { return drewLast_; }
    uint64_t framesDrawn() const { return framesDrawn_; }
    // The next call draws even when nothing changed.
    void setNeedsRedraw() { forceRedraw_ = true; }
    // Pixels per point to draw at: a window draws at its own pixel size, so
    // that nothing is scaled on the way to the display. 0 (the default): the
    // screen's scale.
    void setPixelScale(double scale);
    double pixelScale() const { return pixelScale_; }
    // Where the last frame drawn differs from the one before it: the whole
    // frame after a redraw in one pass or of everything, else the rectangles
    // the planes composed again; empty when the frame was skipped.
    const std::vector<render::PixelRect>& lastChanged() const { return changed_; }
    // The video plane (default on); off, every frame is drawn in one pass.
    void setPlanesEnabled(bool on) {
        planesEnabled_ = on;
        forceRedraw_ = true;
    }
    // Off, the planes are drawn afresh on every frame (what the cache must match).
    void setPlaneCaching(bool on);
    // On (the default), large pictures and compositions are split over
    // worker threads, each joined before the frame is answered; off, all is
    // drawn on the calling thread. The pixels are the same either way.
    void setPlaneThreading(bool on);
    // On, a display that lays pictures itself gets them apart: where the
    // frame is composed from planes and the picture lies upright and
    // opaque, the frame is black there and laidPicture() says what to lay
    // over it. Off (the default), every picture is in the frame.
    void setPictureLaidByDisplay(bool on);
    struct LaidPicture {
        std::shared_ptr<const VideoPicture> picture;
        uint64_t version = 0;      // grows with each new picture
        render::PixelRect where;   // the frame's pixels it covers
        render::PixelRect source;  // the part of the picture shown there, in its own pixels
        PixelBuffer above;         // what lies over it (premultiplied; transparent elsewhere)
        const std::vector<render::PixelRect>* aboveChanged = nullptr;  // of `above`, by the last frame drawn
        double dim = 0;            // the black veil over it all
    };
    // What the display lays over the last frame; nullptr when the picture is in the frame.
    const LaidPicture* laidPicture() const { return laid_.picture ? &laid_ : nullptr; }
    // Whether the last frame drawn was composed from planes.
    bool usedPlanes() const { return usedPlanes_; }
    // Pixels of the below and above drawings redrawn by the last frame (0 in one pass).
    int64_t lastRedrawnPlanePixels() const;

    // The last frame, as PNG (temporary name, then renamed). False when
    // nothing was drawn yet or writing failed.
    bool writePNG(const std::string& path) const;

    // The status bar's clock; default the local time as "HH:MM".
    void setClockText(std::function<std::string()> clock) { clock_ = std::move(clock); }
    void setStatusBarTextColor(UIColorPtr color) { statusBarTextColor_ = std::move(color); }

    // A view tree alone (the view at the origin, its own frame's size), on a
    // transparent background, at a scale (0: the screen's). No status bar,
    // no dimming. nullptr for an empty view.
    static UIImagePtr renderView(const UIViewPtr& view, CGFloat scale = 0);
    // Draws a view and its subtree into a context whose origin is the view's
    // superview's; what the renderer does per window.
    static void drawViewTree(CairoDrawContext& ctx, const UIView& view);

private:
    const PixelBuffer& renderWindows(const std::vector<UIWindowPtr>& windows);
    void drawStatusBar(CairoDrawContext& ctx, const std::string& clock);
    void drawWhole(const std::vector<UIWindowPtr>& windows, double scale, double dim, const std::string& clock);
    bool ensureSurface(int width, int height);
    void noteLaidPicture(double scale, double dim);

    cairo_surface_t* surface_ = nullptr;
    PixelBuffer buffer_;
    std::vector<std::pair<const UIWindow*, uint64_t>> lastWindows_;
    uint64_t lastAppChange_ = 0;
    double lastBrightness_ = -1;
    CGRect lastScreen_;
    double lastScale_ = 0;
    std::string lastClock_;
    bool forceRedraw_ = true;
    double pixelScale_ = 0;
    std::vector<render::PixelRect> changed_;
    LaidPicture laid_;
    bool drewLast_ = false;
    uint64_t framesDrawn_ = 0;
    std::function<std::string()> clock_;
    UIColorPtr statusBarTextColor_ = UIColor::whiteColor();
    std::unique_ptr<render::PlaneCompositor> planes_;
    bool planesEnabled_ = true;
    bool usedPlanes_ = false;
};

}  // namespace kxp
