// What the disk cache costs: opening and demuxing a whole item directly,
// through an empty cache (filling it) and through a full one; and the map's
// save/parse round trip. Item: $KX_BENCH_ITEM, else sample_360p.mp4 in
// $KX_SAMPLES_DIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/api/player.h"
#include "engine/api/player_setup.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/input.h"

namespace {

namespace fs = std::filesystem;

std::string item() {
    if (const char* p = std::getenv("KX_BENCH_ITEM")) return p;
    const char* dir = std::getenv("KX_SAMPLES_DIR");
    return std::string(dir ? dir : "build/samples") + "/sample_360p.mp4";
}

// The folder is made on the first call and kept in a static, so the options, the emptying between
// passes and the removal in main all mean the same one. mkdtemp fills in the X's inside t itself,
// and the result is copied out before t goes away.
const std::string& cacheDir() {
    static std::string dir = [] {
        std::string t = (fs::temp_directory_path() / "kx_cache_bench_XXXXXX").string();
        return std::string(mkdtemp(t.data()));
    }();
    return dir;
}

std::vector<kxe::Option> options(bool cached) {
    auto o = kxe::Options::defaultOptions();
    o->setFormatOption("probesize", 16384);
    o->setFormatOption("timeout", 30000000);
    if (cached) kxe::setCacheFiles(*o, *kxe::cacheFiles(cacheDir(), "item"));
    return o->snapshot();
}

// Returns the sum of the packets' payload sizes, or -1 when the item does not open. A negative
// readFrame ends the loop whether it means the end or an error.
int64_t drainAll(const std::string& url, const std::vector<kxe::Option>& opts) {
    auto r = kxe::ff::openInput(url, opts, [] { return false; });
    if (!r.input) return -1;
    kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
    int64_t bytes = 0;
    while (r.input->readFrame(pkt.get()) >= 0) {
        bytes += pkt->size;
        // One packet serves every read, so its data has to be released before the next one fills
        // it.
        av_packet_unref(pkt.get());
    }
    return bytes;
}

void BM_DemuxDirect(benchmark::State& state) {
    auto opts = options(false);
    for (auto _ : state) benchmark::DoNotOptimize(drainAll(item(), opts));
    // The rate is based on the file's size, not on drainAll's sum, so the three demux figures
    // share one base. fs::file_size needs the item to be a local file and throws otherwise.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(item())));
}

void BM_DemuxThroughEmptyCache(benchmark::State& state) {
    auto opts = options(true);
    for (auto _ : state) {
        // Emptied off the clock before each pass; otherwise the second pass would read what the
        // first had stored.
        state.PauseTiming();
        fs::remove_all(cacheDir() + "/item");
        fs::remove_all(cacheDir() + "/map");
        state.ResumeTiming();
        benchmark::DoNotOptimize(drainAll(kxe::CacheUrlPrefix + item(), opts));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(item())));
}

void BM_DemuxThroughFullCache(benchmark::State& state) {
    auto opts = options(true);
    // An untimed pass fills the cache, so the loop does not pay for the first fill.
    drainAll(kxe::CacheUrlPrefix + item(), opts);
    for (auto _ : state) benchmark::DoNotOptimize(drainAll(kxe::CacheUrlPrefix + item(), opts));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(item())));
}

void BM_MapRoundTrip(benchmark::State& state) {
    kxe::ff::CacheMap map;
    map.url = "http://example.com/videos/a.mp4";
    map.totalSize = state.range(0) * 2000;
    // Gaps keep the ranges apart: for an argument of 100 they run 0 to 1000, 2000 to 3000 and so
    // on up to 198000 to 199000, in a total of 200000.
    for (int64_t i = 0; i < state.range(0); ++i) map.ranges.add(i * 2000, i * 2000 + 1000);
    for (auto _ : state) {
        auto bytes = kxe::ff::serializeCacheMap(map);
        kxe::ff::CacheMap back;
        benchmark::DoNotOptimize(kxe::ff::parseCacheMap(bytes.data(), bytes.size(), &back, nullptr));
    }
}

BENCHMARK(BM_DemuxDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxThroughEmptyCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxThroughFullCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRoundTrip)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the cache folder can be removed after the last
// benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(cacheDir());
    return 0;
}
