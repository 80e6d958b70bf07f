#pragma once
// Relative layout constraints and their builder.
//
//     label->makeConstraints([&](kxp::ConstraintMaker& make) {
//         make.left().equalTo(button->mas_right()).offset(8);
//         make.centerY().equalTo(bar);                  // bar's centerY
//         make.height().equalTo(20);                    // a fixed size
//     });
//     list->makeConstraints([&](kxp::ConstraintMaker& make) {
//         make.top().bottom().equalTo(overlay).insets({30, 0, 53, 0});
//         make.edges().equalTo(superview);
//         make.size().equalTo(kxp::CGSizeMake(40, 40));
//     });
//
// equalTo(view) means the same attribute of that view; equalTo(number) is a
// fixed size for width and height, and an offset from the superview's same
// attribute for the others. updateConstraints replaces the constant of an
// existing constraint with the same attribute, target and relation (and adds
// the others); remakeConstraints drops all of the view's constraints first.
//
// A view's constraints may refer to its superview, its siblings or any view
// of the same tree; they are solved by the superview's layoutSubviews (so by
// layoutIfNeeded and the window's layout pass), siblings in dependency order.
// Per axis, a view's size comes from width (height), else from two edges,
// else from the intrinsic content size, else stays; its place comes from the
// leading edge, else the trailing edge, else the centre, else stays. So when
// a view is over-constrained, the trailing edge and the centre give way; of
// two constraints on one attribute the later wins. Inequalities
// (lessThanOrEqualTo, greaterThanOrEqualTo) bound a size, or an edge: a view
// pinned at its other edge stretches or shrinks to meet the bound, any other
// moves. Constraints that depend on themselves are logged and leave the
// frame as it was.
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

namespace kxp {

class UIView;

enum class LayoutAttribute { None, Left, Right, Top, Bottom, Leading, Trailing, CenterX, CenterY, Width, Height };
enum class LayoutRelation { Equal, LessThanOrEqual, GreaterThanOrEqual };

const char* layoutAttributeName(LayoutAttribute a);

// A view and one of its attributes (view->mas_right()).
struct ViewAttribute {
    std::weak_ptr<UIView> view;
    LayoutAttribute attribute = LayoutAttribute::None;
};

// One installed constraint: first.attr (relation) second.attr * multiplier + constant.
// No second view: a fixed size (width/height) or the superview's same attribute.
class LayoutConstraint {
public:
    std::weak_ptr<UIView> firstView;
    LayoutAttribute firstAttribute = LayoutAttribute::None;
    LayoutRelation relation = LayoutRelation::Equal;
    std::weak_ptr<UIView> secondView;  // expired + !hasSecond: constant only
    bool hasSecond = false;
    LayoutAttribute secondAttribute = LayoutAttribute::None;
    double multiplier = 1.0;
    CGFloat constant = 0;

    // Same constraint apart from its constant (what update matches on).
    bool matches(const LayoutConstraint& other) const;
};

// What make.left().right()... returns: the attributes being described, and
// their target once equalTo() names it.
class ConstraintItem {
public:
    ConstraintItem& left() { return add(LayoutAttribute::Left); }
    ConstraintItem& right() { return add(LayoutAttribute::Right); }
    ConstraintItem& top() { return add(LayoutAttribute::Top); }
    ConstraintItem& bottom() { return add(LayoutAttribute::Bottom); }
    ConstraintItem& leading() { return add(LayoutAttribute::Leading); }
    ConstraintItem& trailing() { return add(LayoutAttribute::Trailing); }
    ConstraintItem& centerX() { return add(LayoutAttribute::CenterX); }
    ConstraintItem& centerY() { return add(LayoutAttribute::CenterY); }
    ConstraintItem& width() { return add(LayoutAttribute::Width); }
    ConstraintItem& height() { return add(LayoutAttribute::Height); }
    ConstraintItem& edges() { return left().right().top().bottom(); }
    ConstraintItem& size() { return width().height(); }
    ConstraintItem& center() { return centerX().centerY(); }

