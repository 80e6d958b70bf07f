// Inputs the media fuzz target found, each played through the engine: the
// play must end (at its end or with an error) within a few seconds, as a
// user's player would, whatever the bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/notification_center.h"
#include "tests/engine/engine_test_support.h"

namespace kxe {
namespace {

struct FoundInput {
    const char* name;
    const char* file;  // the item's own name: the playlists list it
    std::string bytes;
};

void PrintTo(const FoundInput& in, std::ostream* os) { *os << in.name; }

class FoundInputs : public ::testing::TestWithParam<FoundInput> {
protected:
    void SetUp() override {
        test::useRealClock();
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-found-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_P(FoundInputs, EndsWithinSeconds) {
    const FoundInput& in = GetParam();
    const std::string path = dir_ + "/" + in.file;
    std::ofstream(path, std::ios::binary) << in.bytes;

    auto options = Options::defaultOptions();
    options->setFormatOption("timeout", 3000000);
    auto player = FFmpegPlayer::create(path, options, nullptr);
    int finished = 0;
    kxp::NotificationCenter::defaultCenter().addObserver(this, PlaybackDidFinishNotification, player.get(),
                                                         [&](const kxp::Notification&) { ++finished; });
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    const bool ended = kxp::RunLoop::main().runUntil([&] { return finished > 0; }, 8.0);
    kxp::NotificationCenter::defaultCenter().removeObserver(this);
    player->shutdown();
    EXPECT_TRUE(ended) << in.name << " never ended";
}

// The fixture's control: a playlist whose one segment is missing fails at once.
INSTANTIATE_TEST_SUITE_P(
    Playlists, FoundInputs,
    ::testing::Values(FoundInput{"PlaylistOfAMissingSegment", "item.m3u8",
                                 "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n"}),
    [](const ::testing::TestParamInfo<FoundInput>& info) { return std::string(info.param.name); });

// Playlists the fuzzer found that once never ended: a live playlist (no end
// tag) whose segment is missing, or that lists itself, was read again and
// again; a variant listing itself nested without bound and took gigabytes.
INSTANTIATE_TEST_SUITE_P(
    UnboundedPlaylists, FoundInputs,
    ::testing::Values(
        FoundInput{"LivePlaylistOfAMissingSegment", "item.m3u8",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nitem.mp3\n#E\xe2\xe2XT-X-ENDLIST\n"},
        FoundInput{"LivePlaylistListingItself", "item.mp4",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nitem.mp4\n#EXT-X-ENDEXTI\n"},
        FoundInput{"VariantPlaylistListingItself", "item.mp4", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nitem.mp4\n"}),
    [](const ::testing::TestParamInfo<FoundInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kxe
