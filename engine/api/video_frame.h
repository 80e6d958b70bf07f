#pragma once
// A decoded picture, held as the decoder made it: nothing is converted until
// someone asks for pixels, and then only the rows asked for, at the size
// asked for (scaling and colour conversion in one pass).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/picture_shape.h"
#include "platform/foundation/pixel_rows.h"
#include "platform/foundation/yuv_planes.h"

namespace kxe {

// Pixels in BGRA (premultiplied alpha, opaque), top row first.
struct BgraImage {
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row: at least width * 4, often more
    std::vector<uint8_t> pixels;  // at least stride * height bytes; what lies past each row's width is padding
};

// The parts of a picture's height, from its top and from its bottom as
// shown, that something in front covers (the controls' bars): fractions
// 0..0.5. Subtitles there move clear of them; the picture itself does not.
struct SubtitleClearance {
    double top = 0.0;
    double bottom = 0.0;
    bool operator==(const SubtitleClearance&) const = default;
};

// Immutable once made; every method may be called from any thread, at once.
class VideoFrame {
public:
    // A buffer handed to convertRows has rows of at least rowBytes(width)
    // bytes and bufferBytes(width, rows) bytes in all: converters write
    // whole blocks of pixels beyond a row's last pixel.
    static constexpr int rowBytes(int width) { return kxp::paddedRowBytes(width); }
    static constexpr size_t bufferBytes(int width, int rows) { return kxp::paddedBufferBytes(width, rows); }

    VideoFrame(int width, int height, double pts, kxp::PictureShape shape = {})
        : width(width), height(height), pts(pts), shape(shape) {}
    virtual ~VideoFrame() = default;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    const int width;   // the picture's own size in pixels, as stored
    const int height;
    const double pts;  // media time in seconds
    // How it is shown: sample aspect, turns and mirroring. convertRows and
    // bgra work on the stored picture; whoever shows it applies the shape.
    const kxp::PictureShape shape;

    // The size it is shown at, in square pixels, upright.
    double shownWidth() const { return shape.shownWidth(width, height); }
    double shownHeight() const { return shape.shownHeight(width, height); }

    // Rows [y0, y1) of the picture scaled to dstWidth x dstHeight, opaque
    // BGRA, row y0 at `out`, rows `stride` bytes apart (see rowBytes). A
    // row's pixels do not depend on how the rows are split. False when the
    // picture cannot be converted or the arguments are out of range.
    virtual bool convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const = 0;
    // The same, with the subtitles drawn over it (if any) kept out of `clear`.
    virtual bool convertRowsClearOf(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride,
                                    SubtitleClearance clear) const {
        (void)clear;
        return convertRows(dstWidth, dstHeight, y0, y1, out, stride);
    }
    // The decoded planes where a display's own converter reads them (8-bit
    // 4:2:0 of a matrix it knows, nothing to tone-map); false otherwise.
    virtual bool yuvPlanes(kxp::YUVPlanes& out) const {
        (void)out;
        return false;
    }
    // The whole picture at its own size, converted on each call; nullptr
    // when it cannot be converted.
    std::shared_ptr<const BgraImage> bgra() const;
    // The picture as decoded, without the subtitles drawn over it (itself
    // when none are); it lives as long as this one.
    virtual const VideoFrame& withoutSubtitles() const { return *this; }
};

// How a sink fits the picture into its area.
enum class ScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

// Where the engine presents pictures. Called on the main thread, in
// presentation order; the sink keeps the last picture until told otherwise.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void presentFrame(std::shared_ptr<const VideoFrame> frame) = 0;
    // A sink that draws nothing itself has nothing to fit.
    virtual void setScalingMode(ScalingMode mode) { (void)mode; }
};

}  // namespace kxe
