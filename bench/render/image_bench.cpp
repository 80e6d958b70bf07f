// What the header check costs and what it saves. A real image bomb (a 1-bit
// grey PNG declaring 20000 x 20000 whose zero rows deflate to about 48 KB)
// is refused; the peak RSS it adds is the figure (decoded, it would take
// 1.6 GB as 32-bit pixels, twice that while converted). Beside it, the check
// alone on a PNG and a JPEG header, and a whole 1080p PNG decode, which the
// check runs before.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/image_header.h"

using namespace kxp;

namespace {

using Bytes = std::vector<uint8_t>;

void putBE(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    putBE(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBE(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// 20000 x 20000 at 1 bit, every row filter 0 and zeros, deflated.
Bytes realBomb() {
    const uint32_t side = 20000, rowBytes = 1 + side / 8;
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    putBE(ihdr, side);
    putBE(ihdr, side);
    for (uint8_t b : {1, 0, 0, 0, 0}) ihdr.push_back(b);
    chunk(out, "IHDR", ihdr);
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes row(rowBytes, 0);
    Bytes idat(1 << 20);
    for (uint32_t y = 0; y < side; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = rowBytes;
        while (z.avail_in) {
            z.next_out = idat.data() + z.total_out;
            z.avail_out = uInt(idat.size() - z.total_out);
            deflate(&z, Z_NO_FLUSH);
        }
    }
    z.next_out = idat.data() + z.total_out;
    z.avail_out = uInt(idat.size() - z.total_out);
    deflate(&z, Z_FINISH);
    idat.resize(z.total_out);
    deflateEnd(&z);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

Bytes noisePng(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    uint32_t x = 1;
    for (size_t i = 0; i < px.size(); i += 4) {
        x = x * 1103515245u + 12345u;
        px[i] = uint8_t(x >> 24), px[i + 1] = uint8_t(x >> 16), px[i + 2] = uint8_t(x >> 8), px[i + 3] = 255;
    }
    return UIImage::imageWithBGRA(w, h, w * 4, px)->pngData();
}

// First, while the process is small: the growth of its peak is the bomb's.
void BM_RefuseRealBomb(benchmark::State& state) {
    const Bytes bomb = realBomb();
    const long before = peakRssKiB();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(UIImage::imageWithData(bomb, 1, error));
    if (UIImage::imageWithData(bomb, 1, error)) state.SkipWithError("the bomb was decoded");
    state.counters["file_KiB"] = double(bomb.size()) / 1024;
    state.counters["peak_rss_growth_MiB"] = double(peakRssKiB() - before) / 1024;
}
BENCHMARK(BM_RefuseRealBomb);

void BM_HeaderCheck(benchmark::State& state) {
    const bool png = state.range(0) == 0;
    const Bytes bytes = png ? noisePng(64, 64) : Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0,
                                                         0xFF, 0xC0, 0, 11, 8, 4, 56, 7, 128, 1, 1, 0x11, 0};
    ImageHeader h;
    for (auto _ : state) benchmark::DoNotOptimize(checkImageHeader(bytes.data(), bytes.size(), h));
    state.SetLabel(png ? "PNG" : "JPEG");
}
BENCHMARK(BM_HeaderCheck)->Arg(0)->Arg(1);

void BM_Decode1080pPng(benchmark::State& state) {
    const Bytes bytes = noisePng(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(UIImage::imageWithData(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Decode1080pPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
