#pragma once
// UITableViewCell: a row of a table. Its content goes into contentView,
// which fills the cell.
//
// Cells are made by makeCell<T>(style, reuseIdentifier), which constructs T
// and runs initWithStyle; a cell made with makeView<T>(frame) runs
// initWithFrame. The base's initWithStyle does not call the virtual
// initWithFrame, so a subclass may override both and run its own set-up in
// each without running it twice.
#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace kxp {

enum class UITableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class UITableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class UITableViewCell : public UIView {
public:
    static std::shared_ptr<UITableViewCell> create(UITableViewCellStyle style = UITableViewCellStyle::Default,
                                                   const std::string& reuseIdentifier = {});
    void initWithFrame(CGRect frame) override;
    virtual void initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier);
    const char* className() const override { return "UITableViewCell"; }

    const UIViewPtr& contentView() const { return contentView_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    UITableViewCellStyle style() const { return style_; }

    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }
    // Before a dequeue hands the cell out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void drawContent(DrawContext& ctx) const override;

private:
    void setUp(CGRect frame);
    UIViewPtr contentView_;
    std::string reuseIdentifier_;
    UITableViewCellStyle style_ = UITableViewCellStyle::Default;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
    bool selected_ = false;
};

template <class T>
std::shared_ptr<T> makeCell(UITableViewCellStyle style, const std::string& reuseIdentifier) {
    auto c = std::make_shared<T>();
    c->initWithStyle(style, reuseIdentifier);
    return c;
}

}  // namespace kxp
