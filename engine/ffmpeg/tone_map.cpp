#include "engine/ffmpeg/tone_map.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include <string>

#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {
// An RGB source has no matrix to undo.
AVColorSpace sourceMatrix(int format, const PictureColour& colour) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB) ? AVCOL_SPC_RGB : colour.matrix;
}
}  // namespace

// zscale takes the colour values by their FFmpeg enum numbers; what the
// picture is said to be is given explicitly, so that what the stream or the
// defaults supplied for tags the frame lacks counts too.
bool ToneMapCache::build(Graph& g) {
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph) return false;
    const Key& k = g.key;
    const std::string args = "video_size=" + std::to_string(k.width) + "x" + std::to_string(k.height) +
                             ":pix_fmt=" + std::to_string(k.format) + ":time_base=1/25:pixel_aspect=1/1";
    if (avfilter_graph_create_filter(&g.src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                     g.graph.get()) < 0 ||
        avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     g.graph.get()) < 0)
        return false;
    const int matrix = sourceMatrix(k.format, k.colour);
    const std::string chain = "zscale=tin=" + std::to_string(k.colour.transfer) + ":min=" + std::to_string(matrix) +
                              ":pin=" + std::to_string(k.colour.primaries) +
                              ":rin=" + (k.colour.fullRange ? "full" : "limited") +
                              ":w=" + std::to_string(k.outWidth) + ":h=" + std::to_string(k.outHeight) +
                              ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                              "zscale=t=bt709:r=full,format=gbrp";
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    int ret = outputs && inputs ? 0 : AVERROR(ENOMEM);
    if (ret >= 0) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = g.src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = g.sink;
        ret = avfilter_graph_parse_ptr(g.graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return ret >= 0 && avfilter_graph_config(g.graph.get(), nullptr) >= 0;
}

FramePtr ToneMapCache::map(const AVFrame& hdr, const PictureColour& colour, int width, int height) {
    Graph g;
    g.key = Key{hdr.width, hdr.height, hdr.format, width, height, colour};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (!(it->key == g.key)) continue;
            g = std::move(*it);
            idle_.erase(std::next(it).base());
            break;
        }
    }
    if (!g.graph && !build(g)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!saidUnavailable_)
            kxp::NSLog("engine: HDR pictures are shown without tone-mapping (no zscale/tonemap filters)");
        saidUnavailable_ = true;
        return nullptr;
    }
    // The held frame is never written: the graph gets a reference of its
    // own, tagged as decided (the filters after the first go by the tags).
    FramePtr in(av_frame_clone(&hdr));
    FramePtr out = makeFrame();
    if (!in || !out) return nullptr;
    in->colorspace = sourceMatrix(hdr.format, colour);
    in->color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    in->color_primaries = colour.primaries;
    in->color_trc = colour.transfer;
    const bool ok = av_buffersrc_add_frame(g.src, in.get()) >= 0 && av_buffersink_get_frame(g.sink, out.get()) >= 0;
    if (!ok) return nullptr;  // a graph that failed once is not kept
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(g));
    if (idle_.size() > kMaxIdle) idle_.erase(idle_.begin());
    return out;
}

size_t ToneMapCache::idleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

}  // namespace kxe::ff
