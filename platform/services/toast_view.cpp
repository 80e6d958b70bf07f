/*
 * Shows a fading message over a view: a dark box with a label and a spinner, which
 * layoutSubviews() sizes to its contents and centres. showAddedTo() builds the toast, adds it and
 * starts the fade-in. hideAnimated() reaches hideNow() at once or through a one-shot timer;
 * hideNow() fades out, marks the toast finished and takes it off its superview.
 */
#include "platform/services/toast_view.h"

#include <algorithm>
#include <cmath>

namespace kxp {

namespace {
constexpr CGFloat kMargin = 20;
constexpr CGFloat kPadding = 16;
}  // namespace

std::shared_ptr<ToastView> ToastView::showAddedTo(const UIViewPtr& view, bool animated) {
    // Without a view the toast is still returned, zero-sized and attached to nothing.
    auto t = makeView<ToastView>(view ? view->bounds() : CGRectZero);
    if (view) view->addSubview(t);
    t->showAnimated(animated);
    return t;
}

ToastView::~ToastView() {
    if (hideTimer_) hideTimer_->invalidate();
}

void ToastView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    bezel_ = UIView::create();
    bezel_->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
    bezel_->layer()->setCornerRadius(5);
    bezel_->setClipsToBounds(true);
    addSubview(bezel_);
    label_ = UILabel::create();
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignment::Center);
    // Zero means no limit on lines, so long text wraps at the width layoutSubviews() measures
    // with.
    label_->setNumberOfLines(0);
    bezel_->addSubview(label_);
    spinner_ = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle::WhiteLarge);
    bezel_->addSubview(spinner_);
    spinner_->startAnimating();
}

void ToastView::setMode(ToastMode mode) {
    mode_ = mode;
    if (mode == ToastMode::Text)
        spinner_->stopAnimating();
    else
        spinner_->startAnimating();
    setNeedsLayout();
}

void ToastView::layoutSubviews() {
    UIView::layoutSubviews();
    if (auto s = superview()) {
        if (frame() != s->bounds()) setFrame(s->bounds());
    }
    CGRect b = bounds();
    // In a view 320 wide the text gets 320 - 40 - 32 = 248; views narrower than 72 get 0, not a
    // negative width.
    CGFloat maxText = std::max<CGFloat>(0, b.width() - 2 * kMargin - 2 * kPadding);
    CGSize text = label_->text().empty() ? CGSize{0, 0} : label_->font()->boundingSize(label_->text(), maxText, 0);
    // Rounded up, so the label is never a fraction smaller than its measured text.
    text = CGSize{std::ceil(text.width), std::ceil(text.height)};
    CGSize spin = mode_ == ToastMode::Indeterminate ? spinner_->frame().size : CGSize{0, 0};
    // Only needed between two visible parts. A 37 by 37 spinner over text of 100 by 20 gives w =
    // 100 + 32 = 132 and h = 37 + 8 + 20 + 32 = 97.
    CGFloat gap = (spin.height > 0 && text.height > 0) ? 8 : 0;
    CGFloat w = std::max(text.width, spin.width) + 2 * kPadding;
    CGFloat h = spin.height + gap + text.height + 2 * kPadding;
    bezel_->setFrame(CGRectMake(std::round((b.width() - w) / 2), std::round((b.height() - h) / 2), w, h));
    spinner_->setFrame(CGRectMake((w - spin.width) / 2, kPadding, spin.width, spin.height));
    label_->setFrame(CGRectMake(kPadding, kPadding + spin.height + gap, text.width, text.height));
}

UIViewPtr ToastView::hitTest(CGPoint, UIEvent*) { return nullptr; }

void ToastView::showAnimated(bool animated) {
    finished_ = false;
    if (!animated) {
        setAlpha(1);
        return;
    }
    // Set without animation, so the fade starts from 0 even when called inside another animation.
    UIView::performWithoutAnimation([this] { setAlpha(0); });
    UIView::animateWithDuration(fadeDuration, [this] { setAlpha(1); });
}

void ToastView::hideAnimated(bool animated, TimeInterval delay) {
    // A new call replaces a pending hide, so the latest delay counts.
    if (hideTimer_) hideTimer_->invalidate();
    hideTimer_.reset();
    if (delay <= 0) {
        hideNow(animated);
        return;
    }
    // Held weakly: the toast owns the timer, and a strong pointer in its callback would form a
    // cycle.
    std::weak_ptr<UIView> weak = sharedFromThis();
    hideTimer_ = Timer::timerWithTimeInterval(delay, false, [weak, animated](Timer&) {
        if (auto v = std::static_pointer_cast<ToastView>(weak.lock())) v->hideNow(animated);
    });
    RunLoop::main().addTimer(hideTimer_, RunLoopMode::Common);
}

void ToastView::hideNow(bool animated) {
    // A strong pointer keeps the toast alive through the fade and past removeFromSuperview(),
    // which may drop the last other reference.
    auto self = std::static_pointer_cast<ToastView>(sharedFromThis());
    auto done = [self](bool) {
        self->finished_ = true;
        self->removeFromSuperview();
    };
    if (!animated) {
        setAlpha(0);
        done(true);
        return;
    }
    UIView::animateWithDuration(fadeDuration, [self] { self->setAlpha(0); }, done);
}

}  // namespace kxp
