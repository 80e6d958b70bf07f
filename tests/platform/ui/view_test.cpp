// The view tree: ordering, move hooks, hit testing, coordinates, layers and
// the change count the renderer reads.
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/gesture_recognizer.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace kxp;
using kxtest::RectEq;

namespace {

class ViewTest : public kxtest::UITest {};

// Lists the tags from index 0 upwards, which is back to front, so one expectation checks the whole
// order.
std::vector<int64_t> tags(const UIViewPtr& v) {
    std::vector<int64_t> out;
    for (auto& s : v->subviews()) out.push_back(s->tag());
    return out;
}

UIViewPtr tagged(int64_t tag, CGRect frame = CGRectZero) {
    auto v = UIView::create(frame);
    v->setTag(tag);
    return v;
}

TEST_F(ViewTest, SubviewOrdering) {
    auto p = UIView::create();
    auto a = tagged(1), b = tagged(2), c = tagged(3), d = tagged(4), e = tagged(5);
    p->addSubview(a);
    p->addSubview(b);
    // Index 0 is the back: 3 goes in there and pushes 1 and 2 up by one.
    p->insertSubview(c, 0);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{3, 1, 2}));
    // Above means directly after the sibling in the list, not at the very front: 4 lands between 3
    // and 1.
    p->insertSubviewAbove(d, c);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{3, 4, 1, 2}));
    // Below takes the sibling's own index: 2 stood at index 3, so 5 goes there and 2 moves to 4.
    p->insertSubviewBelow(e, b);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{3, 4, 1, 5, 2}));
    p->bringSubviewToFront(c);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{4, 1, 5, 2, 3}));
    p->sendSubviewToBack(b);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{2, 4, 1, 5, 3}));
    p->insertSubview(a, 99);  // clamped, and a move within the same parent
    EXPECT_EQ(tags(p), (std::vector<int64_t>{2, 4, 5, 3, 1}));
    p->addSubview(b);  // adding again brings it to the front
    EXPECT_EQ(tags(p), (std::vector<int64_t>{4, 5, 3, 1, 2}));
    // The view leaves its old place before the index is applied: without 2 the list is 4, 5, 3, 1,
    // and index 1 then falls between 4 and 5.
    p->insertSubview(b, 1);
    EXPECT_EQ(tags(p), (std::vector<int64_t>{4, 2, 5, 3, 1}));

    auto other = UIView::create();
    // Adding to a second parent takes the view out of the first, so no explicit removal is needed
    // and tag 3 vanishes from the old list.
    other->addSubview(c);  // moves it
    EXPECT_EQ(tags(p), (std::vector<int64_t>{4, 2, 5, 1}));
    EXPECT_EQ(c->superview(), other);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_TRUE(other->subviews().empty());

    EXPECT_EQ(p->viewWithTag(5), e);
    EXPECT_EQ(p->viewWithTag(42), nullptr);
    EXPECT_TRUE(a->isDescendantOfView(p));
    // A view counts as its own descendant, so callers that need a strict descendant must compare
    // the two views as well.
    EXPECT_TRUE(p->isDescendantOfView(p));
    EXPECT_FALSE(p->isDescendantOfView(a));
}

TEST_F(ViewTest, AddingAnAncestorIsRefused) {
    LogCapture log;
    // The echo switch is static and outlives this test, so it is turned back on at the end. The
    // checks between are EXPECT, which carry on after a failure; an ASSERT there could return with
    // the echo still off.
    LogCapture::setEcho(false);
    auto p = UIView::create();
    auto child = UIView::create();
    p->addSubview(child);
    // Two ways to close a loop in the tree: a child taking its own parent, then a view taking
    // itself. Both must leave the existing links as they were.
    child->addSubview(p);
    child->addSubview(child);
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_TRUE(child->subviews().empty());
    EXPECT_TRUE(log.contains("refused"));
    LogCapture::setEcho(true);
}

