// The renderer: view trees to pixels, redraw accounting, status bar,
// brightness, the video surface, and golden images of small scenes.
#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "platform/render/renderer.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/font.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_surface_view.h"
#include "tests/platform/render/golden.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// Text drawn the way a label would.
class TextView : public UIView {
public:
    // The style is taken by value and moved in, so a caller can pass one TextStyle to several
    // views and go on changing its own copy, as GoldenText does.
    static std::shared_ptr<TextView> create(CGRect frame, std::string text, TextStyle style) {
        auto v = makeView<TextView>(frame);
        v->text = std::move(text);
        v->style = std::move(style);
        return v;
    }
    // Draws in bounds(), the view's own coordinates. A set attributed string replaces text
    // entirely; style is passed in both cases.
    void drawContent(DrawContext& ctx) const override {
        if (attributed)
            ctx.drawAttributedText(*attributed, bounds(), style);
        else
            ctx.drawText(text, bounds(), style);
    }
    std::string text;
    // Null means text is drawn. It can be set after create, as long as that happens before the
    // view is rendered.
    NSAttributedStringPtr attributed;
    TextStyle style;
};

// An image placed by the view's content mode.
class PictureView : public UIView {
public:
    // The mode is stored on the view itself and read back through contentMode() when drawing, so a
    // later setContentMode also takes effect here.
    static std::shared_ptr<PictureView> create(CGRect frame, UIImagePtr image, UIViewContentMode mode) {
        auto v = makeView<PictureView>(frame);
        v->image = std::move(image);
        v->setContentMode(mode);
        return v;
    }
    void drawContent(DrawContext& ctx) const override {
        // A null image draws nothing and leaves just the view's background.
        if (image) ctx.drawImage(*image, bounds(), contentMode());
    }
    UIImagePtr image;
};

// Channels run from 0 to 1 and alpha defaults to opaque. Callers with 8-bit values divide by
// 255.0, since dividing by an integer 255 would give 0 for anything below 255.
UIColorPtr rgb(double r, double g, double b, double a = 1) { return UIColor::colorWithRed(r, g, b, a); }
UIViewPtr box(CGRect frame, UIColorPtr color) {
    auto v = UIView::create(frame);
    v->setBackgroundColor(std::move(color));
    return v;
}

// Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 255, 128
// and 0.
int red(uint32_t v) { return int((v >> 16) & 0xFF); }
int green(uint32_t v) { return int((v >> 8) & 0xFF); }
int blue(uint32_t v) { return int(v & 0xFF); }

// Sets up a screen of 160 by 60 points at scale 2, so a frame is 320 by 120 pixels. Tests give
// positions in points, and at() doubles them to reach the pixel, rendering first so that the value
// reflects the latest changes.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceProfile p = DeviceProfile::phoneWithoutInsets();
        p.portraitSize = {160, 60};
        p.scale = 2;
        p.portraitSafeArea = {20, 0, 0, 0};
        // The small profile has to be in place before a test makes a window, because windows take
        // their size from the screen.
        resetUIState(p);
        // Full brightness leaves colours undimmed, so tests can compare channels with the values
        // they set. At 0.5, white would read about 128.
        UIScreen::mainScreen().setBrightness(1.0);
        // The lambda reads the member at each call, so a test changes the time shown by assigning
        // to clockText.
        renderer.setClockText([this] { return clockText; });
    }
    // The UI state is shared and outlives the fixture, so it is reset once more, this time without
    // the small profile.
    void TearDown() override { resetUIState(); }

    // A visible window of the screen's size with a background.
    UIWindowPtr window(UIColorPtr background = UIColor::blackColor()) {
        auto w = UIWindow::create();
        w->setBackgroundColor(std::move(background));
        w->makeKeyAndVisible();
        return w;
    }
    // The pixel at a point, in the last frame.
    uint32_t at(double x, double y) { return renderer.renderScreen().pixelAt(int(x * 2), int(y * 2)); }

    // Time moves only when a test calls advance, which lets animations be read at exact moments.
    // Members are constructed in order, so the manual clock is in force before the renderer
    // exists.
    ManualClockScope clock;
    Renderer renderer;
    std::string clockText = "09:41";
};

}  // namespace

