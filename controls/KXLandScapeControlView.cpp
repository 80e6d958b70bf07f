/*
 * Builds and runs the controls laid over a full-screen video: two bars, a lock button, a progress
 * row and a list of speeds or renditions that slides in from the right. The getters make their
 * views on first read; initWithFrame puts them in the tree, then wires the actions, then adds the
 * constraints, which relate views to their siblings and parents and so need the tree first.
 * Touches go out through a weakly held delegate, and player state comes back through the sync
 * methods, with the progress row handed to KXSeekBar. The list works in two stages:
 * setRightTableViewDataArray replaces the rows, and reloadSideList copies them to shownRows_, from
 * which the table methods read. Locking and the end of play work by alpha, while opening the list
 * works by the hidden flag, so neither undoes the other.
 */
#include "controls/KXLandScapeControlView.h"

#include <cmath>

#include "controls/KXControlStyle.h"
#include "controls/KXResolutionCell.h"
#include "controls/KXSeekBar.h"
#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "widgets/KXImageKeys.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {

constexpr CGFloat kTopBarHeight = 84;
constexpr CGFloat kBottomBarHeight = 66;
constexpr CGFloat kStatusStripHeight = 20;
// One margin on both sides of the slider and of the buffer bar.
constexpr CGFloat kSliderMargin = 8;
// The progress row's centre above the controls row's.
constexpr CGFloat kProgressRowRise = 40;
constexpr CGFloat kListTop = 30;
constexpr CGFloat kListBottom = 53;
constexpr CGFloat kRowHeight = 76;
// The claimed strips of the hit test.
constexpr CGFloat kTopStrip = 65;
// An absolute y, not a distance from the bottom edge. In a view 375 high the strip is 75 high and
// holds the whole bottom bar, which runs from 309 to 375; a change of bar height or view height
// has to be checked against it.
constexpr CGFloat kBottomStripFrom = 300;
constexpr CGFloat kLeftStrip = 70;
// The speed list's rows: 2.0, 1.5, 1.0 and 0.5.
constexpr int64_t kRateRows = 4;

constexpr const char* kClass = "KXLandScapeControlView";

std::shared_ptr<UIButton> imageButton(const char* normal, const char* selected = nullptr) {
    return KXControlStyle::imageButton(kClass, normal, selected);
}

// Shared by both bars and the status strip. The strip lies over the first 20 points of the top
// bar, so the two layers add up there: 1 - 0.7 * 0.7 gives 51% black against 30% in the rest of
// the bar.
UIColorPtr blackBackdrop() { return UIColor::colorWithRed(0, 0, 0, 0.3); }

// A text-only button for speed and resolution. It gets no title here; that comes from
// syncSpeedRateBtnText, syncResolutionBtnText or the choice of a rendition row.
std::shared_ptr<UIButton> listButton() {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    return button;
}

// Visible and taking touches: hit testing follows only what the viewer
// could touch.
bool reachable(const UIView& v) { return !v.isHidden() && v.isUserInteractionEnabled() && v.alpha() >= 0.01; }

// The bottom bar. Its progress row sits mostly above the bar's top edge, so
// the bar also takes touches over its slider, not only inside its bounds.
class BottomBar : public UIView {
public:
    const char* className() const override { return "UIView"; }
    // Set once, when bottomToolView() builds the bar. It has to be the slider that initWithFrame
    // adds to this bar, otherwise the test in pointInside fails and the part above the bar takes
    // no touches.
    std::weak_ptr<UIView> slider;

    // With the 66-point bar, the controls row is centred at y = 33 and the progress row at -7. The
    // slider, one point higher and 25 tall, spans -20.5 to 4.5, so 20.5 of its 25 points lie above
    // the bar. Without this override the bar would refuse touches there and the slider would not
    // be asked.
    bool pointInside(CGPoint point, UIEvent* event) const override {
        if (UIView::pointInside(point, event)) return true;
        auto s = slider.lock();
        // The slider's frame is in its parent's coordinates and the point is in the bar's, so the
        // two compare only while this bar is the parent.
        return s && s->superview().get() == this && reachable(*s) && s->frame().contains(point);
    }
};

}  // namespace

std::shared_ptr<KXLandScapeControlView> KXLandScapeControlView::create(CGRect frame) {
    return makeView<KXLandScapeControlView>(frame);
}

