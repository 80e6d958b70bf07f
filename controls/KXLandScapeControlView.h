#pragma once
// The full-screen control surface: a top bar (back, title, screenshot and
// more buttons), a lock button at the left edge, a large play/pause
// indicator, a bottom bar with a progress row and a controls row (small
// play/pause, speed, resolution), a dark status strip along the top edge,
// and the side list of speeds or renditions that slides in from the right.
// The screenshot button saves the decoded picture to the photo library (its
// own source file); the more button opens the more panel.
//
// Its hit test claims only a band along the top (y < 65), everything below
// y = 300 and a band along the left edge (x < 70); elsewhere touches fall
// through to the player view and its gestures, except over the progress
// slider and the open side list, which take touches wherever they show.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "controls/KXSeekBar.h"
#include "core/KXPlayerURL.h"
#include "platform/services/ns_error.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class KXResolutionCell;

// Messages whose sends are guarded (the button, slider and lock actions)
// are sent only while the delegate is set and alive. The list, rate,
// screenshot and hardware-decoding messages are answered by the custom
// coordinator; a plain coordinator leaves them out and the defaults here
// (nothing, nullptr, an empty list, 0) stand.
class MoreMoreView;

class KXLandScapeControlViewDelegate {
public:
    virtual ~KXLandScapeControlViewDelegate() = default;

    // Never sent by the overlay: its back button leaves full screen.
    virtual void landScapeBackButtonClick() = 0;
    virtual void landScapeExitFullScreenButtonClick() = 0;
    // The small button's selected state after the touch inverted it: true
    // asks to play, false to pause.
    virtual void landScapePlayOrPauseSmallBtnClickAction(bool selected) = 0;
    // The lock button's new selected state: true = locked.
    virtual void lock(bool locked) = 0;
    // The slider's value (0..1) when the touch ends, lifted or cancelled.
    virtual void landScapeProgressSliderEndDrag(double value) = 0;
    // The slider's value (0..1) as the finger moves it.
    virtual void landScapeProgressSliderValueChanged(double value) { (void)value; }
    // The more panel was just made, for rows of the opener's own.
    virtual void landScapeMorePanelDidOpen(const std::shared_ptr<MoreMoreView>& panel) { (void)panel; }
    // Where a tap landed as a fraction of the slider's width, unclamped.
    virtual void landScapeProgressSliderTapAction(double fraction) = 0;
    // The live badge was touched: back to the live edge.
    virtual void landScapeLiveBadgeClick() {}
    // The index of the chosen rendition row.
    virtual void landScapeResolutionVideoWithVideoIndex(int64_t index) = 0;

    virtual void landScapeRate(float rate) { (void)rate; }
    // The rate that plays now; 0 when unknown (the list keeps its own mark).
    virtual float landScapeCurrentRate() { return 0; }
    // The current picture, or nullptr.
    virtual kxp::UIImagePtr landScapeScreenShot() { return nullptr; }
    virtual void landScapeSwitchHWCodec(bool on) { (void)on; }
    virtual std::vector<KXPlayerURLPtr> landScapeMultipleVideoUrls() { return {}; }
    virtual std::vector<std::string> landScapeMultipleRates() { return {}; }
    virtual int64_t landScapeGetCurrentVideoIndex() { return 0; }
};

// One row of the side list: a rendition entry (shows its title) or a rate
// text (shown unchanged).
using KXSideListRow = std::variant<KXPlayerURLPtr, std::string>;
using KXSideListRows = std::vector<KXSideListRow>;

