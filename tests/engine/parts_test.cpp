// The engine's inner parts: the packet budget, the waits, the audio ring, the picture
// conversion, the decoder's limits, the media clock and the option reading.
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cores.h"
#include "engine/ffmpeg/audio_ring.h"
#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/frame_queue.h"
#include "engine/ffmpeg/heard_audio.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/packet_queue.h"
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/pull_lead.h"
#include "engine/ffmpeg/wake_signal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kxe::ff {
namespace {

PacketPtr packet(int size, int64_t duration = 0) {
    PacketPtr p = makePacket();
    av_new_packet(p.get(), size);
    p->duration = duration;
    return p;
}

// A picture's time is counted from the item's start in its own time base,
// whatever base the start was given in, and an unknown time stays unknown.
TEST(Timestamps, CountFromTheStartInTheirOwnTimeBase) {
    const AVRational ms{1, 1000}, stream{1, 15360};
    struct Case { Timestamp t, origin; int64_t since; };
    const Case cases[] = {
        {{1500, ms}, {500, ms}, 1000},
        {{15360 * 3, stream}, {1'000'000, AV_TIME_BASE_Q}, 15360 * 2},  // start in microseconds
        {{777, stream}, {AV_NOPTS_VALUE, AV_TIME_BASE_Q}, 777},         // no start: 0
    };
    for (const auto& c : cases) {
        const Timestamp d = c.t.since(c.origin);
        EXPECT_EQ(d.value, c.since);
        EXPECT_EQ(av_cmp_q(d.timeBase, c.t.timeBase), 0);
    }
    EXPECT_FALSE((Timestamp{AV_NOPTS_VALUE, ms}.since({5, ms}).valid()));
    EXPECT_EQ((Timestamp{1000, stream}.plus({20, ms}).value), 1000 + 307);  // 20 ms = 307.2 ticks
    EXPECT_FALSE((Timestamp{AV_NOPTS_VALUE, ms}.plus({20, ms}).valid()));
}

TEST(PacketQueues, TheBudgetBoundsEveryQueueTogether) {
    PacketQueues q(2, 1000);
    EXPECT_TRUE(q.push(0, packet(400), 0, nullptr));
    EXPECT_TRUE(q.push(1, packet(400), 0, nullptr));
    EXPECT_EQ(q.bytes(), 800);
    // A third would pass the bound: it would wait, and gives up when cancelled.
    EXPECT_FALSE(q.push(0, packet(400), 0, [] { return true; }));
    EXPECT_EQ(q.bytes(), 800);
    EXPECT_TRUE(q.full());
    QueuedPacket out;
    EXPECT_EQ(q.pop(1, out, nullptr, 0.0), PacketQueues::PopResult::Got);
    EXPECT_EQ(q.bytes(), 400);
    EXPECT_TRUE(q.push(0, packet(400), 0, nullptr));
}

TEST(PacketQueues, AnOversizedPacketStillPassesAnEmptyBudget) {
    PacketQueues q(1, 100);
    EXPECT_TRUE(q.push(0, packet(5000), 0, nullptr));
    EXPECT_FALSE(q.push(0, packet(1), 0, [] { return true; }));
}

TEST(PacketQueues, ABlockedReaderNeverHoldsMoreThanTheBudget) {
    PacketQueues q(2, 1000);
    std::atomic<int64_t> peak{0};
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            q.push(i % 2, packet(300), 0, nullptr);
            peak = std::max<int64_t>(peak, q.bytes());
        }
        q.pushEnd(0, 0);
        q.pushEnd(1, 0);
    });
    int got = 0, ends = 0;
    while (ends < 2) {
        for (int qi = 0; qi < 2; ++qi) {
            QueuedPacket out;
            if (q.pop(qi, out, nullptr, monotonicSeconds() + 0.001) != PacketQueues::PopResult::Got) continue;
            out.packet ? ++got : ++ends;
        }
    }
    reader.join();
    EXPECT_EQ(got, 200);
    EXPECT_LE(peak.load(), 1000);
}

TEST(PacketQueues, SecondsFollowDurationsAndFlushEmptiesAll) {
    PacketQueues q(2, 1 << 20);
    q.setTimeBase(0, AVRational{1, 1000});
    q.push(0, packet(10, 500), 3, nullptr);
    q.push(0, packet(10, 250), 3, nullptr);
    EXPECT_NEAR(q.seconds(0), 0.75, 1e-9);
    EXPECT_EQ(q.seconds(1), 0.0);
    QueuedPacket out;
    ASSERT_EQ(q.pop(0, out, nullptr, 0.0), PacketQueues::PopResult::Got);
    EXPECT_EQ(out.serial, 3);
    EXPECT_NEAR(q.seconds(0), 0.25, 1e-9);
    q.flush();
    EXPECT_EQ(q.bytes(), 0);
    EXPECT_EQ(q.packets(0), 0u);
    EXPECT_EQ(q.pop(0, out, nullptr, monotonicSeconds() + 0.01), PacketQueues::PopResult::TimedOut);
    EXPECT_EQ(q.pop(0, out, [] { return true; }, WakeSignal::kNever), PacketQueues::PopResult::Cancelled);
}

// Every wait in the engine's pipes sleeps until it is woken: while nothing
// happens its cancel predicate is not looked at again (a wait that polled
// would look every few milliseconds), and wake() after the predicate turned
// true ends the wait at once.
struct BlockingCase {
    const char* name;
    // Starts a wait that cannot complete; returns what the call returned.
    std::function<bool(const std::function<bool()>& cancel)> wait;
    std::function<void()> wake;
};

