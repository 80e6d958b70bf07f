// Relative constraints on the rows the player's overlays are built from.
#include <cmath>

#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/ui_state.h"

using namespace kxp;
using kxtest::NaturalView;
using kxtest::RectEq;

namespace {

class LayoutTest : public kxtest::UITest {};

// The embedded overlay's bottom bar, laid out as that overlay does it.
TEST_F(LayoutTest, PortraitBottomBarRowReadsFromBothEdges) {
    // Only the overlay has a fixed frame; the bar and its row get theirs from constraints, so
    // resizing the overlay later has to move everything.
    auto overlay = UIView::create(CGRectMake(0, 0, 390, 219));
    auto bar = UIView::create();
    overlay->addSubview(bar);
    auto play = UIView::create();
    // The natural width 30 loses to the fixed 32 below; only the natural height 12 shows up in the
    // frame.
    auto elapsed = NaturalView::create({30, 12});
    // The width comes from the pins on both sides, so only the natural height of 2 counts here.
    auto progress = NaturalView::create({-1, 2});
    auto slider = UIView::create();
    auto total = NaturalView::create({30, 12});
    auto full = UIView::create();
    auto floating = UIView::create();
    // A braced list in a range-for needs one element type, hence the casts of the NaturalView
    // pointers to UIViewPtr.
    for (auto& v : {play, UIViewPtr(elapsed), UIViewPtr(progress), slider, UIViewPtr(total), full, floating})
        bar->addSubview(v);

    // Left, right and bottom follow the overlay and the height is fixed, so the top is derived:
    // 219 - 46 = 173.
    bar->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().bottom().equalTo(overlay);
        make.height().equalTo(46);
    });
    play->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(bar->mas_leading()).offset(10);
        make.centerY().equalTo(bar);
        make.size().equalTo(CGSizeMake(20, 20));
    });
    elapsed->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(play->mas_trailing()).offset(4);
        make.centerY().equalTo(play);
        make.width().equalTo(32);
    });
    // Refers to total, which gets its own constraints only further down. The order of the make
    // calls does not matter, because frames are worked out in the layout pass.
    progress->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(elapsed->mas_trailing()).offset(8);
        make.trailing().equalTo(total->mas_leading()).offset(-8);
        make.centerY().equalTo(play);
    });
    slider->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(elapsed->mas_trailing()).offset(8);
        make.trailing().equalTo(total->mas_leading()).offset(-8);
        // Y grows downwards, so -1 lifts the slider one point above the row's centre: 23 - 1 = 22,
        // and half of 30 above that gives y 7.
        make.centerY().equalTo(elapsed->mas_centerY()).offset(-1);
        make.height().equalTo(30);
    });
    // The right half is a chain: total hangs off floating and floating off the bar's trailing
    // edge, so total can be placed only after floating.
    total->makeConstraints([&](ConstraintMaker& make) {
        make.trailing().equalTo(floating->mas_leading()).offset(-4);
        make.centerY().equalTo(play);
        make.width().equalTo(32);
    });
    floating->makeConstraints([&](ConstraintMaker& make) {
        // Measured from the bar rather than from full: 40 is full's margin of 10, its width of 28
        // and a gap of 2. Changing full's width would change that gap.
        make.trailing().equalTo(bar->mas_trailing()).offset(-40);
        make.centerY().equalTo(play);
        make.size().equalTo(CGSizeMake(28, 28));
    });
    full->makeConstraints([&](ConstraintMaker& make) {
        make.trailing().equalTo(bar->mas_trailing()).offset(-10);
        make.centerY().equalTo(play);
        make.size().equalTo(CGSizeMake(28, 28));
    });
    // One pass from the overlay has to settle the bar first and then the row inside it, since the
    // row's pins read the bar's size.
    overlay->layoutIfNeeded();

    EXPECT_TRUE(RectEq(bar->frame(), CGRectMake(0, 173, 390, 46)));
    // From the right edge: 10, full screen, 2, floating, 4, total, 8, slider.
    EXPECT_DOUBLE_EQ(bar->bounds().width() - full->frame().maxX(), 10);
    // These gaps are not all written as constraints; the 2 here results from two separate pins to
    // the bar's edge, so it is checked as a difference.
    EXPECT_DOUBLE_EQ(full->frame().minX() - floating->frame().maxX(), 2);
    EXPECT_DOUBLE_EQ(floating->frame().minX() - total->frame().maxX(), 4);
    EXPECT_DOUBLE_EQ(total->frame().minX() - slider->frame().maxX(), 8);
    // From the left: 10, play, 4, elapsed, 8, slider.
    EXPECT_DOUBLE_EQ(play->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(elapsed->frame().minX() - play->frame().maxX(), 4);
    EXPECT_DOUBLE_EQ(slider->frame().minX() - elapsed->frame().maxX(), 8);

    EXPECT_TRUE(RectEq(play->frame(), CGRectMake(10, 13, 20, 20)));
    EXPECT_TRUE(RectEq(elapsed->frame(), CGRectMake(34, 17, 32, 12)));  // natural height
    // Left is 34 + 32 + 8 = 74 and right is 286 - 8 = 278, which leaves 204. The slider is the
    // part that stretches; its neighbours have fixed widths.
    EXPECT_TRUE(RectEq(slider->frame(), CGRectMake(74, 7, 204, 30)));
    EXPECT_TRUE(RectEq(progress->frame(), CGRectMake(74, 22, 204, 2)));
    EXPECT_TRUE(RectEq(total->frame(), CGRectMake(286, 17, 32, 12)));
    EXPECT_TRUE(RectEq(floating->frame(), CGRectMake(322, 9, 28, 28)));
    EXPECT_TRUE(RectEq(full->frame(), CGRectMake(352, 9, 28, 28)));

    // A wider overlay (rotation, a new host layout) moves the whole row.
    overlay->setFrame(CGRectMake(0, 0, 600, 300));
    overlay->layoutIfNeeded();
    // The bar keeps its height of 46 and sticks to the bottom: 300 - 46 = 254.
    EXPECT_TRUE(RectEq(bar->frame(), CGRectMake(0, 254, 600, 46)));
    EXPECT_TRUE(RectEq(full->frame(), CGRectMake(562, 9, 28, 28)));
    // The whole extra width goes to the slider: 204 + (600 - 390) = 414.
    EXPECT_DOUBLE_EQ(slider->frame().width(), 414);
}

