/*
 * Turns the subtitle packets of an FFmpeg input into timed events for a SubtitleRenderer: ASS
 * lines from text codecs, palette pictures from bitmap ones. SubtitleDecoder::open prepares the
 * codec, passes the input's fonts to the renderer and starts a new track there, so it comes before
 * any decode. Each decode call works out an event's start and end in seconds from the origin, and
 * takeBitmaps copies the pictures out of FFmpeg's memory. loadSubtitleFile drives the same path
 * for a separate address, reading the first listed stream to its end.
 */
#include "engine/ffmpeg/subtitle_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/api/player.h"
#include "engine/ffmpeg/input.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// A missing key gives an empty string, so callers need no null check.
std::string tag(const AVStream* st, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

// A codec without a descriptor counts as text.
bool isBitmapCodec(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// DVB's pictures are placed on a standard-definition display unless a
// display definition says otherwise.
constexpr int kDvbWidth = 720, kDvbHeight = 576;

// 0xAARRGGBB, straight alpha, to premultiplied BGRA (as a little-endian word).
uint32_t premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    // Adding 127 before the division rounds to the nearest step: at alpha 128 a channel of 255
    // becomes 32767 / 255 = 128, so no channel exceeds its alpha.
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xff) << 16) | (mul((argb >> 8) & 0xff) << 8) | mul(argb & 0xff);
}

// Attached files are streams of their own, with the file's bytes in extradata. The MIME test
// catches fonts whose codec id is neither TTF nor OTF.
void addFonts(const AVFormatContext* ic, SubtitleRenderer& renderer) {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) continue;
        const std::string mime = tag(st, "mimetype");
        const bool font = st->codecpar->codec_id == AV_CODEC_ID_TTF || st->codecpar->codec_id == AV_CODEC_ID_OTF ||
                          mime.find("font") != std::string::npos;
        if (font) renderer.addFont(tag(st, "filename"), st->codecpar->extradata, size_t(std::max(0, st->codecpar->extradata_size)));
    }
}

}  // namespace

std::vector<SubtitleStreamInfo> subtitleStreamsOf(const AVFormatContext* ic) {
    std::vector<SubtitleStreamInfo> out;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        if (!avcodec_find_decoder(st->codecpar->codec_id)) continue;
        SubtitleStreamInfo s;
        // This is the container's stream index, which open() expects, not the place in this list:
        // with video at 0, audio at 1 and subtitles at 2, the first entry says 2.
        s.index = int(i);
        s.language = tag(st, "language");
        s.title = tag(st, "title");
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        s.isBitmap = isBitmapCodec(st->codecpar->codec_id);
        s.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        out.push_back(std::move(s));
    }
    return out;
}

std::unique_ptr<SubtitleDecoder> SubtitleDecoder::open(const AVFormatContext* ic, int streamIndex, int64_t origin,
                                                       std::shared_ptr<SubtitleRenderer> renderer) {
    if (!renderer || streamIndex < 0 || unsigned(streamIndex) >= ic->nb_streams) return nullptr;
    const AVStream* st = ic->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        kxp::NSLog("engine: no decoder for stream %d (%s)", streamIndex, avcodec_get_name(st->codecpar->codec_id));
        return nullptr;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
    // decode() rescales packet times and durations with this, so it has to be set before the first
    // packet.
    ctx->pkt_timebase = st->time_base;
    int r = avcodec_open2(ctx.get(), codec, nullptr);
    if (r < 0) {
        kxp::NSLog("engine: cannot open the %s decoder: %s", codec->name, errorString(r).c_str());
        return nullptr;
    }
    std::unique_ptr<SubtitleDecoder> d(new SubtitleDecoder());
    // Only ASS/SSA brings styles worth keeping; FFmpeg's header for the
    // others is a small Arial without much of an outline.
    const bool styled = codec->id == AV_CODEC_ID_ASS || codec->id == AV_CODEC_ID_SSA;
    const std::string header = styled && ctx->subtitle_header
                                   ? std::string(reinterpret_cast<const char*>(ctx->subtitle_header),
                                                 size_t(ctx->subtitle_header_size))
                                   : std::string();
    // The fonts go in before startTrack, which sets up libass's fonts on the first text track.
    addFonts(ic, *renderer);
    renderer->startTrack(header, !isBitmapCodec(codec->id));
    d->ctx_ = std::move(ctx);
    d->renderer_ = std::move(renderer);
    d->index_ = streamIndex;
    // An input with no known start is timed from zero; subtracting the "no value" constant would
    // throw every event far off.
    d->origin_ = origin == AV_NOPTS_VALUE ? 0 : origin;
    return d;
}

