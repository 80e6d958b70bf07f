// The video picture as its own plane: a renderer that keeps the drawings
// below and above the picture between frames must show exactly what one
// that draws them afresh shows, through every kind of change, while a new
// picture alone redraws none of the views.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/plane_bands.h"
#include "platform/render/renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_surface_view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

UIColorPtr rgb(double r, double g, double b, double a = 1) { return UIColor::colorWithRed(r, g, b, a); }

// A picture of a gradient that differs with `seed`.
PixelFrame picture(int w, int h, int seed) {
    // Blue rises from left to right, green from top to bottom with an offset of 40 per seed, and
    // red is 70 times the seed modulo 256: seed 4 gives 280, stored as 24. Seeds 0 to 5 all give
    // different reds, so two pictures differ at every pixel.
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px->data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t((y * 255 / h + seed * 40) & 0xff);
            p[2] = uint8_t(seed * 70);
            p[3] = 255;
        }
    // The second shared_ptr points at the bytes but shares ownership of the vector, so the pixels
    // live as long as the frame does.
    return PixelFrame{w, h, w * 4, px->size(), std::shared_ptr<const uint8_t>(px, px->data())};
}

// Draws a disc and not a filled square: 24 points give 48 x 48 pixels whose corners stay clear.
// Begin and End have to pair up, or later drawing would land in this context.
UIImagePtr squareImage(double size, UIColorPtr color) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(size, size), false, 2);
    DrawPath p;
    p.addEllipseInRect(CGRectMake(0, 0, size, size));
    UIGraphicsGetCurrentContext()->fillPath(p, color);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Takes the size from a and reads b at the same places, so both must be equally large;
// firstDifference makes sure of that before calling it.
int largestDifference(const PixelBuffer& a, const PixelBuffer& b) {
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            uint32_t p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 0xff) - int((q >> s) & 0xff)));
        }
    return worst;
}

// The first pixel where two frames differ, as text; empty when they match.
std::string firstDifference(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    // Whole rows are compared first, which is quick when the frames match. Going row by row lets
    // the strides differ and leaves padding out.
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.data + size_t(y) * size_t(a.stride), b.data + size_t(y) * size_t(b.stride),
                        size_t(a.width) * 4) != 0)
            for (int x = 0; x < a.width; ++x)
                if (a.pixelAt(x, y) != b.pixelAt(x, y)) {
                    // The limits start beyond any frame, so the first differing pixel sets all
                    // four of them.
                    int n = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
                    // Runs once, for the first mismatch only, and goes over the full frame to give
                    // the number of differing pixels and the box around them. A wide box hints at
                    // a wrong plane, a small one at a single view.
                    for (int yy = 0; yy < a.height; ++yy)
                        for (int xx = 0; xx < a.width; ++xx)
                            if (a.pixelAt(xx, yy) != b.pixelAt(xx, yy)) {
                                ++n;
                                x0 = std::min(x0, xx), y0 = std::min(y0, yy), x1 = std::max(x1, xx), y1 = std::max(y1, yy);
                            }
                    char buf[200];
                    std::snprintf(buf, sizeof buf, "pixel (%d, %d): %08x against %08x; %d pixels in (%d, %d)-(%d, %d), worst %d", x, y,
                                  a.pixelAt(x, y), b.pixelAt(x, y), n, x0, y0, x1, y1, largestDifference(a, b));
                    return buf;
                }
    return {};
}

