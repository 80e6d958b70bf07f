// The SDL window under an X display: Xvfb is started for the test when no
// display is set. Skipped, saying why, when no display can be had.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/backend/headless.h"
#include "platform/backend/sdl_backend.h"
#include "platform/backend/sdl_texture_presenter.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/video_surface_view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// Starts Xvfb on a free display (it tells the number through a pipe).
pid_t startXvfb(std::string* display) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    char buf[32] = {0};
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);  // blocks until Xvfb is ready or gone
    ::close(fds[0]);
    if (n <= 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = ":" + std::string(buf, std::strlen(buf) - (buf[n - 1] == '\n' ? 1 : 0));
    return pid;
}

// One Xvfb for the whole process: SDL's video stays connected to the first
// display it opened, so a server stopped after one test would break the next.
// Stopped after the last test.
class XvfbEnvironment : public ::testing::Environment {
public:
    static void startOnce() {
        if (pid_ != 0) return;
        pid_ = -1;
        const char* d = std::getenv("DISPLAY");
        if (d && *d) return;
        std::string display;
        pid_ = startXvfb(&display);
        if (pid_ > 0) ::setenv("DISPLAY", display.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::unsetenv("DISPLAY");
        pid_ = -1;
    }

private:
    static inline pid_t pid_ = 0;  // 0: not tried yet
};

[[maybe_unused]] ::testing::Environment* const gXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

class SDLWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();  // binds this thread as the main thread
        resetUIState();
        UIScreen::mainScreen().setBrightness(1.0);  // no dimming veil over the colours
        TouchDispatcher::shared().reset();
        XvfbEnvironment::startOnce();
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The software renderer: no GL driver is loaded (and none leaks under LeakSanitizer).
        ::setenv("SDL_RENDER_DRIVER", "software", 0);
    }
    void TearDown() override {
        backend.reset();
        resetUIState();
    }
    std::unique_ptr<SDLBackend> backend = std::make_unique<SDLBackend>();
};

TEST_F(SDLWindowTest, OpensClicksAButtonAndWritesTheWindow) {
    std::string error;
    if (!backend->open("KXPlayer test", 1.0, &error))
        GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;

    auto window = UIWindow::create();
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    auto button = UIButton::create(CGRectMake(100, 200, 80, 40));
    button->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
    window->addSubview(button);
    int clicks = 0;
    button->addAction(nullptr, [&](UIControl*, UIEvent*) {
        ++clicks;
        button->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
    }, UIControlEventTouchUpInside);

    CGRect screen = UIScreen::mainScreen().bounds();
    EXPECT_EQ(backend->windowWidth(), static_cast<int>(screen.width()));
    EXPECT_EQ(backend->windowHeight(), static_cast<int>(screen.height()));
    EXPECT_TRUE(backend->redraw());
    EXPECT_FALSE(backend->redraw()) << "nothing changed: no new frame";

    // A click through the event path the loop uses.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 140;
    e.button.y = 220;
    backend->handleEvent(e);
    e.type = SDL_MOUSEBUTTONUP;
    backend->handleEvent(e);
    backend->step(0);
    EXPECT_EQ(clicks, 1);

    auto path = std::filesystem::temp_directory_path() / ("kx-sdl-window-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(backend->writeWindowPNG(path.string()));
    auto shot = UIImage::imageWithContentsOfFile(path.string());
    std::filesystem::remove(path);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->pixelWidth(), static_cast<int>(screen.width()));
    EXPECT_EQ(shot->pixelAt(140, 220) & 0x00ffffff, 0x000000ffu) << "the clicked button turned blue";
    EXPECT_EQ(shot->pixelAt(20, 600) & 0x00ffffff, 0x00ffffffu);

    // A script plays in the window: its waits step the window's loop.
    backend->driveScriptedWaits(true);
    uint64_t frames = backend->framesPresented();
    button->setBackgroundColor(UIColor::colorWithRed(0, 1, 0, 1));
    HeadlessBackend script;
    ASSERT_TRUE(script.runScriptText("tap 140 220\nwait 0.1\n", &error)) << error;
    EXPECT_EQ(clicks, 2);
    EXPECT_GT(backend->framesPresented(), frames);
    backend->driveScriptedWaits(false);

    // R turns the device; the window follows.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_r;
    backend->handleEvent(key);
    EXPECT_TRUE(UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation()));
    EXPECT_EQ(backend->windowWidth(), static_cast<int>(screen.height()));
}

