// Opening inputs over every kind of address, and each way an open or a read
// fails: the right ErrorCode, within the time-out plus a second.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/foundation/log.h"
#include "tests/engine/io/io_fixture.h"

using kxe::ErrorCode;
using kxe::errorCodeName;
using namespace kxtest;

namespace {

class EngineInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "the fault server did not start";
        // A non-media file, an empty one, random bytes, and a cut-off MP4.
        writeFile(served_.path("text.mp4"), "hello, this is not a video\n");
        writeFile(served_.path("empty.mp4"), "");
        std::string noise(8192, '\0');
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) & 0xff);
        writeFile(served_.path("noise.mp4"), noise);
        std::string sample = readFile(samplesDir() + "/sample_360p.mp4");
        writeFile(served_.path("truncated.mp4"), sample.substr(0, 3000));
        // The playlist under a name that does not say what it is.
        fs::create_directory(served_.path("live"));
        fs::copy_file(samplesDir() + "/hls/index.m3u8", served_.path("live/index"));
        for (int i = 0; i < 5; ++i) {
            std::string seg = "seg_00" + std::to_string(i) + ".ts";
            symlink((samplesDir() + "/hls/" + seg).c_str(), served_.path("live/" + seg).c_str());
        }
    }

    std::string local(const std::string& name) { return served_.path(name); }

    ServedDir served_;
    FaultServer server_{served_.dir().path()};
};

struct OpenCase {
    const char* name;
    std::function<std::string(EngineInput*, FaultServer&)> url;
    ErrorCode expected;
};

TEST_F(EngineInput, OpensEachKindOfAddressOrFailsWithItsCode) {
    const std::string samples = samplesDir();
    const std::vector<OpenCase> cases = {
        {"plain path", [&](auto*, auto&) { return samples + "/sample_360p.mp4"; }, ErrorCode::None},
        {"file: URL", [&](auto*, auto&) { return "file:" + samples + "/sample_360p.mp4"; }, ErrorCode::None},
        {"audio only", [&](auto*, auto&) { return samples + "/audio_only.m4a"; }, ErrorCode::None},
        {"http", [](auto*, auto& s) { return s.url("sample_360p.mp4"); }, ErrorCode::None},
        {"http after one redirect", [](auto*, auto& s) { return s.url("_redirect_to/video_only.mp4"); }, ErrorCode::None},
        {"HLS over loopback", [](auto*, auto& s) { return s.url("hls/index.m3u8"); }, ErrorCode::None},
        {"HLS at an address without its extension", [](auto*, auto& s) { return s.url("live/index"); }, ErrorCode::None},
        {"missing file", [&](auto*, auto&) { return samples + "/no_such_file.mp4"; }, ErrorCode::IoFileNotFound},
        {"not media", [&](auto*, auto&) { return local("text.mp4"); }, ErrorCode::DemuxMalformed},
        {"empty file", [&](auto*, auto&) { return local("empty.mp4"); }, ErrorCode::DemuxMalformed},
        {"random bytes", [&](auto*, auto&) { return local("noise.mp4"); }, ErrorCode::DemuxMalformed},
        {"truncated", [&](auto*, auto&) { return local("truncated.mp4"); }, ErrorCode::DemuxMalformed},
        {"http 404", [](auto*, auto& s) { return s.url("_404"); }, ErrorCode::IoHttpClientError},
        {"http missing file", [](auto*, auto& s) { return s.url("nothing_here.mp4"); }, ErrorCode::IoHttpClientError},
        {"http 500", [](auto*, auto& s) { return s.url("_500"); }, ErrorCode::IoHttpServerError},
        {"redirect loop", [](auto*, auto& s) { return s.url("_redirect/0"); }, ErrorCode::IoTooManyRedirects},
        {"empty http body", [](auto*, auto& s) { return s.url("empty.mp4"); }, ErrorCode::DemuxMalformed},
    };
    auto options = controllerOptions(5.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t0 = std::chrono::steady_clock::now();
        auto r = open(c.url(this, server_), *options);
        EXPECT_EQ(errorCodeName(r.error), std::string(errorCodeName(c.expected))) << r.message;
        EXPECT_LT(secondsSince(t0), loadedDeadline(6.0));
        if (c.expected == ErrorCode::None) {
            ASSERT_TRUE(r.input);
            EXPECT_GT(r.input->get()->nb_streams, 0u);
            Drained d = drain(*r.input, 50);
            EXPECT_EQ(d.packets, 50);
        } else {
            EXPECT_FALSE(r.input);
            EXPECT_FALSE(r.message.empty());
        }
    }
}