// The full-screen overlay in an 812 x 375 window: its bars, the buttons in
// them (some pinned to the overlay rather than their own bar), and the side list.
struct LandscapeOverlay {
    UIWindowPtr window;
    UIViewPtr overlay, topBar, back, screenshots, more, lock, bigPlay, bottomBar, smallPlay, speed, resolution,
        statusStrip, slider, list;
    // Kept as NaturalView pointers because these four have a natural size, which supplies whatever
    // dimension their constraints leave open.
    std::shared_ptr<NaturalView> title, elapsed, total, progress;

    // Creates the tree and its constraints but runs no layout, so a caller must lay out the window
    // before reading a frame. Call it once per object.
    void build() {
        window = UIWindow::create(CGRectMake(0, 0, 812, 375));
        // Has no frame of its own; it gets one from the edge pins to the window below, which is
        // also how a rotation reaches it.
        overlay = UIView::create();
        window->addSubview(overlay);
        topBar = UIView::create();
        lock = UIView::create();
        bigPlay = UIView::create();
        bottomBar = UIView::create();
        statusStrip = UIView::create();
        list = UIView::create();
        for (auto& v : {topBar, lock, bigPlay, bottomBar, statusStrip, list}) overlay->addSubview(v);
        back = UIView::create();
        title = NaturalView::create({34, 19});
        screenshots = UIView::create();
        more = UIView::create();
        for (auto& v : {back, UIViewPtr(title), screenshots, more}) topBar->addSubview(v);
        smallPlay = UIView::create();
        speed = UIView::create();
        resolution = UIView::create();
        elapsed = NaturalView::create({40, 15});
        progress = NaturalView::create({-1, 2});
        slider = UIView::create();
        total = NaturalView::create({40, 17});
        for (auto& v : {smallPlay, speed, resolution, UIViewPtr(elapsed), UIViewPtr(progress), slider, UIViewPtr(total)})
            bottomBar->addSubview(v);

        overlay->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(window); });
        topBar->makeConstraints([&](ConstraintMaker& make) {
            make.top().left().right().equalTo(overlay);
            make.height().equalTo(84);
        });
        back->makeConstraints([&](ConstraintMaker& make) {
            // Pinned to the overlay although it sits in topBar. Frames are relative to the
            // superview, and since both left edges are at 0 the offset 14 comes out unchanged as
            // x.
            make.left().equalTo(overlay->mas_left()).offset(14);
            make.centerY().equalTo(topBar->mas_centerY());
            make.size().equalTo(CGSizeMake(48, 76));
        });
        // No size is given, so the natural 34 x 19 applies: x is 14 + 48 + 5 = 67, and y is 42 -
        // 9.5 = 32.5.
        title->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(back->mas_right()).offset(5);
            make.centerY().equalTo(back->mas_centerY());
        });
        screenshots->makeConstraints([&](ConstraintMaker& make) {
            // Trailing to trailing, so the 35 includes more's width of 24 and leaves a gap of 11
            // between the two.
            make.trailing().equalTo(more->mas_trailing()).offset(-35);
            make.centerY().equalTo(back->mas_centerY());
            make.size().equalTo(CGSizeMake(30, 30));
        });
        more->makeConstraints([&](ConstraintMaker& make) {
            make.trailing().equalTo(topBar->mas_trailing()).offset(-20);
            // Centres through title, then back, then topBar, a chain that ends at 84 / 2 = 42.
            make.centerY().equalTo(title->mas_centerY());
            make.size().equalTo(CGSizeMake(24, 56));
        });
        lock->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(overlay->mas_left()).offset(34);
            make.centerY().equalTo(overlay->mas_centerY());
            make.size().equalTo(CGSizeMake(44, 44));
        });
        bigPlay->makeConstraints([&](ConstraintMaker& make) {
            make.trailing().equalTo(overlay->mas_trailing()).offset(-10);
            // Belongs to the overlay but rests on the bottom bar, a sibling that is constrained
            // after it: 309 - 10 - 75 gives y 224.
            make.bottom().equalTo(bottomBar->mas_top()).offset(-10);
            make.size().equalTo(CGSizeMake(75, 75));
        });
        bottomBar->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().bottom().equalTo(overlay);
            make.height().equalTo(66);
        });
        smallPlay->makeConstraints([&](ConstraintMaker& make) {
            make.leading().equalTo(bottomBar->mas_leading()).offset(30);
            make.centerY().equalTo(bottomBar->mas_centerY());
            make.size().equalTo(CGSizeMake(20, 20));
        });
        speed->makeConstraints([&](ConstraintMaker& make) {
            // Placed from resolution, so it follows when that button moves: 744 - 10 - 46 = 688.
            make.trailing().equalTo(resolution->mas_leading()).offset(-10);
            make.centerY().equalTo(smallPlay->mas_centerY());
            make.size().equalTo(CGSizeMake(46, 32.5));
        });
        resolution->makeConstraints([&](ConstraintMaker& make) {
            make.trailing().equalTo(bottomBar->mas_trailing()).offset(-22);
            make.centerY().equalTo(smallPlay->mas_centerY());
            make.size().equalTo(CGSizeMake(46, 32.5));
        });
        elapsed->makeConstraints([&](ConstraintMaker& make) {
            make.leading().equalTo(bottomBar->mas_leading()).offset(16);
            // The bar's centre is at 33, so -40 puts this row at -7, outside the bar's own bounds.
            // The rest of the progress row centres on elapsed and goes with it.
            make.centerY().equalTo(smallPlay->mas_centerY()).offset(-40);
            make.width().equalTo(40);
        });
        progress->makeConstraints([&](ConstraintMaker& make) {
            make.leading().equalTo(elapsed->mas_trailing()).offset(8);
            make.trailing().equalTo(total->mas_leading()).offset(-8);
            make.centerY().equalTo(elapsed->mas_centerY());
        });
        slider->makeConstraints([&](ConstraintMaker& make) {
            // Both ends hang on neighbours, from 16 + 40 + 8 = 64 to 748 - 8 = 740, so the width
            // is 676.
            make.leading().equalTo(elapsed->mas_trailing()).offset(8);
            make.trailing().equalTo(total->mas_leading()).offset(-8);
            make.centerY().equalTo(elapsed->mas_centerY()).offset(-1);
            make.height().equalTo(25);
        });
        total->makeConstraints([&](ConstraintMaker& make) {
            make.trailing().equalTo(bottomBar->mas_trailing()).offset(-16);
            make.centerY().equalTo(elapsed->mas_centerY());
            // Wider than the natural 40, and the fixed width wins; the height 17 stays natural.
            make.width().equalTo(48);
        });
        statusStrip->makeConstraints([&](ConstraintMaker& make) {
            make.top().left().right().equalTo(overlay);
            make.height().equalTo(20);
        });
        // The list starts hidden. This has to come after the list was added, and it gives the list
        // its first set of constraints.
        placeList(false);
    }

    // Remakes the whole set, so it can be called any number of times without piling up
    // constraints. Nothing moves until the next layout pass.
    void placeList(bool shown) {
        list->remakeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(286);
            make.top().equalTo(overlay->mas_top()).offset(30);
            make.bottom().equalTo(overlay->mas_bottom()).offset(-53);
            // The hidden offset must equal the list's width: the right edge then lies at 812 + 286
            // and the left edge exactly at 812, the overlay's border. Shown, the left edge is 812
            // - 286 = 526.
            make.right().equalTo(overlay->mas_right()).offset(shown ? 0 : 286);
        });
    }
};

