#pragma once
// The SDL2 backend: a real window that stands for the device's screen.
//
// The window is the screen's bounds in points times a zoom; the Renderer's
// frame (at the screen's scale) is uploaded as a texture and scaled into it.
// The left mouse button is a single touch. R turns the device between
// portrait and landscape (the window follows), Escape or closing the window
// ends run(). A window losing focus cancels the touch.
//
// The loop sleeps in the run loop (RunLoop::runOnce) until its next timer, a
// block posted from another thread (engine frames, loader results), or at
// most inputPollInterval, when SDL's input is looked at again; it redraws
// only when the renderer finds something changed. Audio stays with the
// engine. Main thread only.
#include <memory>
#include <string>

#include "platform/render/renderer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kxp {

class SDLBackend {
public:
    static constexpr double inputPollInterval = 1.0 / 120;

    SDLBackend();
    ~SDLBackend();
    SDLBackend(const SDLBackend&) = delete;
    SDLBackend& operator=(const SDLBackend&) = delete;

    // Opens the window; false (and error set) when SDL has no video device.
    bool open(const std::string& title, double zoom = 1.0, std::string* error = nullptr);
    bool isOpen() const { return window_ != nullptr; }
    double zoom() const { return zoom_; }
    // Window size in its own pixels (the screen's points times the zoom).
    int windowWidth() const;
    int windowHeight() const;

    // Until Escape, the window's close button, or stop().
    void run();
    void stop() { stopRequested_ = true; }
    // One turn: input, the run loop (waiting up to maxWait), a redraw when needed.
    void step(double maxWait = inputPollInterval);
    // Handles one SDL event as the loop would (tests push synthetic ones).
    void handleEvent(const SDL_Event& event);
    // Draws and presents now if something changed; true when it presented.
    bool redraw();
    // What the window shows, read back, as a PNG (temporary name, then renamed).
    bool writeWindowPNG(const std::string& path);
    uint64_t framesPresented() const { return presented_; }

    // Turns the device: portrait <-> landscape right.
    void toggleOrientation();

    // While set, scripted waits (ScriptedTouches::wait, the headless script's
    // "wait") step this window, so a script plays visibly in it.
    void driveScriptedWaits(bool on);

private:
    void followScreenSize();
    CGPoint toScreen(int x, int y) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureW_ = 0, textureH_ = 0;
    Renderer renderer_;
    double zoom_ = 1;
    CGSize lastScreen_;
    bool mouseDown_ = false;
    bool stopRequested_ = false;
    bool sdlStarted_ = false;
    bool drivesWaits_ = false;
    uint64_t presented_ = 0;
};

}  // namespace kxp