TEST_F(RenderTest, RedrawsOnlyWhenSomethingChanged) {
    auto w = window();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto v = box(CGRectMake(10, 10, 20, 20), rgb(1, 0, 0));
    w->addSubview(v);

    // This check must precede the first renderScreen, since writePNG is expected to fail only
    // while there is no frame.
    EXPECT_FALSE(renderer.writePNG("/tmp/never-drawn.png"));  // nothing drawn yet
    const PixelBuffer& first = renderer.renderScreen();
    EXPECT_TRUE(renderer.drewLastFrame());
    // 160 by 60 points at scale 2 give 320 by 120 pixels.
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 120);
    EXPECT_DOUBLE_EQ(first.scale, 2);
    // Nothing changed since the last call, so the frame is kept: drewLastFrame turns false and the
    // count stays at 1.
    renderer.renderScreen();
    EXPECT_FALSE(renderer.drewLastFrame());
    EXPECT_EQ(renderer.framesDrawn(), 1u);

    // Each kind of change brings one redraw.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"background", [&] { v->setBackgroundColor(rgb(0, 1, 0)); }},
        {"frame", [&] { v->setFrame(CGRectMake(30, 10, 20, 20)); }},
        {"layer", [&] { v->layer()->setCornerRadius(4); }},
        {"hidden", [&] { v->setHidden(true); }},
        {"brightness", [&] { UIScreen::mainScreen().setBrightness(0.6); }},
        {"clock", [&] { clockText = "09:42"; }},
        {"status bar", [&] { UIApplication::sharedApplication().setStatusBarHidden(false); }},
        {"asked", [&] { renderer.setNeedsRedraw(); }},
        {"rotation", [&] { UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft); }},
    };
    // The changes build on each other. The view stays hidden from the fourth on, and the clock
    // entry runs while the status bar is still hidden, so a new clock text counts as a change even
    // when it is not on screen. Rotation comes last because the size checks below rely on it.
    for (const auto& [name, change] : changes) {
        change();
        renderer.renderScreen();
        EXPECT_TRUE(renderer.drewLastFrame()) << name;
        // The second render shows that the change was used up by the first and does not cause
        // redraws forever.
        renderer.renderScreen();
        EXPECT_FALSE(renderer.drewLastFrame()) << name;
    }
    // Turned to landscape, the frame follows the screen.
    EXPECT_EQ(renderer.renderScreen().width, 120);
    // The 160 by 60 point screen becomes 60 by 160, which is 120 by 320 pixels.
    EXPECT_EQ(renderer.renderScreen().height, 320);
}

TEST_F(RenderTest, BrightnessDimsThePictureButNeverToBlack) {
    auto w = window(UIColor::whiteColor());
    UIApplication::sharedApplication().setStatusBarHidden(true);
    struct Case {
        double brightness;
        int expected;
    };
    // White is scaled by the brightness: 0.75 * 255 is 191.25 and 0.5 * 255 is 127.5, hence the
    // tolerance of 1. The factor has a floor of 0.2, so 0.2 and 0.0 both give 51.
    for (const auto& c : std::vector<Case>{{1.0, 255}, {0.75, 191}, {0.5, 128}, {0.2, 51}, {0.0, 51}}) {
        UIScreen::mainScreen().setBrightness(c.brightness);
        uint32_t p = at(50, 30);
        EXPECT_NEAR(red(p), c.expected, 1) << c.brightness;
        // Equal channels show that dimming does not tint the picture.
        EXPECT_EQ(red(p), blue(p));
    }
}