// FFmpeg reports most statuses only as "4XX" or "5XX": a failure still says
// the status the server answered, for the item itself, through the cache and
// for a playlist's segment.
TEST_F(EngineInput, ServerErrorsAreDescribedWithTheirStatus) {
    writeFile(served_.path("segment_503.m3u8"), mediaPlaylist([](int i) {
                  return i == 0 ? std::string("/_status/503/seg.ts") : "/hls/" + segmentName(i);
              }));
    writeFile(served_.path("segment_410.m3u8"), mediaPlaylist([](int i) {
                  return i == 0 ? std::string("/_status/410/seg.ts") : "/hls/" + segmentName(i);
              }));
    const std::string cached = kxe::CacheUrlPrefix;
    struct Row {
        std::string url;
        const char* said;
    } rows[] = {
        {server_.url("_status/503"), "503 Service Unavailable"},
        {server_.url("_500"), "500 Internal Server Error"},
        {server_.url("_status/410"), "410 Gone"},
        {server_.url("_status/429"), "429 Too Many Requests"},
        {server_.url("_404"), "404 Not Found"},
        {cached + server_.url("_status/503"), "503 Service Unavailable"},
        {cached + server_.url("_status/429"), "429 Too Many Requests"},
        {server_.url("segment_503.m3u8"), "503 Service Unavailable"},
        {server_.url("segment_410.m3u8"), "410 Gone"},
    };
    ScratchDir cache;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        auto options = controllerOptions(5.0);
        setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
        auto r = open(row.url, *options);
        ASSERT_FALSE(r.input);
        const std::string shown = row.url.compare(0, cached.size(), cached) == 0 ? row.url.substr(cached.size()) : row.url;
        EXPECT_EQ(kxe::errorDescription(r.error, row.url, r.message),
                  "The server answered " + std::string(row.said) + " for " + shown)
            << r.message;
    }
}

TEST_F(EngineInput, SmallProbesizeStillFindsEveryStreamsParameters) {
    // 16 KiB of a transport stream holds no audio frame.
    ScratchDir cache;
    auto cached = controllerOptions();
    setCachePaths(*cached, cache / "seg_000.ts", cache / "map/seg_000.ts.tmp");
    const std::string cachedUrl = std::string(kxe::CacheUrlPrefix) + server_.url("hls/seg_000.ts");
    for (const std::string& url : {server_.url("hls/index.m3u8"), samplesDir() + "/hls/seg_000.ts", cachedUrl}) {
        SCOPED_TRACE(url);
        auto r = open(url, url == cachedUrl ? *cached : *controllerOptions());
        if (url == cachedUrl) {
            EXPECT_TRUE(r.input && r.input->isCached());
        }
        ASSERT_TRUE(r.input) << r.message;
        AVFormatContext* ctx = r.input->get();
        int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        ASSERT_GE(audio, 0);
        EXPECT_EQ(ctx->streams[audio]->codecpar->sample_rate, 48000);
        EXPECT_EQ(ctx->streams[audio]->codecpar->ch_layout.nb_channels, 2);
        // Nothing read while probing is lost.
        auto whole = open(url.substr(url == cachedUrl ? std::strlen(kxe::CacheUrlPrefix) : 0), *kxe::Options::defaultOptions());
        ASSERT_TRUE(whole.input);
        EXPECT_EQ(drain(*r.input).checksum, drain(*whole.input).checksum);
    }
}

