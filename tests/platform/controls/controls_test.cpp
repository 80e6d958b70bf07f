// Buttons, sliders, switches, labels, progress and activity views under
// scripted touches on the manual clock.
#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/switch.h"
#include "tests/platform/controls/controls_fixture.h"

using namespace kxp;
using kxtest::ControlsTest;
using kxtest::Recorder;

namespace {

// Each handler appends its own name to events, so a test can compare both which actions arrived
// and in what order. Handlers come in two shapes, with and without the sender, and addTarget takes
// either.
struct ButtonTarget : Recorder {
    void down() { note("down"); }
    void upInside(UIButton* sender) {
        note("upInside");
        sawSender = sender;
    }
    void upOutside() { note("upOutside"); }
    void cancel() { note("cancel"); }
    // Raw pointer kept for an identity check against the test's button; it is never dereferenced.
    UIButton* sawSender = nullptr;
};

// Splits what the slider sends: events gets the start and the end, values gets the numbers in
// between. A long drag therefore still leaves just "down", "end" in events.
struct SliderTarget : Recorder {
    void began(UISlider*) { note("down"); }
    void changed(UISlider* s) { values.push_back(s->value()); }
    void ended(UISlider* s) {
        note("end");
        endValue = s->value();
    }
    // Reads the location in the coordinates of the view the recogniser is attached to. With the
    // slider's left edge at x = 20, a tap at window x = 170 gives 150.
    void tapped(UITapGestureRecognizer* g) {
        note("tap");
        tapX = g->locationInView(g->view()).x;
    }
    std::vector<float> values;
    // Starts below the slider's default range of 0 to 1, so an end that never arrived can't pass
    // for a real value.
    float endValue = -1;
    double tapX = -1;
};

}  // namespace

TEST_F(ControlsTest, ButtonTellsUpInsideFromUpOutside) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(100, 100, 50, 50));
    window->addSubview(button);
    auto target = std::make_shared<ButtonTarget>();
    button->addTarget(target, &ButtonTarget::down, UIControlEventTouchDown);
    button->addTarget(target, &ButtonTarget::upInside, UIControlEventTouchUpInside);
    button->addTarget(target, &ButtonTarget::upOutside, UIControlEventTouchUpOutside);

    // The button covers 100 to 150 on both axes, so this lands inside it.
    tap(120, 120);
    EXPECT_EQ(target->events, (std::vector<std::string>{"down", "upInside"}));
    EXPECT_EQ(target->sawSender, button.get());

    // Still inside within the platform's slop...
    target->events.clear();
    // Ends at x = 210, 60 points past the right edge at 150 and still level with the button.
    drag(120, 120, 150 + 60, 120, 0.2);
    EXPECT_EQ(target->events.back(), "upInside");
    // ...and outside beyond it.
    target->events.clear();
    // Ends 250 points to the right of the button and 350 below it. The whole list is compared, so
    // an extra upInside would fail too.
    drag(120, 120, 400, 500, 0.2);
    EXPECT_EQ(target->events, (std::vector<std::string>{"down", "upOutside"}));

    // Highlighted, and the run loop in tracking mode, only while the finger is down.
    touches().touchBegan(1, {120, 120});
    // The touch is sent in two halves here because a scripted tap would be over before the pressed
    // state could be read.
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(button->isTracking());
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Tracking);
    touches().touchEnded(1, {120, 120});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
}