// A player in landscape: the picture under gradient bars, a title, time
// labels, a button whose icon is larger than itself, a translucent side
// list with rounded rows, and a badge on the picture itself.
class PlaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen comes out as 300 x 150 points at scale 2, so a frame has 600 x 300 pixels.
        // The 0.7 is the brightness, which the test of the laid picture meets again as a dim of
        // 1.0 - 0.7.
        resetUIStateInLandscape(DeviceProfile::phoneWithoutInsets(), {150, 300}, 2, 0.7);
        // A fixed text keeps the clock from differing between the two renderers or changing from
        // one frame to the next.
        for (Renderer* r : {&cached, &fresh}) r->setClockText([] { return std::string("09:41"); });
        // This renderer is the reference: it keeps nothing from earlier frames, so a stale plane
        // in the other one shows as a difference.
        fresh.setPlaneCaching(false);
        fresh.setPlaneThreading(false);  // the threads must not change a pixel either

        window = UIWindow::create();
        window->setBackgroundColor(UIColor::blackColor());
        window->makeKeyAndVisible();
        player = UIView::create(CGRectMake(0, 0, 300, 150));
        player->setBackgroundColor(rgb(0.1, 0.1, 0.2));
        window->addSubview(player);
        // Half a point in is one whole pixel at scale 2 but three quarters of a pixel at the scale
        // of 1.5 that a later test uses.
        video = VideoSurfaceView::create(CGRectMake(0.5, 0, 299, 150));
        video->setPixelFrame(picture(192, 108, 0));
        player->addSubview(video);
        badge = UIView::create(CGRectMake(10, 60, 16, 10));
        badge->setBackgroundColor(rgb(1, 0, 0, 0.6));
        // A child of the video view, so it has to be drawn over the picture although it belongs to
        // the same view.
        video->addSubview(badge);

        overlay = UIView::create(CGRectMake(0, 0, 300, 150));
        // Added after the video, so all that hangs on the overlay lies above the picture.
        player->addSubview(overlay);
        auto bar = UIView::create(CGRectMake(0, 110, 300, 40));
        auto g = CAGradientLayer::layer();
        g->setFrame(CGRectMake(0, 0, 300, 40));
        g->setColors({rgb(0, 0, 0, 0), rgb(0, 0, 0, 0.8)});
        bar->layer()->addSublayer(g);
        overlay->addSubview(bar);
        title = UILabel::create();
        title->setFrame(CGRectMake(20, 6, 200, 18));
        title->setTextColor(UIColor::whiteColor());
        title->setFont(UIFont::systemFontOfSize(13));
        title->setText("第一集 The opening");
        overlay->addSubview(title);
        time = UILabel::create();
        time->setFrame(CGRectMake(40, 14, 60, 14));
        time->setTextColor(UIColor::whiteColor());
        time->setFont(UIFont::systemFontOfSize(10));
        time->setText("01:05 / 45:00");
        bar->addSubview(time);
        button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(8, 122, 16, 16));
        button->setImage(squareImage(24, rgb(0.9, 0.9, 0.9)), UIControlStateNormal);
        overlay->addSubview(button);
        list = UIView::create(CGRectMake(200, 0, 100, 150));
        list->setBackgroundColor(rgb(0, 0, 0, 0.7));
        // Works on top of the colour's own alpha: between the rows the list covers with 0.7 x 0.9
        // = 0.63.
        list->setAlpha(0.9);
        for (int i = 0; i < 3; ++i) {
            auto row = UIView::create(CGRectMake(10, 20 + 30.0 * i, 80, 24));
            // Half of the row's height of 24, which makes the ends full half circles.
            row->layer()->setCornerRadius(12);
            row->setBackgroundColor(rgb(1, 1, 1, i == 1 ? 0.3 : 0.12));
            list->addSubview(row);
        }
        overlay->addSubview(list);
    }
    void TearDown() override { resetUIState(); }

    // Both renderers draw; the frames must match byte for byte.
    ::testing::AssertionResult sameFrames() {
        const PixelBuffer& a = cached.renderScreen();
        const PixelBuffer& b = fresh.renderScreen();
        // Without planes the cached renderer would draw much as the other does and a match would
        // prove nothing, so that counts as a failure too.
        if (!cached.usedPlanes()) return ::testing::AssertionFailure() << "not composed from planes";
        std::string d = firstDifference(a, b);
        if (!d.empty()) return ::testing::AssertionFailure() << "cached frame differs at " << d;
        return ::testing::AssertionSuccess();
    }

    // Declared first, so it is there before the renderers and views and goes after them.
    // Animations move only when a test advances it.
    ManualClockScope clock;
    Renderer cached, fresh;
    UIWindowPtr window;
    UIViewPtr player, overlay, badge, list;
    std::shared_ptr<VideoSurfaceView> video;
    std::shared_ptr<UILabel> title, time;
    std::shared_ptr<UIButton> button;
};

}  // namespace

