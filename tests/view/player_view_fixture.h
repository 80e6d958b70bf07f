#pragma once
// Player view tests: a phone in portrait with a key window, a host page that
// embeds the player at the top (16:9 under the status bar), the fake engine,
// the manual clock, no touches down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/toast_view.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/core/fake_engine.h"
#include "tests/support/app_scope.h"
#include "tests/support/testing.h"
#include "view/KXPlayerView.h"

namespace kxtest {

class PlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.emplace("kxview");
        ASSERT_TRUE(app_->ok());
        window = app_->window();
        page = kxp::UIView::create(window->bounds());
        window->addSubview(page);
    }
    void TearDown() override {
        kxp::TouchDispatcher::shared().reset();
        if (view) view->destroyVideo();
        view.reset();
        page.reset();
        window.reset();
        app_.reset();
    }

    static KXPlayerModelPtr modelWithUrl(const std::string& url) {
        auto m = KXPlayerModel::create();
        m->setVideoURL(url);
        return m;
    }
    static KXPlayerModelPtr modelWithRenditions(int count, int64_t defaultIndex) {
        std::vector<KXPlayerURLPtr> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(KXPlayerURL::create("http://media.test/r" + std::to_string(i) + ".mp4",
                                               std::to_string(360 * (i + 1)) + "p"));
        }
        auto m = KXPlayerModel::create();
        m->setMultiVideoURLs(list, defaultIndex);
        return m;
    }

    // The host's way: a player at the top of its page, 16:9 under the status bar.
    std::shared_ptr<KXPlayerView> embed(const KXPlayerModelPtr& model, const KXPlayerConfigPtr& config = nullptr) {
        const double w = window->bounds().width();
        view = KXPlayerView::create(kxp::CGRectMake(0, 47, w, w * 9 / 16), model, config, engines.factory());
        page->addSubview(view);
        window->layoutIfNeeded();
        return view;
    }
    // Starts the model and lets the fake engine open with the given length.
    void startAndOpen(const KXPlayerModelPtr& model, double duration) {
        view->playWithModel(model);
        engine()->setMedia(duration, duration);
        clock.runPending();
        window->layoutIfNeeded();
    }
    std::shared_ptr<FakePlayer> engine() const { return engines.last(); }

    // The text of the toast over the player, "" when none shows.
    std::string toastText() const {
        for (const auto& sub : view->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<kxp::ToastView>(sub)) return toast->label()->text();
        }
        return "";
    }
    std::string portraitTime() const { return view->currentPortraitControlView()->currentTimeLabel()->text(); }

    // A scripted tap at the middle of a view, through hit testing.
    void tapOn(const kxp::UIViewPtr& target) {
        window->layoutIfNeeded();
        kxp::CGRect r = target->convertRect(target->bounds(), nullptr);
        kxp::ScriptedTouches::tap({r.midX(), r.midY()});
    }
    void tapAt(kxp::CGPoint p) { kxp::ScriptedTouches::tap(p); }
    // Lets a held single tap decide (it waits for the double tap to fail)
    // and the 0.35 s show or hide it starts finish.
    void settle() { clock.advance(1.0); }

    kxp::ManualClockScope clock;
    kxp::LogCapture log;
    FakeEngineFactory engines;
    std::shared_ptr<kxp::UIWindow> window;
    kxp::UIViewPtr page;
    std::shared_ptr<KXPlayerView> view;

private:
    std::optional<AppScope> app_;
};

}  // namespace kxtest
