/*
 * Runs the player's on-screen controls: it shows and fades the portrait or landscape bars,
 * previews a seek, switches orientation, and passes button and slider events to the delegate or to
 * the media control protocol. The portrait bars live in this view, while the landscape bars and a
 * black strip behind them go into the key window when there is one. The full-screen flag in
 * status_ picks the set of bars, and showing_ decides whether showControl shows or hides. Showing
 * the bars starts a countdown that hides them again, and each new countdown cancels the one
 * before. thumbnailSecond_ is negative while no seek picture is wanted.
 */
#include "controls/KXBasicMediaControlView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/KXSeekBar.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/screen.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {

constexpr double kShowHideDuration = 0.35;
constexpr TimeInterval kAutoFadeOutDelay = 7.0;
// Scheduling and cancelling must use the same string, as the pending hide is found by object and
// selector.
constexpr const char* kHideControlSelector = "hideControl";
constexpr const char* kAccent = "#01C48E";
// The seek picture's box, in points, above the preview text.
constexpr double kThumbnailWidth = 160;
constexpr double kThumbnailHeight = 90;
// The preview text's distance from the top; in full screen, with a picture,
// lower, so that the picture clears the keep-out bar.
constexpr double kPreviewTextTop = 100;
// The picture is 90 high and ends 4 above the text, so it starts at 100 - 94 = 6 points, under the
// 44-point bar; with the text at 150 it starts at 56, clear of it.
constexpr double kPreviewTextTopUnderBar = 150;

// Shows or hides the status bar with the fade animation.
void fadeStatusBar(bool hidden) {
    UIApplication::sharedApplication().setStatusBarHidden(hidden, UIStatusBarAnimation::Fade);
}

// Shown on screen: neither it nor a view above it hidden or transparent.
bool onScreen(const UIView& v) {
    // Walks from the view up through its superviews, because hiding or fading a parent leaves the
    // child's own flags unchanged.
    for (const UIView* p = &v; p; p = p->superview().get())
        if (p->isHidden() || p->alpha() < 0.01) return false;
    // A view outside a window is not on screen, even with nothing hidden above it.
    return v.window() != nullptr;
}

std::shared_ptr<UIProgressView> makeThinBar() {
    auto bar = UIProgressView::create();
    bar->setProgressTintColor(UIColorHex::colorWithHexString(kAccent));
    bar->setTrackTintColor(UIColorHex::colorWithHexStringandalpha("FFFFFF"));
    return bar;
}

}  // namespace

std::shared_ptr<KXBasicMediaControlView> KXBasicMediaControlView::create() {
    return makeControlView<KXBasicMediaControlView>();
}

KXBasicMediaControlView::~KXBasicMediaControlView() {
    // The pending hide is keyed by this object's address, so it must not outlive the object.
    RunLoop::main().cancelPreviousPerformRequests(this, kHideControlSelector, nullptr);
    // The window would otherwise keep controls that report to nobody, on
    // screen when the player went away in full screen.
    if (auto kw = keyWindow()) {
        // Uses the fields, not the getters, which would build the views just to remove them. The
        // superview check leaves alone a view that has another parent.
        if (landScape_ && landScape_->superview() == kw) landScape_->removeFromSuperview();
        if (keepOut_ && keepOut_->superview() == kw) keepOut_->removeFromSuperview();
    }
}

// The order matters: the window is looked up before addAllSubViews, which chooses the landscape
// controls' parent by it, and the views are in their parents before constraints tie them together.
// The portrait bars start visible, so showing_ starts true; no countdown is started here.
void KXBasicMediaControlView::init() {
    KXMediaControlView::init();
    auto windows = UIApplication::sharedApplication().windows();
    if (!windows.empty()) keyWindow_ = windows.front();
    addAllSubViews();
    addmodel();
    showing_ = true;
    // The thin bottom line stands in for the bars, so it is hidden while they show.
    bottomprogressView()->setHidden(true);
    makeSubViewsAction();
    makeSubViewsConstraints();
    landScapeControlView()->setHidden(true);
    fastView()->setHidden(true);
    if (keepOut_) keepOut_->setHidden(true);
}

// ---- lazily built subviews ----

std::shared_ptr<KXPortraitControlView> KXBasicMediaControlView::portraitControlView() {
    // This getter and the ones below build their view on the first call and return the same one
    // afterwards, so call order does not matter. Code that must not create a view reads the field
    // instead.
    if (!portrait_) portrait_ = KXPortraitControlView::create();
    return portrait_;
}

