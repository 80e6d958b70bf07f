// How long one screen frame takes: a tree of the landscape overlay's weight
// (video picture, two gradient bars, a dozen icons, labels, a slider, a side
// list) on a phone turned to landscape, 812 x 375 points at scale 2.
//
// The frames a player draws: the whole screen (BM_FullFrame), a new picture
// under unchanged controls (BM_NewVideoFrame), one label's new text over an
// unchanged picture (BM_LabelTextFrame). The picture is BGRA (as the fake
// engine's), or, in the *Decoded frames, a decoded 1080p YUV 4:2:0 frame as
// the engine posts it, converted by the drawing to the drawn size. Wall time is what counts (the
// composition uses worker threads); the same frames drawn in one pass, as
// without the video plane, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ffmpeg/decoded_picture.h"
#include "engine/view/frame_picture.h"
#include "platform/render/renderer.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/font.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_surface_view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// The fastest of the repetitions: on a shared machine, what the code can do
// when it gets the cores (the median says what it got).
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

class Label : public UIView {
public:
    static std::shared_ptr<Label> create(CGRect frame, std::string text, CGFloat size, NSTextAlignment align) {
        auto v = makeView<Label>(frame);
        v->text = std::move(text);
        v->style.font = UIFont::systemFontOfSize(size);
        v->style.color = UIColor::whiteColor();
        v->style.alignment = align;
        return v;
    }
    void drawContent(DrawContext& ctx) const override { ctx.drawText(text, bounds(), style); }
    void setText(std::string t) {
        if (t == text) return;
        text = std::move(t);
        setNeedsDisplay();
    }
    std::string text;
    TextStyle style;
};

class Icon : public UIView {
public:
    static std::shared_ptr<Icon> create(CGRect frame, UIImagePtr image) {
        auto v = makeView<Icon>(frame);
        v->image = std::move(image);
        v->setContentMode(UIViewContentMode::Center);
        return v;
    }
    void drawContent(DrawContext& ctx) const override { ctx.drawImage(*image, bounds(), contentMode()); }
    UIImagePtr image;
};

// Track, buffer and played parts and a knob, as a slider draws itself.
class Slider : public UIView {
public:
    void drawContent(DrawContext& ctx) const override {
        CGRect b = bounds();
        CGFloat mid = b.height() / 2;
        ctx.fillRect(CGRectMake(0, mid - 1, b.width(), 2), UIColor::colorWithRed(1, 1, 1, 0.3), 1);
        ctx.fillRect(CGRectMake(0, mid - 1, b.width() * 0.6, 2), UIColor::colorWithRed(0.87, 0.86, 0.86, 1), 1);
        ctx.fillRect(CGRectMake(0, mid - 1, b.width() * 0.35, 2), UIColor::colorWithRed(0.004, 0.77, 0.56, 1), 1);
        DrawPath knob;
        knob.addEllipseInRect(CGRectMake(b.width() * 0.35 - 7, mid - 7, 14, 14));
        ctx.fillPath(knob, UIColor::whiteColor());
    }
};

UIImagePtr icon(double r, double g, double b) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(16, 16), false, 2);
    DrawPath p;
    p.addRoundedRect(CGRectMake(1, 1, 14, 14), 3);
    UIGraphicsGetCurrentContext()->fillPath(p, UIColor::colorWithRed(r, g, b, 1));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// A decoded picture of a gradient (1080p unless said), as the decoder gives it.
kxe::ff::FramePtr decodedFrame(int width = 1920, int height = 1080) {
    kxe::ff::FramePtr f = kxe::ff::makeFrame();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.get(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(x / 8 + y / 5);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(x / 4);
            f->data[2][y * f->linesize[2] + x] = uint8_t(y / 3);
        }
    return f;
}

// A new reference to the same decoded frame each time, as the presenter
// posts, with the shape it is shown in.
struct DecodedSource {
    DecodedSource(int width = 1920, int height = 1080, PictureShape shape = {})
        : frame(decodedFrame(width, height)), shape(shape) {}
    kxe::ff::FramePtr frame;
    PictureShape shape;
    std::shared_ptr<kxe::ff::ScalerCache> scalers = std::make_shared<kxe::ff::ScalerCache>();
    std::shared_ptr<const VideoPicture> next() {
        auto picture =
            kxe::ff::DecodedPicture::create(kxe::ff::FramePtr(av_frame_clone(frame.get())), 0.0, scalers, shape);
        return std::make_shared<kxe::FramePicture>(std::move(picture));
    }
};

struct Scene {
    ManualClockScope clock;
    UIWindowPtr window;
    std::shared_ptr<VideoSurfaceView> video;
    std::shared_ptr<std::vector<uint8_t>> pixels;
    std::shared_ptr<Label> elapsed;
    Renderer renderer;

