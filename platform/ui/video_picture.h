#pragma once
// What a video surface shows: a picture that writes itself, scaled, as BGRA
// rows. A decoded frame converts only the rows that are drawn, at the size
// they are drawn, in one pass (scaling and colour conversion together);
// nothing is converted for a picture nobody draws.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/picture_shape.h"
#include "platform/foundation/pixel_rows.h"
#include "platform/foundation/yuv_planes.h"
#include "platform/ui/geometry.h"

namespace kxp {

class VideoPicture;

// A picture drawn whole at one size, in a few bands of rows each in a
// buffer of its own (a converter writes past a row's end, so bands drawn at
// once never share one). Every thread that asks for it while it is being
// drawn draws bands too, then waits for the rest. Any thread.
class WholePicture {
public:
    static constexpr int kBands = 8;
    struct Band {
        int y0 = 0, y1 = 0;
        // Rows [y0, y1), VideoPicture::rowBytes(width) apart; not cleared
        // first, since every byte shown is drawn.
        std::unique_ptr<uint8_t[]> pixels;
    };
    WholePicture(int width, int height);
    const int width, height;
    // Draws what nobody has taken yet, waits for the rest; false when any band failed.
    bool fill(const VideoPicture& picture);
    // Read after fill() returned true.
    const std::vector<Band>& bands() const { return bands_; }

private:
    std::vector<Band> bands_;  // sizes fixed at construction; each band written by the one thread that took it
    std::atomic<int> next_{0};
    std::mutex mutex_;
    std::condition_variable finished_;
    int done_ = 0;        // guarded by mutex_
    bool failed_ = false;  // guarded by mutex_
};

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

    // How the picture is shown: square samples, upright, unless it says.
    virtual PictureShape shape() const { return {}; }
    // Its planes, for a display that converts them itself; false (the
    // default) when it has none that such a converter reads. Any thread.
    virtual bool yuvPlanes(YUVPlanes& out) const {
        (void)out;
        return false;
    }
    // Its size as shown, upright, in square pixels.
    CGSize shownSize() const;
    // The picture drawn whole at width x height, kept for the next call of
    // that size: every band of a turned picture needs all its rows. Null
    // when it cannot be drawn. Any thread.
    std::shared_ptr<const WholePicture> drawnWhole(int width, int height) const;

private:
    mutable std::mutex wholeMutex_;
    mutable std::shared_ptr<WholePicture> whole_;  // guarded by wholeMutex_; its bands by itself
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