void KXLandScapeControlView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The order of adding is the order from back to front, which hitTest walks in reverse. The
    // side list goes in last so that it covers the bars and the large indicator and is asked first
    // for a touch.
    addSubview(topToolView());
    addSubview(LockScreenbtn());
    addSubview(playOrPauseBigBtn());
    addSubview(bottomToolView());
    addSubview(statusBackgrundViewView());
    addSubview(rightPopTableView());
    const auto& top = topToolView();
    top->addSubview(backBtn());
    top->addSubview(titleLabel());
    top->addSubview(screenshotsBtn());
    top->addSubview(MoreAndmoreBtn());
    const auto& bar = bottomToolView();
    bar->addSubview(playOrPauseSmallBtn());
    bar->addSubview(speedBtn());
    bar->addSubview(resolutionBtn());
    bar->addSubview(currentTimeLabel());
    // The buffer bar goes in before the slider so that it is drawn behind it and does not take the
    // slider's touches.
    bar->addSubview(progressView());
    bar->addSubview(videoSlider());
    bar->addSubview(totalTimeLabel());
    bar->addSubview(liveBadge());
    makeSubViewsAction();
    makeSubViewsConstraints();
}

// ---- subviews ----

const KXLandScapeControlView::TablePtr& KXLandScapeControlView::rightPopTableView() {
    // The field is filled before the table is set up, so calls to this getter during the setup
    // find the table instead of building a second one.
    if (!rightPopTableView_) {
        rightPopTableView_ = UITableView::create();
        rightPopTableView_->setBackgroundColor(UIColor::clearColor());
        rightPopTableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
        rightPopTableView_->registerClass<KXResolutionCell>(KXResolutionCell::reuseIdentifier);
        auto self = std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis());
        // This view owns the table, so the table gets weak pointers back; strong ones would form a
        // cycle that keeps both alive.
        rightPopTableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
        rightPopTableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
        refreshCurrentResolutionIndex();
    }
    return rightPopTableView_;
}

const UIViewPtr& KXLandScapeControlView::bottomToolView() {
    if (!bottomToolView_) {
        auto bar = makeView<BottomBar>(CGRectZero);
        // Builds the slider if nothing has read it yet, so the bar knows its slider before either
        // is in the tree.
        bar->slider = videoSlider();
        bar->setBackgroundColor(blackBackdrop());
        bottomToolView_ = bar;
    }
    return bottomToolView_;
}

