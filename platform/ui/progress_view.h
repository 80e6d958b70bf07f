#pragma once
// UIProgressView: a bar filled to progress (0..1) over a track; 2 points
// high by nature.
#include <memory>

#include "platform/ui/view.h"

namespace kxp {

enum class UIProgressViewStyle { Default = 0, Bar = 1 };

class UIProgressView : public UIView {
public:
    static constexpr CGFloat defaultHeight = 2;

    static std::shared_ptr<UIProgressView> create(CGRect frame = CGRectZero) { return makeView<UIProgressView>(frame); }
    static std::shared_ptr<UIProgressView> initWithProgressViewStyle(UIProgressViewStyle style);
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UIProgressView"; }

    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false);  // clamped to 0..1
    UIColorPtr progressTintColor() const { return progressTint_; }
    void setProgressTintColor(const UIColorPtr& c);
    UIColorPtr trackTintColor() const { return trackTint_; }
    void setTrackTintColor(const UIColorPtr& c);
    UIProgressViewStyle progressViewStyle() const { return style_; }

    CGSize intrinsicContentSize() const override { return CGSize{-1, defaultHeight}; }
    void drawContent(DrawContext& ctx) const override;

private:
    float progress_ = 0;
    UIColorPtr progressTint_, trackTint_;
    UIProgressViewStyle style_ = UIProgressViewStyle::Default;
};

}  // namespace kxp