TEST(Waits, SleepUntilWokenAndNeverPoll) {
    PacketQueues full(1, 100), empty(1, 100);
    full.push(0, packet(100), 0, nullptr);
    FrameQueue pictures(1), noPictures(1);
    pictures.push(DecodedFrame{makeFrame(), 0, {}}, nullptr);
    AudioRing ring(1, 4);
    const float four[4] = {};
    ring.push(four, 4, 0.0, 0.1, 0, nullptr);
    AudioRing manyChunks(1, 1000);  // room for samples, none for another chunk
    while (manyChunks.push(four, 1, 0.0, 0.1, 0, [] { return true; })) {
    }
    std::vector<BlockingCase> cases = {
        {"packet push, budget full", [&](auto& c) { return full.push(0, packet(10), 0, c); }, [&] { full.wake(); }},
        {"packet pop, queue empty",
         [&](auto& c) { QueuedPacket o; return empty.pop(0, o, c, WakeSignal::kNever) == PacketQueues::PopResult::Got; },
         [&] { empty.wake(); }},
        {"picture push, queue full", [&](auto& c) { return pictures.push(DecodedFrame{makeFrame(), 0, {}}, c); },
         [&] { pictures.wake(); }},
        {"picture peek, queue empty", [&](auto& c) { return noPictures.peek(c) != nullptr; }, [&] { noPictures.wake(); }},
        {"audio push, ring full", [&](auto& c) { return ring.push(four, 1, 0.0, 0.1, 0, c); }, [&] { ring.wake(); }},
        {"audio end, every chunk taken", [&](auto& c) { return manyChunks.pushEnd(0, c); }, [&] { manyChunks.wake(); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::atomic<int> looks{0};
        std::atomic<bool> cancelled{false};
        std::function<bool()> cancel = [&] {
            ++looks;
            return cancelled.load();
        };
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = tc.wait(cancel) ? 1 : 0; });
        while (looks.load() == 0 && result.load() == -1) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(looks.load(), 1) << "the wait looked again without being woken";
        EXPECT_EQ(result.load(), -1);
        cancelled = true;
        tc.wake();
        waiter.join();
        EXPECT_EQ(result.load(), 0);
    }
}

TEST(WakeSignal, ARingBeforeTheWaitIsKeptAndTheDeadlineEndsIt) {
    WakeSignal bell;
    uint32_t seen = bell.sequence();
    bell.ring();
    EXPECT_TRUE(bell.waitAfter(seen, monotonicSeconds() + 10));
    double before = monotonicSeconds();
    EXPECT_FALSE(bell.waitAfter(bell.sequence(), before + 0.02));
    EXPECT_GE(monotonicSeconds() - before, 0.019);
    seen = bell.sequence();
    std::thread ringer([&] { bell.ring(); });
    EXPECT_TRUE(bell.waitAfter(seen));
    ringer.join();
}

std::vector<float> filled(size_t n, float v) { return std::vector<float>(n, v); }

TEST(AudioRing, PullsAcrossChunksWithTheFirstSampleTimeAndDropsOldSerials) {
    AudioRing ring(2, 1000);
    ring.push(filled(8, 0.5f).data(), 4, 9.0, 0.01, 0, nullptr);  // an older seek's
    ring.push(filled(8, 1.0f).data(), 4, 1.0, 0.01, 1, nullptr);
    ring.push(filled(8, 2.0f).data(), 4, 1.04, 0.01, 1, nullptr);
    ring.pushEnd(1, nullptr);
    float out[2 * 6] = {};
    auto a = ring.pull(out, 6, 1);
    EXPECT_EQ(a.frames, 6);
    EXPECT_DOUBLE_EQ(a.pts, 1.0);
    EXPECT_TRUE(a.started);
    EXPECT_FALSE(a.ended);
    EXPECT_EQ(ring.startedSerial(), 1);
    EXPECT_EQ(ring.endedSerial(), -1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[11], 2.0f);
    auto b = ring.pull(out, 6, 1);
    EXPECT_EQ(b.frames, 2);
    EXPECT_NEAR(b.pts, 1.06, 1e-9);
    EXPECT_FALSE(b.started);
    EXPECT_TRUE(b.ended);
    EXPECT_EQ(ring.endedSerial(), 1);
    EXPECT_EQ(ring.frames(), 0u);
}

// A track switch: the old sound plays up to the cut, mid-chunk, and what it
// held past the cut is dropped for the new sound from there.
TEST(AudioRing, ACutPlaysTheOldSoundUpToItAndTheNewOneFromIt) {
    AudioRing ring(1, 1000);
    ring.push(filled(4, 1.0f).data(), 4, 1.00, 0.01, 0, nullptr);
    ring.push(filled(4, 2.0f).data(), 4, 1.04, 0.01, 0, nullptr);
    ring.push(filled(4, 3.0f).data(), 4, 1.08, 0.01, 0, nullptr);
    float out[8] = {};
    EXPECT_EQ(ring.pull(out, 2, 0).frames, 2);  // 1.00 and 1.01 heard
    ring.cutTo(1.05);
    ring.push(filled(4, 7.0f).data(), 4, 1.05, 0.01, 0, nullptr);
    auto r = ring.pull(out, 8, 0);
    EXPECT_EQ(r.frames, 7);
    EXPECT_DOUBLE_EQ(r.pts, 1.02);
    const float heard[7] = {1, 1, 2, 7, 7, 7, 7};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], heard[i]) << i;
    EXPECT_EQ(ring.frames(), 0u);
}

