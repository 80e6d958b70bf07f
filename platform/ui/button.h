#pragma once
// UIButton (custom type): an image and a title per state, the image centred
// (beside the title when both are set), drawn into the button's bounds.
// A state without its own image or title shows the normal state's.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace kxp {

enum class UIButtonType { Custom = 0, System = 1 };

class UIButton : public UIControl {
public:
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> create(CGRect frame = CGRectZero) { return makeView<UIButton>(frame); }
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UIButton"; }
    UIButtonType buttonType() const { return type_; }

    void setImage(const UIImagePtr& image, UIControlState state);
    UIImagePtr imageForState(UIControlState state) const;
    void setTitle(const std::string& title, UIControlState state);
    std::string titleForState(UIControlState state) const;
    void setTitleColor(const UIColorPtr& color, UIControlState state);
    UIColorPtr titleColorForState(UIControlState state) const;
    // What the button shows in its current state.
    UIImagePtr currentImage() const;
    std::string currentTitle() const;
    UIColorPtr currentTitleColor() const;

    // Holds the title's font (button.titleLabel.font); it is not a subview.
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }

    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void setEnabled(bool enabled) override;

    CGSize intrinsicContentSize() const override;
    void drawContent(DrawContext& ctx) const override;
    CGRect drawingBounds() const override;

private:
    template <class T>
    static T lookup(const std::map<UIControlState, T>& m, UIControlState state);
    void refresh();
    UIButtonType type_ = UIButtonType::Custom;
    std::map<UIControlState, UIImagePtr> images_;
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, UIColorPtr> titleColors_;
    std::shared_ptr<UILabel> titleLabel_;
};

}  // namespace kxp