TEST_F(PlaneTest, CachedPlanesMatchPlanesDrawnAfreshThroughEveryChange) {
    // The first frame fills the kept planes; without it the first change would be drawn from
    // nothing.
    ASSERT_TRUE(sameFrames());
    // The entries run in order on one scene and build on each other: a fade begun in one ends in
    // the next, and a view removed stays away. Moving an entry changes what the later ones test.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"new picture", [&] { video->setPixelFrame(picture(192, 108, 1)); }},
        {"label text", [&] { time->setText("01:06 / 45:00"); }},
        {"title longer than its frame", [&] { title->setText("第一集 The opening title that runs on and on"); }},
        {"view moved", [&] { button->setFrame(CGRectMake(30, 120, 16, 16)); }},
        {"badge on the picture recoloured", [&] { badge->setBackgroundColor(rgb(0, 1, 0, 0.6)); }},
        {"list faded half way", [&] {
             UIView::animateWithDuration(1.0, [&] { list->setAlpha(0.2); });
             // Stops in the middle of the one-second fade, so the frame has to show the alpha of
             // that moment and not the final 0.2. The next entry brings the total to 1.1 seconds,
             // past the end.
             clock.advance(0.5);
         }},
        {"list faded out", [&] { clock.advance(0.6); }},
        {"list hidden", [&] { list->setHidden(true); }},
        {"list slid in", [&] {
             list->setHidden(false);
             UIView::animateWithDuration(1.0, [&] { list->setFrame(CGRectMake(150, 0, 100, 150)); });
             // Leaves the slide at 0.3 of its one second. The clock is not moved again, so the
             // entries that follow are all drawn with the list part of the way in.
             clock.advance(0.3);
         }},
        {"gradient recoloured", [&] {
             // Relies on the order in SetUp: the bar is the overlay's first subview and the
             // gradient its layer's first sublayer. The cast is unchecked, so another layer in
             // that place would be misread.
             auto g = std::static_pointer_cast<CAGradientLayer>(overlay->subviews()[0]->layer()->sublayers()[0]);
             g->setColors({rgb(0, 0, 0.3, 0), rgb(0, 0, 0.3, 0.9)});
         }},
        {"view removed", [&] { title->removeFromSuperview(); }},
        {"view added over the picture", [&] {
             auto mark = UIView::create(CGRectMake(120, 60, 30, 30));
             mark->setBackgroundColor(rgb(1, 1, 0, 0.5));
             mark->layer()->setCornerRadius(15);
             overlay->addSubview(mark);
         }},
        {"picture moved and shrunk", [&] { video->setFrame(CGRectMake(20.25, 10.5, 150, 84)); }},
        {"background under the picture", [&] { player->setBackgroundColor(rgb(0.3, 0.1, 0.1)); }},
        {"brightness", [&] { UIScreen::mainScreen().setBrightness(0.4); }},
        {"status bar hidden", [&] { UIApplication::sharedApplication().setStatusBarHidden(true); }},
        {"picture dropped", [&] { video->clearPicture(); }},
        {"a window above", [&] {
             // The window is held by a local handle, so it has to be compared inside the change.
             // The first sameFrames only brings it into the kept planes, and the recolouring is
             // then checked against them. After the change the loop expects yet another drawn
             // frame.
             auto top = UIWindow::create(CGRectMake(100, 40, 80, 60));
             top->setBackgroundColor(rgb(0.2, 0.6, 0.2, 0.8));
             top->setHidden(false);
             sameFrames();
             top->setBackgroundColor(rgb(0.2, 0.2, 0.6, 0.8));
             EXPECT_TRUE(sameFrames());
         }},
    };
    for (const auto& [name, change] : changes) {
        change();
        EXPECT_TRUE(sameFrames()) << name;
        // Equal frames are not enough: the cached renderer must also have noticed the change. The
        // flag speaks of the latest frame, so it is read right after sameFrames has drawn.
        EXPECT_TRUE(cached.drewLastFrame()) << name;
    }
}