// The window's loop sleeps in SDL's event wait with long turns here: each
// kind of work must end the wait by itself. Real time, with generous bounds,
// since this is the backend's own waiting and not timed UI behaviour.
TEST_F(SDLWindowTest, WaitingLoopWakesForPostedBlocksTimersAndInput) {
    std::string error;
    if (!backend->open("KXPlayer test", 1.0, &error))
        GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;
    auto& loop = RunLoop::main();
    loop.reset(std::make_shared<RealClock>());
    auto window = UIWindow::create();
    window->makeKeyAndVisible();
    backend->step(0);

    constexpr double kTurn = 30;   // what one turn may wait at most
    constexpr double kPrompt = 10;  // far below kTurn, far above any real wake-up
    // Turns of the loop until `done`; how long that took.
    auto secondsUntil = [&](const std::function<bool()>& done) {
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        while (!done() && elapsed() < 2 * kPrompt) backend->step(kTurn);  // stray window events end turns early
        return elapsed();
    };

    // A block posted from another thread while the loop sleeps.
    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets the loop go to sleep first
        loop.post([&] { ran = isMainThread(); });
    });
    double took = secondsUntil([&] { return ran; });
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(took, kPrompt);

    // Many blocks posted from another thread: one wake event stands for them all.
    int done = 0;
    std::thread many([&] {
        for (int i = 0; i < 1000; ++i) loop.post([&] { ++done; });
    });
    many.join();
    auto wakeEvents = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT); };
    EXPECT_EQ(wakeEvents(), 1);
    backend->step(0);
    EXPECT_EQ(done, 1000);
    EXPECT_EQ(wakeEvents(), 0);
    loop.post([&] { ++done; });  // the next post wakes the loop again
    EXPECT_EQ(wakeEvents(), 1);
    took = secondsUntil([&] { return done == 1001; });
    EXPECT_LT(took, kPrompt);

    // A timer: the wait ends at its fire date.
    bool fired = false;
    auto timer = Timer::scheduledTimer(0.1, false, [&](Timer&) { fired = true; });
    took = secondsUntil([&] { return fired; });
    EXPECT_TRUE(fired);
    EXPECT_LT(took, kPrompt);

    // Input from the window system: R turns the device, while the loop sleeps.
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_r;
        SDL_PushEvent(&key);
    });
    took = secondsUntil([] { return UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation()); });
    typist.join();
    EXPECT_TRUE(UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation()));
    EXPECT_LT(took, kPrompt);
}

// A window that cannot open is no silent failure: the answer, the reason and
// the log say so, and run() does not wait for a window that is not there.
TEST(SDLWindowRefused, SaysWhyAndRunReturnsAtOnce) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL's video is already up in this process";
    ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    LogCapture log;
    SDLBackend refused;
    std::string error;
    EXPECT_FALSE(refused.open("KXPlayer test", 1.0, &error));
    ::unsetenv("SDL_VIDEODRIVER");
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(error.rfind("SDL video: ", 0), 0u) << error;
    refused.run();
    EXPECT_TRUE(log.contains("SDL: no window: " + error));
    EXPECT_TRUE(log.contains("SDL: run() without an open window returns at once"));
}

TEST(SDLWindowPlace, AWindowStickingOutOfItsDisplayIsMovedBack) {
    struct Case {
        CGPoint origin;
        CGSize size;
        CGPoint kept;
    } cases[] = {
        {{445, 90}, {844, 390}, {436, 90}},    // portrait centred, turned: 9 px past the right edge
        {{100, 100}, {390, 844}, {100, 100}},  // inside: stays
        {{-20, 900}, {390, 844}, {0, 180}},    // past the left and the bottom
        {{300, 0}, {1500, 390}, {0, 0}},       // wider than the display: its left edge
    };
    const CGRect display = CGRectMake(0, 0, 1280, 1024);
    for (const Case& c : cases) {
        const CGPoint kept = SDLBackend::positionKeptOnDisplay(c.origin, c.size, display);
        EXPECT_EQ(kept.x, c.kept.x) << c.origin.x << "," << c.origin.y;
        EXPECT_EQ(kept.y, c.kept.y) << c.origin.x << "," << c.origin.y;
    }
    EXPECT_EQ(SDLBackend::positionKeptOnDisplay({1900, 10}, {844, 390}, CGRectMake(1280, 0, 1920, 1080)).x, 1900)
        << "a second display to the right";
}

