#pragma once
// UIView: a rectangle in its superview, with subviews, a layer, touch
// handling, relative layout constraints and animations.
//
// Creating views
// --------------
// Views hand out references to themselves (superview links, targets), so they
// are always owned by a std::shared_ptr and made by a factory that constructs
// the object and then runs its init step:
//
//     auto v = kxp::UIView::create(kxp::CGRectMake(0, 0, 100, 50));
//     auto w = kxp::makeView<MyView>(frame);          // any subclass
//     auto x = kxp::makeView<MyView>(frame, a, b);    // constructor arguments
//
// makeView<T>(frame, args...) constructs T(args...) and then calls the virtual
// initWithFrame(frame). A subclass does its set-up in an initWithFrame
// override that calls the base first (never in its constructor: there
// shared_from_this() does not work yet), and gives itself a static create()
// that returns makeView<T>(...). Constructors are public only so that
// makeView can reach them; calling one directly skips the init step.
// `init()` on the platform is initWithFrame(CGRectZero).
//
// Gesture recognisers
// -------------------
// UIView stores its recognisers (strong, in order of adding). The recogniser
// class lives with touch delivery; it learns its view through the two free
// functions kxp::detail::recognizerDidAttach / recognizerDidDetach, declared
// below and defined next to UIGestureRecognizer. addGestureRecognizer calls
// the first after storing, removeGestureRecognizer the second after dropping.
//
// Drawing
// -------
// The renderer draws a window's tree back to front: for each visible view
// (not hidden, presentationAlpha() > 0) at its presentationFrame(): the
// background colour, the layer's sublayers, then drawContent() in the
// view's own coordinates, then the subviews (clipped when clipsToBounds),
// whose frames are in this view's bounds coordinates: a bounds origin (a
// scrolled table) shifts them by minus that origin; the border comes last,
// above content and subviews. Before drawing a window it runs
// window->layoutIfNeeded().
// changeCount() on the root of a tree (the window) grows
// whenever something in that tree changed its pixels, and on every read
// while an animation in it runs; the renderer redraws when it differs from
// the value it drew last. What lies outside the trees (the status bar, the
// window list, the screen's brightness) is counted by
// UIApplication::changeCount() in the same way. Each view's own
// displayVersion() grows with its own changes, and drawingBounds() says how
// far its drawing reaches: with those the renderer redraws only the parts
// of the screen that changed, so a view must mark every change of what it
// draws (markChanged, setNeedsDisplay) and draw nowhere else.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"

namespace kxp {

class DrawContext;
class UIView;
class UIWindow;
class UIViewController;
class ConstraintMaker;
class LayoutConstraint;
struct ViewAttribute;

using UIViewPtr = std::shared_ptr<UIView>;
using UIViewWeak = std::weak_ptr<UIView>;
using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

namespace detail {
// Defined beside UIGestureRecognizer: tell a recogniser its view.
void recognizerDidAttach(const UIGestureRecognizerPtr& recognizer, const UIViewPtr& view);
void recognizerDidDetach(const UIGestureRecognizerPtr& recognizer, const UIViewPtr& view);
}  // namespace detail

enum class UIViewContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

enum class UIViewAnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// The option bits the player uses of UIViewAnimationOptions.
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionAllowUserInteraction = 1u << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1u << 2,
    UIViewAnimationOptionCurveEaseInOut = 0u << 16,
    UIViewAnimationOptionCurveEaseIn = 1u << 16,
    UIViewAnimationOptionCurveEaseOut = 2u << 16,
    UIViewAnimationOptionCurveLinear = 3u << 16,
};

template <class T, class... A>
std::shared_ptr<T> makeView(CGRect frame, A&&... args);

class UIView : public UIResponder {
public:
    static UIViewPtr create(CGRect frame = CGRectZero);

    UIView();
    ~UIView() override;

    // The init step; overrides call the base first.
    virtual void initWithFrame(CGRect frame);

    // The platform class name ("UIView"); every subclass answers its own.
    virtual const char* className() const { return "UIView"; }

    // nullptr (never an exception) while the view is not yet, or no longer,
    // owned by a shared_ptr: inside its constructor or destructor.
    UIViewPtr sharedFromThis() { return std::static_pointer_cast<UIView>(weak_from_this().lock()); }
    std::shared_ptr<const UIView> sharedFromThis() const {
        return std::static_pointer_cast<const UIView>(weak_from_this().lock());
    }