TEST_F(PlaneTest, ANewPictureOrOneLabelRedrawsOnlyWhatChanged) {
    cached.renderScreen();
    // 600 x 300 = 180000 pixels. The renders up to here also get the first full drawing out of the
    // way, which would otherwise count as redrawn.
    const int64_t screen = int64_t(cached.renderScreen().width) * cached.renderScreen().height;
    video->setPixelFrame(picture(192, 108, 2));
    cached.renderScreen();
    EXPECT_TRUE(cached.drewLastFrame());
    EXPECT_EQ(cached.lastRedrawnPlanePixels(), 0) << "no view is drawn again for a picture";

    time->setText("01:07 / 45:00");
    cached.renderScreen();
    EXPECT_GT(cached.lastRedrawnPlanePixels(), 0);
    // The label has 60 x 14 points, which is 120 x 28 = 3360 pixels, against a bound of 9000.
    EXPECT_LT(cached.lastRedrawnPlanePixels(), screen / 20) << "about the label's own rectangle";

    // Setting what is already there changes nothing.
    time->setText("01:07 / 45:00");
    title->setTextColor(UIColor::whiteColor());
    player->setBackgroundColor(rgb(0.1, 0.1, 0.2));
    button->setImage(button->imageForState(UIControlStateNormal), UIControlStateNormal);
    // SetUp gives the button no title colour, so null is what it already has.
    button->setTitleColor(nullptr, UIControlStateNormal);
    list->subviews()[0]->layer()->setCornerRadius(12);
    cached.renderScreen();
    // The setters have to compare with the present value; one that reported a change regardless
    // would cause a frame here.
    EXPECT_FALSE(cached.drewLastFrame());
}

TEST_F(PlaneTest, PlanesLookLikeOnePass) {
    // Composing the planes may round translucent pixels differently from
    // drawing in one pass, never visibly.
    Renderer whole;
    whole.setPlanesEnabled(false);
    // The same text as the other renderer's, or the clock would count as a difference.
    whole.setClockText([] { return std::string("09:41"); });
    const PixelBuffer& a = whole.renderScreen();
    EXPECT_FALSE(whole.usedPlanes());
    const PixelBuffer& b = cached.renderScreen();
    EXPECT_TRUE(cached.usedPlanes());
    EXPECT_LE(largestDifference(a, b), 2);
}

TEST_F(PlaneTest, TranslucentPictureIsDrawnInOnePass) {
    // The alpha sits on a view above the video in the tree, so it makes the picture itself
    // translucent along with its surroundings.
    player->setAlpha(0.5);
    cached.renderScreen();
    EXPECT_FALSE(cached.usedPlanes());
    player->setAlpha(1);
    cached.renderScreen();
    EXPECT_TRUE(cached.usedPlanes());
    // The planes kept from before the one-pass frame must not come back out of date.
    EXPECT_TRUE(sameFrames());
}

