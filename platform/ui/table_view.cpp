#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/touch.h"

namespace kxp {

std::shared_ptr<UITableView> UITableView::create(CGRect frame, UITableViewStyle) {
    return makeView<UITableView>(frame);
}

UITableView::~UITableView() {
    if (inTrackingMode_) RunLoop::main().leaveTrackingMode();
}

void UITableView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setClipsToBounds(true);
    setBackgroundColor(UIColor::whiteColor());
    pan_ = UIPanGestureRecognizer::create();
    std::weak_ptr<UIView> weak = sharedFromThis();
    pan_->addAction(this, [weak](UIGestureRecognizer* g) {
        if (auto t = std::static_pointer_cast<UITableView>(weak.lock())) t->handlePan(static_cast<UIPanGestureRecognizer*>(g));
    });
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
}

void UITableView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);  // turning it off mid-drag cancels the drag
}

void UITableView::setDataSource(const std::weak_ptr<UITableViewDataSource>& ds) {
    dataSource_ = ds;
    heightsLoaded_ = false;
    setNeedsLayout();
}

void UITableView::setDelegate(const std::weak_ptr<UITableViewDelegate>& d) {
    delegate_ = d;
    heightsLoaded_ = false;
    setNeedsLayout();
}

void UITableView::setRowHeight(CGFloat h) {
    rowHeight_ = h;
    heightsLoaded_ = false;
    setNeedsLayout();
}

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    setNeedsDisplay();
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it == factories_.end()) return nullptr;
    return it->second(identifier);
}

void UITableView::loadHeightsIfNeeded() const {
    if (heightsLoaded_) return;
    heightsLoaded_ = true;
    rowTops_.assign(1, 0);
    auto ds = dataSource_.lock();
    if (!ds) return;
    auto self = const_cast<UITableView*>(this);
    int64_t sections = ds->numberOfSectionsInTableView(self);
    if (sections < 1) return;
    int64_t n = std::max<int64_t>(0, ds->numberOfRowsInSection(self, 0));
    auto d = delegate_.lock();
    for (int64_t i = 0; i < n; ++i) {
        CGFloat h = d ? d->heightForRowAtIndexPath(self, NSIndexPath{0, i}) : -1;
        if (h < 0) h = rowHeight_;
        rowTops_.push_back(rowTops_.back() + h);
    }
}

int64_t UITableView::numberOfRowsInSection(int64_t section) const {
    if (section != 0) return 0;
    loadHeightsIfNeeded();
    return static_cast<int64_t>(rowTops_.size()) - 1;
}

CGSize UITableView::contentSize() const {
    loadHeightsIfNeeded();
    return CGSize{bounds().width(), rowTops_.back()};
}

CGFloat UITableView::maxOffsetY() const { return std::max<CGFloat>(0, contentSize().height - bounds().height()); }

void UITableView::setContentOffset(CGPoint offset) {
    CGFloat y = std::clamp<CGFloat>(offset.y, 0, maxOffsetY());
    if (y == contentOffset_.y) return;
    contentOffset_.y = y;
    layoutCells();
    setNeedsDisplay();
}