const UIViewPtr& KXLandScapeControlView::topToolView() {
    if (!topToolView_) {
        topToolView_ = UIView::create();
        topToolView_->setBackgroundColor(blackBackdrop());
    }
    return topToolView_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::backBtn() {
    if (!backBtn_) backBtn_ = imageButton(KXImageKey::kBack);
    return backBtn_;
}

const KXLandScapeControlView::LabelPtr& KXLandScapeControlView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = UILabel::create();
        titleLabel_->setText("标题");
        titleLabel_->setTextColor(UIColorHex::colorWithHexString("#ffffff"));
        titleLabel_->setFont(UIFont::systemFontOfSize(16));
    }
    return titleLabel_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::playOrPauseBigBtn() {
    if (!playOrPauseBigBtn_) playOrPauseBigBtn_ = imageButton(KXImageKey::kAppPlay, KXImageKey::kAppStop);
    return playOrPauseBigBtn_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::playOrPauseSmallBtn() {
    if (!playOrPauseSmallBtn_) playOrPauseSmallBtn_ = imageButton(KXImageKey::kPlay, KXImageKey::kPause);
    return playOrPauseSmallBtn_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::speedBtn() {
    if (!speedBtn_) speedBtn_ = listButton();
    return speedBtn_;
}

const KXLandScapeControlView::LabelPtr& KXLandScapeControlView::currentTimeLabel() {
    if (!currentTimeLabel_) currentTimeLabel_ = KXControlStyle::timeLabel(12);
    return currentTimeLabel_;
}

const KXLandScapeControlView::SliderPtr& KXLandScapeControlView::videoSlider() {
    if (!videoSlider_) videoSlider_ = KXControlStyle::seekSlider(kClass);
    return videoSlider_;
}

const KXLandScapeControlView::ProgressPtr& KXLandScapeControlView::progressView() {
    if (!progressView_) progressView_ = KXControlStyle::bufferBar();
    return progressView_;
}

const KXLandScapeControlView::LabelPtr& KXLandScapeControlView::totalTimeLabel() {
    if (!totalTimeLabel_) totalTimeLabel_ = KXControlStyle::timeLabel(14);
    return totalTimeLabel_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::liveBadge() {
    if (!liveBadge_) liveBadge_ = KXControlStyle::liveBadge(12);
    return liveBadge_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::resolutionBtn() {
    if (!resolutionBtn_) {
        resolutionBtn_ = listButton();
        // While no delegate is set the list of entries is empty, so a button built during creation
        // starts hidden. syncResolutionBtnText shows it once the delegate has entries to offer.
        const auto urls = fetchVideoUrls();
        setRightTableViewDataArray(KXSideListRows(urls.begin(), urls.end()));
        resolutionBtn_->setHidden(rightTableViewDataArray_.empty());
    }
    return resolutionBtn_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::screenshotsBtn() {
    if (!screenshotsBtn_) screenshotsBtn_ = imageButton(KXImageKey::kScreenshots);
    return screenshotsBtn_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::MoreAndmoreBtn() {
    if (!MoreAndmoreBtn_) MoreAndmoreBtn_ = imageButton(KXImageKey::kMore);
    return MoreAndmoreBtn_;
}

const KXLandScapeControlView::ButtonPtr& KXLandScapeControlView::LockScreenbtn() {
    if (!LockScreenbtn_) LockScreenbtn_ = imageButton(KXImageKey::kLockNormal, KXImageKey::kLockSelected);
    return LockScreenbtn_;
}

const UIViewPtr& KXLandScapeControlView::statusBackgrundViewView() {
    if (!statusBackgrundViewView_) {
        statusBackgrundViewView_ = UIView::create();
        statusBackgrundViewView_->setBackgroundColor(blackBackdrop());
    }
    return statusBackgrundViewView_;
}

// Does not reload the table. Until reloadSideList runs, the table goes on showing shownRows_ and
// didSelectRowAtIndexPath ignores touches, so a row index is not applied to rows the viewer has
// not seen.
void KXLandScapeControlView::setRightTableViewDataArray(KXSideListRows rows) {
    rightTableViewDataArray_ = std::move(rows);
    rowsReplacedSinceReload_ = true;
}

// ---- construction steps ----

void KXLandScapeControlView::makeSubViewsAction() {
    // The large play/pause button gets no target here: it only shows state, and the small one
    // takes the touch.
    auto self = std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis());
    using Self = KXLandScapeControlView;
    backBtn()->addTarget(self, &Self::backBtnClickAction, UIControlEventTouchUpInside);
    liveBadge()->addTarget(self, &Self::liveBadgeClickAction, UIControlEventTouchUpInside);
    speedBtn()->addTarget(self, &Self::speedPlayChange, UIControlEventTouchUpInside);
    screenshotsBtn()->addTarget(self, &Self::screenShot, UIControlEventTouchUpInside);
    resolutionBtn()->addTarget(self, &Self::resolutionChange, UIControlEventTouchUpInside);
    LockScreenbtn()->addTarget(self, &Self::LockScreenButtonClickAction, UIControlEventTouchUpInside);
    MoreAndmoreBtn()->addTarget(self, &Self::MoreAndmoreClickAction, UIControlEventTouchUpInside);
    playOrPauseSmallBtn()->addTarget(self, &Self::landScapePlayOrPauseSmallBtnClickAction, UIControlEventTouchUpInside);

    // A tap and a drag report separately: the tap sends the place it landed through
    // tapSliderAction, while a drag sends values as it moves and one more at its end.
    videoSlider()->addGestureRecognizer(UITapGestureRecognizer::create(self, &Self::tapSliderAction));
    videoSlider()->addTarget(self, &Self::progressSliderValueChangedAction, UIControlEventValueChanged);
    // Lifting outside the slider and a cancelled touch count as ends too. Without them a drag that
    // leaves the slider would move the thumb but send no final value.
    videoSlider()->addTarget(self, &Self::progressSliderTouchEndedAction,
                             UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
}

void KXLandScapeControlView::makeSubViewsConstraints() {
    makeTopBarConstraints();
    auto self = sharedFromThis();
    const auto& bar = bottomToolView();
    // Clear of the rounded corners and the sensor housing on devices with a
    // bottom safe area.
    CGFloat lockLeft = 12;
    // The inset is read once, at construction, from the first window; a later change of the safe
    // area does not move the lock button. Without a window the margin stays 12.
    const auto windows = UIApplication::sharedApplication().windows();
    if (!windows.empty() && windows.front()->safeAreaInsets().bottom > 0) lockLeft = 34;
    LockScreenbtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(44, 44));
        make.left().equalTo(self->mas_left()).offset(lockLeft);
        make.centerY().equalTo(self->mas_centerY());
    });

    bar->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().bottom().equalTo(self);
        make.height().equalTo(kBottomBarHeight);
    });
    playOrPauseBigBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(75, 75));
        make.trailing().equalTo(self->mas_trailing()).offset(-10);
        make.bottom().equalTo(bar->mas_top()).offset(-10);
    });
    statusBackgrundViewView()->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().equalTo(self);
        make.height().equalTo(kStatusStripHeight);
    });
    // Starts the list beyond the right edge, with the same constraints that sliding it out
    // restores.
    placeSideList(false);

    makeBottomBarConstraints();
}

