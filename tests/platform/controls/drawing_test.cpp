// What the controls draw, read back from the renderer at scale 1.
#include <gtest/gtest.h>

#include "platform/render/renderer.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/switch.h"
#include "tests/platform/controls/controls_fixture.h"

using namespace kxp;
using kxtest::ControlsTest;

namespace {
// BGRA (little-endian ARGB32) without alpha.
uint32_t rgb(const UIImagePtr& img, int x, int y) { return img->pixelAt(x, y) & 0x00ffffff; }
UIColorPtr red() { return UIColor::colorWithRed(1, 0, 0, 1); }
UIColorPtr blue() { return UIColor::colorWithRed(0, 0, 1, 1); }
}  // namespace

// The host is rendered directly, without a window. At scale 1 a point is a pixel, so frame
// coordinates can be used to pick pixels.
TEST_F(ControlsTest, ProgressAndSliderFillTheirShares) {
    auto host = UIView::create(CGRectMake(0, 0, 200, 40));
    host->setBackgroundColor(UIColor::whiteColor());
    auto progress = UIProgressView::create(CGRectMake(0, 0, 200, 4));
    progress->setProgressTintColor(red());
    progress->setTrackTintColor(blue());
    // A quarter of 200 is 50: the sample at x = 20 falls in the filled part and the one at x = 150
    // in the track.
    progress->setProgress(0.25f);
    host->addSubview(progress);
    auto slider = UISlider::create(CGRectMake(0, 10, 200, 30));
    slider->setMinimumTrackTintColor(red());
    // A clear track lets the host's white show to the right of the knob.
    slider->setMaximumTrackTintColor(UIColor::clearColor());
    slider->setValue(0.5f);
    host->addSubview(slider);

    auto img = Renderer::renderView(host, 1);
    // Stops the test on null, because rgb dereferences the image.
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(rgb(img, 20, 2), 0xff0000u);
    EXPECT_EQ(rgb(img, 150, 2), 0x0000ffu);
    // Track at y = 25: red left of the knob, nothing (white) right of it.
    EXPECT_EQ(rgb(img, 30, 25), 0xff0000u);
    EXPECT_EQ(rgb(img, 190, 25), 0xffffffu);
    // The knob, white, centred at the value: 14 + 0.5 * 172 = 100.
    EXPECT_EQ(rgb(img, 100, 18), 0xffffffu);
    // In the slider's own coordinates, which agree with the host's in x because the slider starts
    // at 0.
    CGRect thumb = slider->thumbRect();
    EXPECT_DOUBLE_EQ(thumb.midX(), 100);
    EXPECT_DOUBLE_EQ(thumb.width(), UISlider::knobSize);
}

TEST_F(ControlsTest, ButtonLabelAndSwitchDrawTheirContent) {
    auto host = UIView::create(CGRectMake(0, 0, 200, 100));
    host->setBackgroundColor(UIColor::whiteColor());
    // setFill and UIRectFill draw into the current context, so they have to stay between this
    // Begin and its End.
    UIGraphicsBeginImageContextWithOptions({10, 10}, true, 1);
    setFill(red());
    UIRectFill(CGRectMake(0, 0, 10, 10));
    auto redImage = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The button is larger than its image on purpose: centred, the 10 by 10 image covers 15 to 25
    // on both axes, so (20, 20) is red and (2, 2) shows the host.
    auto button = UIButton::create(CGRectMake(0, 0, 40, 40));
    button->setImage(redImage, UIControlStateNormal);
    host->addSubview(button);
    auto label = UILabel::create(CGRectMake(50, 0, 100, 30));
    // Full blocks give large areas of solid colour. The count below takes exact blue alone, which
    // the blended edges of thin glyphs would mostly miss.
    label->setText("█████");
    label->setTextColor(blue());
    host->addSubview(label);
    // The zero size doesn't matter, since a switch sets its own 51 by 31. It covers y = 50 to 81,
    // so row 65 runs through its middle.
    auto sw = UISwitch::create(CGRectMake(0, 50, 0, 0));
    sw->setOnTintColor(UIColor::colorWithRed(0, 1, 0, 1));
    // Nothing waits before the render, so the thumb must already stand on the right when it is
    // drawn.
    sw->setOn(true);
    host->addSubview(sw);

    auto img = Renderer::renderView(host, 1);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(rgb(img, 20, 20), 0xff0000u) << "image centred";
    EXPECT_EQ(rgb(img, 2, 2), 0xffffffu) << "nothing outside the image";
    int bluePixels = 0;
    for (int x = 50; x < 150; ++x)
        for (int y = 0; y < 30; ++y) bluePixels += rgb(img, x, y) == 0x0000ffu;
    EXPECT_GT(bluePixels, 50) << "the label's text in its colour";
    EXPECT_EQ(rgb(img, 8, 65), 0x00ff00u) << "the on track";
    EXPECT_EQ(rgb(img, 38, 65), 0xffffffu) << "the thumb on the right";
}