std::shared_ptr<KXLandScapeControlView> KXBasicMediaControlView::landScapeControlView() {
    if (!landScape_) landScape_ = KXLandScapeControlView::create();
    return landScape_;
}

std::shared_ptr<UIProgressView> KXBasicMediaControlView::bottomprogressView() {
    if (!bottomProgress_) bottomProgress_ = makeThinBar();
    return bottomProgress_;
}

std::shared_ptr<UIView> KXBasicMediaControlView::fastView() {
    if (!fastView_) {
        fastView_ = UIView::create();
        fastView_->setBackgroundColor(UIColor::blackColor()->colorWithAlphaComponent(0.6));
    }
    return fastView_;
}

std::shared_ptr<UIProgressView> KXBasicMediaControlView::fastProgressView() {
    if (!fastProgress_) fastProgress_ = makeThinBar();
    return fastProgress_;
}

std::shared_ptr<UILabel> KXBasicMediaControlView::fastTimeLabel() {
    if (!fastTimeLabel_) {
        fastTimeLabel_ = UILabel::create();
        fastTimeLabel_->setTextColor(UIColor::whiteColor());
        fastTimeLabel_->setFont(UIFont::systemFontOfSize(16));
        fastTimeLabel_->setTextAlignment(NSTextAlignment::Center);
    }
    return fastTimeLabel_;
}

// ---- construction steps ----

void KXBasicMediaControlView::addAllSubViews() {
    auto self = this->self();
    addSubview(portraitControlView());
    portraitControlView()->setDelegate(self);
    // With a window, the landscape controls can cover the whole screen rather than this view's
    // frame.
    if (auto kw = keyWindow()) {
        keepOut_ = UIView::create();
        // The strip is as wide as the screen is tall, which is the long side when this runs in
        // portrait and so spans the top once turned to landscape.
        keepOut_->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().height(), 44));
        keepOut_->setBackgroundColor(UIColor::blackColor());
        keepOut_->setHidden(true);
        kw->addSubview(keepOut_);
        kw->bringSubviewToFront(keepOut_);
        kw->addSubview(landScapeControlView());
        // Raised after the strip so that the landscape controls are drawn over it.
        kw->bringSubviewToFront(landScapeControlView());
    } else {
        // Without a window no strip is made, so every use of keepOut_ tests it for null.
        addSubview(landScapeControlView());
    }
    landScapeControlView()->setDelegate(self);
    addSubview(bottomprogressView());
    addSubview(fastView());
    fastView()->addSubview(fastTimeLabel());
    fastView()->addSubview(fastProgressView());
}

void KXBasicMediaControlView::addmodel() { status_ = KXPlayerStatusModel::create(); }

void KXBasicMediaControlView::makeSubViewsConstraints() {
    auto self = sharedFromThis();
    portraitControlView()->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(self); });
    auto kw = keyWindow();
    // Must match the parent chosen in addAllSubViews: the window if there is one, else this view.
    UIViewPtr landscapeAnchor = kw ? UIViewPtr(kw) : self;
    landScapeControlView()->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(landscapeAnchor); });
    fastView()->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(self); });
    auto preview = fastView();
    fastTimeLabel()->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(32);
        // Only a starting value: previewThumbnail updates this offset when a preview with pictures
        // begins.
        make.top().equalTo(preview->mas_top()).offset(kPreviewTextTop);
        make.centerX().equalTo(preview->mas_centerX());
    });
    auto label = fastTimeLabel();
    fastProgressView()->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(preview->mas_centerX());
        make.width().equalTo(130);
        make.height().equalTo(4);
        make.top().equalTo(label->mas_bottom()).offset(10);
    });
    bottomprogressView()->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(self->mas_left());
        make.right().equalTo(self->mas_right());
        make.bottom().equalTo(self->mas_bottom());
        make.height().equalTo(4);
    });
}

// ---- visibility ----

std::shared_ptr<KXBasicMediaControlView> KXBasicMediaControlView::self() {
    return std::static_pointer_cast<KXBasicMediaControlView>(sharedFromThis());
}

// Reads as portrait until addmodel has made the status.
bool KXBasicMediaControlView::isFullScreen() const { return status_ && status_->isFullScreen(); }

