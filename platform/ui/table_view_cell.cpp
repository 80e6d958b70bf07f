/*
 * Sets up a table cell as a white view holding one content view, and repaints it when its
 * selection look changes. Both initialisers go through the same private set-up, layout then keeps
 * the content view at the cell's size, and the highlight is painted behind the content when the
 * cell draws itself.
 */
#include "platform/ui/table_view_cell.h"

#include "platform/ui/draw_context.h"

namespace kxp {

std::shared_ptr<UITableViewCell> UITableViewCell::create(UITableViewCellStyle style,
                                                         const std::string& reuseIdentifier) {
    return makeCell<UITableViewCell>(style, reuseIdentifier);
}

void UITableViewCell::setUp(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = UIView::create(bounds());
    addSubview(contentView_);
}

void UITableViewCell::initWithFrame(CGRect frame) { setUp(frame); }

void UITableViewCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
    setUp(CGRectMake(0, 0, 320, 44));
    style_ = style;
    reuseIdentifier_ = reuseIdentifier;
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle s) {
    if (selectionStyle_ == s) return;
    selectionStyle_ = s;
    setNeedsDisplay();
}

void UITableViewCell::setSelected(bool selected, bool) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsDisplay();
}

void UITableViewCell::layoutSubviews() {
    // A content view that has constraints installed keeps the frame they give it.
    UIView::layoutSubviews();
    // The content view fills the cell (the platform's autoresizing).
    if (contentView_ && contentView_->installedConstraints().empty()) contentView_->setFrame(bounds());
}

void UITableViewCell::drawContent(DrawContext& ctx) const {
    // With style None the cell still records that it is selected but paints no highlight.
    if (selected_ && selectionStyle_ != UITableViewCellSelectionStyle::None)
        ctx.fillRect(bounds(), UIColor::colorWithWhite(0.82, 1));
}

}  // namespace kxp