void KXLandScapeControlView::makeTopBarConstraints() {
    auto self = sharedFromThis();
    const auto& top = topToolView();
    top->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().equalTo(self);
        make.height().equalTo(kTopBarHeight);
    });
    backBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(48, 76));
        make.left().equalTo(self->mas_left()).offset(14);
        make.centerY().equalTo(top->mas_centerY());
    });
    titleLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(backBtn()->mas_right()).offset(5);
        make.centerY().equalTo(backBtn()->mas_centerY());
    });
    // The top bar is 84 high, so its buttons are centred at y = 42. This button covers the range
    // from 44 to 20 points before the right edge.
    MoreAndmoreBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(24, 56));
        make.trailing().equalTo(top->mas_trailing()).offset(-20);
        make.centerY().equalTo(titleLabel()->mas_centerY());
    });
    screenshotsBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(30, 30));
        // Measured from the other button's trailing edge, not its leading one: 35 less that
        // button's width of 24 leaves a gap of 11 points. Widening the more button eats into this
        // gap.
        make.trailing().equalTo(MoreAndmoreBtn()->mas_trailing()).offset(-35);
        make.centerY().equalTo(backBtn()->mas_centerY());
    });
}

void KXLandScapeControlView::makeBottomBarConstraints() {
    const auto& bar = bottomToolView();
    // The small play button anchors the vertical layout: both rows take their centre from it, so
    // moving it moves the progress row and the live badge too.
    const auto& small = playOrPauseSmallBtn();
    small->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(20, 20));
        make.leading().equalTo(bar->mas_leading()).offset(30);
        make.centerY().equalTo(bar->mas_centerY());
    });
    resolutionBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(46, 32.5));
        make.trailing().equalTo(bar->mas_trailing()).offset(-22);
        make.centerY().equalTo(small->mas_centerY());
    });
    speedBtn()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(46, 32.5));
        // Hangs on the resolution button even while that one is hidden. A hidden view keeps its
        // constraints, so the speed button stays in place when renditions come or go.
        make.trailing().equalTo(resolutionBtn()->mas_leading()).offset(-10);
        make.centerY().equalTo(small->mas_centerY());
    });
    currentTimeLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(40);
        make.leading().equalTo(bar->mas_leading()).offset(16);
        make.centerY().equalTo(small->mas_centerY()).offset(-kProgressRowRise);
    });
    totalTimeLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(48);
        make.trailing().equalTo(bar->mas_trailing()).offset(-16);
        make.centerY().equalTo(currentTimeLabel()->mas_centerY());
    });
    liveBadge()->makeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(34, 18));
        // Centred on the total time label so that either can stand in the same spot; the slider's
        // trailing edge hangs on the label and does not shift when the badge shows.
        make.centerX().equalTo(totalTimeLabel()->mas_centerX());
        make.centerY().equalTo(totalTimeLabel()->mas_centerY());
    });
    progressView()->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(currentTimeLabel()->mas_trailing()).offset(kSliderMargin);
        make.trailing().equalTo(totalTimeLabel()->mas_leading()).offset(-kSliderMargin);
        make.centerY().equalTo(currentTimeLabel()->mas_centerY());
    });
    // Uses the same leading and trailing edges as the buffer bar, so equal fractions line up on
    // both. In a view 812 wide the slider runs from 16 + 40 + 8 = 64 to 812 - 16 - 48 - 8 = 740,
    // which is 676 points.
    videoSlider()->makeConstraints([&](ConstraintMaker& make) {
        make.leading().equalTo(currentTimeLabel()->mas_trailing()).offset(kSliderMargin);
        make.trailing().equalTo(totalTimeLabel()->mas_leading()).offset(-kSliderMargin);
        make.centerY().equalTo(currentTimeLabel()->mas_centerY()).offset(-1);
        make.height().equalTo(25);
    });
}

