// What the engine's own network AVIO costs: opening and demuxing a whole item
// over loopback http through openInput (NetworkIo under the demuxer) beside
// FFmpeg's http under the demuxer alone, on the same fault server. Item:
// $KX_BENCH_ITEM, else sample_1080p.mp4 in $KX_SAMPLES_DIR.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/api/options.h"
#include "engine/ffmpeg/input.h"
#include "tests/engine/io/fault_server.h"

namespace {

namespace fs = std::filesystem;

std::string item() {
    if (const char* p = std::getenv("KX_BENCH_ITEM")) return p;
    const char* dir = std::getenv("KX_SAMPLES_DIR");
    return std::string(dir ? dir : "build/samples") + "/sample_1080p.mp4";
}

// One server for the run, serving the item's folder.
kxtest::FaultServer& server() {
    static kxtest::FaultServer s(fs::path(item()).parent_path().string(), 600);
    return s;
}

std::string url() { return server().url(fs::path(item()).filename().string()); }

void BM_DemuxOverHttpThroughTheEngine(benchmark::State& state) {
    auto o = kxe::Options::defaultOptions();
    o->setFormatOption("timeout", 30000000);
    o->setFormatOption("reconnect", 1);
    const auto opts = o->snapshot();
    int64_t bytes = 0;
    for (auto _ : state) {
        auto r = kxe::ff::openInput(url(), opts, [] { return false; });
        if (!r.input) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
        while (r.input->readFrame(pkt.get()) >= 0) {
            bytes += pkt->size;
            av_packet_unref(pkt.get());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DemuxOverHttpThroughTheEngine)->Unit(benchmark::kMillisecond);

void BM_DemuxOverHttpFfmpegAlone(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        AVFormatContext* raw = nullptr;
        kxe::ff::Dict opts;
        opts.set("reconnect", 1);
        if (avformat_open_input(&raw, url().c_str(), nullptr, opts.addr()) < 0) {
            state.SkipWithError("cannot open");
            return;
        }
        kxe::ff::InputContextPtr ctx(raw);
        avformat_find_stream_info(ctx.get(), nullptr);
        kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
        while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
            bytes += pkt->size;
            av_packet_unref(pkt.get());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DemuxOverHttpFfmpegAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