TEST_F(SDLWindowTest, TurnedToLandscapeTheWindowStaysOnItsDisplay) {
    std::string error;
    if (!backend->open("KXPlayer test", 1.0, &error))
        GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    // The X server places and resizes the window in its own time: the loop
    // turns until it has said so (a loaded machine takes a while).
    // Until it holds for a few turns with the position unchanged: SDL's
    // cached position can be answered before the server's own.
    auto turnsUntil = [&](const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        int held = 0;
        CGPoint last = backend->windowPosition();
        while (held < 5 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            backend->step(0.02);
            const CGPoint now = backend->windowPosition();
            held = done() && now == last ? held + 1 : 0;
            last = now;
        }
    };
    turnsUntil([&] { return backend->windowPosition().x + 844 > usable.x + usable.w; });
    const CGPoint before = backend->windowPosition();
    ASSERT_GT(before.x + 844, usable.x + usable.w) << "the portrait window starts where the turn would push it out";
    backend->toggleOrientation();
    // Until the turn has resized it too: the portrait width fits anyway.
    turnsUntil([&] {
        return backend->windowWidth() == 844 &&
               backend->windowPosition().x + backend->windowWidth() <= usable.x + usable.w;
    });
    const CGPoint after = backend->windowPosition();
    EXPECT_EQ(backend->windowWidth(), 844);
    EXPECT_LE(after.x + backend->windowWidth(), usable.x + usable.w);
    EXPECT_GE(after.x, usable.x);
    // Only as far as needed: a portrait window placed above the display's
    // top (a tall one, centred) comes down to it, no further.
    EXPECT_EQ(after.y, std::max<CGFloat>(before.y, usable.y)) << before.x << "," << before.y;
}

TEST(SDLKeys, NamesAreTheScriptsWords) {
    struct Case {
        SDL_Keycode key;
        const char* name;
    } cases[] = {
        {SDLK_SPACE, "space"}, {SDLK_LEFT, "left"}, {SDLK_RIGHT, "right"}, {SDLK_UP, "up"},
        {SDLK_DOWN, "down"}, {SDLK_ESCAPE, "escape"}, {SDLK_f, "f"}, {SDLK_LEFTBRACKET, "["},
        {SDLK_RIGHTBRACKET, "]"}, {SDLK_m, "m"}, {SDLK_F1, ""}, {SDLK_LSHIFT, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SDLBackend::keyName(c.key), c.name) << c.key;
}

// Keys reach the handler first; what it leaves keeps the window's defaults.
TEST_F(SDLWindowTest, TheKeyHandlerComesBeforeTheDefaults) {
    std::vector<std::string> heard;
    bool take = true;
    backend->setKeyHandler([&](const std::string& name) {
        heard.push_back(name);
        return take;
    });
    auto press = [&](SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        backend->handleEvent(e);
    };
    press(SDLK_r);
    press(SDLK_SPACE);
    EXPECT_EQ(heard, (std::vector<std::string>{"r", "space"}));
    EXPECT_FALSE(UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation())) << "a handled r turns nothing";
    take = false;
    press(SDLK_r);
    EXPECT_TRUE(UIDeviceOrientationIsLandscape(UIDevice::currentDevice().orientation())) << "an unhandled r turns the device";
}