TEST_F(ControlsTest, ButtonActionsNeedALiveTargetAndAnEnabledButton) {
    auto button = UIButton::create(CGRectMake(0, 0, 60, 60));
    window->addSubview(button);
    auto target = std::make_shared<ButtonTarget>();
    // One registration for several events.
    button->addTarget(target, &ButtonTarget::cancel,
                      UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    tap(30, 30);
    touches().touchBegan(1, {30, 30});
    touches().touchCancelled(1);
    // One from the tap's up inside and one from the cancelled touch.
    EXPECT_EQ(target->count("cancel"), 2u);

    button->setEnabled(false);
    tap(30, 30);
    EXPECT_EQ(target->count("cancel"), 2u);
    button->setEnabled(true);

    // Takes one event out of a registration made for three. The other two stay registered, which
    // allControlEvents shows below, and a tap no longer adds to the count of 2.
    button->removeTarget(target.get(), UIControlEventTouchUpInside);
    tap(30, 30);
    EXPECT_EQ(target->count("cancel"), 2u);
    EXPECT_EQ(button->allControlEvents(), UIControlEventTouchUpOutside | UIControlEventTouchCancel);

    // The cancel event is still registered at this point, so the cancelled touch does reach the
    // entry whose target has gone. There is no count left to compare; the step passes by running
    // through.
    target.reset();  // held weakly: the action is skipped
    touches().touchBegan(1, {30, 30});
    touches().touchCancelled(1);
}

TEST_F(ControlsTest, ButtonShowsTheSelectedStatesImageAndTitle) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // The images stay blank, since the checks below compare image pointers and not pixels. Each
    // Begin is paired with an End so that no drawing context is left current for later code.
    UIGraphicsBeginImageContextWithOptions({10, 10}, false, 1);
    auto a = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UIGraphicsBeginImageContextWithOptions({20, 20}, false, 1);
    auto b = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    button->setImage(a, UIControlStateNormal);
    button->setImage(b, UIControlStateSelected);
    button->setTitle("倍速", UIControlStateNormal);
    EXPECT_EQ(button->currentImage(), a);
    button->setSelected(true);
    EXPECT_EQ(button->currentImage(), b);
    EXPECT_EQ(button->currentTitle(), "倍速") << "a state without its own title shows the normal one";
    button->setSelected(false);
    EXPECT_EQ(button->currentImage(), a);
    // The normal image alone is 10 wide, so a greater width means that the title is counted as
    // well.
    CGSize s = button->intrinsicContentSize();
    EXPECT_GT(s.width, 10);
}

// Adds a slider in its default state, value 0 in the range 0 to 1, with its events wired to one
// target. The knob's centre has 306 - 34 = 272 points to travel, so a drag of 136 points is worth
// 0.5.
class SliderTest : public ControlsTest {
protected:
    void SetUp() override {
        // Must come first: it creates the window that the slider is added to.
        ControlsTest::SetUp();
        // 300 wide at x = 20: the 28-point knob's centre runs from 34 to 306.
        slider = UISlider::create(CGRectMake(20, 100, 300, 30));
        window->addSubview(slider);
        // The fixture owns the target because a control holds its targets weakly; a local one
        // would be gone before the test body ran.
        target = std::make_shared<SliderTarget>();
        slider->addTarget(target, &SliderTarget::began, UIControlEventTouchDown);
        slider->addTarget(target, &SliderTarget::changed, UIControlEventValueChanged);
        // All three ways a touch can finish lead to the same handler, so each press gives one
        // "end" wherever the finger lifts.
        slider->addTarget(target, &SliderTarget::ended,
                          UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    }
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<SliderTarget> target;
};

TEST_F(SliderTest, DragSendsContinuousValuesThenTheEnd) {
    // Starts on the knob's centre for value 0, at half the slider's height, and covers 136 of the
    // 272 points.
    drag(34, 115, 34 + 136, 115, 0.5);
    ASSERT_GT(target->values.size(), 10u) << "value changed on every move";
    // Strictly greater: a move that repeated the last value or stepped back would fail.
    for (size_t i = 1; i < target->values.size(); ++i) EXPECT_GT(target->values[i], target->values[i - 1]);
    EXPECT_NEAR(target->values.back(), 0.5, 1e-4);
    EXPECT_EQ(target->events, (std::vector<std::string>{"down", "end"}));
    EXPECT_NEAR(target->endValue, 0.5, 1e-4);
    EXPECT_NEAR(slider->value(), 0.5, 1e-4);

    // Far past the end, and off the slider vertically: clamped, up outside still ends it.
    target->values.clear();
    // thumbRect is in the slider's own coordinates, so the frame's left edge is added to reach the
    // window's. After the first drag that is 20 + 150 = 170.
    drag(slider->frame().minX() + slider->thumbRect().midX(), 115, 900, 400, 0.3);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_FLOAT_EQ(target->values.back(), 1.0f);
    // events was not cleared between the drags, so this counts the end of both.
    EXPECT_EQ(target->count("end"), 2u);
}

TEST_F(SliderTest, TouchOnTheTrackDoesNotMoveTheThumb) {
    // At value 0 the knob spans x = 20 to 48, so this drag starts well away from it. The slider
    // then refuses to track at all: not even the touch down is sent.
    drag(250, 115, 280, 115, 0.2);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    EXPECT_TRUE(target->events.empty());
    EXPECT_TRUE(target->values.empty());
}

TEST_F(SliderTest, TapRecogniserOnTheSliderStillRecognises) {
    auto tapRecognizer = UITapGestureRecognizer::create(target, &SliderTarget::tapped);
    slider->addGestureRecognizer(tapRecognizer);
    // The middle of the track, away from the knob, so the slider itself sends nothing and the
    // recogniser has the tap to itself.
    tap(20 + 150, 115);
    EXPECT_EQ(target->count("tap"), 1u);
    EXPECT_NEAR(target->tapX, 150, 1e-6);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);

