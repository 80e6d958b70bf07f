#pragma once
// KXMediaControlView: the base of every control surface laid over a player
// view. A plain view with a few visibility and anchoring operations for
// hosts; nothing inside the player calls show, hide, showAfterTime or
// setEnable.
//
// Control views are made with init (a zero frame; the anchor constraints
// place them later), through create() or makeControlView<T>() for a
// subclass. makeView<T>(frame) gives the bare view: initWithFrame is not
// where a control view builds itself.
#include <memory>
#include <utility>

#include "platform/foundation/dispatch.h"
#include "platform/ui/view.h"

class KXMediaControlView : public kxp::UIView {
public:
    static std::shared_ptr<KXMediaControlView> create();
    const char* className() const override { return "KXMediaControlView"; }

    // The init step of control views; overrides call the base first.
    virtual void init();

    void show();
    void hide();
    // Shows the view on the main queue at an absolute dispatch time.
    void showAfterTime(kxp::dispatch::Time when);
    // Not hidden; the coordinator answers its own flag instead.
    virtual bool isShowing() const;
    void setEnable(bool enable);
    // Becomes a subview of `view`, its four edges pinned to it.
    void setAnchorView(const kxp::UIViewPtr& view);
};

// Constructs T(args...) and runs its init step.
template <class T, class... A>
std::shared_ptr<T> makeControlView(A&&... args) {
    auto v = std::make_shared<T>(std::forward<A>(args)...);
    v->init();
    return v;
}
