// What a screenshot of a 1080p picture costs: the tap's work on the main
// thread (the framed thumbnail and starting the save), and the whole save
// until the library answers (PNG encoding, the write to a temporary name,
// flushing and renaming), which runs off the main thread. The pictures go to
// a temporary folder that is removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/KXLandScapeControlView.h"
#include "platform/foundation/log.h"
#include "platform/services/photo_library.h"
#include "platform/ui/screen.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;
namespace fs = std::filesystem;

namespace {

// A picture with the gradients and detail of a video frame.
UIImagePtr frame1080p() {
    std::vector<uint8_t> px(size_t(1920) * 1080 * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const size_t x = i / 4 % 1920, y = i / 4 / 1920;
        px[i] = uint8_t(x / 8 + (seed >> 29));
        px[i + 1] = uint8_t(y / 5 + (seed >> 30));
        px[i + 2] = uint8_t((x + y) / 12);
        px[i + 3] = 255;
    }
    return UIImage::imageWithBGRA(1920, 1080, 1920 * 4, px);
}

class Picture : public KXLandScapeControlViewDelegate {
public:
    UIImagePtr image = frame1080p();
    void landScapeBackButtonClick() override {}
    void landScapeExitFullScreenButtonClick() override {}
    void landScapePlayOrPauseSmallBtnClickAction(bool) override {}
    void lock(bool) override {}
    void landScapeProgressSliderEndDrag(double) override {}
    void landScapeProgressSliderTapAction(double) override {}
    void landScapeResolutionVideoWithVideoIndex(int64_t) override {}
    UIImagePtr landScapeScreenShot() override { return image; }
};

struct Scene {
    ManualClockScope clock;
    LogCapture log;
    UIWindowPtr window;
    std::shared_ptr<Picture> picture = std::make_shared<Picture>();
    KXLandScapeControlViewPtr overlay;
    fs::path folder;

    Scene() {
        LogCapture::setEcho(false);
        DeviceProfile p = DeviceProfile::phoneWithoutInsets();
        p.portraitSize = {375, 812};
        resetUIState(p);
        UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
        std::string pattern = (fs::temp_directory_path() / "kx-shot-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder = pattern;
        PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
        PHPhotoLibrary::setLibraryPath((folder / "Pictures").string());
        window = UIWindow::create();
        window->makeKeyAndVisible();
        overlay = KXLandScapeControlView::create();
        window->addSubview(overlay);
        overlay->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(window); });
        overlay->setDelegate(picture);
        window->layoutIfNeeded();
    }
    ~Scene() {
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath("");
        overlay.reset();
        window.reset();
        resetUIState();
        std::error_code ec;
        fs::remove_all(folder, ec);
        LogCapture::setEcho(true);
    }
    // Lets the save answer and every thumbnail slide out and go.
    void settle() {
        PHPhotoLibrary::waitForPendingWork();
        clock.runPending();
        clock.advance(3);
    }
};

void BM_TapOnTheMainThread(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.overlay->handleScreenShot();
        state.PauseTiming();
        scene.settle();
        state.ResumeTiming();
    }
}
// A fixed count: each pass also waits, untimed, for a whole save.
BENCHMARK(BM_TapOnTheMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveUntilTheLibraryAnswers(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        bool answered = false;
        UIImageWriteToSavedPhotosAlbum(scene.picture->image, [&](const UIImagePtr&, const NSErrorPtr&) { answered = true; });
        PHPhotoLibrary::waitForPendingWork();
        scene.clock.runPending();
        if (!answered) state.SkipWithError("the library did not answer");
    }
    size_t bytes = 0, files = 0;
    for (const auto& e : fs::directory_iterator(scene.folder / "Pictures")) {
        bytes += fs::file_size(e.path());
        ++files;
    }
    state.counters["png_kib"] = files ? double(bytes) / double(files) / 1024 : 0;
}
BENCHMARK(BM_SaveUntilTheLibraryAnswers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
