// The rows an opener adds to the more panel: a setting's name on the left,
// its value on the right, which a tap moves on.
#include "platform/ui/font.h"
#include "platform/ui/layer.h"
#include "widgets/MoreMoreView.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {
// Below the hardware-decoding row, at the same spacing.
constexpr CGFloat kFirstChoiceY = 240;
constexpr CGFloat kRowSpacing = 70;
}  // namespace

const MoreMoreView::ChoiceRow& MoreMoreView::addChoiceRow(const std::string& title, std::function<std::string()> value,
                                                          std::function<void()> next) {
    ChoiceRow r;
    r.row = makeRow(kFirstChoiceY + kRowSpacing * static_cast<CGFloat>(choiceRows_.size()));
    r.title = UILabel::create(CGRectMake(16, 0, 70, kRowHeight));
    r.title->setText(title);
    r.title->setFont(UIFont::systemFontOfSize(15));
    r.title->setTextColor(UIColor::whiteColor());
    r.row->addSubview(r.title);
    r.value = UIButton::buttonWithType(UIButtonType::Custom);
    r.value->setFrame(CGRectMake(86, 10, kRowWidth - 86 - 12, kRowHeight - 20));
    r.value->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    r.value->setTitleColor(UIColorHex::colorWithHexString("#01C48E"), UIControlStateNormal);
    r.value->setTitle(value ? value() : "", UIControlStateNormal);
    std::weak_ptr<UIButton> weakButton = r.value;
    r.value->addAction(this, [weakButton, value, next](UIControl*, UIEvent*) {
        if (next) next();
        if (auto button = weakButton.lock(); button && value) button->setTitle(value(), UIControlStateNormal);
    }, UIControlEventTouchUpInside);
    r.row->addSubview(r.value);
    choiceRows_.push_back(std::move(r));
    return choiceRows_.back();
}