    // ---- geometry (superview coordinates for frame and center) ----
    CGRect frame() const { return frame_; }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return CGRect{boundsOrigin_, frame_.size}; }
    void setBounds(CGRect bounds);  // keeps the centre
    CGPoint center() const { return CGPoint{frame_.midX(), frame_.midY()}; }
    void setCenter(CGPoint c);

    // ---- hierarchy ----
    UIViewPtr superview() const { return superview_.lock(); }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }  // back to front
    // The window at the root of this tree, nullptr when not in a window.
    std::shared_ptr<UIWindow> window() const;
    // The top of this tree (the window when in one; this view when alone).
    UIViewPtr rootView();

    // A view already elsewhere is moved; adding self or an ancestor is refused
    // (logged) since it would make a cycle. Moving a view to another
    // superview, or removing it, drops every constraint between its subtree
    // and the views outside it (its old superview included, and constraints
    // installed on outside views); sizes and constraints within the subtree
    // stay, and the frames stay where they were.
    void addSubview(const UIViewPtr& view);
    void insertSubview(const UIViewPtr& view, size_t index);  // index clamped
    void insertSubviewAbove(const UIViewPtr& view, const UIViewPtr& sibling);
    void insertSubviewBelow(const UIViewPtr& view, const UIViewPtr& sibling);
    void bringSubviewToFront(const UIViewPtr& view);
    void sendSubviewToBack(const UIViewPtr& view);
    void exchangeSubviewAtIndex(size_t a, size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;  // true for the view itself
    bool isDescendantOfView(const UIViewPtr& view) const { return isDescendantOfView(view.get()); }
    // Depth-first, this view first; nullptr when no view carries the tag.
    UIViewPtr viewWithTag(int64_t tag);

    // Hooks around moves, as the platform calls them.
    virtual void willMoveToSuperview(const UIViewPtr& newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const UIViewPtr& subview) { (void)subview; }
    virtual void willRemoveSubview(const UIViewPtr& subview) { (void)subview; }

    // ---- look ----
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);  // clamped to 0..1
    UIColorPtr backgroundColor() const { return backgroundColor_; }  // nullptr = clear
    virtual void setBackgroundColor(UIColorPtr color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const;  // = layer()->masksToBounds()
    void setClipsToBounds(bool clips);
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode);
    UIColorPtr tintColor() const;  // inherited from the superview; default system blue
    void setTintColor(UIColorPtr color);
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    const std::shared_ptr<CALayer>& layer() const { return layer_; }

    // ---- interaction ----
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    // Point in this view's bounds coordinates.
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    // The deepest visible, interactive descendant (front-most first) whose
    // pointInside holds; nullptr when the point is outside, or the view is
    // hidden, has alpha < 0.01 or has interaction off.
    virtual UIViewPtr hitTest(CGPoint point, UIEvent* event);

    // The view's controller when it is a controller's root view, else its superview.
    UIResponderPtr nextResponder() const override;

    // ---- gesture recognisers ----
    virtual void addGestureRecognizer(const UIGestureRecognizerPtr& recognizer);
    virtual void removeGestureRecognizer(const UIGestureRecognizerPtr& recognizer);
    const std::vector<UIGestureRecognizerPtr>& gestureRecognizers() const { return gestureRecognizers_; }

    // ---- layout ----
    // Base: applies the constraints of the subviews (frames in this view's
    // coordinates). Overrides call the base first.
    virtual void layoutSubviews();
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays this view out if it needs it, then its subviews, top down. When
    // this view's own constraints are pending, its superview's pass runs
    // first so that they apply.
    void layoutIfNeeded();
    // The natural size; -1 in a dimension means none (UIViewNoIntrinsicMetric).
    virtual CGSize intrinsicContentSize() const { return CGSize{-1, -1}; }
    void invalidateIntrinsicContentSize();
    // Default: the current size.
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    // The window's safe-area insets where they overlap this view.
    virtual UIEdgeInsets safeAreaInsets() const;

    // Relative constraints (the builder is in platform/ui/layout.h).
    void makeConstraints(const std::function<void(ConstraintMaker&)>& block);
    void updateConstraints(const std::function<void(ConstraintMaker&)>& block);
    void remakeConstraints(const std::function<void(ConstraintMaker&)>& block);
    void removeAllConstraints();
    const std::vector<std::shared_ptr<LayoutConstraint>>& installedConstraints() const { return constraints_; }
    ViewAttribute mas_left();
    ViewAttribute mas_right();
    ViewAttribute mas_top();
    ViewAttribute mas_bottom();
    ViewAttribute mas_leading();
    ViewAttribute mas_trailing();
    ViewAttribute mas_centerX();
    ViewAttribute mas_centerY();
    ViewAttribute mas_width();
    ViewAttribute mas_height();

    // ---- coordinates ----
    // `view` nullptr means the window (screen) coordinates of this tree.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;
    CGPoint convertPoint(CGPoint point, const UIViewPtr& toView) const { return convertPointToView(point, toView.get()); }
    CGPoint convertPointFrom(CGPoint point, const UIViewPtr& fromView) const { return convertPointFromView(point, fromView.get()); }
    CGRect convertRect(CGRect rect, const UIViewPtr& toView) const { return convertRectToView(rect, toView.get()); }
    CGRect convertRectFrom(CGRect rect, const UIViewPtr& fromView) const { return convertRectFromView(rect, fromView.get()); }

    // ---- drawing ----
    // The view's own content, in its bounds coordinates, after the background
    // and sublayers (the border is drawn above it); the default draws nothing.
    virtual void drawContent(DrawContext& ctx) const { (void)ctx; }
    void setNeedsDisplay();
    // What the screen shows now: the model values, or the in-between values
    // while an animation runs.
    CGRect presentationFrame() const;
    CGPoint presentationCenter() const;
    CGFloat presentationAlpha() const;
    bool hasRunningAnimations() const;
    // Stops this view's animations at their end values; their completions
    // run with finished = false.
    void removeAllAnimations();
    // Root of a tree only (see the top of this file).
    uint64_t changeCount() const;
    // For the renderer's redraw tracking: grows whenever this view's own
    // drawing may have changed (markChanged on it, not on its subviews).
    uint64_t displayVersion() const { return displayVersion_; }
    // Never shared by two views of one process, even after one is gone.
    uint64_t serialNumber() const { return serial_; }
    // Where drawContent may draw, in bounds coordinates; the renderer
    // redraws this much of the screen (and a few points around it) when the
    // view changes. Default: the bounds. A view that draws further out says
    // so here, or clips to its bounds.
    virtual CGRect drawingBounds() const { return bounds(); }

    // ---- animations (class methods on the platform) ----
    using AnimationBlock = std::function<void()>;
    using CompletionBlock = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, AnimationBlock animations, CompletionBlock completion = {});
    static void animateWithDuration(double duration, double delay, unsigned options, AnimationBlock animations,
                                    CompletionBlock completion = {});
    // The begin/commit form. Changes between begin and commit animate with the
    // duration (default 0.2 s), delay and curve set in between.
    static void beginAnimations(const std::string& animationID = {}, void* context = nullptr);
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    // Runs when the committed animations end (setAnimationDidStopSelector).
    static void setAnimationDidStop(std::function<void(const std::string& animationID, bool finished)> block);
    static void commitAnimations();
    // Changes inside the block do not animate, even inside an animation.
    static void performWithoutAnimation(const AnimationBlock& block);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