    // A tap on the thumb: the recogniser wins and the slider's touch is cancelled.
    target->events.clear();
    tap(34, 115);
    // The "end" here comes from the cancel event, and it comes before the tap's action: the slider
    // has let go by the time the recogniser's handler runs.
    EXPECT_EQ(target->events, (std::vector<std::string>{"down", "end", "tap"}));
}

TEST_F(SliderTest, DragOnTheThumbBeatsAnAncestorsPan) {
    auto pan = UIPanGestureRecognizer::create();
    int pans = 0;
    pan->addAction(nullptr, [&](UIGestureRecognizer*) { ++pans; });
    window->addGestureRecognizer(pan);
    // Starts on the knob, so the slider keeps the touch although the drag is long enough for a
    // pan.
    drag(34, 115, 170, 115, 0.3);
    EXPECT_EQ(pans, 0);
    EXPECT_NEAR(slider->value(), 0.5, 1e-4);
    drag(200, 400, 300, 400, 0.3);  // elsewhere the pan works
    EXPECT_GT(pans, 0);
    // The window outlives this body while the action holds a reference to the local counter, so
    // the recogniser comes off before the counter goes out of scope.
    window->removeGestureRecognizer(pan);
}

TEST_F(SliderTest, ValueIsClampedToTheRange) {
    slider->setValue(2.0f);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    slider->setValue(-1.0f);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    slider->setMaximumValue(10.0f);
    slider->setValue(7.5f);
    EXPECT_FLOAT_EQ(slider->value(), 7.5f);
    // Lowering the maximum below the current value pulls the value down with it, from 7.5 to 5.
    slider->setMaximumValue(5.0f);
    EXPECT_FLOAT_EQ(slider->value(), 5.0f);
    EXPECT_TRUE(target->values.empty()) << "setting the value sends nothing";
}

TEST_F(ControlsTest, SwitchKeepsItsSizeAndToggles) {
    // Asks for 50 by 30 and gets 51 by 31: the origin is taken and the size is ignored, both here
    // and in setFrame.
    auto sw = UISwitch::create(CGRectMake(204, 15, 50, 30));
    EXPECT_EQ(sw->frame(), CGRectMake(204, 15, 51, 31));
    sw->setFrame(CGRectMake(10, 20, 100, 100));
    EXPECT_EQ(sw->frame(), CGRectMake(10, 20, 51, 31));
    window->addSubview(sw);
    std::vector<bool> seen;
    // Reads isOn inside the action, so the switch has to flip before it sends value changed;
    // otherwise the list would hold the old states.
    sw->addAction(nullptr, [&](UIControl* c, UIEvent*) { seen.push_back(static_cast<UISwitch*>(c)->isOn()); },
                  UIControlEventValueChanged);
    sw->setOn(true);
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(seen.empty()) << "setOn sends nothing";
    // Inside the switch, which covers x = 10 to 61 and y = 20 to 51. It was set on above, so the
    // first tap turns it off.
    tap(30, 30);
    EXPECT_FALSE(sw->isOn());
    tap(30, 30);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // The thumb slides to its side.
    wait(0.3);
    EXPECT_GT(sw->thumbView()->frame().minX(), 20);
}

