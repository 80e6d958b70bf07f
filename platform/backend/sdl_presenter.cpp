#include "platform/backend/sdl_presenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/backend/sdl_texture_presenter.h"
#include "platform/foundation/log.h"

namespace kxp {

namespace {

// Whether the kernel offers a GPU for rendering at all; without one OpenGL
// can only be a software rasteriser, and loading it to ask costs memory and
// a pool of threads.
bool hasRenderNode() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

// The OpenGL renderer's name on this display, from a hidden window of its own; "" when there is none.
std::string openGLRendererName() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe) return "";
    std::string name;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned kGLRenderer = 0x1F01;
        if (auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
            if (const unsigned char* s = getString(kGLRenderer)) name = reinterpret_cast<const char*>(s);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return name;
}

// The window surface: changed rows copied in, changed rectangles sent on.
class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
    PresentPath path() const override { return PresentPath::Software; }

    bool present(const Renderer& renderer, const PixelBuffer& frame) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made again by SDL after a resize
        if (!surface) {
            NSLog("SDL window surface: %s", SDL_GetError());
            return false;
        }
        if (surface->w != width_ || surface->h != height_) {
            width_ = surface->w;
            height_ = surface->h;
            invalidate();
        }
        const int w = std::min(frame.width, surface->w), h = std::min(frame.height, surface->h);
        const auto rects = rectsToPresent(renderer, w, h);
        if (rects.empty()) return false;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        std::vector<SDL_Rect> sent;
        for (const auto& r : rects) {
            // Same formats: SDL copies the rows as they are.
            const uint8_t* from = frame.data + size_t(r.y0) * size_t(frame.stride) + size_t(r.x0) * 4;
            uint8_t* to = static_cast<uint8_t*>(surface->pixels) + size_t(r.y0) * size_t(surface->pitch) +
                          size_t(r.x0) * surface->format->BytesPerPixel;
            SDL_ConvertPixels(r.width(), r.height(), SDL_PIXELFORMAT_ARGB8888, from, frame.stride,
                              surface->format->format, to, surface->pitch);
            sent.push_back({r.x0, r.y0, r.width(), r.height()});
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (SDL_UpdateWindowSurfaceRects(window_, sent.data(), int(sent.size())) != 0) {
            NSLog("SDL window surface update: %s", SDL_GetError());
            invalidate();
            return false;
        }
        return true;
    }

    bool readBack(std::vector<uint8_t>& pixels, int& width, int& height) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface || surface->w <= 0 || surface->h <= 0) return false;
        width = surface->w;
        height = surface->h;
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                                 SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
    }

private:
    SDL_Window* window_;
    int width_ = 0, height_ = 0;
};

}  // namespace

const char* presentPathName(PresentPath path) {
    switch (path) {
        case PresentPath::Software: return "software";
        case PresentPath::GPU: return "gpu";
    }
    return "software";
}

bool Presenter::isSoftwareRasteriser(const std::string& name) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

PresentPath Presenter::choosePresentPath() {
    if (const char* forced = std::getenv("KX_PRESENT"); forced && *forced) {
        for (PresentPath p : {PresentPath::Software, PresentPath::GPU})
            if (std::strcmp(forced, presentPathName(p)) == 0) return p;
        NSLog("KX_PRESENT=%s is neither gpu nor software: the display decides", forced);
    }
    if (!hasRenderNode()) return PresentPath::Software;
    const std::string name = openGLRendererName();
    return name.empty() || isSoftwareRasteriser(name) ? PresentPath::Software : PresentPath::GPU;
}

std::unique_ptr<Presenter> Presenter::create(SDL_Window* window, PresentPath path, std::string* error) {
    if (path == PresentPath::Software) {
        // Else SDL backs the window surface with a texture of its own renderer:
        // OpenGL, which on a software rasteriser costs more than the picture.
        // SDL decides that once per process, at the first window surface.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(window)) return std::make_unique<SurfacePresenter>(window);
        if (error) *error = std::string("SDL window surface: ") + SDL_GetError();
        return nullptr;
    }
    return TexturePresenter::create(window, error);
}

std::vector<render::PixelRect> Presenter::rectsToPresent(const Renderer& renderer, int width, int height) {
    std::vector<render::PixelRect> out;
    if (width <= 0 || height <= 0) return out;
    if (whole_) {
        out.push_back({0, 0, width, height});
    } else {
        for (const auto& r : renderer.lastChanged()) {
            render::PixelRect c{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, width), std::min(r.y1, height)};
            if (!c.empty()) out.push_back(c);
        }
    }
    whole_ = false;
    lastPixels_ = 0;
    for (const auto& r : out) lastPixels_ += int64_t(r.width()) * r.height();
    return out;
}

}  // namespace kxp