TEST_F(ViewTest, MoveHooksRunInOrderAndReachTheSubtree) {
    // Records its hooks in a list shared by several views, so their relative order shows. The did
    // hooks ask superview() and window() instead of taking an argument, which also proves that the
    // new state is in place by the time they run. The events pointer must be set before the view
    // is first moved, since the hooks use it unchecked.
    struct Hooked : UIView {
        std::vector<std::string>* events = nullptr;
        std::string name;
        void willMoveToSuperview(const UIViewPtr& s) override { events->push_back(name + (s ? " will super" : " will none")); }
        void didMoveToSuperview() override { events->push_back(name + (superview() ? " did super" : " did none")); }
        void willMoveToWindow(const std::shared_ptr<UIWindow>& w) override { events->push_back(name + (w ? " will window" : " will no window")); }
        void didMoveToWindow() override { events->push_back(name + (window() ? " did window" : " did no window")); }
    };
    // Declared before the views, so it is destroyed after them and their pointers to it stay good
    // to the end.
    std::vector<std::string> events;
    auto a = makeView<Hooked>(CGRectZero);
    a->events = &events;
    a->name = "a";
    auto b = makeView<Hooked>(CGRectZero);
    b->events = &events;
    b->name = "b";
    // Neither view is in a window yet, so only the superview pair runs, and only for the view that
    // moved.
    a->addSubview(b);
    EXPECT_EQ(events, (std::vector<std::string>{"b will super", "b did super"}));
    events.clear();
    auto w = UIWindow::create();
    w->addSubview(a);
    // The moved view finishes its four hooks before its child hears anything. The child gets the
    // window pair alone, because its superview is still the same.
    EXPECT_EQ(events, (std::vector<std::string>{"a will super", "a will window", "a did super", "a did window",
                                                "b will window", "b did window"}));
    events.clear();
    a->removeFromSuperview();
    EXPECT_EQ(events, (std::vector<std::string>{"a will none", "a will no window", "a did none", "a did no window",
                                                "b will no window", "b did no window"}));
}

class CustomHitView : public UIView {
public:
    // Answers for a margin of 20 points around its bounds (a larger touch target).
    bool pointInside(CGPoint p, UIEvent*) const override {
        // The point is in this view's own coordinates. With bounds of 40 by 40 at the origin, x
        // and y are accepted from -20 up to, but not including, 60.
        CGRect b = bounds();
        return p.x >= -20 && p.y >= -20 && p.x < b.width() + 20 && p.y < b.height() + 20;
    }
};

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    struct Case {
        const char* name;
        std::function<void(UIView&)> change;
        bool hitsChild;
    };
    // The two small alpha values pin the cut-off: 0.005 is skipped while 0.01 is still hit.
    const std::vector<Case> cases = {
        {"plain", [](UIView&) {}, true},
        {"hidden", [](UIView& v) { v.setHidden(true); }, false},
        {"alpha 0.005", [](UIView& v) { v.setAlpha(0.005); }, false},
        {"alpha 0.01", [](UIView& v) { v.setAlpha(0.01); }, true},
        {"alpha 0", [](UIView& v) { v.setAlpha(0); }, false},
        {"interaction off", [](UIView& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps one change from leaking into the next.
        auto root = UIView::create(CGRectMake(0, 0, 300, 300));
        auto child = UIView::create(CGRectMake(100, 100, 50, 50));
        root->addSubview(child);
        c.change(*child);
        // The point is (20, 20) inside the child. When the child is skipped, the root beneath
        // answers, not nullptr.
        auto hit = root->hitTest(CGPointMake(120, 120), nullptr);
        EXPECT_EQ(hit, c.hitsChild ? child : root);
    }

    // A hidden or non-interactive parent hides its whole subtree.
    auto root = UIView::create(CGRectMake(0, 0, 300, 300));
    auto parent = UIView::create(CGRectMake(0, 0, 200, 200));
    auto leaf = UIView::create(CGRectMake(10, 10, 20, 20));
    root->addSubview(parent);
    parent->addSubview(leaf);
    EXPECT_EQ(root->hitTest(CGPointMake(15, 15), nullptr), leaf);
    parent->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest(CGPointMake(15, 15), nullptr), root);
    // Interaction goes back on first, so that hiding alone explains the next miss.
    parent->setUserInteractionEnabled(true);
    parent->setHidden(true);
    EXPECT_EQ(root->hitTest(CGPointMake(15, 15), nullptr), root);
}