TEST_F(ControlsTest, LabelSizesItsText) {
    auto label = UILabel::create();
    EXPECT_EQ(label->intrinsicContentSize(), CGSizeMake(0, 0));
    EXPECT_FALSE(label->isUserInteractionEnabled());
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText("星禾的品牌理念");
    CGSize s = label->intrinsicContentSize();
    // Seven characters at 10 points each, a loose floor for a 15-point font that doesn't depend on
    // the exact glyph widths.
    EXPECT_GT(s.width, 7 * 10);
    EXPECT_GT(s.height, 15);
    label->setFont(UIFont::systemFontOfSize(30));
    EXPECT_GT(label->intrinsicContentSize().width, s.width);

    auto text = std::make_shared<NSMutableAttributedString>("01:05 / 45:00");
    label->setAttributedText(text);
    EXPECT_EQ(label->text(), "01:05 / 45:00");
    // Plain and attributed text replace each other: attributed text also shows through text(),
    // while setting plain text drops the attributed string to null.
    label->setText("plain");
    EXPECT_EQ(label->attributedText(), nullptr);
}

TEST_F(ControlsTest, ActivityIndicatorTurnsOnlyWhileAnimating) {
    auto spinner = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle::WhiteLarge);
    window->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->intrinsicContentSize(), CGSizeMake(37, 37));
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    int before = spinner->phase();
    wait(0.25);
    // Three steps in 0.25 s, a rate of twelve a second. The phase wraps at spokes, hence the
    // modulo on the expected value.
    EXPECT_EQ(spinner->phase(), (before + 3) % UIActivityIndicatorView::spokes);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    int stopped = spinner->phase();
    wait(1.0);
    EXPECT_EQ(spinner->phase(), stopped);
    spinner->setHidesWhenStopped(false);
    // The stop above left the view hidden, so it is shown by hand before checking that a stop
    // without hidesWhenStopped leaves it visible.
    spinner->setHidden(false);
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(*UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle::Gray)->color(),
              *UIColor::grayColor());
}

TEST_F(ControlsTest, ProgressClampsAndHasItsNaturalHeight) {
    auto p = UIProgressView::create();
    EXPECT_EQ(p->intrinsicContentSize().height, 2);
    p->setProgress(1.5f);
    EXPECT_FLOAT_EQ(p->progress(), 1.0f);
    p->setProgress(-0.5f);
    EXPECT_FLOAT_EQ(p->progress(), 0.0f);
    // 0/0 is NaN, which compares false with everything, so comparisons against the two limits
    // alone would let it through.
    p->setProgress(0.0f / 0.0f);
    EXPECT_FLOAT_EQ(p->progress(), 0.0f) << "0/0 from an unknown duration shows empty";
}

TEST_F(ControlsTest, AControlGoneMidTouchLeavesTrackingMode) {
    auto button = UIButton::create(CGRectMake(0, 0, 60, 60));
    window->addSubview(button);
    // Removed from the window inside its own touch down, the button lives on through the local
    // pointer, so the run loop is still tracking after touchBegan returns.
    button->addAction(nullptr, [&](UIControl* c, UIEvent*) { c->removeFromSuperview(); }, UIControlEventTouchDown);
    touches().touchBegan(1, {30, 30});
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Tracking);
    button.reset();  // the touch holds the view weakly: the button is gone
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
    // The finger lifts after its view is gone; the end must cope with that and leave the mode at
    // default.
    touches().touchEnded(1, {30, 30});
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
}
