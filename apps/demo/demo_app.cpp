#include "apps/demo/demo_app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/now_playing.h"
#include "platform/services/photo_library.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "widgets/MoreMoreView.h"

using namespace kxp;

namespace kxdemo {

namespace {

constexpr double kSeekStep = 5;
constexpr double kVolumeStep = 0.1;
constexpr CGFloat kMargin = 16;

std::shared_ptr<UILabel> makeLabel(CGRect frame, const std::string& text, UIFontPtr font, UIColorPtr color,
                                   int lines = 1) {
    auto label = UILabel::create(frame);
    label->setText(text);
    label->setFont(std::move(font));
    label->setTextColor(std::move(color));
    label->setNumberOfLines(lines);
    label->setUserInteractionEnabled(false);
    return label;
}

// Presses a button as a finished touch would.
bool press(const std::shared_ptr<UIButton>& button) {
    if (!button || !(button->allControlEvents() & UIControlEventTouchUpInside)) return false;
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    return true;
}

}  // namespace

std::shared_ptr<DemoApp> DemoApp::create(std::vector<DemoItem> items, Hooks hooks) {
    std::shared_ptr<DemoApp> app(new DemoApp(std::move(items), std::move(hooks)));
    app->buildHome();
    std::weak_ptr<DemoApp> weak = app;
    NotificationCenter::defaultCenter().addObserver(app.get(), kxe::PlaybackDidFinishNotification, nullptr,
                                                    [weak](const Notification& n) {
                                                        if (auto self = weak.lock()) self->playbackFinished(n);
                                                    });
    NotificationCenter::defaultCenter().addObserver(app.get(), UIDeviceOrientationDidChangeNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto self = weak.lock()) self->layoutForScreen();
                                                    });
    // The desktop's next and previous keys walk the list; the player view
    // answers the others itself.
    auto step = [weak](int by) {
        return [weak, by](const MPRemoteCommandEvent&) {
            auto self = weak.lock();
            if (!self || !self->stepItem(by)) return MPRemoteCommandHandlerStatus::NoSuchContent;
            return MPRemoteCommandHandlerStatus::Success;
        };
    };
    auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
    commands.nextTrackCommand().addTarget(app.get(), step(1));
    commands.previousTrackCommand().addTarget(app.get(), step(-1));
    return app;
}

DemoApp::DemoApp(std::vector<DemoItem> items, Hooks hooks) : items_(std::move(items)), hooks_(std::move(hooks)) {}

DemoApp::~DemoApp() {
    NotificationCenter::defaultCenter().removeObserver(this);
    MPRemoteCommandCenter::sharedCommandCenter().removeTarget(this);
    endPlayer();
}

void DemoApp::buildHome() {
    window_ = UIWindow::create();
    window_->setRootViewController(UIViewController::create());  // alerts are presented from it
    window_->setBackgroundColor(UIColor::whiteColor());
    window_->makeKeyAndVisible();
    const CGRect b = window_->bounds();
    const CGFloat top = window_->safeAreaInsets().top;
    homePage_ = UIView::create(b);
    homePage_->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
    window_->addSubview(homePage_);
    // A dark header under the status bar, whose text is white.
    auto header = UIView::create(CGRectMake(0, 0, b.width(), top + 44));
    header->setBackgroundColor(UIColor::colorWithRed(0.11, 0.12, 0.16, 1));
    header->setUserInteractionEnabled(false);
    homePage_->addSubview(header);
    homePage_->addSubview(makeLabel(CGRectMake(kMargin, top + 6, b.width() - 2 * kMargin, 32), "KXPlayer demo",
                                    UIFont::boldSystemFontOfSize(22), UIColor::whiteColor()));
    const CGFloat listTop = top + 48, footer = 56;
    const CGFloat rowHeight =
        std::min<CGFloat>(72, (b.height() - listTop - footer) / static_cast<CGFloat>(std::max<size_t>(items_.size(), 1)));
    for (size_t i = 0; i < items_.size(); ++i)
        homePage_->addSubview(makeRow(i, CGRectMake(0, listTop + i * rowHeight, b.width(), rowHeight - 1)));
    homeStatus_ = makeLabel(CGRectMake(kMargin, b.height() - footer, b.width() - 2 * kMargin, 20), "",
                            UIFont::systemFontOfSize(13), UIColor::colorWithRed(0.1, 0.45, 0.2, 1));
    homePage_->addSubview(homeStatus_);
    homePage_->addSubview(makeLabel(CGRectMake(kMargin, b.height() - footer + 22, b.width() - 2 * kMargin, 30),
                                    "space play  \u2190\u2192 seek 5 s  \u2191\u2193 volume  f full screen  r turn\n"
                                    "l lock  s screenshot  [ ] speed  m more  i statistics  Esc back / quit",
                                    UIFont::systemFontOfSize(10), UIColor::grayColor(), 2));
}