TEST(PlaneBands, EveryBandRunsOnceWhateverTheWorkersAndRounds) {
    using namespace kxp::render;
    const std::vector<PixelRect> whole{PixelRect{0, 0, 100, 800}};
    for (int workerCount : {1, 3, 7}) {
        SCOPED_TRACE(workerCount);
        // Lives through all 50 rounds while the jobs are made anew in each, so the same workers
        // must take up one set of jobs after another.
        BandWorkers workers(workerCount);
        for (int round = 0; round < 50; ++round) {
            // One counter for each band, atomic because several workers may count at once. An
            // exact 1 catches both a band left out and one run twice.
            std::vector<std::atomic<int>> ran(PlaneCompositor::kBands);
            int64_t pixels = 0;
            auto bands = bandsOf(800, whole, &pixels);
            ASSERT_EQ(bands.size(), size_t(PlaneCompositor::kBands));
            EXPECT_EQ(pixels, 100 * 800);
            // Turns the first row of a band into its index, which needs bands of equal height that
            // start at multiples of it.
            BandJobs jobs(bands, [&](int y0, int, const std::vector<PixelRect>&) { ++ran[size_t(y0 / (800 / PlaneCompositor::kBands))]; }, &workers);
            jobs.start(round % 2);  // from the first band, or all but it
            // In odd rounds start(1) leaves the first band to this thread; in even rounds start(0)
            // hands out all of them.
            if (round % 2) jobs.run(0);
            // Must come before the counters are read, and before the bands and counters that the
            // jobs refer to go out of scope.
            jobs.wait();
            for (auto& r : ran) EXPECT_EQ(r.load(), 1);
        }
    }
    // Without workers everything runs here, once.
    int calls = 0;
    // A plain int will do as the counter, since without workers the calls are made on this thread.
    forBands(800, whole, nullptr, [&](int, int, const std::vector<PixelRect>&) { ++calls; });
    EXPECT_EQ(calls, PlaneCompositor::kBands);
}

// What a presenter hands on: only where the frame changed.
TEST_F(PlaneTest, TheChangedRectanglesAreWhereTheFrameDiffers) {
    std::vector<uint8_t> before;
    // Packs the rows without padding, so that the index (y * width + x) * 4 holds whatever the
    // stride.
    auto copy = [](const PixelBuffer& f) {
        std::vector<uint8_t> out;
        for (int y = 0; y < f.height; ++y) out.insert(out.end(), f.data + size_t(y) * f.stride, f.data + size_t(y) * f.stride + f.width * 4);
        return out;
    };
    // Every pixel that differs lies in a changed rectangle; the rectangles
    // cover less than `most` of the frame.
    auto onlyChangedDiffer = [&](const char* what, double most) {
        const PixelBuffer& f = cached.renderScreen();
        const std::vector<uint8_t> now = copy(f);
        const auto& rects = cached.lastChanged();
        int64_t covered = 0;
        // Overlapping rectangles count twice, so the sum is never less than the area really
        // covered and the bound stays strict.
        for (const auto& r : rects) covered += int64_t(r.width()) * r.height();
        EXPECT_LT(covered, int64_t(f.width * f.height * most)) << what;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const size_t at = (size_t(y) * f.width + x) * 4;
                if (std::memcmp(&now[at], &before[at], 4) == 0) continue;
                // The far edges x1 and y1 lie outside the rectangle, in keeping with width() and
                // height().
                const bool inside = std::any_of(rects.begin(), rects.end(), [&](const render::PixelRect& r) {
                    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                });
                if (!inside) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") changed outside the rectangles";
                    // One message is enough where thousands of pixels may be wrong. The stored
                    // frame is then not replaced.
                    return;
                }
            }
        // The next call compares with this frame, so each call checks one step only.
        before = now;
    };
    const PixelBuffer& first = cached.renderScreen();
    ASSERT_EQ(cached.lastChanged().size(), 1u);
    EXPECT_EQ(cached.lastChanged()[0], (render::PixelRect{0, 0, first.width, first.height})) << "the first frame is all new";
    before = copy(first);

    time->setText("01:08 / 45:00");
    // 5 percent of 180000 is 9000 pixels, and the label's rectangle has 3360.
    onlyChangedDiffer("a label", 0.05);
    video->setPixelFrame(picture(192, 108, 3));
    // The comparison is strict, so a factor just above 1 lets a new picture cover the whole frame.
    onlyChangedDiffer("a new picture", 1.01);
    button->setFrame(CGRectMake(40, 120, 16, 16));
    // Both the old and the new place change. The icon has 48 x 48 pixels, so two of them make
    // 4608, within the 14400 allowed.
    onlyChangedDiffer("a moved button", 0.08);
    cached.renderScreen();
    EXPECT_FALSE(cached.drewLastFrame());
    EXPECT_TRUE(cached.lastChanged().empty()) << "a skipped frame changed nothing";
}

