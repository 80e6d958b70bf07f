#pragma once
// How a picture's samples are read as colours: the matrix that turns Y'CbCr
// into R'G'B', the range the samples use, and the transfer and primaries
// that say whether the picture needs tone-mapping to the screen's SDR.
extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecParameters;
struct AVFrame;
struct SwsContext;

namespace kxe::ff {

// What a frame or a stream says about its colours; unspecified where it
// says nothing.
struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;

    static ColourTags of(const AVFrame& frame);
    static ColourTags of(const AVCodecParameters& par);
};

// The colours a picture is converted by, every field decided.
struct PictureColour {
    // One of AVCOL_SPC_SMPTE170M (BT.601), BT709, BT2020_NCL, SMPTE240M, FCC.
    AVColorSpace matrix = AVCOL_SPC_SMPTE170M;
    bool fullRange = false;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;

    // PQ or HLG: brighter than the screen shows, so tone-mapped first.
    bool hdr() const { return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67; }
    bool operator==(const PictureColour&) const = default;

    // Each field from the frame, else from the stream, else the usual
    // default for an untagged picture of that size and format: BT.709 from
    // 1280 columns or 720 rows up, BT.601 below; limited range, full for
    // the JPEG-range formats (yuvj*).
    static PictureColour resolve(const ColourTags& frame, const ColourTags& stream, int width, int height,
                                 AVPixelFormat format);
};

// The matrix and range given to a scaling context that reads `format`
// (nothing to do for RGB sources). False when swscale refuses them.
bool applyColour(SwsContext* sws, const PictureColour& colour, AVPixelFormat format);

// What swscale writes when it scales a source of this format from srcHeight
// rows to dstHeight: planar RGB (AV_PIX_FMT_GBRP, to be interleaved) for YUV
// past 8 bits per sample made shorter; 8-bit 4:2:2 YUV (AV_PIX_FMT_YUV422P,
// then converted at its new size) for 8-bit 4:2:0 made shorter; else BGRA.
// Its SIMD vertical filter into packed 32-bit RGB tints such a grey (green 2
// levels low, blue 1 high); its planar writers do not. For deep pictures the
// interleaving costs about a sixth more than the packed path (the accurate
// packed path three times as much); for 8-bit ones, scaling the planes and
// converting the smaller picture with swscale's unscaled converter costs
// half the packed path.
AVPixelFormat scaledOutput(AVPixelFormat format, int srcHeight, int dstHeight);

}  // namespace kxe::ff
