/*
 * Turns the application's windows into one ARGB32 image in memory and keeps it until something
 * visible may have changed. The public ways to draw the screen choose the windows and end in
 * renderWindows, which lays them out, compares counters and settings with those of the last frame,
 * and returns the same buffer if they match. Otherwise it hands the frame to the PlaneCompositor
 * when a video surface can be a plane, or draws everything in one pass. Both paths paint into
 * surface_, and buffer_ merely points at that surface's memory, so its pixels last only until the
 * surface is replaced or destroyed.
 */
#include "platform/render/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/foundation/run_loop.h"
#include "platform/render/plane_compositor.h"
#include "platform/render/tree_drawing.h"
#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/font.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"

namespace kxp {

namespace {

// Resolution is one minute, so with this default clock the time alone causes at most one redraw a
// minute. The text is five characters and a terminator, which fits the eight bytes.
std::string localClock() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

}  // namespace

// ---- PixelBuffer ----

uint32_t PixelBuffer::pixelAt(int x, int y) const {
    // Outside the image or without data the answer is 0, which can't be told from a fully
    // transparent pixel.
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return 0;
    uint32_t v;
    // Rows are stride bytes apart: with a stride of 400, pixel (1, 2) starts at byte 2 * 400 + 4 =
    // 804. Widening to size_t before multiplying keeps large images from overflowing int.
    std::memcpy(&v, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
    return v;
}

UIImagePtr PixelBuffer::toImage() const {
    if (!data) return nullptr;
    return UIImage::imageWithBGRA(width, height, stride, data, size_t(stride) * size_t(height), scale);
}

// ---- Renderer ----

Renderer::Renderer() : clock_(localClock), planes_(std::make_unique<render::PlaneCompositor>()) {}

Renderer::~Renderer() {
    if (surface_) cairo_surface_destroy(surface_);
}

// Replacing the surface loses its pixels and leaves the old buffer_.data dangling until
// renderWindows fills buffer_ again. The size derives from the screen bounds and scale, and a
// change in either also makes renderWindows ask the planes for a full redraw.
bool Renderer::ensureSurface(int width, int height) {
    if (surface_ && cairo_image_surface_get_width(surface_) == width && cairo_image_surface_get_height(surface_) == height)
        return true;
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through an error surface, never a null pointer, so the status has to
    // be checked.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        buffer_ = PixelBuffer{};
        return false;
    }
    return true;
}

void Renderer::drawViewTree(CairoDrawContext& ctx, const UIView& view) {
    render::PassState whole;
    render::drawTree(ctx, view, whole);
}

// The image covers the presentation frame, rounded up to whole pixels: 50.5 by 30 points at scale
// 2 gives 101 by 60. A scale that is zero, negative or NaN falls back to the screen's.
UIImagePtr Renderer::renderView(const UIViewPtr& view, CGFloat scale) {
    if (!view) return nullptr;
    if (!(scale > 0)) scale = UIScreen::mainScreen().scale();
    view->layoutIfNeeded();
    CGRect f = view->presentationFrame();
    int w = int(std::ceil(f.width() * scale)), h = int(std::ceil(f.height() * scale));
    // 32767 is the largest side Cairo allows for an image surface.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    // Cairo applies the latest transform first, so the frame's origin is moved to zero in points
    // and only then scaled to pixels.
    cairo_translate(cr, -f.minX(), -f.minY());
    {
        // The inner scope ends the drawing context before the cairo_t it draws through is
        // destroyed.
        CairoDrawContext ctx(cr, scale);
        drawViewTree(ctx, *view);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    auto image = UIImage::imageWithSurface(s, scale);
    cairo_surface_destroy(s);
    return image;
}

void Renderer::drawStatusBar(CairoDrawContext& ctx, const std::string& clock) {
    auto& app = UIApplication::sharedApplication();
    const double alpha = app.statusBarPresentationAlpha();
    const CGRect bar = app.statusBarFrame();
    if (!(alpha > 0) || bar.isEmpty()) return;
    ctx.save();
    // Everything is drawn into a group and faded once by alpha at the end, so overlapping parts,
    // such as the battery's outline and fill, don't show through each other.
    ctx.beginGroup();
    // The clock in the left part of the bar, the battery at the right, on a
    // 20-point line centred in the bar.
    const CGFloat h = std::min<CGFloat>(20, bar.height());
    const CGFloat top = bar.minY() + (bar.height() - h) / 2;
    TextStyle style;
    style.font = UIFont::boldSystemFontOfSize(15);
    style.color = statusBarTextColor_;
    style.alignment = NSTextAlignment::Center;
    // The clock is centred in 28% of the bar, 89.6 points of 320; the 60-point minimum takes over
    // below about 214 points.
    ctx.drawText(clock, CGRectMake(bar.minX(), top, std::max<CGFloat>(60, bar.width() * 0.28), h), style);
    const CGRect battery = CGRectMake(bar.maxX() - 16 - 25, top + (h - 12) / 2, 25, 12);
    ctx.strokeRect(battery, statusBarTextColor_ ? statusBarTextColor_->colorWithAlphaComponent(0.4) : nullptr, 1, 3);
    // The fill is a fixed 80% of the width inside a 2-point inset: (25 - 4) * 0.8 = 16.8 points.
    ctx.fillRect(CGRectMake(battery.minX() + 2, battery.minY() + 2, (battery.width() - 4) * 0.8, battery.height() - 4),
                 statusBarTextColor_, 1.5);
    ctx.fillRect(CGRectMake(battery.maxX() + 1, battery.midY() - 2, 1.5, 4),
                 statusBarTextColor_ ? statusBarTextColor_->colorWithAlphaComponent(0.4) : nullptr);
    ctx.endGroup(alpha);
    ctx.restore();
}

const PixelBuffer& Renderer::renderScreen() {
    std::vector<UIWindowPtr> visible;
    for (const auto& w : UIApplication::sharedApplication().windows())
        if (w && !w->isHidden()) visible.push_back(w);
    // Null and hidden windows are already gone, which renderWindows relies on when it dereferences
    // every entry.
    return renderWindows(visible);
}

// A null or hidden window still renders a frame: black, with the status bar.
const PixelBuffer& Renderer::render(const UIWindowPtr& window) {
    std::vector<UIWindowPtr> one;
    if (window && !window->isHidden()) one.push_back(window);
    return renderWindows(one);
}

const PixelBuffer& Renderer::renderWindows(const std::vector<UIWindowPtr>& windows) {
    KXP_ASSERT_MAIN_THREAD();
    auto& screen = UIScreen::mainScreen();
    auto& app = UIApplication::sharedApplication();
    const CGRect bounds = screen.bounds();
    const double scale = pixelScale_ > 0 ? pixelScale_ : screen.scale() > 0 ? screen.scale() : 1;

    // Layout first: it may move views, which counts as a change.
    for (const auto& w : windows) w->layoutPass();

    // Counts are read after layout so that changes made by it belong to this frame. The window
    // pointers serve only as identities to compare.
    std::vector<std::pair<const UIWindow*, uint64_t>> counts;
    for (const auto& w : windows) counts.emplace_back(w.get(), w->changeCount());
    const uint64_t appChange = app.changeCount();
    const double brightness = screen.brightness();
    // Read once, so the text compared is also the text drawn, even if the minute turns during the
    // frame.
    const std::string clock = clock_ ? clock_() : std::string();
    const bool changed = forceRedraw_ || buffer_.empty() || counts != lastWindows_ || appChange != lastAppChange_ ||
                         brightness != lastBrightness_ || bounds != lastScreen_ || scale != lastScale_ ||
                         clock != lastClock_;
    drewLast_ = false;
    changed_.clear();
    if (!changed) return buffer_;

    const int pw = int(std::ceil(bounds.width() * scale)), ph = int(std::ceil(bounds.height() * scale));
    // On failure the last-frame values stay as they were, and the empty buffer_ makes the next
    // call try again.
    if (pw <= 0 || ph <= 0 || pw > 32767 || ph > 32767 || !ensureSurface(pw, ph)) {
        buffer_ = PixelBuffer{};
        return buffer_;
    }

    const double dim = std::min(kMaxDimming, 1.0 - std::clamp(brightness, 0.0, 1.0));
    auto plane = planesEnabled_ ? render::PlaneCompositor::findPlane(windows) : nullptr;
    bool drew = true;
    if (plane) {
        // What the view records do not cover starts the planes over.
        bool sameWindows = counts.size() == lastWindows_.size();
        for (size_t i = 0; sameWindows && i < counts.size(); ++i) sameWindows = counts[i].first == lastWindows_[i].first;
        // Window change counts and brightness are left out on purpose: the compositor finds
        // changed views itself and receives the dimming as a separate value. usedPlanes_ matters
        // because a frame drawn whole has overwritten the pixels that the planes composed earlier.
        const bool full = forceRedraw_ || buffer_.empty() || !sameWindows || appChange != lastAppChange_ ||
                          bounds != lastScreen_ || scale != lastScale_ || clock != lastClock_ || !usedPlanes_;
        drew = planes_->compose(surface_, scale, windows, plane, dim, full,
                                [&](CairoDrawContext& ctx) { drawStatusBar(ctx, clock); });
        // When compose draws nothing, surface_ keeps its earlier pixels and changed_ stays empty.
        if (drew) changed_ = planes_->lastComposed();
        noteLaidPicture(scale, dim);
    } else {
        laid_ = LaidPicture{};
        planes_->invalidate();
        drawWhole(windows, scale, dim, clock);
        changed_.assign(1, render::PixelRect{0, 0, pw, ph});
    }
    usedPlanes_ = plane != nullptr;

    buffer_.width = pw;
    buffer_.height = ph;
    buffer_.stride = cairo_image_surface_get_stride(surface_);
    buffer_.data = cairo_image_surface_get_data(surface_);
    buffer_.scale = scale;

    // Recorded even if compose drew nothing, so the same change isn't examined again next frame.
    // The move must follow the comparison of window lists above.
    lastWindows_ = std::move(counts);
    lastAppChange_ = appChange;
    lastBrightness_ = brightness;
    lastScreen_ = bounds;
    lastScale_ = scale;
    lastClock_ = clock;
    forceRedraw_ = false;
    drewLast_ = drew;
    if (drew) ++framesDrawn_;
    return buffer_;
}

void Renderer::drawWhole(const std::vector<UIWindowPtr>& windows, double scale, double dim, const std::string& clock) {
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    {
        CairoDrawContext ctx(cr, scale);
        // Windows at status-bar level and above cover the bar.
        bool barDrawn = false;
        for (const auto& w : windows) {
            // The bar goes in just before the first window at its level or higher, which puts that
            // window and all later ones over it; without such a window it is drawn last.
            if (!barDrawn && w->windowLevel() >= UIWindowLevelStatusBar) {
                drawStatusBar(ctx, clock);
                barDrawn = true;
            }
            drawViewTree(ctx, *w);
        }
        if (!barDrawn) drawStatusBar(ctx, clock);
        // Dimming comes after the windows and the bar so that it darkens both; the rectangle is in
        // points because the context is already scaled.
        if (dim > 0) ctx.fillRect(CGRect{{0, 0}, UIScreen::mainScreen().bounds().size}, UIColor::colorWithRed(0, 0, 0, dim));
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
}

void Renderer::setPictureLaidByDisplay(bool on) {
    planes_->setPictureLaidByDisplay(on);
    // Without this, an otherwise unchanged screen would return early and keep the pixels of the
    // previous mode.
    forceRedraw_ = true;
}

// Must follow compose. The above plane's data and the list of changed rectangles are borrowed from
// the compositor, not copied, so they are good only until its next frame.
void Renderer::noteLaidPicture(double scale, double dim) {
    const auto& laid = planes_->laid();
    if (!laid.active) {
        laid_ = LaidPicture{};
        return;
    }
    cairo_surface_t* above = planes_->abovePlane();
    laid_.picture = laid.picture;
    laid_.version = laid.version;
    laid_.where = laid.where;
    laid_.source = laid.source;
    laid_.above.width = cairo_image_surface_get_width(above);
    laid_.above.height = cairo_image_surface_get_height(above);
    laid_.above.stride = cairo_image_surface_get_stride(above);
    laid_.above.data = cairo_image_surface_get_data(above);
    laid_.above.scale = scale;
    laid_.aboveChanged = &planes_->lastAboveRedrawn();
    laid_.dim = dim;
}

void Renderer::setPixelScale(double scale) {
    // Zero means following the screen's own scale.
    pixelScale_ = scale > 0 ? scale : 0;
    forceRedraw_ = true;
}

void Renderer::setPlaneCaching(bool on) {
    planes_->setCaching(on);
    forceRedraw_ = true;
}

// No redraw is forced, since threading changes how the bands are worked through and not their
// pixels.
void Renderer::setPlaneThreading(bool on) { planes_->setThreaded(on); }

// After a frame drawn whole, the compositor's figure would belong to an earlier frame, so 0 is
// returned.
int64_t Renderer::lastRedrawnPlanePixels() const { return usedPlanes_ ? planes_->lastRedrawnPixels() : 0; }

// Saves the last rendered frame without rendering a new one; false if there is none or the write
// fails.
bool Renderer::writePNG(const std::string& path) const {
    auto image = buffer_.toImage();
    return image && image->writePNG(path);
}

}  // namespace kxp