TEST_F(PlaneTest, DrawsAtThePixelScaleAskedFor) {
    // A window of 1.5 pixels per point on a screen of scale 2.
    for (Renderer* r : {&cached, &fresh}) r->setPixelScale(1.5);
    const PixelBuffer& f = cached.renderScreen();
    // 300 x 1.5; the height is 150 x 1.5 = 225.
    EXPECT_EQ(f.width, 450);
    EXPECT_EQ(f.height, 225);
    EXPECT_EQ(f.scale, 1.5);
    EXPECT_TRUE(sameFrames());
    video->setPixelFrame(picture(192, 108, 4));
    EXPECT_TRUE(sameFrames());
    cached.setPixelScale(0);
    EXPECT_EQ(cached.renderScreen().width, 600) << "0: the screen's own scale again";
}

TEST_F(PlaneTest, APictureLaidByTheDisplayIsLeftOutOfTheFrame) {
    cached.setPictureLaidByDisplay(true);
    cached.renderScreen();
    const Renderer::LaidPicture* laid = cached.laidPicture();
    ASSERT_NE(laid, nullptr);
    // 192 x 108 fitted into 299 x 150 points at x 0.5: 266.7 wide, from x 16.7; at scale 2.
    EXPECT_EQ(laid->where, (render::PixelRect{33, 0, 567, 300}));
    EXPECT_EQ(laid->source, (render::PixelRect{0, 0, 192, 108}));
    // Compared exactly, so it is written as the same subtraction: as a double, 1.0 - 0.7 is not
    // the literal 0.3.
    EXPECT_EQ(laid->dim, 1.0 - 0.7);
    // The mask leaves alpha out, so only the colour has to be black.
    EXPECT_EQ(cached.lastFrame().pixelAt(300, 40) & 0xffffff, 0u) << "black where the display lays the picture";
    // Point (205, 30) lies in the list but to the left of its rows, which begin at x 210. Only
    // alpha is read here: anything but 0 means that something was drawn.
    EXPECT_NE(laid->above.pixelAt(2 * 205, 2 * 30) >> 24, 0u) << "the side list lies above it";

    // Copied before the next render; the laid picture is then asked for again instead of going
    // through the old pointer.
    const uint64_t version = laid->version;
    video->setPixelFrame(picture(192, 108, 5));
    cached.renderScreen();
    EXPECT_FALSE(cached.drewLastFrame()) << "a new picture alone changes nothing of the frame";
    ASSERT_NE(cached.laidPicture(), nullptr);
    EXPECT_GT(cached.laidPicture()->version, version);

    // Turned pictures stay in the frame.
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(108) * 192 * 4, 0x60);
    auto turned = BGRAPicture::create(PixelFrame{108, 192, 108 * 4, px->size(), std::shared_ptr<const uint8_t>(px, px->data())});
    // Passes size and rows through unchanged, so that the shape alone decides whether the picture
    // stays in the frame.
    struct Turned final : VideoPicture {
        std::shared_ptr<BGRAPicture> inner;
        int width() const override { return inner->width(); }
        int height() const override { return inner->height(); }
        bool drawRows(int w, int h, int y0, int y1, uint8_t* out, int stride) const override {
            return inner->drawRows(w, h, y0, y1, out, stride);
        }
        PictureShape shape() const override { return PictureShape::oriented(1, false); }
    };
    auto t = std::make_shared<Turned>();
    t->inner = turned;
    video->setPicture(t);
    cached.renderScreen();
    EXPECT_EQ(cached.laidPicture(), nullptr);
    // The reference renderer draws the picture into its frame, so the two can match only now that
    // the cached one does so as well.
    EXPECT_TRUE(sameFrames());
}