// ---- sync operations ----

void KXLandScapeControlView::syncplayPauseButton(bool playing) {
    playOrPauseBigBtn()->setSelected(playing);
    playOrPauseSmallBtn()->setSelected(playing);
}

void KXLandScapeControlView::syncbufferProgress(double fraction) { KXSeekBar::syncBuffer(seekBarParts(), fraction); }

void KXLandScapeControlView::syncplayProgress(double fraction) { KXSeekBar::syncProgress(seekBarParts(), fraction); }

void KXLandScapeControlView::syncplayTime(int64_t seconds) { KXSeekBar::syncTime(seekBarParts(), seconds); }

// Goes through the seekBar_ member, which holds the duration that durationTime() returns, whereas
// the buffer, progress and time calls need nothing but the views.
void KXLandScapeControlView::syncDurationTime(int64_t seconds) { seekBar_.syncDuration(seekBarParts(), seconds); }

void KXLandScapeControlView::syncLive(const KXSeekBar::Live& live) { seekBar_.syncLive(seekBarParts(), live); }

std::string KXLandScapeControlView::convertTimeSecond(int64_t seconds) { return KXSeekBar::timeText(seconds); }

// Put together anew for each call through the getters, so a view replaced by a setter is picked
// up. The order has to match the fields of KXSeekBar::Parts.
KXSeekBar::Parts KXLandScapeControlView::seekBarParts() {
    return {*videoSlider(), *progressView(), *currentTimeLabel(), *totalTimeLabel(), *liveBadge()};
}

void KXLandScapeControlView::syncTitle(const std::string& title) { titleLabel()->setText(title); }

void KXLandScapeControlView::syncOpenCloseBarrageButton(bool) {}

// Restores alpha, not the hidden flags: bars hidden by hiddenPlayernav stay hidden until
// showPlayernav. Both play buttons are left showing the playing state.
void KXLandScapeControlView::playerResetControlView() {
    KXSeekBar::reset(seekBarParts());
    setBackgroundColor(UIColor::clearColor());
    syncplayPauseButton(true);
    titleLabel()->setText("");
    topToolView()->setAlpha(1);
    bottomToolView()->setAlpha(1);
    statusBackgrundViewView()->setAlpha(1);
}

// Alpha 0 also makes the bottom bar unreachable for givesWay, so the part of the slider above the
// bottom strip stops taking touches.
void KXLandScapeControlView::playEndHideView(bool showTop) {
    topToolView()->setAlpha(showTop ? 1 : 0);
    statusBackgrundViewView()->setAlpha(showTop ? 1 : 0);
    bottomToolView()->setAlpha(0);
    playOrPauseBigBtn()->setAlpha(0);
}

// Besides the speed and resolution buttons, callers outside the list code may use this; nothing in
// the list code shows the bars again, that is left to showPlayernav.
void KXLandScapeControlView::hiddenPlayernav() {
    topToolView()->setHidden(true);
    bottomToolView()->setHidden(true);
    LockScreenbtn()->setHidden(true);
}

void KXLandScapeControlView::showPlayernav() {
    topToolView()->setHidden(false);
    bottomToolView()->setHidden(false);
    LockScreenbtn()->setHidden(false);
}

// ---- hit testing ----

bool KXLandScapeControlView::pointInside(CGPoint point, UIEvent*) const {
    NSLog("%lf---%lf", point.x, point.y);
    // The view's bounds play no part, and the limits themselves are outside the strips: at x =
    // 100, y = 64 is claimed and 65 is not, 301 is claimed and 300 is not; at y = 200, x = 69 is
    // claimed and 70 is not.
    return point.y < kTopStrip || point.y > kBottomStripFrom || point.x < kLeftStrip;
}

