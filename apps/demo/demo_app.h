#pragma once
// The demo host: a home screen listing the items, and a detail screen that
// embeds a KXPlayerView at the top (16:9 under the status bar) with the
// item's title, description and what happened to it (an error, the end)
// below. The floating button takes the video over the list; a tap on the
// floating window brings the detail screen back, its close button ends it.
//
// Keys do what a touch would: each one presses the overlay's button for it
// or calls the player view's public operation behind that button; on the
// list, 1 to 9 open its rows.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/demo/catalog.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "view/KXPlayerView.h"

namespace kxdemo {

class DemoApp : public KXPlayerviewDelegate, public std::enable_shared_from_this<DemoApp> {
public:
    struct Hooks {
        std::function<void()> quit;        // Escape on the home screen
        std::function<void()> turnDevice;  // the r key
        kxe::PlayerFactory engineFactory;  // empty: the program's default engine (FFmpeg in kxdemo)
    };
    enum class Screen { Home, Detail };

    static std::shared_ptr<DemoApp> create(std::vector<DemoItem> items, Hooks hooks);
    ~DemoApp() override;

    void openItem(size_t index);
    void backToList();
    // The item `by` rows down (up when negative) from the one open; false
    // when none is open or there is no such row.
    bool stepItem(int by);
    // A key by its backend name; false for keys the demo does not use.
    bool handleKey(const std::string& name);

    Screen screen() const { return detailPage_ && detailPage_->superview() ? Screen::Detail : Screen::Home; }
    const KXPlayerViewPtr& playerView() const { return playerView_; }
    bool isFloating() const { return floating_; }
    // The detail screen's status line ("" when nothing happened yet) and
    // the home screen's.
    std::string detailStatus() const { return detailStatus_ ? detailStatus_->text() : ""; }
    std::string homeStatus() const { return homeStatus_ ? homeStatus_->text() : ""; }
    // The detail screen's "Try again", shown once its item failed; it opens
    // the item anew.
    const std::shared_ptr<kxp::UIButton>& retryButton() const { return retryButton_; }
    // Why an item failed the last time it was opened ("" when it did not).
    std::string failureOf(size_t index) const;
    const std::vector<DemoItem>& items() const { return items_; }
    const std::shared_ptr<kxp::UIWindow>& window() const { return window_; }

    // The player view's host events.
    void portraitBackButtonClick() override;
    void WindowCloseBackButtonClick() override;
    void floatingWindowClick() override;
    void playbackFailed(const std::string& description) override;

private:
    DemoApp(std::vector<DemoItem> items, Hooks hooks);
    void buildHome();
    kxp::UIViewPtr makeRow(size_t index, kxp::CGRect frame);
    void buildDetail(const DemoItem& item);
    static KXPlayerConfigPtr playerConfig();
    // The host's side of full screen: the player fills a landscape screen
    // and goes back under the status bar in portrait.
    void layoutForScreen();
    kxp::CGRect portraitPlayerFrame() const;
    void wentFloating();
    void endPlayer();
    void playbackFinished(const kxp::Notification& n);
    bool isFullScreen() const;
    void seekBy(double seconds);
    void changeVolume(double step);
    void changeSpeed(int step);
    void takeScreenshot();
    void openMorePanel();
    void toggleFullScreen();
    void toggleLock();
    void escape();
    void say(const std::string& text);
    // The status line of the detail screen (and of the list while floating), and stdout.
    void showStatus(const std::string& text);

    std::vector<DemoItem> items_;
    Hooks hooks_;
    std::shared_ptr<kxp::UIWindow> window_;
    kxp::UIViewPtr homePage_;
    std::shared_ptr<kxp::UILabel> homeStatus_;
    kxp::UIViewPtr detailPage_;
    std::shared_ptr<kxp::UILabel> detailStatus_;
    std::shared_ptr<kxp::UIButton> retryButton_;
    std::map<size_t, std::string> failures_;  // item index -> why it failed
    KXPlayerViewPtr playerView_;
    size_t current_ = 0;
    bool floating_ = false;
};

}  // namespace kxdemo