TEST_F(LayoutTest, LandscapeBarsIn812x375Window) {
    LandscapeOverlay o;
    o.build();
    // The pass starts at the window because the overlay takes its size from it.
    o.window->layoutIfNeeded();

    EXPECT_TRUE(RectEq(o.overlay->frame(), CGRectMake(0, 0, 812, 375)));
    EXPECT_TRUE(RectEq(o.topBar->frame(), CGRectMake(0, 0, 812, 84)));
    EXPECT_TRUE(RectEq(o.statusStrip->frame(), CGRectMake(0, 0, 812, 20)));
    EXPECT_TRUE(RectEq(o.back->frame(), CGRectMake(14, 4, 48, 76)));
    EXPECT_TRUE(RectEq(o.title->frame(), CGRectMake(67, 32.5, 34, 19)));
    EXPECT_TRUE(RectEq(o.more->frame(), CGRectMake(768, 14, 24, 56)));
    // More ends at 792, so this ends at 757 and starts at 727.
    EXPECT_TRUE(RectEq(o.screenshots->frame(), CGRectMake(727, 27, 30, 30)));
    // Half points are kept, not rounded: 187.5 - 22 = 165.5.
    EXPECT_TRUE(RectEq(o.lock->frame(), CGRectMake(34, 165.5, 44, 44)));
    EXPECT_TRUE(RectEq(o.bottomBar->frame(), CGRectMake(0, 309, 812, 66)));
    EXPECT_TRUE(RectEq(o.bigPlay->frame(), CGRectMake(727, 224, 75, 75)));

    // Controls row through the bar's middle: 22, resolution, 10, speed.
    EXPECT_TRUE(RectEq(o.smallPlay->frame(), CGRectMake(30, 23, 20, 20)));
    // Centred in a bar 66 high: 33 - 16.25 = 16.75.
    EXPECT_TRUE(RectEq(o.resolution->frame(), CGRectMake(744, 16.75, 46, 32.5)));
    EXPECT_TRUE(RectEq(o.speed->frame(), CGRectMake(688, 16.75, 46, 32.5)));
    // Progress row centred 40 points higher, 7 points above the bar's top.
    EXPECT_DOUBLE_EQ(o.elapsed->frame().midY(), -7);
    EXPECT_TRUE(RectEq(o.elapsed->frame(), CGRectMake(16, -14.5, 40, 15)));
    // The shared centre of -7 less half of 17 gives -15.5, one point higher than elapsed, which is
    // 15 high.
    EXPECT_TRUE(RectEq(o.total->frame(), CGRectMake(748, -15.5, 48, 17)));
    EXPECT_TRUE(RectEq(o.slider->frame(), CGRectMake(64, -20.5, 676, 25)));
    EXPECT_TRUE(RectEq(o.progress->frame(), CGRectMake(64, -8, 676, 2)));
    // The frame is in the bar's coordinates, so the bar does the converting; the null target gives
    // window coordinates: 309 - 7 = 302.
    EXPECT_DOUBLE_EQ(o.bottomBar->convertRectToView(o.elapsed->frame(), nullptr).midY(), 302);
}

