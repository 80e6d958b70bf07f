// The table view's scrolling, reuse and selection, and the alert's actions.
#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "tests/platform/controls/controls_fixture.h"

using namespace kxp;
using kxtest::ControlsTest;

namespace {

// Table cell whose label shows its row number, so shownRows can tell from the text which rows are
// on screen. `made` counts runs of initWithStyle rather than dequeues, which is what separates new
// cells from reused ones.
class RowCell : public UITableViewCell {
public:
    const char* className() const override { return "RowCell"; }
    void initWithStyle(UITableViewCellStyle style, const std::string& id) override {
        UITableViewCell::initWithStyle(style, id);
        ++made;
        label = UILabel::create();
        contentView()->addSubview(label);
    }
    std::shared_ptr<UILabel> label;
    // Shared by the whole process, so a test that checks it must set it to zero first.
    static int made;
};
int RowCell::made = 0;

// Data source and delegate in one object. Ten rows of 76 points make 760 points of content, and
// `selected` keeps every selection in order, so a stray one shows up too. After changing `count`,
// call reloadData.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    int64_t count = 10;
    std::vector<int64_t> selected;
    int64_t numberOfRowsInSection(UITableView*, int64_t) override { return count; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView* t, const NSIndexPath& ip) override {
        // The cast and the unchecked use below hold only if RowCell was registered under "Row"
        // before the first reload.
        auto cell = std::static_pointer_cast<RowCell>(t->dequeueReusableCellWithIdentifier("Row"));
        // Set on every call, because a reused cell still carries the number of its former row.
        cell->label->setText(std::to_string(ip.row));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        return cell;
    }
    CGFloat heightForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return 76; }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& ip) override { selected.push_back(ip.row); }
};

// Returns the label texts of the visible cells from top to bottom. Sorting by the top edge means
// the order of visibleCells() does not matter. Each cell must be a RowCell, since the cast is
// unchecked.
std::vector<std::string> shownRows(const UITableView& t) {
    std::vector<std::pair<double, std::string>> rows;
    for (auto& c : t.visibleCells()) rows.push_back({c->frame().minY(), std::static_pointer_cast<RowCell>(c)->label->text()});
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
}

}  // namespace

TEST_F(ControlsTest, TableScrollsClampedReusesCellsAndSelects) {
    RowCell::made = 0;
    // The landscape side list's size: 292 points high, four 76-point rows do not fit.
    auto table = UITableView::create(CGRectMake(50, 30, 286, 292));
    table->registerClass<RowCell>("Row");
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    window->addSubview(table);
    table->reloadData();
    EXPECT_EQ(table->contentSize().height, 760);
    // 292 / 76 is about 3.8, so row 3, which starts at 228, is cut off but still counts as
    // visible.
    EXPECT_EQ(shownRows(*table), (std::vector<std::string>{"0", "1", "2", "3"}));

    // Drag up by 200: rows 2.. come into sight.
    drag(150, 300, 150, 100, 0.4);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 200);
    // Row 1 ends at 152 and row 2 spans 152 to 228, so row 2 is the first to cross offset 200.
    EXPECT_EQ(shownRows(*table).front(), "2");
    EXPECT_TRUE(rows->selected.empty()) << "a drag selects nothing";

    // Far beyond the end: clamped at the last row.
    drag(150, 310, 150, -400, 0.4);
    // The finger travels 710 points, which would give 200 + 710 = 910. The largest offset that
    // still fills the view is 468.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 760 - 292);
    EXPECT_EQ(shownRows(*table).back(), "9");
    // Pulling down by 760 from 468 would end at -292, so this exercises the lower limit.
    drag(150, 40, 150, 800, 0.4);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    // A 292-point window can touch at most five rows: at offset 60 it covers 60 to 352, rows 0 to
    // 4. Six leaves one spare, while a cell for each row would need ten.
    EXPECT_LE(RowCell::made, 6) << "cells that leave the screen are reused";

    // A tap selects the row under it (y = 30 + 76 + 10 is row 1).
    tap(150, 30 + 76 + 10);
    // Comparing the whole list also shows that the two later drags selected nothing.
    EXPECT_EQ(rows->selected, (std::vector<int64_t>{1}));
    EXPECT_EQ(table->indexPathForSelectedRow().row, 1);

    // With scrolling off a drag is a touch that ends on a row.
    table->setScrollEnabled(false);
    drag(150, 300, 150, 100, 0.3);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    // The touch ends at y = 100, which is 70 inside the table and so in row 0. It began at 270, in
    // row 3, so the end point decides.
    EXPECT_EQ(rows->selected.back(), 0);

    // Fewer rows after a reload: the offset comes back inside the content.
    table->setScrollEnabled(true);
    // Leaves the offset at 300, which is valid for ten rows but past the end of two.
    drag(150, 300, 150, 0, 0.3);
    rows->count = 2;
    table->reloadData();
    // Two rows are 152 points high, less than the view, so 0 is the only offset left.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(shownRows(*table), (std::vector<std::string>{"0", "1"}));
}

