// An MP4 whose header says what playback needs opens without
// avformat_find_stream_info; what the engine reads of the item is then what
// that call would have given. Other containers still go through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ffmpeg/header_probe.h"
#include "engine/ffmpeg/input.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/shaped_clips.h"

namespace kxe::ff {
namespace {

struct Probed {
    int64_t start = 0, duration = 0, bitRate = 0;
    std::vector<int> sizes;  // width, height or rate, channels, a stream after another
};

Probed describe(const AVFormatContext* ic) {
    Probed p{ic->start_time, ic->duration, ic->bit_rate, {}};
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* c = ic->streams[i]->codecpar;
        p.sizes.push_back(c->codec_type == AVMEDIA_TYPE_VIDEO ? c->width : c->sample_rate);
        p.sizes.push_back(c->codec_type == AVMEDIA_TYPE_VIDEO ? c->height : c->ch_layout.nb_channels);
    }
    return p;
}

TEST(HeaderProbe, AnMp4OpensWithWhatTheProbeWouldHaveFound) {
    test::ClipFolder folder;
    ASSERT_TRUE(folder.ok());
    // An item that starts 3 s in (an empty edit), beside the sample maker's.
    const std::string shifted = folder.file("shifted.mp4");
    ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=2 -f lavfi -i "
                          "sine=duration=2 -c:v libx264 -c:a aac -output_ts_offset 3 " + shifted));
    struct Case {
        std::string path;
        bool fromHeader;
    };
    for (const Case& c : {Case{shifted, true}, Case{test::samplePath("sample_720p.mp4"), true},
                          Case{test::samplePath("audio_only.m4a"), true}, Case{test::samplePath("video_only.mp4"), true},
                          Case{test::samplePath("tracks/two_languages.mkv"), false},
                          Case{test::samplePath("hls/index.m3u8"), false}}) {
        SCOPED_TRACE(c.path);
        AVFormatContext* probed = nullptr;
        ASSERT_GE(avformat_open_input(&probed, c.path.c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(headerSuffices(probed), c.fromHeader);
        ASSERT_GE(avformat_find_stream_info(probed, nullptr), 0);
        const Probed want = describe(probed);
        avformat_close_input(&probed);

        OpenResult opened = openInput(c.path, {}, [] { return false; });
        ASSERT_TRUE(opened.input) << opened.message;
        const Probed got = describe(opened.input->get());
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.duration, want.duration);
        EXPECT_NEAR(static_cast<double>(got.bitRate), static_cast<double>(want.bitRate), 1.0);
        EXPECT_EQ(got.sizes, want.sizes);
    }
}

// A header that leaves something out sends the open through the probe.
TEST(HeaderProbe, AStreamWithoutItsParametersIsProbed) {
    AVFormatContext* ic = nullptr;
    const std::string path = test::samplePath("sample_720p.mp4");
    ASSERT_GE(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
    ASSERT_TRUE(headerSuffices(ic));
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVCodecParameters* p = ic->streams[i]->codecpar;
        const int kept = p->codec_type == AVMEDIA_TYPE_VIDEO ? p->width : p->sample_rate;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) p->width = 0;
        else p->sample_rate = 0;
        EXPECT_FALSE(headerSuffices(ic)) << "stream " << i;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) p->width = kept;
        else p->sample_rate = kept;
    }
    avformat_close_input(&ic);
}

}  // namespace
}  // namespace kxe::ff
