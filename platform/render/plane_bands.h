#pragma once
// Inside the renderer: the plane compositor's work on bands of rows, each
// on surfaces of its own so that bands can run on worker threads.
#include <cairo.h>

#include <functional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/render/plane_compositor.h"
#include "platform/ui/cairo_draw_context.h"

namespace kxp::render {

// What was found for this frame: the plane, the views above it in its tree,
// and what its own drawing needs, read on the main thread.
struct PlaneCompositor::PlanData {
    struct Step {
        CGRect frame;
        CGPoint boundsOrigin;
        bool clips = false;
        CGFloat radius = 0;
    };
    const UIView* plane = nullptr;
    std::unordered_set<const UIView*> chain;
    std::vector<Step> steps;  // the window first, the plane last
    UIColorPtr background;
    PixelFrame picture;
    CGRect area, pictureRect;
};

// Fewer pixels than this are worked on the calling thread alone.
inline constexpr int64_t kThreadedPixels = 150000;

inline int64_t area(const PixelRect& r) { return r.empty() ? 0 : int64_t(r.x1 - r.x0) * (r.y1 - r.y0); }

cairo_region_t* regionOf(const std::vector<PixelRect>& rects);
// Clips to a region (screen pixels) in a band's coordinates; false when empty.
bool clipToRegion(cairo_t* cr, const cairo_region_t* region, int y0);

// The plane drawn into one band of rows of its own surface. Nothing but the
// band's rows clips it, so the picture's pixels never depend on what else
// changed in the frame.
void drawPlaneBand(cairo_surface_t* picture, int y0, int y1, double scale, const PlaneCompositor::PlanData& plan);
// One band of the screen composed again inside `rects`: below, the
// picture, above, the dimming. layers: below, picture, above.
void composeBand(cairo_surface_t* screen, cairo_surface_t* const layers[3], int y0, int y1,
                 const std::vector<PixelRect>& rects, const PixelRect& opaque, const std::vector<PixelRect>& coverage,
                 double dim);

struct Band {
    int y0, y1;
    std::vector<PixelRect> rects;
};

// The fixed bands of rows (PlaneCompositor::kBands of them) that hold any of
// `rects`, each with its part; *pixels is their area.
std::vector<Band> bandsOf(int height, const std::vector<PixelRect>& rects, int64_t* pixels);

using BandJob = std::function<void(int y0, int y1, const std::vector<PixelRect>& rects)>;

// Band jobs under way on worker threads; joined by wait() or on leaving.
// Each job touches only its own rows, on surfaces of its own.
class BandJobs {
public:
    BandJobs(std::vector<Band> bands, BandJob job) : bands_(std::move(bands)), job_(std::move(job)) {}
    ~BandJobs() { wait(); }
    BandJobs(const BandJobs&) = delete;
    BandJobs& operator=(const BandJobs&) = delete;

    // Starts the bands from `first` on threads of their own.
    void start(size_t first) {
        for (size_t i = first; i < bands_.size(); ++i) workers_.emplace_back([this, i] { run(i); });
    }
    void run(size_t i) { job_(bands_[i].y0, bands_[i].y1, bands_[i].rects); }
    size_t size() const { return bands_.size(); }
    void wait() {
        for (auto& t : workers_) t.join();
        workers_.clear();
    }

private:
    std::vector<Band> bands_;
    BandJob job_;
    std::vector<std::thread> workers_;
};

// Runs the jobs of the bands that hold any of `rects`: on worker threads
// (and this one) when asked and there is enough to do.
void forBands(int height, const std::vector<PixelRect>& rects, bool threaded, const BandJob& job);

}  // namespace kxp::render
