#pragma once
// What a video surface shows: a picture that writes itself, scaled, as BGRA
// rows. A decoded frame converts only the rows that are drawn, at the size
// they are drawn, in one pass (scaling and colour conversion together);
// nothing is converted for a picture nobody draws.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/foundation/pixel_rows.h"

namespace kxp {

class VideoPicture {
public:
    // Rows handed to drawRows are padded (platform/foundation/pixel_rows.h):
    // converters write whole blocks of pixels beyond the last one.
    static constexpr int rowBytes(int width) { return paddedRowBytes(width); }
    static constexpr size_t bufferBytes(int width, int rows) { return paddedBufferBytes(width, rows); }

    virtual ~VideoPicture() = default;
    // The picture's own size in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Rows [y0, y1) of the picture scaled to dstWidth x dstHeight pixels,
    // opaque premultiplied BGRA, row y0 at `out`, rows `stride` bytes apart
    // (stride >= rowBytes(dstWidth), bufferBytes(dstWidth, y1 - y0) bytes).
    // The pixels of a row never depend on how the rows are split. Any
    // thread, concurrently for distinct buffers. False when it cannot.
    virtual bool drawRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const = 0;
};

// Pixels that are BGRA already. `pixels` keeps the buffer alive; it may
// alias the owner of the pixels, so nothing is copied:
//
//     PixelFrame{w, h, stride, bytes.size(), std::shared_ptr<const uint8_t>(owner, bytes.data())}
struct PixelFrame {
    int width = 0;
    int height = 0;
    int stride = 0;         // bytes per row, at least width * 4
    size_t byteCount = 0;   // bytes reachable from pixels
    std::shared_ptr<const uint8_t> pixels;

    // Sizes positive, stride wide enough, buffer long enough.
    bool isValid() const;
};

// A PixelFrame as a picture (still images, the fake engine, tests); scaled
// bilinearly. The alpha bytes are not read.
class BGRAPicture final : public VideoPicture {
public:
    // nullptr for an invalid frame.
    static std::shared_ptr<BGRAPicture> create(PixelFrame frame);
    explicit BGRAPicture(PixelFrame frame) : frame_(std::move(frame)) {}

    int width() const override { return frame_.width; }
    int height() const override { return frame_.height; }
    bool drawRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override;
    const PixelFrame& frame() const { return frame_; }

private:
    PixelFrame frame_;
};

}  // namespace kxp
