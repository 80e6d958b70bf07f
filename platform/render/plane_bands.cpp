#include "platform/render/plane_bands.h"

#include <algorithm>

namespace kxp::render {

// The plane's own drawing, through the same steps as the tree's: each view
// above it moves the origin to its frame, clips when it clips and moves to
// its bounds; the plane then fills its background and draws its picture.
static void drawPlane(CairoDrawContext& ctx, const PlaneCompositor::PlanData& plan) {
    const size_t n = plan.steps.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& s = plan.steps[i];
        const CGRect local{{0, 0}, s.frame.size};
        ctx.translate(s.frame.minX(), s.frame.minY());
        if (i + 1 == n) ctx.fillRect(local, plan.background, s.radius);
        if (s.clips) ctx.clipToRect(local, s.radius);
        ctx.translate(-s.boundsOrigin.x, -s.boundsOrigin.y);
    }
    VideoSurfaceView::drawPicture(ctx, plan.picture.get(), plan.area, plan.pictureRect);
}

static cairo_surface_t* bandOf(cairo_surface_t* s, int y0, int y1) {
    const int stride = cairo_image_surface_get_stride(s);
    return cairo_image_surface_create_for_data(cairo_image_surface_get_data(s) + size_t(y0) * size_t(stride),
                                               CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s), y1 - y0, stride);
}

// The plane drawn into one band of rows of its own surface. Nothing but the
// band's rows clips it, so the picture's pixels never depend on what else
// changed in the frame.
void drawPlaneBand(cairo_surface_t* picture, int y0, int y1, double scale, const PlaneCompositor::PlanData& plan) {
    cairo_surface_t* out = bandOf(picture, y0, y1);
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, 0, -y0);
    cairo_scale(cr, scale, scale);
    {
        CairoDrawContext ctx(cr, scale);
        drawPlane(ctx, plan);
    }
    cairo_destroy(cr);
    cairo_surface_flush(out);
    cairo_surface_destroy(out);
}

cairo_region_t* regionOf(const std::vector<PixelRect>& rects) {
    std::vector<cairo_rectangle_int_t> r;
    for (const auto& p : rects) r.push_back({p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0});
    return cairo_region_create_rectangles(r.data(), int(r.size()));
}

// Clips to a region (screen pixels) in a band's coordinates; false when empty.
bool clipToRegion(cairo_t* cr, const cairo_region_t* region, int y0) {
    cairo_reset_clip(cr);
    const int n = cairo_region_num_rectangles(region);
    if (n == 0) return false;
    cairo_new_path(cr);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(cr, r.x, r.y - y0, r.width, r.height);
    }
    cairo_clip(cr);
    return true;
}

static void paintLayer(cairo_t* cr, cairo_surface_t* layer, cairo_operator_t op) {
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, layer, 0, 0);
    cairo_paint(cr);
}

// One band of the screen composed again inside `rects`: below, the
// picture, above, the dimming; each a per-pixel composite. Where the
// picture is opaque it replaces what lies below (the same pixels as laying
// it over them); above is laid only where it has anything.
void composeBand(cairo_surface_t* screen, cairo_surface_t* const layers[3], int y0, int y1,
                 const std::vector<PixelRect>& rects, const PixelRect& opaque, const std::vector<PixelRect>& coverage,
                 double dim) {
    cairo_surface_t* out = bandOf(screen, y0, y1);
    cairo_surface_t* lower = bandOf(layers[0], y0, y1);
    cairo_surface_t* picture = bandOf(layers[1], y0, y1);
    cairo_surface_t* upper = bandOf(layers[2], y0, y1);
    cairo_t* cr = cairo_create(out);
    cairo_region_t* all = regionOf(rects);
    cairo_region_t* inside = cairo_region_copy(all);
    const cairo_rectangle_int_t o{opaque.x0, opaque.y0, opaque.x1 - opaque.x0, opaque.y1 - opaque.y0};
    if (opaque.empty()) {
        cairo_region_t* none = cairo_region_create();
        cairo_region_intersect(inside, none);
        cairo_region_destroy(none);
    } else {
        cairo_region_intersect_rectangle(inside, &o);
    }
    cairo_region_t* outside = cairo_region_copy(all);
    cairo_region_subtract(outside, inside);
    cairo_region_t* covered = regionOf(coverage);
    cairo_region_intersect(covered, all);

    if (clipToRegion(cr, outside, y0)) {
        paintLayer(cr, lower, CAIRO_OPERATOR_SOURCE);
        paintLayer(cr, picture, CAIRO_OPERATOR_OVER);
    }
    if (clipToRegion(cr, inside, y0)) paintLayer(cr, picture, CAIRO_OPERATOR_SOURCE);
    if (clipToRegion(cr, covered, y0)) paintLayer(cr, upper, CAIRO_OPERATOR_OVER);
    if (dim > 0 && clipToRegion(cr, all, y0)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, dim);
        cairo_paint(cr);
    }
    for (auto* r : {all, inside, outside, covered}) cairo_region_destroy(r);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    for (auto* s : {out, lower, picture, upper}) cairo_surface_destroy(s);
}

