#pragma once
// Inside the SDL backend: the GPU path (see sdl_presenter.h). The frame is a
// texture of the window's size, updated where it changed. Where the renderer
// leaves the picture to the display (Renderer::laidPicture), the picture is
// a texture of its own: its YUV planes as they were decoded where it has
// them (the GPU converts them), else its pixels drawn at the size shown;
// over it the controls that lie on it, a texture updated only where they
// changed, then the dimming. A new picture then costs its upload alone.
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/sdl_presenter.h"

namespace kxp {

class TexturePresenter final : public Presenter {
public:
    // nullptr (and error set) when SDL has no renderer for the window.
    static std::unique_ptr<Presenter> create(SDL_Window* window, std::string* error);
    ~TexturePresenter() override;

    PresentPath path() const override { return PresentPath::GPU; }
    bool wantsFrame(const Renderer& renderer) const override;
    bool present(const Renderer& renderer, const PixelBuffer& frame) override;
    bool readBack(std::vector<uint8_t>& pixels, int& width, int& height) override;
    // Whether the last picture went up as YUV planes (tests, bench).
    bool lastPictureWasYUV() const { return pictureYUV_; }

private:
    struct Texture {
        SDL_Texture* texture = nullptr;
        Uint32 format = 0;
        int width = 0, height = 0;
    };
    explicit TexturePresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
    // Made again when the format or the size differs; false when SDL cannot.
    bool ensure(Texture& t, Uint32 format, int width, int height);
    bool uploadPicture(const Renderer::LaidPicture& laid);
    void uploadAbove(const Renderer::LaidPicture& laid, bool whole);
    void draw();

    SDL_Renderer* renderer_;
    Texture frame_, picture_, above_;
    // What the picture and above textures hold.
    const VideoPicture* uploaded_ = nullptr;
    uint64_t uploadedVersion_ = 0;
    render::PixelRect uploadedWhere_, uploadedSource_;
    bool pictureYUV_ = false;
    render::PixelRect pictureSource_;  // of the picture texture, what is shown
    // What draw() lays over the frame: nothing when `where` is empty.
    render::PixelRect where_;
    double dim_ = 0;
    std::vector<uint8_t> rows_;        // a picture drawn, or the controls made straight
};

}  // namespace kxp