    explicit Scene(bool planes = true, bool threads = true) {
        renderer.setPlanesEnabled(planes);
        renderer.setPlaneThreading(threads);
        resetUIStateInLandscape(DeviceProfile::phone(), {375, 812}, 2, 0.6);
        renderer.setClockText([] { return std::string("09:41"); });
        const CGRect screen = UIScreen::mainScreen().bounds();
        const CGFloat W = screen.width(), H = screen.height();

        window = UIWindow::create();
        window->setBackgroundColor(UIColor::blackColor());
        window->makeKeyAndVisible();

        video = VideoSurfaceView::create(screen);
        window->addSubview(video);
        pixels = std::make_shared<std::vector<uint8_t>>(size_t(1920) * 1080 * 4);
        for (size_t i = 0; i < pixels->size(); i += 4) {
            (*pixels)[i] = uint8_t(i / 4 % 1920 / 8);
            (*pixels)[i + 1] = uint8_t(i / 4 / 1920 / 5);
            (*pixels)[i + 2] = 90;
            (*pixels)[i + 3] = 255;
        }
        video->setPixelFrame(
            PixelFrame{1920, 1080, 1920 * 4, pixels->size(), std::shared_ptr<const uint8_t>(pixels, pixels->data())});

        auto overlay = UIView::create(screen);
        window->addSubview(overlay);
        auto bar = [&](CGRect frame, bool down) {
            auto v = UIView::create(frame);
            auto g = CAGradientLayer::layer();
            g->setFrame(CGRect{{0, 0}, frame.size});
            g->setColors(down ? std::vector<UIColorPtr>{UIColor::colorWithRed(0, 0, 0, 0), UIColor::blackColor()}
                              : std::vector<UIColorPtr>{UIColor::blackColor(), UIColor::colorWithRed(0, 0, 0, 0)});
            v->layer()->addSublayer(g);
            overlay->addSubview(v);
            return v;
        };
        auto top = bar(CGRectMake(0, 0, W, 64), false);
        auto bottom = bar(CGRectMake(0, H - 80, W, 80), true);

        top->addSubview(Icon::create(CGRectMake(44, 20, 40, 40), icon(1, 1, 1)));
        top->addSubview(Label::create(CGRectMake(90, 28, W - 300, 24), "第一集 The opening title of the item", 16,
                                      NSTextAlignment::Left));
        for (int i = 0; i < 3; ++i)
            top->addSubview(Icon::create(CGRectMake(W - 60 - 44 * i, 20, 40, 40), icon(0.9, 0.9, 0.9)));

        bottom->addSubview(Icon::create(CGRectMake(44, 40, 32, 32), icon(1, 1, 1)));
        elapsed = Label::create(CGRectMake(80, 44, 50, 24), "01:23", 12, NSTextAlignment::Center);
        bottom->addSubview(elapsed);
        auto slider = makeView<Slider>(CGRectMake(134, 44, W - 400, 24));
        bottom->addSubview(slider);
        bottom->addSubview(Label::create(CGRectMake(W - 262, 44, 50, 24), "10:00", 12, NSTextAlignment::Center));
        bottom->addSubview(Label::create(CGRectMake(W - 200, 44, 60, 24), "倍速", 14, NSTextAlignment::Center));
        bottom->addSubview(Label::create(CGRectMake(W - 140, 44, 60, 24), "清晰度", 14, NSTextAlignment::Center));
        overlay->addSubview(Icon::create(CGRectMake(44, H / 2 - 20, 40, 40), icon(1, 1, 1)));
        overlay->addSubview(Icon::create(CGRectMake(W - 110, H - 150, 60, 60), icon(0.8, 0.8, 0.8)));

        // The side list open: a dark panel with five rows, one marked.
        auto list = UIView::create(CGRectMake(W - 220, 0, 220, H));
        list->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.7));
        const char* rows[] = {"0.5X", "1.0X", "1.25X", "1.5X", "2.0X"};
        for (int i = 0; i < 5; ++i) {
            auto row = UIView::create(CGRectMake(30, 60 + 52.0 * i, 160, 40));
            row->layer()->setCornerRadius(20);
            row->setBackgroundColor(UIColor::colorWithRed(1, 1, 1, i == 1 ? 0 : 0.12));
            if (i == 1) {
                row->setBackgroundColor(UIColor::colorWithRed(0.004, 0.77, 0.56, 0.12));
                row->layer()->setBorderWidth(0.5);
                row->layer()->setBorderColor(UIColor::colorWithRed(0.004, 0.77, 0.56, 1));
            }
            row->addSubview(Label::create(CGRectMake(0, 0, 160, 40), rows[i], 14, NSTextAlignment::Center));
            list->addSubview(row);
        }
        overlay->addSubview(list);
    }
};

void fullFrame(benchmark::State& state, bool planes, bool threads = true, bool decoded = false) {
    Scene scene(planes, threads);
    DecodedSource source;
    if (decoded) scene.video->setPicture(source.next());
    for (auto _ : state) {
        scene.renderer.setNeedsRedraw();
        const PixelBuffer& b = scene.renderer.renderScreen();
        benchmark::DoNotOptimize(b.data);
    }
    state.counters["width"] = scene.renderer.renderScreen().width;
    state.counters["height"] = scene.renderer.renderScreen().height;
    // To look at what was measured.
    if (const char* out = std::getenv("KX_BENCH_PNG")) scene.renderer.writePNG(out);
}

