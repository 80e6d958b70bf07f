/*
 * Turns chained attribute calls into LayoutConstraint objects and solves them into frames. The
 * relate and equalTo calls fill the entries of a ConstraintItem that have no target yet, and
 * build() makes one constraint from each entry that has one. For a parent's direct subviews,
 * Solver works out each axis on demand, following references between siblings, and sets the frames
 * only once all are known. Constraints point at their target and dependents_ points back from
 * target to dependent; detachSubtree has to cut both directions together, and targetMoved uses the
 * back links to request new layout passes.
 */
#include "platform/ui/layout.h"

#include <algorithm>
#include <map>
#include <set>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/view.h"

namespace kxp {

namespace {

// Left-to-right text: leading is left and trailing is right.
LayoutAttribute normalise(LayoutAttribute a) {
    if (a == LayoutAttribute::Leading) return LayoutAttribute::Left;
    if (a == LayoutAttribute::Trailing) return LayoutAttribute::Right;
    return a;
}

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }

// Everything else, None included, counts as vertical, so the solver handles a constraint on
// exactly one axis.
bool isHorizontal(LayoutAttribute a) {
    switch (normalise(a)) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::CenterX:
        case LayoutAttribute::Width: return true;
        default: return false;
    }
}

CGFloat attributeOf(const CGRect& r, LayoutAttribute a) {
    switch (normalise(a)) {
        case LayoutAttribute::Left: return r.minX();
        case LayoutAttribute::Right: return r.maxX();
        case LayoutAttribute::Top: return r.minY();
        case LayoutAttribute::Bottom: return r.maxY();
        case LayoutAttribute::CenterX: return r.midX();
        case LayoutAttribute::CenterY: return r.midY();
        case LayoutAttribute::Width: return r.width();
        case LayoutAttribute::Height: return r.height();
        default: return 0;
    }
}

}  // namespace

const char* layoutAttributeName(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::None: return "none";
        case LayoutAttribute::Left: return "left";
        case LayoutAttribute::Right: return "right";
        case LayoutAttribute::Top: return "top";
        case LayoutAttribute::Bottom: return "bottom";
        case LayoutAttribute::Leading: return "leading";
        case LayoutAttribute::Trailing: return "trailing";
        case LayoutAttribute::CenterX: return "centerX";
        case LayoutAttribute::CenterY: return "centerY";
        case LayoutAttribute::Width: return "width";
        case LayoutAttribute::Height: return "height";
    }
    return "?";
}

// Attributes are compared as stored. build() has already turned leading into left and trailing
// into right, so those spellings match each other. Views are compared through lock(), which makes
// two expired ones equal.
bool LayoutConstraint::matches(const LayoutConstraint& o) const {
    return firstAttribute == o.firstAttribute && relation == o.relation && hasSecond == o.hasSecond &&
           secondAttribute == o.secondAttribute && multiplier == o.multiplier &&
           secondView.lock() == o.secondView.lock() && firstView.lock() == o.firstView.lock();
}

// ---- builder ----

ConstraintItem& ConstraintItem::add(LayoutAttribute a) {
    Entry e;
    e.attribute = a;
    entries.push_back(e);
    return *this;
}

// Fills only entries still without a target, so left().equalTo(a).top().equalTo(b) ties left to a
// and top to b. The constant is left alone, so an offset given earlier survives.
ConstraintItem& ConstraintItem::relate(LayoutRelation r, const ViewAttribute& other) {
    for (auto& e : entries) {
        if (e.related) continue;
        e.related = true;
        e.relation = r;
        e.secondView = other.view;
        e.hasSecond = true;
        e.secondAttribute = other.attribute;
    }
    return *this;
}

