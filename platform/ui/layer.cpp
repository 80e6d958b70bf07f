/*
 * Holds a tree of layers with their drawing properties and passes changes on to the view at the
 * top of the tree. For a layer that backs a view, frame and background colour are read and written
 * through view_; other layers use their own fields. Setters store the value and then call
 * changed(). Tree edits end in insertSublayer or removeFromSuperlayer, which keep the owning
 * sublayers_ list and the weak superlayer_ link in step.
 */
#include "platform/ui/layer.h"

#include <algorithm>

#include "platform/foundation/run_loop.h"
#include "platform/ui/view.h"

namespace kxp {

CALayerPtr CALayer::layer() { return makeLayer<CALayer>(); }

// Climbs to the topmost layer and asks only that one for its view, so a change in a tree that
// belongs to no view is stored without notice.
void CALayer::changed() const {
    const CALayer* l = this;
    while (auto s = l->superlayer_.lock()) l = s.get();
    if (auto v = l->view_.lock()) v->markChanged();
}

CGRect CALayer::frame() const {
    if (auto v = view_.lock()) return v->frame();
    return frame_;
}

void CALayer::setFrame(CGRect frame) {
    KXP_ASSERT_MAIN_THREAD();
    if (auto v = view_.lock()) {
        v->setFrame(frame);
        return;
    }
    if (frame_ == frame) return;
    frame_ = frame;
    changed();
}

CGRect CALayer::bounds() const { return CGRect{{0, 0}, frame().size}; }

void CALayer::setCornerRadius(CGFloat r) {
    if (cornerRadius_ == r) return;
    cornerRadius_ = r;
    changed();
}

void CALayer::setBorderWidth(CGFloat w) {
    if (borderWidth_ == w) return;
    borderWidth_ = w;
    changed();
}

void CALayer::setBorderColor(UIColorPtr c) {
    // Compares by colour value as well as by pointer, so an equal colour in another object causes
    // no redraw.
    if (borderColor_ == c || (borderColor_ && c && *borderColor_ == *c)) return;
    borderColor_ = std::move(c);
    changed();
}

bool CALayer::masksToBounds() const { return masksToBounds_; }

void CALayer::setMasksToBounds(bool m) {
    if (masksToBounds_ == m) return;
    masksToBounds_ = m;
    changed();
}

UIColorPtr CALayer::backgroundColor() const {
    if (auto v = view_.lock()) return v->backgroundColor();
    return backgroundColor_;
}

void CALayer::setBackgroundColor(UIColorPtr c) {
    if (auto v = view_.lock()) {
        v->setBackgroundColor(std::move(c));
        return;
    }
    backgroundColor_ = std::move(c);
    changed();
}

void CALayer::setOpacity(float o) {
    // Clamped before the comparison: 1.5 on an opaque layer becomes 1 and counts as no change.
    o = std::clamp(o, 0.0f, 1.0f);
    if (opacity_ == o) return;
    opacity_ = o;
    changed();
}

void CALayer::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    changed();
}

void CALayer::addSublayer(const CALayerPtr& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const CALayerPtr& layer, size_t index) {
    KXP_ASSERT_MAIN_THREAD();
    auto self = weak_from_this().lock();
    if (!layer || layer.get() == this || !self) return;
    for (auto s = superlayer(); s; s = s->superlayer()) {
        if (s == layer) return;  // would make a cycle
    }
    // Holds a reference across the erase below, since the old superlayer's list may be the only
    // owner.
    CALayerPtr keep = layer;
    if (auto old = layer->superlayer()) {
        auto& v = old->sublayers_;
        auto it = std::find(v.begin(), v.end(), layer);
        // Within the same list the erase shifts later entries down by one. Moving A to index 2 in
        // [A, B, C] leaves [B, C] and index 1, giving [B, A, C], so A still lands just below C.
        if (old.get() == this && it != v.end() && size_t(it - v.begin()) < index) index--;
        v.erase(std::remove(v.begin(), v.end(), layer), v.end());
        old->changed();
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + long(index), layer);
    layer->superlayer_ = self;
    changed();
}

void CALayer::insertSublayerBelow(const CALayerPtr& layer, const CALayerPtr& sibling) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    // An unknown sibling puts the layer at the bottom here, and at the top in insertSublayerAbove.
    insertSublayer(layer, it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(const CALayerPtr& layer, const CALayerPtr& sibling) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : size_t(it - sublayers_.begin()) + 1);
}

void CALayer::removeFromSuperlayer() {
    auto s = superlayer();
    if (!s) return;
    // Keeps this layer alive until superlayer_ is reset, even if the list held the last reference.
    auto self = weak_from_this().lock();
    s->changed();
    auto& v = s->sublayers_;
    v.erase(std::remove(v.begin(), v.end(), self), v.end());
    superlayer_.reset();
}

// ---- gradient ----

std::shared_ptr<CAGradientLayer> CAGradientLayer::layer() { return makeLayer<CAGradientLayer>(); }

void CAGradientLayer::setColors(std::vector<UIColorPtr> colors) {
    colors_ = std::move(colors);
    changed();
}

void CAGradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    changed();
}

void CAGradientLayer::setStartPoint(CGPoint p) {
    if (startPoint_ == p) return;
    startPoint_ = p;
    changed();
}

void CAGradientLayer::setEndPoint(CGPoint p) {
    if (endPoint_ == p) return;
    endPoint_ = p;
    changed();
}

std::vector<double> CAGradientLayer::effectiveLocations() const {
    size_t n = colors_.size();
    std::vector<double> out(n);
    if (n == 0) return out;
    // Too few locations are ignored altogether, not padded: three colours with two locations get
    // 0, 0.5 and 1. Surplus locations are dropped.
    if (locations_.size() >= n) {
        for (size_t i = 0; i < n; i++) out[i] = std::clamp(locations_[i], 0.0, 1.0);
        return out;
    }
    // A single colour is handled apart because n - 1 would be a zero divisor.
    for (size_t i = 0; i < n; i++) out[i] = n == 1 ? 0.0 : double(i) / double(n - 1);
    return out;
}

}  // namespace kxp