// Strip first, then controls, so that both rise above the window's other views and the controls
// stay above the strip.
void KXBasicMediaControlView::bringLandscapeToFront() {
    auto kw = keyWindow();
    if (!kw) return;
    if (keepOut_) kw->bringSubviewToFront(keepOut_);
    kw->bringSubviewToFront(landScapeControlView());
}

// A toggle: with the bars already showing it hides them instead. Callers that want them shown in
// any case clear the showing flag first, as the orientation changes do.
void KXBasicMediaControlView::showControl() {
    bottomprogressView()->setHidden(true);
    if (isShowing()) {
        hideControl();
        return;
    }
    // A hide left over from an earlier showing would otherwise cut this one short.
    playerCancelAutoFadeOutControlView();
    // The animation blocks hold a weak pointer, so a running fade does not keep the controls
    // alive; if they are gone, the blocks do nothing.
    std::weak_ptr<KXBasicMediaControlView> weak = self();
    UIView::animateWithDuration(
        kShowHideDuration,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->showControlView();
            self->landScapeControlView()->showPlayernav();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Set only when the fade has ended, and the countdown starts here too, so the bars
            // stay fully visible for the whole 7 seconds.
            self->showing_ = true;
            self->autoFadeOutControlView();
        });
}

void KXBasicMediaControlView::showControlView() {
    // Views added to the window since the last showing may lie above the controls.
    bringLandscapeToFront();
    const bool full = isFullScreen();
    landScapeControlView()->setHidden(!full);
    portraitControlView()->setHidden(full);
    if (keepOut_) keepOut_->setHidden(!full);
    fadeStatusBar(false);
    barsDidChange();
}

void KXBasicMediaControlView::hideControl() {
    NSLog("隐藏");
    // Comes before the early return, so the bottom line appears even when the bars are already
    // hidden.
    bottomprogressView()->setHidden(false);
    if (!isShowing()) return;
    playerCancelAutoFadeOutControlView();
    std::weak_ptr<KXBasicMediaControlView> weak = self();
    UIView::animateWithDuration(
        kShowHideDuration,
        [weak] {
            if (auto self = weak.lock()) self->hideControlView();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->showing_ = false;
        });
}

void KXBasicMediaControlView::hideControlView() {
    landScapeControlView()->setHidden(true);
    portraitControlView()->setHidden(true);
    // In full screen the black strip stays while the bars go, and the status bar fades out with
    // them. In portrait neither is touched.
    if (isFullScreen()) {
        if (keepOut_) keepOut_->setHidden(false);
        fadeStatusBar(true);
    }
    barsDidChange();
}

// Despite its name it shows the bars of the current orientation, at once and without starting a
// countdown. It leaves showing_ as it was.
void KXBasicMediaControlView::playEndHideControlView() {
    const bool full = isFullScreen();
    portraitControlView()->setHidden(full);
    landScapeControlView()->setHidden(!full);
    if (keepOut_) keepOut_->setHidden(!full);
    fadeStatusBar(false);
    barsDidChange();
}

// Called after the views' hidden flags are set, so a listener that measures the bars straight away
// gets the new state.
void KXBasicMediaControlView::barsDidChange() {
    if (auto b = basicMediaControlProtocol()) b->controlBarsDidChange();
}

// Tells how far the visible bars reach into the view from its top and bottom, in the view's own
// coordinates. Left and right are never set, and with no bar on screen the top and bottom stay as
// they were made.
UIEdgeInsets KXBasicMediaControlView::coveredEdgesOf(const UIView& view) const {
    UIEdgeInsets covered;
    std::vector<UIViewPtr> bars;
    // The slider and its times stand out of the landscape bottom bar.
    if (landScape_ && isFullScreen())
        bars = {landScape_->topToolView(), landScape_->bottomToolView(), landScape_->videoSlider(),
                landScape_->currentTimeLabel(), landScape_->totalTimeLabel()};
    else if (portrait_) bars = {portrait_->backBtn(), portrait_->titleLabel(), portrait_->bottomToolView()};
    // Constraints set since the last layout pass have not moved the frames yet; without this the
    // bars could be measured at old positions.
    if (auto w = view.window()) w->layoutIfNeeded();
    const CGFloat height = view.bounds().height();
    for (const UIViewPtr& bar : bars) {
        if (!bar || !onScreen(*bar)) continue;
        const CGRect r = bar->convertRectToView(bar->bounds(), &view);
        // A bar that lies wholly outside the view covers nothing. Landscape bars hang in the
        // window, so they need not overlap the view at all.
        if (r.maxY() <= 0 || r.minY() >= height || r.maxX() <= 0 || r.minX() >= view.bounds().width()) continue;
        // A bar belongs to the edge its middle is nearer.
        if (r.minY() + r.maxY() < height) covered.top = std::max(covered.top, r.maxY());
        else covered.bottom = std::max(covered.bottom, height - r.minY());
    }
    return covered;
}

