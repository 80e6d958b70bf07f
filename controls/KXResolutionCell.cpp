/*
 * Builds a table row whose look is switched by a flag instead of the platform's selection. Both
 * initialisers end in myInit, which makes the box and the label, nests the label in the box and
 * ties them with constraints; setMarked later repaints that same box. A shared pointer has to own
 * the cell before myInit runs, because the constraints refer to it through sharedFromThis.
 */
#include "controls/KXResolutionCell.h"

#include "platform/ui/font.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {
constexpr CGFloat kBoxHeight = 64;
constexpr CGFloat kTextInset = 32;
}  // namespace

std::shared_ptr<KXResolutionCell> KXResolutionCell::create() { return makeView<KXResolutionCell>(CGRectZero); }

std::shared_ptr<KXResolutionCell> KXResolutionCell::create(UITableViewCellStyle style, const std::string& identifier) {
    return makeCell<KXResolutionCell>(style, identifier);
}

void KXResolutionCell::initWithFrame(CGRect frame) {
    UITableViewCell::initWithFrame(frame);
    myInit();
}

void KXResolutionCell::initWithStyle(UITableViewCellStyle style, const std::string& identifier) {
    UITableViewCell::initWithStyle(style, identifier);
    myInit();
}

void KXResolutionCell::myInit() {
    setBackgroundColor(UIColor::clearColor());

    containerView_ = UIView::create();
    containerView_->layer()->setCornerRadius(8);
    containerView_->setClipsToBounds(true);
    containerView_->setBackgroundColor(UIColorHex::colorWithHexString("0xffffff", 0.12));
    // Beside the content view, on the cell itself.
    addSubview(containerView_);

    lblText_ = UILabel::create();
    lblText_->setTextColor(UIColor::whiteColor());
    lblText_->setTextAlignment(NSTextAlignment::Left);
    lblText_->setFont(UIFont::systemFontOfSize(20));
    containerView_->addSubview(lblText_);

    // Constraints come after both addSubview calls, since views tied together need a common
    // ancestor.
    auto self = sharedFromThis();
    containerView_->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalTo(self);
        // With no bottom constraint the box hangs from the cell's top, so any row height beyond
        // this shows as a gap beneath it.
        make.height().equalTo(kBoxHeight);
    });
    lblText_->makeConstraints([&](ConstraintMaker& make) {
        make.top().bottom().right().equalTo(containerView_);
        make.left().equalTo(containerView_->mas_left()).offset(kTextInset);
    });
}

void KXResolutionCell::setMarked(bool marked) {
    // setContainerView may have replaced the box with null.
    if (!containerView_) return;
    const auto& layer = containerView_->layer();
    if (marked) {
        containerView_->setBackgroundColor(UIColorHex::colorWithHexString("0x01C48E", 0.12));
        layer->setBorderColor(UIColorHex::colorWithHexString("0x01C48E"));
        layer->setBorderWidth(0.5);
    } else {
        containerView_->setBackgroundColor(UIColorHex::colorWithHexString("0xffffff", 0.12));
        layer->setBorderWidth(0);
    }
}

void KXResolutionCell::setSelected(bool selected, bool animated) { UITableViewCell::setSelected(selected, animated); }