UIViewPtr DemoApp::makeRow(size_t index, CGRect frame) {
    auto row = UIControl::create(frame);
    row->setBackgroundColor(UIColor::whiteColor());
    const CGFloat w = frame.width() - 2 * kMargin;
    row->addSubview(makeLabel(CGRectMake(kMargin, 10, w, 22), items_[index].title, UIFont::boldSystemFontOfSize(16),
                              UIColor::blackColor()));
    row->addSubview(makeLabel(CGRectMake(kMargin, 34, w, 18), items_[index].line, UIFont::systemFontOfSize(12),
                              UIColor::darkGrayColor()));
    std::weak_ptr<DemoApp> weak = weak_from_this();
    row->addAction(this, [weak, index](UIControl*, UIEvent*) {
        if (auto self = weak.lock()) self->openItem(index);
    }, UIControlEventTouchUpInside);
    return row;
}

CGRect DemoApp::portraitPlayerFrame() const {
    const CGRect b = homePage_->bounds();  // the home page keeps the portrait size
    return CGRectMake(0, window_->safeAreaInsets().top, b.width(), b.width() * 9 / 16);
}

void DemoApp::layoutForScreen() {
    if (!detailPage_ || !playerView_) return;
    const CGRect screen = UIScreen::mainScreen().bounds();
    const bool landscape = screen.width() > screen.height();
    detailPage_->setFrame(landscape ? screen : homePage_->frame());
    if (!floating_) playerView_->setFrame(landscape ? CGRectMake(0, 0, screen.width(), screen.height()) : portraitPlayerFrame());
    window_->layoutIfNeeded();
}

void DemoApp::buildDetail(const DemoItem& item) {
    const CGRect b = homePage_->bounds();
    const CGFloat top = window_->safeAreaInsets().top;
    const CGFloat h = portraitPlayerFrame().height();
    detailPage_ = UIView::create(b);
    detailPage_->setBackgroundColor(UIColor::whiteColor());
    auto band = UIView::create(CGRectMake(0, 0, b.width(), top));  // black behind the status bar
    band->setBackgroundColor(UIColor::blackColor());
    detailPage_->addSubview(band);
    CGFloat y = top + h + 12;
    detailPage_->addSubview(makeLabel(CGRectMake(kMargin, y, b.width() - 2 * kMargin, 26), item.title,
                                      UIFont::boldSystemFontOfSize(20), UIColor::blackColor()));
    y += 32;
    detailPage_->addSubview(makeLabel(CGRectMake(kMargin, y, b.width() - 2 * kMargin, 80), item.description,
                                      UIFont::systemFontOfSize(14), UIColor::darkGrayColor(), 0));
    y += 92;
    // Room for a failure with a long address.
    detailStatus_ = makeLabel(CGRectMake(kMargin, y, b.width() - 2 * kMargin, 84), "", UIFont::boldSystemFontOfSize(15),
                              UIColor::colorWithRed(0.75, 0.1, 0.1, 1), 4);
    detailPage_->addSubview(detailStatus_);
    retryButton_ = UIButton::buttonWithType();
    retryButton_->setFrame(CGRectMake(kMargin, y + 92, 120, 36));
    retryButton_->setTitle("Try again", UIControlStateNormal);
    retryButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    retryButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    retryButton_->setBackgroundColor(UIColor::colorWithRed(0.75, 0.1, 0.1, 1));
    retryButton_->layer()->setCornerRadius(8);
    retryButton_->setHidden(true);
    std::weak_ptr<DemoApp> weak = weak_from_this();
    retryButton_->addAction(this, [weak](UIControl*, UIEvent*) {
        if (auto self = weak.lock()) self->openItem(self->current_);
    }, UIControlEventTouchUpInside);
    detailPage_->addSubview(retryButton_);

    auto model = item.makeModel();
    playerView_ = KXPlayerView::create(portraitPlayerFrame(), model, playerConfig(), hooks_.engineFactory);
    detailPage_->addSubview(playerView_);
    playerView_->setDelegate(weak_from_this());
    window_->addSubview(detailPage_);
    playerView_->playWithModel(model);
    // The overlays carry a placeholder title until the host gives its own.
    if (auto portrait = playerView_->currentPortraitControlView()) portrait->titleLabel()->setText(item.title);
    if (auto land = playerView_->currentLandScapeControlView()) land->syncTitle(item.title);
    // The host hears of the floating window only through the button itself.
    if (auto portrait = playerView_->currentPortraitControlView(); portrait && portrait->FloatingBtn()) {
        portrait->FloatingBtn()->addAction(this, [weak](UIControl*, UIEvent*) {
            if (auto self = weak.lock()) self->wentFloating();
        }, UIControlEventTouchUpInside);
    }
}

