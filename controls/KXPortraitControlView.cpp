/*
 * Builds the overlay and carries messages both ways between it and the player. Touches reach the
 * action methods, which pass them to a weakly held delegate; playback state comes back through the
 * sync methods, which hand everything but the play button to KXSeekBar with the views gathered by
 * seekBarParts. Accessors create the subviews on first read, and initWithFrame adds, wires and
 * constrains them in that order. The play button's selected flag is shared: syncing, resetting and
 * touching write it, and a touch reports it to the delegate.
 */
#include "controls/KXPortraitControlView.h"

#include "controls/KXControlStyle.h"
#include "controls/KXSeekBar.h"
#include "platform/ui/font.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "widgets/KXImageKeys.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {

// Used for both the bar's height constraint and its gradient's frame, so the two stay equal.
constexpr CGFloat kBottomBarHeight = 46;
// One margin on both sides of the slider and of the buffer bar.
constexpr CGFloat kSliderMargin = 8;

constexpr const char* kClass = "KXPortraitControlView";

std::shared_ptr<UIButton> imageButton(const char* normal, const char* selected = nullptr) {
    return KXControlStyle::imageButton(kClass, normal, selected);
}

}  // namespace

std::shared_ptr<KXPortraitControlView> KXPortraitControlView::create(CGRect frame) {
    return makeView<KXPortraitControlView>(frame);
}

// The work is done here and not in a constructor because the later steps call sharedFromThis,
// which needs a shared_ptr to own the view already.
void KXPortraitControlView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    addSubview(backBtn());
    addSubview(titleLabel());
    addSubview(bottomToolView());
    const auto& bar = bottomToolView();
    bar->addSubview(playOrPauseBtn());
    bar->addSubview(currentTimeLabel());
    // Goes in before the slider, so the slider lies above it and takes the touches where they
    // overlap.
    bar->addSubview(progressView());
    bar->addSubview(videoSlider());
    bar->addSubview(totalTimeLabel());
    bar->addSubview(fullScreenBtn());
    bar->addSubview(FloatingBtn());
    bar->addSubview(liveBadge());
    makeSubViewsAction();
    // Comes after every addSubview, since the constraints tie these views to each other and to
    // their parents, which requires a common ancestor.
    makeSubViewsConstraints();
}

// ---- subviews ----

const KXPortraitControlView::ButtonPtr& KXPortraitControlView::backBtn() {
    // Created once and then kept, as in the accessors below. Adding, wiring and constraining
    // happen only in initWithFrame, so a view swapped in through a setter after that needs all
    // three from the caller.
    if (!backBtn_) backBtn_ = imageButton(KXImageKey::kBack);
    return backBtn_;
}

const UIViewPtr& KXPortraitControlView::bottomToolView() {
    if (!bottomToolView_) {
        bottomToolView_ = UIView::create();
        // Fixed at the screen's width when built; it does not follow the bar.
        auto gradient = CAGradientLayer::layer();
        gradient->setColors({UIColorHex::colorWithHexString("000000", 0), UIColorHex::colorWithHexString("000000", 1)});
        // Unit coordinates of the layer: x stays 0 while y runs from 0 to 1, so the fade goes
        // straight down, from clear at the top edge to black at the bottom.
        gradient->setStartPoint(CGPointMake(0, 0));
        gradient->setEndPoint(CGPointMake(0, 1));
        // Constraints do not size a bare layer, and the bar has not been laid out yet, so the
        // frame is given outright: 390 by 46 on a screen 390 points wide.
        gradient->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().width(), kBottomBarHeight));
        // Index 0 puts the gradient beneath the layers of the controls added to the bar later.
        bottomToolView_->layer()->insertSublayer(gradient, 0);
    }
    return bottomToolView_;
}

const KXPortraitControlView::ButtonPtr& KXPortraitControlView::playOrPauseBtn() {
    if (!playOrPauseBtn_) playOrPauseBtn_ = imageButton(KXImageKey::kPause, KXImageKey::kPlay);
    return playOrPauseBtn_;
}