TEST_F(RenderTest, HiddenAndClearViewsAreSkippedAndAlphaIsPerGroup) {
    auto w = window();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    w->addSubview(box(CGRectMake(0, 0, 10, 10), rgb(1, 1, 0)));
    auto hidden = box(CGRectMake(0, 0, 10, 10), rgb(0, 0, 1));
    hidden->setHidden(true);
    w->addSubview(hidden);
    auto clear = box(CGRectMake(0, 0, 10, 10), rgb(0, 0, 1));
    clear->setAlpha(0);
    w->addSubview(clear);
    // Both blue boxes lie on top of the yellow one, so either of them being drawn would turn red
    // to 0 and blue to 255.
    EXPECT_EQ(red(at(5, 5)), 255);
    EXPECT_EQ(blue(at(5, 5)), 0);

    // Two overlapping opaque squares in a half-transparent parent: the
    // overlap is no darker or brighter than the rest.
    auto group = UIView::create(CGRectMake(20, 20, 60, 30));
    // The children must be drawn together first and then faded once: 255 * 0.5 is about 128
    // everywhere. Fading each child by itself would give 0.75 * 255, about 191, where they
    // overlap.
    group->setAlpha(0.5);
    group->addSubview(box(CGRectMake(0, 0, 30, 30), rgb(1, 0, 0)));
    group->addSubview(box(CGRectMake(20, 0, 30, 30), rgb(1, 0, 0)));
    w->addSubview(group);
    // On screen the squares span x 20 to 50 and 40 to 70, so 25 lies in one, 45 in both, and 75 in
    // the parent alone.
    EXPECT_NEAR(red(at(25, 35)), 128, 1);
    EXPECT_NEAR(red(at(45, 35)), 128, 1);  // the overlap
    EXPECT_EQ(red(at(75, 35)), 0);         // parent has no background
}

TEST_F(RenderTest, ClipsRoundsBordersAndBoundsOrigin) {
    auto w = window();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto parent = box(CGRectMake(10, 10, 40, 40), rgb(0, 0, 1));
    parent->setClipsToBounds(true);
    parent->layer()->setCornerRadius(10);
    // On screen the parent spans 10 to 50 and this child 30 to 70 on both axes, so the child
    // crosses the right and bottom edges and the rounded corner between them.
    parent->addSubview(box(CGRectMake(20, 20, 40, 40), rgb(1, 0, 0)));  // spills out
    w->addSubview(parent);
    EXPECT_EQ(red(at(45, 45)), 255);   // inside
    EXPECT_EQ(red(at(55, 45)), 0);     // cut at the edge
    // The corner's circle has its centre at (40, 40) and radius 10. This point is about 13.4 away
    // and is cut, while (45, 45) is about 7.1 away and stays.
    EXPECT_EQ(red(at(49.5, 49.5)), 0);  // cut at the rounded corner
    EXPECT_EQ(blue(at(10.5, 10.5)), 0);  // the background is rounded too
    EXPECT_EQ(blue(at(15, 15)), 255);

    // Bounds origin (10, 0) moves the content left; the border lies on top.
    auto scrolled = box(CGRectMake(60, 10, 30, 30), rgb(0.2, 0.2, 0.2));
    // A child at x 10 now lands at 60 + 10 - 10 = 60, so the green strip covers 60 to 70 on screen
    // and the grey shows from 70 on. Without the shift, the point at 65 would be grey.
    scrolled->setBounds(CGRectMake(10, 0, 30, 30));
    scrolled->addSubview(box(CGRectMake(10, 0, 10, 30), rgb(0, 1, 0)));
    scrolled->layer()->setBorderWidth(2);
    scrolled->layer()->setBorderColor(rgb(1, 1, 1));
    w->addSubview(scrolled);
    EXPECT_EQ(green(at(65, 20)), 255);
    EXPECT_EQ(blue(at(65, 20)), 0);
    // The uncovered background is 0.2 * 255 = 51.
    EXPECT_EQ(green(at(75, 20)), 51);
    // The border covers x 60 to 62. Blue tells white from the green child, which has none.
    EXPECT_EQ(blue(at(60.5, 20)), 255);  // border over the green child
}