KXPlayerConfigPtr DemoApp::playerConfig() {
    // The usual tuning, with what the player does beyond it turned on.
    auto config = KXPlayer::defaultPlayerConfig();
    config->setRemembersPosition(true);
    config->setHealsPlayback(true);
    config->setShowsSeekThumbnails(true);
    config->setShowsTrackChoice(true);
    config->setShowsSubtitles(true);
    config->setOffersAutomaticRendition(true);
    return config;
}

void DemoApp::openItem(size_t index) {
    if (index >= items_.size()) return;
    endPlayer();  // a floating video gives way to the new one
    current_ = index;
    failures_.erase(index);
    homeStatus_->setText("");
    buildDetail(items_[index]);
    NSLog("kxdemo: opened \"%s\"", items_[index].title.c_str());
}

bool DemoApp::stepItem(int by) {
    // Only from an item's own screen: the list and the floating window stay as they are.
    if (screen() != Screen::Detail || floating_) return false;
    const auto next = static_cast<int64_t>(current_) + by;
    if (next < 0 || next >= static_cast<int64_t>(items_.size())) return false;
    openItem(static_cast<size_t>(next));
    return true;
}

void DemoApp::endPlayer() {
    if (playerView_) {
        if (floating_) playerView_->floatingWindowClose();
        playerView_->destroyVideo();
    }
    playerView_.reset();
    if (detailPage_) detailPage_->removeFromSuperview();
    detailPage_.reset();
    detailStatus_.reset();
    retryButton_.reset();
    floating_ = false;
}

void DemoApp::backToList() {
    if (floating_) return;  // the video plays on over the list
    endPlayer();
}

void DemoApp::wentFloating() {
    // The floating window now holds the player view; the detail screen waits
    // (kept, off the screen) for the tap that brings it back.
    if (!playerView_ || !detailPage_ || playerView_->superview() == detailPage_) return;
    floating_ = true;
    detailPage_->removeFromSuperview();
    homeStatus_->setText("Tap the floating window to go back to it; \u00d7 closes it.");
}

void DemoApp::portraitBackButtonClick() { backToList(); }

void DemoApp::WindowCloseBackButtonClick() {
    if (!floating_) return;
    endPlayer();
    homeStatus_->setText("The floating window was closed.");
}

void DemoApp::floatingWindowClick() {
    if (!floating_ || !playerView_ || !detailPage_) return;
    auto back = playerView_->getFloatingWindowPlayer();  // its old frame and controls again
    if (!back) return;
    detailPage_->addSubview(back);
    playerView_->floatingWindowClose();
    floating_ = false;
    homeStatus_->setText("");
    window_->addSubview(detailPage_);
    layoutForScreen();
}

