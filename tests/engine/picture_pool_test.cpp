// The picture buffers the engine's video decoders share: what a decoder
// makes in them is what it makes in FFmpeg's own, and a second decoder
// after the first let go of its pictures needs no new buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/picture_pool.h"
#include "engine_test_support.h"

namespace kxe::ff {
namespace {

// The visible pixels of each picture, hashed plane by plane.
uint64_t hashPicture(const AVFrame* f) {
    uint64_t h = 1469598103934665603ull;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (f->width + 1) / 2 : f->width;
        const int rows = p ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
            for (int x = 0; x < w; ++x) h = (h ^ row[x]) * 1099511628211ull;
        }
    }
    return h;
}

// Decodes the first `count` pictures of a file on `threads` frame threads,
// from `pool` when one is given; the decoder is flushed at the end, so it
// holds no picture afterwards.
std::vector<uint64_t> decode(const std::string& path, int threads, PicturePool* pool, int count) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
    InputContextPtr ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) return {};
    const int vi = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) return {};
    const AVCodec* codec = avcodec_find_decoder(ic->streams[vi]->codecpar->codec_id);
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), ic->streams[vi]->codecpar);
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME;
    if (pool) pool->attach(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return {};

    std::vector<uint64_t> hashes;
    PacketPtr pkt = makePacket();
    FramePtr frame = makeFrame();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            if (static_cast<int>(hashes.size()) < count) hashes.push_back(hashPicture(frame.get()));
            av_frame_unref(frame.get());
        }
    };
    while (static_cast<int>(hashes.size()) < count && av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == vi) avcodec_send_packet(ctx.get(), pkt.get());
        av_packet_unref(pkt.get());
        drain();
    }
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    avcodec_flush_buffers(ctx.get());
    return hashes;
}

TEST(PicturePool, DecodesWhatFFmpegsOwnBuffersDecodeAndIsReusedByTheNextDecoder) {
    const std::string small = test::samplePath("sample_360p.mp4");
    const std::string large = test::samplePath("sample_720p.mp4");
    const std::vector<uint64_t> expected = decode(small, 4, nullptr, 40);
    ASSERT_EQ(expected.size(), 40u);

    PicturePool pool;
    EXPECT_EQ(decode(small, 4, &pool, 40), expected);
    const int made = pool.buffersMade();
    EXPECT_GT(made, 0);

    // A catch-up's turn: another decoder, as many threads, the same pool.
    EXPECT_EQ(decode(small, 4, &pool, 40), expected);
    EXPECT_EQ(pool.buffersMade(), made);

    // Another picture size lays the pool out anew and still decodes right.
    EXPECT_EQ(decode(large, 2, &pool, 10), decode(large, 2, nullptr, 10));
    EXPECT_GT(pool.buffersMade(), made);
}

}  // namespace
}  // namespace kxe::ff
