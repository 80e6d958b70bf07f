#pragma once
// A row of the landscape side list: a 64-point rounded box (containerView)
// with the row's text, leaving a 12-point gap in a 76-point row. The list
// marks the chosen row by the box's colour and border.
#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

class KXResolutionCell : public kxp::UITableViewCell {
public:
    static constexpr const char* reuseIdentifier = "KXResolutionCell";

    // init (a zero frame) and initWithStyle:reuseIdentifier: both run the
    // base's step of the same name, then myInit.
    static std::shared_ptr<KXResolutionCell> create();
    static std::shared_ptr<KXResolutionCell> create(kxp::UITableViewCellStyle style, const std::string& identifier);
    void initWithFrame(kxp::CGRect frame) override;
    void initWithStyle(kxp::UITableViewCellStyle style, const std::string& identifier) override;
    const char* className() const override { return "KXResolutionCell"; }

    const std::shared_ptr<kxp::UILabel>& lblText() const { return lblText_; }
    void setLblText(const std::shared_ptr<kxp::UILabel>& v) { lblText_ = v; }
    const kxp::UIViewPtr& containerView() const { return containerView_; }
    void setContainerView(const kxp::UIViewPtr& v) { containerView_ = v; }

    // Marked: accent box and border; otherwise the plain box (the border
    // colour is left as it was).
    void setMarked(bool marked);

    // Only the base's; the list shows no platform highlight.
    void setSelected(bool selected, bool animated) override;

private:
    void myInit();

    std::shared_ptr<kxp::UILabel> lblText_;
    kxp::UIViewPtr containerView_;
};
