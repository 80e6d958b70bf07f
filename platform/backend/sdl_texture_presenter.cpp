/*
 * Keeps a window's contents in up to three textures and redraws the window from them at each
 * present. The frame lies at the bottom; where the renderer has laid a video picture, that picture
 * goes over it, then the controls, then an optional black dimming. present() uploads what changed
 * and records the picture's place and dimming, which draw() then uses, so readBack() can compose
 * the same image again without a Renderer. The uploaded picture's address, version, place and
 * source are remembered to tell when an upload can be spared.
 */
#include "platform/backend/sdl_texture_presenter.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/ui/video_picture.h"

namespace kxp {

namespace {

SDL_YUV_CONVERSION_MODE conversionFor(YUVMatrix m) {
    switch (m) {
        case YUVMatrix::BT601: return SDL_YUV_CONVERSION_BT601;
        case YUVMatrix::BT709: return SDL_YUV_CONVERSION_BT709;
        // SDL's JPEG mode is BT.601 with full-range samples, 0 to 255, instead of luma limited to
        // 16 to 235.
        case YUVMatrix::BT601FullRange: return SDL_YUV_CONVERSION_JPEG;
    }
    return SDL_YUV_CONVERSION_BT601;
}

// PixelRect holds exclusive end coordinates where SDL wants a size: 10, 20 to 30, 50 becomes x 10,
// y 20, width 20, height 30.
SDL_Rect sdlRect(const render::PixelRect& r) { return {r.x0, r.y0, r.width(), r.height()}; }

// Premultiplied rows made straight, as SDL's blending (on every renderer) wants them.
void unpremultiply(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = from + size_t(y) * size_t(fromStride);
        uint8_t* d = to + size_t(y) * size_t(toStride);
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            // Opaque pixels are the same in both forms, and alpha 0 must not reach the division
            // below.
            if (a == 0 || a == 255) {
                std::memcpy(d, s, 4);
                continue;
            }
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. The minimum stops a colour larger than its alpha from wrapping around in the
            // byte.
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
            d[3] = uint8_t(a);
        }
    }
}

}  // namespace

std::unique_ptr<Presenter> TexturePresenter::create(SDL_Window* window, std::string* error) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // Without an accelerated renderer, SDL's software one still carries the same texture calls.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        if (error) *error = std::string("SDL renderer: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) NSLog("SDL: presenting through %s textures", info.name);
    // The presenter owns the SDL renderer from here on and destroys it in its destructor.
    return std::unique_ptr<Presenter>(new TexturePresenter(renderer));
}

TexturePresenter::~TexturePresenter() {
    // Textures go first: destroying the renderer frees those it still has, and their pointers
    // would then dangle.
    for (Texture* t : {&frame_, &picture_, &above_})
        if (t->texture) SDL_DestroyTexture(t->texture);
    SDL_DestroyRenderer(renderer_);
}

// Reuses the texture while format and size match, else replaces it. A new texture has no defined
// contents and none of the old one's settings, so the caller must fill it completely and set its
// blending again. On failure the slot is left empty.
bool TexturePresenter::ensure(Texture& t, Uint32 format, int width, int height) {
    if (t.texture && t.format == format && t.width == width && t.height == height) return true;
    if (t.texture) SDL_DestroyTexture(t.texture);
    t = Texture{SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height), format, width, height};
    if (!t.texture) {
        NSLog("SDL texture: %s", SDL_GetError());
        t = Texture{};
        return false;
    }
    return true;
}

bool TexturePresenter::wantsFrame(const Renderer& renderer) const {
    const auto* laid = renderer.laidPicture();
    // The version counts as well as the address, because the same picture object can carry new
    // content.
    return needsWholeFrame() || (laid && (laid->picture.get() != uploaded_ || laid->version != uploadedVersion_));
}

bool TexturePresenter::uploadPicture(const Renderer::LaidPicture& laid) {
    const VideoPicture& picture = *laid.picture;
    YUVPlanes planes;
    pictureYUV_ = picture.yuvPlanes(planes);
    if (pictureYUV_) {
        if (!ensure(picture_, SDL_PIXELFORMAT_IYUV, planes.width, planes.height)) return false;
        // This mode is global to SDL, not a property of the texture.
        SDL_SetYUVConversionMode(conversionFor(planes.matrix));
        pictureSource_ = laid.source;
        return SDL_UpdateYUVTexture(picture_.texture, nullptr, planes.data[0], planes.pitch[0], planes.data[1],
                                    planes.pitch[1], planes.data[2], planes.pitch[2]) == 0;
    }
    // Drawn by the picture itself at the size shown: the GPU copies it as it is.
    const int w = laid.where.width(), h = laid.where.height();
    const int pw = picture.width(), ph = picture.height();
    const render::PixelRect& s = laid.source;
    // The whole picture at the scale shown; of it, the rows and columns shown.
    const int dw = std::max(1, int(std::lround(double(w) * pw / s.width())));
    const int dh = std::max(1, int(std::lround(double(h) * ph / s.height())));
    const int x0 = std::clamp(int(std::lround(double(s.x0) * dw / pw)), 0, dw - 1);
    const int y0 = std::clamp(int(std::lround(double(s.y0) * dh / ph)), 0, dh - 1);
    // Scale and offset are rounded separately, so the shown part is cut to what remains of the
    // scaled picture.
    const int rows = std::min(h, dh - y0), cols = std::min(w, dw - x0);
    if (!ensure(picture_, SDL_PIXELFORMAT_ARGB8888, dw, rows)) return false;
    const int stride = VideoPicture::rowBytes(dw);
    rows_.resize(VideoPicture::bufferBytes(dw, rows));
    if (!picture.drawRows(dw, dh, y0, y0 + rows, rows_.data(), stride)) return false;
    // Only the shown rows were drawn, so the source starts at row 0, but rows are full width, so
    // x0 still applies.
    pictureSource_ = {x0, 0, x0 + cols, rows};
    return SDL_UpdateTexture(picture_.texture, nullptr, rows_.data(), stride) == 0;
}