void DemoApp::playbackFinished(const Notification& n) {
    if (!playerView_ || !playerView_->getPlayer()) return;
    const auto& engine = playerView_->getPlayer()->player();
    if (!engine || n.object != static_cast<const void*>(engine.get())) return;
    // A failure comes through the player view's host event, in words.
    if (n.userInfo.integerForKey(kxe::PlaybackDidFinishReasonUserInfoKey) != kxe::FinishReasonPlaybackEnded) return;
    showStatus("The item has ended. Press play to watch it again.");
    say("Ended");
}

void DemoApp::playbackFailed(const std::string& description) {
    if (!playerView_) return;
    failures_[current_] = description;
    showStatus("Cannot play this item: " + description);
    if (retryButton_) retryButton_->setHidden(false);
    say("Playback failed");
}

void DemoApp::showStatus(const std::string& text) {
    std::printf("kxdemo: %s\n", text.c_str());
    std::fflush(stdout);  // in order with the log lines on stderr
    if (detailStatus_) detailStatus_->setText(text);
    if (floating_) homeStatus_->setText(text);
}

std::string DemoApp::failureOf(size_t index) const {
    auto it = failures_.find(index);
    return it == failures_.end() ? "" : it->second;
}

void DemoApp::say(const std::string& text) {
    if (playerView_) playerView_->showToast(text);
}

// ---- keys ----

bool DemoApp::isFullScreen() const {
    const CGRect b = UIScreen::mainScreen().bounds();
    return b.width() > b.height();
}

bool DemoApp::handleKey(const std::string& key) {
    // Media keys are the player's remote commands, as the desktop's would be.
    if (sendMediaKey(key)) return true;
    static const char* const known[] = {"space", "left", "right", "up", "down", "f", "r", "l",
                                        "s", "[", "]", "m", "i", "escape"};
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        // The list's rows by number, as a tap on them would; 0 is the tenth.
        const size_t row = key[0] == '0' ? 9 : static_cast<size_t>(key[0] - '1');
        if (screen() == Screen::Home && !floating_ && row < items_.size()) openItem(row);
        return true;
    }
    if (std::find(std::begin(known), std::end(known), key) == std::end(known)) return false;
    if (key == "escape") {
        escape();
        return true;
    }
    if (key == "r") {
        if (hooks_.turnDevice) hooks_.turnDevice();
        return true;
    }
    if (!playerView_) return true;  // on the home screen the player keys do nothing
    if (key == "space") {
        bool pressed = false;
        if (!floating_ && isFullScreen()) {
            if (auto land = playerView_->currentLandScapeControlView()) pressed = press(land->playOrPauseSmallBtn());
        } else if (!floating_) {
            if (auto portrait = playerView_->currentPortraitControlView()) pressed = press(portrait->playOrPauseBtn());
        }
        if (!pressed) playerView_->isPlaying() ? playerView_->pause() : playerView_->play();
    } else if (key == "left" || key == "right") {
        seekBy(key == "left" ? -kSeekStep : kSeekStep);
    } else if (key == "up" || key == "down") {
        changeVolume(key == "up" ? kVolumeStep : -kVolumeStep);
    } else if (key == "f") {
        toggleFullScreen();
    } else if (key == "l") {
        toggleLock();
    } else if (key == "s") {
        takeScreenshot();
    } else if (key == "[" || key == "]") {
        changeSpeed(key == "]" ? -1 : 1);  // the rows run from fast to slow
    } else if (key == "m") {
        openMorePanel();
    } else if (key == "i") {
        playerView_->setStatisticsShown(!playerView_->isStatisticsShown());
    }
    return true;
}

void DemoApp::seekBy(double seconds) {
    // What the progress slider's lift does: seekTo with a fraction.
    const double duration = static_cast<double>(playerView_->getDuration());
    if (duration <= 0) return;
    const double target = std::clamp(playerView_->getCurrentPosition() + seconds, 0.0, duration);
    playerView_->seekTo(target / duration);
}

