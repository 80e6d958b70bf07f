/*
 * Turns the display matrix and the sample aspect ratio FFmpeg reports into the PictureShape a
 * picture is shown with. displayShape looks for a matrix on the frame, then on the stream, and
 * shapeOfDisplayMatrix reduces it to quarter turns plus a mirror flag. The aspect ratio is then
 * laid over that result. A missing matrix travels through as null and ends as the default shape.
 */
#include "engine/ffmpeg/display_shape.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace kxe::ff {

namespace {
const int32_t* streamDisplayMatrix(const AVStream* st) {
    if (!st) return nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(st->codecpar->coded_side_data,
                                                         st->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    // Nine int32 entries make 36 bytes; a shorter block counts as no matrix, since the reader
    // indexes into it unchecked. The pointer still belongs to the stream.
    return sd && sd->size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(sd->data) : nullptr;
#else
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
#endif
}

const int32_t* frameDisplayMatrix(const AVFrame* frame) {
    if (!frame) return nullptr;
    const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    return sd && sd->size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(sd->data) : nullptr;
}
}  // namespace

// The same reading as the ffmpeg tool's autorotation: the angle rounded to
// whole degrees, then the signs of the matrix's entries tell a mirrored
// quarter turn from a plain one.
kxp::PictureShape shapeOfDisplayMatrix(const int32_t* m) {
    if (!m) return {};
    const double angle = av_display_rotation_get(m);
    if (std::isnan(angle)) return {};
    double theta = -std::round(angle);
    // Brings theta into 0..359: FFmpeg's counterclockwise 90 becomes -90, the floor gives -1, and
    // theta ends as 270.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    auto near = [&](double a) { return std::fabs(theta - a) < 1.0; };
    if (near(90)) return m[3] > 0 ? kxp::PictureShape::oriented(3, true) : kxp::PictureShape::oriented(1, false);
    if (near(270)) return m[3] < 0 ? kxp::PictureShape::oriented(1, true) : kxp::PictureShape::oriented(3, false);
    // A horizontal mirror also reads as 180, because the angle comes from m[0] and m[1]. With m[0]
    // = -65536 and m[4] = 65536 only h is set, giving a mirror without a turn.
    if (near(180)) {
        const bool h = m[0] < 0, v = m[4] < 0;
        if (h && v) return kxp::PictureShape::oriented(2, false);
        if (h) return kxp::PictureShape::oriented(0, true);
        if (v) return kxp::PictureShape::oriented(2, true);
        return {};
    }
    if (near(0)) return m[4] < 0 ? kxp::PictureShape::oriented(2, true) : kxp::PictureShape{};
    return {};
}

kxp::PictureShape displayShape(const AVStream* st, const AVFrame* frame) {
    const int32_t* matrix = frameDisplayMatrix(frame);
    if (!matrix) matrix = streamDisplayMatrix(st);
    kxp::PictureShape shape = shapeOfDisplayMatrix(matrix);
    // The format context is not read: the stream and the frame say it all.
    const AVRational sar = av_guess_sample_aspect_ratio(nullptr, const_cast<AVStream*>(st), const_cast<AVFrame*>(frame));
    // An unknown ratio comes back as 0/1 and must not replace the shape's default.
    if (sar.num > 0 && sar.den > 0) {
        shape.sampleAspectNum = sar.num;
        shape.sampleAspectDen = sar.den;
    }
    return shape;
}

}  // namespace kxe::ff