TEST_F(LayoutTest, SideListHiddenBeyondTheRightEdgeAndShownInside) {
    LandscapeOverlay o;
    o.build();
    o.window->layoutIfNeeded();
    // The height comes from the two edge pins: 375 - 30 - 53 = 292. It stays the same whether the
    // list is shown or hidden.
    EXPECT_TRUE(RectEq(o.list->frame(), CGRectMake(812, 30, 286, 292)));

    o.placeList(true);
    o.overlay->layoutIfNeeded();
    EXPECT_TRUE(RectEq(o.list->frame(), CGRectMake(526, 30, 286, 292)));
    // Width, top, bottom and right. Had the second call added its constraints to the first, there
    // would be eight, with two right edges in conflict.
    EXPECT_EQ(o.list->installedConstraints().size(), 4u);  // remake replaced, not added

    o.placeList(false);
    o.overlay->layoutIfNeeded();
    EXPECT_TRUE(RectEq(o.list->frame(), CGRectMake(812, 30, 286, 292)));
}

TEST_F(LayoutTest, RotatedWindowLaysTheOverlayOutAgain) {
    LandscapeOverlay o;
    o.build();
    o.window->layoutIfNeeded();
    // Only the window's frame is set; the overlay and its bars must follow through their
    // constraints alone.
    o.window->setFrame(CGRectMake(0, 0, 375, 812));
    o.window->layoutIfNeeded();
    EXPECT_TRUE(RectEq(o.overlay->frame(), CGRectMake(0, 0, 375, 812)));
    EXPECT_TRUE(RectEq(o.bottomBar->frame(), CGRectMake(0, 746, 375, 66)));
    // X follows the new width, 375 - 22 - 46 = 307, while y is unchanged because the bar is still
    // 66 high.
    EXPECT_TRUE(RectEq(o.resolution->frame(), CGRectMake(307, 16.75, 46, 32.5)));
}