TEST(AudioRing, AFullRingMakesTheDecoderWaitAndAPullMakesRoom) {
    AudioRing ring(1, 4);
    EXPECT_TRUE(ring.push(filled(4, 0.f).data(), 4, 0, 0.1, 0, nullptr));
    EXPECT_FALSE(ring.push(filled(4, 0.f).data(), 1, 0, 0.1, 0, [] { return true; }));
    std::thread producer([&] { EXPECT_TRUE(ring.push(filled(1, 7.f).data(), 1, 0.4, 0.1, 0, nullptr)); });
    float out[4];
    ASSERT_EQ(ring.pull(out, 1, 0).frames, 1);
    producer.join();
    EXPECT_EQ(ring.frames(), 4u);
}

// Samples come out in order across the buffer's end, and a push larger than
// the whole ring goes through in pieces while the output pulls.
TEST(AudioRing, WrapsAroundAndSplitsAPushLargerThanItself) {
    AudioRing ring(2, 5);
    std::vector<float> in(2 * 23);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
    std::thread producer([&] { EXPECT_TRUE(ring.push(in.data(), 23, 2.0, 0.5, 4, nullptr)); });
    std::vector<float> got;
    double firstPts = -1;
    while (got.size() < in.size()) {
        float out[2 * 3];
        auto p = ring.pull(out, 3, 4);
        if (p.frames > 0 && firstPts < 0) firstPts = p.pts;
        if (p.frames > 0) {
            EXPECT_NEAR(p.pts, 2.0 + 0.5 * (got.size() / 2), 1e-9);
        }
        got.insert(got.end(), out, out + 2 * p.frames);
        if (p.frames == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(got, in);
    EXPECT_DOUBLE_EQ(firstPts, 2.0);
}

// A picture with a different value on every row and column, so that a band
// taken from the wrong rows shows.
FramePtr gradient(int w, int h) {
    FramePtr f = makeFrame();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.get(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x + 3 * y);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(2 * x + y);
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(x + 5 * y);
        }
    return f;
}

std::shared_ptr<DecodedPicture> pictureOf(FramePtr f, std::shared_ptr<ScalerCache> cache = nullptr) {
    return DecodedPicture::create(std::move(f), 1.5, cache ? cache : std::make_shared<ScalerCache>());
}

// Rows [y0, y1) at dw x dh, without the padding after each row.
std::vector<uint8_t> rowsOf(const VideoFrame& p, int dw, int dh, int y0, int y1) {
    const int stride = VideoFrame::rowBytes(dw);
    std::vector<uint8_t> buf(VideoFrame::bufferBytes(dw, y1 - y0));
    EXPECT_TRUE(p.convertRows(dw, dh, y0, y1, buf.data(), stride));
    std::vector<uint8_t> out;
    for (int y = 0; y < y1 - y0; ++y) {
        const uint8_t* row = buf.data() + static_cast<size_t>(y) * stride;
        out.insert(out.end(), row, row + static_cast<size_t>(dw) * 4);
    }
    return out;
}

// Same size and scaled, split on rows that no chroma row divides, the
// bands converted on threads of their own at once.
TEST(DecodedPicture, BandsGiveTheSamePixelsAsOnePass) {
    struct Case {
        int w, h, dw, dh;
    };
    for (Case c : {Case{640, 720, 640, 720}, Case{322, 514, 322, 514}, Case{640, 360, 1624, 750},
                   Case{1920, 1080, 813, 457}, Case{426, 240, 3, 5}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        auto picture = pictureOf(gradient(c.w, c.h));
        ASSERT_TRUE(picture);
        const std::vector<uint8_t> whole = rowsOf(*picture, c.dw, c.dh, 0, c.dh);
        std::vector<int> cuts{0};
        for (int y : {1, c.dh / 5, c.dh / 5 + 1, c.dh / 3, c.dh / 2 + 1, c.dh - 2, c.dh - 1})
            if (y > cuts.back() && y < c.dh) cuts.push_back(y);
        cuts.push_back(c.dh);
        std::vector<std::vector<uint8_t>> bands(cuts.size() - 1);
        std::vector<std::thread> threads;
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            threads.emplace_back([&, i] { bands[i] = rowsOf(*picture, c.dw, c.dh, cuts[i], cuts[i + 1]); });
        for (auto& t : threads) t.join();
        std::vector<uint8_t> joined;
        for (const auto& b : bands) joined.insert(joined.end(), b.begin(), b.end());
        EXPECT_TRUE(joined == whole);
        size_t opaque = 0;
        for (size_t i = 3; i < whole.size(); i += 4) opaque += whole[i] == 0xff;
        EXPECT_EQ(opaque, static_cast<size_t>(c.dw) * c.dh);
    }
}

TEST(DecodedPicture, TheFullSizePictureIsTheSameSizeConversion) {
    auto picture = pictureOf(gradient(322, 514));
    ASSERT_TRUE(picture);
    auto image = picture->bgra();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 322);
    EXPECT_EQ(image->height, 514);
    EXPECT_DOUBLE_EQ(picture->pts, 1.5);
    std::vector<uint8_t> rows;
    for (int y = 0; y < 514; ++y) {
        const uint8_t* row = image->pixels.data() + static_cast<size_t>(y) * image->stride;
        rows.insert(rows.end(), row, row + 322 * 4);
    }
    EXPECT_TRUE(rows == rowsOf(*picture, 322, 514, 0, 514));
}

TEST(DecodedPicture, RefusesWhatItCannotConvert) {
    FramePtr hw = gradient(64, 64);
    hw->format = AV_PIX_FMT_VAAPI;
    EXPECT_FALSE(pictureOf(std::move(hw)));
    EXPECT_FALSE(pictureOf(makeFrame()));
    auto picture = pictureOf(gradient(64, 64));
    ASSERT_TRUE(picture);
    std::vector<uint8_t> buf(VideoFrame::bufferBytes(64, 64));
    struct Case {
        int dw, dh, y0, y1, stride;
    };
    for (Case c : {Case{0, 64, 0, 1, 256}, Case{64, 64, 10, 10, 256}, Case{64, 64, 0, 65, 256},
                   Case{64, 64, -1, 2, 256}, Case{64, 64, 0, 2, 200}}) {
        EXPECT_FALSE(picture->convertRows(c.dw, c.dh, c.y0, c.y1, buf.data(), c.stride)) << c.dw << " " << c.y0;
    }
}

TEST(ScalerCache, KeepsOneContextPerBandOfAShapeAndNoMoreThanItsBound) {
    auto cache = std::make_shared<ScalerCache>();
    auto picture = pictureOf(gradient(320, 180), cache);
    rowsOf(*picture, 160, 90, 0, 90);
    rowsOf(*picture, 160, 90, 0, 45);
    // Made smaller, an 8-bit picture takes two: the scaler, and the
    // converter at the drawn size.
    EXPECT_EQ(cache->idleCount(), 2u) << "taken back and used again";
    ScalerCache::Key key{320, 180, AV_PIX_FMT_YUV420P, 160, 90};
    std::vector<SwsPtr> taken;
    for (int i = 0; i < 3; ++i) taken.push_back(cache->take(key));
    EXPECT_EQ(cache->idleCount(), 1u) << "bands at once each have their own";
    for (auto& s : taken) cache->give(key, std::move(s));
    EXPECT_EQ(cache->idleCount(), 4u);
    for (int w = 1; w <= 40; ++w) rowsOf(*picture, w, 9, 0, 9);
    EXPECT_EQ(cache->idleCount(), ScalerCache::kMaxIdle);
}

// The matrix and range are part of a kept context's shape: pictures of one
// size but other colours, through one cache, each convert by their own.
TEST(ScalerCache, PicturesOfOtherColoursGetContextsOfTheirOwn) {
    auto tagged = [](AVColorSpace m, AVColorRange r) {
        FramePtr f = gradient(64, 32);
        f->colorspace = m;
        f->color_range = r;
        return f;
    };
    const AVColorSpace matrices[] = {AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT709, AVCOL_SPC_BT709, AVCOL_SPC_FCC};
    const AVColorRange ranges[] = {AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG};
    std::vector<std::vector<uint8_t>> alone;
    for (int i = 0; i < 4; ++i) alone.push_back(rowsOf(*pictureOf(tagged(matrices[i], ranges[i])), 64, 32, 0, 32));
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(alone[i] == alone[i - 1]) << i;
    auto shared = std::make_shared<ScalerCache>();
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(rowsOf(*pictureOf(tagged(matrices[i], ranges[i]), shared), 64, 32, 0, 32) == alone[i]) << i;
    EXPECT_EQ(shared->idleCount(), 4u);
}

// How far a conversion writes into each row, and past the buffer's start,
// when it gets rows with room to spare filled with two guard bytes in turn.
struct Reach {
    int row = 0;
    size_t buffer = 0;
};
Reach conversionReach(const VideoFrame& p, int dw, int dh, int y0, int y1) {
    constexpr int kRoom = 4096;
    const int roomy = VideoFrame::rowBytes(dw) + kRoom;
    std::vector<uint8_t> buf(static_cast<size_t>(roomy) * (y1 - y0 + 1));
    Reach r;
    for (uint8_t guard : {uint8_t{0x00}, uint8_t{0xff}}) {
        std::fill(buf.begin(), buf.end(), guard);
        EXPECT_TRUE(p.convertRows(dw, dh, y0, y1, buf.data(), roomy));
        for (int y = 0; y <= y1 - y0; ++y) {
            const uint8_t* row = buf.data() + static_cast<size_t>(y) * roomy;
            int end = roomy;
            while (end > 0 && row[end - 1] == guard) --end;
            if (y == y1 - y0) EXPECT_EQ(end, 0) << "a row past the last written";
            else r.row = std::max(r.row, end);
        }
    }
    r.buffer = static_cast<size_t>(y1 - y0 - 1) * VideoFrame::rowBytes(dw) + r.row;
    return r;
}

FramePtr grey(int w, int h, AVPixelFormat format) {
    FramePtr f = makeFrame();
    f->width = w;
    f->height = h;
    f->format = format;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 4 && f->buf[p]; ++p) std::memset(f->buf[p]->data, 0x80, f->buf[p]->size);
    return f;
}

