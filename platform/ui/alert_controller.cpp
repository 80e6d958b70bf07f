/*
 * Turns an alert's stored texts and actions into views, and a tap into a dismissal followed by a
 * handler call. loadView reads the title, message, attributed texts and actions when the view is
 * first asked for, so changes made after that do not reach the labels and buttons already built.
 * Each button carries its action's index as its tag, which leads from actionTapped to
 * chooseAction. The handler runs from the dismissal's completion, once the alert's view has been
 * taken out of the window.
 */
#include "platform/ui/alert_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace kxp {

namespace {
constexpr CGFloat kBoxWidth = 270;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kMargin = 16;
}  // namespace

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                               Handler handler) {
    auto a = std::make_shared<UIAlertAction>();
    a->title_ = title;
    a->style_ = style;
    a->handler_ = std::move(handler);
    return a;
}

bool UIAlertAction::setValue(const std::string& key, const KVCValue& value) {
    if (key == "titleTextColor") {
        if (auto c = std::get_if<UIColorPtr>(&value)) {
            titleTextColor_ = *c;
            return true;
        }
        // An empty value clears the colour, and loadView then falls back to its default blue.
        if (std::holds_alternative<std::monostate>(value)) {
            titleTextColor_.reset();
            return true;
        }
    }
    NSLog("UIAlertAction: setValue refused for key \"%s\"", key.c_str());
    return false;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(const std::string& title,
                                                                               const std::string& message,
                                                                               UIAlertControllerStyle style) {
    auto a = std::make_shared<UIAlertController>();
    a->title = title;
    a->message_ = message;
    a->style_ = style;
    return a;
}

// Null is dropped here because loadView and chooseAction dereference the entries without a check.
void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    if (action) actions_.push_back(action);
}

bool UIAlertController::setValue(const std::string& key, const KVCValue& value) {
    // Stays null for an empty value, so with either key that clears the attributed text and
    // loadView goes back to the plain string.
    NSAttributedStringPtr text;
    bool ok = false;
    if (auto t = std::get_if<NSAttributedStringPtr>(&value)) {
        text = *t;
        ok = true;
    } else if (std::holds_alternative<std::monostate>(value)) {
        ok = true;
    }
    if (ok && key == "attributedTitle") {
        attributedTitle_ = text;
        return true;
    }
    if (ok && key == "attributedMessage") {
        attributedMessage_ = text;
        return true;
    }
    NSLog("UIAlertController: setValue refused for key \"%s\"", key.c_str());
    return false;
}

std::vector<std::shared_ptr<UIButton>> UIAlertController::actionButtons() const { return buttons_; }

void UIAlertController::loadView() {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    setView(root);

    box_ = UIView::create();
    box_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    box_->layer()->setCornerRadius(13);
    box_->setClipsToBounds(true);
    root->addSubview(box_);

    // The top edge of the next item. A title 20.3 high is rounded up to 21, so y goes from 20 to
    // 45; with no message the buttons then start at 61.
    CGFloat y = 20;
    CGFloat textWidth = kBoxWidth - 2 * kMargin;
    titleLabel_ = UILabel::create();
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    if (attributedTitle_)
        titleLabel_->setAttributedText(attributedTitle_);
    else
        titleLabel_->setText(title);
    messageLabel_ = UILabel::create();
    messageLabel_->setFont(UIFont::systemFontOfSize(13));
    messageLabel_->setTextAlignment(NSTextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    if (attributedMessage_)
        messageLabel_->setAttributedText(attributedMessage_);
    else
        messageLabel_->setText(message_);
    for (auto& label : {titleLabel_, messageLabel_}) {
        // An empty label is neither placed nor added to the box, so it takes up no height.
        if (label->text().empty()) continue;
        CGSize s = label->sizeThatFits(CGSize{textWidth, 0});
        if (label->attributedText()) {
            // Attributed text keeps its own fonts; wrap it at the box's width.
            auto font = label->attributedText()->fontAtIndex(0);
            if (font) s = font->boundingSize(label->text(), textWidth, 0);
        }
        label->setFrame(CGRectMake(kMargin, y, textWidth, std::ceil(s.height)));
        box_->addSubview(label);
        y += std::ceil(s.height) + 4;
    }
    y += 16;

    // Emptied first so that loading a second time does not keep the previous view's buttons in the
    // list.
    buttons_.clear();
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    bool sideBySide = actions_.size() == 2;
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto& a = actions_[i];
        auto b = UIButton::buttonWithType(UIButtonType::System);
        b->setTitle(a->title(), UIControlStateNormal);
        b->setTitleColor(a->titleTextColor() ? a->titleTextColor() : UIColor::colorWithRed(0, 122.0 / 255, 1, 1),
                         UIControlStateNormal);
        b->titleLabel()->setFont(a->style() == UIAlertActionStyle::Cancel ? UIFont::boldSystemFontOfSize(17)
                                                                          : UIFont::systemFontOfSize(17));
        b->setTag(static_cast<int64_t>(i));
        // Copied once, at load time; chooseAction checks the action itself again, so one disabled
        // later is still refused.
        b->setEnabled(a->isEnabled());
        // Two buttons share a row at x 0 and 135; otherwise they stack at y, y + 44, y + 88 and so
        // on.
        if (sideBySide)
            b->setFrame(CGRectMake(i * kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight));
        else
            b->setFrame(CGRectMake(0, y + i * kButtonHeight, kBoxWidth, kButtonHeight));
        b->addTarget(self, &UIAlertController::actionTapped, UIControlEventTouchUpInside);
        // A hairline above each button.
        auto line = UIView::create(CGRectMake(b->frame().minX(), b->frame().minY(), b->frame().width(), 0.5));
        line->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
        // The line lies over the button's top edge and is added after it, so it must let touches
        // through.
        line->setUserInteractionEnabled(false);
        box_->addSubview(b);
        box_->addSubview(line);
        buttons_.push_back(b);
    }
    // With y at 61, no actions give a height of 61, two give 105 and three give 193.
    CGFloat height = y + (actions_.empty() ? 0 : (sideBySide ? 1 : actions_.size()) * kButtonHeight);
    box_->setFrame(CGRectMake((screen.width() - kBoxWidth) / 2, (screen.height() - height) / 2, kBoxWidth, height));
    // Centred in whatever window size it is shown at.
    box_->makeConstraints([&](ConstraintMaker& make) {
        make.center().equalTo(root);
        make.size().equalTo(CGSizeMake(kBoxWidth, height));
    });
}

void UIAlertController::actionTapped(UIButton* sender) {
    if (sender) chooseAction(static_cast<size_t>(sender->tag()));
}

void UIAlertController::chooseAction(size_t index) {
    // closing_ turns away further choices while the alert slides out, so a double tap runs one
    // handler once.
    if (index >= actions_.size() || closing_ || !actions_[index]->isEnabled()) return;
    closing_ = true;
    auto action = actions_[index];
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    // Unless the alert is itself presenting something, the base class hands this call to its
    // presenter. The block holds the alert and the action, because the presenter gives up its own
    // reference at once. closing_ is cleared before the handler runs, so an alert shown again from
    // there accepts taps.
    dismissViewControllerAnimated(true, [self, action] {
        self->closing_ = false;
        action->runHandler();
    });
}

}  // namespace kxp