TEST_F(EngineInput, ClosedPortIsUnreachable) {
    FaultServer gone(served_.dir().path());
    std::string url = gone.url("sample_360p.mp4");
    gone.stop();
    // FFmpeg retries a refused connection for about a second: with a shorter
    // time-out the open runs out of time first and must still say why. An
    // rtsp address is opened by FFmpeg's demuxer, not as an http item.
    const std::string rtsp = "rtsp://127.0.0.1:" + std::to_string(gone.port()) + "/stream";
    for (const std::string& address : {url, rtsp}) {
        for (double timeout : {0.5, 3.0}) {
            SCOPED_TRACE(address + " with " + std::to_string(timeout) + " s");
            auto t0 = std::chrono::steady_clock::now();
            auto r = open(address, *controllerOptions(timeout));
            EXPECT_STREQ(errorCodeName(r.error), "IoNetworkUnreachable") << r.message;
            EXPECT_LT(secondsSince(t0), loadedDeadline(timeout + 1.0));
        }
    }
}

// With the insecure switch each server is warned of once, whatever the
// item and however often it is opened again (a rendition switch, a replay).
// Closed loopback ports no other test uses: the warning comes before any
// connection.
TEST(EngineInsecureTls, WarnsOncePerServer) {
    auto options = controllerOptions(1.0);
    options->setFormatOption("tls_insecure", 1);
    const std::vector<std::string> opened = {"https://127.0.0.2:1/a.mp4", "https://127.0.0.2:1/a.mp4",
                                             "https://127.0.0.2:1/b.mp4", "https://127.0.0.2:2/a.mp4",
                                             "https://127.0.0.3:1/a.mp4", "http://127.0.0.4:1/a.mp4"};
    kxp::LogCapture log;
    for (const std::string& url : opened) EXPECT_FALSE(open(url, *options).input) << url;
    std::vector<std::string> warned;
    const std::string said = "engine: warning: certificates are not verified for ";
    for (const std::string& line : log.lines())
        if (line.compare(0, said.size(), said) == 0) warned.push_back(line.substr(said.size()));
    const std::string tail = " (the insecure TLS option is on)";
    EXPECT_EQ(warned, (std::vector<std::string>{"https://127.0.0.2:1/a.mp4" + tail, "https://127.0.0.2:2/a.mp4" + tail,
                                                "https://127.0.0.3:1/a.mp4" + tail}));
}

// The server goes silent mid-body, and answers a reconnect with headers but
// no byte: the read fails one time-out after the last packet, whatever the
// time-out.
TEST_F(EngineInput, StallAfterTheOpenEndsTheReadOneTimeOutAfterTheLastPacket) {
    for (double timeout : {0.5, 3.0}) {
        SCOPED_TRACE(timeout);
        auto r = open(server_.url("_stall_after/120000/sample_360p.mp4"), *controllerOptions(timeout));
        ASSERT_TRUE(r.input) << r.message;
        kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
        int packets = 0;
        int ret = 0;
        auto last = std::chrono::steady_clock::now();
        while ((ret = r.input->readFrame(pkt.get())) >= 0) {
            ++packets;
            last = std::chrono::steady_clock::now();
            av_packet_unref(pkt.get());
        }
        EXPECT_GT(packets, 0);
        EXPECT_STREQ(errorCodeName(r.input->errorFor(ret)), "IoTimeout") << kxe::ff::errorString(ret);
        EXPECT_LT(secondsSince(last), loadedDeadline(timeout + 1.0));
    }
}

TEST_F(EngineInput, ShutdownCutsAStalledOpenShortEvenWithoutATimeOut) {
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    auto r = kxe::ff::openInput(server_.url("_stall"), controllerOptions(0)->snapshot(), [&] { return stop.load(); });
    cutter.join();
    EXPECT_FALSE(r.input);
    EXPECT_NE(r.error, ErrorCode::None);
    EXPECT_LT(secondsSince(t0), loadedDeadline(1.5));
}

TEST_F(EngineInput, DroppedConnectionResumesAndReadsEverything) {
    auto whole = open(local("sample_360p.mp4"), *controllerOptions());
    ASSERT_TRUE(whole.input);
    Drained expected = drain(*whole.input);

    auto r = open(server_.url("_drop/400000/sample_360p.mp4"), *controllerOptions(3.0));
    ASSERT_TRUE(r.input) << r.message;
    Drained got = drain(*r.input);
    EXPECT_EQ(got.error, AVERROR_EOF);
    EXPECT_EQ(got.packets, expected.packets);
    EXPECT_EQ(got.checksum, expected.checksum);
}

