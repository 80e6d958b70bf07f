/*
 * Draws a frame that has one video view, the plane, in it from three cached surfaces: the views
 * below it, the plane itself and the views above it. compose walks the window trees into one
 * record for each shown view, compares these with the last frame's, redraws the rectangles that
 * differ and lays the surfaces over each other on the screen. Large areas are split into bands of
 * rows for worker threads when the timing of earlier frames favours that. After invalidate, a
 * change of screen size or a change of plane, the next frame is drawn whole.
 */
#include "platform/render/plane_compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <typeinfo>

#include "platform/render/plane_bands.h"
#include "platform/render/tree_drawing.h"
#include "platform/ui/cairo_draw_context.h"

namespace kxp::render {

namespace {

// Around what a view says it draws: antialiased edges and glyph overhangs.
constexpr CGFloat kMargin = 2;
// More rectangles than this are merged into their bounding box.
constexpr size_t kMaxRects = 16;

// Bits that can be combined, one for each cached surface a view's changes may touch: the plane has
// kPicture | kAbove = 6, the views that hold it kBelow | kAbove = 3.
constexpr unsigned kBelow = 1, kAbove = 2, kPicture = 4;

bool opaqueGroup(const UIView& v) { return v.presentationAlpha() * double(v.layer()->opacity()) == 1.0; }

// Whether the view paints anything of its own (its subviews aside). A plain
// container does not; every subclass may, in its content.
bool drawsItself(const UIView& v) {
    // Compares the exact type, so a subclass counts as drawing even when it paints nothing; that
    // costs a little composing, while the opposite mistake would leave its content off the screen.
    if (typeid(v) != typeid(UIView) && typeid(v) != typeid(UIWindow)) return true;
    const CALayer& layer = *v.layer();
    const auto bg = v.backgroundColor();
    return (bg && bg->alpha() > 0) || !layer.sublayers().empty() ||
           (layer.borderWidth() > 0 && layer.borderColor() && layer.borderColor()->alpha() > 0);
}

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

// Rounds outwards so that partly covered pixels are included: at scale 1.5, 10 to 21 points become
// pixels 15 to 32. Clamping makes a rectangle off the screen empty.
PixelRect toPixels(const CGRect& r, double scale, int width, int height) {
    PixelRect p;
    p.x0 = std::clamp(int(std::floor(r.minX() * scale)), 0, width);
    p.y0 = std::clamp(int(std::floor(r.minY() * scale)), 0, height);
    p.x1 = std::clamp(int(std::ceil(r.maxX() * scale)), 0, width);
    p.y1 = std::clamp(int(std::ceil(r.maxY() * scale)), 0, height);
    return p;
}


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
    // On a 100 x 100 screen the limit is 7000 pixels, so two rectangles of 60 x 60 (7200) already
    // merge into the box. Overlaps count twice in total, which at worst merges early and draws
    // more than needed.
    if (out.size() > kMaxRects || total > int64_t(width) * height * 7 / 10) out.assign(1, box);
    return out;
}

void clipTo(cairo_t* cr, const std::vector<PixelRect>& rects, int dy = 0) {
    cairo_new_path(cr);
    for (const auto& r : rects) cairo_rectangle(cr, r.x0, r.y0 - dy, r.x1 - r.x0, r.y1 - r.y0);
    cairo_clip(cr);
}

}  // namespace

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
    // The records and coverage are references, so they must outlive the Walk. One Walk serves all
    // windows in turn, since reached has to carry over from the plane's window to those in front
    // of it.
    const UIView* plane;
    const std::unordered_set<const UIView*>& chain;
    Records& out;
    std::vector<CGRect>& coverage;  // where the above pass may draw
    bool pictureLaid;               // the display lays the picture: its versions change nothing here
    bool reached = false;

    // Records v and what it holds, and returns the rectangle they can draw in, in screen points.
    // contentOrigin is where the parent's bounds coordinates have their zero on the screen. A view
    // that is not shown gets no record, nor do its subviews, and diff then treats them as gone.
    CGRect visit(const UIView& v, CGPoint contentOrigin, const CGRect& clip) {
        if (!shown(v)) return CGRectZero;
        const CGRect f = v.presentationFrame();
        const CGPoint o{contentOrigin.x + f.minX(), contentOrigin.y + f.minY()};
        const CGPoint b = v.bounds().origin;
        CGRect d = v.drawingBounds();
        CGRect own{{o.x, o.y}, f.size};
        // drawingBounds is in bounds coordinates, so the bounds origin is taken off: in a view at
        // y 100 scrolled by 40, something drawn at 50 lands at 110. Subviews are placed the same
        // way below.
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
            r.picture = pictureLaid ? 0 : static_cast<const VideoSurfaceView&>(v).pictureVersion();
            reached = true;
            if (border) coverage.push_back(own);
        } else if (chain.count(&v)) {
            r.passes = kBelow | kAbove;
            if (border) coverage.push_back(own);
        } else {
            // Painter's order decides: what is visited after the plane, its own subviews included,
            // is drawn over it. coverage gets only those that paint, since composeBand blends the
            // above surface nowhere else.
            r.passes = reached ? kAbove : kBelow;
            if (reached && drawsItself(v)) coverage.push_back(own);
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

BandWorkers* PlaneCompositor::workers() {
    // Made on first use, so no threads exist until a frame wants them. One fewer than the bands,
    // as the calling thread takes a band too.
    if (!workers_) workers_ = std::make_unique<BandWorkers>(kBands - 1);
    return workers_.get();
}

PlaneCompositor::~PlaneCompositor() {
    for (auto* s : {below_, picture_, above_})
        if (s) cairo_surface_destroy(s);
}

void PlaneCompositor::invalidate() {
    valid_ = false;
    records_.clear();
}

// Searches depth first, in drawing order, and takes the first video view that fits. A hidden or
// see-through view ends the search of its whole subtree.
std::shared_ptr<VideoSurfaceView> PlaneCompositor::findPlane(const std::vector<UIWindowPtr>& windows) {
    std::function<std::shared_ptr<VideoSurfaceView>(const UIViewPtr&)> search = [&](const UIViewPtr& v) {
        std::shared_ptr<VideoSurfaceView> none;
        if (!v || !shown(*v) || !opaqueGroup(*v)) return none;  // a group cannot be split
        if (auto video = std::dynamic_pointer_cast<VideoSurfaceView>(v)) {
            // drawPlaneBand paints just the background and the picture, so a video view with
            // sublayers would lose them. One that is passed over still has its subviews searched.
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

// The three surfaces are made and dropped together, so checking below_ is enough. New ones hold
// nothing yet, hence invalidate before replacing them. If one cannot be made all are given up, and
// below_ being null makes the next call try again.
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

// Turns the differences between two frames into rectangles to redraw. A changed view damages its
// whole subtree, because its position and clip carry over to its subviews, both where it was, to
// wipe it, and where it is now.
void PlaneCompositor::diff(const Records& now, Damage& damage) const {
    for (const auto& [serial, r] : now) {
        auto it = records_.find(serial);
        const Record* old = it == records_.end() ? nullptr : &it->second;
        const bool changed = !old || old->version != r.version || old->own != r.own || old->passes != r.passes;
        if (changed) {
            // Both old and new passes are needed when a view changes sides of the plane: going
            // from below (1) to above (2) gives 3, so it is wiped from one surface and drawn on
            // the other.
            unsigned passes = r.passes | (old ? old->passes : 0);
            damage.add(passes, r.subtree);
            if (old) damage.add(passes, old->subtree);
        }
        // A new picture version alone damages just the plane's rectangle on the picture surface,
        // so playing video redraws no views.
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
        // SOURCE replaces the old pixels, alpha included. With OVER, the transparent colour would
        // leave the above surface as it was.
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
    // Flushed before and marked dirty after, as the bands work on the pixel memory behind this
    // surface's back.
    cairo_surface_flush(screen);
    cairo_surface_t* const layers[3] = {below_, picture_, above_};
    forBands(cairo_image_surface_get_height(screen), rects, useThreads_ ? workers() : nullptr,
             [&](int y0, int y1, const std::vector<PixelRect>& band) {
                 composeBand(screen, layers, y0, y1, band, opaque, coverage, dim);
             });
    cairo_surface_mark_dirty(screen);
    composed_ = rects;
}

// The pixels the plane covers whole and opaque: its frame inside the
// clipping views above it, cut to whole pixels; none under a rounded clip.
PixelRect PlaneCompositor::opaqueRect(const PlanData& plan, double scale, int width, int height) {
    // Follows the views from the window down, origin being the screen position of the current
    // parent's bounds zero, and narrows clip at each clipping view.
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
    // Rounds inwards, the opposite of toPixels: at scale 1.5, 10 to 21 points become pixels 15 to
    // 31. The pixel after that is half covered and must still blend with what lies below.
    p.x0 = std::clamp(int(std::ceil(clip.minX() * scale)), 0, width);
    p.y0 = std::clamp(int(std::ceil(clip.minY() * scale)), 0, height);
    p.x1 = std::clamp(int(std::floor(clip.maxX() * scale)), 0, width);
    p.y1 = std::clamp(int(std::floor(clip.maxY() * scale)), 0, height);
    return p.empty() ? PixelRect{} : p;
}

// Works out whether the display can show the picture itself, and then which source pixels go to
// which screen pixels. Each condition that fails returns a Laid that is not active, and the
// picture is drawn here as usual.
PlaneCompositor::Laid PlaneCompositor::laidFor(const PlanData& plan, uint64_t version, const PixelRect& opaque,
                                               double scale) const {
    Laid laid;
    if (!laidByDisplay_ || !plan.picture || !plan.picture->shape().isUpright() || opaque.empty()) return laid;
    // The picture's rectangle on the screen: the steps' origins, as the plane's drawing moves.
    CGPoint origin{0, 0};
    for (const auto& s : plan.steps)
        origin = CGPoint{origin.x + s.frame.minX() - s.boundsOrigin.x, origin.y + s.frame.minY() - s.boundsOrigin.y};
    const CGRect p = plan.pictureRect;
    const double x0 = (origin.x + p.minX()) * scale, y0 = (origin.y + p.minY()) * scale;
    const double w = p.width() * scale, h = p.height() * scale;
    // Written this way round so that NaN is refused as well as zero.
    if (!(w > 0) || !(h > 0)) return laid;
    PixelRect where{int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x0 + w)), int(std::lround(y0 + h))};
    where = {std::max(where.x0, opaque.x0), std::max(where.y0, opaque.y0), std::min(where.x1, opaque.x1),
             std::min(where.y1, opaque.y1)};
    if (where.empty()) return laid;
    const int pw = plan.picture->width(), ph = plan.picture->height();
    auto at = [](double v, double from, double length, int size) {
        return std::clamp(int(std::lround((v - from) * size / length)), 0, size);
    };
    // Maps the cut screen edges back to picture pixels. For a picture 640 wide shown 320 wide from
    // x 100 and cut to 140..420, the source runs from (140 - 100) * 640 / 320 = 80 to 640.
    laid.source = {at(where.x0, x0, w, pw), at(where.y0, y0, h, ph), at(where.x1, x0, w, pw), at(where.y1, y0, h, ph)};
    if (laid.source.empty()) return Laid{};
    laid.active = true;
    laid.picture = plan.picture;
    laid.version = version;
    laid.where = where;
    return laid;
}

// Climbs from the plane to its window, then reverses the list, since drawPlane and opaqueRect
// apply the steps from the outside in.
PlaneCompositor::PlanData PlaneCompositor::planFor(const VideoSurfaceView& plane) {
    PlanData plan;
    plan.plane = &plane;
    std::vector<const UIView*> up;
    for (const UIView* v = &plane; v;) {
        up.push_back(v);
        plan.chain.insert(v);
        auto s = v->superview();
        v = s.get();
    }
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        const UIView& v = **it;
        plan.steps.push_back({v.presentationFrame(), v.bounds().origin, v.layer()->masksToBounds(), v.layer()->cornerRadius()});
    }
    plan.background = plane.backgroundColor();
    plan.picture = plane.picture();
    plan.area = CGRect{plane.bounds().origin, plane.presentationFrame().size};
    plan.pictureRect = plane.pictureRect();
    return plan;
}

// Decides by measuring. An average below zero means not yet timed: one thread is tried first, then
// the workers. After that the faster way is taken, except on each kProbeEvery-th large frame,
// which keeps the other average fresh.
bool PlaneCompositor::pickThreads(int64_t pixels) {
    if (!threaded_ || pixels < kThreadedPixels) return false;
    ++frames_;
    if (perPixel_[0] < 0) return false;
    if (perPixel_[1] < 0) return true;
    const bool faster = perPixel_[1] < perPixel_[0];
    // Now and then the other way again: the machine's load changes.
    return frames_ % kProbeEvery == 0 ? !faster : faster;
}

void PlaneCompositor::noteTiming(int64_t pixels, double seconds) {
    if (!threaded_ || pixels < kThreadedPixels) return;
    double& avg = perPixel_[useThreads_ ? 1 : 0];
    const double sample = seconds / double(pixels);
    // Smooths out single slow frames: an average of 4 followed by a sample of 8 gives 0.75 * 4 +
    // 0.25 * 8 = 5.
    avg = avg < 0 ? sample : 0.75 * avg + 0.25 * sample;
}

// What one frame has to do, in pixels.
struct PlaneCompositor::Work {
    const PlanData& plan;
    double scale, dim;
    std::vector<PixelRect> below, above, picture, all, covered;
    PixelRect opaque;
    bool viewsToDraw() const { return !below.empty() || !above.empty(); }
};

// Draws one frame onto screen and remembers it for the next diff. Returns false when there is no
// plane, when the surfaces cannot be made, or when nothing had to be redrawn.
bool PlaneCompositor::compose(cairo_surface_t* screen, double scale, const std::vector<UIWindowPtr>& windows,
                              const std::shared_ptr<VideoSurfaceView>& plane, double dim, bool fullRedraw,
                              const StatusBarDrawer& statusBar) {
    composed_.clear();
    redrawnPixels_ = 0;
    const int width = cairo_image_surface_get_width(screen), height = cairo_image_surface_get_height(screen);
    if (!plane || !ensureSurfaces(width, height)) return false;

    PlanData plan = planFor(*plane);
    const PixelRect opaque = opaqueRect(plan, scale, width, height);
    laid_ = laidFor(plan, plane->pictureVersion(), opaque, scale);
    if (laid_.active) plan.picture = nullptr;  // black under it, as a surface without a picture
    Records now;
    // The status bar is drawn by a callback and not visited by the walk, yet it may land on the
    // above surface, so its frame is listed from the start.
    std::vector<CGRect> coverage{UIApplication::sharedApplication().statusBarFrame()};
    Walk walker{plane.get(), plan.chain, now, coverage, laid_.active};
    const CGRect screenPoints{{0, 0}, {width / scale, height / scale}};
    for (const auto& w : windows) walker.visit(*w, CGPoint{0, 0}, screenPoints);

    Work work{plan, scale, dim, {}, {}, {}, {}, {}, opaque};
    if (fullRedraw || !valid_ || !caching_ || planeSerial_ != plane->serialNumber()) {
        work.below = work.above = work.picture = work.all = {PixelRect{0, 0, width, height}};
    } else {
        Damage damage;
        diff(now, damage);
        work.below = pixelRects(damage.below, scale, width, height);
        work.above = pixelRects(damage.above, scale, width, height);
        work.picture = pixelRects(damage.picture, scale, width, height);
        work.all = work.below;
        work.all.insert(work.all.end(), work.above.begin(), work.above.end());
        work.all.insert(work.all.end(), work.picture.begin(), work.picture.end());
        // The dimming is laid over the whole screen while composing, so a change of it composes
        // everything again without redrawing the three surfaces for it.
        if (dim != dim_ || work.all.size() > kMaxRects) work.all = {PixelRect{0, 0, width, height}};
    }
    for (const auto& c : coverage) {
        PixelRect p = toPixels(c, scale, width, height);
        if (!p.empty()) work.covered.push_back(p);
    }

    int64_t picturePixels = 0, composedPixels = 0;
    bandsOf(height, work.picture, &picturePixels);
    bandsOf(height, work.all, &composedPixels);
    // Must be set before painting, which reads useThreads_, and kept until noteTiming, which files
    // the sample under it.
    useThreads_ = pickThreads(picturePixels + composedPixels);
    const auto started = std::chrono::steady_clock::now();
    const auto viewTime = !work.viewsToDraw() && useThreads_ ? paintTogether(screen, work)
                                                              : paintInSteps(screen, work, windows, statusBar);
    // The views' drawing time is taken off, so that the averages compare just the work that
    // threads can share.
    noteTiming(picturePixels + composedPixels,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started - viewTime).count());

    aboveRedrawn_ = work.above;
    records_ = std::move(now);
    planeSerial_ = plane->serialNumber();
    dim_ = dim;
    valid_ = true;
    return !work.all.empty();
}

std::chrono::steady_clock::duration PlaneCompositor::paintTogether(cairo_surface_t* screen, const Work& work) {
    // A new picture alone: each band draws its rows of the picture and
    // composes them at once, in one round of threads.
    if (!work.picture.empty()) clearPicture(work.picture, work.opaque);
    cairo_surface_flush(screen);
    cairo_surface_t* const layers[3] = {below_, picture_, above_};
    int64_t pixels = 0;
    BandJobs jobs(bandsOf(cairo_image_surface_get_height(screen), work.all, &pixels),
                  [&](int y0, int y1, const std::vector<PixelRect>& rects) {
                      const bool hasPicture = std::any_of(work.picture.begin(), work.picture.end(),
                                                          [&](const PixelRect& r) { return r.y0 < y1 && r.y1 > y0; });
                      // The rows are drawn before they are composed within the same job, and no
                      // two bands share a row, so no band waits for another.
                      if (hasPicture) drawPlaneBand(picture_, y0, y1, work.scale, work.plan);
                      composeBand(screen, layers, y0, y1, rects, work.opaque, work.covered, work.dim);
                  },
                  workers());
    jobs.start(1);
    if (jobs.size() > 0) jobs.run(0);
    jobs.wait();
    cairo_surface_mark_dirty(picture_);
    cairo_surface_mark_dirty(screen);
    composed_ = work.all;
    return {};
}

std::chrono::steady_clock::duration PlaneCompositor::paintInSteps(cairo_surface_t* screen, const Work& work,
                                                                  const std::vector<UIWindowPtr>& windows,
                                                                  const StatusBarDrawer& statusBar) {
    // The picture is drawn on worker threads while this one redraws the
    // views: the two touch nothing in common.
    int64_t pixels = 0;
    BandJobs pictureJobs(bandsOf(cairo_image_surface_get_height(screen), work.picture, &pixels),
                         [&](int y0, int y1, const std::vector<PixelRect>&) {
                             drawPlaneBand(picture_, y0, y1, work.scale, work.plan);
                         },
                         useThreads_ ? workers() : nullptr);
    // With views to redraw, this thread has its share; without, it takes a band.
    const bool spread = useThreads_ && pictureJobs.size() > 1;
    const bool views = work.viewsToDraw();
    if (!work.picture.empty()) {
        // Has to be done before the first band starts, or it could wipe rows already drawn.
        clearPicture(work.picture, work.opaque);
        // With views to redraw, the bands go to the workers; those beyond the number of workers
        // stay in pictureJobs and run here in wait().
        if (spread) pictureJobs.start(views ? 0 : 1);
        else
            for (size_t i = 0; i < pictureJobs.size(); ++i) pictureJobs.run(i);
    }
    std::chrono::steady_clock::duration viewTime{};
    if (views) {
        const auto viewsStarted = std::chrono::steady_clock::now();
        if (!work.below.empty()) drawPass(below_, true, work.below, work.scale, windows, work.plan, statusBar);
        if (!work.above.empty()) drawPass(above_, false, work.above, work.scale, windows, work.plan, statusBar);
        viewTime = std::chrono::steady_clock::now() - viewsStarted;
    }
    if (spread && !views) pictureJobs.run(0);
    // Composing reads the picture surface, so its bands must be finished first.
    pictureJobs.wait();
    cairo_surface_mark_dirty(picture_);
    if (!work.all.empty()) composeScreen(screen, work.all, work.opaque, work.covered, work.dim);
    return viewTime;
}

}  // namespace kxp::render