void KXBasicMediaControlView::autoFadeOutControlView() {
    // Restarts the countdown: at most one hide is pending, counted from the latest call.
    playerCancelAutoFadeOutControlView();
    std::weak_ptr<KXBasicMediaControlView> weak = self();
    RunLoop::main().performAfterDelay(this, kHideControlSelector, nullptr, kAutoFadeOutDelay, [weak] {
        if (auto self = weak.lock()) self->hideControl();
    });
}

void KXBasicMediaControlView::playerCancelAutoFadeOutControlView() {
    RunLoop::main().cancelPreviousPerformRequests(this, kHideControlSelector, nullptr);
}

// ---- seek preview and bottom line ----

void KXBasicMediaControlView::showFastView(int64_t current, int64_t total, bool isForward) {
    (void)isForward;  // the preview looks the same both ways
    const std::string currentText = KXSeekBar::timeText(current);
    const std::string totalText = KXSeekBar::timeText(total);
    const std::string whole = currentText + " / " + totalText;
    fastView()->setHidden(false);
    // The highlight goes to the first match of the current time, which stands first in the text,
    // so it is right even when both times read the same.
    setTextColorAndFont(fastTimeLabel(), whole, currentText, UIColorHex::colorWithHexString(kAccent),
                        UIFont::systemFontOfSize(20));
    // No duration yet: an empty bar rather than 0 / 0.
    const double fraction = total != 0 ? double(current) / double(total) : 0.0;
    // At 30 of 120 seconds the bar stands at 0.25.
    fastProgressView()->setProgress(float(fraction));
    previewThumbnail(current);
}

void KXBasicMediaControlView::hideFastView() {
    fastView()->setHidden(true);
    // No picture was asked for in this preview, so there is nothing to clear or cancel.
    if (thumbnailSecond_ < 0) return;
    // Marks the preview as over, which makes the callback in previewThumbnail drop a picture that
    // arrives later.
    thumbnailSecond_ = -1;
    fastThumbnailView()->setHidden(true);
    // Cleared so that the next preview does not open with the last one's picture.
    fastThumbnailView()->setImage(nullptr);
    if (auto basic = basicMediaControlProtocol()) basic->cancelThumbnails();
}

std::shared_ptr<UIImageView> KXBasicMediaControlView::fastThumbnailView() {
    if (!fastThumbnail_) {
        fastThumbnail_ = UIImageView::create();
        fastThumbnail_->setContentMode(UIViewContentMode::ScaleAspectFit);
        // Stays hidden until a picture arrives, so the preview shows no empty box.
        fastThumbnail_->setHidden(true);
    }
    return fastThumbnail_;
}

bool KXBasicMediaControlView::showsThumbnails() {
    auto basic = basicMediaControlProtocol();
    return basic && basic->showsSeekThumbnails();
}

void KXBasicMediaControlView::previewThumbnail(int64_t seconds) {
    auto basic = basicMediaControlProtocol();
    // Drag events within the same second ask for one picture only.
    if (!basic || !basic->showsSeekThumbnails() || seconds == thumbnailSecond_) return;
    // Negative means this is the first picture of a preview. The layout is settled here once and
    // kept until hideFastView resets the second.
    if (thumbnailSecond_ < 0) {
        auto preview = fastView();
        auto label = fastTimeLabel();
        // Added at the first preview that can show one.
        if (!fastThumbnailView()->superview()) {
            preview->addSubview(fastThumbnailView());
            fastThumbnailView()->makeConstraints([&](ConstraintMaker& make) {
                make.centerX().equalTo(preview->mas_centerX());
                make.width().equalTo(kThumbnailWidth);
                make.height().equalTo(kThumbnailHeight);
                make.bottom().equalTo(label->mas_top()).offset(-4);
            });
        }
        // Without a window there is no strip to clear, so the text keeps its normal place even in
        // full screen.
        const double top = isFullScreen() && keepOut_ ? kPreviewTextTopUnderBar : kPreviewTextTop;
        label->updateConstraints(
            [&](ConstraintMaker& make) { make.top().equalTo(preview->mas_top()).offset(top); });
    }
    thumbnailSecond_ = seconds;
    const double scale = UIScreen::mainScreen().scale();
    std::weak_ptr<KXBasicMediaControlView> weak = self();
    // The size is asked for in pixels: at a scale of 2, the 160 x 90 box needs 320 x 180.
    basic->thumbnailAtTime(double(seconds), CGSizeMake(kThumbnailWidth * scale, kThumbnailHeight * scale),
                           [weak](std::shared_ptr<UIImage> image) {
                               auto self = weak.lock();
                               // Late for a preview already gone.
                               if (!self || self->thumbnailSecond_ < 0 || !image) return;
                               self->fastThumbnailView()->setImage(image);
                               self->fastThumbnailView()->setHidden(false);
                           });
}

