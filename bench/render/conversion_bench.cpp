// What one decoded 1080p picture costs to convert to BGRA, by what it is:
// 8-bit 4:2:0 untagged and tagged BT.709 (the same work, other
// coefficients), 10-bit BT.709, and 10-bit HDR (PQ, BT.2020), each at its
// own size (a screenshot) and to the drawn size of a phone in landscape
// (1624 x 750) in four bands on threads of their own, as the screen draws;
// and a 2160p HDR picture drawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/ffmpeg/decoded_picture.h"

namespace {

using kxe::ff::FramePtr;

double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

enum class Kind { Untagged8, Bt709_8, Bt709_10, Pq10, Pq10Uhd };

// A gradient on every plane, so that no converter takes a shortcut.
FramePtr frameOf(Kind kind) {
    FramePtr f = kxe::ff::makeFrame();
    const bool uhd = kind == Kind::Pq10Uhd;
    if (uhd) kind = Kind::Pq10;
    f->width = uhd ? 3840 : 1920;
    f->height = uhd ? 2160 : 1080;
    const bool deep = kind == Kind::Bt709_10 || kind == Kind::Pq10;
    f->format = deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = p == 0 ? 64 + (x + y) % 876 : p == 1 ? 200 + x % 600 : 300 + y % 400;
                if (deep)
                    reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p])[x] = uint16_t(v);
                else
                    f->data[p][y * f->linesize[p] + x] = uint8_t(v / 4);
            }
    }
    if (kind != Kind::Untagged8) {
        f->colorspace = kind == Kind::Pq10 ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
        f->color_range = AVCOL_RANGE_MPEG;
    }
    if (kind == Kind::Pq10) {
        f->color_primaries = AVCOL_PRI_BT2020;
        f->color_trc = AVCOL_TRC_SMPTE2084;
    }
    return f;
}

// A new picture of the same frame each time, as the presenter posts them:
// its tone-mapping (HDR) is done once per picture, inside the timing.
void convert(benchmark::State& state, Kind kind, bool drawn) {
    const FramePtr frame = frameOf(kind);
    auto scalers = std::make_shared<kxe::ff::ScalerCache>();
    const int dw = drawn ? 1624 : 1920, dh = drawn ? 750 : 1080;
    const int stride = kxe::VideoFrame::rowBytes(dw);
    std::vector<uint8_t> out(kxe::VideoFrame::bufferBytes(dw, dh));
    for (auto _ : state) {
        auto picture = kxe::ff::DecodedPicture::create(FramePtr(av_frame_clone(frame.get())), 0.0, scalers);
        if (!drawn) {
            benchmark::DoNotOptimize(picture->bgra());
            continue;
        }
        std::vector<std::thread> bands;
        for (int i = 0; i < 4; ++i)
            bands.emplace_back([&, i] {
                const int y0 = dh * i / 4, y1 = dh * (i + 1) / 4;
                picture->convertRows(dw, dh, y0, y1, out.data() + static_cast<size_t>(y0) * stride, stride);
            });
        for (auto& t : bands) t.join();
        benchmark::DoNotOptimize(out.data());
    }
}

#define KX_CONVERSION(name, kind, drawn)                                     \
    void BM_##name(benchmark::State& state) { convert(state, kind, drawn); } \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest)

KX_CONVERSION(Screenshot8Untagged, Kind::Untagged8, false);
KX_CONVERSION(Screenshot8Bt709, Kind::Bt709_8, false);
KX_CONVERSION(Screenshot10Bt709, Kind::Bt709_10, false);
KX_CONVERSION(Screenshot10Pq, Kind::Pq10, false);
KX_CONVERSION(Drawn8Untagged, Kind::Untagged8, true);
KX_CONVERSION(Drawn8Bt709, Kind::Bt709_8, true);
KX_CONVERSION(Drawn10Bt709, Kind::Bt709_10, true);
KX_CONVERSION(Drawn10Pq, Kind::Pq10, true);
KX_CONVERSION(Drawn10Pq2160, Kind::Pq10Uhd, true);

}  // namespace

BENCHMARK_MAIN();