TEST_F(RenderTest, DrawsAnimationsAtTheirPresentationValues) {
    auto w = window();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto v = box(CGRectMake(0, 20, 10, 10), rgb(1, 0, 0));
    w->addSubview(v);
    // Puts a frame at the starting values on record, so the later reads must come from new frames.
    renderer.renderScreen();
    UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
        v->setFrame(CGRectMake(80, 20, 10, 10));
        v->setAlpha(0.0);
    });
    // No redraw is asked for: the passing of time alone has to bring a new frame while an
    // animation runs.
    clock.advance(0.5);
    // Halfway: at x 40..50, half faded.
    EXPECT_EQ(red(at(5, 25)), 0);
    // The linear curve at half time gives x = 80 * 0.5 = 40 and alpha 0.5, so red is about 128.
    EXPECT_NEAR(red(at(45, 25)), 128, 2);
    // Now 1.1 seconds in, past the end. The view rests at x 80 with alpha 0, so neither the
    // halfway place nor the final one shows red.
    clock.advance(0.6);
    EXPECT_EQ(red(at(45, 25)), 0);
    EXPECT_EQ(red(at(85, 25)), 0);  // ended at alpha 0
}

TEST_F(RenderTest, StatusBarShowsTheClockAndFadesOut) {
    auto w = window(rgb(0, 0, 0));
    // Counts the light pixels of the whole frame. The window is black, so they come from the
    // status bar, and the lowest one must lie above row 40, which is 20 points at scale 2.
    auto bright = [&] {
        const PixelBuffer& b = renderer.renderScreen();
        int n = 0, top = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (red(b.pixelAt(x, y)) > 100) {
                    ++n;
                    top = std::max(top, y);
                }
        EXPECT_LT(top, 40) << "drawn outside the 20-point bar";
        return n;
    };
    int shown = bright();
    EXPECT_GT(shown, 50);
    UIApplication::sharedApplication().setStatusBarHidden(true, UIStatusBarAnimation::Fade);
    // The fade has begun but the clock has not moved, so the bar must still look exactly as
    // before.
    EXPECT_EQ(bright(), shown);
    clock.advance(UIApplication::statusBarFadeDuration * 0.8);
    int fading = bright();
    // Faded glyphs drop below the threshold of 100, so fewer pixels are counted.
    EXPECT_LT(fading, shown);
    // This brings the total to 1.8 fade durations, well past the end.
    clock.advance(UIApplication::statusBarFadeDuration);
    EXPECT_EQ(bright(), 0);
}

TEST_F(RenderTest, WindowsAtStatusBarLevelCoverTheBar) {
    auto w = window(rgb(0, 0, 0));
    auto bar = UIApplication::sharedApplication().statusBarFrame();
    auto countWhite = [&] {
        const PixelBuffer& b = renderer.renderScreen();
        int n = 0;
        // The bar's height is in points and is doubled to get pixel rows.
        for (int y = 0; y < int(bar.height() * 2); ++y)
            for (int x = 0; x < b.width; ++x) n += red(b.pixelAt(x, y)) > 200 ? 1 : 0;
        return n;
    };
    EXPECT_GT(countWhite(), 50);
    // A plain second window lies under the bar; raised to the bar's level it covers it.
    auto cover = UIWindow::create(UIScreen::mainScreen().bounds());
    // Pure blue has no red, so a covering window adds nothing to the count and only the bar's own
    // text can.
    cover->setBackgroundColor(rgb(0, 0, 1));
    cover->setHidden(false);
    EXPECT_GT(countWhite(), 50);
    // An equal level is enough to cover the bar; the window need not be above it.
    cover->setWindowLevel(UIWindowLevelStatusBar);
    EXPECT_EQ(countWhite(), 0);
    // A hidden window is not drawn at all.
    cover->setHidden(true);
    EXPECT_GT(countWhite(), 50);
}