// Shows the preview while a slider is dragged, but only when pictures are on offer; otherwise
// dragging opens no preview here. A fraction of 0.25 in 600 seconds previews second 150.
void KXBasicMediaControlView::previewSlider(double fraction) {
    auto basic = basicMediaControlProtocol();
    if (!basic || !basic->showsSeekThumbnails()) return;
    const int64_t total = basic->getDuration();
    showFastView(static_cast<int64_t>(double(total) * fraction), total, true);
}

void KXBasicMediaControlView::syncbottomProgress(double fraction) {
    // A fraction of an unknown duration reads as nothing played.
    bottomprogressView()->setProgress(std::isnan(fraction) ? 0.0f : float(fraction));
}

void KXBasicMediaControlView::setTextColorAndFont(const std::shared_ptr<UILabel>& label, const std::string& str,
                                                  const std::string& changeStr, const UIColorPtr& color,
                                                  const UIFontPtr& font) {
    if (!label) return;
    auto text = std::make_shared<NSMutableAttributedString>(str);
    const NSRange range = text->rangeOfString(changeStr);
    // Text that does not contain changeStr is shown whole in the label's own style.
    if (range.location != NSNotFound) {
        text->addAttribute(NSForegroundColorAttributeName, color, range);
        text->addAttribute(NSFontAttributeName, font, range);
    }
    label->setAttributedText(text);
}

// ---- orientation ----

void KXBasicMediaControlView::interfaceOrientation(int64_t orientation) {
    auto& device = UIDevice::currentDevice();
    // A device that cannot be turned by code is left as it is; the callers still change the
    // controls' layout.
    if (!device.respondsToSelector("setOrientation:")) return;
    device.setOrientation(int(orientation));
}

// Turns the device first, then updates the full-screen flag and the bars to match.
void KXBasicMediaControlView::shrinkOrFullScreen(bool fullScreen) {
    interfaceOrientation(fullScreen ? UIInterfaceOrientationLandscapeRight : UIInterfaceOrientationPortrait);
    if (fullScreen) setOrientationLandscapeConstraint();
    else setOrientationPortraitConstraint();
}

void KXBasicMediaControlView::setOrientationLandscapeConstraint() {
    if (auto d = delegate()) d->FullScreenButtonClick();
    // Tests the old state, so it must stay before the flag is set: the status bar is hidden here
    // only on the way into full screen.
    if (!isFullScreen()) UIApplication::sharedApplication().setStatusBarHidden(true);
    if (status_) status_->setFullScreen(true);
    // After the end of playback the bars come up at once, with no fade and no new countdown.
    if (status_ && status_->isPlayDidEnd()) {
        playEndHideControlView();
        return;
    }
    // showControl would take bars marked as showing as a request to hide them. With the flag
    // cleared it swaps the portrait bars for the landscape ones.
    if (isShowing()) setIsShowing(false);
    showControl();
}

void KXBasicMediaControlView::setOrientationPortraitConstraint() {
    if (auto d = delegate()) d->exetFullScreenButtonClick();
    // Must be cleared before the bars are updated below, since they choose their set by this flag.
    if (status_) status_->setFullScreen(false);
    UIApplication::sharedApplication().setStatusBarHidden(false);
    if (status_ && status_->isPlayDidEnd()) {
        playEndHideControlView();
        return;
    }
    // Bars that were up are shown again in portrait form; hidden ones stay hidden, whereas
    // entering full screen brings them up in either case.
    if (isShowing()) {
        setIsShowing(false);
        showControl();
    } else if (keepOut_) {
        // Hidden in portrait shows the bottom line alone: the bar that
        // covered the top in full screen goes too.
        keepOut_->setHidden(true);
    }
}

