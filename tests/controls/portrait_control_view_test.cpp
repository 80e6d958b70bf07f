// The portrait overlay: its layout and look, the time texts, the slider's
// drag and tap, the buttons' messages and their guards, the sync operations.
#include <limits>

#include "tests/controls/overlay_fixture.h"
#include "widgets/KXImage.h"
#include "widgets/KXImageKeys.h"

using namespace kxp;
using namespace kxtest;

namespace {

// Fixture for the embedded overlay on a portrait phone. Touches go through the shared dispatcher
// in window coordinates, and the outcome is read either from the overlay's subviews or from the
// strings the recording delegate collects.
class PortraitTest : public OverlayTest {
protected:
    // The base fixture's screen is 812 points wide. The bar's gradient takes the screen's width
    // when built, and the 390 expected below depends on this profile.
    DeviceProfile profile() const override { return DeviceProfile::phoneWithoutInsets(); }
    // The base SetUp has to come first: it installs the screen profile that the overlay reads
    // while being built, and creates the delegate and window used here.
    void SetUp() override {
        OverlayTest::SetUp();
        overlay = KXPortraitControlView::create();
        overlay->setDelegate(delegate);
        place(390, 219);
    }
    // The overlay as the embedded player: at the window's top left.
    void place(CGFloat width, CGFloat height) {
        // Tests may call this again with another size, so the overlay is detached and its
        // constraints are remade rather than added. Keeping the old set would leave two different
        // fixed sizes in conflict.
        overlay->removeFromSuperview();
        window->addSubview(overlay);
        overlay->remakeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalTo(window);
            make.size().equalTo(CGSizeMake(width, height));
        });
        window->layoutIfNeeded();
    }
    // Follows the slider's current value, so take it again after the value or the layout changes.
    CGPoint thumbCenter() { return thumbCenterOf(overlay->videoSlider()); }

    KXPortraitControlViewPtr overlay;
};

TEST_F(PortraitTest, SubviewsSitWhereTheRowsSay) {
    // The bar is 46 high at the bottom of a 219-point overlay, so barTop is 173.
    const CGFloat W = 390, barTop = 219 - 46;
    // Buttons, labels and the buffer bar share a centre line at barTop + 23, for example 13 + 20 /
    // 2 for the play button. The slider is centred one point higher, at barTop + 22, which is the
    // buffer bar's top edge. Horizontally the slider runs from 74 to 278 (390 - 186 = 204 wide), 8
    // points short of the total's label at 286. Label heights come from the font, so they are
    // asked for instead of written out.
    expectFrames({
        {"back", overlay->backBtn(), {{5, 2}, {52, 42}}},
        {"bar", overlay->bottomToolView(), {{0, barTop}, {W, 46}}},
        {"play", overlay->playOrPauseBtn(), {{10, barTop + 13}, {20, 20}}},
        {"elapsed", overlay->currentTimeLabel(), {{34, barTop + 23 - overlay->currentTimeLabel()->intrinsicContentSize().height / 2}, {32, overlay->currentTimeLabel()->intrinsicContentSize().height}}},
        {"slider", overlay->videoSlider(), {{74, barTop + 22 - 15}, {W - 186, 30}}},
        {"buffer", overlay->progressView(), {{74, barTop + 22}, {W - 186, 2}}},
        {"total", overlay->totalTimeLabel(), {{W - 104, barTop + 23 - overlay->totalTimeLabel()->intrinsicContentSize().height / 2}, {32, overlay->totalTimeLabel()->intrinsicContentSize().height}}},
        {"floating", overlay->FloatingBtn(), {{W - 68, barTop + 9}, {28, 28}}},
        {"full screen", overlay->fullScreenBtn(), {{W - 38, barTop + 9}, {28, 28}}},
    });
    // The title follows the back button, centred on it, at its natural size.
    const CGRect title = inWindow(overlay->titleLabel());
    // 57 is the back button's right edge, 5 + 52, and 23 is its middle, 2 + 42 / 2. The width
    // depends on the font, so it only gets a lower bound.
    EXPECT_NEAR(title.minX(), 57, 0.01);
    EXPECT_NEAR(title.midY(), 23, 0.01);
    EXPECT_GT(title.width(), 60);
}