const KXPortraitControlView::LabelPtr& KXPortraitControlView::currentTimeLabel() {
    if (!currentTimeLabel_) currentTimeLabel_ = KXControlStyle::timeLabel(10);
    return currentTimeLabel_;
}

const KXPortraitControlView::SliderPtr& KXPortraitControlView::videoSlider() {
    if (!videoSlider_) videoSlider_ = KXControlStyle::seekSlider(kClass);
    return videoSlider_;
}

const KXPortraitControlView::ProgressPtr& KXPortraitControlView::progressView() {
    if (!progressView_) progressView_ = KXControlStyle::bufferBar();
    return progressView_;
}

const KXPortraitControlView::LabelPtr& KXPortraitControlView::totalTimeLabel() {
    if (!totalTimeLabel_) totalTimeLabel_ = KXControlStyle::timeLabel(10);
    return totalTimeLabel_;
}

const KXPortraitControlView::ButtonPtr& KXPortraitControlView::liveBadge() {
    if (!liveBadge_) liveBadge_ = KXControlStyle::liveBadge(10);
    return liveBadge_;
}

const KXPortraitControlView::ButtonPtr& KXPortraitControlView::fullScreenBtn() {
    if (!fullScreenBtn_) fullScreenBtn_ = imageButton(KXImageKey::kFullScreen);
    return fullScreenBtn_;
}

const KXPortraitControlView::ButtonPtr& KXPortraitControlView::FloatingBtn() {
    if (!FloatingBtn_) FloatingBtn_ = imageButton(KXImageKey::kFloating);
    return FloatingBtn_;
}

const KXPortraitControlView::LabelPtr& KXPortraitControlView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = UILabel::create();
        titleLabel_->setText("星禾的品牌理念");
        titleLabel_->setTextColor(UIColorHex::colorWithHexString("#ffffff"));
        titleLabel_->setFont(UIFont::systemFontOfSize(15));
    }
    return titleLabel_;
}

// ---- construction steps ----

void KXPortraitControlView::makeSubViewsAction() {
    // The cast gives the pointer the type that the member functions below belong to;
    // sharedFromThis alone yields the base view.
    auto self = std::static_pointer_cast<KXPortraitControlView>(sharedFromThis());
    backBtn()->addTarget(self, &KXPortraitControlView::backBtnClickAction, UIControlEventTouchUpInside);
    playOrPauseBtn()->addTarget(self, &KXPortraitControlView::playPauseButtonClickAction, UIControlEventTouchUpInside);
    fullScreenBtn()->addTarget(self, &KXPortraitControlView::fullScreenButtonClickAction, UIControlEventTouchUpInside);
    FloatingBtn()->addTarget(self, &KXPortraitControlView::FloatingButtonClickAction, UIControlEventTouchUpInside);
    liveBadge()->addTarget(self, &KXPortraitControlView::liveBadgeClickAction, UIControlEventTouchUpInside);

    videoSlider()->addGestureRecognizer(UITapGestureRecognizer::create(self, &KXPortraitControlView::tapSliderAction));
    const auto& slider = videoSlider();
    slider->addTarget(self, &KXPortraitControlView::progressSliderTouchBeganAction, UIControlEventTouchDown);
    slider->addTarget(self, &KXPortraitControlView::progressSliderValueChangedAction, UIControlEventValueChanged);
    // All three endings lead to one action. Without the outside and cancel events, a finger that
    // slid off the slider before lifting would leave the delegate with a drag that began and did
    // not end.
    slider->addTarget(self, &KXPortraitControlView::progressSliderTouchEndedAction,
                      UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
}

void KXPortraitControlView::makeSubViewsConstraints() {
    auto self = sharedFromThis();
    backBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(52, 42));
        make.top().equalTo(self->mas_top()).offset(2);
        make.left().equalTo(self->mas_left()).offset(5);
    });
    // With no offset, the title starts where the back button ends, at 5 + 52 = 57 from the left,
    // and is centred 2 + 42 / 2 = 23 from the top.
    titleLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.centerY().equalTo(backBtn()->mas_centerY());
        make.left().equalTo(backBtn()->mas_right());
    });
    bottomToolView()->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().bottom().equalTo(self);
        make.height().equalTo(kBottomBarHeight);
    });
    makeBottomBarConstraints();
}