// Each entry takes its own attribute on the target, which lets edges().equalTo(v) pair left with
// left, top with top and so on. A null view still sets hasSecond, and the solver then skips the
// constraint instead of measuring from the superview.
ConstraintItem& ConstraintItem::relateView(LayoutRelation r, const std::shared_ptr<UIView>& view) {
    for (auto& e : entries) {
        if (e.related) continue;
        e.related = true;
        e.relation = r;
        e.secondView = view;
        e.hasSecond = true;
        e.targetIsView = true;
        e.secondAttribute = e.attribute;
    }
    return *this;
}

// Assigns the constant, so offsets must follow it: equalTo(20).offset(5) gives 25, but
// offset(5).equalTo(20) gives 20.
ConstraintItem& ConstraintItem::relateValue(LayoutRelation r, CGFloat value) {
    for (auto& e : entries) {
        if (e.related) continue;
        e.related = true;
        e.relation = r;
        e.constant = value;
    }
    return *this;
}

// Attributes other than width and height stay without a target, free for a later equalTo; if none
// comes, build() logs and drops them.
ConstraintItem& ConstraintItem::equalTo(CGSize size) {
    for (auto& e : entries) {
        if (e.related) continue;
        if (e.attribute == LayoutAttribute::Width) e.constant = size.width;
        else if (e.attribute == LayoutAttribute::Height) e.constant = size.height;
        else continue;
        e.related = true;
    }
    return *this;
}

// With no second view set, the solver adds these to the parent's centre: x = 10 in a parent 200
// wide puts centerX at 110.
ConstraintItem& ConstraintItem::equalTo(CGPoint point) {
    for (auto& e : entries) {
        if (e.related) continue;
        if (e.attribute == LayoutAttribute::CenterX) e.constant = point.x;
        else if (e.attribute == LayoutAttribute::CenterY) e.constant = point.y;
        else continue;
        e.related = true;
    }
    return *this;
}

// Reaches all entries of the item, including those given a target earlier in the chain.
ConstraintItem& ConstraintItem::offset(CGFloat value) {
    for (auto& e : entries) e.constant += value;
    return *this;
}

// Right and bottom are subtracted so that positive insets move inwards: against a target spanning
// 0 to 100, 10 on the left and right gives 10 to 90. Sizes and centres are not affected.
ConstraintItem& ConstraintItem::insets(UIEdgeInsets in) {
    for (auto& e : entries) {
        switch (normalise(e.attribute)) {
            case LayoutAttribute::Left: e.constant += in.left; break;
            case LayoutAttribute::Top: e.constant += in.top; break;
            case LayoutAttribute::Right: e.constant -= in.right; break;
            case LayoutAttribute::Bottom: e.constant -= in.bottom; break;
            default: break;
        }
    }
    return *this;
}

ConstraintItem& ConstraintItem::sizeOffset(CGSize o) {
    for (auto& e : entries) {
        if (e.attribute == LayoutAttribute::Width) e.constant += o.width;
        if (e.attribute == LayoutAttribute::Height) e.constant += o.height;
    }
    return *this;
}

ConstraintItem& ConstraintItem::centerOffset(CGPoint o) {
    for (auto& e : entries) {
        if (e.attribute == LayoutAttribute::CenterX) e.constant += o.x;
        if (e.attribute == LayoutAttribute::CenterY) e.constant += o.y;
    }
    return *this;
}

// Replaces any earlier multiplier and does not scale the constant, which is added after the
// multiplication.
ConstraintItem& ConstraintItem::multipliedBy(double m) {
    for (auto& e : entries) e.multiplier = m;
    return *this;
}