TEST_F(ViewTest, HitTestingPrefersTheFrontAndHonoursPointInside) {
    auto root = UIView::create(CGRectMake(0, 0, 300, 300));
    auto back = UIView::create(CGRectMake(0, 0, 100, 100));
    auto front = UIView::create(CGRectMake(50, 50, 100, 100));
    root->addSubview(back);
    root->addSubview(front);
    // (60, 60) lies in both views and the one added last wins; (40, 40) lies in the back one only.
    EXPECT_EQ(root->hitTest(CGPointMake(60, 60), nullptr), front);
    EXPECT_EQ(root->hitTest(CGPointMake(40, 40), nullptr), back);
    EXPECT_EQ(root->hitTest(CGPointMake(300, 10), nullptr), nullptr);  // half-open bounds

    // A subview outside its parent's bounds is not reached through the parent.
    auto outside = UIView::create(CGRectMake(120, 0, 20, 20));
    back->addSubview(outside);
    // The point is inside the subview, which covers x 120 to 140, but its parent ends at x 100 and
    // refuses it first, so the root answers.
    EXPECT_EQ(root->hitTest(CGPointMake(125, 5), nullptr), root);

    // An enlarged pointInside reaches outside the bounds, and its children there.
    auto big = makeView<CustomHitView>(CGRectMake(200, 200, 40, 40));
    root->addSubview(big);
    // In the enlarged view's coordinates (190, 190) is (-10, -10), within the margin of 20, while
    // (170, 170) is (-30, -30), beyond it.
    EXPECT_EQ(root->hitTest(CGPointMake(190, 190), nullptr), big);
    EXPECT_EQ(root->hitTest(CGPointMake(170, 170), nullptr), root);
    auto edge = UIView::create(CGRectMake(-15, -15, 10, 10));
    big->addSubview(edge);
    // (188, 188) is (-12, -12) in the enlarged view, outside its bounds but accepted by its
    // pointInside, and (3, 3) in the child.
    EXPECT_EQ(root->hitTest(CGPointMake(188, 188), nullptr), edge);
}

TEST_F(ViewTest, CoordinatesConvertThroughFramesAndBoundsOrigins) {
    auto w = UIWindow::create(CGRectMake(0, 0, 400, 400));
    auto a = UIView::create(CGRectMake(10, 20, 200, 200));
    auto b = UIView::create(CGRectMake(5, 5, 50, 50));
    w->addSubview(a);
    a->addSubview(b);
    // Each step up adds the frame's origin: x is 1 + 5 + 10 = 16 and y is 1 + 5 + 20 = 26. A null
    // target gives the same result as naming the window.
    EXPECT_EQ(b->convertPoint(CGPointMake(1, 1), w), CGPointMake(16, 26));
    EXPECT_EQ(b->convertPointToView(CGPointMake(1, 1), nullptr), CGPointMake(16, 26));
    EXPECT_EQ(b->convertPointFrom(CGPointMake(16, 26), w), CGPointMake(1, 1));
    // A frame is expressed in the superview's coordinates, so the conversion starts from the
    // parent and not from the view itself.
    EXPECT_EQ(a->convertRect(b->frame(), w), CGRectMake(15, 25, 50, 50));
    auto c = UIView::create(CGRectMake(100, 100, 10, 10));
    w->addSubview(c);
    // Views on different branches convert through their common ancestor: (15, 25) in the window,
    // less (100, 100), is (-85, -75).
    EXPECT_EQ(b->convertPoint(CGPointMake(0, 0), c), CGPointMake(-85, -75));
    // A scrolled parent (bounds origin moved) shifts its children.
    a->setBounds(CGRectMake(0, 30, 200, 200));
    // The parent's bounds origin is subtracted on the way up: y is 5 - 30 + 20 = -5. Its own frame
    // stays put, as neither its size nor its centre changed.
    EXPECT_EQ(b->convertPoint(CGPointMake(0, 0), w), CGPointMake(15, -5));
    EXPECT_EQ(a->frame(), CGRectMake(10, 20, 200, 200));
}

