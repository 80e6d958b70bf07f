#pragma once
// How a decoded picture is shown: its sample aspect ratio and the turn or
// mirroring its display matrix asks for, read as the ffmpeg tool reads them.
#include "engine/ffmpeg/av.h"
#include "platform/foundation/picture_shape.h"

namespace kxe::ff {

// The shape of one of the stream's frames. The container's sample aspect
// wins over the frame's (as av_guess_sample_aspect_ratio has it), so a frame
// whose own changes mid-stream is followed only where the container names
// none. The frame's display matrix wins over the stream's. Any thread: it
// reads the stream's parameters, which do not change once open.
kxp::PictureShape displayShape(const AVStream* st, const AVFrame* frame);

// The eight shapes a display matrix (nine 16.16 and 2.30 numbers) can give.
// A turn that is no multiple of a quarter, or a matrix of no size, shows the
// picture as stored.
kxp::PictureShape shapeOfDisplayMatrix(const int32_t* matrix);

}  // namespace kxe::ff