// The open fails after FFmpeg freed the connection it opened: nothing may
// look at it afterwards (ASan).
TEST_F(EngineInput, WithoutReconnectAConnectionDroppedBeforeAnyByteFailsTheOpen) {
    auto options = controllerOptions(3.0);
    options->setFormatOption("reconnect", 0);
    auto r = open(server_.url("_drop/0/sample_360p.mp4"), *options);
    EXPECT_FALSE(r.input);
    EXPECT_NE(r.error, ErrorCode::None);
    EXPECT_NE(r.error, ErrorCode::IoTimeout) << r.message;
}

TEST_F(EngineInput, WithoutReconnectADroppedConnectionEndsEarly) {
    auto options = controllerOptions(3.0);
    options->setFormatOption("reconnect", 0);
    auto whole = open(local("sample_360p.mp4"), *options);
    Drained expected = drain(*whole.input);
    auto r = open(server_.url("_drop/400000/sample_360p.mp4"), *options);
    ASSERT_TRUE(r.input) << r.message;
    EXPECT_LT(drain(*r.input).packets, expected.packets);
}

// Without a length, the server is asked once whether the body goes on, even
// with resumes off: a body that ended plays whole, a cut one fails.
TEST_F(EngineInput, WithoutReconnectABodyWithoutALengthStillTellsItsEndFromACut) {
    auto options = controllerOptions(3.0);
    options->setFormatOption("reconnect", 0);
    Drained expected = drain(*open(local("sample_360p.mp4"), *options).input);
    for (const char* path : {"_noframing/sample_360p.mp4", "_nolength/sample_360p.mp4", "_chunk_bad/300000/sample_360p.mp4"}) {
        SCOPED_TRACE(path);
        const bool cut = std::strstr(path, "_chunk_bad") != nullptr;
        auto r = open(server_.url(path), *options);
        ASSERT_TRUE(r.input) << r.message;
        Drained got = drain(*r.input);
        if (cut) {
            EXPECT_LT(got.packets, expected.packets);
            EXPECT_STREQ(errorCodeName(r.input->errorFor(got.error)), "IoNetworkUnreachable");
        } else {
            EXPECT_EQ(got.error, AVERROR_EOF);
            EXPECT_EQ(got.checksum, expected.checksum);
        }
    }
}

