#pragma once
// Inside the renderer: the plane compositor's work on bands of rows, each
// on surfaces of its own so that bands can run on worker threads.
#include <cairo.h>

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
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
    std::shared_ptr<const VideoPicture> picture;  // held while the bands draw it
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

// Worker threads that live as long as their owner, so that a frame does not
// pay for making threads (and for the kernel's work when they go). Each waits
// on its own semaphore for a task; the last one done wakes wait(). No locks,
// no polling. Owner's thread only.
class BandWorkers {
public:
    explicit BandWorkers(int count);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int count() const { return int(workers_.size()); }
    // Hands out the tasks, one per worker (at most count()), and returns at
    // once; wait() before handing out more.
    void start(std::vector<std::function<void()>> tasks);
    // Returns once every task handed out by start() has run.
    void wait();

private:
    struct Worker;
    static void loop(BandWorkers* pool, Worker* worker);
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int> pending_{0};
    std::binary_semaphore done_{0};
    bool running_ = false;
};

// The jobs of some bands: on the workers from a given band on, the others
// on the calling thread; joined by wait() or on leaving.
class BandJobs {
public:
    BandJobs(std::vector<Band> bands, BandJob job, BandWorkers* workers)
        : bands_(std::move(bands)), job_(std::move(job)), workers_(workers) {}
    ~BandJobs() { wait(); }
    BandJobs(const BandJobs&) = delete;
    BandJobs& operator=(const BandJobs&) = delete;

    // Starts the bands from `first` on the workers (as many as they are).
    void start(size_t first);
    void run(size_t i) { job_(bands_[i].y0, bands_[i].y1, bands_[i].rects); }
    size_t size() const { return bands_.size(); }
    void wait();

private:
    std::vector<Band> bands_;
    BandJob job_;
    BandWorkers* workers_;
    std::vector<size_t> onThisThread_;
    bool started_ = false;
};

// Runs the jobs of the bands that hold any of `rects`: on the workers (and
// this thread) when there are workers and enough to do.
void forBands(int height, const std::vector<PixelRect>& rects, BandWorkers* workers, const BandJob& job);

}  // namespace kxp::render