void UITableView::recycle(int64_t row) {
    auto it = visible_.find(row);
    if (it == visible_.end()) return;
    auto cell = it->second;
    visible_.erase(it);
    cell->removeFromSuperview();
    cell->setSelected(false, false);
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::reloadData() {
    std::vector<int64_t> rows;
    for (auto& [row, c] : visible_) rows.push_back(row);
    for (auto row : rows) recycle(row);
    heightsLoaded_ = false;
    loadHeightsIfNeeded();
    if (selectedRow_ >= numberOfRowsInSection(0)) selectedRow_ = -1;
    contentOffset_.y = std::clamp<CGFloat>(contentOffset_.y, 0, maxOffsetY());
    layoutCells();
    setNeedsDisplay();
}

void UITableView::layoutSubviews() {
    UIView::layoutSubviews();
    contentOffset_.y = std::clamp<CGFloat>(contentOffset_.y, 0, maxOffsetY());
    layoutCells();
}

void UITableView::layoutCells() {
    if (layingOut_) return;
    layingOut_ = true;
    loadHeightsIfNeeded();
    int64_t n = static_cast<int64_t>(rowTops_.size()) - 1;
    CGFloat top = contentOffset_.y, bottom = top + bounds().height();
    std::vector<int64_t> gone;
    for (auto& [row, c] : visible_)
        if (row >= n || rowTops_[row + 1] <= top || rowTops_[row] >= bottom) gone.push_back(row);
    for (auto row : gone) recycle(row);
    auto ds = dataSource_.lock();
    if (ds && bounds().height() > 0) {
        auto first = std::upper_bound(rowTops_.begin(), rowTops_.end(), top) - rowTops_.begin() - 1;
        for (int64_t row = std::max<int64_t>(0, first); row < n && rowTops_[row] < bottom; ++row) {
            std::shared_ptr<UITableViewCell> cell;
            auto it = visible_.find(row);
            if (it != visible_.end()) {
                cell = it->second;
            } else {
                cell = ds->cellForRowAtIndexPath(this, NSIndexPath{0, row});
                if (!cell) continue;
                visible_[row] = cell;
                cell->setSelected(row == selectedRow_, false);
                addSubview(cell);
            }
            cell->setFrame(CGRectMake(0, rowTops_[row] - top, bounds().width(), rowTops_[row + 1] - rowTops_[row]));
            cell->layoutIfNeeded();
        }
    }
    layingOut_ = false;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) const {
    auto it = visible_.find(indexPath.row);
    return indexPath.section == 0 && it != visible_.end() ? it->second : nullptr;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const {
    std::vector<std::shared_ptr<UITableViewCell>> out;
    for (auto& [row, c] : visible_) out.push_back(c);
    return out;
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) const {
    loadHeightsIfNeeded();
    int64_t n = static_cast<int64_t>(rowTops_.size()) - 1;
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= n) return CGRectZero;
    return CGRectMake(0, rowTops_[indexPath.row], bounds().width(), rowTops_[indexPath.row + 1] - rowTops_[indexPath.row]);
}

NSIndexPath UITableView::indexPathForRowAtPoint(CGPoint point) const {
    loadHeightsIfNeeded();
    CGFloat y = point.y + contentOffset_.y;
    int64_t n = static_cast<int64_t>(rowTops_.size()) - 1;
    if (point.x < 0 || point.x >= bounds().width() || y < 0 || n == 0 || y >= rowTops_.back()) return NSIndexPath{0, -1};
    int64_t row = std::upper_bound(rowTops_.begin(), rowTops_.end(), y) - rowTops_.begin() - 1;
    return NSIndexPath{0, std::clamp<int64_t>(row, 0, n - 1)};
}

void UITableView::selectRowAtIndexPath(const NSIndexPath& indexPath) {
    if (selectedRow_ >= 0)
        if (auto c = cellForRowAtIndexPath(NSIndexPath{0, selectedRow_})) c->setSelected(false, false);
    selectedRow_ = indexPath.section == 0 ? indexPath.row : -1;
    if (auto c = cellForRowAtIndexPath(indexPath)) c->setSelected(true, false);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath) {
    if (indexPath.row != selectedRow_) return;
    if (auto c = cellForRowAtIndexPath(indexPath)) c->setSelected(false, false);
    selectedRow_ = -1;
}

void UITableView::endDrag() {
    dragging_ = false;
    if (inTrackingMode_) {
        inTrackingMode_ = false;
        RunLoop::main().leaveTrackingMode();
    }
}

void UITableView::handlePan(UIPanGestureRecognizer* pan) {
    switch (pan->state()) {
        case UIGestureRecognizerState::Began:
            offsetAtStart_ = contentOffset_.y;
            dragging_ = true;
            if (!inTrackingMode_) {
                inTrackingMode_ = true;
                RunLoop::main().enterTrackingMode();
            }
            [[fallthrough]];
        case UIGestureRecognizerState::Changed:
            setContentOffset(CGPoint{0, offsetAtStart_ - pan->translationInView(this).y});
            break;
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
        case UIGestureRecognizerState::Failed: endDrag(); break;
        case UIGestureRecognizerState::Possible: break;
    }
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (touch_.lock() || touches.empty()) return;
    touch_ = *touches.begin();
}

void UITableView::touchesMoved(const UITouchSet&, UIEvent*) {}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    auto t = touch_.lock();
    if (!t || !touches.count(t)) return;
    touch_.reset();
    if (dragging_) return;
    NSIndexPath ip = indexPathForRowAtPoint(t->locationInView(this));
    if (ip.row < 0) return;
    auto keep = sharedFromThis();
    selectRowAtIndexPath(ip);
    if (auto d = delegate_.lock()) d->didSelectRowAtIndexPath(this, ip);
}

void UITableView::touchesCancelled(const UITouchSet& touches, UIEvent*) {
    auto t = touch_.lock();
    if (t && touches.count(t)) touch_.reset();
}

void UITableView::drawContent(DrawContext& ctx) const {
    if (separatorStyle_ == UITableViewCellSeparatorStyle::None) return;
    auto line = UIColor::colorWithRed(0.78, 0.78, 0.8, 1);
    for (auto& [row, c] : visible_) {
        CGRect f = c->frame();
        ctx.fillRect(CGRectMake(15, f.maxY() - 0.5, bounds().width() - 15, 0.5), line);
    }
}

}  // namespace kxp
