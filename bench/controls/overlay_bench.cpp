// What a screen frame costs with the real controls: the coordinator in full
// screen, the landscape overlay with its bars shown and the speed list open,
// over a 1080p picture, on a phone of 812 x 375 points at scale 2. Three
// cases: everything drawn, only the picture new, only the elapsed time new;
// each with the renderer's worker threads (threads:1) and without (threads:0),
// at the screen's scale (scale:2) and at a window's one pixel per point
// (scale:1, what the SDL window draws). A fourth: only the picture new where
// the display lays it (the window's GPU path), the renderer's share alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/KXCustomMediaControlView.h"
#include "platform/render/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_surface_view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// Answers the speed list; nothing else is asked of it here.
class RatesHost : public KXMediaControlProtocol {
public:
    void fullScreen() override {}
    void resume() override {}
    void suspend() override {}
    void setVolume(int64_t) override {}
    void setBrightness(float) override {}
    void lockScreen() override {}
    void setRate(float) override {}
    void enableHWCodec(bool) override {}
    UIImagePtr screenShot() override { return nullptr; }
    std::vector<KXPlayerURLPtr> multipleVideoUrls() override {
        return {KXPlayerURL::create("a.m3u8", "标清"), KXPlayerURL::create("b.m3u8", "高清")};
    }
    std::vector<std::string> multipleRates() override { return {"2.0X", "1.5X", "1.0X", "0.5X"}; }
    int64_t currentResolutionPlayerIndex() override { return 0; }
};

std::shared_ptr<std::vector<uint8_t>> picture(uint8_t shade) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(1920) * 1080 * 4);
    for (size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i] = uint8_t(i / 4 % 1920 / 8);
        (*pixels)[i + 1] = uint8_t(i / 4 / 1920 / 5);
        (*pixels)[i + 2] = shade;
        (*pixels)[i + 3] = 255;
    }
    return pixels;
}

PixelFrame frameOf(const std::shared_ptr<std::vector<uint8_t>>& p) {
    return PixelFrame{1920, 1080, 1920 * 4, p->size(), std::shared_ptr<const uint8_t>(p, p->data())};
}

struct Scene {
    ManualClockScope clock;
    UIWindowPtr window;
    std::shared_ptr<UIView> player;
    std::shared_ptr<VideoSurfaceView> video;
    std::shared_ptr<RatesHost> host = std::make_shared<RatesHost>();
    std::shared_ptr<KXCustomMediaControlView> controls;
    std::shared_ptr<std::vector<uint8_t>> pictures[2] = {picture(90), picture(140)};
    Renderer renderer;

    explicit Scene(double pixelScale = 2) {
        DeviceProfile p = DeviceProfile::phone();
        p.portraitSize = {375, 812};
        p.scale = 2;
        resetUIState(p);
        UIScreen::mainScreen().setBrightness(0.6);
        renderer.setClockText([] { return std::string("09:41"); });
        renderer.setPixelScale(pixelScale);

        window = UIWindow::create();
        window->setBackgroundColor(UIColor::blackColor());
        window->makeKeyAndVisible();
        player = UIView::create(window->bounds());
        window->addSubview(player);
        player->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(window); });
        video = VideoSurfaceView::create();
        player->addSubview(video);
        video->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(player); });
        video->setPixelFrame(frameOf(pictures[0]));

        controls = KXCustomMediaControlView::create();
        controls->setControl(host);
        controls->setAnchorView(player);
        auto land = controls->landScapeControlView();
        land->syncSpeedRateBtnText();
        land->syncResolutionBtnText();
        land->syncTitle("第一集 星禾的品牌理念");
        land->syncDurationTime(2700);
        land->syncplayTime(65);
        land->syncplayProgress(65.0 / 2700);
        land->syncbufferProgress(0.3);
        land->syncplayPauseButton(true);

        controls->shrinkOrFullScreen(true);  // 812 x 375 from here on
        clock.advance(0.35);
        land->speedPlayChange();
        clock.advance(0.5);
        land->showPlayernav();  // the bars back over the open list
        window->layoutIfNeeded();
        renderer.renderScreen();
    }
};

void BM_FullFrame(benchmark::State& state) {
    Scene scene(double(state.range(1)));
    scene.renderer.setPlaneThreading(state.range(0) != 0);
    for (auto _ : state) {
        scene.renderer.setNeedsRedraw();
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
    state.counters["width"] = scene.renderer.renderScreen().width;
    state.counters["height"] = scene.renderer.renderScreen().height;
    // To look at what was measured.
    if (const char* out = std::getenv("KX_BENCH_PNG")) scene.renderer.writePNG(out);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"threads", "scale"})->ArgsProduct({{1, 0}, {2, 1}});

// A new picture each frame, the controls unchanged: playback.
void BM_OnlyThePictureChanged(benchmark::State& state) {
    Scene scene(double(state.range(1)));
    scene.renderer.setPlaneThreading(state.range(0) != 0);
    size_t n = 0;
    for (auto _ : state) {
        scene.video->setPixelFrame(frameOf(scene.pictures[++n % 2]));
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
    state.counters["drawn"] = double(scene.renderer.framesDrawn());
    state.counters["redrawn_px"] = double(scene.renderer.lastRedrawnPlanePixels());
}
BENCHMARK(BM_OnlyThePictureChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"threads", "scale"})->ArgsProduct({{1, 0}, {2, 1}});

// The elapsed time moves on, the picture stays: a paused player's tick.
void BM_OnlyTheTimeTextChanged(benchmark::State& state) {
    Scene scene(double(state.range(1)));
    scene.renderer.setPlaneThreading(state.range(0) != 0);
    auto land = scene.controls->landScapeControlView();
    int64_t t = 65;
    for (auto _ : state) {
        land->syncplayTime(++t % 2700);
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
    state.counters["drawn"] = double(scene.renderer.framesDrawn());
    state.counters["redrawn_px"] = double(scene.renderer.lastRedrawnPlanePixels());
}
BENCHMARK(BM_OnlyTheTimeTextChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"threads", "scale"})->ArgsProduct({{1, 0}, {2, 1}});

// A new picture each frame where the display lays it: what is left to the
// renderer (the walk over the views, nothing drawn).
void BM_OnlyThePictureChangedLaidByTheDisplay(benchmark::State& state) {
    Scene scene(double(state.range(0)));
    scene.renderer.setPictureLaidByDisplay(true);
    scene.renderer.renderScreen();
    size_t n = 0;
    for (auto _ : state) {
        scene.video->setPixelFrame(frameOf(scene.pictures[++n % 2]));
        benchmark::DoNotOptimize(scene.renderer.renderScreen().data);
    }
    state.counters["laid"] = scene.renderer.laidPicture() ? 1 : 0;
    state.counters["drawn"] = double(scene.renderer.framesDrawn());
}
BENCHMARK(BM_OnlyThePictureChangedLaidByTheDisplay)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("scale")->Arg(2)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