// The planes go to a display only where its converter reads them as the
// engine would: 8-bit 4:2:0, a matrix and range it knows, nothing to tone-map.
TEST(DecodedPicture, HandsOutItsPlanesOnlyWhereADisplayConvertsThemAlike) {
    struct Case {
        const char* what;
        int w, h;
        AVPixelFormat format;
        AVColorSpace matrix;
        AVColorTransferCharacteristic transfer;
        bool planes;
        kxp::YUVMatrix expected;
    } cases[] = {
        {"untagged HD", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, true, kxp::YUVMatrix::BT709},
        {"untagged SD", 640, 360, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, true, kxp::YUVMatrix::BT601},
        {"tagged BT.601 at HD size", 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_TRC_BT709, true, kxp::YUVMatrix::BT601},
        {"JPEG range", 640, 360, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, true, kxp::YUVMatrix::BT601FullRange},
        {"BT.2020", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, AVCOL_TRC_BT709, false, {}},
        {"PQ, to tone-map", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_TRC_SMPTE2084, false, {}},
        {"10-bit", 1920, 1080, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_TRC_BT709, false, {}},
        {"NV12", 1920, 1080, AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_TRC_BT709, false, {}},
    };
    for (const Case& c : cases) {
        FramePtr f = grey(c.w, c.h, c.format);
        f->colorspace = c.matrix;
        f->color_trc = c.transfer;
        const AVFrame* raw = f.get();
        auto picture = pictureOf(std::move(f));
        ASSERT_NE(picture, nullptr) << c.what;
        kxp::YUVPlanes planes;
        ASSERT_EQ(picture->yuvPlanes(planes), c.planes) << c.what;
        if (!c.planes) continue;
        EXPECT_EQ(planes.matrix, c.expected) << c.what;
        EXPECT_EQ(planes.width, c.w);
        EXPECT_EQ(planes.height, c.h);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(planes.data[i], raw->data[i]) << c.what << ": the decoder's own plane, not a copy";
            EXPECT_EQ(planes.pitch[i], raw->linesize[i]);
        }
    }
}