TEST_F(PortraitTest, LooksAndStartsAsBuilt) {
    EXPECT_EQ(overlay->titleLabel()->text(), "星禾的品牌理念");
    EXPECT_EQ(overlay->titleLabel()->font()->pointSize(), 15);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "00:00");
    EXPECT_EQ(overlay->currentTimeLabel()->font()->pointSize(), 10);
    EXPECT_EQ(overlay->totalTimeLabel()->textAlignment(), NSTextAlignment::Center);
    EXPECT_EQ(overlay->backgroundColor(), nullptr);
    EXPECT_EQ(overlay->bottomToolView()->backgroundColor(), nullptr);
    EXPECT_FALSE(overlay->playOrPauseBtn()->isSelected());
    // The image shows what a touch would do: unselected means playing and shows pause, selected
    // means paused and shows play. The play/pause tests below rely on this meaning of the selected
    // state.
    EXPECT_EQ(overlay->playOrPauseBtn()->imageForState(UIControlStateNormal), KXImageNamed(KXImageKey::kPause));
    EXPECT_EQ(overlay->playOrPauseBtn()->imageForState(UIControlStateSelected), KXImageNamed(KXImageKey::kPlay));
    EXPECT_NE(overlay->fullScreenBtn()->imageForState(UIControlStateNormal), nullptr);
    EXPECT_EQ(overlay->videoSlider()->maximumValue(), 1.0f);
    EXPECT_EQ(overlay->videoSlider()->value(), 0.0f);
    EXPECT_EQ(overlay->durationTime(), 0);
    // Subviews in their order of adding.
    const auto& bar = overlay->bottomToolView()->subviews();
    // The order decides what covers what: the slider comes after the buffer bar, so its thumb is
    // drawn over it.
    ASSERT_EQ(bar.size(), 8u);
    EXPECT_EQ(bar[2], overlay->progressView());
    EXPECT_EQ(bar[3], overlay->videoSlider());
    EXPECT_EQ(bar[6], overlay->FloatingBtn());
    EXPECT_EQ(bar[7], overlay->liveBadge());
    EXPECT_TRUE(overlay->liveBadge()->isHidden()) << "until the item is live";
    // The gradient under the bar's content: transparent to black, the
    // screen's width when built.
    const auto& sublayers = overlay->bottomToolView()->layer()->sublayers();
    ASSERT_FALSE(sublayers.empty());
    // It must be the first sublayer, since later ones are drawn above it and the gradient belongs
    // behind the buttons and labels.
    auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(sublayers.front());
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->colors().size(), 2u);
    EXPECT_EQ(gradient->colors()[0]->alpha(), 0);
    EXPECT_EQ(gradient->colors()[1]->alpha(), 1);
    EXPECT_EQ(gradient->frame(), CGRectMake(0, 0, 390, 46));
}

TEST_F(PortraitTest, TimeTextNeverFoldsMinutesIntoHours) {
    // Minutes are the whole quotient by 60 and may grow past two digits: 6000 / 60 gives "100:00".
    // The largest case stays last because the negative checks after the loop expect its values to
    // be still in place.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {3599, "59:59"}, {3600, "60:00"}, {6000, "100:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(KXPortraitControlView::convertTimeSecond(seconds), text);
        overlay->syncDurationTime(seconds);
        EXPECT_EQ(overlay->totalTimeLabel()->text(), text);
        overlay->syncplayTime(seconds);
        EXPECT_EQ(overlay->currentTimeLabel()->text(), text);
    }
    EXPECT_EQ(overlay->durationTime(), 6000);
    // Negative times change nothing.
    overlay->syncDurationTime(-1);
    overlay->syncplayTime(-5);
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "100:00");
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "100:00");
    EXPECT_EQ(overlay->durationTime(), 6000);
}

