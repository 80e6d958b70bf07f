#pragma once
// A short message over a view: a dark rounded box with the text, centred,
// faded in and out on the run loop's clock. It covers its view but never
// takes a touch: touches on it, box included, reach the views under it.
//
//     auto toast = kxp::ToastView::showAddedTo(view, true);
//     toast->setMode(kxp::ToastMode::Text);
//     toast->label()->setText("请配置视频url");
//     toast->hideAnimated(true, 1.0);
#include <memory>

#include "platform/foundation/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace kxp {

enum class ToastMode { Indeterminate = 0, Text = 1 };

class ToastView : public UIView {
public:
    static constexpr double fadeDuration = 0.3;

    // Added on top of the view's subviews, filling it.
    static std::shared_ptr<ToastView> showAddedTo(const UIViewPtr& view, bool animated);
    ~ToastView() override;
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "ToastView"; }

    ToastMode mode() const { return mode_; }
    void setMode(ToastMode mode);
    const std::shared_ptr<UILabel>& label() const { return label_; }
    // The rounded box holding the text.
    const UIViewPtr& bezel() const { return bezel_; }

    void showAnimated(bool animated);
    // After `delay` seconds (0: now); removed from its superview once hidden.
    void hideAnimated(bool animated, TimeInterval delay = 0);
    bool isFinished() const { return finished_; }

    void layoutSubviews() override;
    // Always nullptr: the message must not get in the way of the player.
    UIViewPtr hitTest(CGPoint point, UIEvent* event) override;

private:
    void hideNow(bool animated);
    ToastMode mode_ = ToastMode::Indeterminate;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    UIViewPtr bezel_;
    std::shared_ptr<Timer> hideTimer_;
    bool finished_ = false;
};

}  // namespace kxp
