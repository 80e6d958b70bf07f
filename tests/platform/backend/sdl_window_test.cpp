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
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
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
