#pragma once
// How the SDL window shows the renderer's frames. The frame is drawn at the
// window's own pixel size, so nothing is scaled on the way, and only the
// rectangles that changed are handed on:
//
//   Software  the window surface (XShm on X11 where the server offers it):
//             the changed rectangles are copied into it and only those are
//             sent to the display. No graphics driver is loaded.
//   GPU       SDL's accelerated renderer: the frame is a texture updated in
//             the changed rectangles, and a video picture is a texture of its
//             own, its YUV planes converted by the GPU where the renderer
//             takes them, under the controls above it as a cached texture.
//
// choosePresentPath() picks the GPU path only where the display has a
// graphics driver that is not a software rasteriser (llvmpipe and the like
// cost more than the window surface); KX_PRESENT=gpu or software forces one.
// Main thread only.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/renderer.h"

namespace kxp {

enum class PresentPath { Software, GPU };

// "software", "gpu".
const char* presentPathName(PresentPath path);

class Presenter {
public:
    // The path: KX_PRESENT when set to a known name (another value is
    // logged and ignored), else what the display offers. SDL's video is up.
    static PresentPath choosePresentPath();
    // Whether an OpenGL renderer's name is that of a software rasteriser.
    static bool isSoftwareRasteriser(const std::string& glRendererName);
    // A presenter on that path; nullptr (and error set) when SDL cannot.
    static std::unique_ptr<Presenter> create(SDL_Window* window, PresentPath path, std::string* error);

    virtual ~Presenter() = default;
    virtual PresentPath path() const = 0;
    // The renderer's last frame, of which the rectangles of lastChanged()
    // differ from the last one presented; everything when the window was
    // invalidated since. False when nothing could be shown.
    virtual bool present(const Renderer& renderer, const PixelBuffer& frame) = 0;
    // Whether there is anything to present though the renderer drew nothing:
    // the whole window after invalidate(), or (for a presenter that lays
    // pictures) a new picture.
    virtual bool wantsFrame(const Renderer& renderer) const {
        (void)renderer;
        return whole_;
    }
    // The window lost what it showed (resized, exposed): the next present
    // shows everything.
    void invalidate() { whole_ = true; }
    bool needsWholeFrame() const { return whole_; }
    // What the window shows, as BGRA rows (ARGB8888), width * 4 bytes apart.
    virtual bool readBack(std::vector<uint8_t>& pixels, int& width, int& height) = 0;
    // Pixels handed to the display by the last present (tests, bench).
    int64_t lastPresentedPixels() const { return lastPixels_; }

protected:
    // The rectangles to present this time, inside a `width` x `height` target.
    std::vector<render::PixelRect> rectsToPresent(const Renderer& renderer, int width, int height);

    bool whole_ = true;
    int64_t lastPixels_ = 0;
};

}  // namespace kxp
