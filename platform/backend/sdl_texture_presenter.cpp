#include "platform/backend/sdl_texture_presenter.h"

#include "platform/foundation/log.h"

namespace kxp {

std::unique_ptr<Presenter> TexturePresenter::create(SDL_Window* window, std::string* error) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        if (error) *error = std::string("SDL renderer: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) NSLog("SDL: presenting through %s textures", info.name);
    return std::unique_ptr<Presenter>(new TexturePresenter(renderer));
}

TexturePresenter::~TexturePresenter() {
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(renderer_);
}

bool TexturePresenter::ensureTexture(SDL_Texture*& texture, Uint32 format, int width, int height, int size[2]) {
    if (texture && size[0] == width && size[1] == height) return true;
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    size[0] = texture ? width : 0;
    size[1] = texture ? height : 0;
    if (!texture) NSLog("SDL texture: %s", SDL_GetError());
    return texture != nullptr;
}

void TexturePresenter::draw() {
    // The frame is the window's size: copied pixel for pixel, nothing scaled.
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
}

bool TexturePresenter::present(const Renderer& renderer, const PixelBuffer& frame) {
    if (frame.empty()) return false;
    if (frameSize_[0] != frame.width || frameSize_[1] != frame.height) invalidate();
    if (!ensureTexture(frame_, SDL_PIXELFORMAT_ARGB8888, frame.width, frame.height, frameSize_)) return false;
    const auto rects = rectsToPresent(renderer, frame.width, frame.height);
    if (rects.empty()) return false;
    for (const auto& r : rects) {
        const SDL_Rect to{r.x0, r.y0, r.width(), r.height()};
        SDL_UpdateTexture(frame_, &to, frame.data + size_t(r.y0) * size_t(frame.stride) + size_t(r.x0) * 4,
                          frame.stride);
    }
    // The back buffer holds nothing once presented: the whole window is drawn again, on the GPU.
    draw();
    SDL_RenderPresent(renderer_);
    return true;
}

bool TexturePresenter::readBack(std::vector<uint8_t>& pixels, int& width, int& height) {
    if (!frame_) return false;
    draw();
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return false;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
    if (!ok) NSLog("SDL read-back: %s", SDL_GetError());
    SDL_RenderPresent(renderer_);
    return ok;
}

}  // namespace kxp
