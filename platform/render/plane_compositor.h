#pragma once
// Inside the renderer: the screen as three planes when a window shows a
// video surface.
//
//   below    everything drawn before the picture (window backgrounds...),
//   picture  the video surface's own drawing, from its pixels, on a
//            transparent surface, redrawn whole when the picture changes,
//   above    everything drawn after it (the controls, the status bar), on a
//            transparent surface.
//
// Below and above are kept between frames and redrawn only where a view in
// them changed: each frame a walk over the trees notes, per view, its
// display version and where it draws (its drawing bounds, sublayers, a few
// points of margin, cut by the clipping views above it); what differs from
// the last frame, before and after, is redrawn. The screen is then composed
// again where anything changed: below, the picture, above, the dimming, each
// a per-pixel composite. The picture is drawn, and the screen composed, in
// fixed bands of rows (on worker threads when the area is large); nothing
// else clips the picture, so its pixels never depend on what else changed.
// A new picture alone redraws none of the views.
//
// Whatever is cached, the pixels are those of drawing every plane afresh
// (setCaching(false) does that on every frame).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/render/pixel_rect.h"
#include "platform/ui/application.h"
#include "platform/ui/video_surface_view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kxp {

class CairoDrawContext;

namespace render {

class BandWorkers;

class PlaneCompositor {
public:
    // Draws the status bar into a context (the renderer's own).
    using StatusBarDrawer = std::function<void(CairoDrawContext&)>;

    PlaneCompositor();
    ~PlaneCompositor();
    PlaneCompositor(const PlaneCompositor&) = delete;
    PlaneCompositor& operator=(const PlaneCompositor&) = delete;

    // The video surface to compose as a plane: the first in painter's order
    // that is shown whole (it and every view above it in its tree opaque as
    // a group, no sublayers of its own). nullptr: draw in one pass.
    static std::shared_ptr<VideoSurfaceView> findPlane(const std::vector<UIWindowPtr>& windows);

    // Composes a frame into `screen` (ARGB32, the screen's size in pixels).
    // `fullRedraw` drops what is cached (screen size, status bar or window
    // list changed). Returns false when nothing had to be drawn.
    bool compose(cairo_surface_t* screen, double scale, const std::vector<UIWindowPtr>& windows,
                 const std::shared_ptr<VideoSurfaceView>& plane, double dim, bool fullRedraw,
                 const StatusBarDrawer& statusBar);
    // Forgets every cache (the next compose draws everything).
    void invalidate();

    // Off: every frame draws every plane afresh (for comparison).
    void setCaching(bool on) { caching_ = on; }

    // On: an upright picture that lies opaque is left out of the screen
    // (black there, and a new picture changes nothing) for the display to
    // lay over it, under the above plane and the dimming; laid() says where.
    void setPictureLaidByDisplay(bool on) {
        laidByDisplay_ = on;
        invalidate();
    }
    struct Laid {
        bool active = false;
        std::shared_ptr<const VideoPicture> picture;
        uint64_t version = 0;  // the plane's picture version
        PixelRect where;       // screen pixels it covers
        PixelRect source;      // the part of the picture shown there, in its own pixels
    };
    // What the last frame left to the display.
    const Laid& laid() const { return laid_; }
    // The above plane (premultiplied, transparent where nothing lies) and
    // the rectangles of it the last frame drew again.
    cairo_surface_t* abovePlane() const { return above_; }
    const std::vector<PixelRect>& lastAboveRedrawn() const { return aboveRedrawn_; }
    // Off: the bands are composed one after the other on the calling thread.
    // On, large frames use worker threads when, on recent frames, that was
    // the faster way (on a busy machine threads can wait longer than they
    // save); the other way is tried again every kProbeEvery frames.
    void setThreaded(bool on) { threaded_ = on; }
    static constexpr uint64_t kProbeEvery = 32;
    // The rectangles composed by the last frame, in pixels (tests, bench).
    const std::vector<PixelRect>& lastComposed() const { return composed_; }
    // Pixels of the below and above planes redrawn by the last frame.
    int64_t lastRedrawnPixels() const { return redrawnPixels_; }

    static constexpr int kBands = 8;

    struct PlanData;

private:
    struct Record {
        uint64_t version = 0;
        uint64_t picture = 0;  // the plane only
        CGRect own, subtree;   // screen points
        unsigned passes = 0;   // bit 0 below, bit 1 above, bit 2 the picture
    };
    using Records = std::unordered_map<uint64_t, Record>;
    struct Damage;
    struct Walk;

    bool ensureSurfaces(int width, int height);
    void diff(const Records& now, Damage& damage) const;
    void drawPass(cairo_surface_t* target, bool below, const std::vector<PixelRect>& rects, double scale,
                  const std::vector<UIWindowPtr>& windows, const PlanData& plan, const StatusBarDrawer& statusBar);
    void clearPicture(const std::vector<PixelRect>& rects, const PixelRect& opaque);
    void composeScreen(cairo_surface_t* screen, const std::vector<PixelRect>& rects, const PixelRect& opaque,
                       const std::vector<PixelRect>& coverage, double dim);
    static PixelRect opaqueRect(const PlanData& plan, double scale, int width, int height);
    Laid laidFor(const PlanData& plan, uint64_t version, const PixelRect& opaque, double scale) const;
    static PlanData planFor(const VideoSurfaceView& plane);
    struct Work;
    std::chrono::steady_clock::duration paintTogether(cairo_surface_t* screen, const Work& work);
    std::chrono::steady_clock::duration paintInSteps(cairo_surface_t* screen, const Work& work,
                                                     const std::vector<UIWindowPtr>& windows,
                                                     const StatusBarDrawer& statusBar);
    bool pickThreads(int64_t pixels);
    BandWorkers* workers();  // made on first use
    void noteTiming(int64_t pixels, double seconds);

    cairo_surface_t* below_ = nullptr;
    cairo_surface_t* picture_ = nullptr;
    cairo_surface_t* above_ = nullptr;
    bool threaded_ = true;
    bool useThreads_ = false;          // this frame
    double perPixel_[2] = {-1, -1};    // seconds per pixel of work, alone and with threads
    uint64_t frames_ = 0;
    std::unique_ptr<BandWorkers> workers_;
    Records records_;
    uint64_t planeSerial_ = 0;
    double dim_ = -1;
    bool valid_ = false;
    bool caching_ = true;
    std::vector<PixelRect> composed_;
    int64_t redrawnPixels_ = 0;
    bool laidByDisplay_ = false;
    Laid laid_;
    std::vector<PixelRect> aboveRedrawn_;
};

}  // namespace render
}  // namespace kxp
