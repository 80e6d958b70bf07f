#include "platform/ui/slider.h"

#include <algorithm>

#include "platform/ui/draw_context.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/touch.h"

namespace kxp {

void UISlider::setValue(float value, bool) {
    float v = std::clamp(value, min_, std::max(min_, max_));
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
    setNeedsDisplay();
}

void UISlider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
    setNeedsDisplay();
}

void UISlider::setThumbImage(const UIImagePtr& image, UIControlState state) {
    if (image)
        thumbs_[state] = image;
    else
        thumbs_.erase(state);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

UIImagePtr UISlider::thumbImageForState(UIControlState state) const {
    auto it = thumbs_.find(state);
    return it == thumbs_.end() ? nullptr : it->second;
}

UIImagePtr UISlider::currentThumbImage() const {
    if (auto img = thumbImageForState(state())) return img;
    if (auto img = thumbImageForState(state() & UIControlStateHighlighted)) return img;
    return thumbImageForState(UIControlStateNormal);
}

void UISlider::setMinimumTrackTintColor(const UIColorPtr& c) {
    if (minTint_ == c || (minTint_ && c && *minTint_ == *c)) return;
    minTint_ = c;
    setNeedsDisplay();
}
void UISlider::setMaximumTrackTintColor(const UIColorPtr& c) {
    if (maxTint_ == c || (maxTint_ && c && *maxTint_ == *c)) return;
    maxTint_ = c;
    setNeedsDisplay();
}
void UISlider::setThumbTintColor(const UIColorPtr& c) {
    if (thumbTint_ == c || (thumbTint_ && c && *thumbTint_ == *c)) return;
    thumbTint_ = c;
    setNeedsDisplay();
}

CGRect UISlider::drawingBounds() const {
    // The thumb reaches half its size past the track's ends and may be taller.
    CGSize t = thumbSize();
    return CGRectInset(bounds(), -t.width / 2, -std::max<CGFloat>(0, (t.height - bounds().height()) / 2));
}

CGSize UISlider::thumbSize() const {
    if (auto img = currentThumbImage()) return img->size();
    return CGSize{knobSize, knobSize};
}

CGRect UISlider::trackRect() const {
    CGRect b = bounds();
    return CGRectMake(b.minX(), b.minY() + (b.height() - trackHeight) / 2, b.width(), trackHeight);
}

CGRect UISlider::thumbRect() const {
    CGRect b = bounds();
    CGSize t = thumbSize();
    float range = max_ - min_;
    double f = range > 0 ? (value_ - min_) / range : 0;
    CGFloat x = b.minX() + (b.width() - t.width) * f;
    return CGRectMake(x, b.minY() + (b.height() - t.height) / 2, t.width, t.height);
}

float UISlider::valueForX(CGFloat centreX) const {
    CGRect b = bounds();
    CGFloat span = b.width() - thumbSize().width;
    if (span <= 0) return min_;
    double f = std::clamp((centreX - thumbSize().width / 2 - b.minX()) / span, 0.0, 1.0);
    return static_cast<float>(min_ + (max_ - min_) * f);
}

bool UISlider::onThumb(CGPoint p) const {
    CGRect t = thumbRect();
    return p.x >= t.minX() - thumbTouchMargin && p.x <= t.maxX() + thumbTouchMargin &&
           p.y >= std::min(t.minY(), bounds().minY()) - thumbTouchMargin &&
           p.y <= std::max(t.maxY(), bounds().maxY()) + thumbTouchMargin;
}

bool UISlider::beginTracking(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    if (!onThumb(p)) return false;
    grabOffset_ = p.x - thumbRect().midX();
    changedWhileTracking_ = false;
    return true;
}

bool UISlider::continueTracking(UITouch* touch, UIEvent* event) {
    CGPoint p = touch->locationInView(this);
    float before = value_;
    setValue(valueForX(p.x - grabOffset_));
    if (value_ != before) {
        changedWhileTracking_ = true;
        if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged, event);
    }
    return true;
}

void UISlider::endTracking(UITouch* touch, UIEvent* event) {
    if (touch) {
        float before = value_;
        setValue(valueForX(touch->locationInView(this).x - grabOffset_));
        if (value_ != before) {
            changedWhileTracking_ = true;
            if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged, event);
        }
    }
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

bool UISlider::claimsGesture(const UIGestureRecognizer& recognizer, const UITouch& touch) const {
    if (dynamic_cast<const UIPanGestureRecognizer*>(&recognizer)) return onThumb(touch.startLocationInView(this));
    return false;
}

bool UISlider::wouldTrack(const UITouch& touch) const {
    return UIControl::wouldTrack(touch) && onThumb(touch.startLocationInView(this));
}

CGSize UISlider::intrinsicContentSize() const {
    if (currentThumbImage()) return CGSize{-1, std::max(thumbSize().height, trackHeight)};
    return CGSize{-1, 31};
}

void UISlider::drawContent(DrawContext& ctx) const {
    CGRect track = trackRect();
    CGRect thumb = thumbRect();
    auto minTint = minTint_ ? minTint_ : tintColor();
    auto maxTint = maxTint_ ? maxTint_ : UIColor::colorWithRed(0.78, 0.78, 0.8, 1);
    CGFloat split = thumb.midX();
    ctx.fillRect(CGRectMake(track.minX(), track.minY(), split - track.minX(), track.height()), minTint,
                 trackHeight / 2);
    ctx.fillRect(CGRectMake(split, track.minY(), track.maxX() - split, track.height()), maxTint, trackHeight / 2);
    if (auto img = currentThumbImage()) {
        ctx.drawImage(*img, thumb);
        return;
    }
    DrawPath knob;
    knob.addEllipseInRect(thumb);
    ctx.fillPath(knob, thumbTint_ ? thumbTint_ : UIColor::whiteColor());
    ctx.strokePath(knob, UIColor::colorWithWhite(0, 0.15), 0.5);
}

}  // namespace kxp
