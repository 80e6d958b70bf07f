// kxdemo: the demo host application. A phone-style home screen of items;
// each opens a detail screen with the player view embedded at the top.
//
//   kxdemo [options] [FILE-OR-URL]     the input becomes the last item
//     --help             this text
//     --samples DIR      the sample media (tools/make_samples.sh); default build/samples
//     --zoom Z           window pixels per screen point (default 1)
//     --device NAME      phone (default), phone-no-insets, small
//     --script FILE      headless: plays the touch and key script, then ends
//     --window           with --script: plays it visibly in the window (silent)
//     --out DIR          where the script's shots go (default the current folder; made if missing)
//     --record FILE.mp4  records the screen while it runs (window or script)
//     --manual-clock     a script runs on the manual clock (simulated time)
//
// Exit status: 0 after a clean run, 1 when the script or the recording
// failed or the input was opened and could not be played, 2 on bad
// arguments (a local input that is not there among them).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "apps/demo/catalog.h"
#include "apps/demo/demo_app.h"
#include "apps/demo/file_server.h"
#include "apps/demo/live_source.h"
#include "platform/backend/headless.h"
#include "platform/backend/screen_recorder.h"
#include "platform/backend/sdl_backend.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/image_loader.h"
#include "platform/services/photo_library.h"
#include "platform/ui/screen.h"

namespace {

struct Args {
    std::string samples = "build/samples";
    double zoom = 1;
    std::string device = "phone";
    std::string script, out = ".", record, input;
    bool manualClock = false;
    bool window = false;
    bool help = false;
};

constexpr const char* kUsage =
    "usage: kxdemo [--samples DIR] [--zoom Z] [--device phone|phone-no-insets|small] "
    "[--script FILE [--out DIR] [--manual-clock] [--window]] [--record FILE.mp4] [FILE-OR-URL]\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "kxdemo: %s\n%s", why.c_str(), kUsage);
    return 2;
}

void printHelp() {
    std::printf("kxdemo: the KXPlayer demo host, a phone-style list of items with the player on top.\n%s"
                "  --samples DIR      the sample media (tools/make_samples.sh); default build/samples\n"
                "  --zoom Z           window pixels per screen point, 0.25 to 4 (default 1)\n"
                "  --device NAME      phone (default), phone-no-insets, small\n"
                "  --script FILE      plays the touch and key script headless, then ends\n"
                "  --window           with --script: plays it in the window instead\n"
                "  --out DIR          where the script's shots go (default the current folder)\n"
                "  --record FILE.mp4  records the screen while it runs\n"
                "  --manual-clock     a script runs in simulated time\n"
                "  FILE-OR-URL        becomes the last item of the list (key 1 to 9 opens an item)\n"
                "Exit status: 0 after a clean run, 1 when the script, the recording or the item\n"
                "given failed, 2 on bad arguments.\n",
                kUsage);
}

bool profileNamed(const std::string& name, kxp::DeviceProfile& profile) {
    if (name == "phone") profile = kxp::DeviceProfile::phone();
    else if (name == "phone-no-insets") profile = kxp::DeviceProfile::phoneWithoutInsets();
    else if (name == "small") {
        profile = kxp::DeviceProfile::phone();
        profile.name = "small";
        profile.portraitSize = {375, 667};
        profile.portraitSafeArea = {20, 0, 0, 0};
        profile.landscapeSafeArea = {0, 0, 0, 0};
    } else {
        return false;
    }
    return true;
}

// 0 when the arguments are fine, else the exit status.
int parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (s == "--help" || s == "-h") {
            a.help = true;
            return 0;
        }
        if (s == "--samples") { if (!value(a.samples)) return usage("--samples needs a folder"); }
        else if (s == "--device") { if (!value(a.device)) return usage("--device needs a name"); }
        else if (s == "--script") { if (!value(a.script)) return usage("--script needs a file"); }
        else if (s == "--out") { if (!value(a.out)) return usage("--out needs a folder"); }
        else if (s == "--record") { if (!value(a.record)) return usage("--record needs a file"); }
        else if (s == "--manual-clock") a.manualClock = true;
        else if (s == "--window") a.window = true;
        else if (s == "--zoom") {
            char* end = nullptr;
            if (!value(v)) return usage("--zoom needs a number");
            a.zoom = std::strtod(v.c_str(), &end);
            if (*end != '\0' || !(a.zoom >= 0.25 && a.zoom <= 4)) return usage("--zoom needs 0.25 to 4");
        } else if (s.size() > 1 && s[0] == '-') return usage("unknown option " + s);
        else if (a.input.empty()) a.input = s;
        else return usage("one input only");
    }
    if (a.manualClock && a.script.empty()) return usage("--manual-clock is for scripts");
    if (a.window && a.script.empty()) return usage("--window is for scripts");
    if (!a.input.empty() && a.input.find("://") == std::string::npos) {
        std::error_code ec;
        const std::string path = kxdemo::inputAddress(a.input);
        if (!std::filesystem::is_regular_file(path, ec)) return usage("no file at " + path);
    }
    return 0;
}

// The clock, the device and its screen, as the arguments ask.
void setUpPlatform(const Args& a, const kxp::DeviceProfile& profile) {
    kxp::setApplicationName("kxdemo");
    if (a.manualClock) kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
    else kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
    kxp::setDeviceProfile(profile);
}

