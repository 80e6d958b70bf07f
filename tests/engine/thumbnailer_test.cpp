// The seek preview's decoder on the sample media: the keyframe at or before
// each target, on files, http, HLS and a wholly cached item; the newest
// request winning; kept pictures reused; colours and shape as the stream
// declares; silence on items without pictures.
#include "engine/ffmpeg/thumbnailer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/api/options.h"
#include "engine/api/player.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine_test_support.h"
#include "platform/foundation/run_loop.h"
#include "shaped_clips.h"

namespace kxe::ff {
namespace {

struct Answer {
    double target;
    std::shared_ptr<const VideoFrame> frame;
};

class ThumbnailerTest : public ::testing::Test {
protected:
    void SetUp() override { test::useRealClock(); }
    void TearDown() override {
        if (thumbs) thumbs->shutdown();
    }

    void make(const std::string& url, int maxWidth = 320, int maxHeight = 180,
              std::vector<Option> options = Options::defaultOptions()->snapshot()) {
        thumbs = KeyframeThumbnailer::create(url, std::move(options), maxWidth, maxHeight);
        thumbs->setHandler([this](double target, std::shared_ptr<const VideoFrame> frame) {
            answers.push_back(Answer{target, std::move(frame)});
        });
    }
    // The answer for `target`, waiting for it at most 10 s.
    const Answer* answerFor(double target) {
        auto find = [&]() -> const Answer* {
            for (const auto& a : answers)
                if (a.target == target) return &a;
            return nullptr;
        };
        kxp::RunLoop::main().runUntil([&] { return find() != nullptr; }, 10.0);
        return find();
    }
    void settle(double seconds) {
        kxp::RunLoop::main().runUntil([] { return false; }, seconds);
    }

