#include "engine/ffmpeg/hw_decode.h"

#include <mutex>
#include <set>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace kxe::ff {

namespace {

AVPixelFormat chooseFormat(AVCodecContext* ctx, const AVPixelFormat* offered) {
    auto wanted = static_cast<AVPixelFormat>(reinterpret_cast<intptr_t>(ctx->opaque));
    for (const AVPixelFormat* p = offered; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == wanted) return *p;
    }
    // The hardware cannot take this stream: the first software format.
    for (const AVPixelFormat* p = offered; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*p);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *p;
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

HwDecoder findHwDecoder(const AVCodec* codec) {
    // A device type that could not be created once will not appear later in
    // the process: trying again costs a driver load or a display connection
    // (and their complaints on stderr) for every engine.
    static std::mutex mutex;
    static std::set<AVHWDeviceType> unavailable;
    HwDecoder out;
    if (!codec) return out;
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) break;
        if (!(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (unavailable.count(config->device_type)) continue;
        }
        AVBufferRef* device = nullptr;
        if (av_hwdevice_ctx_create(&device, config->device_type, nullptr, nullptr, 0) < 0) {
            std::lock_guard<std::mutex> lock(mutex);
            unavailable.insert(config->device_type);
            continue;
        }
        out.device.reset(device);
        out.pixelFormat = config->pix_fmt;
        out.typeName = av_hwdevice_get_type_name(config->device_type);
        return out;
    }
    return out;
}

void attachHwDecoder(AVCodecContext* ctx, const HwDecoder& hw) {
    if (!hw.device) return;
    ctx->hw_device_ctx = av_buffer_ref(hw.device.get());
    ctx->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(hw.pixelFormat));
    ctx->get_format = &chooseFormat;
}

FramePtr downloadHwFrame(FramePtr frame) {
    if (!frame || !frame->hw_frames_ctx) return frame;
    FramePtr sw = makeFrame();
    if (av_hwframe_transfer_data(sw.get(), frame.get(), 0) < 0) return nullptr;
    av_frame_copy_props(sw.get(), frame.get());
    return sw;
}

}  // namespace kxe::ff