void BM_FullFrame(benchmark::State& state) { fullFrame(state, true); }
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_FullFrameOnePass(benchmark::State& state) { fullFrame(state, false); }
BENCHMARK(BM_FullFrameOnePass)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_FullFrameNoThreads(benchmark::State& state) { fullFrame(state, true, false); }
BENCHMARK(BM_FullFrameNoThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_FullFrameDecoded(benchmark::State& state) { fullFrame(state, true, true, true); }
BENCHMARK(BM_FullFrameDecoded)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// A new picture each frame, as during playback.
void newPicture(benchmark::State& state, bool planes, bool threads = true) {
    Scene scene(planes, threads);
    scene.renderer.renderScreen();
    for (auto _ : state) {
        scene.video->setPixelFrame(PixelFrame{1920, 1080, 1920 * 4, scene.pixels->size(),
                                              std::shared_ptr<const uint8_t>(scene.pixels, scene.pixels->data())});
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
}
void BM_NewVideoFrame(benchmark::State& state) { newPicture(state, true); }
BENCHMARK(BM_NewVideoFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewVideoFrameOnePass(benchmark::State& state) { newPicture(state, false); }
BENCHMARK(BM_NewVideoFrameOnePass)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewVideoFrameNoThreads(benchmark::State& state) { newPicture(state, true, false); }
BENCHMARK(BM_NewVideoFrameNoThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void newDecoded(benchmark::State& state, bool planes, DecodedSource source = {}) {
    Scene scene(planes, true);
    scene.video->setPicture(source.next());
    scene.renderer.renderScreen();
    for (auto _ : state) {
        scene.video->setPicture(source.next());
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
}
void BM_NewDecodedFrame(benchmark::State& state) { newDecoded(state, true); }
BENCHMARK(BM_NewDecodedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewDecodedFrameOnePass(benchmark::State& state) { newDecoded(state, false); }
BENCHMARK(BM_NewDecodedFrameOnePass)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The same 1920 x 1080 shown, stored otherwise: upside down, mirrored,
// stored 1080 x 1920 and turned a quarter (as a phone stores it), stored
// 1440 x 1080 in samples of 4:3. Each drawn at the size BM_NewDecodedFrame draws.
void BM_NewDecodedFrameHalfTurn(benchmark::State& state) {
    newDecoded(state, true, DecodedSource(1920, 1080, PictureShape::oriented(2, false)));
}
BENCHMARK(BM_NewDecodedFrameHalfTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewDecodedFrameMirrored(benchmark::State& state) {
    newDecoded(state, true, DecodedSource(1920, 1080, PictureShape::oriented(0, true)));
}
BENCHMARK(BM_NewDecodedFrameMirrored)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewDecodedFrameQuarterTurn(benchmark::State& state) {
    newDecoded(state, true, DecodedSource(1080, 1920, PictureShape::oriented(1, false)));
}
BENCHMARK(BM_NewDecodedFrameQuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
void BM_NewDecodedFrameQuarterTurnOnePass(benchmark::State& state) {
    newDecoded(state, false, DecodedSource(1080, 1920, PictureShape::oriented(1, false)));
}
BENCHMARK(BM_NewDecodedFrameQuarterTurnOnePass)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
void BM_NewDecodedFrameWideSamples(benchmark::State& state) {
    newDecoded(state, true, DecodedSource(1440, 1080, PictureShape{4, 3, 0, false}));
}
BENCHMARK(BM_NewDecodedFrameWideSamples)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The elapsed time's text changes (once a second during playback).
void BM_LabelTextFrame(benchmark::State& state) {
    Scene scene;
    scene.renderer.renderScreen();
    int n = 0;
    for (auto _ : state) {
        ++n;
        scene.elapsed->setText(n % 2 ? "01:24" : "01:25");
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
    state.counters["redrawn_px"] = double(scene.renderer.lastRedrawnPlanePixels());
}
BENCHMARK(BM_LabelTextFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The overlay without a picture: what the controls alone cost.
void BM_OverlayOnly(benchmark::State& state) {
    Scene scene;
    scene.video->clearPicture();
    for (auto _ : state) {
        scene.renderer.setNeedsRedraw();
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
}
BENCHMARK(BM_OverlayOnly)->Unit(benchmark::kMillisecond);

// Nothing changed: the frame is skipped.
void BM_UnchangedFrame(benchmark::State& state) {
    Scene scene;
    scene.renderer.renderScreen();
    for (auto _ : state) benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// A label's natural size, asked for on every layout pass.
void BM_MeasureLabel(benchmark::State& state) {
    auto font = UIFont::systemFontOfSize(14);
    for (auto _ : state) benchmark::DoNotOptimize(font->sizeWithText("第一集 The opening title 01:23"));
}
BENCHMARK(BM_MeasureLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
