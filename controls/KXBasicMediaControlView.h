#pragma once
// KXBasicMediaControlView, the coordinator: one lies over each player view
// and fills it. It owns the portrait overlay (inside it), the landscape
// overlay and a black keep-out bar (both in the application's first window,
// above everything there; inside the coordinator when there was no window),
// a seek preview, a bottom progress line shown while the controls are
// hidden, and the floating window it makes on demand. It shows and hides the
// controls, forces the device's orientation and turns what the overlays and
// the floating window report into calls on the player view.
//
// Visibility (`showing` with the full-screen flag of its own status record):
//
//   shown, portrait       portrait overlay
//   shown, full screen    landscape overlay and keep-out bar
//   hidden, portrait      bottom progress line
//   hidden, full screen   bottom progress line and keep-out bar; no status bar
//
// Show and hide run in 0.35 s animation blocks that only flip `hidden`, so
// the overlays change at once and only the status bar fades; `showing`
// changes when the block completes. Every completed show schedules a
// hideControl 7 s later as a delayed perform; a show or hide cancels it
// first, so at most one is pending. The coordinator starts shown, in
// portrait, with nothing pending.
//
// The landscape overlay and the bar stay in the window as long as the
// coordinator lives; it takes them out when it goes.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/KXLandScapeControlView.h"
#include "controls/KXMediaControlView.h"
#include "controls/KXPortraitControlView.h"
#include "core/KXPlayerStatusModel.h"
#include "core/KXPlayerTrack.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "widgets/KXfloatingwindow.h"

// Playback queries and commands; the player view answers them.
class KXBasicMediaControlProtocol {
public:
    virtual ~KXBasicMediaControlProtocol() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // A fraction 0..1 of the duration.
    virtual void seekTo(double fraction) = 0;
    // Whole seconds.
    virtual int64_t getDuration() = 0;
    // Seconds.
    virtual float getCurrentPosition() = 0;
    virtual bool isPlaying() = 0;
    // Percent of the item.
    virtual float bufferPercentage() = 0;
    virtual bool canPause() = 0;
    virtual bool canSeekBackWard() = 0;
    virtual bool canSeekForward() = 0;
    // An index into the media model's videoUrls.
    virtual void playResolutionVideoWithVideoIndex(int64_t index) = 0;
    // A live item plays from its live edge again; a player that plays
    // nothing live leaves it out.
    virtual void seekToLiveEdge() {}

    // The seek preview's picture. A player without one leaves these out:
    // no picture is shown, and the slider shows no preview.
    virtual bool showsSeekThumbnails() { return false; }
    // The picture at `seconds`, at most maxPixels, to `handler` when it is
    // decoded; a newer request replaces one still waiting.
    virtual void thumbnailAtTime(double seconds, kxp::CGSize maxPixels,
                                 std::function<void(std::shared_ptr<kxp::UIImage> image)> handler) {
        (void)seconds, (void)maxPixels, (void)handler;
    }
    virtual void cancelThumbnails() {}

    // The track choice in the more panel. A player without it leaves these
    // out: the panel has no rows for it.
    virtual bool showsTrackChoice() { return false; }
    virtual std::vector<KXPlayerTrack> tracksOfKind(KXPlayerTrackKind kind) {
        (void)kind;
        return {};
    }
    // -1: none (subtitles off).
    virtual int selectedTrackOfKind(KXPlayerTrackKind kind) {
        (void)kind;
        return -1;
    }
    virtual void selectTrackOfKind(KXPlayerTrackKind kind, int id) { (void)kind, (void)id; }

    // The controls' bars were shown or hidden (coveredEdgesOf says where).
    virtual void controlBarsDidChange() {}
};

// Events of the control surface; the player view answers them.
class KXBasicMediaControlDelegate {
public:
    virtual ~KXBasicMediaControlDelegate() = default;
    // The controls switch to landscape (full screen).
    virtual void FullScreenButtonClick() = 0;
    // The controls switch to portrait.
    virtual void exetFullScreenButtonClick() = 0;
    virtual void portraitBackButtonClick() = 0;
    // The landscape lock was switched on (true) or off.
    virtual void locked(bool locked) = 0;
    virtual void WindowCloseBackButtonClick() = 0;
    virtual void floatingWindowClick() = 0;
};