TEST_F(LayoutTest, WindowPassReachesPendingViewsDeepInTheTree) {
    auto w = UIWindow::create(CGRectMake(0, 0, 300, 300));
    auto container = UIView::create(CGRectMake(10, 10, 200, 200));
    auto inner = UIView::create(CGRectMake(0, 0, 100, 100));
    w->addSubview(container);
    container->addSubview(inner);
    // Clears the work pending from building the tree, so what the next pass finds comes only from
    // the later additions.
    w->layoutIfNeeded();
    // Built later, in a subtree that was already laid out.
    auto leaf = UIView::create();
    inner->addSubview(leaf);
    leaf->makeConstraints([&](ConstraintMaker& make) {
        make.center().equalTo(inner);
        // Half of 100 is 50, and centring that in inner gives an origin of 25, 25.
        make.size().equalTo(inner).multipliedBy(0.5);
    });
    // The container has nothing pending itself although a view two levels below it does. A pass
    // that stopped at the first view without pending work would leave the leaf unplaced.
    EXPECT_FALSE(container->needsLayout());
    w->layoutIfNeeded();
    EXPECT_TRUE(RectEq(leaf->frame(), CGRectMake(25, 25, 50, 50)));
    // A detached subtree with pending work is laid out once it joins.
    auto later = UIView::create(CGRectMake(0, 0, 40, 40));
    auto laterChild = UIView::create();
    later->addSubview(laterChild);
    laterChild->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(later).inset(5); });
    // The constraints on laterChild were made while its parent was outside the window, so joining
    // must not lose the pending work: 40 less 5 on each side gives 30.
    inner->addSubview(later);
    w->layoutIfNeeded();
    EXPECT_TRUE(RectEq(laterChild->frame(), CGRectMake(5, 5, 30, 30)));
}

// A size counts as two constraints, width and height, so the first block installs four.
TEST_F(LayoutTest, UpdateReplacesTheConstantOfTheMatchingConstraint) {
    auto parent = UIView::create(CGRectMake(0, 0, 200, 100));
    auto v = UIView::create();
    parent->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(parent).offset(10);
        make.top().equalTo(parent);
        make.size().equalTo(CGSizeMake(50, 20));
    });
    // Left and width match what is installed and only their constants change, 10 to 30 and 50 to
    // 60. Top and height are not mentioned and stay.
    v->updateConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(parent).offset(30);
        make.width().equalTo(60);
    });
    parent->layoutIfNeeded();
    EXPECT_EQ(v->installedConstraints().size(), 4u);
    EXPECT_TRUE(RectEq(v->frame(), CGRectMake(30, 0, 60, 20)));

    // An update with a constraint that matches nothing adds it.
    v->updateConstraints([&](ConstraintMaker& make) { make.right().equalTo(parent->mas_centerX()); });
    // Only the count is checked. The new right edge is a fifth constraint, as no right edge was
    // installed to match it.
    EXPECT_EQ(v->installedConstraints().size(), 5u);
}

TEST_F(LayoutTest, ChildLayoutIfNeededAppliesItsOwnPendingConstraints) {
    auto parent = UIView::create(CGRectMake(0, 0, 200, 100));
    auto v = UIView::create();
    parent->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(parent).insets({5, 6, 7, 8}); });
    // Called on the child, but it is the parent's pass that sets the child's frame, so the call
    // has to climb before it lays out.
    v->layoutIfNeeded();  // the platform lays out from the highest pending ancestor
    // The insets run top, left, bottom, right: the width is 200 - 6 - 8 = 186 and the height 100 -
    // 5 - 7 = 88.
    EXPECT_TRUE(RectEq(v->frame(), CGRectMake(6, 5, 186, 88)));
}

