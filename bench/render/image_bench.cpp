// What the header check costs and what it saves. A real image bomb (a 1-bit
// grey PNG declaring 20000 x 20000 whose zero rows deflate to about 48 KB)
// is refused; the peak RSS it adds is the figure (decoded, it would take
// 1.6 GB as 32-bit pixels, twice that while converted). Beside it, the check
// alone on a PNG and a JPEG header, and a whole 1080p PNG decode, which the
// check runs before.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/image_header.h"
#include "tests/platform/ui/image_bombs.h"

using namespace kxp;

namespace {

using Bytes = std::vector<uint8_t>;

// The 20000 x 20000 1-bit header with its pixels: every row filter 0 and
// zeros, deflated.
Bytes realBomb() {
    const uint32_t side = 20000, rowBytes = 1 + side / 8;
    Bytes out = kxtest::pngDeclaring(side, side);
    out.resize(out.size() - 12);  // IEND goes after the pixels
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes row(rowBytes, 0);
    Bytes idat(1 << 20);
    for (uint32_t y = 0; y <= side; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < side ? rowBytes : 0;
        do {
            z.next_out = idat.data() + z.total_out;
            z.avail_out = uInt(idat.size() - z.total_out);
            deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
        } while (z.avail_in);
    }
    idat.resize(z.total_out);
    deflateEnd(&z);
    kxtest::pngChunk(out, "IDAT", idat);
    kxtest::pngChunk(out, "IEND", {});
    return out;
}

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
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
    const Bytes bytes = png ? kxtest::noisePng(64, 64) : Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0,
                                                         0xFF, 0xC0, 0, 11, 8, 4, 56, 7, 128, 1, 1, 0x11, 0};
    ImageHeader h;
    for (auto _ : state) benchmark::DoNotOptimize(checkImageHeader(bytes.data(), bytes.size(), h));
    state.SetLabel(png ? "PNG" : "JPEG");
}
BENCHMARK(BM_HeaderCheck)->Arg(0)->Arg(1);

void BM_Decode1080pPng(benchmark::State& state) {
    const Bytes bytes = kxtest::noisePng(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(UIImage::imageWithData(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Decode1080pPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