TEST(SDLPresent, SoftwareRasterisersAreToldFromGPUs) {
    struct Case {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Mesa DRI swrast", true},
        {"Software Rasterizer", true}, {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Presenter::isSoftwareRasteriser(c.name), c.software) << c.name;
}

// Each way of presenting, forced as KX_PRESENT forces it: the window shows
// the renderer's frame pixel for pixel (drawn at the window's own size,
// nothing scaled), and a change hands on only its own rectangle.
class SDLPresentTest : public SDLWindowTest, public ::testing::WithParamInterface<PresentPath> {
protected:
    void SetUp() override {
        SDLWindowTest::SetUp();
        ::setenv("KX_PRESENT", presentPathName(GetParam()), 1);
    }
    void TearDown() override {
        ::unsetenv("KX_PRESENT");
        SDLWindowTest::TearDown();
    }
    // The window's pixels against the screen drawn whole by a renderer of
    // its own at the window's scale: equal outside a picture the display
    // lays, within `tolerance` inside it (the display's scaler is not
    // Cairo's); "" when they match.
    std::string differenceFromScreen(int tolerance = 6) {
        std::vector<uint8_t> shown;
        int w = 0, h = 0;
        if (!backend->readWindow(shown, w, h)) return "no read-back";
        Renderer whole;
        whole.setPixelScale(backend->renderer().pixelScale());
        const PixelBuffer& frame = whole.renderScreen();
        if (w != frame.width || h != frame.height)
            return "window " + std::to_string(w) + "x" + std::to_string(h) + ", screen " + std::to_string(frame.width) +
                   "x" + std::to_string(frame.height);
        const auto* laid = backend->renderer().laidPicture();
        const render::PixelRect where = laid ? laid->where : render::PixelRect{};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t a;
                std::memcpy(&a, &shown[(size_t(y) * w + x) * 4], 4);
                const uint32_t b = frame.pixelAt(x, y);
                const bool inside = x >= where.x0 && x < where.x1 && y >= where.y0 && y < where.y1;
                for (int c = 0; c < 24; c += 8)
                    if (std::abs(int((a >> c) & 0xff) - int((b >> c) & 0xff)) > (inside ? tolerance : 0))
                        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")" + (inside ? " on the picture" : "");
            }
        return "";
    }
};

TEST_P(SDLPresentTest, ShowsTheFrameAsDrawnAndHandsOnOnlyWhatChanged) {
    std::string error;
    if (!backend->open("KXPlayer test", 1.0, &error))
        GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;
    ASSERT_EQ(backend->presentPath(), GetParam());
    auto window = UIWindow::create();
    window->setBackgroundColor(UIColor::colorWithRed(0.2, 0.3, 0.4, 1));
    window->makeKeyAndVisible();
    // A picture at the top with a label over it, as a player shows them.
    auto video = VideoSurfaceView::create(CGRectMake(0, 44, 390, 219));
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(64) * 36 * 4, 0x80);
    auto setPicture = [&](uint8_t shade) {
        pixels = std::make_shared<std::vector<uint8_t>>(size_t(64) * 36 * 4, shade);
        video->setPixelFrame(PixelFrame{64, 36, 64 * 4, pixels->size(), std::shared_ptr<const uint8_t>(pixels, pixels->data())});
    };
    setPicture(0x80);
    window->addSubview(video);
    auto label = UILabel::create();
    label->setFrame(CGRectMake(20, 220, 200, 30));
    label->setTextColor(UIColor::whiteColor());
    label->setText("00:01 / 10:00");
    window->addSubview(label);
    ASSERT_TRUE(backend->redraw());
    const CGRect screen = UIScreen::mainScreen().bounds();
    const int64_t whole = int64_t(screen.width()) * int64_t(screen.height());
    EXPECT_EQ(backend->presenter()->lastPresentedPixels(), whole) << "the first frame whole, at the window's size";
    if (GetParam() == PresentPath::Software) {
        EXPECT_EQ(SDL_GetWindowData(backend->sdlWindow(), "_SDL_WindowTextureData"), nullptr)
            << "the window surface is the display's own, not a texture of SDL's renderer";
    }
    EXPECT_EQ(backend->renderer().pixelScale(), 1.0) << "a screen of scale 2, a window of one pixel per point";
    EXPECT_EQ(differenceFromScreen(), "");

    label->setText("00:02 / 10:00");
    ASSERT_TRUE(backend->redraw());
    EXPECT_GT(backend->presenter()->lastPresentedPixels(), 0);
    EXPECT_LT(backend->presenter()->lastPresentedPixels(), whole / 20) << "about the label's rectangle";
    EXPECT_EQ(differenceFromScreen(), "");
    setPicture(0x30);
    ASSERT_TRUE(backend->redraw());
    if (GetParam() == PresentPath::GPU) {
        ASSERT_NE(backend->renderer().laidPicture(), nullptr) << "the picture is a texture of its own";
        EXPECT_EQ(backend->presenter()->lastPresentedPixels(), 0) << "a new picture changes nothing of the frame";
    } else {
        EXPECT_EQ(backend->renderer().laidPicture(), nullptr);
        EXPECT_LE(backend->presenter()->lastPresentedPixels(), 390 * (219 + 4)) << "the picture's rectangle and its margin";
    }
    EXPECT_EQ(differenceFromScreen(), "");
    label->setText("00:03 / 10:00");  // a control over the picture changes under an unchanged picture
    UIScreen::mainScreen().setBrightness(0.6);  // and the veil over both
    ASSERT_TRUE(backend->redraw());
    EXPECT_EQ(differenceFromScreen(), "");
    UIScreen::mainScreen().setBrightness(1.0);
    ASSERT_TRUE(backend->redraw());

    // The window showed nothing for a while: all of it again, nothing drawn again.
    const uint64_t drawn = backend->renderer().framesDrawn();
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    backend->handleEvent(exposed);
    ASSERT_TRUE(backend->redraw());
    EXPECT_EQ(backend->presenter()->lastPresentedPixels(), whole);
    EXPECT_EQ(backend->renderer().framesDrawn(), drawn);
    EXPECT_FALSE(backend->redraw()) << "nothing changed since";
}

