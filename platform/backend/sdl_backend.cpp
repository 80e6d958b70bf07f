#include "platform/backend/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"

namespace kxp {

namespace {

// Without our wake event (no event type left), queued blocks are looked for this often.
constexpr double kPollWithoutWake = 0.008;

// The SDL event that wakes the loop for run-loop work; registered once per process.
Uint32 wakeEventType() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

// A window that does not open says why in the log as well: a host that
// ignores the answer still sees it.
bool refuseWindow(std::string* error, const std::string& why) {
    NSLog("SDL: no window: %s", why.c_str());
    if (error) *error = why;
    return false;
}

}  // namespace

SDLBackend::SDLBackend() = default;

SDLBackend::~SDLBackend() {
    if (wakes_) RunLoop::main().setWakeHandler({});
    if (drivesWaits_) ScriptedTouches::setWaitHook({});
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    // The video subsystem stays up for the rest of the process: quitting it
    // unloads the X libraries SDL opened, and a later window would load them
    // again.
}

bool SDLBackend::open(const std::string& title, double zoom, std::string* error) {
    KXP_ASSERT_MAIN_THREAD();
    if (window_) return true;
    zoom_ = zoom > 0 ? zoom : 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return refuseWindow(error, std::string("SDL video: ") + SDL_GetError());
    sdlStarted_ = true;
    CGRect b = UIScreen::mainScreen().bounds();
    lastScreen_ = b.size;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               static_cast<int>(std::lround(b.width() * zoom_)),
                               static_cast<int>(std::lround(b.height() * zoom_)), SDL_WINDOW_SHOWN);
    if (!window_) return refuseWindow(error, std::string("SDL window: ") + SDL_GetError());
    const PresentPath path = Presenter::choosePresentPath();
    std::string why;
    presenter_ = Presenter::create(window_, path, &why);
    if (!presenter_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return refuseWindow(error, why);
    }
    if (path == PresentPath::Software) NSLog("SDL: presenting through the window surface");
    // Textures take the picture apart from the frame, under the controls.
    renderer_.setPictureLaidByDisplay(path == PresentPath::GPU);
    followPixelScale();

    const Uint32 type = wakeEventType();
    if (type != static_cast<Uint32>(-1)) {
        wakes_ = true;
        RunLoop::main().setWakeHandler([type, pending = wakePending_] {
            if (pending->exchange(true)) return;
            SDL_Event e{};
            e.type = type;
            // SDL_PushEvent is safe on any thread and wakes SDL_WaitEventTimeout.
            if (SDL_PushEvent(&e) != 1) pending->store(false);
        });
    } else {
        NSLog("SDL: no user event type left; the window polls for posted work");
    }
    return true;
}

CGPoint SDLBackend::windowPosition() const {
    int x = 0, y = 0;
    if (window_) SDL_GetWindowPosition(window_, &x, &y);
    return CGPointMake(x, y);
}

CGPoint SDLBackend::positionKeptOnDisplay(CGPoint origin, CGSize size, CGRect display) {
    auto keep = [](CGFloat at, CGFloat length, CGFloat start, CGFloat room) {
        return std::max(start, std::min(at, start + room - length));
    };
    return CGPointMake(keep(origin.x, size.width, display.origin.x, display.size.width),
                       keep(origin.y, size.height, display.origin.y, display.size.height));
}

int SDLBackend::windowWidth() const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return w;
}

int SDLBackend::windowHeight() const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return h;
}

CGPoint SDLBackend::toScreen(int x, int y) const { return CGPoint{x / zoom_, y / zoom_}; }

void SDLBackend::toggleOrientation() {
    auto& device = UIDevice::currentDevice();
    bool landscape = UIDeviceOrientationIsLandscape(device.orientation());
    device.setOrientation(landscape ? UIDeviceOrientationPortrait : UIDeviceOrientationLandscapeRight);
    followScreenSize();
}

std::string SDLBackend::keyName(int sym) {
    switch (sym) {
        case SDLK_SPACE: return "space";
        case SDLK_LEFT: return "left";
        case SDLK_RIGHT: return "right";
        case SDLK_UP: return "up";
        case SDLK_DOWN: return "down";
        case SDLK_ESCAPE: return "escape";
        case SDLK_RETURN: return "return";
        case SDLK_TAB: return "tab";
        case SDLK_BACKSPACE: return "backspace";
        case SDLK_AUDIOPLAY: return "mediaplay";
        case SDLK_AUDIOSTOP: return "mediastop";
        case SDLK_AUDIONEXT: return "medianext";
        case SDLK_AUDIOPREV: return "mediaprev";
        default: break;
    }
    // Printable keys are their own ASCII code in SDL's keycodes.
    if (sym > ' ' && sym < 127) return std::string(1, static_cast<char>(sym));
    return "";
}

void SDLBackend::handleKey(int sym, bool repeat) {
    const std::string name = keyName(sym);
    if (!name.empty() && keyHandler_ && keyHandler_(name)) return;
    if (sym == SDLK_ESCAPE) stopRequested_ = true;
    if (sym == SDLK_r && !repeat) toggleOrientation();
}