class KXLandScapeControlView : public kxp::UIView,
                               public kxp::UIGestureRecognizerDelegate,
                               public kxp::UITableViewDataSource,
                               public kxp::UITableViewDelegate {
public:
    using ButtonPtr = std::shared_ptr<kxp::UIButton>;
    using LabelPtr = std::shared_ptr<kxp::UILabel>;
    using SliderPtr = std::shared_ptr<kxp::UISlider>;
    using ProgressPtr = std::shared_ptr<kxp::UIProgressView>;
    using TablePtr = std::shared_ptr<kxp::UITableView>;

    static constexpr kxp::CGFloat sideListWidth = 286;
    static constexpr double sideListSlideDuration = 0.5;
    static constexpr float lockFadeDuration = 0.35f;

    // init is create() (a zero frame), as the coordinator builds it.
    static std::shared_ptr<KXLandScapeControlView> create(kxp::CGRect frame = kxp::CGRectZero);
    // Adds the subviews, wires the actions, lays them out.
    void initWithFrame(kxp::CGRect frame) override;
    const char* className() const override { return "KXLandScapeControlView"; }

    // ---- fields; views are built on first read ----
    const TablePtr& rightPopTableView();
    void setRightPopTableView(const TablePtr& v) { rightPopTableView_ = v; }
    const kxp::UIViewPtr& bottomToolView();
    void setBottomToolView(const kxp::UIViewPtr& v) { bottomToolView_ = v; }
    std::shared_ptr<KXLandScapeControlViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<KXLandScapeControlViewDelegate>& delegate) { delegate_ = delegate; }
    const kxp::UIViewPtr& topToolView();
    void setTopToolView(const kxp::UIViewPtr& v) { topToolView_ = v; }
    const ButtonPtr& backBtn();
    void setBackBtn(const ButtonPtr& v) { backBtn_ = v; }
    const LabelPtr& titleLabel();
    void setTitleLabel(const LabelPtr& v) { titleLabel_ = v; }
    // Selected = playing; it has no action.
    const ButtonPtr& playOrPauseBigBtn();
    void setPlayOrPauseBigBtn(const ButtonPtr& v) { playOrPauseBigBtn_ = v; }
    // Selected = playing.
    const ButtonPtr& playOrPauseSmallBtn();
    void setPlayOrPauseSmallBtn(const ButtonPtr& v) { playOrPauseSmallBtn_ = v; }
    const ButtonPtr& speedBtn();
    void setSpeedBtn(const ButtonPtr& v) { speedBtn_ = v; }
    const LabelPtr& currentTimeLabel();
    void setCurrentTimeLabel(const LabelPtr& v) { currentTimeLabel_ = v; }
    const SliderPtr& videoSlider();
    void setVideoSlider(const SliderPtr& v) { videoSlider_ = v; }
    const ProgressPtr& progressView();
    void setProgressView(const ProgressPtr& v) { progressView_ = v; }
    const LabelPtr& totalTimeLabel();
    void setTotalTimeLabel(const LabelPtr& v) { totalTimeLabel_ = v; }
    // In place of the total time while the item is live (hidden otherwise).
    const ButtonPtr& liveBadge();
    void setLiveBadge(const ButtonPtr& v) { liveBadge_ = v; }
    // Hidden while there is no rendition entry.
    const ButtonPtr& resolutionBtn();
    void setResolutionBtn(const ButtonPtr& v) { resolutionBtn_ = v; }
    const ButtonPtr& screenshotsBtn();
    void setScreenshotsBtn(const ButtonPtr& v) { screenshotsBtn_ = v; }
    const ButtonPtr& MoreAndmoreBtn();
    void setMoreAndmoreBtn(const ButtonPtr& v) { MoreAndmoreBtn_ = v; }
    // Selected = locked.
    const ButtonPtr& LockScreenbtn();
    void setLockScreenbtn(const ButtonPtr& v) { LockScreenbtn_ = v; }
    const kxp::UIViewPtr& statusBackgrundViewView();
    void setStatusBackgrundViewView(const kxp::UIViewPtr& v) { statusBackgrundViewView_ = v; }
    // Seconds; 0 until the first syncDurationTime.
    double durationTime() const { return seekBar_.durationTime(); }
    void setDurationTime(double seconds) { seekBar_.setDurationTime(seconds); }
    // The playing rendition; marks the resolution list's row.
    int64_t currentResolutionIndex() const { return currentResolutionIndex_; }
    void setCurrentResolutionIndex(int64_t index) { currentResolutionIndex_ = index; }
    // The last chosen speed row; marks the speed list's row.
    int64_t selectedRateIndex() const { return selectedRateIndex_; }
    // Moves the mark, in the open speed list too.
    void setSelectedRateIndex(int64_t index);
    // The row nearest the rate that plays, or -1 without rates.
    static int64_t rateIndexNearest(float rate);
    // The rows of the list last opened. The table shows what they were at
    // its last reload; rows replaced since then are not acted on.
    const KXSideListRows& rightTableViewDataArray() const { return rightTableViewDataArray_; }
    void setRightTableViewDataArray(KXSideListRows rows);

    // ---- sync operations (the player view, the coordinator) ----
    // Both play/pause buttons; true = playing.
    void syncplayPauseButton(bool playing);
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
    static std::string convertTimeSecond(int64_t seconds);
    void syncTitle(const std::string& title);
    // No effect.
    void syncOpenCloseBarrageButton(bool open);

    // Offered to hosts.
    void playerResetControlView();
    // Top bar and status strip alpha 1 (true) or 0; bottom bar and large
    // indicator alpha 0.
    void playEndHideView(bool showTop);

    // The top bar, the bottom bar and the lock button (hidden only; alpha,
    // which the lock sets, is left alone).
    void hiddenPlayernav();
    void showPlayernav();

    // The strips above; a log line for every test.
    bool pointInside(kxp::CGPoint point, kxp::UIEvent* event) const override;
    // The strips, except over the progress slider of visible bars (it lies
    // partly above the bottom strip and takes touches over its whole height)
    // and over the side list where it is on screen (every row it shows can
    // be chosen).
    kxp::UIViewPtr hitTest(kxp::CGPoint point, kxp::UIEvent* event) override;

    // Construction steps.
    virtual void makeSubViewsAction();
    virtual void makeSubViewsConstraints();

    // ---- the side list ----
    // Speed button: hide the bars, take the rate rows, reload, slide in.
    void speedPlayChange();
    // Resolution button: hide the bars, take the rendition rows; only with
    // more than one, reload and slide in.
    void resolutionChange();
    // 0.5 s slide to the shown place.
    void popRightTableView();
    // 0.5 s slide beyond the right edge; the player view's every single tap.
    void tapRightPopTableViewAction();
    // Speed button title "倍速".
    void syncSpeedRateBtnText();
    // Resolution button: hidden without entries; titled after the playing one.
    void syncResolutionBtnText();
    // 2.0, 1.5, 1.0, 0.5 for rows 0 to 3; 1.0 for any other.
    static float getRateAtIndex(int64_t index);

    // Table data source and delegate.
    int64_t numberOfSectionsInTableView(kxp::UITableView* tableView) override;
    int64_t numberOfRowsInSection(kxp::UITableView* tableView, int64_t section) override;
    kxp::CGFloat heightForRowAtIndexPath(kxp::UITableView* tableView, const kxp::NSIndexPath& indexPath) override;
    std::shared_ptr<kxp::UITableViewCell> cellForRowAtIndexPath(kxp::UITableView* tableView,
                                                               const kxp::NSIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kxp::UITableView* tableView, const kxp::NSIndexPath& indexPath) override;

    // ---- screenshot, hardware decoding, more panel ----
    static constexpr kxp::CGSize thumbnailSize{143, 75};
    static constexpr kxp::CGFloat thumbnailInset = 9;
    static constexpr double thumbnailShownFor = 2.0;
    static constexpr double thumbnailSlideDuration = 0.5;
    static constexpr double saveFailedToastFor = 1.0;  // as the player view's toasts

    // Screenshot button: asks for photo-library access, then checks the answer.
    void screenShot();
    // Asks again on every touch: not determined, restricted or denied show the
    // permission alert, authorised takes the picture, limited does nothing.
    void checkPHAuthorizationStatus();
    // The delegate's picture, written to the photo library at once.
    void handleScreenShot();
    // image:didFinishSavingWithError:contextInfo:, the library's answer:
    // "保存成功" or "保存失败" in the log (the library logs the reason). A saved
    // picture shows as a framed thumbnail at the lower left for 2 s, then
    // slides out to the left in 0.5 s; a failure is a toast "保存失败" over
    // the screen, and no thumbnail.
    void image(const kxp::UIImagePtr& image, const kxp::NSErrorPtr& error, void* contextInfo);
    // The permission alert, from getCurrentVC's controller (not shown without one).
    void showAlert(const std::string& title, const std::string& message);
    // The controller of the key window, or of the first normal-level window
    // when the key window is above the normal level; nullptr without windows.
    kxp::UIViewControllerPtr getCurrentVC();
    // More button: a new more panel in the key window, its switch wired to
    // swicthHWCodec; the bars and the lock button hide until the next show.
    void MoreAndmoreClickAction(kxp::UIButton* sender);
    // Tells the delegate, then stores the state under "swicthHWCodecIsOn"
    // and synchronizes the defaults.
    void swicthHWCodec(kxp::UISwitch* sender);

    // ---- actions ----
    void backBtnClickAction(kxp::UIButton* sender);
    void liveBadgeClickAction(kxp::UIButton* sender);
    void LockScreenButtonClickAction(kxp::UIButton* sender);
    void landScapePlayOrPauseSmallBtnClickAction(kxp::UIButton* sender);
    void progressSliderValueChangedAction(kxp::UISlider* sender);
    void progressSliderTouchEndedAction(kxp::UISlider* sender);
    void tapSliderAction(kxp::UITapGestureRecognizer* recognizer);