INSTANTIATE_TEST_SUITE_P(Paths, SDLPresentTest, ::testing::Values(PresentPath::Software, PresentPath::GPU),
                         [](const auto& info) { return std::string(presentPathName(info.param)); });

// A picture that has its planes as decoded: the GPU path hands them to the
// display's converter as they are.
class GreyPlanes final : public VideoPicture {
public:
    GreyPlanes(uint8_t luma) : luma_(size_t(64) * 36, luma), chroma_(size_t(32) * 18, 128) {}
    int width() const override { return 64; }
    int height() const override { return 36; }
    bool drawRows(int, int, int, int, uint8_t*, int) const override { return false; }  // planes only
    bool yuvPlanes(YUVPlanes& out) const override {
        out = YUVPlanes{{luma_.data(), chroma_.data(), chroma_.data()}, {64, 32, 32}, 64, 36, YUVMatrix::BT709};
        return true;
    }

private:
    std::vector<uint8_t> luma_, chroma_;
};

TEST_F(SDLWindowTest, TheGPUPathHandsAPicturesPlanesToTheDisplay) {
    ::setenv("KX_PRESENT", "gpu", 1);
    std::string error;
    const bool opened = backend->open("KXPlayer test", 1.0, &error);
    ::unsetenv("KX_PRESENT");
    if (!opened) GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;
    auto window = UIWindow::create();
    window->makeKeyAndVisible();
    auto video = VideoSurfaceView::create(CGRectMake(0, 44, 390, 219));
    window->addSubview(video);
    for (uint8_t luma : {126, 200}) {
        video->setPicture(std::make_shared<GreyPlanes>(luma));
        ASSERT_TRUE(backend->redraw());
        const auto* presenter = static_cast<const TexturePresenter*>(backend->presenter());
        EXPECT_TRUE(presenter->lastPictureWasYUV());
        std::vector<uint8_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(backend->readWindow(shown, w, h));
        const uint8_t* px = &shown[(size_t(150) * w + 195) * 4];
        const int grey = int(std::lround((luma - 16) * 255.0 / 219));  // limited range to full
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], grey, 3) << "luma " << int(luma) << ", channel " << c;
    }
}

TEST_F(SDLWindowTest, AZoomedWindowIsDrawnAtItsOwnSize) {
    std::string error;
    if (!backend->open("KXPlayer test", 1.5, &error))
        GTEST_SKIP() << "no X display could be had (DISPLAY unset and Xvfb did not start): " << error;
    auto window = UIWindow::create();
    window->setBackgroundColor(UIColor::colorWithRed(0.2, 0.3, 0.4, 1));
    window->makeKeyAndVisible();
    ASSERT_TRUE(backend->redraw());
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(backend->readWindow(shown, w, h));
    EXPECT_EQ(backend->renderer().pixelScale(), 1.5);
    EXPECT_EQ(backend->renderer().lastFrame().width, w) << "drawn at the window's size, not at the screen's scale";
    EXPECT_EQ(w, backend->windowWidth());
    EXPECT_EQ(h, backend->windowHeight());
}