// One graph per shape, kept and taken again; the picture comes back as
// full-range RGB of the size asked for.
TEST(ToneMapCache, KeepsAGraphForTheNextPictureOfTheSameShape) {
    ToneMapCache maps;
    FramePtr pq = grey(64, 36, AV_PIX_FMT_YUV420P10LE);
    PictureColour colour;
    colour.matrix = AVCOL_SPC_BT2020_NCL;
    colour.primaries = AVCOL_PRI_BT2020;
    colour.transfer = AVCOL_TRC_SMPTE2084;
    for (int i = 0; i < 3; ++i) {
        FramePtr out = maps.map(*pq, colour, 64, 36);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->format, AV_PIX_FMT_GBRP);
        EXPECT_EQ(out->width, 64);
        EXPECT_EQ(out->height, 36);
        EXPECT_EQ(maps.idleCount(), 1u);
    }
    FramePtr half = maps.map(*pq, colour, 32, 18);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 32);
    EXPECT_EQ(half->height, 18);
    EXPECT_EQ(maps.idleCount(), 2u);
    colour.transfer = AVCOL_TRC_ARIB_STD_B67;
    ASSERT_TRUE(maps.map(*pq, colour, 64, 36));
    EXPECT_EQ(maps.idleCount(), 3u);
}

// Bands of an HDR picture converted at once wait for one tone-mapped copy
// and give the pixels of one pass; a second size gets a copy of its own.
TEST(DecodedPicture, HdrBandsAtOnceGiveThePixelsOfOnePass) {
    FramePtr f = makeFrame();
    f->width = 96;
    f->height = 64;
    f->format = AV_PIX_FMT_YUV420P10LE;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 32 : 64); ++y)
            for (int x = 0; x < (p ? 48 : 96); ++x)
                reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p])[x] =
                    static_cast<uint16_t>(p ? 300 + 8 * x + y : 64 + 9 * x + 3 * y);
    f->colorspace = AVCOL_SPC_BT2020_NCL;
    f->color_trc = AVCOL_TRC_SMPTE2084;
    auto cache = std::make_shared<ScalerCache>();
    for (auto [dw, dh] : {std::pair{96, 64}, std::pair{50, 30}}) {
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        const std::vector<uint8_t> whole = rowsOf(*pictureOf(FramePtr(av_frame_clone(f.get())), cache), dw, dh, 0, dh);
        auto picture = pictureOf(FramePtr(av_frame_clone(f.get())), cache);
        std::vector<std::vector<uint8_t>> bands(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { bands[i] = rowsOf(*picture, dw, dh, dh * i / 4, dh * (i + 1) / 4); });
        for (auto& t : threads) t.join();
        std::vector<uint8_t> joined;
        for (const auto& b : bands) joined.insert(joined.end(), b.begin(), b.end());
        EXPECT_TRUE(joined == whole);
    }
    EXPECT_EQ(cache->toneMaps().idleCount(), 2u) << "a graph for each size";
}

// Widths that are no multiple of swscale's block, same size and scaled: its
// last block in a row must land in the row's padding, and the last row's
// inside the buffer, for the whole picture and for a band of it.
TEST(DecodedPicture, EveryPictureSizeLeavesRoomForWhatSwscaleWrites) {
    struct Case {
        int w, h;
        AVPixelFormat format;
        int dw, dh;
    };
    for (Case c : {Case{426, 240, AV_PIX_FMT_YUV420P, 426, 240}, Case{30, 30, AV_PIX_FMT_YUV420P, 30, 30},
                   Case{2, 2, AV_PIX_FMT_YUV420P, 2, 2}, Case{1, 1, AV_PIX_FMT_YUV420P, 1, 1},
                   Case{33, 17, AV_PIX_FMT_YUV420P, 33, 17}, Case{426, 240, AV_PIX_FMT_YUV422P, 426, 240},
                   Case{2, 2, AV_PIX_FMT_NV12, 2, 2}, Case{30, 30, AV_PIX_FMT_YUV420P10LE, 30, 30},
                   Case{7, 300, AV_PIX_FMT_YUV420P, 7, 300}, Case{1920, 1080, AV_PIX_FMT_YUV420P, 1920, 1080},
                   Case{1920, 1080, AV_PIX_FMT_YUV420P, 1624, 750}, Case{426, 240, AV_PIX_FMT_YUV420P, 813, 457},
                   Case{2, 2, AV_PIX_FMT_YUV420P, 3, 3}, Case{2, 2, AV_PIX_FMT_NV12, 61, 33},
                   Case{7, 300, AV_PIX_FMT_YUV420P, 1, 1}, Case{30, 30, AV_PIX_FMT_YUV420P10LE, 45, 17}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + av_get_pix_fmt_name(c.format) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        auto picture = pictureOf(grey(c.w, c.h, c.format));
        ASSERT_TRUE(picture);
        const int bandStart = c.dh / 3 | 1;
        for (auto [y0, y1] : {std::pair{0, c.dh}, std::pair{std::min(bandStart, c.dh - 1), c.dh}}) {
            Reach reach = conversionReach(*picture, c.dw, c.dh, y0, y1);
            EXPECT_GE(reach.row, c.dw * 4) << "the measure sees the picture itself";
            EXPECT_LE(reach.row, VideoFrame::rowBytes(c.dw));
            EXPECT_LE(reach.buffer, VideoFrame::bufferBytes(c.dw, y1 - y0));
        }
        auto image = picture->bgra();
        ASSERT_TRUE(image);
        size_t opaque = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) opaque += image->pixels[static_cast<size_t>(y) * image->stride + 4 * x + 3] == 0xff;
        EXPECT_EQ(opaque, static_cast<size_t>(c.w) * c.h);
    }
}

