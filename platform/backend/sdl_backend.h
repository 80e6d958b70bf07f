#pragma once
// The SDL2 backend: a real window that stands for the device's screen.
//
// The window is the screen's bounds in points times a zoom; the Renderer
// draws at the window's own pixel size (points times the zoom, times the
// display's own scale where it has one) and the presenter
// (sdl_presenter.h) hands on only what changed, through the window surface
// or through textures, whichever the display does cheaper.
// The left mouse button is a single touch. A key goes first to the key
// handler, by its name (keyName); keys it leaves alone keep their defaults:
// R turns the device between portrait and landscape (the window follows,
// moved back onto its display when the new shape would stick out),
// Escape ends run(), as does closing the window. A window losing focus
// cancels the touch.
//
// The loop sleeps in SDL's event wait until there is work: input, the run
// loop's next fire date, or a block queued for the run loop (engine frames,
// loader results), which wakes the wait through an SDL event of our own. It
// then handles the input, runs what is due and redraws only when the renderer
// finds something changed. Idle, it wakes once every maxIdleWait, so that the
// status bar's clock still moves. One window at a time. Audio stays with the
// engine. Main thread only.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/sdl_presenter.h"
#include "platform/render/renderer.h"

struct SDL_Window;
union SDL_Event;

namespace kxp {

class SDLBackend {
public:
    static constexpr double maxIdleWait = 1.0;

    SDLBackend();
    ~SDLBackend();
    SDLBackend(const SDLBackend&) = delete;
    SDLBackend& operator=(const SDLBackend&) = delete;

    // Opens the window; false (error set, and the reason logged) when SDL
    // has no video device or no window can be made.
    [[nodiscard]] bool open(const std::string& title, double zoom = 1.0, std::string* error = nullptr);
    bool isOpen() const { return window_ != nullptr; }
    double zoom() const { return zoom_; }
    // Window size in its own pixels (the screen's points times the zoom).
    int windowWidth() const;
    int windowHeight() const;
    // Where the window's top-left corner is on the desktop.
    CGPoint windowPosition() const;
    // Where a window of `size` at `origin` goes so that it stays inside
    // `display` (its usable area): moved back by what sticks out, and to
    // the display's top-left when it is larger. Desktop pixels.
    static CGPoint positionKeptOnDisplay(CGPoint origin, CGSize size, CGRect display);

    // Until Escape, the window's close button, or stop(); at once (logged)
    // when no window is open.
    void run();
    void stop() { stopRequested_ = true; }
    // One turn: waits up to maxWait for input or run-loop work, handles the
    // input, runs what is due, redraws when needed.
    void step(double maxWait = maxIdleWait);
    // Handles one SDL event as the loop would (tests push synthetic ones).
    void handleEvent(const SDL_Event& event);
    // Draws and presents now if something changed; true when it presented.
    bool redraw();
    // What the window shows, read back, as a PNG (temporary name, then renamed).
    bool writeWindowPNG(const std::string& path);
    // What the window shows, read back as BGRA rows, width * 4 bytes apart.
    bool readWindow(std::vector<uint8_t>& pixels, int& width, int& height);
    uint64_t framesPresented() const { return presented_; }
    // The way frames reach the display (chosen by open()).
    PresentPath presentPath() const { return presenter_ ? presenter_->path() : PresentPath::Software; }
    const Presenter* presenter() const { return presenter_.get(); }
    const Renderer& renderer() const { return renderer_; }
    SDL_Window* sdlWindow() const { return window_; }

    // Turns the device: portrait <-> landscape right.
    void toggleOrientation();

    // Answers true when it handled the key (then no default runs).
    using KeyHandler = std::function<bool(const std::string& name)>;
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
    // The key's name as scripts write it: "space", "left", "right", "up",
    // "down", "escape", "return", "tab", "backspace", or the character the
    // key types ("f", "[", "]"); "" for keys without one.
    static std::string keyName(int sdlKeycode);

    // While set, scripted waits (ScriptedTouches::wait, the headless script's
    // "wait") step this window, so a script plays visibly in it.
    void driveScriptedWaits(bool on);

private:
    void followScreenSize();
    // Draws at the window's pixels per point.
    void followPixelScale();
    // How long the loop may sleep: 0 when run-loop work is due.
    double waitTime(double maxWait) const;
    CGPoint toScreen(int x, int y) const;
    void handleKey(int sdlKeycode, bool repeat);

    SDL_Window* window_ = nullptr;
    Renderer renderer_;
    std::unique_ptr<Presenter> presenter_;
    double zoom_ = 1;
    CGSize lastScreen_;
    bool mouseDown_ = false;
    bool stopRequested_ = false;
    bool sdlStarted_ = false;
    bool drivesWaits_ = false;
    bool wakes_ = false;  // the run loop's wake handler is ours
    // Set while a wake event is queued: one is enough, however many blocks
    // are posted. Shared with the handler, which may outlive this window on
    // a thread that is calling it.
    std::shared_ptr<std::atomic<bool>> wakePending_ = std::make_shared<std::atomic<bool>>(false);
    uint64_t presented_ = 0;
    KeyHandler keyHandler_;
};

}  // namespace kxp