protected:
    // Bumps the change count of the tree this view is in, and this view's
    // display version. Setters call it only when a value really changed.
    void markChanged() const;
    // Bumps only the tree's change count: for content the renderer follows
    // by other means (a video surface's picture).
    void markTreeChanged() const;
    // Called when this view becomes or stops being the root view of a controller.
    void setViewController(const std::shared_ptr<UIViewController>& vc);

private:
    friend class UIViewController;
    friend class UIWindow;
    friend class CALayer;
    friend class LayoutEngine;
    friend class Animator;
    void insertSubviewAt(const UIViewPtr& view, size_t index);
    void notifyMovedToWindow(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow);
    void frameDidChange(const CGRect& oldFrame);
    void installConstraints(const std::function<void(ConstraintMaker&)>& block, int mode);
    void layoutTree();
    void runLayout();
    void propagateLayoutFlag();

    CGRect frame_;
    CGPoint boundsOrigin_;
    UIViewWeak superview_;
    std::vector<UIViewPtr> subviews_;
    std::shared_ptr<CALayer> layer_;
    UIColorPtr backgroundColor_;
    UIColorPtr tintColor_;
    CGFloat alpha_ = 1.0;
    bool hidden_ = false;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;  // some view below waits for layout
    bool inLayout_ = false;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    int64_t tag_ = 0;
    std::vector<UIGestureRecognizerPtr> gestureRecognizers_;
    std::weak_ptr<UIViewController> viewController_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    // Views whose constraints refer to this one: they lay out again when it moves.
    std::vector<UIViewWeak> dependents_;
    mutable uint64_t changeCount_ = 0;
    mutable uint64_t displayVersion_ = 0;
    uint64_t serial_ = 0;
    struct AnimationState;
    std::unique_ptr<AnimationState> anim_;
};

template <class T, class... A>
std::shared_ptr<T> makeView(CGRect frame, A&&... args) {
    auto v = std::make_shared<T>(std::forward<A>(args)...);
    v->initWithFrame(frame);
    return v;
}

}  // namespace kxp

#include "platform/ui/layout.h"
