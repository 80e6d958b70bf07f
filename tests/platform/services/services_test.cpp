// The volume view, the audio session and the toast.
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/output_volume.h"
#include "platform/services/audio_session.h"
#include "platform/services/toast_view.h"
#include "platform/services/volume_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/touch.h"
#include "tests/platform/services/services_fixture.h"

using namespace kxp;
using kxtest::ServicesTest;

TEST_F(ServicesTest, VolumeSliderIsBoundToTheOutputVolumeBothWays) {
    OutputVolume::shared().setValue(0.5f);
    auto volumeView = MPVolumeView::create(CGRectMake(-1000, -1000, 100, 100));
    std::shared_ptr<UISlider> slider;
    // The slider is found by its class name among the subviews, and the static cast relies on that
    // check.
    for (auto& v : volumeView->subviews())
        if (std::string(v->className()) == "MPVolumeSlider") slider = std::static_pointer_cast<UISlider>(v);
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);

    slider->setValue(0.4f);
    EXPECT_FLOAT_EQ(OutputVolume::shared().value(), 0.4f);
    // 0.4 - 0.5 would be -0.1; the output volume stops at 0.
    slider->setValue(slider->value() - 0.5f);  // clamped, as the system does
    EXPECT_FLOAT_EQ(OutputVolume::shared().value(), 0.0f);
    // The other direction: a change of the output volume has to move the slider without a call on
    // the view.
    OutputVolume::shared().setValue(0.75f);
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);

    volumeView.reset();
    // The slider has its own strong reference here, so dropping the view alone would keep it alive
    // and still observing.
    slider.reset();
    OutputVolume::shared().setValue(0.2f);  // no dangling observer
    OutputVolume::shared().setValue(1.0f);
}

TEST_F(ServicesTest, AudioSessionTakesKnownCategoriesAndTellsRouteChanges) {
    auto& session = AVAudioSession::sharedInstance();
    session.reset();
    int64_t reason = -1;
    // Only the address is used, as the key under which the observer is added and removed.
    int token;
    NotificationCenter::defaultCenter().addObserver(&token, AVAudioSessionRouteChangeNotification, nullptr,
                                                    [&](const Notification& n) {
                                                        // The reason is checked right after each call below,
                                                        // so the notification has to be delivered before
                                                        // that call returns.
                                                        reason = n.userInfo.integerForKey(AVAudioSessionRouteChangeReasonKey);
                                                    });
    NSErrorPtr error;
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_EQ(reason, AVAudioSessionRouteChangeReasonCategoryChange);
    // An unknown category returns false, fills in the error and leaves the earlier category in
    // force.
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryLoud", &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    session.routeChanged(AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
    EXPECT_EQ(reason, AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
    // The observer writes into a local variable, so it has to be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(&token);
    session.reset();
}

TEST_F(ServicesTest, ToastFadesInAndHidesAfterItsDelay) {
    auto window = UIWindow::create();
    window->makeKeyAndVisible();
    auto host = UIView::create(CGRectMake(0, 0, 390, 220));
    window->addSubview(host);
    auto toast = ToastView::showAddedTo(host, true);
    toast->setMode(ToastMode::Text);
    toast->label()->setText("起播时间应该小于视频总时长");
    toast->hideAnimated(true, 1.0);
    // Positions are only meaningful after a layout pass. The host measures 390 by 220, so the
    // bezel's centre is expected at (195, 110), with at least 40 points of the width left free.
    host->layoutIfNeeded();
    EXPECT_EQ(toast->superview(), host);
    EXPECT_EQ(toast->frame(), host->bounds());
    CGRect bezel = toast->bezel()->frame();
    EXPECT_NEAR(bezel.midX(), 195, 1);
    EXPECT_NEAR(bezel.midY(), 110, 1);
    EXPECT_LE(bezel.width(), 390 - 40);

    clock.advance(0.35);
    EXPECT_DOUBLE_EQ(toast->presentationAlpha(), 1.0);
    // This adds up to 0.95 seconds, just short of the delay of 1.0.
    clock.advance(0.6);
    EXPECT_EQ(toast->superview(), host) << "still shown before its second is up";
    // Now at 1.05 seconds plus the fade and a small margin, past both the delay and the fade-out,
    // so the toast has removed itself.
    clock.advance(0.1 + ToastView::fadeDuration + 0.01);
    EXPECT_EQ(toast->superview(), nullptr);
    EXPECT_TRUE(toast->isFinished());

    // Hidden at once, without animation.
    auto quick = ToastView::showAddedTo(host, false);
    quick->hideAnimated(false);
    // The clock is not advanced here: without animation the toast leaves its host within the call.
    EXPECT_EQ(quick->superview(), nullptr);
}

TEST_F(ServicesTest, ToastLetsTouchesThroughToTheViewsUnderIt) {
    auto window = UIWindow::create();
    window->makeKeyAndVisible();
    auto host = UIView::create(CGRectMake(0, 0, 390, 220));
    window->addSubview(host);
    int taps = 0;
    auto tap = UITapGestureRecognizer::create();
    tap->addAction(nullptr, [&](UIGestureRecognizer*) { ++taps; });
    host->addGestureRecognizer(tap);
    auto toast = ToastView::showAddedTo(host, false);
    toast->setMode(ToastMode::Text);
    toast->label()->setText("网络不给力");
    host->layoutIfNeeded();

    // A null target view converts to window coordinates, which hitTest and the scripted taps work
    // in. The other point, (10, 10), lies near the corner of the area the toast covers.
    CGPoint onBezel = toast->bezel()->convertPointToView(CGPointMake(4, 4), nullptr);
    for (CGPoint p : {onBezel, CGPointMake(10, 10)}) {
        // The hit has to be the host and not the toast or its bezel, although the toast was added
        // on top of it.
        EXPECT_EQ(window->hitTest(p, nullptr), host) << p.x << ", " << p.y;
        ScriptedTouches::tap(p);
    }
    // One tap for each point, so both reached the recognizer on the host.
    EXPECT_EQ(taps, 2);
}