// From the right: 10, full screen, 2, floating, 4, total, 8, slider; from
// the left: 10, play, 4, elapsed, 8, slider.
void KXPortraitControlView::makeBottomBarConstraints() {
    // The slider takes what the fixed widths leave. In a bar 390 wide, play spans 10 to 30 and
    // elapsed 34 to 66, so the slider starts at 74; full screen starts at 352, floating at 322 and
    // total at 286, so it ends at 278 and is 204 wide.
    const auto& bar = bottomToolView();
    playOrPauseBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(20, 20));
        make.leading().equalTo(bar->mas_leading()).offset(10);
        make.centerY().equalTo(bar->mas_centerY());
    });
    currentTimeLabel()->makeConstraints([&](ConstraintMaker& make) {
        // A fixed width keeps the slider's left end still while the digits change.
        make.width().equalTo(32);
        make.leading().equalTo(playOrPauseBtn()->mas_trailing()).offset(4);
        make.centerY().equalTo(playOrPauseBtn()->mas_centerY());
    });
    fullScreenBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(28, 28));
        make.trailing().equalTo(bar->mas_trailing()).offset(-10);
        make.centerY().equalTo(playOrPauseBtn()->mas_centerY());
    });
    FloatingBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(28, 28));
        // Measured from the bar and not from the full screen button: 10 margin + 28 button + 2 gap
        // = 40. Change it together with that button's size or margin.
        make.trailing().equalTo(bar->mas_trailing()).offset(-40);
        make.centerY().equalTo(playOrPauseBtn()->mas_centerY());
    });
    totalTimeLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(32);
        make.trailing().equalTo(FloatingBtn()->mas_leading()).offset(-4);
        make.centerY().equalTo(playOrPauseBtn()->mas_centerY());
    });
    liveBadge()->makeConstraints([&](ConstraintMaker& make) {
        // Smaller than the 32 wide total label it is centred on. The slider is tied to the label
        // and not to the badge, so swapping the two does not move it.
        make.size().equalTo(CGSizeMake(28, 16));
        make.centerX().equalTo(totalTimeLabel()->mas_centerX());
        make.centerY().equalTo(totalTimeLabel()->mas_centerY());
    });
    // Has the same left and right ends as the slider, so a buffered and a played fraction of equal
    // value fall at about the same place.
    progressView()->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(currentTimeLabel()->mas_trailing()).offset(kSliderMargin);
        make.trailing().equalTo(totalTimeLabel()->mas_leading()).offset(-kSliderMargin);
        make.centerY().equalTo(playOrPauseBtn()->mas_centerY());
    });
    videoSlider()->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(currentTimeLabel()->mas_trailing()).offset(kSliderMargin);
        make.trailing().equalTo(totalTimeLabel()->mas_leading()).offset(-kSliderMargin);
        make.centerY().equalTo(currentTimeLabel()->mas_centerY()).offset(-1);
        make.height().equalTo(30);
    });
}

// ---- sync operations ----

void KXPortraitControlView::syncplayPauseButton(bool paused) { playOrPauseBtn()->setSelected(paused); }

void KXPortraitControlView::syncbufferProgress(double fraction) { KXSeekBar::syncBuffer(seekBarParts(), fraction); }

void KXPortraitControlView::syncplayProgress(double fraction) { KXSeekBar::syncProgress(seekBarParts(), fraction); }

void KXPortraitControlView::syncplayTime(int64_t seconds) { KXSeekBar::syncTime(seekBarParts(), seconds); }