// The recorded request for `path`, as its JSON text ("" when none came).
std::string recordFor(const std::string& records, const std::string& path) {
    std::string key = "\"path\": \"" + path + "\"";
    auto at = records.find(key);
    if (at == std::string::npos) return "";
    auto end = records.find("{\"method\"", at);
    return records.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(EngineInput, RefererReachesTheServerOnEveryRequest) {
    auto options = controllerOptions();
    options->setFormatOption("headers", std::string("referer:https://example.com/page?id=7"));
    const std::string referer = "\"Referer\": \"https://example.com/page?id=7\"";
    for (const char* path : {"sample_360p.mp4", "hls/index.m3u8", "live/index"}) {
        auto r = open(server_.url(path), *options);
        ASSERT_TRUE(r.input) << r.message;
        drain(*r.input, 40);
    }
    std::string seen = fetchBody(server_.url("_headers"));
    for (const char* path : {"/sample_360p.mp4", "/hls/index.m3u8", "/hls/seg_000.ts", "/live/seg_000.ts"}) {
        std::string record = recordFor(seen, path);
        EXPECT_NE(record.find(referer), std::string::npos) << path << ": " << seen;
    }
}

// The playlist's server sets a cookie without a Domain: its own segments
// get it back, another host's do not (FFmpeg's hls hands it to every one),
// nor does the host its own segments redirect to, nor does a cookie the
// redirect sets go on to that host.
TEST_F(EngineInput, PlaylistCookiesGoOnlyToThePlaylistsOwnSite) {
    const std::string playlist = readFile(samplesDir() + "/hls/index.m3u8");
    auto withSegmentsAt = [&](const std::string& base) {
        std::string text = playlist;
        for (size_t at = text.find("seg_"); at != std::string::npos; at = text.find("seg_", at + base.size() + 4))
            text.insert(at, base);
        return text;
    };
    const std::string port = std::to_string(server_.port());
    writeFile(served_.path("same.m3u8"), withSegmentsAt("/_need_cookie/session/hls/"));
    writeFile(served_.path("other.m3u8"), withSegmentsAt("http://localhost:" + port + "/_refuse_cookie/session/hls/"));
    // Segments of the playlist's own site that redirect to another one.
    writeFile(served_.path("moved.m3u8"), withSegmentsAt("/_cookie_redirect/localhost/_refuse_cookie/session/hls/"));
    // No cookie yet: the one the redirect sets stays with its site too.
    writeFile(served_.path("moved_fresh.m3u8"), withSegmentsAt("/_cookie_redirect/localhost/_refuse_cookie/kxsid/hls/"));
    auto local = open(samplesDir() + "/hls/index.m3u8", *controllerOptions());
    ASSERT_TRUE(local.input) << local.message;
    const Drained expected = drain(*local.input);
    for (const char* name : {"_cookie/same.m3u8", "_cookie/other.m3u8", "_cookie/moved.m3u8", "moved_fresh.m3u8"}) {
        SCOPED_TRACE(name);
        auto r = open(server_.url(name), *controllerOptions());
        ASSERT_TRUE(r.input) << r.message;
        const Drained got = drain(*r.input);
        EXPECT_EQ(got.packets, expected.packets);
        EXPECT_EQ(got.checksum, expected.checksum);
    }
}

// The item's server drops the connection and from then on redirects to
// another host: the reconnect follows without the cookie the item's site set
// before, or the one a redirect on the way sets, and the item reads to its
// end. Cached too, where the upstream reconnects alike.
TEST_F(EngineInput, AnItemThatMovesMidPlayTakesNoCookieToTheNewHost) {
    auto local = open(samplesDir() + "/sample_360p.mp4", *controllerOptions());
    ASSERT_TRUE(local.input) << local.message;
    const Drained expected = drain(*local.input);
    // A path of its own for each row: the server keeps which ones have moved.
    int cut = 300000;
    for (const auto& [fault, then] : {std::pair{"_cookie_then_move/", "/localhost/"}, std::pair{"_moves_after/", "/"}}) {
        for (bool cached : {false, true}) {
            const std::string path = fault + std::to_string(cut++) + then;
            SCOPED_TRACE(path + (cached ? " cached" : ""));
            ScratchDir cache;
            auto options = controllerOptions();
            if (cached) setCachePaths(*options, cache / "item.mp4", cache / "map/item.mp4.tmp");
            const std::string url = server_.url(path + "sample_360p.mp4");
            auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *options);
            ASSERT_TRUE(r.input) << r.message;
            const Drained got = drain(*r.input);
            EXPECT_EQ(got.error, AVERROR_EOF);
            EXPECT_EQ(got.packets, expected.packets);
            EXPECT_EQ(got.checksum, expected.checksum);
        }
    }
}

// A Cookie header the host gives goes with every request, the item's and
// its segments', beside the cookies the sites set.
TEST_F(EngineInput, TheHostsOwnCookieHeaderIsKept) {
    const std::string playlist = readFile(samplesDir() + "/hls/index.m3u8");
    std::string segments = playlist;
    const std::string base = "/_need_cookie/h/hls/";
    for (size_t at = segments.find("seg_"); at != std::string::npos; at = segments.find("seg_", at + base.size() + 4))
        segments.insert(at, base);
    writeFile(served_.path("needs_h.m3u8"), segments);
    for (const char* path : {"_need_cookie/h/sample_360p.mp4", "needs_h.m3u8"}) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::string(path) + (cached ? " cached" : ""));
            ScratchDir cache;
            auto options = controllerOptions();
            options->setFormatOption("headers", std::string("Cookie: h=1"));
            if (cached) setCachePaths(*options, cache / "a", cache / "map/a.tmp");
            const std::string url = server_.url(path);
            auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *options);
            ASSERT_TRUE(r.input) << r.message;
            EXPECT_GT(drain(*r.input).packets, 100);
        }
    }
}

