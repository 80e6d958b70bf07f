#pragma once
// UISlider: a value between minimumValue (0) and maximumValue (1) set by
// dragging its thumb. Only a touch that comes down on the thumb (or within
// 10 points of it) moves it; the thumb then follows the finger and value
// changed is sent on every move that changes the value (continuous, the
// default), touch up inside or outside when the finger lifts. A tap on the
// track does not move the thumb (a tap recogniser on the slider sees it).
// The platform's look: a 28-point round knob on a 2-point track.
#include <map>
#include <memory>

#include "platform/ui/control.h"
#include "platform/ui/image.h"

namespace kxp {

class UISlider : public UIControl {
public:
    static constexpr CGFloat knobSize = 28;
    static constexpr CGFloat trackHeight = 2;
    static constexpr CGFloat thumbTouchMargin = 10;

    static std::shared_ptr<UISlider> create(CGRect frame = CGRectZero) { return makeView<UISlider>(frame); }
    const char* className() const override { return "UISlider"; }

    float value() const { return value_; }
    // Clamped to the range; sends nothing (as on the platform).
    virtual void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    void setThumbImage(const UIImagePtr& image, UIControlState state);
    UIImagePtr thumbImageForState(UIControlState state) const;
    UIImagePtr currentThumbImage() const;
    UIColorPtr minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(const UIColorPtr& c);
    UIColorPtr maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(const UIColorPtr& c);
    UIColorPtr thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const UIColorPtr& c);

    // In the slider's bounds.
    CGRect trackRect() const;
    CGRect thumbRect() const;

    bool beginTracking(UITouch* touch, UIEvent* event) override;
    bool continueTracking(UITouch* touch, UIEvent* event) override;
    void endTracking(UITouch* touch, UIEvent* event) override;
    // A drag that starts on the thumb belongs to the slider.
    bool claimsGesture(const UIGestureRecognizer& recognizer, const UITouch& touch) const override;
    // Only a touch on the thumb; the track is left to recognisers.
    bool wouldTrack(const UITouch& touch) const override;

    CGSize intrinsicContentSize() const override;
    void drawContent(DrawContext& ctx) const override;
    CGRect drawingBounds() const override;

private:
    CGSize thumbSize() const;
    float valueForX(CGFloat x) const;
    bool onThumb(CGPoint p) const;
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    CGFloat grabOffset_ = 0;
    std::map<UIControlState, UIImagePtr> thumbs_;
    UIColorPtr minTint_, maxTint_, thumbTint_;
};

}  // namespace kxp