// The size of an axis: its width, else two edges, else natural, else unchanged.
TEST_F(LayoutTest, SizeComesFromWidthThenEdgesThenNaturalSize) {
    struct Case {
        const char* name;
        // Receives the parent as an argument because each row gets a new one, which does not exist
        // yet when the table is built.
        std::function<void(ConstraintMaker&, const UIViewPtr&)> make;
        CGRect expected;
    };
    // The parent is 200 x 100 and the natural size 30 x 20. Left 60 with the centre at 100 gives
    // half a width of 40, so 80. A right limit of 170 cuts the natural 30 at left 150 down to 20.
    // The centre point is an offset from the parent's centre: 100 + 10 - 15 = 95.
    const std::vector<Case> cases = {
        {"left and right", [](ConstraintMaker& m, const UIViewPtr& p) { m.left().equalTo(p).offset(10); m.right().equalTo(p).offset(-20); m.top().height().equalTo(p); }, CGRectMake(10, 0, 170, 100)},
        {"left and centre", [](ConstraintMaker& m, const UIViewPtr& p) { m.left().equalTo(p).offset(60); m.centerX().equalTo(p); m.top().equalTo(p); }, CGRectMake(60, 0, 80, 20)},
        {"natural size centred", [](ConstraintMaker& m, const UIViewPtr& p) { m.center().equalTo(p); }, CGRectMake(85, 40, 30, 20)},
        {"natural width, fixed height", [](ConstraintMaker& m, const UIViewPtr& p) { m.right().bottom().equalTo(p); m.height().equalTo(4); }, CGRectMake(170, 96, 30, 4)},
        {"width wins over right", [](ConstraintMaker& m, const UIViewPtr& p) { m.left().right().top().equalTo(p); m.width().equalTo(40); }, CGRectMake(0, 0, 40, 20)},
        {"half the parent", [](ConstraintMaker& m, const UIViewPtr& p) { m.width().equalTo(p).multipliedBy(0.5); m.height().equalTo(p->mas_width()).multipliedBy(0.25); m.left().top().equalTo(p); }, CGRectMake(0, 0, 100, 50)},
        {"number is an offset from the parent", [](ConstraintMaker& m, const UIViewPtr&) { m.left().equalTo(7); m.top().equalTo(9); }, CGRectMake(7, 9, 30, 20)},
        {"centre point", [](ConstraintMaker& m, const UIViewPtr&) { m.center().equalTo(CGPointMake(10, -10)); }, CGRectMake(95, 30, 30, 20)},
        {"at most as wide as the parent minus a margin", [](ConstraintMaker& m, const UIViewPtr& p) { m.left().equalTo(p).offset(150); m.right().lessThanOrEqualTo(p).offset(-30); m.top().equalTo(p); }, CGRectMake(150, 0, 20, 20)},
        {"at least 40 wide", [](ConstraintMaker& m, const UIViewPtr& p) { m.left().top().equalTo(p); m.width().greaterThanOrEqualTo(40); }, CGRectMake(0, 0, 40, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = UIView::create(CGRectMake(0, 0, 200, 100));
        // The natural size fills any axis that a row leaves open, which is why several rows end up
        // 20 high without naming a height.
        auto v = NaturalView::create({30, 20});
        parent->addSubview(v);
        v->makeConstraints([&](ConstraintMaker& make) { c.make(make, parent); });
        parent->layoutIfNeeded();
        EXPECT_TRUE(RectEq(v->frame(), c.expected));
    }
}

TEST_F(LayoutTest, ConstraintToAViewInAnotherBranchFollowsIt) {
    auto root = UIView::create(CGRectMake(0, 0, 400, 400));
    auto a = UIView::create(CGRectMake(100, 50, 200, 200));
    auto b = UIView::create(CGRectMake(20, 20, 300, 300));
    root->addSubview(a);
    root->addSubview(b);
    auto anchor = UIView::create(CGRectMake(10, 10, 50, 50));
    a->addSubview(anchor);
    auto follower = UIView::create();
    b->addSubview(follower);
    // Anchor and follower share only root as an ancestor, so the pinned edges must be converted
    // from a's coordinates to b's by way of root.
    follower->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(anchor->mas_right());
        make.top().equalTo(anchor->mas_bottom()).offset(1);
        make.size().equalTo(anchor);
    });
    root->layoutIfNeeded();
    // anchor's right in root: 100 + 60 = 160; in b: 140. Bottom: 50 + 60 = 110; in b: 90.
    EXPECT_TRUE(RectEq(follower->frame(), CGRectMake(140, 91, 50, 50)));

    anchor->setFrame(CGRectMake(20, 10, 60, 50));  // the follower's parent is told
    // The change happened in a's branch, yet b must be marked, because b's pass is the one that
    // places the follower.
    EXPECT_TRUE(b->needsLayout());
    root->layoutIfNeeded();
    // Anchor's right edge is now 100 + 20 + 60 = 180 in root and 160 in b. Its bottom did not
    // change, so y stays 91, and the width follows to 60.
    EXPECT_TRUE(RectEq(follower->frame(), CGRectMake(160, 91, 60, 50)));
}