TEST_F(EngineInput, HeaderWithLineBreakIsRefusedAndNothingIsSent) {
    for (const char* text : {"referer:http://a/\r\nX-Injected: 1", "referer:http://a/\nX-Injected: 1",
                             "referer:http://a/\rX", "bad name:x"}) {
        SCOPED_TRACE(text);
        for (bool cached : {false, true}) {
            ScratchDir cache;
            auto options = controllerOptions();
            options->setFormatOption("headers", std::string(text));
            if (cached) setCachePaths(*options, cache / "a.mp4", cache / "map/a.mp4.tmp");
            std::string url = server_.url("sample_360p.mp4");
            auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *options);
            EXPECT_STREQ(errorCodeName(r.error), "IoInvalidHeader");
            EXPECT_FALSE(r.input);
        }
    }
    std::string seen = fetchBody(server_.url("_headers"));
    EXPECT_EQ(seen.find("sample_360p"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Injected"), std::string::npos) << seen;
}

TEST(EngineRequestHeaders, BuildsOneProperHeaderLine) {
    struct Case {
        const char* text;
        const char* headers;
        ErrorCode error;
    };
    for (const Case& c : std::vector<Case>{
             {"referer:http://x/y", "Referer: http://x/y\r\n", ErrorCode::None},
             {"referer: http://x/y:80 ", "Referer: http://x/y:80\r\n", ErrorCode::None},
             {"Referer:a", "Referer: a\r\n", ErrorCode::None},
             {"referer:", "", ErrorCode::None},
             {"referer:a\r\nHost: evil", "", ErrorCode::IoInvalidHeader},
             {"referer:a\x01", "", ErrorCode::IoInvalidHeader},
             {"no colon", "", ErrorCode::IoInvalidHeader},
             {":value", "", ErrorCode::IoInvalidHeader},
         }) {
        SCOPED_TRACE(c.text);
        auto r = kxe::ff::buildRequestHeaders(c.text);
        EXPECT_EQ(r.headers, c.headers);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(EngineInput, NetworkPlaylistMayNotOpenLocalFiles) {
    // A playlist from the network naming a local segment by file: URL.
    std::string segment = samplesDir() + "/hls/seg_000.ts";
    writeFile(served_.path("local.m3u8"),
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + segment +
                  "\n#EXT-X-ENDLIST\n");
    auto r = open(server_.url("local.m3u8"), *controllerOptions(2.0));
    EXPECT_STREQ(errorCodeName(r.error), "IoForbiddenProtocol") << r.message;
    EXPECT_FALSE(r.input);

    // The same playlist from the disk plays.
    auto local = open(served_.path("local.m3u8"), *controllerOptions(2.0));
    EXPECT_TRUE(local.input) << local.message;
}

TEST(EngineErrorMapping, MapsAverrorsToCodes) {
    struct Case {
        int averror;
        ErrorCode code;
    };
    for (const Case& c : std::vector<Case>{
             {AVERROR_HTTP_NOT_FOUND, ErrorCode::IoHttpClientError},
             {AVERROR_HTTP_FORBIDDEN, ErrorCode::IoHttpClientError},
             {AVERROR_HTTP_OTHER_4XX, ErrorCode::IoHttpClientError},
             {AVERROR_HTTP_SERVER_ERROR, ErrorCode::IoHttpServerError},
             {AVERROR(ECONNREFUSED), ErrorCode::IoNetworkUnreachable},
             {AVERROR(EHOSTUNREACH), ErrorCode::IoNetworkUnreachable},
             {AVERROR(ETIMEDOUT), ErrorCode::IoTimeout},
             {AVERROR(ENOENT), ErrorCode::IoFileNotFound},
             {AVERROR_INVALIDDATA, ErrorCode::DemuxMalformed},
             {AVERROR_STREAM_NOT_FOUND, ErrorCode::DemuxNoStreams},
             {AVERROR(EIO), ErrorCode::IoUnspecified},
             {0, ErrorCode::None},
         }) {
        EXPECT_EQ(kxe::ff::errorFromAv(c.averror), c.code) << kxe::ff::errorString(c.averror);
    }
}

}  // namespace