private:
    void makeTopBarConstraints();
    void makeBottomBarConstraints();
    KXSeekBar::Parts seekBarParts();
    bool givesWay(kxp::CGPoint point) const;
    void placeSideList(bool shown);
    void slideSideList(bool shown);
    void reloadSideList();
    void refreshCurrentResolutionIndex();
    std::vector<KXPlayerURLPtr> fetchVideoUrls();
    void showThumbnail(const kxp::UIImagePtr& picture);
    void placeThumbnail(const kxp::UIViewPtr& thumbnail, bool shown);
    void slideThumbnailOut(const std::weak_ptr<kxp::UIView>& thumbnail);

    TablePtr rightPopTableView_;
    kxp::UIViewPtr bottomToolView_;
    std::weak_ptr<KXLandScapeControlViewDelegate> delegate_;
    kxp::UIViewPtr topToolView_;
    ButtonPtr backBtn_;
    LabelPtr titleLabel_;
    ButtonPtr playOrPauseBigBtn_;
    ButtonPtr playOrPauseSmallBtn_;
    ButtonPtr speedBtn_;
    LabelPtr currentTimeLabel_;
    SliderPtr videoSlider_;
    ProgressPtr progressView_;
    LabelPtr totalTimeLabel_;
    ButtonPtr liveBadge_;
    ButtonPtr resolutionBtn_;
    ButtonPtr screenshotsBtn_;
    ButtonPtr MoreAndmoreBtn_;
    ButtonPtr LockScreenbtn_;
    kxp::UIViewPtr statusBackgrundViewView_;
    KXSeekBar seekBar_;
    int64_t currentResolutionIndex_ = 0;
    int64_t selectedRateIndex_ = 0;
    KXSideListRows rightTableViewDataArray_;
    // What the table shows: the rows at its last reload.
    KXSideListRows shownRows_;
    // The rows were replaced after the last reload.
    bool rowsReplacedSinceReload_ = false;
};

using KXLandScapeControlViewPtr = std::shared_ptr<KXLandScapeControlView>;
