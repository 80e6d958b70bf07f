#include "platform/render/plane_compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/render/tree_drawing.h"
#include "platform/ui/cairo_draw_context.h"

namespace kxp::render {

namespace {

// Around what a view says it draws: antialiased edges and glyph overhangs.
constexpr CGFloat kMargin = 2;
// Fewer pixels than this are composed on the calling thread alone.
constexpr int64_t kThreadedPixels = 150000;
// More rectangles than this are merged into their bounding box.
constexpr size_t kMaxRects = 16;

constexpr unsigned kBelow = 1, kAbove = 2, kPicture = 4;

bool opaqueGroup(const UIView& v) { return v.presentationAlpha() * double(v.layer()->opacity()) == 1.0; }

bool shown(const UIView& v) {
    return !v.isHidden() && !v.layer()->isHidden() && v.presentationAlpha() * double(v.layer()->opacity()) > 0;
}

// The sublayers' frames, in the coordinates of the view's frame origin.
CGRect sublayerExtent(const CALayer& layer, CGPoint origin) {
    CGRect out;
    for (const auto& sub : layer.sublayers()) {
        if (!sub || sub->isHidden()) continue;
        CGRect f = sub->frame();
        CGRect r{{origin.x + f.minX(), origin.y + f.minY()}, f.size};
        out = CGRectUnion(out, CGRectUnion(r, sublayerExtent(*sub, r.origin)));
    }
    return out;
}

PixelRect toPixels(const CGRect& r, double scale, int width, int height) {
    PixelRect p;
    p.x0 = std::clamp(int(std::floor(r.minX() * scale)), 0, width);
    p.y0 = std::clamp(int(std::floor(r.minY() * scale)), 0, height);
    p.x1 = std::clamp(int(std::ceil(r.maxX() * scale)), 0, width);
    p.y1 = std::clamp(int(std::ceil(r.maxY() * scale)), 0, height);
    return p;
}

int64_t area(const PixelRect& r) { return r.empty() ? 0 : int64_t(r.x1 - r.x0) * (r.y1 - r.y0); }

// Pixel rectangles for point rectangles, merged once there are many or they
// cover most of the screen.
std::vector<PixelRect> pixelRects(const std::vector<CGRect>& rects, double scale, int width, int height) {
    std::vector<PixelRect> out;
    PixelRect box{width, height, 0, 0};
    int64_t total = 0;
    for (const auto& r : rects) {
        PixelRect p = toPixels(r, scale, width, height);
        if (p.empty() || std::find(out.begin(), out.end(), p) != out.end()) continue;
        out.push_back(p);
        total += area(p);
        box = {std::min(box.x0, p.x0), std::min(box.y0, p.y0), std::max(box.x1, p.x1), std::max(box.y1, p.y1)};
    }
    if (out.size() > kMaxRects || total > int64_t(width) * height * 7 / 10) out.assign(1, box);
    return out;
}

void clipTo(cairo_t* cr, const std::vector<PixelRect>& rects, int dy = 0) {
    cairo_new_path(cr);
    for (const auto& r : rects) cairo_rectangle(cr, r.x0, r.y0 - dy, r.x1 - r.x0, r.y1 - r.y0);
    cairo_clip(cr);
}

}  // namespace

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

struct PlaneCompositor::Damage {
    std::vector<CGRect> below, above, picture;
    void add(unsigned passes, const CGRect& r) {
        if (r.isEmpty()) return;
        if (passes & kBelow) below.push_back(r);
        if (passes & kAbove) above.push_back(r);
    }
};

// The walk over the trees in painter's order, as the passes draw them.
struct PlaneCompositor::Walk {
    const UIView* plane;
    const std::unordered_set<const UIView*>& chain;
    Records& out;
    std::vector<CGRect>& coverage;  // where the above pass may draw
    bool reached = false;

