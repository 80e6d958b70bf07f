// The displayed shape on the real engine: clips whose samples are not square
// or whose display matrix turns or mirrors them, drawn by the renderer in
// every content mode, pixel for pixel against the ffmpeg tool's own picture
// of the same clip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/api/factory.h"
#include "engine/view/rendering_view.h"
#include "platform/render/renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/shaped_clips.h"
#include "tests/support/ui_state.h"

namespace kxe {
namespace {

// Five copies of one frame of the test pattern: whichever the view shows is
// the frame the reference is made of. Blurred, since turning before or
// after scaling moves a sharp edge's blend by a pixel (the tool's own two
// orders differ by a mean of 8 levels on the sharp pattern, 4 on this one);
// a wrong turn or mirror is off by 170.
bool makeStill(const std::string& path, int width, int height, const std::string& sar) {
    return test::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                     std::to_string(height) + ":rate=10 -vf gblur=sigma=2,loop=loop=4:size=1:start=0,setpts=N/10/TB,setsar=" + sar +
                     " -frames:v 5 -pix_fmt yuv420p -c:v libx264 " + path);
}

struct Matrix {
    bool present = false;
    double degrees = 0;  // counter-clockwise, as av_display_rotation_set takes it
    bool hflip = false, vflip = false;
};

struct ShapeCase {
    const char* name;
    int width, height;  // stored
    const char* sar;
    Matrix matrix;
    ScalingMode mode;
    kxp::CGSize view;         // points, on a screen of scale 1
    kxp::CGSize shown;        // the picture's size as shown
    kxp::CGRect pictureRect;  // where it lands in the view
    // For a turned picture drawn scaled: the tool's filter for the turn, to
    // check the engine's pixels against the tool's in the engine's order.
    const char* turnAfterScaling = nullptr;
};

constexpr Matrix kNone{};
constexpr Matrix turned(double degrees, bool hflip = false, bool vflip = false) {
    return Matrix{true, degrees, hflip, vflip};
}

// A phone's portrait clip is stored on its side with a matrix of 90 degrees
// counter-clockwise (ffprobe: "rotation of -90.00 degrees"): shown turned a
// quarter clockwise.
const ShapeCase kCases[] = {
    {"Quarter", 96, 64, "1", turned(90), ScalingMode::AspectFit, {96, 96}, {64, 96}, {{16, 0}, {64, 96}}},
    {"Half", 96, 64, "1", turned(180), ScalingMode::AspectFit, {96, 96}, {96, 64}, {{0, 16}, {96, 64}}},
    {"ThreeQuarters", 96, 64, "1", turned(-90), ScalingMode::AspectFit, {96, 96}, {64, 96}, {{16, 0}, {64, 96}}},
    {"MirroredAcross", 96, 64, "1", turned(0, true), ScalingMode::AspectFit, {96, 96}, {96, 64}, {{0, 16}, {96, 64}}},
    {"MirroredUpDown", 96, 64, "1", turned(0, false, true), ScalingMode::AspectFit, {96, 96}, {96, 64},
     {{0, 16}, {96, 64}}},
    {"QuarterMirrored", 96, 64, "1", turned(90, true), ScalingMode::AspectFit, {96, 96}, {64, 96},
     {{16, 0}, {64, 96}}},
    {"ThreeQuartersMirrored", 96, 64, "1", turned(-90, true), ScalingMode::AspectFit, {96, 96}, {64, 96},
     {{16, 0}, {64, 96}}},
    {"QuarterFilled", 96, 64, "1", turned(90), ScalingMode::AspectFill, {96, 96}, {64, 96}, {{0, -24}, {96, 144}},
     "transpose=clock"},
    {"QuarterStretched", 96, 64, "1", turned(90), ScalingMode::Fill, {100, 80}, {64, 96}, {{0, 0}, {100, 80}},
     "transpose=clock"},
    // 88 samples of 16:11 are as wide as 128 square ones.
    {"WideSamples", 88, 64, "16/11", kNone, ScalingMode::AspectFit, {128, 128}, {128, 64}, {{0, 32}, {128, 64}}},
    {"WideSamplesFilled", 88, 64, "16/11", kNone, ScalingMode::AspectFill, {96, 96}, {128, 64},
     {{-48, 0}, {192, 96}}},
    {"WideSamplesStretched", 88, 64, "16/11", kNone, ScalingMode::Fill, {100, 80}, {128, 64}, {{0, 0}, {100, 80}}},
    {"WideSamplesQuarter", 88, 64, "16/11", turned(90), ScalingMode::AspectFit, {96, 96}, {64, 128},
     {{24, 0}, {48, 96}}, "transpose=clock"},
};

class DisplayShapeTest : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        test::useRealClock();
        kxp::DeviceProfile profile = kxp::DeviceProfile::phoneWithoutInsets();
        profile.portraitSize = {200, 200};
        profile.scale = 1;
        kxp::resetUIState(profile);
        kxp::UIScreen::mainScreen().setBrightness(1.0);
        kxp::UIApplication::sharedApplication().setStatusBarHidden(true);
        window = kxp::UIWindow::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        kxp::resetUIState();
        test::useRealClock();
    }

    // The clip of a case: the still, then the display matrix written in.
    std::string clipFor(const ShapeCase& c) {
        const std::string still = folder.file("still.mp4"), clip = folder.file("clip.mp4");
        if (!makeStill(still, c.width, c.height, c.sar)) return "";
        if (!c.matrix.present) return still;
        return test::remuxWithDisplayMatrix(still, clip, c.matrix.degrees, c.matrix.hflip, c.matrix.vflip) ? clip : "";
    }

    test::ClipFolder folder;
    kxp::UIWindowPtr window;
};