// Decides who gets a drag when the table lies inside a view that has its own pan recognizer. One
// table and one recognizer serve all the cases, so each round resets what the round before
// changed.
TEST_F(ControlsTest, TableDragDoesNotReachAPanBehindIt) {
    // The side list over the player: the player's pan lies behind the list.
    auto player = UIView::create(CGRectMake(0, 0, 390, 844));
    window->addSubview(player);
    std::vector<UIGestureRecognizerState> behind;
    auto pan = UIPanGestureRecognizer::create();
    // Stays empty as long as the pan never fires, which is how the cases tell that it did not run.
    pan->addAction(nullptr, [&](UIGestureRecognizer* g) { behind.push_back(g->state()); });
    player->addGestureRecognizer(pan);
    auto table = UITableView::create(CGRectMake(50, 30, 286, 292));
    table->registerClass<RowCell>("Row");
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    player->addSubview(table);
    table->reloadData();

    // Points are in window coordinates, where the table covers x 50 to 336 and y 30 to 322. A
    // start at x = 360 is therefore beside it.
    struct Case {
        const char* name;
        bool scrollEnabled;
        CGPoint from, to;
        double offsetAfter;
        bool panBehindRuns;
    };
    // In the sideways case the offset stays 0, yet the list still takes the drag and keeps it from
    // the pan behind.
    const Case cases[] = {
        {"vertical drag on the list", true, {150, 300}, {150, 100}, 200, false},
        {"sideways drag on the list", true, {100, 200}, {300, 200}, 0, false},
        {"drag beside the list", true, {360, 600}, {360, 400}, 0, true},
        {"drag on a list that does not scroll", false, {150, 300}, {150, 100}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->setContentOffset(CGPoint{0, 0});
        table->setScrollEnabled(c.scrollEnabled);
        behind.clear();
        rows->selected.clear();
        RunLoopMode during = RunLoopMode::Default;
        // The touch is driven step by step instead of through drag(), so that the run loop mode
        // can be read while the finger is down.
        auto& d = touches();
        d.touchBegan(1, c.from);
        for (int i = 1; i <= 10; ++i) {
            wait(1.0 / 60);
            d.touchMoved(1, CGPoint{c.from.x + (c.to.x - c.from.x) * i / 10, c.from.y + (c.to.y - c.from.y) * i / 10});
            // Sampled halfway, 100 points into the vertical drag, when the drag has been
            // recognised and the finger is not yet lifted.
            if (i == 5) during = RunLoop::main().currentMode();
        }
        d.touchEnded(1, c.to);
        wait(0);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offsetAfter);
        EXPECT_EQ(!behind.empty(), c.panBehindRuns);
        // Tracking is expected only where the list itself takes the drag, which is the first two
        // cases.
        EXPECT_EQ(during == RunLoopMode::Tracking, c.scrollEnabled && !c.panBehindRuns) << "tracking while the list drags";
        EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
        // Left out for the list that does not scroll, where a drag can end as a touch on a row.
        if (c.scrollEnabled) {
            EXPECT_TRUE(rows->selected.empty()) << "a drag selects nothing";
        }
    }
    // A tap still selects.
    table->setScrollEnabled(true);
    tap(150, 30 + 76 + 10);
    // `selected` was not cleared after the last case, so this also shows that the drag taken by
    // the player's pan selected no row.
    EXPECT_EQ(rows->selected, (std::vector<int64_t>{1}));
}