void DemoApp::changeVolume(double step) {
    // The vertical pan on the picture's right half: the volume capsule,
    // which moves the system volume through the hidden volume slider.
    if (auto capsule = playerView_->landbrvoview())
        capsule->showvolum(-step * KXBrightNessVolumView::kVolumeRange);
}

void DemoApp::changeSpeed(int step) {
    const auto rates = playerView_->multipleRates();
    if (rates.empty()) return;
    // From the row of the rate that plays now, however it was chosen (the
    // speed list or these keys); the rows run 2.0, 1.5, 1.0, 0.5.
    const float rate = playerView_->currentRate();
    const int64_t last = static_cast<int64_t>(rates.size()) - 1;
    const int64_t current = KXLandScapeControlView::rateIndexNearest(rate > 0 ? rate : 1.0f);
    const int64_t index = std::clamp<int64_t>(current + step, 0, last);
    // A row of the speed list; an open list moves its mark.
    playerView_->setRate(KXLandScapeControlView::getRateAtIndex(index));
    if (auto land = playerView_->currentLandScapeControlView()) land->setSelectedRateIndex(index);
    say(rates[static_cast<size_t>(index)]);
}

void DemoApp::toggleFullScreen() {
    if (floating_) return;
    if (isFullScreen()) {
        if (auto land = playerView_->currentLandScapeControlView()) press(land->backBtn());
    } else if (auto portrait = playerView_->currentPortraitControlView()) {
        press(portrait->fullScreenBtn());
    }
}

void DemoApp::toggleLock() {
    auto land = playerView_->currentLandScapeControlView();
    if (floating_ || !isFullScreen() || !land) {
        say("The lock is in full screen (f)");
        return;
    }
    press(land->LockScreenbtn());
}

void DemoApp::takeScreenshot() {
    // The landscape screenshot button, once it has an action; until then the
    // player view's own screenShot into the photo library.
    if (auto land = playerView_->currentLandScapeControlView(); land && isFullScreen() && press(land->screenshotsBtn()))
        return;
    auto image = playerView_->screenShot();
    if (!image) {
        say("No picture to take yet");
        return;
    }
    std::weak_ptr<DemoApp> weak = weak_from_this();
    UIImageWriteToSavedPhotosAlbum(image, [weak](const UIImagePtr&, const NSErrorPtr& error) {
        const std::string text = error ? "Screenshot not saved: " + error->localizedDescription
                                       : "Screenshot saved in " + PHPhotoLibrary::libraryPath();
        NSLog("kxdemo: %s", text.c_str());
        if (auto self = weak.lock()) self->say(text);
    });
}

void DemoApp::openMorePanel() {
    if (auto land = playerView_->currentLandScapeControlView(); land && isFullScreen() && press(land->MoreAndmoreBtn()))
        return;
    // The panel as the more button would open it, its switch bound to the
    // player's hardware decoding.
    auto panel = MoreMoreView::MoremoreView();
    std::weak_ptr<KXPlayerView> weakView = playerView_;
    if (auto sw = panel ? panel->switchHardware() : nullptr) {
        sw->addAction(this, [weakView](UIControl* sender, UIEvent*) {
            auto view = weakView.lock();
            auto s = dynamic_cast<UISwitch*>(sender);
            if (view && s) view->enableHWCodec(s->isOn());
        }, UIControlEventValueChanged);
    }
}

void DemoApp::escape() {
    if (auto panel = MoreMoreView::current(); panel && panel->superview()) {
        panel->disAppearSoundView();
    } else if (playerView_ && !floating_ && isFullScreen()) {
        toggleFullScreen();
    } else if (playerView_ && !floating_) {
        auto portrait = playerView_->currentPortraitControlView();
        if (!portrait || !press(portrait->backBtn())) backToList();
    } else if (floating_) {
        WindowCloseBackButtonClick();
    } else if (hooks_.quit) {
        hooks_.quit();
    }
}

}  // namespace kxdemo