TEST_F(PortraitTest, DraggingShowsTheThumbsTimeAndSeeksAtTheLift) {
    overlay->syncDurationTime(125);
    const auto& slider = overlay->videoSlider();
    const CGRect s = inWindow(slider);
    const CGPoint from = thumbCenter();
    // The thumb is held at its centre and its travel is symmetrical, so the slider's middle means
    // 0.5 whatever the thumb's width.
    const CGPoint to{s.midX(), from.y};  // value 0.5
    fingerDown(from);
    EXPECT_EQ(delegate->last(), "portraitProgressSliderBeginDrag");
    fingerMove({(from.x + to.x) / 2, from.y});
    fingerMove(to);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    // 0.5 of 125 s is 62.5 s; the half second is dropped, leaving 62 s.
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:02");
    // The player's progress ticks while the finger holds the thumb.
    overlay->syncplayProgress(0.1);
    overlay->syncplayTime(12);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "01:02");
    // The one event is the begin message; moving the thumb changes the label but sends nothing.
    EXPECT_EQ(delegate->events.size(), 1u);  // nothing while dragging
    fingerUp(to);
    EXPECT_EQ(delegate->last(), "portraitProgressSliderEndDrag(0.5)");
    // After the lift the ticks move it again.
    overlay->syncplayProgress(0.25);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
}

TEST_F(PortraitTest, DraggingBeforeADurationIsKnownShowsZero) {
    const CGPoint from = thumbCenter();
    fingerDown(from);
    fingerMove({from.x + 100, from.y});
    EXPECT_GT(overlay->videoSlider()->value(), 0.0f);
    // The label is the slider's fraction times the duration, and the duration is still 0, so it
    // stays at zero although the thumb has moved.
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:00");
    fingerUp({from.x + 100, from.y});
}

TEST_F(PortraitTest, ATapSendsItsUnclampedFractionOfTheSliderWidth) {
    // The slider is 186 points narrower than the overlay: 486 - 186 = 300, which makes the
    // fractions below easy to read.
    place(486, 219);  // a 300-point slider
    const auto& slider = overlay->videoSlider();
    ASSERT_NEAR(inWindow(slider).width(), 300, 0.01);
    slider->setValue(1);  // the thumb away from the tap
    const CGRect s = inWindow(slider);
    tap(s.minX() + 30, s.midY());
    settle();
    // 30 / 300 = 0.1. The recorder prints with %g, so tiny rounding errors do not show in the
    // text.
    EXPECT_EQ(delegate->last(), "portraitProgressSliderTapAction(0.1)");
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);  // the next sync moves the thumb

    // Outside 0..1 when the recogniser reports a point beyond the slider.
    struct Probe : UITapGestureRecognizer {
        CGPoint at;
        CGPoint locationInView(const UIView*) const override { return at; }
    };
    auto probe = std::make_shared<Probe>();
    slider->addGestureRecognizer(probe);
    probe->at = {330, 0};
    overlay->tapSliderAction(probe.get());
    // 330 / 300 = 1.1, passed on without being limited to 1.
    EXPECT_EQ(delegate->last(), "portraitProgressSliderTapAction(1.1)");
    // A recogniser that is not on a slider is ignored.
    const size_t before = delegate->events.size();
    // Adding the recogniser to the overlay makes that its view, and the action checks the view's
    // type before it computes a fraction.
    overlay->addGestureRecognizer(probe);
    overlay->tapSliderAction(probe.get());
    EXPECT_EQ(delegate->events.size(), before);
}

TEST_F(PortraitTest, ButtonsSendTheirMessages) {
    struct Case {
        UIViewPtr button;
        std::string message;
    };
    const Case cases[] = {
        {overlay->backBtn(), "portraitBackButtonClick"},
        {overlay->FloatingBtn(), "portraitFloatingButtonClick"},
        {overlay->fullScreenBtn(), "portraitFullScreenButtonClick"},
    };
    for (const auto& c : cases) {
        tap(centerOf(c.button));
        // Each tap is given time to finish before the next, so last() belongs to the button just
        // tapped.
        settle();
        EXPECT_EQ(delegate->last(), c.message);
    }
}

