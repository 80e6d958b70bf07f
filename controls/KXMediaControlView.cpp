/*
 * Shows, hides, enables and anchors a view using only state that UIView already holds, so it has
 * no fields to keep in step.
 */
#include "controls/KXMediaControlView.h"

#include "platform/foundation/run_loop.h"

std::shared_ptr<KXMediaControlView> KXMediaControlView::create() { return makeControlView<KXMediaControlView>(); }

void KXMediaControlView::init() { initWithFrame(kxp::CGRectZero); }

void KXMediaControlView::show() { setHidden(false); }

void KXMediaControlView::hide() { setHidden(true); }

void KXMediaControlView::showAfterTime(kxp::dispatch::Time when) {
    // Held weakly, so a pending show does not keep the view alive; if it is gone by then, nothing
    // happens.
    std::weak_ptr<UIView> weak = sharedFromThis();
    kxp::dispatch::afterTime(when, [weak] {
        if (auto self = weak.lock()) self->setHidden(false);
    });
}

bool KXMediaControlView::isShowing() const { return !isHidden(); }

void KXMediaControlView::setEnable(bool enable) { setUserInteractionEnabled(enable); }

void KXMediaControlView::setAnchorView(const kxp::UIViewPtr& view) {
    if (!view) return;
    // Added first, so both views share a hierarchy when their edges are tied.
    view->addSubview(sharedFromThis());
    makeConstraints([&](kxp::ConstraintMaker& make) {
        make.left().equalTo(view);
        make.right().equalTo(view);
        make.bottom().equalTo(view);
        make.top().equalTo(view);
    });
}
