#pragma once
// Hardware decoding ("videotoolbox" = 1): the first device type that both the
// codec supports and the machine can create (vaapi, vdpau, cuda...). Nothing
// found: software decoding. The caller logs which, once.
#include <string>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

struct HwDecoder {
    BufferRefPtr device;  // null: software
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    std::string typeName;  // "vaapi", ...; empty for software
};

// Tries each hardware type the codec offers through a device context.
HwDecoder findHwDecoder(const AVCodec* codec);

// Installs the device on a codec context not yet opened. The context's
// get_format then picks the hardware format when offered.
void attachHwDecoder(AVCodecContext* ctx, const HwDecoder& hw);

// A frame in a hardware surface copied into system memory; other frames are
// returned as they are. Null when the copy failed.
FramePtr downloadHwFrame(FramePtr frame);

}  // namespace kxe::ff