// Names the places where the strips would turn away a touch on something visible. In a view 375
// high the slider spans y = 288.5 to 313.5, so its upper 11.5 points lie above the bottom strip.
// The fields are read directly because the getters would build views, which a const test must not
// do.
bool KXLandScapeControlView::givesWay(CGPoint point) const {
    // The progress slider of visible bars.
    if (videoSlider_ && bottomToolView_ && videoSlider_->superview() == bottomToolView_ &&
        reachable(*bottomToolView_) && reachable(*videoSlider_) && videoSlider_->isEnabled() &&
        videoSlider_->convertRectToView(videoSlider_->bounds(), this).contains(point))
        return true;
    // The side list where it lies on screen: every row it shows can be chosen.
    return rightPopTableView_ && rightPopTableView_->superview().get() == this && reachable(*rightPopTableView_) &&
           rightPopTableView_->frame().contains(point);
}

UIViewPtr KXLandScapeControlView::hitTest(CGPoint point, UIEvent* event) {
    // Other points take the inherited path, which asks pointInside and so applies the strips.
    if (!reachable(*this) || !givesWay(point)) return UIView::hitTest(point, event);
    // Over the slider and the open list the strips give way; whatever lies
    // in front of them still comes first.
    NSLog("%lf---%lf", point.x, point.y);
    // Last added is frontmost, so the walk runs backwards. Each subview gets the point in its own
    // coordinates and decides for itself.
    const auto& subs = subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hit = (*it)->hitTest(convertPointToView(point, it->get()), event)) return hit;
    }
    // When no subview takes the point, this view keeps it, so a touch on the slider or list area
    // does not fall through to the gestures behind.
    return sharedFromThis();
}

// ---- actions ----

void KXLandScapeControlView::backBtnClickAction(UIButton*) {
    if (auto d = delegate()) d->landScapeExitFullScreenButtonClick();
}

void KXLandScapeControlView::liveBadgeClickAction(UIButton*) {
    if (auto d = delegate()) d->landScapeLiveBadgeClick();
}

void KXLandScapeControlView::landScapePlayOrPauseSmallBtnClickAction(UIButton* sender) {
    if (!sender) return;
    // Flips the small button at once, before the player has answered. The large one follows when
    // syncplayPauseButton is called, which also corrects this one if the player did not change
    // state.
    sender->setSelected(!sender->isSelected());
    if (auto d = delegate()) d->landScapePlayOrPauseSmallBtnClickAction(sender->isSelected());
}

void KXLandScapeControlView::LockScreenButtonClickAction(UIButton* sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    const bool locked = sender->isSelected();
    // Copies of the pointers, so the animation block holds the bars itself instead of referring to
    // this view's fields.
    auto top = topToolView();
    auto bar = bottomToolView();
    UIView::animateWithDuration(static_cast<double>(lockFadeDuration), [top, bar, locked] {
        top->setAlpha(locked ? 0 : 1);
        bar->setAlpha(locked ? 0 : 1);
    });
    // Sent as soon as the fade is set up, without waiting for it to finish.
    if (auto d = delegate()) d->lock(locked);
}

void KXLandScapeControlView::progressSliderValueChangedAction(UISlider* sender) {
    seekBar_.valueChanged(seekBarParts(), sender);
    if (auto d = delegate(); d && sender) d->landScapeProgressSliderValueChanged(sender->value());
}

void KXLandScapeControlView::progressSliderTouchEndedAction(UISlider* sender) {
    const auto value = KXSeekBar::endedValue(sender);
    auto d = delegate();
    // Tests whether there is a value, not whether it is nonzero, so a drag back to the very start
    // still sends 0.
    if (value && d) d->landScapeProgressSliderEndDrag(*value);
}

void KXLandScapeControlView::tapSliderAction(UITapGestureRecognizer* recognizer) {
    const auto fraction = KXControlStyle::tapFraction(recognizer);
    auto d = delegate();
    if (fraction && d) d->landScapeProgressSliderTapAction(*fraction);
}

// ---- the side list ----

std::vector<KXPlayerURLPtr> KXLandScapeControlView::fetchVideoUrls() {
    auto d = delegate();
    return d ? d->landScapeMultipleVideoUrls() : std::vector<KXPlayerURLPtr>{};
}