TEST(DecoderLimits, FrameThreadsFollowThePixelRateAndStayWithinThePictureBudget) {
    struct Case {
        int w, h;
        AVPixelFormat format;
        int fps;
        bool untimed;
        int cores;
        int threads;
        int delay = 0;  // pictures the stream reorders
    };
    for (Case c : {Case{1920, 1080, AV_PIX_FMT_YUV420P, 30, false, 15, 1}, Case{2560, 1440, AV_PIX_FMT_YUV420P, 60, false, 15, 4},
                   // Reordering: a thread for each picture of the delay, a few at most, within the cores.
                   Case{1920, 1080, AV_PIX_FMT_YUV420P, 30, false, 15, 3, 2}, Case{640, 360, AV_PIX_FMT_YUV420P, 30, false, 15, 4, 16},
                   Case{1920, 1080, AV_PIX_FMT_YUV420P, 30, false, 1, 2, 2}, Case{3840, 2160, AV_PIX_FMT_YUV420P, 30, false, 15, 4, 2},
                   Case{2560, 1440, AV_PIX_FMT_YUV420P, 60, false, 1, 2}, Case{640, 360, AV_PIX_FMT_YUV420P, 30, true, 15, 16},
                   Case{640, 360, AV_PIX_FMT_YUV420P, 30, true, 2, 3},
                   // The budget decides: 4K at 120 fps in 10 bits, 8K in real time or untimed.
                   Case{3840, 2160, AV_PIX_FMT_YUV420P10LE, 120, false, 15, 10}, Case{8192, 4320, AV_PIX_FMT_YUV420P, 30, false, 15, 5},
                   Case{8192, 4320, AV_PIX_FMT_YUV420P, 30, true, 15, 5}, Case{16000, 16000, AV_PIX_FMT_YUV420P, 30, true, 15, 1},
                   // Size unknown until the first picture: the pixel rate alone cannot say.
                   Case{0, 0, AV_PIX_FMT_NONE, 30, false, 15, 1}, Case{0, 0, AV_PIX_FMT_NONE, 30, true, 4, 5}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps) + (c.untimed ? " untimed" : "") +
                     " delay " + std::to_string(c.delay));
        AVCodecParameters* par = avcodec_parameters_alloc();
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = c.w;
        par->height = c.h;
        par->format = c.format;
        par->video_delay = c.delay;
        EXPECT_EQ(frameThreadsFor(par, AVRational{c.fps, 1}, c.untimed, c.cores), c.threads);
        avcodec_parameters_free(&par);
    }
}

// The catch-up decoder's threads come from the cores the process may use:
// more than the steady decoder's on 2 cores and up (4 pinned cores were the
// case that opened none), none on one core, within the picture budget.
TEST(DecoderLimits, CatchUpThreadsFollowTheAffinityMask) {
    struct Case {
        std::vector<int> cores;  // the mask
        int w, h;
        int steady;
        int threads;
    };
    const std::vector<int> fifteen{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (const Case& c : {Case{{4, 5, 6, 7}, 1920, 1080, 3, 12}, Case{{4, 5, 6, 7}, 3840, 2160, 4, 12},
                          Case{{0, 1}, 1920, 1080, 2, 8}, Case{{3, 9}, 3840, 2160, 2, 8}, Case{{0, 2, 4}, 1920, 1080, 3, 12},
                          Case{fifteen, 1920, 1080, 3, 12}, Case{fifteen, 3840, 2160, 4, 12},
                          // One core: nothing to gain.
                          Case{{5}, 1920, 1080, 2, 0}, Case{{}, 1920, 1080, 1, 0},
                          // No more than the steady decoder already has: none.
                          Case{{0, 1}, 1920, 1080, 8, 0}, Case{fifteen, 1920, 1080, 12, 0},
                          // The picture budget: 8K holds five threads' pictures.
                          Case{fifteen, 8192, 4320, 4, 5}, Case{fifteen, 8192, 4320, 5, 0},
                          // Size unknown: the cores alone decide.
                          Case{{0, 1, 2, 3}, 0, 0, 3, 12}}) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int core : c.cores) CPU_SET(core, &mask);
        SCOPED_TRACE(std::to_string(c.cores.size()) + " cores, " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     ", steady " + std::to_string(c.steady));
        AVCodecParameters* par = avcodec_parameters_alloc();
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = c.w;
        par->height = c.h;
        par->format = c.w > 0 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE;
        EXPECT_EQ(coresIn(mask), static_cast<int>(c.cores.size()));
        EXPECT_EQ(catchUpThreadsFor(mask, c.steady, par), c.threads);
        avcodec_parameters_free(&par);
    }
}

// Threads follow the cores a process may use (a taskset, a container's
// cpuset), not every core the machine has.
TEST(DecoderLimits, UsableCoresFollowTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
    cpu_set_t one = kxtest::firstCoreOf(all);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(usableCores(), CPU_COUNT(&all));
}

