// What subtitles add to a drawn 1080p picture (1624 x 750, four bands on
// threads of their own, as the screen draws): none; two lines of a text
// track in the plain style; the same styled (ASS, outline and shadow); a
// PGS-like picture scaled up; each as a new picture (drawn once: libass
// renders, then the bands blend) and the same picture drawn again (the
// bands only blend what was rendered).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/subtitled_picture.h"

namespace {

using kxe::ff::FramePtr;
using kxe::ff::SubtitleRenderer;

// An empty list gives 0, since min_element would return the end iterator, which must not be
// dereferenced.
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Builds a picture with detail in luma only: values run from 16 to 234 along diagonals, and both
// chroma planes, half as wide and high, hold the neutral 128.
FramePtr frame1080() {
    FramePtr f = kxe::ff::makeFrame();
    f->width = 1920;
    f->height = 1080;
    f->format = AV_PIX_FMT_YUV420P;
    // Needs width, height and format set first. It also sets linesize, which can exceed the row
    // width, so the fill steps rows by linesize.
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? 960 : 1920, h = p ? 540 : 1080;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(p == 0 ? 16 + (x + y) % 219 : 128);
    }
    return f;
}

// Sizes are relative to the 640 x 360 script resolution. Colours are alpha, blue, green, red, so
// &H0000FFFF is opaque yellow.
constexpr const char* kStyledHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Serif,28,&H0000FFFF,&H000000FF,&H00400000,&H80000000,-1,0,0,0,100,100,0,0,1,3,2,2,20,20,"
    "18,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

enum class Kind { None, Plain, Styled, Bitmap };

// Null for None, which makes draw() use the bare picture.
std::shared_ptr<SubtitleRenderer> renderer(Kind kind) {
    if (kind == Kind::None) return nullptr;
    auto r = SubtitleRenderer::create();
    r->startTrack(kind == Kind::Styled ? kStyledHeader : "", kind != Kind::Bitmap);
    if (kind == Kind::Bitmap) {
        kxe::ff::BitmapEvent e;
        e.start = 0;
        // The span 0 to 10 contains 1.0, the time draw() gives its pictures.
        e.end = 10;
        e.canvasWidth = 1920;
        e.canvasHeight = 1080;
        kxe::ff::SubtitleBitmap b;
        b.x = 560;
        b.y = 900;
        b.width = 800;
        b.height = 120;
        b.indices.resize(size_t(b.width) * b.height);
        // Runs of seven pixels cycle through indices 0, 1 and 2. A row of 800 is 38 cycles of 21
        // and 2 pixels over, so the stripes shift by two each row.
        for (size_t i = 0; i < b.indices.size(); ++i) b.indices[i] = uint8_t((i / 7) % 3);
        b.palette[1] = 0xffffffff;
        b.palette[2] = 0xff000000;
        e.rects.push_back(std::move(b));
        r->addBitmap(std::move(e));
    } else {
        // Eight comma-separated fields come before the text, the third naming the header's style;
        // \N forces the line break.
        r->addText("0,0,Default,,0,0,0,,Two lines of subtitles over the picture,\\Nas a film would show them", 0, 10);
    }
    return r;
}

void draw(benchmark::State& state, Kind kind, bool again) {
    const FramePtr frame = frame1080();
    auto scalers = std::make_shared<kxe::ff::ScalerCache>();
    auto subs = renderer(kind);
    const int dw = 1624, dh = 750, stride = kxe::VideoFrame::rowBytes(dw);
    std::vector<uint8_t> out(kxe::VideoFrame::bufferBytes(dw, dh));
    // av_frame_clone references the same pixel buffers, so a new picture costs no copy of the
    // frame; the scaler cache and the renderer are shared by all of them.
    auto make = [&]() -> std::shared_ptr<const kxe::VideoFrame> {
        std::shared_ptr<const kxe::VideoFrame> p =
            kxe::ff::DecodedPicture::create(FramePtr(av_frame_clone(frame.get())), 1.0, scalers);
        return subs ? std::make_shared<kxe::ff::SubtitledPicture>(p, subs) : p;
    };
    auto bands = [&](const kxe::VideoFrame& picture) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                // Multiplying before dividing makes the bands meet without gap or overlap: rows 0,
                // 187, 375, 562, 750. Each thread writes only its own rows, so out needs no lock.
                const int y0 = dh * i / 4, y1 = dh * (i + 1) / 4;
                picture.convertRows(dw, dh, y0, y1, out.data() + static_cast<size_t>(y0) * stride, stride);
            });
        for (auto& t : threads) t.join();
    };
    auto kept = make();
    // Drawn once before timing starts, so the runs that draw again leave out the first rendering.
    bands(*kept);
    for (auto _ : state) {
        if (again) bands(*kept);
        else bands(*make());
        benchmark::DoNotOptimize(out.data());
    }
}

// The work is done on the band threads, so wall time is measured: the calling thread's CPU time
// would miss it. The extra "min" statistic is the fastest repetition.
#define KX_SUBTITLES(name, kind, again)                                    \
    void BM_##name(benchmark::State& state) { draw(state, kind, again); } \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest)

KX_SUBTITLES(NoSubtitles, Kind::None, false);
KX_SUBTITLES(PlainNewPicture, Kind::Plain, false);
KX_SUBTITLES(PlainDrawnAgain, Kind::Plain, true);
KX_SUBTITLES(StyledNewPicture, Kind::Styled, false);
KX_SUBTITLES(StyledDrawnAgain, Kind::Styled, true);
KX_SUBTITLES(BitmapNewPicture, Kind::Bitmap, false);
KX_SUBTITLES(BitmapDrawnAgain, Kind::Bitmap, true);

}  // namespace

BENCHMARK_MAIN();