class KXBasicMediaControlView : public KXMediaControlView,
                                public KXPortraitControlViewDelegate,
                                public KXLandScapeControlViewDelegate,
                                public KXfloatingwindowDelegate {
public:
    static std::shared_ptr<KXBasicMediaControlView> create();
    const char* className() const override { return "KXBasicMediaControlView"; }
    ~KXBasicMediaControlView() override;

    // Builds the coordinator (see the construction steps in the source).
    void init() override;

    // ---- fields ----
    bool isShowing() const override { return showing_; }
    void setShowing(bool showing) { showing_ = showing; }
    void setIsShowing(bool showing) { showing_ = showing; }

    std::shared_ptr<KXBasicMediaControlProtocol> basicMediaControlProtocol() const { return basic_.lock(); }
    void setBasicMediaControlProtocol(const std::weak_ptr<KXBasicMediaControlProtocol>& p) { basic_ = p; }
    void setBasicControl(const std::weak_ptr<KXBasicMediaControlProtocol>& p) { basic_ = p; }

    std::shared_ptr<KXBasicMediaControlDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<KXBasicMediaControlDelegate>& d) { delegate_ = d; }

    // Made on first read.
    std::shared_ptr<KXPortraitControlView> portraitControlView();
    void setPortraitControlView(std::shared_ptr<KXPortraitControlView> v) { portrait_ = std::move(v); }
    std::shared_ptr<KXLandScapeControlView> landScapeControlView();
    void setLandScapeControlView(std::shared_ptr<KXLandScapeControlView> v) { landScape_ = std::move(v); }
    std::shared_ptr<kxp::UIProgressView> bottomprogressView();
    void setBottomprogressView(std::shared_ptr<kxp::UIProgressView> v) { bottomProgress_ = std::move(v); }
    std::shared_ptr<kxp::UIView> fastView();
    void setFastView(std::shared_ptr<kxp::UIView> v) { fastView_ = std::move(v); }
    std::shared_ptr<kxp::UIProgressView> fastProgressView();
    void setFastProgressView(std::shared_ptr<kxp::UIProgressView> v) { fastProgress_ = std::move(v); }
    std::shared_ptr<kxp::UILabel> fastTimeLabel();
    void setFastTimeLabel(std::shared_ptr<kxp::UILabel> v) { fastTimeLabel_ = std::move(v); }
    // The picture at the target, above the preview text: in the preview
    // from the first one that can show it, hidden until a picture arrives.
    std::shared_ptr<kxp::UIImageView> fastThumbnailView();

    // The floating window last made; nullptr until the floating button is used.
    std::shared_ptr<KXfloatingwindow> floatingwindow() const { return floatingWindow_; }
    void setFloatingwindow(std::shared_ptr<KXfloatingwindow> w) { floatingWindow_ = std::move(w); }
    // The view handed to a new floating window (weak).
    kxp::UIViewPtr videoView() const { return videoView_.lock(); }
    void setVideoView(const kxp::UIViewPtr& v) { videoView_ = v; }
    const KXPlayerStatusModelPtr& playerStatusModel() const { return status_; }
    void setPlayerStatusModel(KXPlayerStatusModelPtr m) { status_ = std::move(m); }
    // Exists only when there was a key window at creation.
    const kxp::UIViewPtr& KeepOutView() const { return keepOut_; }
    void setKeepOutView(kxp::UIViewPtr v) { keepOut_ = std::move(v); }
    // The application's first window when the coordinator was made, or
    // nullptr. Held weakly: the window holds the player view, which holds
    // this coordinator.
    kxp::UIWindowPtr keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const kxp::UIWindowPtr& w) { keyWindow_ = w; }

    // ---- visibility ----
    // A toggle: hides when showing.
    void showControl();
    void hideControl();
    void showControlView();
    void hideControlView();
    // The controls of the orientation, at once, leaving `showing` and the
    // fade-out alone.
    void playEndHideControlView();
    void autoFadeOutControlView();
    void playerCancelAutoFadeOutControlView();
    // What the bars on screen cover of `view`'s bounds, from its top and from
    // its bottom (left and right stay 0), in its points; 0 where none shows.
    // Lays the window out first, so that bars just shown are where they go.
    kxp::UIEdgeInsets coveredEdgesOf(const kxp::UIView& view) const;

    // ---- seek preview and bottom line ----
    // Also asks for the picture at `current` when the player offers one.
    void showFastView(int64_t current, int64_t total, bool isForward);
    void hideFastView();
    void syncbottomProgress(double fraction);
    // The first occurrence of changeStr in str gets the colour and the font.
    void setTextColorAndFont(const std::shared_ptr<kxp::UILabel>& label, const std::string& str,
                             const std::string& changeStr, const kxp::UIColorPtr& color,
                             const kxp::UIFontPtr& font);

    // ---- orientation ----
    // Forces the device orientation when the device answers "setOrientation:".
    void interfaceOrientation(int64_t orientation);
    // true: landscape right and full screen; false: portrait.
    void shrinkOrFullScreen(bool fullScreen);
    void setOrientationLandscapeConstraint();
    void setOrientationPortraitConstraint();

    // ---- floating window ----
    void floatingWindowClose();
    // The view the floating window hands back, nullptr without a window.
    KXFloatingPlayerViewPtr getFloatingWindowPlayer();

    // ---- construction steps ----
    virtual void addAllSubViews();
    virtual void addmodel();
    virtual void makeSubViewsAction() {}
    virtual void makeSubViewsConstraints();
    virtual void testMethod1() {}

    // ---- KXPortraitControlViewDelegate ----
    void portraitBackButtonClick() override;
    void portraitShareButtonClick() override {}
    void portraitPlayPauseButtonClick(bool play) override;
    void portraitProgressSliderBeginDrag() override {}
    void portraitProgressSliderEndDrag(double fraction) override;
    // With seek pictures on, the slider shows the preview while it moves.
    void portraitProgressSliderValueChanged(double fraction) override { previewSlider(fraction); }
    void portraitFullScreenButtonClick() override;
    void portraitFloatingButtonClick() override;
    void portraitProgressSliderTapAction(double fraction) override;
    void portraitLiveBadgeClick() override { seekToLiveEdge(); }

    // ---- KXLandScapeControlViewDelegate (the list, rate, screenshot and
    // hardware-decoding answers are the custom coordinator's) ----
    void landScapeBackButtonClick() override {}
    void landScapeExitFullScreenButtonClick() override;
    void landScapePlayOrPauseSmallBtnClickAction(bool play) override;
    void lock(bool locked) override;
    void landScapeProgressSliderEndDrag(double fraction) override;
    void landScapeProgressSliderValueChanged(double fraction) override { previewSlider(fraction); }
    // With the track choice on: a row for the audio track and one for the
    // subtitles (KXBasicMediaControlView+Tracks.cpp).
    void landScapeMorePanelDidOpen(const std::shared_ptr<MoreMoreView>& panel) override;
    void landScapeProgressSliderTapAction(double fraction) override;
    void landScapeLiveBadgeClick() override { seekToLiveEdge(); }
    void landScapeResolutionVideoWithVideoIndex(int64_t index) override;

    // ---- KXfloatingwindowDelegate ----
    void WindowCloseBackButtonClick() override;
    void floatingWindowClick() override;

