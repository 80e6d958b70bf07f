// The input over a real HTTPS server (nginx, a test CA): byte ranges and
// seeks, HLS through the cache, segments on an untrusted server, and what a
// refused server gets to see.
#include <gtest/gtest.h>

#include "tests/engine/io/https_server.h"
#include "tests/engine/io/io_fixture.h"

using kxe::errorCodeName;
using namespace kxtest;

namespace {

class HttpsInput : public ::testing::Test {
protected:
    void SetUp() override {
        https_ = std::make_unique<HttpsServer>(served_.dir().path());
        if (!https_->available()) GTEST_SKIP() << https_->why();
        ASSERT_TRUE(https_->running()) << https_->why();
    }

    std::shared_ptr<kxe::Options> trusting() const {
        auto o = controllerOptions();
        o->setFormatOption("ca_file", https_->caFile());
        return o;
    }

    // Reads 30 packets, seeks to 6 s and reads 10, back to 1 s, then the rest.
    static Drained seekingWalk(kxe::ff::Input& input) {
        Drained all = drain(input, 30);
        for (double at : {6.0, 1.0}) {
            const int64_t ts = static_cast<int64_t>(at * AV_TIME_BASE);
            EXPECT_GE(input.seek(-1, INT64_MIN, ts, ts, 0), 0);
            Drained d = drain(input, at == 1.0 ? -1 : 10);
            all.packets += d.packets;
            all.checksum = all.checksum * 31 + d.checksum;
            all.error = d.error;
        }
        return all;
    }

    ServedDir served_;
    std::unique_ptr<HttpsServer> https_;
};

TEST_F(HttpsInput, RangesAndSeeksReadWhatTheFileHolds) {
    auto local = open(samplesDir() + "/sample_360p.mp4", *trusting());
    ASSERT_TRUE(local.input) << local.message;
    const Drained expected = seekingWalk(*local.input);
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "uncached");
        ScratchDir cache;
        auto options = trusting();
        if (cached) setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
        const std::string url = https_->url(HttpsServer::Trusted, "sample_360p.mp4");
        auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *options);
        ASSERT_TRUE(r.input) << r.message;
        const Drained got = seekingWalk(*r.input);
        EXPECT_EQ(got.error, AVERROR_EOF);
        EXPECT_EQ(got.packets, expected.packets);
        EXPECT_EQ(got.checksum, expected.checksum);
    }
    // The seeks were ranged requests, not whole bodies read through.
    int ranged = 0;
    for (const auto& line : https_->requests(HttpsServer::Trusted)) ranged += line.rfind("/sample_360p.mp4|", 0) == 0;
    EXPECT_GE(ranged, 4);
}

TEST_F(HttpsInput, HlsPlaysThroughTheCacheForm) {
    auto local = open(samplesDir() + "/hls/index.m3u8", *trusting());
    ASSERT_TRUE(local.input) << local.message;
    const Drained expected = drain(*local.input);
    ScratchDir cache;
    auto options = trusting();
    setCachePaths(*options, cache / "index.m3u8", cache / "map/index.m3u8.tmp");
    auto r = open(std::string(kxe::CacheUrlPrefix) + https_->url(HttpsServer::Trusted, "hls/index.m3u8"), *options);
    ASSERT_TRUE(r.input) << r.message;
    const Drained got = drain(*r.input);
    EXPECT_EQ(got.error, AVERROR_EOF);
    EXPECT_EQ(got.packets, expected.packets);
    EXPECT_EQ(got.checksum, expected.checksum);
}

// FFmpeg's hls gives its segments the request headers but not the
// certificate settings: a trusted playlist must not lead to an untrusted
// server's segments.
TEST_F(HttpsInput, SegmentsOnAnUntrustedServerAreRefused) {
    std::string playlist = readFile(samplesDir() + "/hls/index.m3u8");
    const std::string base = https_->url(HttpsServer::SelfSigned, "hls/");
    for (size_t at = playlist.find("seg_"); at != std::string::npos; at = playlist.find("seg_", at + base.size() + 4))
        playlist.insert(at, base);
    writeFile(served_.path("elsewhere.m3u8"), playlist);
    auto r = open(https_->url(HttpsServer::Trusted, "elsewhere.m3u8"), *trusting());
    EXPECT_FALSE(r.input);
    EXPECT_STREQ(errorCodeName(r.error), "IoCertificateRefused") << r.message;
    EXPECT_NE(r.message.find("self-signed"), std::string::npos) << r.message;
    EXPECT_TRUE(https_->requests(HttpsServer::SelfSigned).empty());
}

// The referer and the cookies are for the site the host trusts: a server
// whose certificate is refused gets no request at all.
TEST_F(HttpsInput, ARefusedServerIsSentNoRequest) {
    for (auto kind : {HttpsServer::SelfSigned, HttpsServer::WrongName}) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (cached ? " cached" : ""));
            ScratchDir cache;
            auto options = trusting();
            options->setFormatOption("headers", std::string("referer:https://example.com/secret-page"));
            if (cached) setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
            const std::string url = https_->url(kind, "sample_360p.mp4");
            auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *options);
            EXPECT_STREQ(errorCodeName(r.error), "IoCertificateRefused") << r.message;
            EXPECT_TRUE(https_->requests(kind).empty());
        }
    }
}

}  // namespace