void KXLandScapeControlView::refreshCurrentResolutionIndex() {
    auto d = delegate();
    currentResolutionIndex_ = d ? d->landScapeGetCurrentVideoIndex() : 0;
}

void KXLandScapeControlView::reloadSideList() {
    // The copy lets the rows be replaced while the table still shows the old ones. It has to come
    // before reloadData, which makes the table ask for counts and cells from shownRows_.
    shownRows_ = rightTableViewDataArray_;
    rowsReplacedSinceReload_ = false;
    rightPopTableView()->reloadData();
}

void KXLandScapeControlView::placeSideList(bool shown) {
    auto self = sharedFromThis();
    // Remade rather than added to, since the shown and hidden right edges would contradict each
    // other. In a view of 812 by 375 the list covers x = 526 to 812 when shown and 812 to 1098
    // when hidden. It is 375 - 30 - 53 = 292 high, a little less than four rows of 76, so four
    // speeds scroll slightly.
    rightPopTableView()->remakeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(sideListWidth);
        make.top().equalTo(self->mas_top()).offset(kListTop);
        make.bottom().equalTo(self->mas_bottom()).offset(-kListBottom);
        make.right().equalTo(self->mas_right()).offset(shown ? 0 : sideListWidth);
    });
}

void KXLandScapeControlView::speedPlayChange() {
    hiddenPlayernav();
    auto d = delegate();
    const auto rates = d ? d->landScapeMultipleRates() : std::vector<std::string>{};
    setRightTableViewDataArray(KXSideListRows(rates.begin(), rates.end()));
    // The mark follows the rate that plays: a new engine (another item, a
    // switch) may not play the row chosen last.
    const float playing = d ? d->landScapeCurrentRate() : 0.0f;
    // A rate of 0 means unknown and leaves the mark where it was; a playing rate of 1.5 moves it
    // to row 1. This comes before the reload so that the cells are marked from the new index.
    if (playing > 0) selectedRateIndex_ = rateIndexNearest(playing);
    reloadSideList();
    popRightTableView();
}

void KXLandScapeControlView::resolutionChange() {
    hiddenPlayernav();
    const auto urls = fetchVideoUrls();
    setRightTableViewDataArray(KXSideListRows(urls.begin(), urls.end()));
    // With one rendition or none there is nothing to choose: the list is neither reloaded nor
    // opened, though the bars are already hidden and the rows replaced. Touches on rows from an
    // earlier opening are then ignored until the next reload.
    if (rightTableViewDataArray_.size() <= 1) return;
    // The mark follows the rendition playing now, not the one last known.
    refreshCurrentResolutionIndex();
    reloadSideList();
    popRightTableView();
}

void KXLandScapeControlView::slideSideList(bool shown) {
    // The animation step runs at once, inside the call.
    UIView::animateWithDuration(sideListSlideDuration, [this, shown] {
        // New constraints alone would take effect at a later layout pass, outside the animation.
        // Laying out inside the step is what makes the list slide instead of jump.
        placeSideList(shown);
        layoutIfNeeded();
    });
}

void KXLandScapeControlView::popRightTableView() {
    slideSideList(true);
    refreshCurrentResolutionIndex();
}

void KXLandScapeControlView::tapRightPopTableViewAction() { slideSideList(false); }

void KXLandScapeControlView::syncSpeedRateBtnText() { speedBtn()->setTitle("倍速", UIControlStateNormal); }

void KXLandScapeControlView::syncResolutionBtnText() {
    // Asks for the entries afresh and leaves the list's own rows alone, so it can run while the
    // list is open.
    const auto urls = fetchVideoUrls();
    resolutionBtn()->setHidden(urls.empty());
    // Titled after the rendition playing now: the index known when the list
    // was built may be an older one.
    refreshCurrentResolutionIndex();
    const int64_t i = currentResolutionIndex_;
    // With an index out of range or a null entry the button keeps its previous title.
    if (i >= 0 && i < static_cast<int64_t>(urls.size()) && urls[static_cast<size_t>(i)])
        resolutionBtn()->setTitle(urls[static_cast<size_t>(i)]->title(), UIControlStateNormal);
}