// The fixed bands of rows that hold any of `rects`, each with its part.
std::vector<Band> bandsOf(int height, const std::vector<PixelRect>& rects, int64_t* pixels) {
    const int bandHeight = (height + PlaneCompositor::kBands - 1) / PlaneCompositor::kBands;
    std::vector<Band> bands;
    *pixels = 0;
    for (int i = 0; i < PlaneCompositor::kBands; ++i) {
        Band band{i * bandHeight, std::min(height, (i + 1) * bandHeight), {}};
        for (const auto& r : rects) {
            PixelRect c{r.x0, std::max(r.y0, band.y0), r.x1, std::min(r.y1, band.y1)};
            if (!c.empty()) {
                band.rects.push_back(c);
                *pixels += area(c);
            }
        }
        if (!band.rects.empty()) bands.push_back(std::move(band));
    }
    return bands;
}

struct BandWorkers::Worker {
    std::thread thread;
    std::binary_semaphore go{0};
    std::function<void()> task;  // set before go is released
    bool stop = false;
};

BandWorkers::BandWorkers(int count) {
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        Worker* w = workers_.back().get();
        w->thread = std::thread(loop, this, w);
    }
}

BandWorkers::~BandWorkers() {
    wait();
    for (auto& w : workers_) {
        w->stop = true;
        w->go.release();
        w->thread.join();
    }
}

void BandWorkers::loop(BandWorkers* pool, Worker* w) {
    for (;;) {
        w->go.acquire();
        if (w->stop) return;
        w->task();
        w->task = nullptr;
        if (pool->pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pool->done_.release();
    }
}

void BandWorkers::start(std::vector<std::function<void()>> tasks) {
    wait();
    const size_t n = std::min(tasks.size(), workers_.size());
    if (n == 0) return;
    // Every count is in place before the first worker can finish.
    for (size_t i = 0; i < n; ++i) workers_[i]->task = std::move(tasks[i]);
    pending_.store(int(n), std::memory_order_release);
    running_ = true;
    for (size_t i = 0; i < n; ++i) workers_[i]->go.release();
}

void BandWorkers::wait() {
    if (!running_) return;
    done_.acquire();
    running_ = false;
}

void BandJobs::start(size_t first) {
    if (!workers_) return;
    std::vector<std::function<void()>> tasks;
    for (size_t i = first; i < bands_.size(); ++i) {
        if (tasks.size() < size_t(workers_->count())) tasks.push_back([this, i] { run(i); });
        else onThisThread_.push_back(i);  // more bands than workers: the rest here, in wait()
    }
    workers_->start(std::move(tasks));
    started_ = true;
}

void BandJobs::wait() {
    if (!started_) return;
    for (size_t i : onThisThread_) run(i);
    onThisThread_.clear();
    workers_->wait();
    started_ = false;
}

void forBands(int height, const std::vector<PixelRect>& rects, BandWorkers* workers, const BandJob& job) {
    int64_t pixels = 0;
    BandJobs jobs(bandsOf(height, rects, &pixels), job, workers);
    if (!workers || pixels < kThreadedPixels || jobs.size() < 2) {
        for (size_t i = 0; i < jobs.size(); ++i) jobs.run(i);
        return;
    }
    jobs.start(1);
    jobs.run(0);
    jobs.wait();
}

}  // namespace kxp::render