    CGRect visit(const UIView& v, CGPoint contentOrigin, const CGRect& clip) {
        if (!shown(v)) return CGRectZero;
        const CGRect f = v.presentationFrame();
        const CGPoint o{contentOrigin.x + f.minX(), contentOrigin.y + f.minY()};
        const CGPoint b = v.bounds().origin;
        CGRect d = v.drawingBounds();
        CGRect own{{o.x, o.y}, f.size};
        own = CGRectUnion(own, CGRect{{o.x - b.x + d.minX(), o.y - b.y + d.minY()}, d.size});
        own = CGRectUnion(own, sublayerExtent(*v.layer(), o));
        own = CGRectIntersection(CGRectInset(own, -kMargin, -kMargin), clip);

        Record r;
        r.version = v.displayVersion();
        r.own = own;
        // The plane and the views above it draw only their borders above it.
        const CALayer& layer = *v.layer();
        const bool border = layer.borderWidth() > 0 && layer.borderColor() && layer.borderColor()->alpha() > 0;
        if (&v == plane) {
            r.passes = kPicture | kAbove;
            r.picture = static_cast<const VideoSurfaceView&>(v).pictureVersion();
            reached = true;
            if (border) coverage.push_back(own);
        } else if (chain.count(&v)) {
            r.passes = kBelow | kAbove;
            if (border) coverage.push_back(own);
        } else {
            r.passes = reached ? kAbove : kBelow;
            if (reached) coverage.push_back(own);
        }
        CGRect inner = clip;
        if (v.layer()->masksToBounds()) inner = CGRectIntersection(clip, CGRect{o, f.size});
        CGRect subtree = own;
        for (const auto& s : v.subviews())
            if (s) subtree = CGRectUnion(subtree, visit(*s, CGPoint{o.x - b.x, o.y - b.y}, inner));
        r.subtree = subtree;
        out[v.serialNumber()] = r;
        return subtree;
    }
};

PlaneCompositor::PlaneCompositor() = default;

PlaneCompositor::~PlaneCompositor() {
    for (auto* s : {below_, picture_, above_})
        if (s) cairo_surface_destroy(s);
}

void PlaneCompositor::invalidate() {
    valid_ = false;
    records_.clear();
}

std::shared_ptr<VideoSurfaceView> PlaneCompositor::findPlane(const std::vector<UIWindowPtr>& windows) {
    std::function<std::shared_ptr<VideoSurfaceView>(const UIViewPtr&)> search = [&](const UIViewPtr& v) {
        std::shared_ptr<VideoSurfaceView> none;
        if (!v || !shown(*v) || !opaqueGroup(*v)) return none;  // a group cannot be split
        if (auto video = std::dynamic_pointer_cast<VideoSurfaceView>(v)) {
            if (video->layer()->sublayers().empty() && !video->presentationFrame().isEmpty()) return video;
        }
        for (const auto& s : v->subviews())
            if (auto found = search(s)) return found;
        return none;
    };
    for (const auto& w : windows)
        if (auto found = search(w)) return found;
    return nullptr;
}

bool PlaneCompositor::ensureSurfaces(int width, int height) {
    if (below_ && cairo_image_surface_get_width(below_) == width && cairo_image_surface_get_height(below_) == height)
        return true;
    invalidate();
    for (auto** s : {&below_, &picture_, &above_}) {
        if (*s) cairo_surface_destroy(*s);
        *s = nullptr;
    }
    bool ok = true;
    for (auto** s : {&below_, &picture_, &above_}) {
        *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        ok = ok && cairo_surface_status(*s) == CAIRO_STATUS_SUCCESS;
    }
    if (ok) return true;
    for (auto** s : {&below_, &picture_, &above_}) {
        cairo_surface_destroy(*s);
        *s = nullptr;
    }
    return false;
}

void PlaneCompositor::diff(const Records& now, Damage& damage) const {
    for (const auto& [serial, r] : now) {
        auto it = records_.find(serial);
        const Record* old = it == records_.end() ? nullptr : &it->second;
        const bool changed = !old || old->version != r.version || old->own != r.own || old->passes != r.passes;
        if (changed) {
            unsigned passes = r.passes | (old ? old->passes : 0);
            damage.add(passes, r.subtree);
            if (old) damage.add(passes, old->subtree);
        }
        if ((r.passes & kPicture) && (changed || old->picture != r.picture)) {
            damage.picture.push_back(r.own);
            if (old) damage.picture.push_back(old->own);
        }
    }
    for (const auto& [serial, old] : records_) {
        if (now.count(serial)) continue;
        damage.add(old.passes, old.subtree);
        if (old.passes & kPicture) damage.picture.push_back(old.own);
    }
}

void PlaneCompositor::drawPass(cairo_surface_t* target, bool below, const std::vector<PixelRect>& rects, double scale,
                               const std::vector<UIWindowPtr>& windows, const PlanData& plan,
                               const StatusBarDrawer& statusBar) {
    cairo_t* cr = cairo_create(target);
    CairoDrawContext ctx(cr, scale);
    // One rectangle at a time: Cairo rounds some edges differently under a
    // clip made of several rectangles, and a redrawn area must come out as
    // it would in a frame drawn whole.
    for (const auto& r : rects) {
        cairo_save(cr);
        clipTo(cr, {r});
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, below ? 1 : 0);  // the screen starts black
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, scale, scale);
        PassState st{below ? Pass::Below : Pass::Above, plan.plane, &plan.chain};
        // Windows at status-bar level and above cover the bar.
        bool barDrawn = false;
        for (const auto& w : windows) {
            if (!barDrawn && w->windowLevel() >= UIWindowLevelStatusBar) {
                if (st.drawsNow() && statusBar) statusBar(ctx);
                barDrawn = true;
            }
            drawTree(ctx, *w, st);
        }
        if (!barDrawn && st.drawsNow() && statusBar) statusBar(ctx);
        cairo_restore(cr);
        redrawnPixels_ += area(r);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

namespace {

// The plane's own drawing, through the same steps as the tree's: each view
// above it moves the origin to its frame, clips when it clips and moves to
// its bounds; the plane then fills its background and draws its picture.
void drawPlane(CairoDrawContext& ctx, const PlaneCompositor::PlanData& plan) {
    const size_t n = plan.steps.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& s = plan.steps[i];
        const CGRect local{{0, 0}, s.frame.size};
        ctx.translate(s.frame.minX(), s.frame.minY());
        if (i + 1 == n) ctx.fillRect(local, plan.background, s.radius);
        if (s.clips) ctx.clipToRect(local, s.radius);
        ctx.translate(-s.boundsOrigin.x, -s.boundsOrigin.y);
    }
    VideoSurfaceView::drawPicture(ctx, plan.picture, plan.area, plan.pictureRect);
}

cairo_surface_t* bandOf(cairo_surface_t* s, int y0, int y1) {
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

void paintLayer(cairo_t* cr, cairo_surface_t* layer, cairo_operator_t op) {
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

struct Band {
    int y0, y1;
    std::vector<PixelRect> rects;
};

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
// (and this one) when there is enough to do.
void forBands(int height, const std::vector<PixelRect>& rects, bool threaded, const BandJob& job) {
    int64_t pixels = 0;
    BandJobs jobs(bandsOf(height, rects, &pixels), job);
    if (!threaded || pixels < kThreadedPixels || jobs.size() < 2) {
        for (size_t i = 0; i < jobs.size(); ++i) jobs.run(i);
        return;
    }
    jobs.start(1);
    jobs.run(0);
    jobs.wait();
}

}  // namespace

void PlaneCompositor::clearPicture(const std::vector<PixelRect>& rects, const PixelRect& opaque) {
    // Cleared where it was and will be, but for where the new picture lies
    // opaque: drawn whole there, it replaces what was.
    cairo_region_t* clear = regionOf(rects);
    if (!opaque.empty()) {
        const cairo_rectangle_int_t o{opaque.x0, opaque.y0, opaque.x1 - opaque.x0, opaque.y1 - opaque.y0};
        cairo_region_subtract_rectangle(clear, &o);
    }
    cairo_t* cr = cairo_create(picture_);
    if (clipToRegion(cr, clear, 0)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_region_destroy(clear);
    cairo_surface_flush(picture_);
}

void PlaneCompositor::composeScreen(cairo_surface_t* screen, const std::vector<PixelRect>& rects,
                                    const PixelRect& opaque, const std::vector<PixelRect>& coverage, double dim) {
    cairo_surface_flush(screen);
    cairo_surface_t* const layers[3] = {below_, picture_, above_};
    forBands(cairo_image_surface_get_height(screen), rects, threaded_,
             [&](int y0, int y1, const std::vector<PixelRect>& band) {
                 composeBand(screen, layers, y0, y1, band, opaque, coverage, dim);
             });
    cairo_surface_mark_dirty(screen);
    composed_ = rects;
}

// The pixels the plane covers whole and opaque: its frame inside the
// clipping views above it, cut to whole pixels; none under a rounded clip.
PixelRect PlaneCompositor::opaqueRect(const PlanData& plan, double scale, int width, int height) {
    CGPoint origin{0, 0};
    CGRect clip{{0, 0}, {width / scale, height / scale}};
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const auto& s = plan.steps[i];
        const CGRect frame{{origin.x + s.frame.minX(), origin.y + s.frame.minY()}, s.frame.size};
        if (i + 1 == plan.steps.size()) {
            clip = CGRectIntersection(clip, frame);
            break;
        }
        if (s.clips) {
            if (s.radius > 0) return PixelRect{};
            clip = CGRectIntersection(clip, frame);
        }
        origin = CGPoint{frame.minX() - s.boundsOrigin.x, frame.minY() - s.boundsOrigin.y};
    }
    if (plan.steps.back().clips && plan.steps.back().radius > 0) return PixelRect{};
    PixelRect p;
    p.x0 = std::clamp(int(std::ceil(clip.minX() * scale)), 0, width);
    p.y0 = std::clamp(int(std::ceil(clip.minY() * scale)), 0, height);
    p.x1 = std::clamp(int(std::floor(clip.maxX() * scale)), 0, width);
    p.y1 = std::clamp(int(std::floor(clip.maxY() * scale)), 0, height);
    return p.empty() ? PixelRect{} : p;
}

bool PlaneCompositor::compose(cairo_surface_t* screen, double scale, const std::vector<UIWindowPtr>& windows,
                              const std::shared_ptr<VideoSurfaceView>& plane, double dim, bool fullRedraw,
                              const StatusBarDrawer& statusBar) {
    composed_.clear();
    redrawnPixels_ = 0;
    const int width = cairo_image_surface_get_width(screen), height = cairo_image_surface_get_height(screen);
    if (!plane || !ensureSurfaces(width, height)) return false;

    PlanData plan;
    plan.plane = plane.get();
    std::vector<const UIView*> up;
    for (const UIView* v = plane.get(); v;) {
        up.push_back(v);
        plan.chain.insert(v);
        auto s = v->superview();
        v = s.get();
    }
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        const UIView& v = **it;
        plan.steps.push_back({v.presentationFrame(), v.bounds().origin, v.layer()->masksToBounds(), v.layer()->cornerRadius()});
    }
    plan.background = plane->backgroundColor();
    plan.picture = plane->pixelFrame();
    plan.area = CGRect{plane->bounds().origin, plane->presentationFrame().size};
    plan.pictureRect = plane->pictureRect();

    Records now;
    std::vector<CGRect> coverage{UIApplication::sharedApplication().statusBarFrame()};
    Walk walker{plane.get(), plan.chain, now, coverage};
    const CGRect screenPoints{{0, 0}, {width / scale, height / scale}};
    for (const auto& w : windows) walker.visit(*w, CGPoint{0, 0}, screenPoints);

    const bool full = fullRedraw || !valid_ || !caching_ || planeSerial_ != plane->serialNumber();
    std::vector<PixelRect> below, above, picture, all;
    if (full) {
        below = above = picture = all = {PixelRect{0, 0, width, height}};
    } else {
        Damage damage;
        diff(now, damage);
        below = pixelRects(damage.below, scale, width, height);
        above = pixelRects(damage.above, scale, width, height);
        picture = pixelRects(damage.picture, scale, width, height);
        all = below;
        all.insert(all.end(), above.begin(), above.end());
        all.insert(all.end(), picture.begin(), picture.end());
        if (dim != dim_ || all.size() > kMaxRects) all = {PixelRect{0, 0, width, height}};
    }
    // The picture is drawn on worker threads while this one redraws the
    // views: the two touch nothing in common.
    const PixelRect opaque = opaqueRect(plan, scale, width, height);
    int64_t picturePixels = 0;
    BandJobs pictureJobs(bandsOf(height, picture, &picturePixels), [&](int y0, int y1, const std::vector<PixelRect>&) {
        drawPlaneBand(picture_, y0, y1, scale, plan);
    });
    if (!picture.empty()) {
        clearPicture(picture, opaque);
        if (threaded_ && picturePixels >= kThreadedPixels) pictureJobs.start(0);
        else
            for (size_t i = 0; i < pictureJobs.size(); ++i) pictureJobs.run(i);
    }
    if (!below.empty()) drawPass(below_, true, below, scale, windows, plan, statusBar);
    if (!above.empty()) drawPass(above_, false, above, scale, windows, plan, statusBar);
    pictureJobs.wait();
    cairo_surface_mark_dirty(picture_);
    if (!all.empty()) {
        std::vector<PixelRect> covered;
        for (const auto& c : coverage) {
            PixelRect p = toPixels(c, scale, width, height);
            if (!p.empty()) covered.push_back(p);
        }
        composeScreen(screen, all, opaque, covered, dim);
    }

    records_ = std::move(now);
    planeSerial_ = plane->serialNumber();
    dim_ = dim;
    valid_ = true;
    return !all.empty();
}

}  // namespace kxp::render