void TexturePresenter::uploadAbove(const Renderer::LaidPicture& laid, bool whole) {
    const render::PixelRect& where = laid.where;
    std::vector<render::PixelRect> rects;
    if (whole) rects.push_back(where);
    else if (laid.aboveChanged)
        for (const auto& r : *laid.aboveChanged) {
            render::PixelRect c{std::max(r.x0, where.x0), std::max(r.y0, where.y0), std::min(r.x1, where.x1),
                                std::min(r.y1, where.y1)};
            if (!c.empty()) rects.push_back(c);
        }
    for (const auto& r : rects) {
        const int stride = r.width() * 4;
        rows_.resize(size_t(stride) * size_t(r.height()));
        unpremultiply(laid.above.data + size_t(r.y0) * size_t(laid.above.stride) + size_t(r.x0) * 4, laid.above.stride,
                      rows_.data(), stride, r.width(), r.height());
        // Rectangles are in frame coordinates, the texture starts at the picture's corner: with
        // the picture at 100, 50, a change at 120, 60 lands at 20, 10.
        const SDL_Rect to{r.x0 - where.x0, r.y0 - where.y0, r.width(), r.height()};
        SDL_UpdateTexture(above_.texture, &to, rows_.data(), stride);
    }
}

void TexturePresenter::draw() {
    // The frame is the window's size: copied pixel for pixel, nothing scaled.
    SDL_RenderCopy(renderer_, frame_.texture, nullptr, nullptr);
    // The controls' texture is required too: without it the picture would cover the controls
    // already drawn in the frame.
    if (where_.empty() || !picture_.texture || !above_.texture) return;
    const SDL_Rect where = sdlRect(where_);
    const SDL_Rect source = sdlRect(pictureSource_);
    SDL_RenderCopy(renderer_, picture_.texture, &source, &where);
    SDL_RenderCopy(renderer_, above_.texture, nullptr, &where);
    if (dim_ > 0) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        // A dim of 0.5 becomes alpha 128. The fill comes last, so it darkens the controls over the
        // picture too.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, Uint8(std::lround(dim_ * 255)));
        SDL_RenderFillRect(renderer_, &where);
    }
}

bool TexturePresenter::present(const Renderer& renderer, const PixelBuffer& frame) {
    if (frame.empty()) return false;
    if (frame_.width != frame.width || frame_.height != frame.height) invalidate();
    if (!ensure(frame_, SDL_PIXELFORMAT_ARGB8888, frame.width, frame.height)) return false;
    // Read before rectsToPresent(), which clears the flag; the controls' upload below still needs
    // it.
    const bool whole = needsWholeFrame();
    for (const auto& r : rectsToPresent(renderer, frame.width, frame.height)) {
        const SDL_Rect to = sdlRect(r);
        SDL_UpdateTexture(frame_.texture, &to, frame.data + size_t(r.y0) * size_t(frame.stride) + size_t(r.x0) * 4,
                          frame.stride);
    }
    const Renderer::LaidPicture* laid = renderer.laidPicture();
    if (laid) {
        const bool moved = laid->where != uploadedWhere_ || laid->source != uploadedSource_;
        if (laid->picture.get() != uploaded_ || laid->version != uploadedVersion_ || moved || !picture_.texture) {
            if (!uploadPicture(*laid)) {
                NSLog("SDL: a picture could not be laid: %s", SDL_GetError());
                laid = nullptr;
            }
            // After a failed upload nothing is remembered, so the next present tries again, and
            // this one shows the frame alone.
            uploaded_ = laid ? laid->picture.get() : nullptr;
            uploadedVersion_ = laid ? laid->version : 0;
        }
    }
    if (laid) {
        const bool fresh = !above_.texture || above_.width != laid->where.width() || above_.height != laid->where.height();
        if (ensure(above_, SDL_PIXELFORMAT_ARGB8888, laid->where.width(), laid->where.height())) {
            SDL_SetTextureBlendMode(above_.texture, SDL_BLENDMODE_BLEND);
            // Only the place matters here: a different source alters the picture but not the
            // controls.
            const bool moved = laid->where != uploadedWhere_;
            // What the controls changed is known for a frame drawn; a frame
            // skipped for a new picture alone changed none of them.
            if (whole || fresh || moved || renderer.drewLastFrame()) uploadAbove(*laid, whole || fresh || moved);
        }
        // Updated only after both comparisons above have used the old values.
        uploadedWhere_ = laid->where;
        uploadedSource_ = laid->source;
    } else {
        // Forgetting the picture makes one laid later count as new, even if it is the same object.
        uploaded_ = nullptr;
        uploadedWhere_ = uploadedSource_ = {};
    }
    where_ = laid ? laid->where : render::PixelRect{};
    dim_ = laid ? laid->dim : 0;
    // The back buffer holds nothing once presented: the whole window is drawn again, on the GPU.
    draw();
    SDL_RenderPresent(renderer_);
    return true;
}

bool TexturePresenter::readBack(std::vector<uint8_t>& pixels, int& width, int& height) {
    if (!frame_.texture) return false;
    // Pixels must be read between drawing and presenting, since the back buffer is undefined after
    // a present.
    draw();
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return false;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
    if (!ok) NSLog("SDL read-back: %s", SDL_GetError());
    SDL_RenderPresent(renderer_);
    return ok;
}

}  // namespace kxp