constexpr kxp::CGFloat kViewX = 10, kViewY = 20;

struct Difference {
    double mean = 0;  // of each pixel's largest channel difference
    double far = 0;   // the share of pixels off by more than 24 levels
    long inside = 0, bars = 0;  // pixels of the picture; those around it not black
};

Difference differenceFrom(const kxp::PixelBuffer& screen, const ShapeCase& c, const test::Reference& ref) {
    Difference d;
    long total = 0, far = 0;
    const kxp::CGRect r = c.pictureRect;
    for (int y = 0; y < int(c.view.height); ++y)
        for (int x = 0; x < int(c.view.width); ++x) {
            const uint32_t got = screen.pixelAt(int(kViewX) + x, int(kViewY) + y) & 0xffffff;
            const int rx = x - int(r.minX()), ry = y - int(r.minY());
            if (rx < 0 || ry < 0 || rx >= ref.width || ry >= ref.height) {
                d.bars += got != 0;
                continue;
            }
            const uint32_t want = ref.at(rx, ry);
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)));
            total += worst;
            far += worst > 24;
            ++d.inside;
        }
    if (d.inside > 0) {
        d.mean = double(total) / double(d.inside);
        d.far = double(far) / double(d.inside);
    }
    return d;
}

TEST_P(DisplayShapeTest, DrawnAsTheFfmpegToolShowsIt) {
    const ShapeCase& c = GetParam();
    const std::string clip = clipFor(c);
    ASSERT_FALSE(clip.empty()) << "no clip for " << c.name;
    const kxp::CGRect r = c.pictureRect;
    const int rw = int(r.width()), rh = int(r.height());
    const test::Reference ref = test::referenceOf(
        clip, rw, rh, "scale=" + std::to_string(rw) + ":" + std::to_string(rh) + ":flags=bilinear",
        folder.file("ref.raw"));
    ASSERT_FALSE(ref.bgra.empty()) << "no reference for " << c.name;

    auto view = RenderingView::create();
    view->setFrame(kxp::CGRectMake(kViewX, kViewY, c.view.width, c.view.height));
    window->addSubview(view);
    auto player = defaultPlayerFactory()(clip, Options::defaultOptions(), view);
    player->setScalingMode(c.mode);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return view->framesPresented() >= 2; }, 10.0));
    player->pause();
    EXPECT_EQ(view->pictureSize(), c.shown);
    EXPECT_EQ(view->pictureRect(), r);

    kxp::Renderer renderer;
    renderer.setClockText([] { return std::string("09:41"); });
    const kxp::PixelBuffer& screen = renderer.renderScreen();
    ASSERT_TRUE(renderer.usedPlanes());
    // Inside the picture within a few levels of the tool's (it turns, then
    // scales; the engine scales while converting, then turns); outside it
    // black.
    const Difference d = differenceFrom(screen, c, ref);
    ASSERT_GT(d.inside, 0);
    EXPECT_EQ(d.bars, 0) << "the bars are black";
    EXPECT_LT(d.mean, 7.0) << c.name << ": mean difference per pixel";
    EXPECT_LT(d.far, 0.04) << c.name << ": pixels off by more than 24 levels";
    if (c.turnAfterScaling) {
        // The tool in the engine's order: the same pixels, but for the
        // rounding of the engine's two steps (it scales the YUV planes,
        // then converts), about a level and a half on average.
        const test::Reference same = test::referenceOf(
            clip, rw, rh,
            "scale=" + std::to_string(rh) + ":" + std::to_string(rw) + ":flags=bilinear,format=bgra," +
                c.turnAfterScaling,
            folder.file("same.raw"), false);
        ASSERT_FALSE(same.bgra.empty());
        const Difference e = differenceFrom(screen, c, same);
        EXPECT_LT(e.mean, 2.0) << c.name << ": scaled, then turned";
        EXPECT_EQ(e.far, 0) << c.name << ": scaled, then turned";
    }
    player->shutdown();
    view->removeFromSuperview();
}

// A stream whose samples widen halfway (two encodings of the pattern, one
// after the other, in a container that names no sample aspect of its own):
// the view's shape follows the pictures.
TEST_F(DisplayShapeTest, ASampleAspectChangeMidStreamIsFollowed) {
    std::string list;
    for (const char* sar : {"1", "2"}) {
        const std::string part = folder.file(std::string("part") + sar + ".ts");
        ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=64x64:rate=10 -t 1 -vf setsar=" +
                              std::string(sar) + " -pix_fmt yuv420p -c:v libx264 -f mpegts " + part));
        list += "file '" + part + "'\n";
    }
    std::ofstream(folder.file("list.txt")) << list;
    const std::string clip = folder.file("both.ts");
    ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f concat -safe 0 -i " + folder.file("list.txt") + " -c copy " + clip));

    auto view = RenderingView::create();
    view->setFrame(kxp::CGRectMake(0, 0, 160, 160));
    window->addSubview(view);
    auto player = defaultPlayerFactory()(clip, Options::defaultOptions(), view);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return view->framesPresented() >= 1; }, 10.0));
    EXPECT_EQ(view->pictureSize(), kxp::CGSizeMake(64, 64));
    EXPECT_EQ(view->pictureRect(), kxp::CGRectMake(0, 0, 160, 160));
    EXPECT_TRUE(kxp::RunLoop::main().runUntil([&] { return view->pictureSize() == kxp::CGSizeMake(128, 64); }, 10.0))
        << "still " << view->pictureSize().width << " x " << view->pictureSize().height;
    EXPECT_EQ(view->pictureRect(), kxp::CGRectMake(0, 40, 160, 80));
    player->shutdown();
    view->removeFromSuperview();
}

INSTANTIATE_TEST_SUITE_P(Clips, DisplayShapeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kxe