void SDLBackend::followPixelScale() {
    // The zoom times the display's own pixels per window unit (more than 1
    // on a high-density display), whatever size the server gave the window.
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    const double scale = zoom_ * (w > 0 && pw > 0 ? double(pw) / w : 1.0);
    if (scale != renderer_.pixelScale()) renderer_.setPixelScale(scale);
}

void SDLBackend::followScreenSize() {
    if (!window_) return;
    CGSize s = UIScreen::mainScreen().bounds().size;
    if (s == lastScreen_) return;
    lastScreen_ = s;
    const int w = static_cast<int>(std::lround(s.width * zoom_)), h = static_cast<int>(std::lround(s.height * zoom_));
    SDL_SetWindowSize(window_, w, h);
    // A portrait window turned landscape grows sideways past the display's
    // edge: move it back, its frame (borders, title) included.
    SDL_Rect usable;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        const CGPoint kept = positionKeptOnDisplay(CGPointMake(x - left, y - top), CGSizeMake(w + left + right, h + top + bottom),
                                                   CGRectMake(usable.x, usable.y, usable.w, usable.h));
        const int nx = static_cast<int>(kept.x) + left, ny = static_cast<int>(kept.y) + top;
        if (nx != x || ny != y) SDL_SetWindowPosition(window_, nx, ny);
    }
    renderer_.setNeedsRedraw();
    presenter_->invalidate();
}

void SDLBackend::handleEvent(const SDL_Event& e) {
    if (e.type == wakeEventType()) {
        // Cleared before the run loop runs: a block posted after this wakes us again.
        wakePending_->store(false);
        return;
    }
    auto& touches = TouchDispatcher::shared();
    switch (e.type) {
        case SDL_QUIT:
            stopRequested_ = true;
            break;
        case SDL_KEYDOWN:
            handleKey(e.key.keysym.sym, e.key.repeat != 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && !mouseDown_) {
                mouseDown_ = true;
                touches.touchBegan(1, toScreen(e.button.x, e.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (mouseDown_) touches.touchMoved(1, toScreen(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                mouseDown_ = false;
                touches.touchEnded(1, toScreen(e.button.x, e.button.y));
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
                mouseDown_ = false;
                touches.touchCancelled(1);
            }
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) followPixelScale();
            // What the window showed may be gone; what was drawn is not.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                if (presenter_) presenter_->invalidate();
            break;
        default:
            break;
    }
}

bool SDLBackend::redraw() {
    if (!window_) return false;
    followScreenSize();
    const PixelBuffer& frame = renderer_.renderScreen();
    if (frame.empty() || (!renderer_.drewLastFrame() && !presenter_->wantsFrame(renderer_))) return false;
    if (!presenter_->present(renderer_, frame)) return false;
    ++presented_;
    return true;
}

double SDLBackend::waitTime(double maxWait) const {
    if (!(maxWait > 0)) return 0;
    double wait = std::min(maxWait, 3600.0);  // keeps the milliseconds in range
    if (!wakes_) wait = std::min(wait, kPollWithoutWake);
    auto& loop = RunLoop::main();
    if (std::optional<TimeInterval> next = loop.nextFireDate()) {
        TimeInterval now = loop.now();
        if (*next <= now) return 0;
        // A manual clock moves only when this thread moves it: nothing to wait for.
        if (!loop.clock().isManual()) wait = std::min(wait, *next - now);
    }
    return wait;
}

void SDLBackend::step(double maxWait) {
    redraw();  // what changed since the last turn is shown before the loop sleeps
    SDL_Event e;
    double wait = waitTime(maxWait);
    if (wait > 0) {
        // Rounded up: waking just short of a fire date would only wake again.
        if (SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil(wait * 1000)))) handleEvent(e);
    }
    while (SDL_PollEvent(&e)) handleEvent(e);
    // Also cleared here, in case someone else took our event off the queue.
    wakePending_->store(false);
    RunLoop::main().runOnce(0);
    redraw();
}

void SDLBackend::run() {
    if (!window_) NSLog("SDL: run() without an open window returns at once");
    stopRequested_ = false;
    while (!stopRequested_ && window_) step(maxIdleWait);
}

void SDLBackend::driveScriptedWaits(bool on) {
    drivesWaits_ = on;
    if (!on) {
        ScriptedTouches::setWaitHook({});
        return;
    }
    ScriptedTouches::setWaitHook([this](TimeInterval seconds) {
        auto& loop = RunLoop::main();
        TimeInterval deadline = loop.now() + seconds;
        if (loop.clock().isManual()) {
            loop.runUntil(deadline);
            redraw();
            return;
        }
        do {
            step(std::max(0.0, deadline - loop.now()));
        } while (loop.now() < deadline && !stopRequested_);
    });
}

bool SDLBackend::readWindow(std::vector<uint8_t>& pixels, int& width, int& height) {
    if (!window_) return false;
    redraw();  // what is pending is shown first
    return presenter_->readBack(pixels, width, height);
}

bool SDLBackend::writeWindowPNG(const std::string& path) {
    if (!window_) return false;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!readWindow(pixels, w, h)) return false;
    auto image = UIImage::imageWithBGRA(w, h, w * 4, pixels);
    return image && image->writePNG(path);
}

}  // namespace kxp