private:
    std::shared_ptr<KXBasicMediaControlView> self();
    void seekToLiveEdge();
    bool isFullScreen() const;
    void playOrPause(bool play);
    void seek(double fraction);
    void bringLandscapeToFront();
    void previewThumbnail(int64_t seconds);
    void previewSlider(double fraction);
    bool showsThumbnails();
    void barsDidChange();

    bool showing_ = false;
    std::weak_ptr<KXBasicMediaControlProtocol> basic_;
    std::shared_ptr<KXPortraitControlView> portrait_;
    std::shared_ptr<KXLandScapeControlView> landScape_;
    std::shared_ptr<KXfloatingwindow> floatingWindow_;
    std::weak_ptr<KXBasicMediaControlDelegate> delegate_;
    std::shared_ptr<kxp::UIProgressView> bottomProgress_;
    kxp::UIViewWeak videoView_;
    KXPlayerStatusModelPtr status_;
    std::shared_ptr<kxp::UIView> fastView_;
    kxp::UIViewPtr keepOut_;
    std::shared_ptr<kxp::UIProgressView> fastProgress_;
    std::shared_ptr<kxp::UILabel> fastTimeLabel_;
    std::shared_ptr<kxp::UIImageView> fastThumbnail_;
    int64_t thumbnailSecond_ = -1;  // asked for since the preview showed; -1: nothing
    std::weak_ptr<kxp::UIWindow> keyWindow_;
};