TEST_F(ViewTest, GeometrySettersAgree) {
    auto v = UIView::create(CGRectMake(10, 10, 100, 50));
    EXPECT_EQ(v->center(), CGPointMake(60, 35));
    EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));
    v->setCenter(CGPointMake(0, 0));
    // The frame follows from centre and size: half of 100 by 50 is taken off (0, 0), giving an
    // origin of (-50, -25).
    EXPECT_EQ(v->frame(), CGRectMake(-50, -25, 100, 50));
    v->setBounds(CGRectMake(0, 0, 20, 10));  // keeps the centre
    EXPECT_EQ(v->frame(), CGRectMake(-10, -5, 20, 10));
    EXPECT_EQ(v->layer()->frame(), v->frame());
    // View and layer share one geometry, so a frame set on either is read back from the other.
    v->layer()->setFrame(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(v->frame(), CGRectMake(1, 2, 3, 4));
    // Alpha is clamped to the range 0 to 1 when set, not rejected.
    v->setAlpha(3);
    EXPECT_EQ(v->alpha(), 1.0);
    v->setAlpha(-1);
    EXPECT_EQ(v->alpha(), 0.0);
}

TEST_F(ViewTest, LayersKeepTheirLookAndOrder) {
    auto v = UIView::create(CGRectMake(0, 0, 390, 46));
    auto g = CAGradientLayer::layer();
    g->setColors({UIColor::colorWithRed(0, 0, 0, 0), UIColor::colorWithRed(0, 0, 0, 1)});
    g->setStartPoint(CGPointMake(0, 0));
    g->setEndPoint(CGPointMake(0, 1));
    g->setFrame(CGRectMake(0, 0, 390, 46));
    auto plain = CALayer::layer();
    v->layer()->addSublayer(plain);
    v->layer()->insertSublayer(g, 0);
    // An ASSERT, because the lines below index the list and must not run on an empty one.
    ASSERT_EQ(v->layer()->sublayers().size(), 2u);
    EXPECT_EQ(v->layer()->sublayers()[0], g);
    EXPECT_EQ(std::string(v->layer()->sublayers()[0]->className()), "CAGradientLayer");
    EXPECT_EQ(g->superlayer(), v->layer());
    // With no locations set, the two colours are spread evenly from 0 to 1.
    EXPECT_EQ(g->effectiveLocations(), (std::vector<double>{0.0, 1.0}));
    g->setLocations({0.2});  // too few: even spacing
    EXPECT_EQ(g->effectiveLocations(), (std::vector<double>{0.0, 1.0}));
    g->setLocations({0.25, 0.75});
    EXPECT_EQ(g->effectiveLocations(), (std::vector<double>{0.25, 0.75}));

    // The gradient keeps its own frame when the view grows.
    v->setFrame(CGRectMake(0, 0, 844, 46));
    EXPECT_EQ(g->frame(), CGRectMake(0, 0, 390, 46));

    v->layer()->insertSublayer(plain, 0);  // a move, not a copy
    EXPECT_EQ(v->layer()->sublayers().size(), 2u);
    EXPECT_EQ(v->layer()->sublayers()[0], plain);
    plain->removeFromSuperlayer();
    EXPECT_EQ(v->layer()->sublayers().size(), 1u);

    v->layer()->setCornerRadius(6);
    // Clipping is one setting seen from two sides: turning it on through the view shows on the
    // layer too.
    v->setClipsToBounds(true);
    EXPECT_TRUE(v->layer()->masksToBounds());
    EXPECT_TRUE(v->clipsToBounds());
}