// Goes through the seekBar_ member, which keeps the duration; the three calls above are static and
// work on the views alone.
void KXPortraitControlView::syncDurationTime(int64_t seconds) { seekBar_.syncDuration(seekBarParts(), seconds); }

void KXPortraitControlView::syncLive(const KXSeekBar::Live& live) { seekBar_.syncLive(seekBarParts(), live); }

std::string KXPortraitControlView::convertTimeSecond(int64_t seconds) { return KXSeekBar::timeText(seconds); }

// Gathered afresh on each call, so a view replaced through its setter is used from the next sync
// on. Elapsed comes before total; both are labels, so the compiler would not notice a swap.
KXSeekBar::Parts KXPortraitControlView::seekBarParts() {
    return {*videoSlider(), *progressView(), *currentTimeLabel(), *totalTimeLabel(), *liveBadge()};
}

void KXPortraitControlView::playerResetControlView() {
    KXSeekBar::reset(seekBarParts());
    setBackgroundColor(UIColor::clearColor());
    // Selected stands for paused, so the next touch asks the delegate to play.
    playOrPauseBtn()->setSelected(true);
    backBtn()->setAlpha(1);
    bottomToolView()->setAlpha(1);
}

// Works through alpha, which playerResetControlView sets back to 1. The title is left as it is and
// stays visible.
void KXPortraitControlView::playEndHideView(bool showBack) {
    backBtn()->setAlpha(showBack ? 1 : 0);
    bottomToolView()->setAlpha(0);
}

// ---- actions ----

void KXPortraitControlView::backBtnClickAction(UIButton*) {
    // Locking the weak pointer keeps the delegate alive until the call returns.
    if (auto d = delegate()) d->portraitBackButtonClick();
}

void KXPortraitControlView::playPauseButtonClickAction(UIButton* sender) {
    auto d = delegate();
    // Without a delegate the button does not flip either, so its image does not claim a change
    // that nobody was asked to make.
    if (!d || !sender) return;
    // Sent before the flip, so the delegate gets the state the user saw: a touch on the play image
    // sends true, then the button turns unselected and shows pause.
    d->portraitPlayPauseButtonClick(sender->isSelected());
    sender->setSelected(!sender->isSelected());
}

void KXPortraitControlView::fullScreenButtonClickAction(UIButton*) {
    if (auto d = delegate()) d->portraitFullScreenButtonClick();
}

void KXPortraitControlView::FloatingButtonClickAction(UIButton*) {
    if (auto d = delegate()) d->portraitFloatingButtonClick();
}

void KXPortraitControlView::liveBadgeClickAction(UIButton*) {
    if (auto d = delegate()) d->portraitLiveBadgeClick();
}

void KXPortraitControlView::tapSliderAction(UITapGestureRecognizer* recognizer) {
    const auto fraction = KXControlStyle::tapFraction(recognizer);
    auto d = delegate();
    // Tests whether a fraction exists, not whether it is above zero, so a tap at the very left,
    // 0.0, is still sent.
    if (fraction && d) d->portraitProgressSliderTapAction(*fraction);
}

void KXPortraitControlView::progressSliderTouchBeganAction(UISlider*) {
    if (auto d = delegate()) d->portraitProgressSliderBeginDrag();
}

void KXPortraitControlView::progressSliderValueChangedAction(UISlider* sender) {
    // Runs before the delegate is looked up, so the bar's own views follow the thumb even when no
    // delegate is set.
    seekBar_.valueChanged(seekBarParts(), sender);
    if (auto d = delegate(); d && sender) d->portraitProgressSliderValueChanged(sender->value());
}

void KXPortraitControlView::progressSliderTouchEndedAction(UISlider* sender) {
    const auto value = KXSeekBar::endedValue(sender);
    auto d = delegate();
    // As with the tap, a drag that ends at 0.0 still counts as a value and is reported.
    if (value && d) d->portraitProgressSliderEndDrag(*value);
}