// Items are held by pointer because callers chain on the returned reference, which must stay valid
// when items_ grows.
ConstraintItem& ConstraintMaker::item() {
    items_.push_back(std::make_unique<ConstraintItem>());
    return *items_.back();
}

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::build() const {
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    for (auto& item : items_) {
        for (auto& e : item->entries) {
            if (!e.related) {
                // Logs the attribute as the caller wrote it, before normalising, so the message
                // can say "leading".
                NSLog("Layout: %s of a %s has no target; ignored", layoutAttributeName(e.attribute),
                      view_ ? view_->className() : "view");
                continue;
            }
            auto c = std::make_shared<LayoutConstraint>();
            c->firstView = view_;
            // The solver looks up only left and right, so leading and trailing must be converted
            // here.
            c->firstAttribute = normalise(e.attribute);
            c->relation = e.relation;
            c->secondView = e.secondView;
            c->hasSecond = e.hasSecond;
            c->secondAttribute = normalise(e.secondAttribute);
            c->multiplier = e.multiplier;
            c->constant = e.constant;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// ---- solver ----

namespace {

class Solver {
public:
    // Only subviews with constraints get a node. The others keep their frames and act as fixed
    // references. Nodes start from the current frame, which supplies whatever the constraints
    // leave open.
    explicit Solver(UIView& parent) : parent_(parent) {
        for (auto& s : parent.subviews()) {
            if (!s->installedConstraints().empty()) nodes_.emplace(s.get(), Node{s.get(), s->frame()});
        }
    }

    void run() {
        // The map is ordered by address, not by dependency; value() solves what it needs first,
        // and finished axes return at once.
        for (auto& [v, n] : nodes_) {
            solveAxis(n, true);
            solveAxis(n, false);
        }
        // Set frames in subview order so that hooks see a stable sequence.
        auto subs = parent_.subviews();
        // Iterates over a copy of the list, so a setFrame hook that adds or removes subviews
        // cannot invalidate the loop.
        for (auto& s : subs) {
            auto it = nodes_.find(s.get());
            if (it != nodes_.end()) s->setFrame(it->second.frame);
        }
    }

private:
    struct Node {
        UIView* view;
        CGRect frame;
        // Tracking the axes apart lets a view's width follow its own height without being taken
        // for a cycle.
        int state[2] = {0, 0};  // horizontal, vertical: 0 open, 1 solving, 2 done
    };

    // The attribute of `target` in the parent's bounds coordinates.
    CGFloat value(const UIViewPtr& target, LayoutAttribute a) {
        if (target.get() == &parent_) return attributeOf(parent_.bounds(), a);
        auto it = nodes_.find(target.get());
        if (it != nodes_.end()) {
            // Solves the sibling's axis before reading it, as its stored frame may still be the
            // one from before this pass.
            solveAxis(it->second, isHorizontal(a));
            return attributeOf(it->second.frame, a);
        }
        if (target->superview().get() == &parent_) return attributeOf(target->frame(), a);
        // A size is read without conversion; only positions depend on whose coordinates they are
        // in.
        if (isSize(a)) return attributeOf(target->frame(), a);
        // Views in different trees share no root to convert through, so the raw frame is used.
        if (target->rootView() != parent_.rootView()) return attributeOf(target->frame(), a);
        return attributeOf(target->convertRectToView(target->bounds(), &parent_), a);
    }

    void solveAxis(Node& n, bool horizontal) {
        int idx = horizontal ? 0 : 1;
        if (n.state[idx] == 2) return;
        // Reached again while still being solved: returning ends the recursion, and the caller
        // reads this axis as it was before the pass.
        if (n.state[idx] == 1) {
            NSLog("Layout: constraints of a %s depend on themselves; kept its frame", n.view->className());
            return;
        }
        n.state[idx] = 1;
        const LayoutAttribute lead = horizontal ? LayoutAttribute::Left : LayoutAttribute::Top;
        const LayoutAttribute trail = horizontal ? LayoutAttribute::Right : LayoutAttribute::Bottom;
        const LayoutAttribute mid = horizontal ? LayoutAttribute::CenterX : LayoutAttribute::CenterY;
        const LayoutAttribute dim = horizontal ? LayoutAttribute::Width : LayoutAttribute::Height;

        // Exact targets, lower bounds and upper bounds by attribute. Of several bounds the
        // tightest is kept: at least 50 and at least 80 gives 80.
        std::map<LayoutAttribute, CGFloat> eq, lo, hi;
        for (auto& c : n.view->installedConstraints()) {
            if (isHorizontal(c->firstAttribute) != horizontal) continue;
            CGFloat target;
            if (c->hasSecond) {
                auto sv = c->secondView.lock();
                if (!sv) continue;  // the view it referred to is gone
                target = value(sv, c->secondAttribute) * c->multiplier + c->constant;
            } else if (isSize(c->firstAttribute)) {
                // A fixed size is the constant alone; the multiplier plays no part.
                target = c->constant;
            } else {
                // Measured from the parent's same attribute: right().equalTo(-8) in a parent 320
                // wide gives 312.
                target = attributeOf(parent_.bounds(), c->firstAttribute) * c->multiplier + c->constant;
            }
            switch (c->relation) {
                case LayoutRelation::Equal: eq[c->firstAttribute] = target; break;
                case LayoutRelation::GreaterThanOrEqual:
                    lo[c->firstAttribute] = lo.count(c->firstAttribute) ? std::max(lo[c->firstAttribute], target) : target;
                    break;
                case LayoutRelation::LessThanOrEqual:
                    hi[c->firstAttribute] = hi.count(c->firstAttribute) ? std::min(hi[c->firstAttribute], target) : target;
                    break;
            }
        }
        auto has = [&](LayoutAttribute a) { return eq.count(a) != 0; };

        CGFloat pos = horizontal ? n.frame.origin.x : n.frame.origin.y;
        CGFloat size = horizontal ? n.frame.size.width : n.frame.size.height;
        CGSize natural = n.view->intrinsicContentSize();
        CGFloat naturalDim = horizontal ? natural.width : natural.height;
        // Two known positions fix the size: left 10 with right 110, or left 10 with centre 60,
        // both give 100. A negative intrinsic dimension counts as none, and the current size
        // stays.
        if (has(dim)) size = eq[dim];
        else if (has(lead) && has(trail)) size = eq[trail] - eq[lead];
        else if (has(lead) && has(mid)) size = 2 * (eq[mid] - eq[lead]);
        else if (has(trail) && has(mid)) size = 2 * (eq[trail] - eq[mid]);
        else if (naturalDim >= 0) size = naturalDim;
        // The minimum is applied last and so wins a conflict: at most 50 with at least 80 gives
        // 80.
        if (hi.count(dim)) size = std::min(size, hi[dim]);
        if (lo.count(dim)) size = std::max(size, lo[dim]);

        // Needs the final size, since a trailing or centre position is worked back from it: right
        // 300 with width 80 puts left at 220.
        if (has(lead)) pos = eq[lead];
        else if (has(trail)) pos = eq[trail] - size;
        else if (has(mid)) pos = eq[mid] - size / 2;

        // Edge bounds: stretch against a pinned opposite edge, else move.
        auto boundTrail = [&](CGFloat limit, bool upper) {
            CGFloat end = pos + size;
            if (upper ? end <= limit : end >= limit) return;
            // With left pinned at 10, size 120 and a limit of 100, the size shrinks to 90;
            // unpinned, the view moves to -20 and keeps its size.
            if (has(lead)) size = limit - pos;
            else pos = limit - size;
        };
        auto boundLead = [&](CGFloat limit, bool lower) {
            if (lower ? pos >= limit : pos <= limit) return;
            if (has(trail)) {
                // Keeps the trailing edge in place, and must run before pos changes: pos 20, size
                // 80 and limit 30 give size 70, still ending at 100.
                size = pos + size - limit;
            }
            pos = limit;
        };
        // Leading bounds run after trailing ones and so prevail. An unpinned view at 10, 120 wide,
        // with right at most 100 moves to -20, then left at least 0 brings it back to 0.
        if (hi.count(trail)) boundTrail(hi[trail], true);
        if (lo.count(trail)) boundTrail(lo[trail], false);
        if (lo.count(lead)) boundLead(lo[lead], true);
        if (hi.count(lead)) boundLead(hi[lead], false);
        // Crossed edges, such as left 100 with right 60, would give -40; the view collapses to
        // zero size at its leading edge.
        size = std::max<CGFloat>(0, size);

        if (horizontal) {
            n.frame.origin.x = pos;
            n.frame.size.width = size;
        } else {
            n.frame.origin.y = pos;
            n.frame.size.height = size;
        }
        // Marked done only after the frame is written, because value() reads the frame as soon as
        // it sees this state.
        n.state[idx] = 2;
    }

    UIView& parent_;
    // Filled only in the constructor, so the Node references held through the recursion stay
    // valid.
    std::map<UIView*, Node> nodes_;
};

}  // namespace

void LayoutEngine::solveSubviews(UIView& parent) {
    bool any = false;
    for (auto& s : parent.subviews()) {
        if (!s->installedConstraints().empty()) {
            any = true;
            break;
        }
    }
    if (!any) return;
    Solver(parent).run();
}

namespace {
void collectSubtree(UIView& v, std::set<const UIView*>& out) {
    out.insert(&v);
    for (auto& s : v.subviews()) collectSubtree(*s, out);
}
}  // namespace

// Removes constraints that cross the border of the subtree, in both directions. Those between two
// views inside it stay, and so do fixed sizes.
void LayoutEngine::detachSubtree(UIView& root) {
    std::set<const UIView*> inside;
    collectSubtree(root, inside);
    auto leaves = [&](const UIView& owner, const LayoutConstraint& c) {
        if (!c.hasSecond) {
            // No second view: a size, or an offset from the owner's superview.
            return &owner == &root && !isSize(c.firstAttribute);
        }
        auto second = c.secondView.lock();
        return second && !inside.count(second.get());
    };
    for (const UIView* cv : inside) {
        auto& v = const_cast<UIView&>(*cv);
        auto& cs = v.constraints_;
        std::vector<UIViewPtr> targets;
        cs.erase(std::remove_if(cs.begin(), cs.end(),
                                [&](const auto& c) {
                                    if (!leaves(v, *c)) return false;
                                    if (auto t = c->secondView.lock()) targets.push_back(t);
                                    return true;
                                }),
                 cs.end());
        // The targets are outside the subtree, so v has just lost all its constraints to them and
        // its back link can go. A target listed twice does no harm: the second round finds
        // nothing.
        for (auto& t : targets) {
            auto& td = t->dependents_;
            td.erase(std::remove_if(td.begin(), td.end(), [&](const UIViewWeak& w) { return w.lock().get() == &v; }),
                     td.end());
        }
        // Outside views constrained to this one let go of it.
        auto deps = std::move(v.dependents_);
        v.dependents_.clear();
        for (auto& w : deps) {
            auto d = w.lock();
            if (!d) continue;
            // Dependents inside the subtree keep their constraints, so their back links are put
            // back.
            if (inside.count(d.get())) {
                v.dependents_.push_back(w);
                continue;
            }
            auto& ds = d->constraints_;
            ds.erase(std::remove_if(ds.begin(), ds.end(),
                                    [&](const auto& c) { return c->hasSecond && c->secondView.lock().get() == &v; }),
                     ds.end());
        }
    }
}

// Solves nothing itself: it asks the superview of each dependent for a layout pass, unless that
// superview is the target or is already in layout.
void LayoutEngine::targetMoved(UIView& target) {
    auto& deps = target.dependents_;
    if (deps.empty()) return;
    // Loops over a copy, so the iteration stays valid if dependents_ changes during the calls.
    auto list = deps;
    for (auto& w : list) {
        auto d = w.lock();
        if (!d) continue;
        auto sup = d->superview();
        // Constraints to the superview are in its bounds: its moving changes
        // nothing, and its resizing already asks for a layout pass.
        if (sup && sup.get() != &target && !sup->inLayout_) sup->setNeedsLayout();
    }
}

}  // namespace kxp