TEST_F(RenderTest, VideoSurfaceFitsThePictureAndKeepsIt) {
    auto w = window(rgb(1, 1, 1));
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto surface = VideoSurfaceView::create(CGRectMake(0, 0, 100, 50));
    w->addSubview(surface);
    // The window is white, so a red value of 0 proves that the view paints its own black.
    EXPECT_EQ(red(at(50, 25)), 0);  // black before any picture

    // A 4:3 green picture in a 2:1 view: bars left and right.
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(40) * 30 * 4);
    // Four bytes make one pixel, with green in byte 1. The vector starts zeroed, so bytes 0 and 2
    // stay 0.
    for (size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i + 1] = 255;
        (*pixels)[i + 3] = 255;
    }
    // A row takes 40 * 4 = 160 bytes. The shared pointer points at the bytes but shares ownership
    // of the vector, so the vector lives as long as some copy of the frame does.
    PixelFrame f{40, 30, 160, pixels->size(), std::shared_ptr<const uint8_t>(pixels, pixels->data())};
    ASSERT_TRUE(surface->setPixelFrame(f));
    CGRect fit = surface->pictureRect();
    // At full height 50 the picture is 50 * 4 / 3, about 66.7 wide, and centred it starts at about
    // 16.7 and ends at 83.3. The points 18 and 15 below lie on either side of the left edge.
    EXPECT_NEAR(fit.minX(), 50 - 100.0 / 3, 1e-9);
    EXPECT_NEAR(fit.width(), 200.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(fit.height(), 50);
    EXPECT_EQ(green(at(50, 25)), 255);
    EXPECT_EQ(green(at(18, 25)), 255);
    EXPECT_EQ(green(at(15, 25)), 0);  // bar
    EXPECT_EQ(green(at(85, 25)), 0);
    EXPECT_EQ(green(at(50, 55)), 255);  // below the view: the window

    // A bad picture is refused and the last one stays.
    {
        LogCapture log;
        LogCapture::setEcho(false);
        // A row of 100 bytes cannot hold 40 pixels of 4 bytes.
        EXPECT_FALSE(surface->setPixelFrame(PixelFrame{40, 30, 100, pixels->size(), f.pixels}));
        // 31 rows of 160 bytes need 4960 bytes, but the buffer has 4800.
        EXPECT_FALSE(surface->setPixelFrame(PixelFrame{40, 31, 160, pixels->size(), f.pixels}));
        LogCapture::setEcho(true);
        EXPECT_TRUE(log.contains("VideoSurfaceView: picture refused"));
    }
    pixels.reset();  // the view keeps the buffer alive
    EXPECT_TRUE(surface->hasPicture());
    // Forces a new drawing from the stored picture; otherwise the kept frame could satisfy the
    // check.
    renderer.setNeedsRedraw();
    EXPECT_EQ(green(at(50, 25)), 255);

    surface->setContentMode(UIViewContentMode::ScaleToFill);
    // This point lay in the left bar before; stretched, the picture fills the whole view.
    EXPECT_EQ(green(at(2, 25)), 255);
    surface->clearPicture();
    EXPECT_EQ(green(at(50, 25)), 0);
    // Counts accepted pictures: the two refused ones do not add to it and clearing does not reset
    // it.
    EXPECT_EQ(surface->pictureCount(), 1u);
}

// ---- golden images ----