TEST_F(PortraitTest, PlayPauseSendsTheStateBeforeTheTouchThenInverts) {
    const auto& button = overlay->playOrPauseBtn();
    overlay->syncplayPauseButton(true);  // paused: the play image
    tap(centerOf(button));
    settle();
    // The recorder prints the bool as 1 or 0. The message carries the selected state from before
    // the touch, and the button flips afterwards: selected sends 1 and becomes unselected, then
    // the next tap sends 0 and selects it again.
    EXPECT_EQ(delegate->last(), "portraitPlayPauseButtonClick(1)");
    EXPECT_FALSE(button->isSelected());
    tap(centerOf(button));
    settle();
    EXPECT_EQ(delegate->last(), "portraitPlayPauseButtonClick(0)");
    EXPECT_TRUE(button->isSelected());
}

TEST_F(PortraitTest, WithoutADelegateNothingHappens) {
    overlay->setDelegate({});
    overlay->syncDurationTime(100);
    for (const auto& b : {overlay->backBtn(), overlay->FloatingBtn(), overlay->fullScreenBtn()}) tap(centerOf(b));
    tap(centerOf(overlay->playOrPauseBtn()));
    settle();
    // The button starts unselected and one tap would normally select it, so false shows that the
    // flip is skipped when nobody receives the message.
    EXPECT_FALSE(overlay->playOrPauseBtn()->isSelected());  // keeps its state
    const CGPoint from = thumbCenter();
    fingerDown(from);
    // 60 points along a 204-point slider is more than a quarter of the 100 s, well clear of
    // "00:00".
    fingerMove({from.x + 60, from.y});
    fingerUp({from.x + 60, from.y});
    EXPECT_NE(overlay->currentTimeLabel()->text(), "00:00");  // the label still follows
    EXPECT_TRUE(delegate->events.empty());
    // A delegate that went away counts as none.
    auto gone = std::make_shared<RecordingDelegate>();
    overlay->setDelegate(gone);
    // This drops the test's only reference before the tap. There is no expectation after it; the
    // check is that the tap completes.
    gone.reset();
    tap(centerOf(overlay->backBtn()));
    settle();
}

TEST_F(PortraitTest, SyncsResetAndEndOfPlay) {
    overlay->syncbufferProgress(0.75);
    overlay->syncplayProgress(0.4);
    EXPECT_FLOAT_EQ(overlay->progressView()->progress(), 0.75f);
    EXPECT_FLOAT_EQ(overlay->videoSlider()->value(), 0.4f);
    // An undefined fraction (a total of 0) shows 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both values were set above zero first, so the zeros show that NaN is written as 0 and not
    // skipped, unlike negative times, which leave the old value.
    overlay->syncplayProgress(nan);
    overlay->syncbufferProgress(nan);
    EXPECT_EQ(overlay->videoSlider()->value(), 0.0f);
    EXPECT_EQ(overlay->progressView()->progress(), 0.0f);

    // Puts non-zero values back so that the reset further down has something to clear.
    overlay->syncplayProgress(0.4);
    overlay->syncplayTime(30);
    overlay->syncDurationTime(60);
    // The argument says whether the back button stays visible; the bottom bar is hidden either
    // way.
    overlay->playEndHideView(false);
    EXPECT_EQ(overlay->backBtn()->alpha(), 0);
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 0);
    overlay->playEndHideView(true);
    EXPECT_EQ(overlay->backBtn()->alpha(), 1);
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 0);

    overlay->playerResetControlView();
    EXPECT_EQ(overlay->videoSlider()->value(), 0.0f);
    EXPECT_EQ(overlay->progressView()->progress(), 0.0f);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(overlay->totalTimeLabel()->text(), "00:00");
    EXPECT_TRUE(overlay->playOrPauseBtn()->isSelected());  // the play image
    // The reset also brings back the bar that the end of play had hidden.
    EXPECT_EQ(overlay->bottomToolView()->alpha(), 1);
    // The background was null when built; after a reset it is a real colour with zero alpha, so
    // code comparing it with null sees a difference.
    ASSERT_NE(overlay->backgroundColor(), nullptr);
    EXPECT_EQ(overlay->backgroundColor()->alpha(), 0);
}

}  // namespace