TEST(DecoderLimits, PicturesUpTo8KAreDecoded) {
    EXPECT_TRUE(pictureSizeAllowed(8192, 4320));
    EXPECT_TRUE(pictureSizeAllowed(4320, 8192));
    EXPECT_TRUE(pictureSizeAllowed(0, 0)) << "unknown: the decoder checks each picture";
    EXPECT_FALSE(pictureSizeAllowed(8192, 4321));
    EXPECT_FALSE(pictureSizeAllowed(16000, 16000));
    EXPECT_FALSE(pictureSizeAllowed(65535, 65535));
}

// The bound that also holds inside the open's probing, where the decoder's
// own pixel limit does not reach: set by the first engine.
TEST(DecoderLimits, OnceAnEngineExistsFFmpegRefusesAnAllocationAboveTheLargestPlane) {
    auto engine = Playback::create("", nullptr, {});
    void* huge = av_malloc(size_t{16000} * 16000);  // the luma plane of a 16000 x 16000 picture
    EXPECT_EQ(huge, nullptr);
    av_free(huge);
    void* plane = av_malloc(static_cast<size_t>(kMaxPicturePixels) * 2 + 4096);  // 8K at 16 bits a sample
    EXPECT_NE(plane, nullptr);
    av_free(plane);
}

TEST(MediaClock, RunsAtTheRateFreezesWhenPausedAndKnowsItsSerial) {
    MediaClock c;
    EXPECT_TRUE(std::isnan(c.time(0, 100.0)));
    c.set(5.0, 2, 100.0);
    EXPECT_DOUBLE_EQ(c.time(2, 101.0), 6.0);
    EXPECT_TRUE(std::isnan(c.time(1, 101.0))) << "another seek's time";
    c.setRate(2.0, 101.0);
    EXPECT_DOUBLE_EQ(c.time(2, 102.0), 8.0);
    c.setPaused(true, 102.0);
    EXPECT_DOUBLE_EQ(c.time(2, 110.0), 8.0);
    c.setPaused(false, 110.0);
    EXPECT_DOUBLE_EQ(c.time(2, 110.5), 9.0);
    c.set(1.0, 3, 200.0, 1.5);  // the audio clock: set with the pace of what is heard
    EXPECT_DOUBLE_EQ(c.time(3, 202.0), 4.0);
    EXPECT_DOUBLE_EQ(c.rate(), 1.5);
}

// The output holds what it was given: the sample heard is the one its
// latency behind the newest, at that sample's own pace.
TEST(HeardAudio, NamesTheSampleHeardAtItsOwnTempoAcrossARateChangeASeekAndSilence) {
    HeardAudio h;
    EXPECT_FALSE(h.at(0, 0).known);
    h.add(100, 100, 10.0, 0.01, 0);  // frames 0-99 at 1x (0.01 s each, for easy sums)
    h.add(100, 100, 11.0, 0.02, 0);  // 100-199 at 2x
    struct Case {
        double back;
        double pts;
        double pace;
    } cases[] = {
        {50, 11.0 + 50 * 0.02, 0.02},   // in the 2x run
        {150, 10.0 + 50 * 0.01, 0.01},  // still in the 1x run the device holds
        {250, 10.0 - 50 * 0.01, 0.01},  // before anything: the first run, back
    };
    for (const Case& c : cases) {
        HeardAudio::Heard got = h.at(c.back, 0);
        ASSERT_TRUE(got.known) << c.back;
        EXPECT_NEAR(got.pts, c.pts, 1e-9) << c.back;
        EXPECT_DOUBLE_EQ(got.mediaPerFrame, c.pace) << c.back;
    }
    h.add(100, 0, 0.0, 0.0, 0);  // ran dry: silence
    EXPECT_NEAR(h.at(10, 0).pts, 11.0 + 100 * 0.02, 1e-9) << "the time stays at the end of the sound";
    EXPECT_FALSE(h.at(10, 1).known) << "another serial";
    h.add(100, 100, 50.0, 0.01, 1);  // a seek
    EXPECT_NEAR(h.at(150, 1).pts, 50.0 - 50 * 0.01, 1e-9) << "the old serial's samples lead up to the new one";
    EXPECT_FALSE(h.at(10, 0).known);
}

// A device that holds `hold` frames (its buffers and a server's render-ahead)
// and asks for 1024 more whenever it has room, on a clock `drift` off ours,
// one wake-up in seven late by up to 4 ms: the latency measured from the
// pulls' timing is the device's own within a millisecond (and the lateness), after two minutes
// too; a device that holds less than two buffers is taken to hold two.
TEST(PullLead, MeasuresWhatTheDeviceHoldsFromThePullsTimingAlone) {
    constexpr int kRate = 48000, kBlock = 1024;
    struct Case {
        int hold;
        double drift;
        double expect;  // seconds, the first frame's latency on time
    } cases[] = {
        {3 * kBlock + 960, 0.0, (2 * kBlock + 960) / 48000.0},  // e.g. SDL's two buffers and a server's 20 ms
        {3 * kBlock + 960, 300e-6, (2 * kBlock + 960) / 48000.0},
        {3 * kBlock + 960, -300e-6, (2 * kBlock + 960) / 48000.0},
        {kBlock, 0.0, 2.0 * kBlock / kRate},  // holds one buffer: two are assumed
    };
    for (const Case& c : cases) {
        PullLead lead(kRate, kBlock);
        const double pace = kRate * (1.0 + c.drift);  // frames the device plays a second of ours
        uint64_t given = 0;
        double now = 100.0, worst = 0.0;
        for (int k = 0; now < 220.0; ++k) {
            // It asks as soon as it has room for a block, woken late now and then.
            const double due = 100.0 + (static_cast<double>(given) - (c.hold - kBlock)) / pace;
            const double late = k % 7 == 3 ? 0.004 * ((k * 37) % 11) / 10.0 : 0.0;
            now = std::max(now, due) + late;
            const double said = lead.pulled(now, kBlock);
            const double played = std::max(0.0, (now - 100.0) * pace);
            const double truth = std::max(0.0, (static_cast<double>(given) - played) / pace);
            given += kBlock;
            if (now > 103.0) worst = std::max(worst, std::fabs(said - std::max(truth, c.expect)) - late);
        }
        EXPECT_LT(worst, 0.001) << "holds " << c.hold << ", drift " << c.drift;
        PullLead fresh(kRate, kBlock);
        EXPECT_NEAR(fresh.pulled(5.0, kBlock), 2.0 * kBlock / kRate, 1e-12) << "the first pull: two buffers";
    }
    // One pull, then nothing for 1.4 s before the device fills five
    // buffers and goes on at its pace: timed from the fill.
    PullLead lead(kRate, kBlock);
    lead.pulled(10.0, kBlock);
    double said = 0.0;
    for (int k = 0; k < 5; ++k) said = lead.pulled(11.4, kBlock);
    for (int k = 1; k < 50; ++k) said = lead.pulled(11.4 + k * static_cast<double>(kBlock) / kRate, kBlock);
    EXPECT_NEAR(said, 4.0 * kBlock / kRate, 1e-6) << "five buffers held: the first frame of the newest heard after four";
}