// One packet gives at most one event, whose rectangles share the same start and end. The packet
// stays the caller's.
void SubtitleDecoder::decode(const AVPacket* packet) {
    Subtitle sub;
    int got = 0;
    int r = avcodec_decode_subtitle2(ctx_.get(), sub.get(), &got, const_cast<AVPacket*>(packet));
    if (r < 0) {
        // Five messages at most for each decoder, so a damaged track does not flood the log; later
        // packets are still tried.
        if (errors_++ < 5) kxp::NSLog("engine: subtitle decode error: %s", errorString(r).c_str());
        return;
    }
    if (!got) return;
    const AVSubtitle& s = *sub;
    // pts is in AV_TIME_BASE; the display times are milliseconds from it.
    int64_t pts = s.pts != AV_NOPTS_VALUE ? s.pts
                  : packet->pts != AV_NOPTS_VALUE ? av_rescale_q(packet->pts, ctx_->pkt_timebase, AV_TIME_BASE_Q)
                                                   : AV_NOPTS_VALUE;
    // With neither the event nor the packet timed, there is no place to show it.
    if (pts == AV_NOPTS_VALUE) return;
    // For example, a pts of 12500000 with an origin of 2000000 gives 10.5 s, and a start display
    // time of 200 ms then puts the event at 10.7 s.
    const double at = Timestamp{pts - origin_, AV_TIME_BASE_Q}.seconds();
    const double start = at + s.start_display_time / 1000.0;
    // The largest 32-bit value marks an end not known yet; infinity keeps the event open.
    double end = s.end_display_time == UINT32_MAX ? std::numeric_limits<double>::infinity()
                                                  : at + s.end_display_time / 1000.0;
    // An event whose own times leave it no length takes the packet's duration instead.
    if (!std::isinf(end) && end <= start && packet->duration > 0)
        end = start + Timestamp{packet->duration, ctx_->pkt_timebase}.seconds();
    // Still no length: leave it open, or it would never be seen.
    if (end <= start) end = std::numeric_limits<double>::infinity();
    if (isBitmapCodec(ctx_->codec_id)) {
        // An event without pictures is passed on too, since it is what clears the one before it.
        takeBitmaps(s, start, end);
        return;
    }
    // A text line needs a finite length for libass, so an open end becomes an hour.
    const double duration = std::isinf(end) ? 3600.0 : end - start;
    for (unsigned i = 0; i < s.num_rects; ++i) {
        const AVSubtitleRect* rect = s.rects[i];
        if (rect->type == SUBTITLE_ASS && rect->ass) renderer_->addText(rect->ass, start, duration);
    }
}

void SubtitleDecoder::takeBitmaps(const AVSubtitle& s, double start, double end) {
    BitmapEvent e;
    e.start = start;
    e.end = end;
    // A codec that names no canvas size leaves zero here, and the renderer then draws the pictures
    // unscaled.
    e.canvasWidth = ctx_->width;
    e.canvasHeight = ctx_->height;
    if (ctx_->codec_id == AV_CODEC_ID_DVB_SUBTITLE && (e.canvasWidth <= 0 || e.canvasHeight <= 0)) {
        e.canvasWidth = kDvbWidth;
        e.canvasHeight = kDvbHeight;
    }
    for (unsigned i = 0; i < s.num_rects; ++i) {
        const AVSubtitleRect* rect = s.rects[i];
        // For a bitmap rectangle, data[0] holds a palette index for each pixel and data[1] the
        // palette; without both there is nothing to draw.
        if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0] || !rect->data[1]) continue;
        SubtitleBitmap b;
        b.x = rect->x;
        b.y = rect->y;
        b.width = rect->w;
        b.height = rect->h;
        b.indices.resize(size_t(rect->w) * rect->h);
        // Rows are copied one by one because FFmpeg's may be padded: at width 100 and linesize
        // 128, row 2 is read from byte 256 and lands at byte 200.
        for (int y = 0; y < rect->h; ++y)
            std::memcpy(b.indices.data() + size_t(y) * rect->w, rect->data[0] + size_t(y) * rect->linesize[0], rect->w);
        const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        for (int k = 0; k < std::min(rect->nb_colors, 256); ++k) b.palette[k] = premultiplied(palette[k]);
        e.rects.push_back(std::move(b));
    }
    renderer_->addBitmap(std::move(e));
}

bool loadSubtitleFile(const std::string& url, const std::vector<Option>& options,
                      const std::function<bool()>& interrupted, const std::shared_ptr<SubtitleRenderer>& renderer) {
    // The item's disk cache is the item's: a subtitle address never reaches it.
    if (url.rfind(CacheUrlPrefix, 0) == 0) {
        kxp::NSLog("engine: subtitles: refused %s (the cache's address form)", url.c_str());
        return false;
    }
    std::vector<Option> own;
    for (const Option& o : options) {
        // These tests look at format options alone; an option of another category passes even
        // under the same name.
        if (o.category == OptionCategory::Format && o.key.rfind("cache_", 0) == 0) continue;
        if (o.category == OptionCategory::Format && (o.key == "parse_cache_map" || o.key == "auto_save_map")) continue;
        if (o.category == OptionCategory::Format && o.key == "probesize") continue;
        own.push_back(o);
    }
    own.push_back(Option{OptionCategory::Format, "subtitle_file", int64_t(1)});
    OpenResult opened = openInput(url, own, interrupted);
    if (!opened.input) {
        kxp::NSLog("engine: subtitles: cannot open %s: %s", url.c_str(), opened.message.c_str());
        return false;
    }
    AVFormatContext* ic = opened.input->get();
    const auto streams = subtitleStreamsOf(ic);
    if (streams.empty()) {
        kxp::NSLog("engine: subtitles: no subtitle stream in %s", url.c_str());
        return false;
    }
    const int index = streams.front().index;
    // The demuxer may drop the other streams' packets, which saves work; the loop below still
    // checks each packet's stream.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (int(i) != index) ic->streams[i]->discard = AVDISCARD_ALL;
    // A file beside the item is timed from zero, as the item's own tracks
    // are from the item's start.
    auto decoder = SubtitleDecoder::open(ic, index, 0, renderer);
    // A failure up to this point leaves the renderer's current track in place, because open()
    // starts the new one as its last step that touches the renderer.
    if (!decoder) return false;
    PacketPtr pkt = makePacket();
    // The callback is asked before each packet, so it must hold a function. When it stops the
    // loop, the events already decoded stay in the renderer.
    while (!interrupted() && opened.input->readFrame(pkt.get()) >= 0) {
        if (pkt->stream_index == index) decoder->decode(pkt.get());
        // The packet is reused, so its data is released on each turn, whether it was decoded or
        // not.
        av_packet_unref(pkt.get());
    }
    return true;
}

}  // namespace kxe::ff
