// The engine's inner parts: the packet budget, the audio ring, the media
// clock and the option reading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>

#include "engine/ffmpeg/audio_ring.h"
#include "engine/ffmpeg/bgra_converter.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/packet_queue.h"
#include "engine/ffmpeg/playback.h"

namespace kxe::ff {
namespace {

PacketPtr packet(int size, int64_t duration = 0) {
    PacketPtr p = makePacket();
    av_new_packet(p.get(), size);
    p->duration = duration;
    return p;
}

TEST(PacketQueues, TheBudgetBoundsEveryQueueTogether) {
    PacketQueues q(2, 1000);
    EXPECT_TRUE(q.push(0, packet(400), 0, nullptr));
    EXPECT_TRUE(q.push(1, packet(400), 0, nullptr));
    EXPECT_EQ(q.bytes(), 800);
    int polls = 0;
    // A third would pass the bound: it waits, and gives up when cancelled.
    EXPECT_FALSE(q.push(0, packet(400), 0, [&] { return ++polls > 3; }));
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
    int polls = 0;
    EXPECT_FALSE(q.push(0, packet(1), 0, [&] { return ++polls > 2; }));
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
            if (q.pop(qi, out, nullptr, 0.001) != PacketQueues::PopResult::Got) continue;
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
    EXPECT_EQ(q.pop(0, out, nullptr, 0.01), PacketQueues::PopResult::TimedOut);
    EXPECT_EQ(q.pop(0, out, [] { return true; }, 1.0), PacketQueues::PopResult::Cancelled);
}

TEST(AudioRing, PullsAcrossChunksWithTheFirstSampleTimeAndDropsOldSerials) {
    AudioRing ring(2, 1000);
    ring.push(std::vector<float>(2 * 4, 0.5f), 9.0, 0.01, 0, nullptr);  // an older seek's
    ring.push(std::vector<float>(2 * 4, 1.0f), 1.0, 0.01, 1, nullptr);
    ring.push(std::vector<float>(2 * 4, 2.0f), 1.04, 0.01, 1, nullptr);
    ring.pushEnd(1);
    float out[2 * 6] = {};
    auto a = ring.pull(out, 6, 1);
    EXPECT_EQ(a.frames, 6);
    EXPECT_DOUBLE_EQ(a.pts, 1.0);
    EXPECT_TRUE(a.started);
    EXPECT_FALSE(a.ended);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[11], 2.0f);
    auto b = ring.pull(out, 6, 1);
    EXPECT_EQ(b.frames, 2);
    EXPECT_NEAR(b.pts, 1.06, 1e-9);
    EXPECT_FALSE(b.started);
    EXPECT_TRUE(b.ended);
    EXPECT_EQ(ring.frames(), 0u);
}

TEST(AudioRing, AFullRingMakesTheDecoderWait) {
    AudioRing ring(1, 4);
    EXPECT_TRUE(ring.push(std::vector<float>(4, 0.f), 0, 0.1, 0, nullptr));
    int polls = 0;
    EXPECT_FALSE(ring.push(std::vector<float>(4, 0.f), 0, 0.1, 0, [&] { return ++polls > 2; }));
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

TEST(BgraConverter, BandsGiveTheSamePictureAsOnePass) {
    for (auto [w, h] : {std::pair{640, 720}, std::pair{322, 514}}) {
        SCOPED_TRACE(h);
        FramePtr src = gradient(w, h);
        BgraConverter one(1), four(4);
        auto a = one.convert(src.get(), 1.5);
        auto b = four.convert(src.get(), 1.5);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(one.bandCount(), 1);
        EXPECT_GT(four.bandCount(), 1);
        EXPECT_EQ(a->width, w);
        EXPECT_EQ(a->stride, w * 4);
        EXPECT_DOUBLE_EQ(b->pts, 1.5);
        EXPECT_TRUE(a->pixels == b->pixels);
    }
}

TEST(BgraConverter, LargeBandsWhenAskedForThem) {
    FramePtr src = gradient(640, 720);
    BgraConverter reference(1);
    auto expected = reference.convert(src.get(), 0.0);
    struct Case { int64_t minBandPixels; int bands; };
    for (Case c : {Case{0, 4}, Case{640 * 720, 1}, Case{640 * 720 / 2, 2}, Case{int64_t{1} << 40, 1}}) {
        SCOPED_TRACE(c.minBandPixels);
        BgraConverter conv(4, c.minBandPixels);
        auto got = conv.convert(src.get(), 0.0);
        ASSERT_TRUE(got);
        EXPECT_EQ(conv.bandCount(), c.bands);
        EXPECT_TRUE(got->pixels == expected->pixels);
    }
}

TEST(BgraConverter, APictureStillHeldIsNeverWrittenAgain) {
    BgraConverter conv(2);
    FramePtr src = gradient(64, 64);
    auto held = conv.convert(src.get(), 0.0);
    auto copy = held->pixels;
    std::memset(src->data[0], 0, src->linesize[0] * 64);
    for (int i = 0; i < 6; ++i) {
        auto next = conv.convert(src.get(), i);
        EXPECT_NE(next.get(), held.get());
    }
    EXPECT_TRUE(held->pixels == copy);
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

}  // namespace
}  // namespace kxe::ff