// Plays the script (headless, or in the window when there is one); false
// when a line failed.
bool runScript(const Args& a, kxp::HeadlessBackend& screen, const kxp::HeadlessBackend::KeyHandler& keys) {
    std::error_code ec;
    std::filesystem::create_directories(a.out, ec);
    if (ec) {
        std::fprintf(stderr, "kxdemo: cannot make the folder %s: %s\n", a.out.c_str(), ec.message().c_str());
        return false;
    }
    screen.setKeyHandler(keys);
    screen.setOutputDirectory(a.out);
    screen.setAfterCommand([&a](const std::string& line) {
        std::string cmd, name;
        std::istringstream(line) >> cmd >> name;
        if (cmd == "shot") std::printf("kxdemo: shot %s\n", kxp::pathByAppendingComponent(a.out, name).c_str());
    });
    std::string error;
    if (screen.runScriptFile(a.script, &error)) return true;
    std::fprintf(stderr, "kxdemo: script %s: %s\n", a.script.c_str(), error.c_str());
    return false;
}

bool finishRecording(const Args& a, kxp::ScreenRecorder& recorder) {
    if (!recorder.isRecording()) return true;
    std::string error;
    if (!recorder.finish(&error)) {
        std::fprintf(stderr, "kxdemo: recording %s failed: %s\n", a.record.c_str(), error.c_str());
        return false;
    }
    std::printf("kxdemo: recorded %lld frames (%s) to %s\n", static_cast<long long>(recorder.framesWritten()),
                recorder.encoderName().c_str(), a.record.c_str());
    return true;
}

// The server's port is new each run, so its cover's cached copy can never
// be used again: it goes with the run.
void forgetServedCover(const kxdemo::FileServer& server) {
    auto& loader = kxp::ImageLoader::shared();
    loader.waitUntilIdle();
    std::error_code ec;
    std::filesystem::remove(loader.diskCacheFileForURL(server.url(kxdemo::kCoverPath)), ec);
}

// What runs once the arguments are checked; the exit status.
int run(const Args& a, const std::string& samples) {
    const bool headless = !a.script.empty() && !a.window;
    kxdemo::FileServer server(samples);
    kxdemo::LiveSource live;
    if (live.start()) server.setLiveFolder(live.folder());
    else std::fprintf(stderr, "kxdemo: no live stream (the ffmpeg tool could not be started)\n");
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "kxdemo: the loopback server did not start: %s\n", error.c_str());
        return 1;
    }
    kxdemo::CatalogSources sources{samples, [&server](const std::string& p) { return server.url(p); }, a.input};

    std::unique_ptr<kxp::HeadlessBackend> screen;
    std::unique_ptr<kxp::SDLBackend> window;
    if (!a.script.empty()) screen = std::make_unique<kxp::HeadlessBackend>();  // runs the script
    if (!headless) {
        window = std::make_unique<kxp::SDLBackend>();
        if (!window->open("KXPlayer demo", a.zoom, &error)) {
            std::fprintf(stderr, "kxdemo: %s\n", error.c_str());
            return 1;
        }
        window->driveScriptedWaits(!a.script.empty());
    }
    auto turnDevice = [&] {
        if (window) return window->toggleOrientation();
        auto& device = kxp::UIDevice::currentDevice();
        device.setOrientation(kxp::UIDeviceOrientationIsLandscape(device.orientation())
                                  ? kxp::UIDeviceOrientationPortrait
                                  : kxp::UIDeviceOrientationLandscapeRight);
    };
    auto app = kxdemo::DemoApp::create(kxdemo::makeCatalog(sources), {[&] { if (window) window->stop(); }, turnDevice, {}});

    kxp::ScreenRecorder recorder;
    if (!a.record.empty() && !recorder.start(a.record, kxp::ScreenRecorder::defaultFramesPerSecond, &error)) {
        std::fprintf(stderr, "kxdemo: cannot record %s: %s\n", a.record.c_str(), error.c_str());
        return 1;
    }
    auto keys = [&app](const std::string& name) { return app->handleKey(name); };
    if (window) window->setKeyHandler(keys);
    bool ok = true;
    if (screen) ok = runScript(a, *screen, keys);
    else window->run();
    ok = finishRecording(a, recorder) && ok;
    if (!a.input.empty()) {
        const std::string failure = app->failureOf(kxdemo::kYourItemRow);
        if (!failure.empty()) {
            std::fprintf(stderr, "kxdemo: %s could not be played: %s\n", a.input.c_str(), failure.c_str());
            ok = false;
        }
    }
    app.reset();
    kxp::PHPhotoLibrary::waitForPendingWork();
    forgetServedCover(server);
    server.stop();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (int bad = parse(argc, argv, a)) return bad;
    if (a.help) {
        printHelp();
        return 0;
    }
    kxp::DeviceProfile profile;
    if (!profileNamed(a.device, profile)) return usage("unknown device " + a.device);
    std::error_code ec;
    const std::string samples = std::filesystem::absolute(a.samples, ec).string();
    if (!std::filesystem::exists(samples + "/sample_1080p.mp4")) {
        std::fprintf(stderr, "kxdemo: no samples in %s (make them with tools/make_samples.sh %s)\n", samples.c_str(),
                     samples.c_str());
        return 2;
    }
    if ((a.script.empty() || a.window) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return usage("no display: give a --script to run headless");
    setUpPlatform(a, profile);
    return run(a, samples);
}
