#pragma once
// KXfloatingwindow: the draggable 224 x 126 mini-player. It takes a view
// (the player view) out of the host's layout, shows it at (0, 100) over the
// application and hands it back with its old frame.
//
// Ownership: the window holds the taken-in view only weakly (playerView,
// backplayerView). While the view is inside, the window's subviews keep it
// alive; once it is handed back or the window is closed, nothing here keeps
// it, so an owner that holds this window (the coordinator, which the player
// view owns) makes no cycle with the player view.
//
// The pan and tap recognisers live on the view's video surface for one
// session only: the hand-back and the close take them off again, so a later
// window over the same view reports each tap once and drags itself.
#include <cstdint>
#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

// Reports of the floating window, both sent only to a delegate that is set
// and alive.
class KXfloatingwindowDelegate {
public:
    virtual ~KXfloatingwindowDelegate() = default;
    // The close button was pressed (touch up inside).
    virtual void WindowCloseBackButtonClick() = 0;
    // The video surface was tapped once with one finger.
    virtual void floatingWindowClick() = 0;
};

// What the floating window needs of the view it takes in: the player view
// derives from this.
class KXFloatingPlayerView : public kxp::UIView {
public:
    const char* className() const override { return "KXFloatingPlayerView"; }
    // The view that carries the picture; the window's recognisers go on it.
    virtual kxp::UIViewPtr playerLayerView() const = 0;
    // Prepare for the 224 x 126 window: controls hidden, own recognisers off.
    virtual void hideTheNavigationShareWindow() = 0;
    // Back to normal use after the hand-back (the rectangle is the old frame).
    virtual void showTheNavigationShareWindow(kxp::CGRect rect) = 0;
};
using KXFloatingPlayerViewPtr = std::shared_ptr<KXFloatingPlayerView>;

// Which axes a drag moves; any other value acts as KXDragDirectionAny.
enum KXDragDirection : int64_t {
    KXDragDirectionAny = 0,
    KXDragDirectionHorizontal = 1,
    KXDragDirectionVertical = 2,
};

class KXfloatingwindow : public kxp::UIView, public kxp::UIGestureRecognizerDelegate {
public:
    static constexpr kxp::CGRect kWindowFrame{{0, 100}, {224, 126}};
    static constexpr kxp::CGRect kCloseButtonFrame{{195, 10}, {20, 20}};
    static constexpr double kSnapDuration = 0.5;

    // initWithFrame:: — the frame passed is replaced by kWindowFrame; a null
    // player view leaves a grey window with only the close button.
    static std::shared_ptr<KXfloatingwindow> create(kxp::CGRect frame, const KXFloatingPlayerViewPtr& playerView);

    KXfloatingwindow() = default;
    ~KXfloatingwindow() override;
    const char* className() const override { return "KXfloatingwindow"; }

    void setUp();
    // Adopts the view: see the file comment for what it keeps.
    void setPlayerView(const KXFloatingPlayerViewPtr& playerView);
    KXFloatingPlayerViewPtr playerView() const { return playerView_.lock(); }
    KXFloatingPlayerViewPtr backplayerView() const { return backplayerView_.lock(); }

    // Computes freeRect from the superview's bounds (see freeRect()).
    void layoutSubviews() override;

    void backBtnClickAction(kxp::UIButton* sender);
    void singleTapAction(kxp::UITapGestureRecognizer* recognizer);
    void dragAction(kxp::UIPanGestureRecognizer* recognizer);
    // The after-drag correction into freeRect ("leftMove", "rightMove",
    // "topMove", "bottomMove", 0.5 s each, ease in-out), within the part of
    // it inside the superview. With no superview nothing moves.
    void keepBounds();

    // Leaves the superview; recognisers come off the video surface, and a
    // view not handed back leaves the window with it (off screen).
    void floatingWindowClose();
    // The hand-back: the view gets its old frame back and is told
    // showTheNavigationShareWindow; the window's recognisers come off it.
    KXFloatingPlayerViewPtr getfloatingWindowPlayer();
    // nullptr when flag is true, else backplayerView.
    KXFloatingPlayerViewPtr isShutDownShareWindow(bool flag) const;

    kxp::CGPoint startPoint() const { return startPoint_; }
    void setStartPoint(kxp::CGPoint p) { startPoint_ = p; }
    // The superview's bounds, followed through rotations, until someone
    // sets a rectangle (zero goes back to following). A rotation slides the
    // window back onto the turned screen.
    kxp::CGRect freeRect() const { return freeRect_; }
    void setFreeRect(kxp::CGRect r) {
        freeRect_ = r;
        freeRectFollowsSuperview_ = r == kxp::CGRectZero;
    }
    kxp::CGRect viewRect() const { return viewRect_; }
    void setViewRect(kxp::CGRect r) { viewRect_ = r; }
    bool isKeepBounds() const { return isKeepBounds_; }
    void setIsKeepBounds(bool keep) { isKeepBounds_ = keep; }
    std::shared_ptr<kxp::UITapGestureRecognizer> singleTap() const { return singleTap_; }
    void setSingleTap(const std::shared_ptr<kxp::UITapGestureRecognizer>& tap) { singleTap_ = tap; }
    std::shared_ptr<KXfloatingwindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<KXfloatingwindowDelegate>& delegate) { delegate_ = delegate; }
    KXDragDirection dragDirection() const { return dragDirection_; }
    void setDragDirection(KXDragDirection direction) { dragDirection_ = direction; }

    // The drag recogniser of the current session (nullptr outside one).
    std::shared_ptr<kxp::UIPanGestureRecognizer> panRecognizer() const { return pan_; }
    std::shared_ptr<kxp::UIButton> closeButton() const { return closeButton_; }

private:
    void detachRecognizers();
    void computeFreeRectIfNeeded();
    void screenDidTurn();
    void animateFrame(const char* animationID, kxp::CGRect frame);

    std::weak_ptr<KXFloatingPlayerView> playerView_;
    std::weak_ptr<KXFloatingPlayerView> backplayerView_;
    kxp::CGPoint startPoint_;
    kxp::CGRect freeRect_;
    bool freeRectFollowsSuperview_ = true;
    bool observingRotation_ = false;
    kxp::CGRect viewRect_;
    bool isKeepBounds_ = false;
    std::shared_ptr<kxp::UITapGestureRecognizer> singleTap_;
    std::weak_ptr<KXfloatingwindowDelegate> delegate_;
    KXDragDirection dragDirection_ = KXDragDirectionAny;
    std::shared_ptr<kxp::UIPanGestureRecognizer> pan_;
    std::shared_ptr<kxp::UIButton> closeButton_;
    // The video surface the recognisers were put on (it may outlive us).
    std::weak_ptr<kxp::UIView> surface_;
};