    ConstraintItem& equalTo(const ViewAttribute& other) { return relate(LayoutRelation::Equal, other); }
    ConstraintItem& equalTo(const std::shared_ptr<UIView>& view) { return relateView(LayoutRelation::Equal, view); }
    ConstraintItem& equalTo(CGFloat value) { return relateValue(LayoutRelation::Equal, value); }
    ConstraintItem& equalTo(CGSize size);    // width and height
    ConstraintItem& equalTo(CGPoint point);  // centre offsets from the superview's centre
    ConstraintItem& greaterThanOrEqualTo(const ViewAttribute& o) { return relate(LayoutRelation::GreaterThanOrEqual, o); }
    ConstraintItem& greaterThanOrEqualTo(const std::shared_ptr<UIView>& v) { return relateView(LayoutRelation::GreaterThanOrEqual, v); }
    ConstraintItem& greaterThanOrEqualTo(CGFloat value) { return relateValue(LayoutRelation::GreaterThanOrEqual, value); }
    ConstraintItem& lessThanOrEqualTo(const ViewAttribute& o) { return relate(LayoutRelation::LessThanOrEqual, o); }
    ConstraintItem& lessThanOrEqualTo(const std::shared_ptr<UIView>& v) { return relateView(LayoutRelation::LessThanOrEqual, v); }
    ConstraintItem& lessThanOrEqualTo(CGFloat value) { return relateValue(LayoutRelation::LessThanOrEqual, value); }

    // Added to every attribute's constant (Masonry's offset).
    ConstraintItem& offset(CGFloat value);
    // Edges: left + l, top + t, right - r, bottom - b.
    ConstraintItem& insets(UIEdgeInsets insets);
    ConstraintItem& inset(CGFloat value) { return insets(UIEdgeInsets{value, value, value, value}); }
    ConstraintItem& sizeOffset(CGSize offset);
    ConstraintItem& centerOffset(CGPoint offset);
    ConstraintItem& multipliedBy(double m);
    ConstraintItem& dividedBy(double d) { return multipliedBy(d == 0 ? 1.0 : 1.0 / d); }

    // Used by the maker.
    struct Entry {
        LayoutAttribute attribute;
        LayoutRelation relation = LayoutRelation::Equal;
        std::weak_ptr<UIView> secondView;
        bool hasSecond = false;
        bool targetIsView = false;  // equalTo(view): the same attribute of it
        LayoutAttribute secondAttribute = LayoutAttribute::None;
        double multiplier = 1.0;
        CGFloat constant = 0;
        bool related = false;
    };
    std::vector<Entry> entries;

private:
    ConstraintItem& add(LayoutAttribute a);
    ConstraintItem& relate(LayoutRelation r, const ViewAttribute& other);
    ConstraintItem& relateView(LayoutRelation r, const std::shared_ptr<UIView>& view);
    ConstraintItem& relateValue(LayoutRelation r, CGFloat value);
};

class ConstraintMaker {
public:
    explicit ConstraintMaker(std::shared_ptr<UIView> view) : view_(std::move(view)) {}
    ConstraintItem& left() { return item().left(); }
    ConstraintItem& right() { return item().right(); }
    ConstraintItem& top() { return item().top(); }
    ConstraintItem& bottom() { return item().bottom(); }
    ConstraintItem& leading() { return item().leading(); }
    ConstraintItem& trailing() { return item().trailing(); }
    ConstraintItem& centerX() { return item().centerX(); }
    ConstraintItem& centerY() { return item().centerY(); }
    ConstraintItem& width() { return item().width(); }
    ConstraintItem& height() { return item().height(); }
    ConstraintItem& edges() { return item().edges(); }
    ConstraintItem& size() { return item().size(); }
    ConstraintItem& center() { return item().center(); }

    // The constraints described, for the view to install.
    std::vector<std::shared_ptr<LayoutConstraint>> build() const;

private:
    ConstraintItem& item();
    std::shared_ptr<UIView> view_;
    std::vector<std::unique_ptr<ConstraintItem>> items_;
};

}  // namespace kxp