// ---- full-screen buttons ----

void KXBasicMediaControlView::portraitFullScreenButtonClick() {
    autoFadeOutControlView();
    shrinkOrFullScreen(true);
    if (auto d = delegate()) d->FullScreenButtonClick();
    auto basic = basicMediaControlProtocol();
    // The landscape bars have a play button of their own, so it is set to the player's present
    // state when they take over.
    landScapeControlView()->syncplayPauseButton(basic ? basic->isPlaying() : false);
    // Repeated after the delegate's call, so that the controls end above whatever it may have
    // added to the window.
    bringLandscapeToFront();
}

void KXBasicMediaControlView::landScapeExitFullScreenButtonClick() {
    autoFadeOutControlView();
    shrinkOrFullScreen(false);
    if (auto d = delegate()) d->exetFullScreenButtonClick();
}

// ---- floating window ----

void KXBasicMediaControlView::portraitFloatingButtonClick() {
    auto kw = keyWindow();
    if (!kw) return;
    // Only a player view can live in the window; any other view gives an
    // empty window with its close button.
    auto player = std::dynamic_pointer_cast<KXFloatingPlayerView>(videoView());
    // 224 x 126 is a 16:9 box, placed at the left edge, 100 points down.
    floatingWindow_ = KXfloatingwindow::create(CGRectMake(0, 100, 224, 126), player);
    floatingWindow_->setDelegate(self());
    kw->addSubview(floatingWindow_);
}

void KXBasicMediaControlView::floatingWindowClose() {
    if (floatingWindow_) floatingWindow_->floatingWindowClose();
}

KXFloatingPlayerViewPtr KXBasicMediaControlView::getFloatingWindowPlayer() {
    // Null until a floating window has been opened.
    return floatingWindow_ ? floatingWindow_->getfloatingWindowPlayer() : nullptr;
}

// ---- event translation ----

void KXBasicMediaControlView::playOrPause(bool play) {
    auto basic = basicMediaControlProtocol();
    if (!basic) return;
    if (play) basic->play();
    else basic->pause();
}

void KXBasicMediaControlView::seek(double fraction) {
    if (auto basic = basicMediaControlProtocol()) basic->seekTo(fraction);
}

void KXBasicMediaControlView::seekToLiveEdge() {
    if (auto basic = basicMediaControlProtocol()) basic->seekToLiveEdge();
}

void KXBasicMediaControlView::portraitBackButtonClick() {
    if (auto d = delegate()) d->portraitBackButtonClick();
}

void KXBasicMediaControlView::portraitPlayPauseButtonClick(bool play) { playOrPause(play); }
void KXBasicMediaControlView::portraitProgressSliderEndDrag(double fraction) {
    // Only with pictures on offer does a slider drag open the preview, so only then is it closed
    // here, before the seek.
    if (showsThumbnails()) hideFastView();
    seek(fraction);
}
// A tap has no drag and so no preview to close.
void KXBasicMediaControlView::portraitProgressSliderTapAction(double fraction) { seek(fraction); }
void KXBasicMediaControlView::landScapePlayOrPauseSmallBtnClickAction(bool play) { playOrPause(play); }
void KXBasicMediaControlView::landScapeProgressSliderEndDrag(double fraction) {
    if (showsThumbnails()) hideFastView();
    seek(fraction);
}
void KXBasicMediaControlView::landScapeProgressSliderTapAction(double fraction) { seek(fraction); }

void KXBasicMediaControlView::lock(bool locked) {
    if (auto d = delegate()) d->locked(locked);
    // The lock fades the bars out, and back.
    barsDidChange();
}

void KXBasicMediaControlView::landScapeResolutionVideoWithVideoIndex(int64_t index) {
    if (auto basic = basicMediaControlProtocol()) basic->playResolutionVideoWithVideoIndex(index);
}

void KXBasicMediaControlView::WindowCloseBackButtonClick() {
    if (auto d = delegate()) d->WindowCloseBackButtonClick();
}

void KXBasicMediaControlView::floatingWindowClick() {
    if (auto d = delegate()) d->floatingWindowClick();
}
