#pragma once
// UIAlertController and UIAlertAction, alert style.
//
// Presented from a view controller (presentViewController), the alert's view
// fills that controller's window above everything in it: a dimmed backdrop
// and a centred box with the title, the message and one button per action
// (side by side for two, stacked otherwise). Touching an action's button
// closes the alert and then runs the action's handler.
//
// Key-value coding: the alert takes "attributedTitle" and
// "attributedMessage" (an attributed string), an action "titleTextColor"
// (a colour). Any other key, or a value of the wrong kind, is refused with a
// log line and changes nothing.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace kxp {

using KVCValue = std::variant<std::monostate, UIColorPtr, NSAttributedStringPtr, std::string>;

enum class UIAlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class UIAlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class UIAlertAction : public std::enable_shared_from_this<UIAlertAction> {
public:
    using Handler = std::function<void(UIAlertAction*)>;
    static std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                          Handler handler);

    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // nullptr until set: the platform's tint.
    UIColorPtr titleTextColor() const { return titleTextColor_; }
    // "titleTextColor" only; false when refused.
    bool setValue(const std::string& key, const KVCValue& value);
    void runHandler() {
        if (handler_) handler_(this);
    }

private:
    std::string title_;
    UIAlertActionStyle style_ = UIAlertActionStyle::Default;
    Handler handler_;
    bool enabled_ = true;
    UIColorPtr titleTextColor_;
};

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(const std::string& title,
                                                                       const std::string& message,
                                                                       UIAlertControllerStyle style);
    const char* className() const override { return "UIAlertController"; }

    // The title text is the controller's `title`.
    const std::string& message() const { return message_; }
    void setMessage(const std::string& m) { message_ = m; }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    void addAction(const std::shared_ptr<UIAlertAction>& action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }

    NSAttributedStringPtr attributedTitle() const { return attributedTitle_; }
    NSAttributedStringPtr attributedMessage() const { return attributedMessage_; }
    // "attributedTitle" / "attributedMessage"; false when refused.
    bool setValue(const std::string& key, const KVCValue& value);

    // The button shown for each action (after the view was loaded).
    std::vector<std::shared_ptr<UIButton>> actionButtons() const;
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> messageLabel() const { return messageLabel_; }
    UIViewPtr contentBox() const { return box_; }

    void loadView() override;
    // Closes the alert (animated), then runs the action's handler.
    void chooseAction(size_t index);

private:
    void actionTapped(UIButton* sender);
    std::string message_;
    UIAlertControllerStyle style_ = UIAlertControllerStyle::Alert;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    NSAttributedStringPtr attributedTitle_, attributedMessage_;
    UIViewPtr box_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    bool closing_ = false;
};

}  // namespace kxp
