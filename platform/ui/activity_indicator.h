#pragma once
// UIActivityIndicatorView: the spinning busy indicator. While animating it
// turns one spoke every 1/12 s on the run loop's clock (in every mode).
// hidesWhenStopped (default on) hides it while stopped, so a new one is
// hidden until started.
#include <memory>

#include "platform/foundation/run_loop.h"
#include "platform/ui/view.h"

namespace kxp {

enum class UIActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class UIActivityIndicatorView : public UIView {
public:
    static constexpr int spokes = 12;
    static constexpr TimeInterval stepInterval = 1.0 / 12;

    static std::shared_ptr<UIActivityIndicatorView> create(CGRect frame = CGRectZero) {
        return makeView<UIActivityIndicatorView>(frame);
    }
    static std::shared_ptr<UIActivityIndicatorView> initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style);
    ~UIActivityIndicatorView() override;
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "UIActivityIndicatorView"; }

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    // Also sets the style's colour (white, white, gray).
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    UIColorPtr color() const { return color_; }
    void setColor(const UIColorPtr& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    // The spoke drawn brightest now (0..11); advances while animating.
    int phase() const { return phase_; }

    CGSize intrinsicContentSize() const override;
    void drawContent(DrawContext& ctx) const override;

private:
    UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyle::White;
    UIColorPtr color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace kxp