    std::shared_ptr<KeyframeThumbnailer> thumbs;
    std::vector<Answer> answers;
};

// The samples have a keyframe every 2 s.
struct Source {
    const char* name;
    bool http;
};

TEST_F(ThumbnailerTest, TheKeyframeAtOrBeforeEachTargetOnFilesHttpAndHls) {
    test::FaultServer server;
    ASSERT_NE(server.port(), 0);
    for (Source source : {Source{"sample_1080p.mp4", false}, Source{"sample_720p.mp4", true},
                          Source{"hls/index.m3u8", true}}) {
        SCOPED_TRACE(source.name);
        answers.clear();
        make(source.http ? server.url(std::string("/") + source.name) : test::samplePath(source.name));
        // Out of order, and back to one already shown. The HLS copy's
        // pictures start 21 ms into its time (its sound starts first).
        const std::vector<std::pair<double, double>> cases = {{5.0, 4.0}, {0.0, 0.0}, {9.9, 8.0}, {3.99, 2.0},
                                                              {4.05, 4.0}, {2.5, 2.0}};
        for (auto [target, key] : cases) {
            thumbs->requestThumbnail(target);
            const Answer* a = answerFor(target);
            ASSERT_NE(a, nullptr) << target;
            EXPECT_NEAR(a->frame->pts, key, 1.0 / 30) << target;
            EXPECT_LE(a->frame->shownWidth(), 320.5);
            EXPECT_LE(a->frame->shownHeight(), 180.5);
            EXPECT_GE(a->frame->shownWidth(), 318);
            EXPECT_NE(a->frame->bgra(), nullptr);
        }
        // 2.5 lands on the keyframe 3.99 found; 4.05 on the one 5.0 found.
        EXPECT_EQ(thumbs->counts().decoded, 4);
        EXPECT_EQ(thumbs->counts().reused, 2);
        thumbs->shutdown();
    }
}

// A cached item no engine holds now (one that does is read through its
// cache: tests/engine/io/player_io_test.cpp): the pictures come from its file
// when the saved map says it holds the whole item (the upstream here answers
// nothing), and from the upstream otherwise.
TEST_F(ThumbnailerTest, AWhollyCachedItemIsReadFromTheCacheFile) {
    test::ClipFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string upstream = "http://127.0.0.1:1/sample_360p.mp4";
    const std::string data = dir.file("sample_360p.mp4"), map = dir.file("sample_360p.mp4.map");
    std::filesystem::copy_file(test::samplePath("sample_360p.mp4"), data);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    std::vector<Option> options = Options::defaultOptions()->snapshot();
    options.push_back(Option{OptionCategory::Format, "cache_file_path", data});
    options.push_back(Option{OptionCategory::Format, "cache_map_path", map});
    for (int64_t held : {int64_t(st.st_size), int64_t(st.st_size) / 2}) {
        SCOPED_TRACE(held);
        CacheMap m;
        m.totalSize = st.st_size;
        m.url = upstream;
        m.dataInode = st.st_ino;
        m.ranges.add(0, held);
        const auto bytes = serializeCacheMap(m);
        std::ofstream(map, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    static_cast<std::streamsize>(bytes.size()));
        answers.clear();
        make(std::string(CacheUrlPrefix) + upstream, 320, 180, options);
        thumbs->requestThumbnail(4.5);
        if (held == st.st_size) {
            const Answer* a = answerFor(4.5);
            ASSERT_NE(a, nullptr);
            EXPECT_NEAR(a->frame->pts, 4.0, 1.0 / 30);
        } else {
            kxp::RunLoop::main().runUntil([&] { return thumbs->counts().silent; }, 10.0);
            EXPECT_TRUE(thumbs->counts().silent);
            EXPECT_TRUE(answers.empty());
        }
        thumbs->shutdown();
    }
}

TEST_F(ThumbnailerTest, TheNewestRequestWinsAndThoseItReplacedAreNeverAnswered) {
    make(test::samplePath("sample_1080p.mp4"));
    for (double t : {1.0, 3.0, 5.0, 7.0}) thumbs->requestThumbnail(t);
    ASSERT_NE(answerFor(7.0), nullptr);
    settle(0.3);
    for (const auto& a : answers) EXPECT_TRUE(a.target == 1.0 || a.target == 7.0) << a.target;
    EXPECT_EQ(answers.back().target, 7.0);
    EXPECT_LE(thumbs->counts().decoded, 2);
}

TEST_F(ThumbnailerTest, NothingAskedBeforeACancelIsAnswered) {
    make(test::samplePath("sample_1080p.mp4"));
    thumbs->requestThumbnail(6.0);
    thumbs->cancelThumbnails();
    settle(0.5);
    EXPECT_TRUE(answers.empty());
    thumbs->requestThumbnail(2.0);
    EXPECT_NE(answerFor(2.0), nullptr);
}

TEST_F(ThumbnailerTest, AnItemWithoutPicturesOrNoMediaAtAllStaysSilent) {
    for (const std::string& url : {test::samplePath("audio_only.m4a"), test::notMediaPath()}) {
        SCOPED_TRACE(url);
        answers.clear();
        make(url);
        thumbs->requestThumbnail(1.0);
        kxp::RunLoop::main().runUntil([&] { return thumbs->counts().silent; }, 10.0);
        EXPECT_TRUE(thumbs->counts().silent);
        thumbs->requestThumbnail(2.0);
        settle(0.3);
        EXPECT_TRUE(answers.empty());
        thumbs->shutdown();
    }
}

// A 1280 x 720 picture that says nothing of its colours is BT.709 by its
// size; its small copy must not be read as BT.601 by its own.
TEST_F(ThumbnailerTest, ColoursAreThoseOfThePictureAtItsOwnSize) {
    test::ClipFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string clip = dir.file("untagged_709.mp4");
    ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f lavfi -i color=c=0xC03020:size=1280x720:rate=30:duration=1 "
                          "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -c:v libx264 -g 30 "
                          "-bsf:v h264_metadata=colour_primaries=2:transfer_characteristics=2:matrix_coefficients=2 " +
                          clip));
    make(clip, 160, 90);
    thumbs->requestThumbnail(0.0);
    const Answer* a = answerFor(0.0);
    ASSERT_NE(a, nullptr);
    auto image = a->frame->bgra();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 160);
    const uint8_t* p = image->pixels.data() + 45 * image->stride + 80 * 4;
    EXPECT_NEAR(p[2], 0xC0, 4);
    EXPECT_NEAR(p[1], 0x30, 4);
    EXPECT_NEAR(p[0], 0x20, 4);
}

TEST_F(ThumbnailerTest, AQuarterTurnedClipFitsTheBoxAsShown) {
    test::ClipFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string plain = dir.file("plain.mp4"), turned = dir.file("turned.mp4");
    ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=1 -c:v libx264 "
                          "-pix_fmt yuv420p -g 30 " + plain));
    ASSERT_TRUE(test::remuxWithDisplayMatrix(plain, turned, 90, false, false));
    make(turned, 200, 200);
    thumbs->requestThumbnail(0.5);
    const Answer* a = answerFor(0.5);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->frame->shape.swapsAxes());
    EXPECT_NEAR(a->frame->shownHeight(), 200, 1);
    EXPECT_NEAR(a->frame->shownWidth(), 112, 2);
}

}  // namespace
}  // namespace kxe::ff
