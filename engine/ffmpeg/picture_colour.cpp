/*
 * Settles the matrix, range, transfer and primaries a picture is converted by, and picks what
 * swscale is told and what it writes. The tags read from a frame and its stream go into resolve(),
 * which decides field by field; applyColour() then hands the matrix and range to a scaling
 * context, while transfer and primaries stay with the caller. No state is kept between calls.
 */
#include "engine/ffmpeg/picture_colour.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kxe::ff {

namespace {

// The matrix as one of the five swscale converts by; unspecified for what
// it has no coefficients for (so the next source decides).
AVColorSpace knownMatrix(AVColorSpace m) {
    switch (m) {
        // Both names stand for the same BT.601 coefficients; folding them into one lets such
        // pictures compare equal.
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return AVCOL_SPC_SMPTE170M;
        case AVCOL_SPC_BT709: return AVCOL_SPC_BT709;
        // swscale has no constant-luminance path; the non-constant coefficients
        // are the same numbers.
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return AVCOL_SPC_BT2020_NCL;
        case AVCOL_SPC_SMPTE240M: return AVCOL_SPC_SMPTE240M;
        case AVCOL_SPC_FCC: return AVCOL_SPC_FCC;
        default: return AVCOL_SPC_UNSPECIFIED;
    }
}

int swsSpace(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_BT2020_NCL: return SWS_CS_BT2020;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        // From resolve() only SMPTE170M lands here, since knownMatrix() has already narrowed the
        // rest.
        default: return SWS_CS_ITU601;
    }
}

bool knownPrimaries(AVColorPrimaries p) {
    // Reserved codes and numbers beyond the enum's list count as untagged, so resolve() moves on
    // to the next source.
    return p != AVCOL_PRI_UNSPECIFIED && p != AVCOL_PRI_RESERVED && p != AVCOL_PRI_RESERVED0 && p < AVCOL_PRI_NB;
}

bool knownTransfer(AVColorTransferCharacteristic t) {
    return t != AVCOL_TRC_UNSPECIFIED && t != AVCOL_TRC_RESERVED && t != AVCOL_TRC_RESERVED0 && t < AVCOL_TRC_NB;
}

bool isJpegRange(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

ColourTags ColourTags::of(const AVFrame& frame) {
    return ColourTags{frame.colorspace, frame.color_range, frame.color_primaries, frame.color_trc};
}

ColourTags ColourTags::of(const AVCodecParameters& par) {
    return ColourTags{par.color_space, par.color_range, par.color_primaries, par.color_trc};
}

PictureColour PictureColour::resolve(const ColourTags& frame, const ColourTags& stream, int width, int height,
                                     AVPixelFormat format) {
    PictureColour c;
    AVColorSpace m = knownMatrix(frame.matrix);
    if (m == AVCOL_SPC_UNSPECIFIED) m = knownMatrix(stream.matrix);
    // Either dimension is enough: 1280x534 gets BT.709 by its width, while 1024x576 gets BT.601.
    if (m == AVCOL_SPC_UNSPECIFIED) m = height >= 720 || width >= 1280 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c.matrix = m;

    AVColorRange r = frame.range != AVCOL_RANGE_UNSPECIFIED ? frame.range : stream.range;
    // A usable tag outranks the format: a yuvj420p frame tagged MPEG is read as limited range.
    if (r != AVCOL_RANGE_MPEG && r != AVCOL_RANGE_JPEG) r = isJpegRange(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c.fullRange = r == AVCOL_RANGE_JPEG;

    // Decided before the primaries, because c.hdr() below reads c.transfer: a PQ picture with no
    // primaries gets BT.2020, an untagged one BT.709.
    c.transfer = knownTransfer(frame.transfer)    ? frame.transfer
                 : knownTransfer(stream.transfer) ? stream.transfer
                                                  : AVCOL_TRC_BT709;
    // HDR without primaries is BT.2020 in practice.
    c.primaries = knownPrimaries(frame.primaries)    ? frame.primaries
                  : knownPrimaries(stream.primaries) ? stream.primaries
                  : c.hdr()                          ? AVCOL_PRI_BT2020
                                                     : AVCOL_PRI_BT709;
    return c;
}

bool applyColour(SwsContext* sws, const PictureColour& colour, AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!sws || !desc) return false;
    // No YUV matrix applies to RGB or palette sources, so leaving the context alone counts as
    // success.
    if (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) return true;
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The setter takes every setting at once, so the current ones are read first and the
    // destination's table and range, brightness, contrast and saturation go back unchanged.
    if (sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) < 0)
        return false;
    return sws_setColorspaceDetails(sws, sws_getCoefficients(swsSpace(colour.matrix)), colour.fullRange ? 1 : 0, table,
                                    dstRange, brightness, contrast, saturation) >= 0;
}

AVPixelFormat scaledOutput(AVPixelFormat format, int srcHeight, int dstHeight) {
    // Only rows count: narrowing 1920x1080 to 1280x1080 still writes BGRA.
    if (dstHeight >= srcHeight) return AV_PIX_FMT_BGRA;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) return AV_PIX_FMT_YUV422P;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Going from 2160 rows to 1080, yuv420p10 (depth 10) gives GBRP, while 8-bit yuv444p gives
    // BGRA, as does a format without a descriptor.
    const bool deepYuv = desc && desc->comp[0].depth > 8 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    return deepYuv ? AV_PIX_FMT_GBRP : AV_PIX_FMT_BGRA;
}

}  // namespace kxe::ff
