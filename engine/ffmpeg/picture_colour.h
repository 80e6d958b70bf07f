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

// swscale flags for scaling a source of this format from srcHeight rows to
// dstHeight: past 8 bits per sample and fewer rows, the accurate path with
// chroma interpolated at full width. The default path tints a 10-bit grey
// made shorter (green 2 levels low, blue 1 high); taller or the same size it
// does not, and costs a third as much.
int scaledDepthFlags(AVPixelFormat format, int srcHeight, int dstHeight);

}  // namespace kxe::ff