TEST(PlaybackSettings, ReadsThePlayerKeysWithTheLatestValue) {
    Options o;
    auto d = PlaybackSettings::fromOptions(o.snapshot(), true);
    EXPECT_TRUE(d.framedrop);
    EXPECT_FALSE(d.accurateSeek);
    EXPECT_FALSE(d.hardwareDecoding);
    EXPECT_FALSE(d.untimed);
    EXPECT_EQ(d.maxBufferBytes, 15 * 1024 * 1024);
    o.setPlayerOption("framedrop", 0);
    o.setPlayerOption("max-buffer-size", 10 << 20);
    o.setPlayerOption("enable-accurate-seek", 0);
    o.setPlayerOption("enable-accurate-seek", 1);
    o.setPlayerOption("videotoolbox", 1);
    o.setPlayerOption("untimed", 1);
    o.setFormatOption("framedrop", 1);  // another category: not ours
    auto s = PlaybackSettings::fromOptions(o.snapshot(), false);
    EXPECT_FALSE(s.framedrop);
    EXPECT_EQ(s.maxBufferBytes, 10485760);
    EXPECT_TRUE(s.accurateSeek);
    EXPECT_TRUE(s.hardwareDecoding);
    EXPECT_TRUE(s.untimed);
    EXPECT_FALSE(s.autoplay);
    o.setPlayerOption("max-buffer-size", -5);
    EXPECT_EQ(PlaybackSettings::fromOptions(o.snapshot(), true).maxBufferBytes, 15 * 1024 * 1024) << "nonsense: the default";
}

// The failure in words: the status FFmpeg saw, the address as given (without
// the cache's prefix or file:), and never the code's own name.
TEST(ErrorDescription, SaysWhatHappenedToWhatWithoutTheCodeName) {
    struct Case {
        ErrorCode code;
        const char* address;
        const char* detail;
        const char* said;
    } cases[] = {
        {ErrorCode::IoHttpClientError, "http://h/x.mp4", "cannot open http://h/x.mp4: Server returned 404 Not Found",
         "The server answered 404 Not Found for http://h/x.mp4"},
        {ErrorCode::IoHttpClientError, "kxcache:rw:v1:http://h/x.mp4", "Server returned 403 Forbidden (access denied)",
         "The server answered 403 Forbidden for http://h/x.mp4"},
        {ErrorCode::IoHttpClientError, "http://h/x.mp4", "Server returned 4XX Client Error, but not one of 40{0,1,3,4}",
         "The server refused the request for http://h/x.mp4"},
        {ErrorCode::IoHttpServerError, "http://h/x.mp4", "", "The server gave no usable answer for http://h/x.mp4"},
        {ErrorCode::IoFileNotFound, "/media/x.mp4", "No such file or directory", "No file at /media/x.mp4"},
        {ErrorCode::IoFileNotFound, "file:/media/x.mp4", "", "No file at /media/x.mp4"},
        {ErrorCode::IoIsDirectory, "/media", "", "/media is a folder, not a media file"},
        {ErrorCode::IoTimeout, "http://h/x.mp4", "", "No answer in time for http://h/x.mp4"},
        {ErrorCode::IoUnspecified, "rtsp://h/s", "cannot open rtsp://h/s: Connection refused",
         "Cannot play rtsp://h/s (cannot open rtsp://h/s: Connection refused)"},
        {ErrorCode::IoCertificateRefused, "https://h/x.mp4",
         "the certificate of h was refused (SSL certificate problem: self-signed certificate)",
         "Cannot play https://h/x.mp4: the certificate of h was refused (SSL certificate problem: self-signed "
         "certificate)"},
        {ErrorCode::None, "http://h/x.mp4", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(errorDescription(c.code, c.address, c.detail), c.said) << c.address;

    for (int v : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 2000, 2001, 2002,
                  3000, 3001, 4000, 5000, 5001, 6001}) {
        const auto code = static_cast<ErrorCode>(v);
        const std::string said = errorDescription(code, "http://h/x.mp4", "");
        EXPECT_NE(said.find("http://h/x.mp4"), std::string::npos) << v << ": " << said;
        if (std::string(errorCodeName(code)) != "Unknown") {
            EXPECT_EQ(said.find(errorCodeName(code)), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace kxe::ff
