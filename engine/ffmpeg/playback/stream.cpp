/*
 * Chooses, configures and opens the decoder for one demuxed stream. The context is built locally:
 * stream parameters first, then limits and threads, then the hardware device or picture pool, all
 * before avcodec_open2. Only an opened decoder is moved into the Stream, so after a false return
 * its ctx and tb are as they were.
 */
#include "engine/ffmpeg/playback/stream.h"

#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/hw_decode.h"
#include "engine/ffmpeg/picture_pool.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {
// A Codec option "threads" overrides the choice.
int decoderThreads(const AVStream* st, bool untimed) {
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 1;
    // A numerator of 0 means the average rate is unknown; the stream's r_frame_rate then stands in
    // for it.
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    return frameThreadsFor(st->codecpar, fr, untimed, usableCores());
}
}  // namespace

bool openDecoder(Stream& s, const std::vector<Option>& snapshot, const PlaybackSettings& settings, PicturePool* pool) {
    const AVCodec* codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    if (!codec) {
        kxp::NSLog("engine: no decoder for stream %d (%s)", s.index.load(), avcodec_get_name(s.st->codecpar->codec_id));
        return false;
    }
    const AVCodecParameters* par = s.st->codecpar;
    if (!pictureSizeAllowed(par->width, par->height)) {
        kxp::NSLog("engine: the pictures of stream %d (%d x %d) are larger than the engine decodes", s.index.load(),
                   par->width, par->height);
        return false;
    }
    // Owned by this local until the end, so each early return below frees it.
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return false;
    ctx->pkt_timebase = s.st->time_base;
    ctx->max_pixels = kMaxPicturePixels;  // a later header may claim more
    ctx->thread_count = decoderThreads(s.st, settings.untimed);
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    Dict opts;
    // The options are gathered here but take effect in avcodec_open2, over the fields set above.
    for (const auto& o : snapshot) {
        if (o.category != OptionCategory::Codec) continue;
        if (auto* v = std::get_if<int64_t>(&o.value)) opts.set(o.key, *v);
        else opts.set(o.key, std::get<std::string>(o.value));
    }
    // The device has to be attached before the open. Finding none is no failure: the same context
    // goes on in software.
    if (codec->type == AVMEDIA_TYPE_VIDEO && settings.hardwareDecoding) {
        HwDecoder hw = findHwDecoder(codec);
        if (hw.device) {
            kxp::NSLog("engine: hardware decoding with %s", hw.typeName.c_str());
            attachHwDecoder(ctx.get(), hw);
        } else {
            kxp::NSLog("engine: no hardware decoder available, decoding in software");
        }
    }
    // Only beside a catch-up decoder: alone, a decoder runs better on
    // FFmpeg's own pools (untimed HEVC 0.66 s against 0.72 on ours).
    if (pool && !ctx->hw_device_ctx) pool->attach(ctx.get());
    // FFmpeg leaves options it doesn't recognise in the dictionary, so an unknown key alone does
    // not fail the open.
    int r = avcodec_open2(ctx.get(), codec, opts.addr());
    if (r < 0) {
        kxp::NSLog("engine: cannot open the %s decoder: %s", codec->name, errorString(r).c_str());
        return false;
    }
    s.ctx = std::move(ctx);
    s.tb = s.st->time_base;
    return true;
}

}  // namespace kxe::ff
