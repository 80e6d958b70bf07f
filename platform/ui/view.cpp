/*
 * Implements the view tree: touch forwarding, geometry, hierarchy edits, hit testing, layout
 * passes, coordinate conversion and constraint installation. A view holds its children in
 * subviews_, backmost first, and finds its parent through the weak superview_. News travels
 * upwards: a visible change raises the view's displayVersion_ and the root's changeCount_, while a
 * layout request flags the view and its ancestors. layoutTree later walks down and skips branches
 * without flags. Hierarchy edits need sharedFromThis(), so a view has to come from its factory
 * before it joins a tree.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layout_internal.h"

namespace kxp {

// ---- responder ----

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // The default for touches is to pass them up the responder chain until nextResponder() is
    // null. An override that does not call the base ends the chain at that view.
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

// ---- creation ----

UIViewPtr UIView::create(CGRect frame) { return makeView<UIView>(frame); }

// The layer exists from the start so that layer() is never null; it learns
// its view in the init step, once the view is owned.
namespace {
// Atomic, so two views never draw the same serial even when built on different threads. The
// increment comes first, so the first view gets 1.
std::atomic<uint64_t> gViewSerial{0};
}  // namespace

UIView::UIView()
    : layer_(makeLayer<CALayer>()), serial_(++gViewSerial), anim_(std::make_unique<AnimationState>()) {}

UIView::~UIView() = default;

void UIView::initWithFrame(CGRect frame) {
    layer_->view_ = sharedFromThis();
    // Written directly, not through setFrame: the first geometry is neither animated nor counted
    // as a change.
    frame_ = frame;
}

// ---- geometry ----

void UIView::setFrame(CGRect frame) {
    KXP_ASSERT_MAIN_THREAD();
    CGRect old = frame_;
    if (old == frame) return;  // a running animation towards it goes on
    // Both calls see frame_ while it still holds the old value; cutFrame runs only if recordFrame
    // returns false. Either way frame_ takes the end value at once, and the size on screen has to
    // be asked for through presentationFrame().
    if (!Animator::recordFrame(*this, old, frame)) Animator::cutFrame(*this);
    frame_ = frame;
    frameDidChange(old);
}

void UIView::frameDidChange(const CGRect& old) {
    // Only a new size asks for layout here. A plain move leaves the subviews where they are in
    // this view's own coordinates.
    if (old.size != frame_.size) setNeedsLayout();
    if (old != frame_) {
        markChanged();
        LayoutEngine::targetMoved(*this);
    }
}

void UIView::setBounds(CGRect bounds) {
    // The centre stays put while the size changes: a frame at (10, 10) of 100 x 50 has its centre
    // at (60, 35), so a new size of 60 x 30 gives a frame at (30, 20).
    CGPoint c = center();
    bool originChanged = bounds.origin != boundsOrigin_;
    boundsOrigin_ = bounds.origin;
    CGRect f{{c.x - bounds.size.width / 2, c.y - bounds.size.height / 2}, bounds.size};
    // setFrame returns early on an equal frame, so a change of origin alone, as in scrolling, has
    // to be reported here.
    if (f == frame_ && originChanged) markChanged();
    setFrame(f);
}

void UIView::setCenter(CGPoint c) {
    setFrame(CGRect{{c.x - frame_.size.width / 2, c.y - frame_.size.height / 2}, frame_.size});
}

// ---- hierarchy ----

std::shared_ptr<UIWindow> UIView::window() const {
    const UIView* v = this;
    while (auto s = v->superview_.lock()) v = s.get();
    // The topmost view decides: if it is not a UIWindow the cast gives null, which means the tree
    // is not in a window. A window returns itself.
    return std::dynamic_pointer_cast<UIWindow>(const_cast<UIView*>(v)->sharedFromThis());
}

UIViewPtr UIView::rootView() {
    UIViewPtr v = sharedFromThis();
    if (!v) return nullptr;
    while (auto s = v->superview()) v = s;
    return v;
}

bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    // Starts at the view itself, so a view counts as its own descendant. insertSubviewAt relies on
    // that to refuse adding a view to itself.
    for (const UIView* v = this; v;) {
        if (v == view) return true;
        auto s = v->superview_.lock();
        v = s.get();
    }
    return false;
}

void UIView::insertSubviewAt(const UIViewPtr& view, size_t index) {
    KXP_ASSERT_MAIN_THREAD();
    if (!view) return;
    auto self = sharedFromThis();
    if (!self) {
        NSLog("UIView: a view was used before its factory made it (create/makeView); subview not added");
        return;
    }
    // Adding an ancestor below its own descendant would close a loop, and the walks up through
    // superview_ would never end.
    if (isDescendantOfView(view.get())) {
        NSLog("UIView: refused to add a view into itself or its own subtree");
        return;
    }
    auto oldSuper = view->superview();
    if (oldSuper.get() == this) {
        // Reordering only: no move hooks.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        // The index refers to the list before the view is taken out. In [A, B, C], moving A to
        // index 3 erases slot 0, lowers the index to 2 and gives [B, C, A]; moving C to 0 needs no
        // correction.
        size_t from = size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > from) index--;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + long(index), view);
        markChanged();
        return;
    }
    UIViewPtr keep = view;  // survives being removed from the old superview
    // Both windows are read before any relinking, since afterwards view->window() would already
    // give the new one. The "will" hooks below also run against the old tree, and the "did" hooks
    // against the new.
    auto oldWindow = view->window();
    auto newWindow = window();
    view->willMoveToSuperview(self);
    if (oldWindow != newWindow) view->willMoveToWindow(newWindow);
    if (oldSuper) {
        LayoutEngine::detachSubtree(*view);
        oldSuper->willRemoveSubview(view);
        oldSuper->markChanged();
        auto& sv = oldSuper->subviews_;
        sv.erase(std::remove(sv.begin(), sv.end(), view), sv.end());
    }
    // Clamped only now, because the hooks above can run code that changes this list. An index past
    // the end puts the view in front.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), view);
    view->superview_ = self;
    if (!view->constraints_.empty()) setNeedsLayout();
    // A subtree can arrive with requests already waiting inside it, which its new ancestors know
    // nothing of. Flagging its top again carries them up the new chain.
    view->setNeedsLayout();
    view->propagateLayoutFlag();
    markChanged();
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->notifyMovedToWindow(oldWindow, newWindow);
    didAddSubview(view);
}

void UIView::notifyMovedToWindow(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow) {
    (void)oldWindow;
    // The parent hears first, then each child gets its "will" and "did" calls as a pair, by which
    // time the tree is already relinked. The list is copied because a hook may add or remove
    // subviews during the loop.
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) {
        s->willMoveToWindow(newWindow);
        s->notifyMovedToWindow(oldWindow, newWindow);
    }
}

void UIView::addSubview(const UIViewPtr& view) {
    insertSubviewAt(view, subviews_.size());
}

void UIView::insertSubview(const UIViewPtr& view, size_t index) { insertSubviewAt(view, index); }

void UIView::insertSubviewAbove(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    // The index is counted with the view still in the list: in [A, B, C], putting A above B asks
    // for 2, which insertSubviewAt lowers to 1, giving [B, A, C].
    insertSubviewAt(view, size_t(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelow(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling does not refuse the view: it goes to the front, as in insertSubviewAbove.
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    insertSubviewAt(view, size_t(it - subviews_.begin()));
}

void UIView::bringSubviewToFront(const UIViewPtr& view) {
    // Without this check insertSubviewAt would adopt a view that belongs elsewhere.
    if (!view || view->superview().get() != this) return;
    insertSubviewAt(view, subviews_.size());
}

void UIView::sendSubviewToBack(const UIViewPtr& view) {
    if (!view || view->superview().get() != this) return;
    insertSubviewAt(view, 0);
}

void UIView::exchangeSubviewAtIndex(size_t a, size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    markChanged();
}

void UIView::removeFromSuperview() {
    KXP_ASSERT_MAIN_THREAD();
    auto sup = superview();
    if (!sup) return;
    auto self = sharedFromThis();  // keeps this alive through the hooks
    if (!self) return;
    // The window must be read before the link is cut. The outgoing hooks and the layout detach
    // also run while the view is still linked, so they can reach its superview; didMoveToSuperview
    // sees it gone.
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) willMoveToWindow(nullptr);
    LayoutEngine::detachSubtree(*this);
    sup->willRemoveSubview(self);
    sup->markChanged();
    auto& sv = sup->subviews_;
    sv.erase(std::remove(sv.begin(), sv.end(), self), sv.end());
    superview_.reset();
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow(oldWindow, nullptr);
}

UIViewPtr UIView::viewWithTag(int64_t tag) {
    // Searches depth first, starting with the view itself, then its children from back to front.
    // With duplicate tags the first one met on that path wins.
    if (tag_ == tag) return sharedFromThis();
    for (auto& s : subviews_) {
        if (auto v = s->viewWithTag(tag)) return v;
    }
    return nullptr;
}

// ---- look ----

void UIView::setHidden(bool hidden) {
    KXP_ASSERT_MAIN_THREAD();
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    markChanged();
}

void UIView::setAlpha(CGFloat alpha) {
    KXP_ASSERT_MAIN_THREAD();
    // Clamped before the comparison, so setting 1.5 on an opaque view changes nothing and leaves a
    // running animation alone.
    alpha = std::clamp(alpha, 0.0, 1.0);
    CGFloat old = alpha_;
    if (old == alpha) return;
    if (!Animator::recordAlpha(*this, old, alpha)) Animator::cutAlpha(*this);
    alpha_ = alpha;
    markChanged();
}

namespace {
// Equal by pointer or by value; two nulls match, while null and a colour differ. Setting an equal
// colour object therefore causes no redraw.
bool sameColor(const UIColorPtr& a, const UIColorPtr& b) { return a == b || (a && b && *a == *b); }
}  // namespace

void UIView::setBackgroundColor(UIColorPtr color) {
    if (sameColor(backgroundColor_, color)) return;
    backgroundColor_ = std::move(color);
    markChanged();
}

bool UIView::clipsToBounds() const { return layer_ && layer_->masksToBounds(); }

void UIView::setClipsToBounds(bool clips) {
    if (layer_) layer_->setMasksToBounds(clips);
}

void UIView::setContentMode(UIViewContentMode mode) {
    if (contentMode_ == mode) return;
    contentMode_ = mode;
    markChanged();
}

UIColorPtr UIView::tintColor() const {
    // The nearest tint going up from the view itself wins; a tree that sets none gets a fixed
    // blue.
    for (const UIView* v = this; v;) {
        if (v->tintColor_) return v->tintColor_;
        auto s = v->superview_.lock();
        v = s.get();
    }
    return UIColor::colorWithRed(0.0, 122.0 / 255, 1.0, 1.0);
}

void UIView::setTintColor(UIColorPtr color) {
    if (sameColor(tintColor_, color)) return;
    tintColor_ = std::move(color);
    markChanged();
}

// ---- interaction ----

bool UIView::pointInside(CGPoint point, UIEvent* event) const {
    (void)event;
    return bounds().contains(point);
}

UIViewPtr UIView::hitTest(CGPoint point, UIEvent* event) {
    // Any of these shuts out the whole subtree. alpha_ already holds the end value during an
    // animation, so a view fading to 0 stops taking touches as soon as the fade is set.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // A subview that hangs over this view's bounds gets no touch in the overhanging part, because
    // the search ends here.
    if (!pointInside(point, event)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& sub = *it;
        CGRect f = sub->frame();
        CGPoint b = sub->bounds().origin;
        // Into the subview's bounds space: with a frame at (20, 30) and a bounds origin of (0,
        // 100), the point (25, 40) becomes (5, 110). Subviews are tried from the last, which is in
        // front.
        CGPoint p{point.x - f.origin.x + b.x, point.y - f.origin.y + b.y};
        if (auto hit = sub->hitTest(p, event)) return hit;
    }
    return sharedFromThis();
}

UIResponderPtr UIView::nextResponder() const {
    // A view with a live controller passes events to it instead of to its superview. The link is
    // weak, so the view does not keep its controller alive.
    if (auto vc = viewController_.lock()) return vc;
    return superview();
}

void UIView::setViewController(const std::shared_ptr<UIViewController>& vc) { viewController_ = vc; }

// ---- gesture recognisers ----

void UIView::addGestureRecognizer(const UIGestureRecognizerPtr& recognizer) {
    KXP_ASSERT_MAIN_THREAD();
    if (!recognizer) return;
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end())
        return;
    // A recogniser belongs to one view: adding it here takes it off the last.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    gestureRecognizers_.push_back(recognizer);
    detail::recognizerDidAttach(recognizer, sharedFromThis());
}

void UIView::removeGestureRecognizer(const UIGestureRecognizerPtr& recognizer) {
    KXP_ASSERT_MAIN_THREAD();
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    // The argument may refer to the very element erased next, so a copy carries the recogniser
    // through to the detach call.
    UIGestureRecognizerPtr keep = *it;
    gestureRecognizers_.erase(it);
    detail::recognizerDidDetach(keep, sharedFromThis());
}

// ---- layout ----

void UIView::layoutSubviews() { LayoutEngine::solveSubviews(*this); }

void UIView::setNeedsLayout() {
    if (!needsLayout_) {
        needsLayout_ = true;
        // A pending layout changes no pixels of this view: what it moves
        // reports its own frame change. The tree still has to be drawn again.
        markTreeChanged();
    }
    // Runs even when the flag was already set, since the view may have gained new ancestors since
    // then.
    propagateLayoutFlag();
}

void UIView::propagateLayoutFlag() {
    // Lets a layout pass skip the subtrees where nothing waits.
    for (auto s = superview(); s && !s->descendantNeedsLayout_; s = s->superview()) s->descendantNeedsLayout_ = true;
}

void UIView::layoutIfNeeded() {
    KXP_ASSERT_MAIN_THREAD();
    // Lay out from the highest ancestor that is waiting, so that pending
    // constraints of this view (solved by its superview) apply too.
    UIView* top = this;
    for (auto s = superview(); s; s = s->superview()) {
        // No early exit: the walk goes on to the root, so a waiting grandparent is chosen over a
        // waiting parent.
        if (s->needsLayout_) top = s.get();
    }
    auto keep = top->sharedFromThis();
    top->layoutTree();
}

void UIView::layoutTree() {
    if (!needsLayout_ && !descendantNeedsLayout_) return;
    // Cleared before the work, so that a request raised during the pass is kept. This view lays
    // out before its children: a child resized by it is flagged in time for the loop below.
    descendantNeedsLayout_ = false;
    if (needsLayout_) runLayout();
    auto subs = subviews_;
    for (auto& s : subs) s->layoutTree();
}

void UIView::runLayout() {
    // Cleared first, so a layoutSubviews that calls setNeedsLayout leaves the view waiting for
    // another pass.
    needsLayout_ = false;
    inLayout_ = true;
    layoutSubviews();
    inLayout_ = false;
}

void UIView::invalidateIntrinsicContentSize() {
    // A view without constraints is placed by its frame, so a new content size gives the superview
    // nothing to solve.
    if (auto s = superview(); s && !constraints_.empty()) s->setNeedsLayout();
}

CGSize UIView::sizeThatFits(CGSize size) const {
    (void)size;
    // The default answer is the present size, which makes sizeToFit change nothing until a
    // subclass overrides this.
    return frame_.size;
}

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(frame_.size);
    setFrame(CGRect{frame_.origin, s});
}

UIEdgeInsets UIView::safeAreaInsets() const {
    auto w = window();
    if (!w) return {};
    UIEdgeInsets wi = w->safeAreaInsets();
    CGRect r = convertRectToView(bounds(), w.get());
    CGRect wb = w->bounds();
    UIEdgeInsets out;
    // Only the part of the window's inset that overlaps this view counts. With a top inset of 50
    // and the window's bounds starting at 0, a view at y 20 gets 30, and one at y 60 gets 0 rather
    // than -10. The upper limit keeps an inset within the view's own height.
    out.top = std::clamp(wb.minY() + wi.top - r.minY(), 0.0, r.height());
    out.left = std::clamp(wb.minX() + wi.left - r.minX(), 0.0, r.width());
    out.bottom = std::clamp(r.maxY() - (wb.maxY() - wi.bottom), 0.0, r.height());
    out.right = std::clamp(r.maxX() - (wb.maxX() - wi.right), 0.0, r.width());
    return out;
}

// ---- coordinates ----

namespace {
// A point in v's bounds coordinates, in screen coordinates (through the root's frame).
CGPoint toScreen(const UIView* v, CGPoint p) {
    while (v) {
        CGRect b = v->bounds();
        CGRect f = v->frame();
        // The reverse of the step in hitTest: (5, 110) with a frame at (20, 30) and a bounds
        // origin of (0, 100) gives (25, 40). The root's frame is added too, which takes the result
        // to the screen.
        p.x += f.origin.x - b.origin.x;
        p.y += f.origin.y - b.origin.y;
        auto s = v->superview();
        v = s.get();
    }
    return p;
}
CGPoint fromScreen(const UIView* v, CGPoint p) {
    if (!v) return p;
    // Walk from the root down to v.
    std::vector<const UIView*> chain;
    for (const UIView* u = v; u;) {
        chain.push_back(u);
        auto s = u->superview();
        u = s.get();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CGRect b = (*it)->bounds();
        CGRect f = (*it)->frame();
        p.x -= f.origin.x - b.origin.x;
        p.y -= f.origin.y - b.origin.y;
    }
    return p;
}
const UIView* rootOf(const UIView* v) {
    while (v) {
        auto s = v->superview();
        if (!s) return v;
        v = s.get();
    }
    return v;
}
}  // namespace

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    // Going through screen coordinates lets two views convert between each other even when they
    // sit under different roots.
    CGPoint s = toScreen(this, point);
    if (!view) {
        // Window coordinates: the root's bounds space.
        const UIView* root = rootOf(this);
        return fromScreen(root, s);
    }
    return fromScreen(view, s);
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    // A null view stands for the root of this view's own tree, matching convertPointToView.
    CGPoint s = view ? toScreen(view, point) : toScreen(rootOf(this), point);
    return fromScreen(this, s);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    CGPoint o = convertPointToView(rect.origin, view);
    // The conversion only shifts by origins, with no scale or turn, so the size carries over
    // unchanged.
    return CGRect{o, rect.size};
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    CGPoint o = convertPointFromView(rect.origin, view);
    return CGRect{o, rect.size};
}

// ---- drawing ----

void UIView::setNeedsDisplay() { markChanged(); }

void UIView::markChanged() const {
    displayVersion_++;
    markTreeChanged();
}

void UIView::markTreeChanged() const {
    // The count is kept at the root, so asking one view tells whether anything in its tree
    // changed. A detached subtree counts at its own top.
    const UIView* v = this;
    while (auto s = v->superview_.lock()) v = s.get();
    v->changeCount_++;
}

uint64_t UIView::changeCount() const {
    // Ticks before reading, so whatever changes the animator marks are already in the number
    // returned.
    Animator::tick();
    return changeCount_;
}

// ---- constraints ----

void UIView::makeConstraints(const std::function<void(ConstraintMaker&)>& block) { installConstraints(block, 0); }
void UIView::updateConstraints(const std::function<void(ConstraintMaker&)>& block) { installConstraints(block, 1); }
void UIView::remakeConstraints(const std::function<void(ConstraintMaker&)>& block) { installConstraints(block, 2); }

void UIView::removeAllConstraints() {
    constraints_.clear();
    if (auto s = superview()) s->setNeedsLayout();
}

// Mode 0 adds to the existing constraints, 1 updates matching ones and adds the rest, 2 replaces
// them all.
void UIView::installConstraints(const std::function<void(ConstraintMaker&)>& block, int mode) {
    KXP_ASSERT_MAIN_THREAD();
    ConstraintMaker maker(sharedFromThis());
    if (block) block(maker);
    // Built before the old set is cleared, so the block still runs with the previous constraints
    // in place.
    auto made = maker.build();
    if (mode == 2) constraints_.clear();
    for (auto& c : made) {
        if (mode == 1) {
            auto it = std::find_if(constraints_.begin(), constraints_.end(),
                                   [&](const std::shared_ptr<LayoutConstraint>& e) { return e->matches(*c); });
            // Only the constant is taken over, as from 40 to 60; the installed constraint object
            // stays, so pointers to it remain good.
            if (it != constraints_.end()) {
                (*it)->constant = c->constant;
                continue;
            }
        }
        constraints_.push_back(c);
        if (c->hasSecond) {
            // The target keeps a weak list of the views whose constraints refer to it. Expired
            // entries are dropped on the way, and a view is listed once however many constraints
            // point at the target. A constraint of a view to itself needs no entry.
            if (auto target = c->secondView.lock(); target && target.get() != this) {
                auto& deps = target->dependents_;
                deps.erase(std::remove_if(deps.begin(), deps.end(), [](const UIViewWeak& w) { return w.expired(); }),
                           deps.end());
                bool known = std::any_of(deps.begin(), deps.end(),
                                         [&](const UIViewWeak& w) { return w.lock().get() == this; });
                if (!known) deps.push_back(sharedFromThis());
            }
        }
    }
    // Two requests: the superview solves this view's constraints, and the view's own
    // layoutSubviews runs again as well.
    setNeedsLayout();
    if (auto s = superview()) s->setNeedsLayout();
}

// These anchors only name a view and an attribute. No position is read here, so they can be taken
// before any layout has run.
ViewAttribute UIView::mas_left() { return {sharedFromThis(), LayoutAttribute::Left}; }
ViewAttribute UIView::mas_right() { return {sharedFromThis(), LayoutAttribute::Right}; }
ViewAttribute UIView::mas_top() { return {sharedFromThis(), LayoutAttribute::Top}; }
ViewAttribute UIView::mas_bottom() { return {sharedFromThis(), LayoutAttribute::Bottom}; }
ViewAttribute UIView::mas_leading() { return {sharedFromThis(), LayoutAttribute::Leading}; }
ViewAttribute UIView::mas_trailing() { return {sharedFromThis(), LayoutAttribute::Trailing}; }
ViewAttribute UIView::mas_centerX() { return {sharedFromThis(), LayoutAttribute::CenterX}; }
ViewAttribute UIView::mas_centerY() { return {sharedFromThis(), LayoutAttribute::CenterY}; }
ViewAttribute UIView::mas_width() { return {sharedFromThis(), LayoutAttribute::Width}; }
ViewAttribute UIView::mas_height() { return {sharedFromThis(), LayoutAttribute::Height}; }

}  // namespace kxp