TEST_F(RenderTest, GoldenLayers) {
    auto root = box(CGRectMake(0, 0, 160, 100), rgb(0.15, 0.15, 0.15));

    auto rounded = box(CGRectMake(10, 10, 60, 40), rgb(1, 1, 1));
    rounded->layer()->setCornerRadius(10);
    rounded->layer()->setBorderWidth(2);
    rounded->layer()->setBorderColor(rgb(1 / 255.0, 196 / 255.0, 142 / 255.0));
    rounded->setClipsToBounds(true);
    // Reaches past the parent's right and bottom edges, so the reference shows clipping at the
    // rounded corner as well.
    rounded->addSubview(box(CGRectMake(30, 15, 40, 40), rgb(0.9, 0.1, 0.1)));
    root->addSubview(rounded);

    // Clear to black over blue, as the bottom bar's backdrop.
    auto shaded = box(CGRectMake(80, 10, 70, 40), rgb(0.2, 0.4, 0.9));
    auto gradient = CAGradientLayer::layer();
    // The sublayer is given the view's size by hand, in the view's own coordinates.
    gradient->setFrame(CGRectMake(0, 0, 70, 40));
    gradient->setColors({rgb(0, 0, 0, 0), rgb(0, 0, 0, 1)});
    shaded->layer()->addSublayer(gradient);
    root->addSubview(shaded);

    auto group = UIView::create(CGRectMake(10, 55, 60, 40));
    // The children overlap from x 25 to 35, where the reference shows a single fade for the group.
    group->setAlpha(0.5);
    group->addSubview(box(CGRectMake(0, 0, 35, 40), rgb(1, 0.8, 0)));
    group->addSubview(box(CGRectMake(25, 5, 35, 30), rgb(1, 0.8, 0)));
    root->addSubview(group);

    auto pill = box(CGRectMake(80, 60, 70, 24), rgb(0, 0, 0, 0.5));
    pill->layer()->setCornerRadius(12);
    // Half a point is one pixel at scale 2. The corner radius of 12 is half the height, so the
    // ends are half circles.
    pill->layer()->setBorderWidth(0.5);
    pill->layer()->setBorderColor(rgb(1, 1, 1));
    root->addSubview(pill);

    // Covers everything and is added last, so drawing it by mistake would change the whole image.
    auto hidden = box(CGRectMake(0, 0, 160, 100), rgb(1, 0, 1));
    hidden->setHidden(true);
    root->addSubview(hidden);

    EXPECT_TRUE(kxtest::MatchesGolden(Renderer::renderView(root, 2), "layers"));
}

TEST_F(RenderTest, GoldenText) {
    auto root = box(CGRectMake(0, 0, 220, 130), rgb(0.1, 0.1, 0.12));
    TextStyle white;
    white.color = UIColor::whiteColor();
    white.font = UIFont::systemFontOfSize(14);
    root->addSubview(TextView::create(CGRectMake(8, 4, 204, 20), "Hello 1080P — 00:42", white));

    TextStyle cjk = white;
    cjk.font = UIFont::systemFontOfSize(16);
    cjk.alignment = NSTextAlignment::Center;
    root->addSubview(TextView::create(CGRectMake(8, 26, 204, 22), "清晰度 倍速 截图 确定", cjk));

    // The preview text: the current time in the accent colour.
    TextStyle right = white;
    right.alignment = NSTextAlignment::Right;
    auto time = TextView::create(CGRectMake(8, 50, 204, 22), "", right);
    // The bold font spans the whole string, while the colour is added just to the range found for
    // the current time.
    auto text = std::make_shared<NSMutableAttributedString>(
        "01:23 / 10:00", NSAttributes{{NSFontAttributeName, UIFont::boldSystemFontOfSize(16)}});
    text->addAttribute(NSForegroundColorAttributeName, rgb(1 / 255.0, 196 / 255.0, 142 / 255.0),
                       text->rangeOfString("01:23"));
    time->attributed = text;
    root->addSubview(time);

    TextStyle tail = white;
    tail.font = UIFont::systemFontOfSize(12);
    auto truncated = TextView::create(CGRectMake(8, 74, 110, 18), "A very long title that does not fit", tail);
    // The background makes the view's bounds visible, so the reference shows where the text is
    // cut.
    truncated->setBackgroundColor(rgb(0.3, 0.3, 0.3));
    root->addSubview(truncated);

    TextStyle wrap = tail;
    wrap.numberOfLines = 0;
    wrap.centerVertically = false;
    wrap.color = rgb(1, 0.85, 0.3);
    root->addSubview(TextView::create(CGRectMake(124, 74, 90, 52), "保存成功 saved to the photo library", wrap));

    EXPECT_TRUE(kxtest::MatchesGolden(Renderer::renderView(root, 2), "text"));
}

