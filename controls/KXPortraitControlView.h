#pragma once
// The control surface over the embedded (portrait) player: back button and
// title at the top; a bottom bar on a dark gradient with play/pause, the
// elapsed time, the seek slider over the buffer bar, the total time, the
// floating-window and full-screen buttons. Every action goes to the
// delegate; the player view keeps it current through the sync operations.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/KXSeekBar.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/view.h"

// Every message is required; the overlay sends one only while its delegate
// is set and alive.
class KXPortraitControlViewDelegate {
public:
    virtual ~KXPortraitControlViewDelegate() = default;

    virtual void portraitBackButtonClick() = 0;
    // Never sent by the overlay (it has no share button).
    virtual void portraitShareButtonClick() = 0;
    // The button's selected state before the touch: true asks to play,
    // false to pause.
    virtual void portraitPlayPauseButtonClick(bool selected) = 0;
    virtual void portraitProgressSliderBeginDrag() = 0;
    // The slider's value (0..1) when the touch ends, lifted or cancelled.
    virtual void portraitProgressSliderEndDrag(double value) = 0;
    // The slider's value (0..1) as the finger moves it.
    virtual void portraitProgressSliderValueChanged(double value) { (void)value; }
    virtual void portraitFullScreenButtonClick() = 0;
    virtual void portraitFloatingButtonClick() = 0;
    // Where a tap landed as a fraction of the slider's width, unclamped.
    virtual void portraitProgressSliderTapAction(double fraction) = 0;
    // The live badge was touched: back to the live edge.
    virtual void portraitLiveBadgeClick() {}
};

class KXPortraitControlView : public kxp::UIView {
public:
    using ButtonPtr = std::shared_ptr<kxp::UIButton>;
    using LabelPtr = std::shared_ptr<kxp::UILabel>;
    using SliderPtr = std::shared_ptr<kxp::UISlider>;
    using ProgressPtr = std::shared_ptr<kxp::UIProgressView>;

    // init is create() (a zero frame), as the coordinator builds it.
    static std::shared_ptr<KXPortraitControlView> create(kxp::CGRect frame = kxp::CGRectZero);
    // Adds the subviews, wires the actions, lays them out.
    void initWithFrame(kxp::CGRect frame) override;
    const char* className() const override { return "KXPortraitControlView"; }

    // ---- fields; views are built on first read ----
    std::shared_ptr<KXPortraitControlViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<KXPortraitControlViewDelegate>& delegate) { delegate_ = delegate; }
    const ButtonPtr& backBtn();
    void setBackBtn(const ButtonPtr& v) { backBtn_ = v; }
    const kxp::UIViewPtr& bottomToolView();
    void setBottomToolView(const kxp::UIViewPtr& v) { bottomToolView_ = v; }
    // Selected = paused (shows the play image).
    const ButtonPtr& playOrPauseBtn();
    void setPlayOrPauseBtn(const ButtonPtr& v) { playOrPauseBtn_ = v; }
    const LabelPtr& currentTimeLabel();
    void setCurrentTimeLabel(const LabelPtr& v) { currentTimeLabel_ = v; }
    // Value = the played fraction 0..1.
    const SliderPtr& videoSlider();
    void setVideoSlider(const SliderPtr& v) { videoSlider_ = v; }
    // The buffered fraction, under the slider.
    const ProgressPtr& progressView();
    void setProgressView(const ProgressPtr& v) { progressView_ = v; }
    const LabelPtr& totalTimeLabel();
    void setTotalTimeLabel(const LabelPtr& v) { totalTimeLabel_ = v; }
    // In place of the total time while the item is live (hidden otherwise).
    const ButtonPtr& liveBadge();
    void setLiveBadge(const ButtonPtr& v) { liveBadge_ = v; }
    const ButtonPtr& fullScreenBtn();
    void setFullScreenBtn(const ButtonPtr& v) { fullScreenBtn_ = v; }
    const ButtonPtr& FloatingBtn();
    void setFloatingBtn(const ButtonPtr& v) { FloatingBtn_ = v; }
    const LabelPtr& titleLabel();
    void setTitleLabel(const LabelPtr& v) { titleLabel_ = v; }
    // Seconds; 0 until the first syncDurationTime.
    double durationTime() const { return seekBar_.durationTime(); }
    void setDurationTime(double seconds) { seekBar_.setDurationTime(seconds); }

    // ---- sync operations (the player view) ----
    // true = paused.
    void syncplayPauseButton(bool paused);
    void syncbufferProgress(double fraction);
    // Ignored while a finger holds the slider, so the lift seeks where the
    // finger chose. A fraction that is no number shows 0.
    void syncplayProgress(double fraction);
    // Negative seconds change nothing. Ignored while a finger holds the
    // slider: the label then follows the thumb.
    void syncplayTime(int64_t seconds);
    // Negative seconds change nothing.
    void syncDurationTime(int64_t seconds);
    // A live item: the badge for the total, the slider over its window.
    void syncLive(const KXSeekBar::Live& live);
    // "%02zd:%02zd": minutes never folded into hours (6000 s -> "100:00").
    static std::string convertTimeSecond(int64_t seconds);

    // Offered to hosts.
    void playerResetControlView();
    // Back button alpha 1 (true) or 0; bottom bar alpha 0.
    void playEndHideView(bool showBack);

    // Construction steps.
    virtual void makeSubViewsAction();
    virtual void makeSubViewsConstraints();

    // ---- actions ----
    void backBtnClickAction(kxp::UIButton* sender);
    void playPauseButtonClickAction(kxp::UIButton* sender);
    void fullScreenButtonClickAction(kxp::UIButton* sender);
    void FloatingButtonClickAction(kxp::UIButton* sender);
    void liveBadgeClickAction(kxp::UIButton* sender);
    void tapSliderAction(kxp::UITapGestureRecognizer* recognizer);
    void progressSliderTouchBeganAction(kxp::UISlider* sender);
    void progressSliderValueChangedAction(kxp::UISlider* sender);
    void progressSliderTouchEndedAction(kxp::UISlider* sender);

private:
    void makeBottomBarConstraints();
    KXSeekBar::Parts seekBarParts();

    std::weak_ptr<KXPortraitControlViewDelegate> delegate_;
    ButtonPtr backBtn_;
    kxp::UIViewPtr bottomToolView_;
    ButtonPtr playOrPauseBtn_;
    LabelPtr currentTimeLabel_;
    SliderPtr videoSlider_;
    ProgressPtr progressView_;
    LabelPtr totalTimeLabel_;
    ButtonPtr liveBadge_;
    ButtonPtr fullScreenBtn_;
    ButtonPtr FloatingBtn_;
    LabelPtr titleLabel_;
    KXSeekBar seekBar_;
};

using KXPortraitControlViewPtr = std::shared_ptr<KXPortraitControlView>;
