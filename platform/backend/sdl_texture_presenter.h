#pragma once
// Inside the SDL backend: the GPU path (see sdl_presenter.h).
#include <memory>
#include <string>

#include "platform/backend/sdl_presenter.h"

namespace kxp {

class TexturePresenter final : public Presenter {
public:
    // nullptr (and error set) when SDL has no renderer for the window.
    static std::unique_ptr<Presenter> create(SDL_Window* window, std::string* error);
    ~TexturePresenter() override;

    PresentPath path() const override { return PresentPath::GPU; }
    bool present(const Renderer& renderer, const PixelBuffer& frame) override;
    bool readBack(std::vector<uint8_t>& pixels, int& width, int& height) override;

private:
    explicit TexturePresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
    bool ensureTexture(SDL_Texture*& texture, Uint32 format, int width, int height, int size[2]);
    void draw();

    SDL_Renderer* renderer_;
    SDL_Texture* frame_ = nullptr;
    int frameSize_[2] = {0, 0};
};

}  // namespace kxp
