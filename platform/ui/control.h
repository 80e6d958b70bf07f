#pragma once
// UIControl: target-action for touch and value events, and the
// selected/highlighted/enabled states.
//
// A control follows one touch that began inside it. While it follows it the
// main run loop runs in its tracking mode (timers in the default mode wait).
// Touch up inside and outside are told apart with the platform's slop: the
// touch still counts as inside within 70 points of the bounds.
//
//     button->addTarget(self, &Overlay::backBtnClickAction, kxp::UIControlEventTouchUpInside);
//     slider->addTarget(self, &Overlay::ended,
//                       kxp::UIControlEventTouchUpInside | kxp::UIControlEventTouchUpOutside |
//                       kxp::UIControlEventTouchCancel);
//
// Targets are held weakly; an action of a target that is gone is skipped.
// Actions take nothing, or the sender (any UIControl subclass).
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace kxp {

class UIGestureRecognizer;

using UIControlEvents = unsigned;
inline constexpr UIControlEvents UIControlEventTouchDown = 1u << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1u << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1u << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1u << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1u << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1u << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1u << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1u << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1u << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1u << 12;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFFu;

using UIControlState = unsigned;
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1u << 0;
inline constexpr UIControlState UIControlStateDisabled = 1u << 1;
inline constexpr UIControlState UIControlStateSelected = 1u << 2;

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl* sender, UIEvent* event)>;

    static std::shared_ptr<UIControl> create(CGRect frame = CGRectZero) { return makeView<UIControl>(frame); }
    ~UIControl() override;
    const char* className() const override { return "UIControl"; }

    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S*), UIControlEvents events) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, action](UIControl* sender, UIEvent*) {
            if (auto t = weak.lock()) ((*t).*action)(dynamic_cast<S*>(sender));
        }, events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), UIControlEvents events) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, action](UIControl*, UIEvent*) {
            if (auto t = weak.lock()) ((*t).*action)();
        }, events);
    }
    // A block under an identity key (for removeTarget).
    void addAction(const void* targetKey, Action action, UIControlEvents events);
    // Removes the target's actions for those events; a null key removes all targets'.
    void removeTarget(const void* targetKey, UIControlEvents events = UIControlEventAllEvents);
    // The events some target listens for.
    UIControlEvents allControlEvents() const;
    // Runs the actions registered for any of the events, in registration order.
    void sendActionsForControlEvents(UIControlEvents events, UIEvent* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Tracking hooks; beginTracking returning false ignores the touch.
    virtual bool beginTracking(UITouch* touch, UIEvent* event);
    virtual bool continueTracking(UITouch* touch, UIEvent* event);
    virtual void endTracking(UITouch* touch, UIEvent* event);
    virtual void cancelTracking(UIEvent* event);

    // Whether a recogniser on an ancestor must leave this touch to the
    // control (the platform's rule for buttons, switches and sliders).
    virtual bool claimsGesture(const UIGestureRecognizer& recognizer, const UITouch& touch) const;
    // Whether this control tracks a touch that came down on it. Recognisers
    // on its ancestors then do not hold the touch back from it: the control
    // answers at once, and only a recogniser that recognises takes it away.
    virtual bool wouldTrack(const UITouch& touch) const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    static constexpr CGFloat touchSlop = 70;

protected:
    bool isInsideWithSlop(CGPoint p) const;

private:
    struct Entry {
        const void* key;
        Action action;
        UIControlEvents events;
    };
    void stopTracking();
    std::vector<Entry> actions_;
    std::weak_ptr<UITouch> trackedTouch_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    bool inTrackingMode_ = false;
};

}  // namespace kxp