// Without a data source the table must survive a reload and a tap inside its frame. No rows are
// counted, an unregistered identifier gives null, and row -1 stands for no selection.
TEST_F(ControlsTest, TableWithoutDataSourceShowsNothing) {
    auto table = UITableView::create(CGRectMake(0, 0, 286, 292));
    window->addSubview(table);
    table->reloadData();
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nothing"), nullptr);
    tap(100, 100);
    EXPECT_EQ(table->indexPathForSelectedRow().row, -1);
}

// Adds a root view controller to the window, from which the tests present their alerts.
class AlertTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        root = UIViewController::create();
        window->setRootViewController(root);
    }
    std::shared_ptr<UIViewController> root;
};

TEST_F(AlertTest, EachActionClosesTheAlertAndRunsItsHandler) {
    auto alert = UIAlertController::alertControllerWithTitle("权限申请", "该功能需要访问相册权限，请到系统设置中开启",
                                                             UIAlertControllerStyle::Alert);
    std::vector<std::string> ran;
    auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Default,
                                                 [&](UIAlertAction* a) { ran.push_back(a->title()); });
    auto ok = UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default,
                                             [&](UIAlertAction* a) { ran.push_back(a->title()); });
    auto green = UIColor::colorWithRed(0x15 / 255.0, 0xA6 / 255.0, 0x75 / 255.0, 1);
    // setValue reports whether it accepted both the key and the kind of value. The colour check on
    // the shown button later proves that the two refused calls left the green in place.
    EXPECT_TRUE(ok->setValue("titleTextColor", green));
    EXPECT_FALSE(ok->setValue("titleColor", green));
    EXPECT_FALSE(ok->setValue("titleTextColor", std::string("green"))) << "a value of the wrong kind";
    alert->addAction(cancel);
    alert->addAction(ok);
    auto title = std::make_shared<NSMutableAttributedString>("权限申请");
    // The range covers the whole title: four characters, counted as characters and not as bytes.
    title->addAttribute(NSFontAttributeName, UIFont::systemFontOfSize(17), NSMakeRange(0, 4));
    EXPECT_TRUE(alert->setValue("attributedTitle", title));
    EXPECT_TRUE(alert->setValue("attributedMessage",
                                NSAttributedStringPtr(std::make_shared<NSAttributedString>(alert->message()))));
    EXPECT_FALSE(alert->setValue("attributedSubtitle", NSAttributedStringPtr(title)));

    root->presentViewController(alert, true);
    // Lets the animated presentation finish before the buttons are measured and touched.
    wait(0.4);
    ASSERT_EQ(root->presentedViewController(), alert);
    // Compares pointers, so the label must hold the very object that was set. The colours below
    // are dereferenced and compared by value.
    EXPECT_EQ(alert->titleLabel()->attributedText(), title);
    auto buttons = alert->actionButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(*buttons[1]->titleColorForState(UIControlStateNormal), *green);

    // Touch the second button where it is on the screen.
    CGRect r = buttons[1]->convertRectToView(buttons[1]->bounds(), nullptr);
    tap(r.midX(), r.midY());
    EXPECT_TRUE(ran.empty()) << "the handler runs once the alert has closed";
    wait(0.4);
    EXPECT_EQ(ran, (std::vector<std::string>{"确定"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(alert->view()->window(), nullptr);

    // Shown again, the first action.
    root->presentViewController(alert, false);
    // Measured afresh, since the alert has been presented a second time. No wait is needed because
    // this presentation is not animated.
    r = alert->actionButtons()[0]->convertRectToView(alert->actionButtons()[0]->bounds(), nullptr);
    tap(r.midX(), r.midY());
    wait(0.4);
    // The handlers still work on a second showing, and the first run is not repeated.
    EXPECT_EQ(ran, (std::vector<std::string>{"确定", "取消"}));
}

// The tap at (100, 100) lies within the button beneath but outside the alert's box. The button
// must not fire, and the alert must stay up, so a touch outside does not dismiss it.
TEST_F(AlertTest, TouchesOutsideTheBoxDoNotReachWhatLiesBeneath) {
    int taps = 0;
    auto under = UIButton::create(CGRectMake(0, 0, 390, 200));
    root->view()->addSubview(under);
    under->addAction(nullptr, [&](UIControl*, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    auto alert = UIAlertController::alertControllerWithTitle("t", "m", UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("ok", UIAlertActionStyle::Default, nullptr));
    root->presentViewController(alert, false);
    tap(100, 100);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(root->presentedViewController(), alert);
}