// A constraint survives only if both of its ends are still related after the move: pins within the
// moved subtree stay, and pins that cross its border go, whichever side made them.
TEST_F(LayoutTest, MovingOrRemovingAViewDropsTheConstraintsThatLeaveItsSubtree) {
    enum class Move { Remove, ToOtherView, ToOtherWindow };
    for (Move move : {Move::Remove, Move::ToOtherView, Move::ToOtherWindow}) {
        SCOPED_TRACE(int(move));
        // Each kind of move starts from reset state, so one round cannot influence the next.
        resetUIState();
        auto w = UIWindow::create();
        auto home = UIView::create(CGRectMake(0, 0, 390, 219));
        auto away = UIView::create(CGRectMake(0, 300, 200, 100));
        auto mark = UIView::create();  // outside, and pinned to the moved view
        auto player = UIView::create();
        auto bar = UIView::create();   // inside: pinned to the player and to `home`
        auto dot = UIView::create();   // inside, pinned to a sibling inside
        w->addSubview(home);
        w->addSubview(away);
        home->addSubview(player);
        home->addSubview(mark);
        player->addSubview(bar);
        player->addSubview(dot);
        player->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalTo(home).insets({10, 10, 10, 10});
            make.top().equalTo(20);  // an offset from the superview, whichever it is
        });
        bar->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().bottom().equalTo(player);
            make.height().equalTo(40);
            // The one pin of bar that reaches outside player. Its other four hold only player's
            // edges and a number, so they can survive the move.
            make.top().equalTo(home->mas_centerY());
        });
        dot->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(bar->mas_left()).offset(5);
            make.top().equalTo(bar->mas_top());
            make.size().equalTo(CGSizeMake(8, 8));
        });
        mark->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(player->mas_right());
            make.top().equalTo(0);
            make.size().equalTo(CGSizeMake(5, 5));
        });
        w->layoutIfNeeded();
        // The top pin of 20 beats the 10 from the insets: the height is 219 - 10 - 20 = 189. These
        // are ASSERTs because the checks after the move mean nothing from a wrong start.
        ASSERT_TRUE(RectEq(player->frame(), CGRectMake(10, 20, 370, 189)));
        ASSERT_TRUE(RectEq(mark->frame(), CGRectMake(380, 0, 5, 5)));

        auto otherWindow = UIWindow::create();
        if (move == Move::Remove) player->removeFromSuperview();
        // The player is still in home here; adding it to another view must detach it first and
        // drop the same constraints as a removal does.
        if (move == Move::ToOtherView) away->addSubview(player);
        if (move == Move::ToOtherWindow) otherWindow->addSubview(player);
        // Even the plain offset of 20 goes, since it was measured from the superview that the
        // player has left.
        EXPECT_EQ(player->installedConstraints().size(), 0u) << "pins to home and to the old superview dropped";
        EXPECT_EQ(bar->installedConstraints().size(), 4u) << "the pin to home's centre dropped";
        EXPECT_EQ(dot->installedConstraints().size(), 4u);
        // Top and size remain, as they do not refer to the player.
        EXPECT_EQ(mark->installedConstraints().size(), 3u) << "the outside pin to the player dropped";

        // The moved view keeps its frame through layout passes; what is
        // left inside still lays out against it.
        player->setFrame(CGRectMake(0, 0, 200, 100));
        // After a plain removal the player is in neither window, so it is also laid out as a root
        // of its own.
        for (auto& root : {UIViewPtr(w), UIViewPtr(otherWindow), player}) {
            // Marks each root by hand, so the pass really runs and any leftover constraint would
            // get its chance to move the player.
            root->setNeedsLayout();
            root->layoutIfNeeded();
        }
        player->layoutIfNeeded();
        EXPECT_TRUE(RectEq(player->frame(), CGRectMake(0, 0, 200, 100)));
        // Bar still sticks to the player's bottom: 100 - 40 = 60. With the old pin to home's
        // centre it would have had a second claim on its top.
        EXPECT_TRUE(RectEq(bar->frame(), CGRectMake(0, 60, 200, 40)));
        EXPECT_TRUE(RectEq(dot->frame(), CGRectMake(5, 60, 8, 8)));
        // 380 is the player's right edge from before the move, kept because nothing sets mark's x
        // any more.
        EXPECT_TRUE(RectEq(mark->frame(), CGRectMake(380, 0, 5, 5))) << "no longer follows the player";
    }
}

TEST_F(LayoutTest, ReorderingAndAddingAFreshViewKeepConstraints) {
    auto parent = UIView::create(CGRectMake(0, 0, 100, 100));
    auto a = UIView::create(), b = UIView::create();
    // Made before the view has a superview: they apply once it has one.
    a->makeConstraints([&](ConstraintMaker& make) {
        // A bare number needs no target view and is measured from the superview, so it can be
        // stated before there is one.
        make.left().top().equalTo(10);
        make.size().equalTo(CGSizeMake(20, 20));
    });
    parent->addSubview(a);
    parent->addSubview(b);
    b->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(a->mas_right());
        make.top().equalTo(a);
        make.size().equalTo(a);
    });
    parent->bringSubviewToFront(a);
    parent->sendSubviewToBack(a);
    // B is already a child of parent, so this only changes its position in the order. Treating it
    // as a removal and a fresh add would drop its pins to a.
    parent->insertSubview(b, 0);
    parent->layoutIfNeeded();
    EXPECT_TRUE(RectEq(a->frame(), CGRectMake(10, 10, 20, 20)));
    // X is a's right edge, 10 + 20 = 30, and the size is copied from a.
    EXPECT_TRUE(RectEq(b->frame(), CGRectMake(30, 10, 20, 20)));
}