TEST_F(RenderTest, GoldenImageContentModes) {
    // A 2:1 picture made in an image context: red and blue halves.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(30, 15), true, 2);
    setFill(rgb(0.9, 0.1, 0.1));
    UIRectFill(CGRectMake(0, 0, 15, 15));
    setFill(rgb(0.1, 0.3, 0.9));
    UIRectFill(CGRectMake(15, 0, 15, 15));
    // The white mark straddles the seam at x 15, which makes shifts and uneven scaling easy to
    // see.
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(12, 4, 6, 6), UIColor::whiteColor(), 3);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // PictureView skips a null image, so without this stop the failure would show up only as empty
    // grey squares.
    ASSERT_NE(picture, nullptr);

    auto root = box(CGRectMake(0, 0, 200, 50), rgb(0, 0, 0));
    const UIViewContentMode modes[] = {UIViewContentMode::ScaleToFill, UIViewContentMode::ScaleAspectFit,
                                       UIViewContentMode::ScaleAspectFill, UIViewContentMode::Center};
    for (int i = 0; i < 4; ++i) {
        // The views start at x 5, 55, 105 and 155, each 40 wide with a gap of 10.
        auto v = PictureView::create(CGRectMake(5 + 50 * i, 5, 40, 40), picture, modes[i]);
        v->setBackgroundColor(rgb(0.4, 0.4, 0.4));
        // Aspect fill scales the 2:1 picture to 80 by 40, which is 20 too wide on each side and
        // would run into the neighbours.
        v->setClipsToBounds(true);
        root->addSubview(v);
    }
    EXPECT_TRUE(kxtest::MatchesGolden(Renderer::renderView(root, 2), "image_content_modes"));
}

TEST_F(RenderTest, GoldenScreenWithStatusBar) {
    auto w = window(rgb(0.15, 0.3, 0.6));
    TextStyle style;
    style.color = UIColor::whiteColor();
    style.font = UIFont::boldSystemFontOfSize(13);
    style.alignment = NSTextAlignment::Center;
    w->addSubview(TextView::create(CGRectMake(0, 30, 160, 20), "播放 Play", style));
    UIScreen::mainScreen().setBrightness(0.7);
    // The second call finds nothing changed, so the image compared is the kept frame, with
    // brightness and status bar included.
    renderer.renderScreen();
    EXPECT_TRUE(kxtest::MatchesGolden(renderer.renderScreen().toImage(), "screen_status_bar"));
}

TEST_F(RenderTest, GoldenMismatchIsReportedWithActualAndDiffImages) {
    // A scene that is not the reference must fail and leave both images.
    auto other = Renderer::renderView(box(CGRectMake(0, 0, 160, 100), rgb(0.5, 0, 0)), 2);
    // Removes what an earlier run left, so the existence check below proves that this run wrote
    // the file.
    std::filesystem::remove("golden-out/layers.diff.png");
    // The pointer is tested first because getenv returns null for an unset variable. In this mode
    // the test stops before the wrong scene is passed on under the name of a real reference.
    if (const char* u = std::getenv("KX_UPDATE_GOLDEN"); u && std::string(u) == "1") GTEST_SKIP();
    // The result is kept instead of asserted, so that the expected failure and its message can be
    // examined.
    auto result = kxtest::MatchesGolden(other, "layers");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("layers.diff.png"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("golden-out/layers.diff.png"));
    EXPECT_TRUE(std::filesystem::exists("golden-out/layers.actual.png"));
    // A size mismatch is a failure too.
    EXPECT_FALSE(kxtest::MatchesGolden(Renderer::renderView(box(CGRectMake(0, 0, 10, 10), rgb(0, 0, 0)), 2), "layers"));
}