// The row number alone decides the rate; the text shown in the row is not parsed. The delegate's
// rate texts therefore have to come in this order, and kRateRows has to match the number of cases.
float KXLandScapeControlView::getRateAtIndex(int64_t index) {
    switch (index) {
        case 0: return 2.0f;
        case 1: return 1.5f;
        case 2: return 1.0f;
        case 3: return 0.5f;
        default: return 1.0f;
    }
}

int64_t KXLandScapeControlView::rateIndexNearest(float rate) {
    int64_t nearest = 0;
    for (int64_t i = 1; i < kRateRows; ++i) {
        // The strict comparison gives a tie to the lower row, which is the faster rate: 1.25 is
        // 0.25 from both 1.5 and 1.0 and yields row 1. The result lies between 0 and 3, however
        // far off the rate is.
        if (std::abs(getRateAtIndex(i) - rate) < std::abs(getRateAtIndex(nearest) - rate)) nearest = i;
    }
    return nearest;
}

void KXLandScapeControlView::setSelectedRateIndex(int64_t index) {
    selectedRateIndex_ = index;
    // Rate rows on show get their mark redrawn; rendition rows keep theirs.
    const bool ratesShown =
        !shownRows_.empty() && std::holds_alternative<std::string>(shownRows_.front()) && !rowsReplacedSinceReload_;
    // The first row's type speaks for the whole list, because a list is filled from either
    // renditions or rates. If the rows were replaced meanwhile, no redraw is needed here: the
    // coming reload reads the new index. An index outside the list just leaves no row marked.
    if (ratesShown) rightPopTableView()->reloadData();
}

int64_t KXLandScapeControlView::numberOfSectionsInTableView(UITableView*) { return 1; }

int64_t KXLandScapeControlView::numberOfRowsInSection(UITableView*, int64_t) {
    return static_cast<int64_t>(shownRows_.size());
}

CGFloat KXLandScapeControlView::heightForRowAtIndexPath(UITableView*, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> KXLandScapeControlView::cellForRowAtIndexPath(UITableView* tableView,
                                                                               const NSIndexPath& indexPath) {
    std::shared_ptr<KXResolutionCell> cell;
    if (tableView)
        cell = std::dynamic_pointer_cast<KXResolutionCell>(
            tableView->dequeueReusableCellWithIdentifier(KXResolutionCell::reuseIdentifier));
    // Covers a missing table, nothing to reuse and a cell of another type, so the code below has a
    // cell to fill.
    if (!cell) cell = KXResolutionCell::create(UITableViewCellStyle::Default, KXResolutionCell::reuseIdentifier);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    const int64_t row = indexPath.row;
    if (row < 0 || row >= static_cast<int64_t>(shownRows_.size())) return cell;
    const auto& element = shownRows_[static_cast<size_t>(row)];
    // A reused cell still carries its former row's content, so both branches set the text and the
    // mark. The type of the row also picks which of the two indexes the mark follows.
    if (const auto* entry = std::get_if<KXPlayerURLPtr>(&element)) {
        cell->lblText()->setText(*entry ? (*entry)->title() : std::string());
        cell->setMarked(row == currentResolutionIndex_);
    } else {
        cell->lblText()->setText(std::get<std::string>(element));
        cell->setMarked(row == selectedRateIndex_);
    }
    return cell;
}

void KXLandScapeControlView::didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    // Rows replaced after the last reload are not what the viewer touched.
    if (rowsReplacedSinceReload_) return;
    const int64_t row = indexPath.row;
    if (row < 0 || row >= static_cast<int64_t>(shownRows_.size())) return;
    // A copy, because the delegate calls below may lead back into this view and replace
    // shownRows_, which would leave a reference dangling.
    const auto element = shownRows_[static_cast<size_t>(row)];
    auto d = delegate();
    if (const auto* entry = std::get_if<KXPlayerURLPtr>(&element)) {
        if (!*entry) return;
        // The delegate hears first and the index is stored afterwards, so the touched row ends up
        // marked even if the delegate's handler moved the mark meanwhile.
        if (d) d->landScapeResolutionVideoWithVideoIndex(row);
        currentResolutionIndex_ = row;
        resolutionBtn()->setTitle((*entry)->title(), UIControlStateNormal);
    } else {
        if (d) d->landScapeRate(getRateAtIndex(row));
        selectedRateIndex_ = row;
    }
    // Redraws the mark on the chosen row. Nothing here slides the list away; that is done by
    // tapRightPopTableViewAction.
    reloadSideList();
}