TEST_F(LayoutTest, BrokenConstraintsKeepFramesAndDoNotHang) {
    LogCapture log;
    // The echo switch is static and outlives this test, so it is turned back on at the end. The
    // checks in between are EXPECTs, which do not return early and skip that.
    LogCapture::setEcho(false);
    auto parent = UIView::create(CGRectMake(0, 0, 200, 100));
    auto a = UIView::create(CGRectMake(1, 2, 3, 4));
    auto b = UIView::create(CGRectMake(5, 6, 7, 8));
    parent->addSubview(a);
    parent->addSubview(b);
    // With the next line this closes a loop: a's left needs b's right, and b's right needs a's
    // left. The pass must notice it, log it and return.
    a->makeConstraints([&](ConstraintMaker& make) { make.left().equalTo(b->mas_right()); });
    b->makeConstraints([&](ConstraintMaker& make) { make.right().equalTo(a->mas_left()); });
    parent->layoutIfNeeded();
    EXPECT_TRUE(log.contains("depend on themselves"));
    EXPECT_DOUBLE_EQ(a->frame().width(), 3);

    // A target that went away: its constraint no longer applies.
    auto c = UIView::create(CGRectMake(9, 9, 9, 9));
    {
        // The inner block ends the last local handle to the target, and removing it from parent
        // takes it out of the tree, before c is ever laid out.
        auto gone = UIView::create(CGRectMake(50, 0, 10, 10));
        parent->addSubview(gone);
        c->makeConstraints([&](ConstraintMaker& make) { make.left().equalTo(gone->mas_right()); });
        gone->removeFromSuperview();
    }
    parent->addSubview(c);
    parent->layoutIfNeeded();
    // With its only constraint void, c keeps the frame it was created with.
    EXPECT_TRUE(RectEq(c->frame(), CGRectMake(9, 9, 9, 9)));

    // An attribute without a target is reported and dropped.
    auto d = UIView::create();
    // Names an edge but never says what it equals, so there is nothing to install.
    d->makeConstraints([&](ConstraintMaker& make) { make.left(); });
    EXPECT_TRUE(d->installedConstraints().empty());
    EXPECT_TRUE(log.contains("has no target"));
    LogCapture::setEcho(true);
}

TEST_F(LayoutTest, LayoutSubviewsOverrideRunsAfterTheBaseAndSizeChangesRelayout) {
    struct Counting : UIView {
        int passes = 0;
        CGRect childFrameSeen;
        UIViewPtr child;
        void layoutSubviews() override {
            // The base call applies the constraints of the children. Reading the child's frame
            // before it would record the old one.
            UIView::layoutSubviews();
            passes++;
            if (child) childFrameSeen = child->frame();
        }
    };
    auto v = makeView<Counting>(CGRectMake(0, 0, 100, 100));
    v->child = UIView::create();
    // The child has to be in the tree before it is pinned to v, and both steps fall before the
    // first pass, so one pass covers them.
    v->addSubview(v->child);
    v->child->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(v); });
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 1);
    EXPECT_TRUE(RectEq(v->childFrameSeen, CGRectMake(0, 0, 100, 100)));
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 1);  // nothing pending
    // Same size, new origin. The child's frame is relative to v, so it remains right without
    // another pass.
    v->setFrame(CGRectMake(5, 5, 100, 100));
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 1);  // moving does not relayout
    v->setFrame(CGRectMake(5, 5, 120, 100));
    v->layoutIfNeeded();
    // The width went from 100 to 120, which does ask for a pass, and exactly one.
    EXPECT_EQ(v->passes, 2);
    EXPECT_TRUE(RectEq(v->child->frame(), CGRectMake(0, 0, 120, 100)));
}

// A label's new text relays its bar out but redraws only the label: the
// renderer repaints what changed its drawing, and a layout pass is not that.
TEST_F(LayoutTest, APendingLayoutRedrawsTheTreeButNotTheViewItself) {
    // The bar has a fixed frame and the label a fixed width, so new text can alter neither the
    // bar's own drawing nor its size.
    auto bar = UIView::create(CGRectMake(0, 0, 812, 66));
    auto label = UILabel::create();
    bar->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(bar->mas_leading()).offset(16);
        make.centerY().equalTo(bar);
        make.width().equalTo(40);
    });
    label->setText("01:05");
    bar->layoutIfNeeded();
    // The baselines are taken after the first pass, so the changes made while building are not
    // counted.
    const uint64_t barVersion = bar->displayVersion();
    const uint64_t labelVersion = label->displayVersion();
    const uint64_t treeCount = bar->changeCount();

    label->setText("01:06");
    // The new text marks the bar because the bar's pass is the one that places the label.
    EXPECT_TRUE(bar->needsLayout());
    EXPECT_EQ(bar->displayVersion(), barVersion);
    EXPECT_GT(label->displayVersion(), labelVersion);
    // The change count covers the subtree, so a change in the label shows on the bar even though
    // the bar's own version stands still.
    EXPECT_GT(bar->changeCount(), treeCount);
    bar->layoutIfNeeded();
    // Checked again after the pass, since running the layout must not count as a change to the bar
    // any more than asking for it did.
    EXPECT_EQ(bar->displayVersion(), barVersion);

    // Layout that moves a view still reports the move on that view.
    const uint64_t moved = label->displayVersion();
    // Same attribute and target as before, so only the constant changes, from 16 to 30, and the
    // next pass moves the label.
    label->updateConstraints([&](ConstraintMaker& make) { make.leading().equalTo(bar->mas_leading()).offset(30); });
    bar->layoutIfNeeded();
    EXPECT_EQ(label->frame().origin.x, 30);
    EXPECT_GT(label->displayVersion(), moved);
    EXPECT_EQ(bar->displayVersion(), barVersion);
}

}  // namespace
