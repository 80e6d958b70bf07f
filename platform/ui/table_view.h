#pragma once
// UITableView: one section of rows, laid out top to bottom at the heights
// the delegate gives (rowHeight otherwise). Only the rows in sight have
// cells; a cell that scrolls out goes back to the reuse pool of its
// identifier.
//
// Touches: the table's own pan recogniser (panGestureRecognizer(), enabled
// while scrolling is) scrolls the rows once a finger has moved 10 points, the
// content clamped between the top and the last row. Being the recogniser
// nearest the touch, it recognises first, so pan recognisers behind the table
// fail and hear nothing of the drag; it cancels the touch for the rows, so a
// drag selects nothing. A touch that ends without scrolling selects the row
// under it and tells the delegate. While the finger drags, the run loop is
// in its tracking mode.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view.h"

namespace kxp {

class UITableView;

struct NSIndexPath {
    int64_t section = 0;
    int64_t row = 0;
    static NSIndexPath indexPathForRow(int64_t row, int64_t section) { return NSIndexPath{section, row}; }
    bool operator==(const NSIndexPath&) const = default;
};

enum class UITableViewStyle { Plain = 0, Grouped = 1 };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView* tableView,
                                                                   const NSIndexPath& indexPath) = 0;
    // Only the first section is shown.
    virtual int64_t numberOfSectionsInTableView(UITableView* tableView) {
        (void)tableView;
        return 1;
    }
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    // A negative answer (the default) means the table's rowHeight.
    virtual CGFloat heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return -1;
    }
    virtual void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
};

class UITableView : public UIView {
public:
    static constexpr CGFloat dragThreshold = 10;

    static std::shared_ptr<UITableView> create(CGRect frame = CGRectZero,
                                               UITableViewStyle style = UITableViewStyle::Plain);
    ~UITableView() override;
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UITableView"; }

    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::weak_ptr<UITableViewDataSource>& ds);
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<UITableViewDelegate>& d);

    // registerClass:forCellReuseIdentifier:
    template <class T>
    void registerClass(const std::string& identifier) {
        factories_[identifier] = [](const std::string& id) -> std::shared_ptr<UITableViewCell> {
            return makeCell<T>(UITableViewCellStyle::Default, id);
        };
    }
    // A pooled cell (prepared for reuse), else a new one of the registered
    // class, else nullptr.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    void reloadData();
    int64_t numberOfRowsInSection(int64_t section) const;
    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat h);

    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    // The recogniser that scrolls the rows.
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    CGPoint contentOffset() const { return contentOffset_; }
    // Clamped to the content.
    void setContentOffset(CGPoint offset);
    CGSize contentSize() const;
    bool isDragging() const { return dragging_; }

    // The cell shown for the row; nullptr when the row is out of sight.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath) const;
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    // In content coordinates (the table's bounds at offset 0).
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath) const;
    // Point in the table's coordinates; row -1 when none.
    NSIndexPath indexPathForRowAtPoint(CGPoint point) const;
    // Row -1 when none is selected.
    NSIndexPath indexPathForSelectedRow() const { return NSIndexPath{0, selectedRow_}; }
    void selectRowAtIndexPath(const NSIndexPath& indexPath);
    void deselectRowAtIndexPath(const NSIndexPath& indexPath);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void drawContent(DrawContext& ctx) const override;

private:
    void loadHeightsIfNeeded() const;
    void layoutCells();
    void recycle(int64_t row);
    CGFloat maxOffsetY() const;
    void endDrag();
    void handlePan(UIPanGestureRecognizer* pan);

    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    std::map<std::string, std::function<std::shared_ptr<UITableViewCell>(const std::string&)>> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pool_;
    std::map<int64_t, std::shared_ptr<UITableViewCell>> visible_;
    mutable std::vector<CGFloat> rowTops_;  // n + 1 entries
    mutable bool heightsLoaded_ = false;
    CGFloat rowHeight_ = 44;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    bool scrollEnabled_ = true;
    CGPoint contentOffset_;
    int64_t selectedRow_ = -1;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    // The touch that may select a row.
    std::weak_ptr<UITouch> touch_;
    CGFloat offsetAtStart_ = 0;
    bool dragging_ = false;
    bool inTrackingMode_ = false;
    bool layingOut_ = false;
};

}  // namespace kxp
