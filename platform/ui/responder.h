#pragma once
// UIResponder: the chain that touches travel along when a view does not
// handle them (view -> its controller or superview -> window -> application).
#include <memory>
#include <set>

namespace kxp {

class UITouch;
class UIEvent;
class UIGestureRecognizer;
class UIResponder;

using UITouchSet = std::set<std::shared_ptr<UITouch>>;
using UIResponderPtr = std::shared_ptr<UIResponder>;

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    virtual ~UIResponder() = default;

    // The next link of the chain, nullptr at its end.
    virtual UIResponderPtr nextResponder() const { return nullptr; }

    // The defaults pass the touches on to the next responder, as the
    // platform's do; a subclass that handles them does not call the base.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    virtual bool canBecomeFirstResponder() const { return false; }

protected:
    UIResponder() = default;
    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;
};

}  // namespace kxp