TEST_F(ViewTest, ChangeCountGrowsOnlyForChangesThatShow) {
    auto w = UIWindow::create(CGRectMake(0, 0, 100, 100));
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    auto sub = CALayer::layer();
    v->layer()->addSublayer(sub);
    w->addSubview(v);
    // Settles the layout owed from building the tree before counting begins.
    w->layoutIfNeeded();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool shows;
    };
    // The cases share one view and run in this order. "same frame" and "hidden again" expect no
    // change only because the case before each has already set that value, so keep those pairs
    // together. The view stays hidden from then on, and later changes to its look still count.
    const std::vector<Case> cases = {
        {"frame", [&] { v->setFrame(CGRectMake(1, 0, 10, 10)); }, true},
        {"same frame", [&] { v->setFrame(CGRectMake(1, 0, 10, 10)); }, false},
        {"hidden", [&] { v->setHidden(true); }, true},
        {"hidden again", [&] { v->setHidden(true); }, false},
        {"alpha", [&] { v->setAlpha(0.5); }, true},
        {"background", [&] { v->setBackgroundColor(UIColor::blackColor()); }, true},
        {"display", [&] { v->setNeedsDisplay(); }, true},
        {"sublayer look", [&] { sub->setBorderWidth(1); }, true},
        {"tag", [&] { v->setTag(9); }, false},
        {"order", [&] { w->sendSubviewToBack(v); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t before = w->changeCount();
        c.change();
        // Checks only whether the count moved, not by how much, so a change may raise it more than
        // once.
        EXPECT_EQ(w->changeCount() != before, c.shows);
    }
    uint64_t before = w->changeCount();
    v->removeFromSuperview();
    EXPECT_NE(w->changeCount(), before);
}

TEST_F(ViewTest, ResponderChainAndTouchForwarding) {
    struct Catcher : UIView {
        int began = 0;
        void touchesBegan(const UITouchSet&, UIEvent*) override { began++; }
    };
    auto catcher = makeView<Catcher>(CGRectMake(0, 0, 100, 100));
    auto child = UIView::create(CGRectMake(0, 0, 10, 10));
    catcher->addSubview(child);
    EXPECT_EQ(child->nextResponder(), catcher);
    // An empty touch set and a null event are enough here, since the catcher looks at neither.
    child->touchesBegan({}, nullptr);  // the default passes it up the chain
    EXPECT_EQ(catcher->began, 1);
    auto lonely = UIView::create();
    lonely->touchesEnded({}, nullptr);  // the end of the chain: nothing happens
    EXPECT_EQ(lonely->nextResponder(), nullptr);
}

TEST_F(ViewTest, RecognisersBelongToOneViewAtATime) {
    auto a = UIView::create();
    auto b = UIView::create();
    auto tap = UITapGestureRecognizer::create();
    auto pan = UIPanGestureRecognizer::create();
    a->addGestureRecognizer(pan);
    a->addGestureRecognizer(tap);
    a->addGestureRecognizer(tap);  // once only
    // Adding the tap a second time neither duplicates it nor alters the order of the list.
    EXPECT_EQ(a->gestureRecognizers(), (std::vector<UIGestureRecognizerPtr>{pan, tap}));
    EXPECT_EQ(tap->view(), a);
    // Attaching to a second view detaches the recogniser from the first, so its view() and both
    // lists stay in agreement.
    b->addGestureRecognizer(tap);
    EXPECT_EQ(a->gestureRecognizers(), (std::vector<UIGestureRecognizerPtr>{pan}));
    EXPECT_EQ(tap->view(), b);
    b->removeGestureRecognizer(tap);
    EXPECT_TRUE(b->gestureRecognizers().empty());
    EXPECT_EQ(tap->view(), nullptr);
    a->removeGestureRecognizer(tap);  // not there: nothing happens
    EXPECT_EQ(a->gestureRecognizers().size(), 1u);
}

TEST_F(ViewTest, ClassNamesIdentifyViews) {
    auto w = UIWindow::create();
    // EXPECT_STREQ compares the characters; EXPECT_EQ on these C strings would compare pointers.
    EXPECT_STREQ(UIView::create()->className(), "UIView");
    EXPECT_STREQ(w->className(), "UIWindow");
    EXPECT_STREQ(kxtest::NaturalView::create({1, 1})->className(), "NaturalView");
}

}  // namespace
